// The run of a converter: the main loop (input choice, reading, timestamp offsets, scales and
// discontinuities, limits), decoding with send/receive, join segments and the end.
#include "engine/Transcode.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "media/Previewer.h"

namespace {
// Sleep when every readable input answered EAGAIN: 10 ms.
constexpr int64_t kTryAgainSleep = 10000;  // µs
// The output may last this many times the inputs' duration plus the margin (filters and
// options may stretch time; damaged timestamps stretch it without end).
constexpr int64_t kOutputTimeFactor = 4;
// 60 s in AV_TIME_BASE units: a 10-minute input may give 40 minutes plus 1 of output before
// CheckOutputTime stops the run.
constexpr int64_t kOutputTimeMargin = 60 * int64_t{AV_TIME_BASE};

// "00:01:02.35": hours, minutes, seconds with hundredths.
std::string SecondsText(int64_t us) {
  // Centiseconds, truncated: 62,350,000 µs gives 6235, shown as 00:01:02.35.
  int64_t cs = us / 10000;
  return StrFmt("%02d:%02d:%02d.%02d", static_cast<int>(cs / 360000),
                static_cast<int>(cs / 6000 % 60), static_cast<int>(cs / 100 % 60),
                static_cast<int>(cs % 100));
}

std::string ClockText(int64_t us) {
  // Whole seconds, truncated; hours are not wrapped.
  int64_t s = us / AV_TIME_BASE;
  return StrFmt("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
}
}  // namespace

const char* MediaTypeName(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return "Video";
    case AVMEDIA_TYPE_AUDIO:
      return "Audio";
    case AVMEDIA_TYPE_DATA:
      return "Data";
    case AVMEDIA_TYPE_SUBTITLE:
      return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
      return "Attachment";
    default:
      return "Unknown";
  }
}

// LastEnd is in the stream's time base: 441000 at 1/44100 gives 10.0 s; 0 while nothing is
// written.
double TRunOutputStream::WrittenTime() const {
  return LastEnd == AV_NOPTS_VALUE ? 0.0 : LastEnd * av_q2d(Stream->time_base);
}

// --- Life cycle

TTranscodeRun::TTranscodeRun(TCustomFFmpeg& owner) : C(owner), FOpt(owner.FOpt) {}

TTranscodeRun::~TTranscodeRun() {
  // Codecs close first, which also ends the encode stage's thread, before the frame hooks are
  // released.
  CloseCodecs();
  FFrameHooks.Release();
}

void TCustomFFmpeg::Transcode() {
  // A fresh run for each call; FRun outlives it so that FreeCodecs can close the codecs later.
  FRun = std::make_unique<TTranscodeRun>(*this);
  FRun->Run();
}

void TCustomFFmpeg::FreeCodecs() {
  if (!FRun) return;
  FRun->CloseCodecs();
  FRun.reset();
}

void TTranscodeRun::CloseCodecs() {
  FEncodeStage.reset();  // its thread uses the encoder
  FStaged = nullptr;
  bool any = false;
  // Nothing open on either side: there is nothing to reset.
  for (const TRunOutputStream& ost : FOutputStreams) any = any || ost.Encoder;
  for (const TRunInputStream& ist : FInputStreams) any = any || ist.Decoder;
  if (!any) return;
  for (TRunOutputStream& ost : FOutputStreams) {
    if (!ost.Encoder) continue;
    ost.Encoder->stats_in = nullptr;  // ost.PassStats owns it
    ost.Encoder.reset();
  }
  for (TRunInputStream& ist : FInputStreams) ist.Decoder.reset();
}

// printf-style formatting; the text goes to the logger along with its owner.
void TTranscodeRun::Log(TLogLevel level, const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  std::string text = StrFmtV(fmt, args);
  va_end(args);
  FFLogger().Log(&C, level, text);
}

AVFormatContext* TTranscodeRun::OutputContext(int entry) const {
  return C.OutputContext(entry);
}

// --- The run

