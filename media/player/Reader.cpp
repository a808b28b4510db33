// The reader thread: opens the input, chooses the streams, and demultiplexes packets into the
// packet queues, carrying out seeks and noting the end of the file.
#include <chrono>
#include <thread>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/UnicodeProtocol.h"
#include "media/player/VideoState.h"

namespace player {

namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Asks the library to give up a blocking call once the playback is being closed; each playback
// has its own callback, so several players in one process do not disturb each other.
int DecodeInterrupt(void* ctx) {
  return static_cast<TVideoState*>(ctx)->abort_request.load();
}

const int kStreamKinds[] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};

}  // namespace

void TVideoState::ReaderMain() {
  bool ok = false;
  try {
    ok = ReaderOpen();
  } catch (const FFmpegException& e) {
    Host.PipelineSetLastErrMsg(e.what());
  }
  if (ok) {
    Opened = 1;
    try {
      ReaderLoop();
    } catch (const FFmpegException& e) {
      if (!abort_request) Host.PipelineReport(llError, e.what());
    }
    // The playback stays until it is closed; its components are closed only once nothing
    // else of it runs.
    while (!abort_request) Sleep(100);
    while (!refresh_ended) Sleep(1);
  }
  ReaderEnd(!ok);
}

bool TVideoState::ReaderOpen() {
  std::string libName = ToLibFileName(opt.FileName);
  AVFormatContext* input = ff::avformat_alloc_context();
  if (!input) throw FFmpegException("av_mallocz() failed.");
  input->interrupt_callback = {DecodeInterrupt, this};
  TDictionary params;
  if (opt.FrameWidth > 0 && opt.FrameHeight > 0)
    params.Set("video_size",
               std::to_string(opt.FrameWidth) + "x" + std::to_string(opt.FrameHeight));
  // The library frees the context when the open fails.
  int err = ff::avformat_open_input(&input, libName.c_str(), opt.iformat, params.Ptr());
  if (err < 0) {
    Host.PipelineSetLastErrMsg(opt.FileName + ": " + AVErrorText(err));
    return false;
  }
  ic.reset(input);
  if (opt.genpts) ic->flags |= AVFMT_FLAG_GENPTS;
  {
    TCodecLock lock;
    err = ff::avformat_find_stream_info(ic.get(), nullptr);
  }
  if (err < 0) {
    Host.PipelineSetLastErrMsg(opt.FileName + ": could not find codec parameters");
    return false;
  }
  if (ic->pb) ic->pb->eof_reached = 0;
  Host.NoteSeekByBytes((ic->iformat->flags & AVFMT_TS_DISCONT) != 0);
  std::string fmt = ic->iformat->name ? ic->iformat->name : "";
  IsImage2 = fmt == "image2";
  IsDevice = fmt == "video4linux2,v4l2" || fmt == "x11grab" || fmt == "vfwcap";
  StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

  if (opt.start_time != AV_NOPTS_VALUE) {
    int64_t ts = opt.start_time + (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0);
    if (ff::avformat_seek_file(ic.get(), -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
      Host.PipelineReport(llError, StrFmt("%s: could not seek to position %0.3f",
                                          opt.FileName.c_str(), ts / 1000000.0));
  }

  // Stream choice: per kind, the wanted ordinal among the streams of that kind, or the
  // library's best stream of that kind.
  int chosen[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
  int seen[AVMEDIA_TYPE_NB] = {};
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    st->discard = AVDISCARD_ALL;
    int kind = st->codecpar->codec_type;
    if (kind < 0 || kind >= AVMEDIA_TYPE_NB) continue;
    int ordinal = seen[kind]++;
    if (opt.wanted_stream[kind] == ordinal && chosen[kind] < 0) chosen[kind] = static_cast<int>(i);
  }
  for (int kind : kStreamKinds) {
    bool allowed = kind == AVMEDIA_TYPE_AUDIO ? !opt.DisableAudio : !opt.DisableVideo;
    if (!allowed) {
      chosen[kind] = -1;
      continue;
    }
    if (opt.wanted_stream[kind] == -1) {
      int best = ff::av_find_best_stream(ic.get(), AVMediaType(kind), -1, -1, nullptr, 0);
      chosen[kind] = best >= 0 ? best : -1;
    }
  }
  if (chosen[AVMEDIA_TYPE_AUDIO] >= 0) StreamComponentOpen(chosen[AVMEDIA_TYPE_AUDIO]);
  if (chosen[AVMEDIA_TYPE_VIDEO] >= 0) StreamComponentOpen(chosen[AVMEDIA_TYPE_VIDEO]);
  if (chosen[AVMEDIA_TYPE_SUBTITLE] >= 0) StreamComponentOpen(chosen[AVMEDIA_TYPE_SUBTITLE]);
  if (video_stream < 0 && !opt.DisableDisplay) show_audio = 2;
  if (video_stream < 0 && audio_stream < 0) {
    Host.PipelineSetLastErrMsg(opt.FileName + ": could not open codecs, no stream to play.");
    return false;
  }
  return true;
}

bool TVideoState::QueuesFull() const {
  if (audioq.Size() + videoq.Size() + subtitleq.Size() > kMaxQueueSize) return true;
  return (audio_stream < 0 || audioq.Size() > kMinAudioQueueSize) &&
         (video_stream < 0 || videoq.Count() > kMinFrames) &&
         (subtitle_stream < 0 || subtitleq.Count() > kMinFrames);
}

void TVideoState::DoSeek() {
  int64_t target, rel;
  int flags;
  {
    std::lock_guard lock(seek_lock);
    target = seek_pos;
    rel = seek_rel;
    flags = seek_flags;
  }
  int64_t minTs = rel > 0 ? target - rel + 2 : INT64_MIN;
  int64_t maxTs = rel < 0 ? target - rel - 2 : INT64_MAX;
  int ret = ff::avformat_seek_file(ic.get(), -1, minTs, target, maxTs, flags);
  if (ret < 0) ret = ff::av_seek_frame(ic.get(), -1, target, flags);
  if (ret < 0) ret = ff::av_seek_frame(ic.get(), -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    Host.PipelineReport(llError, opt.FileName + ": error while seeking");
    if (video_stream >= 0) Host.PictEvent().Set();
  } else {
    {
      std::lock_guard lock(seek_lock);
      seek_target = (flags & (AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY))
                        ? -1
                        : static_cast<double>(target) / AV_TIME_BASE;
    }
    if (audio_stream >= 0) {
      audioq.Flush();
      audioq.PutFlush();
    }
    if (subtitle_stream >= 0) {
      subtitleq.Flush();
      subtitleq.PutFlush();
    }
    if (video_stream >= 0) {
      videoq.Flush();
      seek_flushed = 0;
      Host.PictEvent().Reset();
      videoq.PutFlush();
    }
  }
  ErrorEOF = 0;
  ReachEOF = 0;
  end_marked = 0;
  seek_done = 1;  // before the request ends, so no picture from before the seek slips through
  seek_req = 0;
  Host.SeekEvent().Set();
  if (video_stream < 0) Host.ClearSeeking();
  if (ic->pb) ic->pb->eof_reached = 0;
}

void TVideoState::QueueEndMarkers() {
  // clang-format off
  const struct { int kind; const std::atomic<int>& stream; TPacketQueue& queue; } streams[] = {
    {AVMEDIA_TYPE_VIDEO,    video_stream,    videoq},
    {AVMEDIA_TYPE_AUDIO,    audio_stream,    audioq},
    {AVMEDIA_TYPE_SUBTITLE, subtitle_stream, subtitleq},
  };
  // clang-format on
  for (const auto& s : streams) {
    int index = s.stream;
    if (index < 0 || (end_marked & (1 << s.kind))) continue;
    end_marked |= 1 << s.kind;
    s.queue.PutEmpty(index);
  }
}

void TVideoState::ReaderLoop() {
  TPacketPtr pkt(ff::av_packet_alloc());
  bool eof = false;
  while (!abort_request) {
    if (paused != last_paused) {
      last_paused = paused;
      if (paused)
        read_pause_return = ff::av_read_pause(ic.get());
      else
        ff::av_read_play(ic.get());
    }
    if (seek_req) {
      DoSeek();
      eof = false;
    }
    if (QueuesFull()) {
      Sleep(10);
      continue;
    }
    if (eof || (ic->pb && ic->pb->eof_reached)) {
      eof = true;
      QueueEndMarkers();
      // A seek still waiting for its first picture is answered by the video thread (with the
      // picture, or when the stream runs out before one).
      if (video_stream >= 0 && !seek_done) Host.PictEvent().Set();
      Sleep(10);
      if (audioq.Size() + videoq.Size() + subtitleq.Size() == 0) ReachEOF = 1;
      continue;
    }
    Reading = 1;
    int ret = ff::av_read_frame(ic.get(), pkt.get());
    Reading = 0;
    if (abort_request) break;
    if (ret < 0) {
      if (ret == AVERROR(EAGAIN)) {
        Sleep(10);
        continue;
      }
      if (video_stream >= 0 && (ret != AVERROR_EOF || !seek_done)) Host.PictEvent().Set();
      if (!IsImage2 && !ErrorEOF) {
        ErrorEOF = 1;
        if (ret == AVERROR_EOF)
          Host.PipelineReport(llInfo, "reach end of file: " + opt.FileName);
        else
          Host.PipelineReport(
              llError, StrFmt("error #%d while reading file: %s", ret, AVErrorText(ret).c_str()));
      }
      if (ret == AVERROR_EOF) {
        eof = true;
        continue;
      }
      if (ic->pb && ic->pb->error) break;
      Sleep(100);
      continue;
    }
    if (pkt->stream_index == audio_stream)
      audioq.Put(pkt.get());
    else if (pkt->stream_index == video_stream)
      videoq.Put(pkt.get());
    else if (pkt->stream_index == subtitle_stream)
      subtitleq.Put(pkt.get());
    ff::av_packet_unref(pkt.get());
  }
}

void TVideoState::ReaderEnd(bool failed) {
  bool left;
  {
    std::lock_guard lock(close_lock);
    left = components_closed.exchange(true);  // Close gave up on us and closed them
  }
  if (failed) Opened = -1;
  if (!left) {
    for (int i : {audio_stream.load(), video_stream.load(), subtitle_stream.load()})
      if (i >= 0) StreamComponentClose(i);
  }
  ic.reset();
  if (failed && !left) Host.PushSDLEvent(TPlayerEvent::Quit, this);
  if (failed) Opened = -2;
}

}  // namespace player
