// The display side of a playback, run on the play thread: textures for queued pictures, the
// refresh step that shows due pictures (dropping late ones), and drawing a picture into its
// aspect rectangle.
#include <cmath>

#include "media/player/VideoState.h"

namespace player {

namespace {
TSDLTexturePtr PictureTexture(TDisplay& d, const TVideoPicture& vp) {
  return TSDLTexturePtr(ff::SDL_CreateTexture(d.Renderer(), SDL_PIXELFORMAT_IYUV,
                                              SDL_TEXTUREACCESS_STREAMING, vp.width, vp.height));
}
}  // namespace

void TVideoState::AllocatePicture() {
  TDisplay& d = Host.Display();
  std::lock_guard lock(pictq.Lock());
  for (TVideoPicture& vp : pictq) {
    if (vp.allocated || vp.width <= 0) continue;
    vp.texture.reset();
    if (d.Opened()) vp.texture = PictureTexture(d, vp);
    // Without a texture the picture is still queued (CurrentFrame, the hook); it is not drawn.
    vp.uploaded = false;
    vp.allocated = true;
  }
  pictq.Cond().notify_all();
}

void TVideoState::ReleaseTextures() {
  std::lock_guard lock(pictq.Lock());
  for (TVideoPicture& vp : pictq) {
    vp.texture.reset();
    vp.allocated = false;
  }
  pictq.Cond().notify_all();
}

void TVideoState::AbandonTextures() {
  std::lock_guard lock(pictq.Lock());
  for (TVideoPicture& vp : pictq) (void)vp.texture.release();  // freed with their renderer
}

void TVideoState::DropTextures() {
  std::lock_guard lock(pictq.Lock());
  for (TVideoPicture& vp : pictq) {
    vp.texture.reset();
    vp.uploaded = false;
  }
}

void TVideoState::RestoreTextures() {
  TDisplay& d = Host.Display();
  std::lock_guard lock(pictq.Lock());
  for (TVideoPicture& vp : pictq) {
    if (vp.width <= 0 || vp.texture || !d.Opened()) continue;
    vp.texture = PictureTexture(d, vp);
    vp.uploaded = false;
  }
}

TFramePtr TVideoState::ShownFrame(double& pts) {
  std::lock_guard lock(shown_lock);
  pts = shown_pts;
  if (!shown_frame) return nullptr;
  return TFramePtr(ff::av_frame_clone(shown_frame.get()));
}

void TVideoState::DrawPicture(TVideoPicture& vp, AVFrame* source) {
  TDisplay& d = Host.Display();
  if (!vp.texture) return;
  if (source && (source->width & ~1) != vp.width) return;
  if (!vp.uploaded || source) {
    AVFrame* f = source ? source : vp.frame.get();
    if (!f->data[0]) return;
    bool subtitle = subtitle_st && !subtitle_stream_changed;
    TFramePtr blended;
    if (subtitle) {
      blended.reset(ff::av_frame_clone(f));
      if (blended && ff::av_frame_make_writable(blended.get()) >= 0) {
        BlendSubtitle(blended.get(), vp.pts);
        f = blended.get();
      }
    }
    ff::SDL_UpdateYUVTexture(vp.texture.get(), nullptr, f->data[0], f->linesize[0], f->data[1],
                             f->linesize[1], f->data[2], f->linesize[2]);
    vp.uploaded = !source;
  }
  double aspect =
      PictureAspect(Host.AspectRatio(), vp.sample_aspect_ratio, vp.width, vp.height, width, height);
  TRect r = AspectRect(xleft, ytop, width, height, aspect);
  SDL_Rect dst{r.x, r.y, r.w, r.h};
  ff::SDL_SetRenderDrawColor(d.Renderer(), 0, 0, 0, 255);
  ff::SDL_RenderClear(d.Renderer());
  ff::SDL_RenderCopy(d.Renderer(), vp.texture.get(), nullptr, &dst);
  d.Present();
}

void TVideoState::Display(TVideoPicture* vp) {
  if (!Host.OpenDisplaySurface(this, false)) return;
  if (audio_st && show_audio)
    DrawAudioPicture();
  else if (vp)
    DrawPicture(*vp);
}

void TVideoState::RedisplayShown() {
  if (!Host.OpenDisplaySurface(this, false)) return;
  if (audio_st && show_audio) {
    DrawAudioPicture();
    return;
  }
  if (shown_slot < 0) {
    Host.Display().FillRect(xleft, ytop, width, height, 0, 0, 0);
    Host.Display().Present();
    return;
  }
  TVideoPicture& vp = pictq.begin()[shown_slot];
  if (vp.uploaded) {
    DrawPicture(vp);
    return;
  }
  // The slot holds a newer picture by now: draw the shown one from its copy.
  std::lock_guard lock(shown_lock);
  if (shown_frame) DrawPicture(vp, shown_frame.get());
}

void TVideoState::Redisplay() {
  std::lock_guard lock(pictq.Lock());
  RedisplayShown();
}

void TVideoState::RefreshStep(bool advance) {
  if (!video_st) {
    if (audio_st) Display(nullptr);
    Host.PositionUpdate(this);
    return;
  }
  for (;;) {
    std::unique_lock lock(pictq.Lock());
    bool seekJustDone = seek_done;
    if (pictq.Size() == 0) {
      if (!advance) RedisplayShown();
      break;
    }
    // While paused, only the first picture after opening or seeking is shown.
    if (paused && shown_since_flush) {
      if (!advance) RedisplayShown();
      return;
    }
    TVideoPicture& vp = pictq.ReadSlot();
    double now = Now();
    if (advance && !paused && now < vp.target_clock) return;
    if (advance) {
      video_current_pts = vp.pts;
      video_current_pts_drift = vp.pts - now;
      video_current_pos = vp.pos;
      double next =
          pictq.Size() > 1 ? pictq.Slot(1).target_clock : vp.target_clock + video_clock - vp.pts;
      if (!paused && opt.framedrop && !IsDevice && (now > next || seekJustDone)) {
        skip_frames = skip_frames * 1.05f;
        if (pictq.Size() > 1 || now > next + 0.5 || seekJustDone) {
          Host.CountPicture(false);
          pictq.Pop();
          continue;
        }
      }
    }
    if (subtitle_st) {
      std::lock_guard slock(subpq.Lock());
      if (subtitle_stream_changed) {
        while (subpq.Size() > 0) {
          subpq.ReadSlot().sub.reset();
          subpq.Pop();
        }
        subtitle_stream_changed = 0;
      } else if (subpq.Size() > 0) {
        TSubPicture& sp = subpq.ReadSlot();
        bool ended = video_current_pts > sp.pts + sp.sub->end_display_time / 1000.0;
        bool nextDue =
            subpq.Size() > 1 &&
            video_current_pts >= subpq.Slot(1).pts + subpq.Slot(1).sub->start_display_time / 1000.0;
        if (ended || nextDue) {
          sp.sub.reset();
          subpq.Pop();
        }
      }
    }
    Display(&vp);
    if (advance) {
      {
        std::lock_guard slock(shown_lock);
        shown_frame.reset(ff::av_frame_clone(vp.frame.get()));
        shown_pts = vp.pts;
      }
      Host.CountPicture(true);
      shown_slot = pictq.ReadIndex();
      shown_since_flush = true;
      pictq.Pop();
      if (Host.Stepping() && !paused) {
        lock.unlock();
        Host.StepDone();
      }
    }
    break;
  }
  Host.PositionUpdate(this);
}

}  // namespace player