void TTranscodeRun::Run() {
  // Cleared at each start; Report reads it to reserve the last part of the bar for a check.
  C.FVerifyReserved = false;
  FStartTime = FOpt.StartTime;
  FRecordingTime = FOpt.RecordingTime;
  FPacket.reset(ff::av_packet_alloc());
  FOutPacket.reset(ff::av_packet_alloc());
  if (!FPacket || !FOutPacket) throw FFmpegException("Out of memory");

  // SetOutputTimeLimit reads the duration of each opened input, so it comes after SetupInputs.
  SetupInputs();
  SetOutputTimeLimit();
  SetupOutputStreams();
  ChooseSources();
  // Binds the first input, as EndSegment later binds each following one.
  BindSegment(0);
  for (TRunOutputStream& ost : FOutputStreams) {
    if (ost.Setup->StreamCopy)
      SetupStreamCopy(ost);
    else
      SetupEncoding(ost);
  }
  SetupFrameHooks();
  for (size_t i = 0; i < FOutputStreams.size(); ++i)
    if (FOutputStreams[i].EncodingNeeded) SetupPassLog(FOutputStreams[i], static_cast<int>(i));
  // Decoders first: encoders of subtitles take the decoder's header.
  OpenDecoders();
  OpenEncoders();
  for (TRunOutputStream& ost : FOutputStreams) SetupBitstreamFilters(ost);
  CopyMetadata();
  CopyChapters();
  WriteHeaders();
  for (TRunOutputStream& ost : FOutputStreams)
    ost.CopyStart = ff::av_rescale_q(FStartTime, AV_TIME_BASE_Q, ost.PacketTimeBase);
  LogStreamMapping();
  if (!FOpt.VStatsFileName.empty()) {
    FVStats.reset(fopen(FOpt.VStatsFileName.c_str(), "w"));
    // A vstats file that can't be opened ends the run before any reading.
    if (!FVStats) throw FFmpegException("fopen fail: " + FOpt.VStatsFileName);
  }

  FRunStart = ff::av_gettime_relative();
  // The first progress report comes one full interval after the start.
  FLastReport = FRunStart;
  StartEncodeStage();
  MainLoop();
  Finish();
}

// --- Main loop

void TTranscodeRun::MainLoop() {
  // Broken is checked before and after the pause, so a stop made while paused ends the loop
  // without another read.
  while (!C.Broken()) {
    C.HaltWhilePaused();
    if (C.Broken()) break;
    bool endLoop = false;
    int file = PickInput(&endLoop);
    if (endLoop) break;
    if (file < 0) {
      // Every input that could be read answered "try again".
      for (TRunInputFile& f : FInputFiles) f.TryAgain = false;
      ff::av_usleep(kTryAgainSleep);
      continue;
    }
    if (FOpt.LimitFileSize) {
      AVIOContext* pb = FOutputs[0]->Context->pb;
      // The current write position of the first output, with a failed seek counted as 0, is
      // compared with the size limit.
      if (pb && static_cast<uint64_t>(std::max<int64_t>(0, ff::avio_seek(pb, 0, SEEK_CUR))) >
                    FOpt.LimitFileSize)
        break;
    }
    FLastFile = file;
    if (!ReadAndProcess(file)) break;
    if (TimeToReport()) Report(false, file);
  }
}

