/*
 * Runs the video decoding thread. GetPicture pulls filtered pictures from the buffer sink and
 * feeds it through DecodePicture, which drives the decoder's send/receive loop from the packet
 * queue and drops pictures by the display's skip ratio. Main skips pictures that come before an
 * accurate seek target, advances the predicted clock FClock, and hands each picture to the sink
 * through QueuePicture. Start resumes the picture sink before the thread runs. Stop halts it,
 * joins the thread, then frees the graph and its filter pointers.
 */
#include "media/player/VideoDecoder.h"

#include <chrono>
#include <cmath>

#include "base/FFmpegException.h"
#include "base/FilterGraph.h"
#include "media/player/PictureQueue.h"

namespace player {

void TVideoDecoder::Start() {
  Pictures.Resume();
  FThread = std::thread([this] { Main(); });
}

void TVideoDecoder::Stop() {
  Pictures.Halt();
  if (FThread.joinable()) FThread.join();
  FGraph.reset();
  FSource = FSink = nullptr;
}

void TVideoDecoder::CodedSize(int& w, int& h) const {
  AVCodecContext* dec = Decoder();
  w = dec ? dec->width : 0;
  h = dec ? dec->height : 0;
}

// The source takes the decoder's coded size, pixel format and aspect with the stream time base;
// the sink produces YUV 4:2:0. Any failing step yields false, which Main reports. Example:
// sws_flags 4 becomes the scaler option "flags=4".
bool TVideoDecoder::ConfigureFilters() {
  FGraph.reset(ff::avfilter_graph_alloc());
  if (!FGraph) return false;
  std::string swsFlags = "flags=" + std::to_string(Opt.sws_flags);
  FGraph->scale_sws_opts = ff::av_strdup(swsFlags.c_str());
  const AVCodecContext* dec = Decoder();
  TVideoSourceShape shape;
  shape.Width = dec->width;
  shape.Height = dec->height;
  shape.Format = dec->pix_fmt;
  shape.TimeBase = Stream()->time_base;
  shape.SampleAspect = dec->sample_aspect_ratio;
  return CreateVideoSource(FGraph.get(), "src", shape, &FSource) >= 0 &&
         CreateVideoSink(FGraph.get(), "out", AV_PIX_FMT_YUV420P, &FSink) >= 0 &&
         ConnectFilters(FGraph.get(), FSource, FSink, Opt.VideoFilters) >= 0 &&
         ff::avfilter_graph_config(FGraph.get(), nullptr) >= 0;
}

// Reached at a flush marker. The decoder and the drain state are reset, queued pictures are
// dropped, the last timestamps are cleared (the fault counts carry on), skip counting restarts,
// and seek_flushed tells Main that pictures from after the seek are arriving.
void TVideoDecoder::Flush() {
  ff::avcodec_flush_buffers(Decoder());
  FDraining = false;
  Pictures.FlushPictures();
  FLastDts = AV_NOPTS_VALUE;
  FLastPts = AV_NOPTS_VALUE;
  Pictures.ResetSkipRatio();
  FSkipIndex = 0;
  Control.seek_flushed = 1;
}

// Any timestamp not above its predecessor counts as a fault. With decoder_reorder_pts 1, pts is
// used whenever it is present. With another nonzero value, pts is used while it has fewer faults
// than dts. With 0, pts is used only when dts is missing. Example: dts 100,100 and pts 90,120 give
// FFaultyDts 1 and FFaultyPts 0, so pts wins. Without either timestamp the result is 0.
int64_t TVideoDecoder::BestTimestamp(const AVFrame& frame) {
  // Time stamp faults decide whether the reordered or the decoding time is trusted.
  int64_t reordered = frame.pts;
  int64_t dts = frame.pkt_dts;
  if (dts != AV_NOPTS_VALUE) {
    FFaultyDts += dts <= FLastDts;
    FLastDts = dts;
  }
  if (reordered != AV_NOPTS_VALUE) {
    FFaultyPts += reordered <= FLastPts;
    FLastPts = reordered;
  }
  if (reordered != AV_NOPTS_VALUE &&
      (Opt.decoder_reorder_pts == 1 || (Opt.decoder_reorder_pts && FFaultyPts < FFaultyDts) ||
       dts == AV_NOPTS_VALUE))
    return reordered;
  return dts != AV_NOPTS_VALUE ? dts : 0;
}

// One step of the send/receive loop. A received frame is kept or dropped. EAGAIN pulls one packet
// and sends it. EOF ends a drain. The first empty packet sends a null packet to drain the decoder;
// later ones only report the position.
int TVideoDecoder::DecodePicture(AVFrame* frame, AVPacket* pkt) {
  AVCodecContext* dec = Decoder();
  int ret = ff::avcodec_receive_frame(dec, frame);
  if (ret == AVERROR_EOF) {
    // Drained: the end of the stream has been shown, and nobody waits for a picture.
    if (Host.Seeking() && !Control.seek_req) Host.ClearSeeking();
    Host.PictEvent().Set();
    if (!Control.EventEOF) Links.ReportPosition();
    // After EOF the decoder takes no more packets until it is flushed, so it is flushed here.
    ff::avcodec_flush_buffers(dec);
    FDraining = false;
    return 0;
  }
  if (ret == AVERROR(EAGAIN)) {
    if (Queue().Get(pkt, true) < 0) return -1;
    if (IsFlushPacket(pkt)) {
      Flush();
      return 0;
    }
    if (IsEmptyPacket(pkt)) {
      if (!FDraining) {
        FDraining = true;
        ff::avcodec_send_packet(dec, nullptr);
      } else if (!Control.EventEOF) {
        Links.ReportPosition();
      }
      return 0;
    }
    // A real packet arriving after a drain was started means data resumed, so the drained decoder
    // is flushed before it is given the packet.
    if (FDraining) {
      ff::avcodec_flush_buffers(dec);
      FDraining = false;
    }
    ff::avcodec_send_packet(dec, pkt);
    ff::av_packet_unref(pkt);
    return 0;
  }
  if (ret < 0) return 0;

  frame->pts = BestTimestamp(*frame);
  // A picture is kept when the counter reaches the skip ratio. Example: ratio 2.5 makes the
  // counter 1,2,3 (keep, 0.5), 1.5, 2.5 (keep, 0), so two pictures in five are kept. Subtracting
  // at least 1 means that a ratio below 1 keeps every picture without the counter growing.
  FSkipIndex += 1;
  float skip = Pictures.SkipRatio();
  if (FSkipIndex >= skip) {
    FSkipIndex -= std::max(skip, 1.0f);
    return 1;
  }
  ff::av_frame_unref(frame);
  Host.CountPicture(false);
  return 0;
}

// Empties the filter sink first. Only on EAGAIN does it decode, pushing each decoded picture into
// the source and trying the sink again. Any other sink error, an abort, or a failed push ends the
// stream.
int TVideoDecoder::GetPicture(AVFrame* frame) {
  TFramePtr decoded(ff::av_frame_alloc());
  TPacketPtr pkt(ff::av_packet_alloc());
  for (;;) {
    if (Control.abort_request || Queue().Aborted()) return -1;
    int ret = ff::av_buffersink_get_frame(FSink, frame);
    if (ret >= 0) return 1;
    if (ret != AVERROR(EAGAIN)) return -1;
    ret = DecodePicture(decoded.get(), pkt.get());
    if (ret < 0) return -1;
    if (ret == 0) continue;
    if (ff::av_buffersrc_add_frame(FSource, decoded.get()) < 0) return -1;
  }
}

void TVideoDecoder::Main() {
  try {
    if (!ConfigureFilters()) {
      Host.PipelineReport(llError, "Cannot configure the video filters: " + Opt.VideoFilters);
      return;
    }
    AVRational tb = ff::av_buffersink_get_time_base(FSink);
    for (;;) {
      // Idles while paused unless the queue is aborted, seek_paused is set, or open_paused lets
      // the first pictures of a playback opened paused through.
      while (Control.paused && !Queue().Aborted() && !Control.seek_paused && !Control.open_paused)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      TFramePtr frame(ff::av_frame_alloc());
      if (GetPicture(frame.get()) <= 0) break;
      double pts = frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts * av_q2d(tb);
      {
        // Accurate seek: pictures before the requested time are decoded but not shown.
        std::lock_guard lock(Control.seek_lock);
        if (Control.seek_target >= 0 && Control.seek_flushed) {
          AVRational rate = Decoder()->framerate;
          // At 25 fps frameDur is 0.04; 0.04 is also used when the rate is unknown. Example: with
          // target 10.0, a picture at 9.97 is shown (9.97 + 0.02 ≥ 10) and one at 9.93 is skipped.
          double frameDur = av_q2d(rate) > 0 ? 1 / av_q2d(rate) : 0.04;
          if (pts + frameDur / 2 < Control.seek_target) continue;
          Control.seek_target = -1;
        }
      }
      if (Control.SeekPending()) continue;
      if (Control.seek_done && Control.seek_flushed) {
        Control.seek_done = 0;
        Control.seek_paused = 0;
      }
      // A pts of 0, which includes a missing one, takes the predicted FClock; any other pts
      // replaces it. Example: 25 fps with repeat_pict 1 gives 0.04 + 0.02 = 0.06, so FClock
      // becomes pts + 0.06.
      double clock = FClock;
      if (pts != 0)
        clock = pts;
      else
        pts = clock;
      AVRational rate =
          Stream()->avg_frame_rate.num ? Stream()->avg_frame_rate : Decoder()->framerate;
      double frameDelay = rate.num > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0.04;
      frameDelay += frame->repeat_pict * (frameDelay * 0.5);
      FClock = clock + frameDelay;
      int64_t pos = frame->pkt_pos;
      int queued = QueuePicture(std::move(frame), pts, pos);
      if (queued < 0) break;
      if (queued == 0) continue;
      // Seeking ends before a caller waiting for this picture is woken.
      if (Host.Seeking() && !Control.seek_req) Host.ClearSeeking();
      Host.PictEvent().Set();
      Control.EventEOF = 0;
      // For a playback opened paused, the first queued picture raises open_paused to 2. The second
      // clears it and posts psPause, and from then on the pause loop holds pictures back.
      if (Control.open_paused) {
        if (Control.open_paused > 1) {
          Control.open_paused = 0;
          Host.PostState(psPause);
        } else {
          Control.open_paused = Control.open_paused + 1;
        }
      }
    }
  } catch (const FFmpegException& e) {
    Host.PipelineReport(llError, e.what());
  }
}

int TVideoDecoder::QueuePicture(TFramePtr frame, double pts, int64_t pos) {
  // The size is rounded down to even, so 1921×1081 reserves 1920×1080. A result of 0 or −1 is
  // passed through.
  int ready = Pictures.ReserveSlot(frame->width & ~1, frame->height & ~1);
  if (ready <= 0) return ready;
  bool flip = Host.VerticalFlip();
  bool hook = Host.HookActive();
  if (flip || hook) {
    // Both the flip and the hook write into the frame, so shared buffers are copied first. Hook
    // time is pts in microseconds minus StartTime: pts 12.5 s with StartTime 2000000 gives
    // 10500000.
    if (ff::av_frame_make_writable(frame.get()) < 0) return -1;
    if (flip) FlipVertically(frame.get());
    if (hook) {
      int64_t us = std::llround(pts * 1000000.0) - Facts.StartTime;
      Host.PictureHook(frame.get(), us);
    }
  }
  Pictures.PutPicture(std::move(frame), pts, pos);
  return 1;
}

}  // namespace player
