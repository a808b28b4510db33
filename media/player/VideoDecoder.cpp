// The video thread: decodes pictures (send/receive), drops some when the display falls
// behind, runs them through the filter graph (buffer source → the user's filters → buffer
// sink in planar YUV 4:2:0) and queues them for the display.
#include <chrono>
#include <cmath>
#include <thread>

#include "base/FFmpegException.h"
#include "media/player/VideoState.h"

namespace player {

bool TVideoState::ConfigureVideoFilters() {
  graph.reset(ff::avfilter_graph_alloc());
  if (!graph) return false;
  std::string swsFlags = "flags=" + std::to_string(opt.sws_flags);
  graph->scale_sws_opts = ff::av_strdup(swsFlags.c_str());
  AVRational tb = video_st->time_base;
  AVRational sar = video_dec->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = {0, 1};
  std::string args =
      StrFmt("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", video_dec->width,
             video_dec->height, video_dec->pix_fmt, tb.num, tb.den, sar.num, sar.den);
  if (ff::avfilter_graph_create_filter(&in_video_filter, ff::avfilter_get_by_name("buffer"), "src",
                                       args.c_str(), nullptr, graph.get()) < 0)
    return false;
  if (ff::avfilter_graph_create_filter(&out_video_filter, ff::avfilter_get_by_name("buffersink"),
                                       "out", nullptr, nullptr, graph.get()) < 0)
    return false;
  const int formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  if (ff::av_opt_set_bin(out_video_filter, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                         sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN) < 0)
    return false;
  if (opt.VideoFilters.empty()) {
    if (ff::avfilter_link(in_video_filter, 0, out_video_filter, 0) < 0) return false;
  } else {
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    TFilterInOutPtr outHolder(outputs), inHolder(inputs);
    if (!outputs || !inputs) return false;
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = in_video_filter;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = out_video_filter;
    AVFilterInOut* ins = inHolder.release();
    AVFilterInOut* outs = outHolder.release();
    int ret =
        ff::avfilter_graph_parse_ptr(graph.get(), opt.VideoFilters.c_str(), &ins, &outs, nullptr);
    inHolder.reset(ins);  // what the parse left unconnected
    outHolder.reset(outs);
    if (ret < 0) return false;
  }
  return ff::avfilter_graph_config(graph.get(), nullptr) >= 0;
}

void TVideoState::FlushVideo() {
  ff::avcodec_flush_buffers(video_dec.get());
  video_draining = false;
  {
    std::lock_guard lock(pictq.Lock());
    for (TVideoPicture& vp : pictq) vp.target_clock = 0;
    // Pictures from before the seek are never shown.
    pictq.Clear();
    shown_since_flush = false;
    timer.Reset(Now());
  }
  video_current_pos = -1;
  last_dts_for_fault_detection = AV_NOPTS_VALUE;
  last_pts_for_fault_detection = AV_NOPTS_VALUE;
  skip_frames = 1;
  skip_frames_index = 0;
  seek_flushed = 1;
}

// 1 a picture in frame, 0 none this time (flush, end of stream, dropped), −1 aborted.
int TVideoState::DecodeVideoPicture(AVFrame* frame, AVPacket* pkt) {
  int ret = ff::avcodec_receive_frame(video_dec.get(), frame);
  if (ret == AVERROR_EOF) {
    // Drained: the end of the stream has been shown, and nobody waits for a picture.
    if (Host.Seeking() && !seek_req) Host.ClearSeeking();
    Host.PictEvent().Set();
    if (!EventEOF) Host.PositionUpdate(this);
    ff::avcodec_flush_buffers(video_dec.get());
    video_draining = false;
    return 0;
  }
  if (ret == AVERROR(EAGAIN)) {
    if (videoq.Get(pkt, true) < 0) return -1;
    if (IsFlushPacket(pkt)) {
      FlushVideo();
      return 0;
    }
    if (IsEmptyPacket(pkt)) {
      if (!video_draining) {
        video_draining = true;
        ff::avcodec_send_packet(video_dec.get(), nullptr);
      } else if (!EventEOF) {
        Host.PositionUpdate(this);
      }
      return 0;
    }
    if (video_draining) {
      ff::avcodec_flush_buffers(video_dec.get());
      video_draining = false;
    }
    ff::avcodec_send_packet(video_dec.get(), pkt);
    ff::av_packet_unref(pkt);
    return 0;
  }
  if (ret < 0) return 0;

  // Time stamp faults decide whether the reordered or the decoding time is trusted.
  int64_t reordered = frame->pts;
  int64_t dts = frame->pkt_dts;
  if (dts != AV_NOPTS_VALUE) {
    faulty_dts += dts <= last_dts_for_fault_detection;
    last_dts_for_fault_detection = dts;
  }
  if (reordered != AV_NOPTS_VALUE) {
    faulty_pts += reordered <= last_pts_for_fault_detection;
    last_pts_for_fault_detection = reordered;
  }
  int64_t pts = 0;
  if (reordered != AV_NOPTS_VALUE &&
      (opt.decoder_reorder_pts == 1 || (opt.decoder_reorder_pts && faulty_pts < faulty_dts) ||
       dts == AV_NOPTS_VALUE))
    pts = reordered;
  else if (dts != AV_NOPTS_VALUE)
    pts = dts;
  frame->pts = pts;

  skip_frames_index += 1;
  float skip = skip_frames;
  if (skip_frames_index >= skip) {
    skip_frames_index -= std::max(skip, 1.0f);
    return 1;
  }
  ff::av_frame_unref(frame);
  Host.CountPicture(false);
  return 0;
}

int TVideoState::GetVideoPicture(AVFrame* frame) {
  TFramePtr decoded(ff::av_frame_alloc());
  TPacketPtr pkt(ff::av_packet_alloc());
  for (;;) {
    if (abort_request || videoq.Aborted()) return -1;
    int ret = ff::av_buffersink_get_frame(out_video_filter, frame);
    if (ret >= 0) return 1;
    if (ret != AVERROR(EAGAIN)) return -1;
    ret = DecodeVideoPicture(decoded.get(), pkt.get());
    if (ret < 0) return -1;
    if (ret == 0) continue;
    if (ff::av_buffersrc_add_frame(in_video_filter, decoded.get()) < 0) return -1;
  }
}

void TVideoState::VideoMain() {
  try {
    if (!ConfigureVideoFilters()) {
      Host.PipelineReport(llError, "Cannot configure the video filters: " + opt.VideoFilters);
      return;
    }
    AVRational tb = ff::av_buffersink_get_time_base(out_video_filter);
    for (;;) {
      while (paused && !videoq.Aborted() && !seek_paused && !open_paused)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      TFramePtr frame(ff::av_frame_alloc());
      if (GetVideoPicture(frame.get()) <= 0) break;
      double pts = frame->pts == AV_NOPTS_VALUE ? 0 : frame->pts * av_q2d(tb);
      {
        // Accurate seek: pictures before the requested time are decoded but not shown.
        std::lock_guard lock(seek_lock);
        if (seek_target >= 0 && seek_flushed) {
          double frameDur =
              av_q2d(video_dec->framerate) > 0 ? 1 / av_q2d(video_dec->framerate) : 0.04;
          if (pts + frameDur / 2 < seek_target) continue;
          seek_target = -1;
        }
      }
      // Pictures decoded while a seek is on its way are from before it.
      if (seek_req || (seek_done && !seek_flushed)) continue;
      if (seek_done && seek_flushed) {
        seek_done = 0;
        seek_paused = 0;
      }
      double clock = video_clock;
      if (pts != 0)
        clock = pts;
      else
        pts = clock;
      AVRational rate =
          video_st->avg_frame_rate.num ? video_st->avg_frame_rate : video_dec->framerate;
      double frameDelay = rate.num > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0.04;
      frameDelay += frame->repeat_pict * (frameDelay * 0.5);
      video_clock = clock + frameDelay;
      int64_t pos = frame->pkt_pos;
      int queued = QueuePicture(std::move(frame), pts, pos);
      if (queued < 0) break;
      if (queued == 0) continue;
      // Seeking ends before a caller waiting for this picture is woken.
      if (Host.Seeking() && !seek_req) Host.ClearSeeking();
      Host.PictEvent().Set();
      EventEOF = 0;
      if (open_paused) {
        if (open_paused > 1) {
          open_paused = 0;
          Host.PostState(psPause);
        } else {
          open_paused = open_paused + 1;
        }
      }
    }
  } catch (const FFmpegException& e) {
    Host.PipelineReport(llError, e.what());
  }
}

int TVideoState::QueuePicture(TFramePtr frame, double pts, int64_t pos) {
  int w = frame->width & ~1, h = frame->height & ~1;
  TVideoPicture* vp;
  {
    std::unique_lock lock(pictq.Lock());
    if (pictq.Size() >= kPictureQueueSize && !refresh)
      skip_frames = std::max(0.95f, skip_frames * 0.95f);
    auto stale = [&] { return seek_req || (seek_done && !seek_flushed); };
    pictq.Cond().wait(lock, [&] {
      return pictq.Size() < kPictureQueueSize || videoq.Aborted() || abort_request || stale();
    });
    if (videoq.Aborted() || abort_request) return -1;
    if (stale()) return 0;  // dropped: the seek replaces it
    vp = &pictq.WriteSlot();
    if (!vp->allocated || vp->width != w || vp->height != h) {
      vp->allocated = false;
      vp->width = w;
      vp->height = h;
      lock.unlock();
      // Until the play thread has SDL up, the request waits.
      while (!Host.PushSDLEvent(TPlayerEvent::AllocatePicture, this)) {
        if (videoq.Aborted() || abort_request) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      lock.lock();
      pictq.Cond().wait(lock, [&] { return vp->allocated || videoq.Aborted() || abort_request; });
      if (videoq.Aborted() || abort_request) return -1;
    }
  }
  bool flip = Host.VerticalFlip();
  bool hook = Host.HookActive();
  if (flip || hook) {
    if (ff::av_frame_make_writable(frame.get()) < 0) return -1;
    if (flip) FlipVertically(frame.get());
    if (hook) {
      int64_t us = std::llround(pts * 1000000.0) - StartTime;
      Host.PictureHook(frame.get(), us);
    }
  }
  std::lock_guard lock(pictq.Lock());
  vp->sample_aspect_ratio = frame->sample_aspect_ratio;
  ff::av_frame_unref(vp->frame.get());
  ff::av_frame_move_ref(vp->frame.get(), frame.get());
  vp->uploaded = false;
  vp->pts = pts;
  vp->pos = pos;
  bool sync = Master() != csVideo;
  double diff = sync ? VideoClock() - MasterClock() : 0;
  vp->target_clock = timer.NextTarget(pts, sync, diff, Now());
  pictq.Push();
  return 1;
}

}  // namespace player