// Returns the input to read next; -1 with *endLoop set ends the loop, -1 without it means wait.
// Any output reaching its frame limit for its kind ends everything. In join mode only the current
// segment is read. Otherwise the stream furthest behind wins, by its input time with InputSync or
// by its written time: audio at 5.0 s and video at 4.2 s pick the video's input.
int TTranscodeRun::PickInput(bool* endLoop) {
  for (const TRunOutputStream& ost : FOutputStreams) {
    if (ost.FrameNumber >= FOpt.MaxFrames[ost.Kind]) {
      *endLoop = true;
      return -1;
    }
  }
  if (C.JoinMode()) return FInputFiles[FSegment].TryAgain ? -1 : FSegment;

  int best = -1;
  double bestTime = INFINITY;
  for (const TRunOutputStream& ost : FOutputStreams) {
    const TRunInputStream& ist = FInputStreams[ost.SourceIndex];
    const TRunInputFile& f = FInputFiles[ist.FileIndex];
    if (f.Eof || f.TryAgain || ist.PastRecordingTime) continue;
    double t = FOpt.InputSync ? ist.Pts / static_cast<double>(AV_TIME_BASE) : WrittenTime(ost);
    if (t < bestTime) {
      bestTime = t;
      best = ist.FileIndex;
    }
  }
  // No candidate: the loop ends unless some input is waiting on EAGAIN.
  if (best < 0) {
    bool tryAgain = false;
    for (const TRunInputFile& f : FInputFiles) tryAgain = tryAgain || f.TryAgain;
    *endLoop = !tryAgain;
  }
  return best;
}

// Reads one packet of the input and processes it; false when the loop must end.
bool TTranscodeRun::ReadAndProcess(int fileIndex) {
  TRunInputFile& f = FInputFiles[fileIndex];
  AVPacket* pkt = FPacket.get();
  int r = ff::av_read_frame(f.Context, pkt);
  // The input is skipped until every readable input has answered EAGAIN, and then the loop sleeps.
  if (r == AVERROR(EAGAIN)) {
    f.TryAgain = true;
    return true;
  }
  if (r < 0 && r != AVERROR_EOF && !C.Broken()) {
    // Only the true end ends reading: a read error would pass a cut output off as complete.
    throw FFmpegException(StrFmt("Error while reading input #%d: ", fileIndex) + AVErrorText(r));
  }
  if (r < 0) {  // the end, or a stop that interrupted the read
    f.Eof = true;
    // In join mode the end of one input moves on to the next segment; otherwise, with OptShortest,
    // the end of any input ends the loop.
    if (C.JoinMode()) return EndSegment();
    return !FOpt.OptShortest;
  }
  // Releases the packet on every return after a successful read, including a throw from
  // processing.
  struct TUnref {
    AVPacket* p;
    ~TUnref() { ff::av_packet_unref(p); }
  } unref{pkt};

  if (FOpt.DoPktDump)
    ff::av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt, FOpt.DoHexDump,
                         f.Context->streams[pkt->stream_index]);
  if (pkt->stream_index >= f.StreamCount) return true;  // a stream that appeared later
  TRunInputStream& ist = FInputStreams[f.FirstStream + pkt->stream_index];
  if (ist.Discard) return true;
  // The offsets are applied first, so the recording-time check compares shifted times.
  AdjustTimestamps(f, ist, pkt);

  if (FRecordingTime != INT64_MAX) {
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // Compared in µs against start plus recording time: with a start of 10 s and 30 s recorded, a
    // packet at 40 s marks the stream done, and PickInput passes it by.
    if (ts != AV_NOPTS_VALUE &&
        ff::av_compare_ts(ts, ist.Stream->time_base, FRecordingTime + FStartTime, AV_TIME_BASE_Q) >=
            0) {
      ist.PastRecordingTime = true;
      return true;
    }
  }
  ProcessPacket(ist, pkt);
  return true;
}

// Adds the input's offset, applies the stream's scale, then folds large DTS jumps into the input's
// offset.
void TTranscodeRun::AdjustTimestamps(TRunInputFile& f, TRunInputStream& ist, AVPacket* pkt) {
  const AVRational tb = ist.Stream->time_base;
  const int64_t offset = ff::av_rescale_q(f.TsOffset, AV_TIME_BASE_Q, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
  // A scale of 0 means none; streams past kMaxStreams are never scaled.
  double scale = ist.StreamIndex < kMaxStreams ? f.TsScale[ist.StreamIndex] : 0;
  if (scale != 0) {
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = static_cast<int64_t>(pkt->dts * scale);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = static_cast<int64_t>(pkt->pts * scale);
  }
  if (pkt->dts == AV_NOPTS_VALUE) return;
  int64_t dts = ff::av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
  // Only for formats flagged with discontinuous timestamps, not with CopyTs, not for subtitles,
  // and only after an earlier packet set NextDts.
  if (ist.NextDts != AV_NOPTS_VALUE && (f.Context->iformat->flags & AVFMT_TS_DISCONT) &&
      !FOpt.CopyTs && ist.Stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    int64_t delta = dts - ist.NextDts;
    // With a 10 s threshold, an expected 100 s and a packet at 3 s, delta is -97 s: the offset
    // grows by 97 s and the packet moves to 100 s.
    if (std::fabs(static_cast<double>(delta)) > FOpt.DtsDeltaThreshold * AV_TIME_BASE) {
      f.TsOffset -= delta;
      int64_t shift = ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      pkt->dts -= shift;
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
      dts -= delta;
      if (FOpt.Verbose >= 3)
        Log(llVerbose, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta,
            f.TsOffset);
    }
  }
  // Packets without a DTS returned earlier and leave NextDts as it was.
  ist.NextDts = dts + ff::av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
}

// --- One packet

void TTranscodeRun::ProcessPacket(TRunInputStream& ist, const AVPacket* pkt) {
  if (pkt) {
    int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    // The time comes from the DTS, else the PTS, else the predicted NextPts.
    int64_t t = ts != AV_NOPTS_VALUE ? ff::av_rescale_q(ts, ist.Stream->time_base, AV_TIME_BASE_Q)
                                     : ist.NextPts;
    // Streams that aren't decoded track time from packets; decoded ones get it from frames in
    // SetFrameTime.
    if (!ist.DecodingNeeded) {
      ist.Pts = t != AV_NOPTS_VALUE ? t : 0;
      ist.NextPts =
          ist.Pts + ff::av_rescale_q(pkt->duration, ist.Stream->time_base, AV_TIME_BASE_Q);
    }
    if (FOpt.RateEmu && t != AV_NOPTS_VALUE) EmulateRate(ist, t);
  }
  if (ist.DecodingNeeded) {
    if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
      DecodeSubtitle(ist, pkt);
    else
      DecodeAudioVideo(ist, pkt);
  }
  // A null packet only flushes: there is nothing to copy.
  if (!pkt) return;
  for (int o : ist.Outputs) {
    TRunOutputStream& ost = FOutputStreams[o];
    // Copied outputs take the packet as it is; encoded ones are fed through decoding.
    if (!ost.EncodingNeeded) CopyPacket(ost, ist, pkt);
  }
}

void TTranscodeRun::EmulateRate(const TRunInputStream& ist, int64_t pts) {
  int64_t elapsed = ff::av_gettime_relative() - ist.Start;
  // Sleeps until the wall clock since ist.Start catches up, with 1 ms of slack: a packet at 5.0 s
  // after 4.2 s sleeps 0.8 s.
  if (pts > elapsed + 1000) ff::av_usleep(static_cast<unsigned>(pts - elapsed));
}

void TTranscodeRun::DecodeError(const TRunInputStream& ist, int error) {
  std::string msg = StrFmt("Error while decoding stream #%d.%d (%s)", ist.FileIndex,
                           ist.StreamIndex, MediaTypeName(ist.Stream->codecpar->codec_type));
  // The last error text is kept; CheckDataWritten adds it when an output receives nothing.
  FInputProblem = msg + ": " + AVErrorText(error);
  if (FOpt.ExitOnError) throw FFmpegException(msg);
  if (FOpt.Verbose >= 0) Log(llVerbose, "%s", msg.c_str());
}

void TTranscodeRun::DecodeAudioVideo(TRunInputStream& ist, const AVPacket* pkt) {
  AVCodecContext* dec = ist.Decoder.get();
  AVFrame* frame = ist.Frame.get();
  // A null packet starts draining; AVERROR_EOF from a decoder already draining is not an error.
  int r = ff::avcodec_send_packet(dec, pkt);
  if (r < 0 && r != AVERROR_EOF) {
    DecodeError(ist, r);
    return;  // the packet is skipped
  }
  const bool video = dec->codec_type == AVMEDIA_TYPE_VIDEO;
  int frames = 0;
  for (;;) {
    r = ff::avcodec_receive_frame(dec, frame);
    // EAGAIN wants more input; EOF means a drained decoder has nothing left.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      DecodeError(ist, r);
      break;
    }
    // Warned once per packet, at its second frame, and never while flushing.
    if (video && pkt && ++frames == 2)
      Log(llWarning, "Multiple frames in a packet from stream %d", ist.StreamIndex);
    SetFrameTime(ist, frame);
    OnDecodedFrame(ist, frame);
    ff::av_frame_unref(frame);
  }
  // Marks the decoder as drained so that FlushDecoders does not flush it again.
  if (!pkt) ist.Flushed = true;
}

void TTranscodeRun::DecodeSubtitle(TRunInputStream& ist, const AVPacket* pkt) {
  // Subtitles keep no delayed output here, so a flush only marks them.
  if (!pkt) {
    ist.Flushed = true;
    return;
  }
  AVSubtitle sub{};
  int got = 0;
  int r = ff::avcodec_decode_subtitle2(ist.Decoder.get(), &sub, &got, const_cast<AVPacket*>(pkt));
  if (r < 0) {
    DecodeError(ist, r);
    return;
  }
  if (!got) return;
  // sub.pts is already in AV_TIME_BASE units; without either time the previous ist.Pts stays.
  if (sub.pts != AV_NOPTS_VALUE)
    ist.Pts = sub.pts;
  else if (pkt->pts != AV_NOPTS_VALUE)
    ist.Pts = ff::av_rescale_q(pkt->pts, ist.Stream->time_base, AV_TIME_BASE_Q);
  // The subtitle is freed even when an encoder throws.
  try {
    for (int o : ist.Outputs) {
      TRunOutputStream& ost = FOutputStreams[o];
      if (ost.EncodingNeeded) EncodeSubtitle(ost, sub, ist.Pts);
    }
  } catch (...) {
    ff::avsubtitle_free(&sub);
    throw;
  }
  ff::avsubtitle_free(&sub);
}

// The frame's time (µs, into frame->pts as well) and the expected time of the next one.
void TTranscodeRun::SetFrameTime(TRunInputStream& ist, AVFrame* frame) {
  const AVRational tb = ist.Stream->time_base;
  // best_effort_timestamp first, then the prediction; without either the previous Pts stays.
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    ist.Pts = ff::av_rescale_q(frame->best_effort_timestamp, tb, AV_TIME_BASE_Q);
  else if (ist.NextPts != AV_NOPTS_VALUE)
    ist.Pts = ist.NextPts;
  int64_t duration = 0;
  if (ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    // 1024 samples at 48000 Hz give 21333 µs.
    if (frame->sample_rate > 0)
      duration = static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
  } else if (frame->pkt_duration > 0) {
    duration = ff::av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q);
  } else {
    // One frame at the average rate, else the real base rate: 25/1 gives 40000 µs; an unknown rate
    // gives 0.
    AVRational rate =
        ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate : ist.Stream->r_frame_rate;
    if (rate.num && rate.den) duration = ff::av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
  }
  ist.NextPts = ist.Pts + duration;
  frame->pts = ist.Pts;
}

void TTranscodeRun::OnDecodedFrame(TRunInputStream& ist, AVFrame* frame) {
  if (ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Counts every decoded picture, including those cut by the time window.
    ++FHookFrameNumber;
    AVFrame* picture = ApplyPictureHooks(frame);
    // A start of 10 s puts a frame at 9.96 s below 0, so it is decoded but not written.
    int64_t t = picture->pts - FStartTime;
    // Before the start time or at the recording time: decoded, not written.
    if (t >= 0 && (FRecordingTime == INT64_MAX || t < FRecordingTime)) {
      for (int o : ist.Outputs) {
        TRunOutputStream& ost = FOutputStreams[o];
        if (!ost.EncodingNeeded) continue;
        if (ost.Video->Graph)
          FilterVideo(ost, ist, picture);
        else
          DoVideoOut(ost, ist, picture);
      }
    }
  } else {
    if (ist.RangeStart >= 0) CountRangeSamples(ist, frame);
    if (FOpt.AudioVolume != 256) ApplyVolume(frame);
    for (int o : ist.Outputs) {
      TRunOutputStream& ost = FOutputStreams[o];
      if (ost.EncodingNeeded) DoAudioOut(ost, ist, frame);
    }
    // Past the range's end nothing more is read from the stream.
    if (ist.RangeStart >= 0 && ist.FrameSample + frame->nb_samples >= ist.RangeEnd)
      ist.PastRecordingTime = true;
  }
  // Cleared after the stream's first decoded frame.
  ist.IsStart = false;
}

// The first decoded frame's position in samples comes from its timestamp in the stream's time
// base (the input offset taken off exactly as it was added); every later frame follows the
// previous one, so the cut never depends on rounded times.
void TTranscodeRun::CountRangeSamples(TRunInputStream& ist, const AVFrame* frame) {
  if (ist.FrameSample >= 0) {
    // Each later frame starts where the previous one ended.
    ist.FrameSample = ist.NextRangeSample;
  } else {
    const AVRational tb = ist.Stream->time_base;
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) throw FFmpegException("无法确定音频的位置，不能精确截取");
    // The offset is taken off in the stream's time base, just as AdjustTimestamps added it.
    ts -= ff::av_rescale_q(FInputFiles[ist.FileIndex].TsOffset, AV_TIME_BASE_Q, tb);
    if (ist.Stream->start_time != AV_NOPTS_VALUE) ts -= ist.Stream->start_time;
    // In samples: 90000 at a 1/90000 time base and 44100 Hz gives 44100.
    ist.FrameSample = ff::av_rescale_q(ts, tb, AVRational{1, frame->sample_rate});
    // A first frame later than the range start means its leading samples are missing.
    if (ist.FrameSample > ist.RangeStart)
      throw FFmpegException("定位到的位置晚于音轨的开始，不能精确截取");
  }
  ist.NextRangeSample = ist.FrameSample + frame->nb_samples;
}

// --- Join segments and the end

// The end of the input being joined; false after the last one.
bool TTranscodeRun::EndSegment() {
  // Delayed frames are drained, then the decoders are reset, since the next input's packets go to
  // the same decoders.
  FlushDecoders(FSegment);
  for (int s = 0; s < FInputFiles[FSegment].StreamCount; ++s) {
    TRunInputStream& ist = FInputStreams[FInputFiles[FSegment].FirstStream + s];
    if (ist.Decoder) ff::avcodec_flush_buffers(ist.Decoder.get());
  }
  if (FSegment + 1 >= static_cast<int>(FInputFiles.size())) return false;
  // The encoders stay open, so the output is one continuous stream: the next input continues
  // where the longest stream of this one ended.
  int64_t length = 0;
  // Audio ending at 60.02 s and video at 60.00 s start the next input at 60.02 s; FStartTime is
  // added as well because OnDecodedFrame subtracts it again.
  for (const TRunOutputStream& ost : FOutputStreams) length = std::max(length, EndPosition(ost));
  ++FSegment;
  FInputFiles[FSegment].TsOffset += length + FStartTime;
  BindSegment(FSegment);
  return true;
}

// Where the stream's next frame goes, µs from the output start.
int64_t TTranscodeRun::EndPosition(const TRunOutputStream& ost) const {
  // Encoded audio ends where AudioEnd says, encoded video at SyncOpts in the encoder's time base,
  // and copied streams at their last written end.
  if (ost.EncodingNeeded && ost.Kind == AVMEDIA_TYPE_AUDIO) return AudioEnd(ost);
  if (ost.EncodingNeeded && ost.Kind == AVMEDIA_TYPE_VIDEO)
    return ff::av_rescale_q(ost.SyncOpts, ost.Encoder->time_base, AV_TIME_BASE_Q);
  if (ost.LastEnd == AV_NOPTS_VALUE) return 0;
  return ff::av_rescale_q(ost.LastEnd, ost.Stream->time_base, AV_TIME_BASE_Q);
}

void TTranscodeRun::FlushDecoders(int fileIndex) {
  const TRunInputFile& f = FInputFiles[fileIndex];
  for (int s = 0; s < f.StreamCount; ++s) {
    TRunInputStream& ist = FInputStreams[f.FirstStream + s];
    // A null packet drains the decoder; streams already flushed are skipped.
    if (ist.Decoder && !ist.Flushed) ProcessPacket(ist, nullptr);
  }
}

void TTranscodeRun::Finish() {
  // Decoders, filter graphs, encoders and bitstream filters are emptied in the order data flows,
  // so no packet arrives after the trailer.
  for (size_t f = 0; f < FInputFiles.size(); ++f) FlushDecoders(static_cast<int>(f));
  for (TRunOutputStream& ost : FOutputStreams) {
    if (ost.Video && ost.Video->Graph) DrainFilterGraph(ost, FInputStreams[ost.SourceIndex], true);
    if (ost.EncodingNeeded) FlushEncoder(ost);
  }
  for (TRunOutputStream& ost : FOutputStreams) FlushBitstreamFilters(ost);
  // Skipped after a stop, when an empty output is expected.
  if (!C.Broken()) CheckDataWritten();
  for (TOutputFile* out : FOutputs) {
    if (!out->HeaderWritten || out->TrailerWritten) continue;
    // Set before writing, so a failed trailer is never attempted twice.
    out->TrailerWritten = true;
    int r = ff::av_write_trailer(out->Context.get());
    if (r < 0) throw FFmpegException("av_write_trailer(): " + AVErrorText(r));
  }
  KeepSampleTaps();
  Report(true, -1);  // a task's final report names no input
  if (!C.Broken()) CheckOutputDuration();
}

// An output that falls well short of its input's known duration is complete as a file but
// probably not what the user wanted: its task carries a warning.
void TTranscodeRun::CheckOutputDuration() {
  int64_t expected = C.TotalOutputDuration();
  // Outputs shortened on purpose by recording time, start time or OptShortest are not checked.
  if (expected <= 0 || FRecordingTime != INT64_MAX || FStartTime != 0 || FOpt.OptShortest) return;
  double shortest = INFINITY;
  for (const TRunOutputStream& ost : FOutputStreams)
    if (ost.WrittenTime() > 0) shortest = std::min(shortest, ost.WrittenTime());
  if (!std::isfinite(shortest)) return;
  int64_t written = static_cast<int64_t>(shortest * AV_TIME_BASE);
  int64_t missing = expected - written;
  // 600 s expected and 590 written: missing × 50 = 500 s ≤ 600, no warning; 580 written gives 1000
  // s, a warning.
  if (missing <= AV_TIME_BASE || missing * 50 <= expected) return;  // within 1 s or 2 %
  std::string warning = "输出时长 " + SecondsText(written) + " 短于输入 " + SecondsText(expected) +
                        "：输入可能已损坏，部分内容未能转换";
  C.SetRunWarning(warning);
  Log(llWarning, "%s", warning.c_str());
}

void TTranscodeRun::SetOutputTimeLimit() {
  int64_t total = 0;
  for (const TRunInputFile& f : FInputFiles) {
    int64_t d = f.Context->duration;
    // A single input of unknown length leaves the output time unlimited.
    if (d == AV_NOPTS_VALUE || d <= 0) return;  // unknown: no limit
    // Joined inputs play one after the other, so their durations add; otherwise the longest
    // counts.
    total = C.JoinMode() ? total + d : std::max(total, d);
  }
  // Keeps the multiplication below from overflowing.
  if (total <= 0 || total > INT64_MAX / (2 * kOutputTimeFactor)) return;
  FOutputTimeLimit = total * kOutputTimeFactor + kOutputTimeMargin;
}

void TTranscodeRun::CheckOutputTime(int64_t us) const {
  if (us <= FOutputTimeLimit) return;
  // The input's duration is recovered from the limit for the message.
  int64_t input = (FOutputTimeLimit - kOutputTimeMargin) / kOutputTimeFactor;
  throw FFmpegException("输出时长已达 " + ClockText(us) + "，远超输入的时长 " + ClockText(input) +
                        "：输入的时间戳可能已损坏，转换已停止");
}

void TTranscodeRun::CheckDataWritten() const {
  for (const TOutputFile* out : FOutputs) {
    // An output with a header but no packet is an error, carrying the last decoding problem if
    // any.
    if (!out->HeaderWritten || out->PacketsWritten > 0) continue;
    std::string msg = "没有可写入的数据";
    if (!FInputProblem.empty()) msg += "：" + FInputProblem;
    throw FFmpegException(msg);
  }
}

// --- Encoding beside decoding

namespace {
// Frames waiting for the encoding thread: enough to ride out an uneven packet, little memory.
constexpr size_t kStageFrames = 16;
}  // namespace

void TTranscodeRun::StartEncodeStage() {
  // Only side-by-side mode with exactly one output, no file-size limit and an audio encoding runs
  // the stage.
  if (!C.SideBySide() || FOutputStreams.size() != 1 || FOpt.LimitFileSize) return;
  TRunOutputStream& ost = FOutputStreams[0];
  if (!ost.EncodingNeeded || ost.Kind != AVMEDIA_TYPE_AUDIO) return;
  FStaged = &ost;
  // Encoding then runs on the stage's thread; the lambda holds this and the stream.
  FEncodeStage = std::make_unique<TEncodeStage>(
      [this, &ost](AVFrame* frame) { return EncodeStaged(ost, frame); }, kStageFrames);
}

// On the stage's thread.
TWrittenSoFar TTranscodeRun::EncodeStaged(TRunOutputStream& ost, AVFrame* frame) {
  if (ff::avcodec_send_frame(ost.Encoder.get(), frame) < 0)
    throw FFmpegException("Audio encoding failed");
  ReceivePackets(ost);
  // The written time and bytes after each frame form the snapshot that Report and WrittenTime read
  // on the main thread.
  return {ost.WrittenTime(), OutputBytes()};
}

void TTranscodeRun::FinishEncodeStage() {
  // FEncodeStage is cleared before Finish, so that WrittenTime and Report read the stream directly
  // again; the stage itself is destroyed on return.
  std::unique_ptr<TEncodeStage> stage = std::move(FEncodeStage);
  FStaged = nullptr;
  stage->Finish();
}

double TTranscodeRun::WrittenTime(const TRunOutputStream& ost) const {
  if (FEncodeStage && &ost == FStaged) return FEncodeStage->Written().Time;
  return ost.WrittenTime();
}

int64_t TTranscodeRun::OutputBytes() const {
  AVIOContext* pb = FOutputs[0]->Context->pb;
  if (!pb) return 0;
  int64_t total = ff::avio_size(pb);
  // When the size is unknown, the current write position stands in, and a negative result counts
  // as 0.
  if (total <= 0) total = ff::avio_seek(pb, 0, SEEK_CUR);
  return std::max<int64_t>(total, 0);
}

void TTranscodeRun::FlushEncoder(TRunOutputStream& ost) {
  if (ost.Kind == AVMEDIA_TYPE_AUDIO) {
    FlushAudio(ost);
  } else if (ost.Kind == AVMEDIA_TYPE_VIDEO) {
    // A null frame drains the video encoder; kinds other than audio and video are not flushed
    // here.
    if (ff::avcodec_send_frame(ost.Encoder.get(), nullptr) < 0)
      throw FFmpegException("Video encoding failed");
    ReceivePackets(ost);
  }
}
