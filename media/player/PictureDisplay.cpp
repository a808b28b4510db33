/*
 * Sits between the video decoder thread and the play thread. ReserveSlot and PutPicture fill a
 * ring of picture slots under the queue's lock, asking the play thread through an SDL event for a
 * texture of the right size. A refresh thread posts at most one Refresh event at a time; on the
 * play thread, RefreshStep then shows due pictures, drops late ones and records the shown picture
 * and its clock values. Textures are made, filled and freed on the play thread. A clone of the
 * shown frame, kept under FShownLock, serves ShownFrame and redraws after the slot was reused.
 */
#include "media/player/PictureDisplay.h"

#include <chrono>
#include <cmath>

#include "media/player/Display.h"

namespace player {

namespace {
// The result holds null if SDL cannot create the texture.
TSDLTexturePtr PictureTexture(TDisplay& d, const TVideoPicture& vp) {
  return TSDLTexturePtr(ff::SDL_CreateTexture(d.Renderer(), SDL_PIXELFORMAT_IYUV,
                                              SDL_TEXTUREACCESS_STREAMING, vp.width, vp.height));
}
}  // namespace

TPictureDisplay::TPictureDisplay(TPlaybackHost& host, const TPlaybackOptions& options,
                                 TPlaybackControl& control, const TInputFacts& facts,
                                 TPlaybackLinks& links, const TVideoView& video,
                                 TSubtitleOverlay& subtitles, TAudioView& audio)
    : Host(host),
      Opt(options),
      Control(control),
      Facts(facts),
      Links(links),
      Video(video),
      Subtitles(subtitles),
      Audio(audio) {
  // Each slot gets its frame once; PutPicture moves new references into these frames.
  for (TVideoPicture& vp : FQueue) vp.frame.reset(ff::av_frame_alloc());
}

TPictureDisplay::~TPictureDisplay() {
  // This join waits for RefreshMain, which only ends once Control.abort_request is set.
  StopRefresh();
}

// --- The refresh thread.

void TPictureDisplay::StartRefresh() {
  FRefreshThread = std::thread([this] { RefreshMain(); });
}

void TPictureDisplay::StopRefresh() {
  if (FRefreshThread.joinable()) FRefreshThread.join();
}

void TPictureDisplay::RefreshMain() {
  while (!Control.abort_request) {
    int expected = 0;
    // The 0→1 exchange keeps at most one Refresh event pending until RefreshDone resets the flag.
    // A failed push resets it here so the next pass tries again.
    if (FRefresh.compare_exchange_strong(expected, 1)) {
      if (!Host.PushSDLEvent(TPlayerEvent::Refresh, this)) FRefresh = 0;
    }
    // The loop polls at rdftspeed milliseconds while the audio picture is shown, and otherwise
    // every 5 ms. A non-positive rdftspeed also falls back to 5.
    int ms = Audio.AudioPictureShown() ? Opt.rdftspeed : 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 5));
  }
}

void TPictureDisplay::WakeWriters() {
  // Taking the lock before notifying means a writer cannot check its predicate and then miss this
  // wake-up.
  std::lock_guard lock(FQueue.Lock());
  FQueue.Cond().notify_all();
}

// --- Clock.

double TPictureDisplay::VideoClock() const {
  return VideoClockAt(Control.paused, FCurrentPts, FCurrentPtsDrift, Facts.StartTime, Now());
}

void TPictureDisplay::Unpausing(bool readPauseUnsupported) {
  TPauseClock c{FCurrentPts, FCurrentPtsDrift};
  {
    // FTimer is guarded by the queue's lock; the atomics are copied out and stored back around the
    // adjustment.
    std::lock_guard lock(FQueue.Lock());
    AdjustForUnpause(c, FTimer.frame_timer, readPauseUnsupported, Now());
  }
  FCurrentPts = c.video_current_pts;
  FCurrentPtsDrift = c.video_current_pts_drift;
}

TFramePtr TPictureDisplay::ShownFrame(double& pts) {
  // Cloning under FShownLock keeps the play thread from replacing the frame mid-clone. pts is set
  // even when no frame was shown yet.
  std::lock_guard lock(FShownLock);
  pts = FShownPts;
  if (!FShownFrame) return nullptr;
  return TFramePtr(ff::av_frame_clone(FShownFrame.get()));
}

// --- The video thread's side.

void TPictureDisplay::Halt() {
  FHalted = true;
  // The flag is set first, so the woken ReserveSlot predicates see Stopping().
  WakeWriters();
}

void TPictureDisplay::Resume() {
  FHalted = false;
}

// Returns −1 when stopping, 0 when a seek is pending (the frame is dropped), and 1 when the write
// slot matches w × h. With a full queue and no refresh pending, the skip ratio moves toward 0.95.
// For example, 1.2 becomes 1.14, 1.0 becomes 0.95, and anything below 0.95 is raised to 0.95.
int TPictureDisplay::ReserveSlot(int w, int h) {
  std::unique_lock lock(FQueue.Lock());
  if (FQueue.Size() >= kPictureQueueSize && !FRefresh)
    FSkipRatio = std::max(0.95f, FSkipRatio * 0.95f);
  FQueue.Cond().wait(lock, [&] {
    return FQueue.Size() < kPictureQueueSize || Stopping() || Control.SeekPending();
  });
  if (Stopping()) return -1;
  if (Control.SeekPending()) return 0;  // dropped: the seek replaces it
  TVideoPicture* vp = &FQueue.WriteSlot();
  if (vp->allocated && vp->width == w && vp->height == h) return 1;
  // Marking the slot unallocated with its new size is what makes AllocatePicture pick it up.
  vp->allocated = false;
  vp->width = w;
  vp->height = h;
  // The lock is released because AllocatePicture takes it on the play thread.
  lock.unlock();
  // Until the play thread has SDL up, the request waits.
  while (!Host.PushSDLEvent(TPlayerEvent::AllocatePicture, this)) {
    if (Stopping()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  lock.lock();
  // AllocatePicture or ReleaseTextures notifies; Halt and WakeWriters cover stopping.
  FQueue.Cond().wait(lock, [&] { return vp->allocated || Stopping(); });
  return Stopping() ? -1 : 1;
}

// Expects a preceding ReserveSlot that returned 1. The frame's reference moves into the slot and
// leaves the frame empty.
void TPictureDisplay::PutPicture(TFramePtr frame, double pts, int64_t pos) {
  std::lock_guard lock(FQueue.Lock());
  TVideoPicture* vp = &FQueue.WriteSlot();
  vp->sample_aspect_ratio = frame->sample_aspect_ratio;
  ff::av_frame_unref(vp->frame.get());
  ff::av_frame_move_ref(vp->frame.get(), frame.get());
  // Cleared so the next DrawPicture uploads this frame into the texture.
  vp->uploaded = false;
  vp->pts = pts;
  vp->pos = pos;
  bool sync = Links.Master() != csVideo;
  // When video is not the master clock, the gap between the video clock and the master clock is
  // handed to the timer to move the target time.
  double diff = sync ? VideoClock() - Links.MasterClock() : 0;
  vp->target_clock = FTimer.NextTarget(pts, sync, diff, Now());
  // Push does not notify; the reader finds the picture on its next refresh.
  FQueue.Push();
}

void TPictureDisplay::FlushPictures() {
  {
    std::lock_guard lock(FQueue.Lock());
    for (TVideoPicture& vp : FQueue) vp.target_clock = 0;
    // Pictures from before the seek are never shown.
    FQueue.Clear();
    // Lets a paused display show the first picture after the seek.
    FShownSinceFlush = false;
    FTimer.Reset(Now());
  }
  FCurrentPos = -1;
}

// --- Textures (play thread).

void TPictureDisplay::AllocatePicture() {
  // Runs on the play thread for every slot that has a size but no allocation.
  TDisplay& d = Host.Display();
  std::lock_guard lock(FQueue.Lock());
  for (TVideoPicture& vp : FQueue) {
    if (vp.allocated || vp.width <= 0) continue;
    vp.texture.reset();
    if (d.Opened()) vp.texture = PictureTexture(d, vp);
    // Without a texture the picture is still queued (CurrentFrame, the hook); it is not drawn.
    vp.uploaded = false;
    // Set even when no texture could be made, so ReserveSlot stops waiting.
    vp.allocated = true;
  }
  FQueue.Cond().notify_all();
}

void TPictureDisplay::ReleaseTextures() {
  std::lock_guard lock(FQueue.Lock());
  for (TVideoPicture& vp : FQueue) {
    vp.texture.reset();
    // With allocated cleared, the next ReserveSlot for each slot asks for a new texture.
    vp.allocated = false;
  }
  FQueue.Cond().notify_all();
}

void TPictureDisplay::AbandonTextures() {
  std::lock_guard lock(FQueue.Lock());
  // release() drops the pointers without destroying the textures.
  for (TVideoPicture& vp : FQueue) (void)vp.texture.release();  // freed with their renderer
}

void TPictureDisplay::DropTextures() {
  std::lock_guard lock(FQueue.Lock());
  for (TVideoPicture& vp : FQueue) {
    vp.texture.reset();
    // allocated stays true, so RestoreTextures, not AllocatePicture, remakes the textures for
    // slots that have a size.
    vp.uploaded = false;
  }
}

void TPictureDisplay::RestoreTextures() {
  TDisplay& d = Host.Display();
  std::lock_guard lock(FQueue.Lock());
  for (TVideoPicture& vp : FQueue) {
    if (vp.width <= 0 || vp.texture || !d.Opened()) continue;
    vp.texture = PictureTexture(d, vp);
    vp.uploaded = false;
  }
}

// --- Drawing (play thread).

bool TPictureDisplay::OpenSurface(bool force) {
  int w = 0, h = 0;
  Video.CodedSize(w, h);
  if (!Host.OpenDisplaySurface(w, h, force)) return false;
  SetArea(Host.Display().Width(), Host.Display().Height());
  return true;
}

void TPictureDisplay::SetArea(int w, int h) {
  FWidth = w;
  FHeight = h;
}

void TPictureDisplay::DrawPicture(TVideoPicture& vp, AVFrame* source) {
  TDisplay& d = Host.Display();
  if (!vp.texture) return;
  // The source's width, rounded down to even, must match the texture: a 721-wide frame fits a
  // 720-wide slot. Otherwise nothing is drawn.
  if (source && (source->width & ~1) != vp.width) return;
  if (!vp.uploaded || source) {
    AVFrame* f = source ? source : vp.frame.get();
    if (!f->data[0]) return;
    TFramePtr blended;
    // Subtitles are blended into a writable clone so the queued frame stays untouched. If the
    // clone or make-writable step fails, the picture is drawn without them.
    if (Subtitles.SubtitlesShown()) {
      blended.reset(ff::av_frame_clone(f));
      if (blended && ff::av_frame_make_writable(blended.get()) >= 0) {
        Subtitles.BlendSubtitle(blended.get(), vp.pts);
        f = blended.get();
      }
    }
    ff::SDL_UpdateYUVTexture(vp.texture.get(), nullptr, f->data[0], f->linesize[0], f->data[1],
                             f->linesize[1], f->data[2], f->linesize[2]);
    // A source upload leaves uploaded false, because the texture no longer holds vp's own frame.
    vp.uploaded = !source;
  }
  TPictureArea area = Area();
  double aspect = PictureAspect(Host.AspectRatio(), vp.sample_aspect_ratio, vp.width, vp.height,
                                area.w, area.h);
  TRect r = AspectRect(area.x, area.y, area.w, area.h, aspect);
  SDL_Rect dst{r.x, r.y, r.w, r.h};
  // Clearing to black fills the bars around the aspect rectangle.
  ff::SDL_SetRenderDrawColor(d.Renderer(), 0, 0, 0, 255);
  ff::SDL_RenderClear(d.Renderer());
  ff::SDL_RenderCopy(d.Renderer(), vp.texture.get(), nullptr, &dst);
  d.Present();
}

void TPictureDisplay::Display(TVideoPicture* vp) {
  if (!OpenSurface(false)) return;
  // The audio picture takes precedence over video when shown.
  if (Audio.AudioPictureShown())
    Audio.DrawAudioPicture(Host.Display(), Area());
  else if (vp)
    DrawPicture(*vp);
}

void TPictureDisplay::RedisplayShown() {
  if (!OpenSurface(false)) return;
  if (Audio.AudioPictureShown()) {
    Audio.DrawAudioPicture(Host.Display(), Area());
    return;
  }
  // Before any picture was shown, the area is filled with black.
  if (FShownSlot < 0) {
    TPictureArea area = Area();
    Host.Display().FillRect(area.x, area.y, area.w, area.h, 0, 0, 0);
    Host.Display().Present();
    return;
  }
  TVideoPicture& vp = FQueue.begin()[FShownSlot];
  // PutPicture clears uploaded when it reuses the slot, so true means the texture still holds the
  // shown picture.
  if (vp.uploaded) {
    DrawPicture(vp);
    return;
  }
  // The slot holds a newer picture by now: draw the shown one from its copy.
  std::lock_guard lock(FShownLock);
  if (FShownFrame) DrawPicture(vp, FShownFrame.get());
}

void TPictureDisplay::Redisplay() {
  // RedisplayShown expects the queue's lock to be held.
  std::lock_guard lock(FQueue.Lock());
  RedisplayShown();
}

void TPictureDisplay::RefreshStep(bool advance) {
  // Without video, only the audio picture is drawn and the position reported.
  if (!Video.VideoActive()) {
    if (Audio.AudioActive()) Display(nullptr);
    Links.ReportPosition();
    return;
  }
  for (;;) {
    std::unique_lock lock(FQueue.Lock());
    bool seekJustDone = Control.seek_done;
    if (FQueue.Size() == 0) {
      if (!advance) RedisplayShown();
      break;
    }
    // While paused, only the first picture after opening or seeking is shown.
    if (Control.paused && FShownSinceFlush) {
      if (!advance) RedisplayShown();
      return;
    }
    TVideoPicture& vp = FQueue.ReadSlot();
    double now = Now();
    // A picture that is not yet due returns without drawing; the next refresh tries again.
    if (advance && !Control.paused && now < vp.target_clock) return;
    if (advance) {
      FCurrentPts = vp.pts;
      // With the drift stored as pts − now, the clock reads pts plus the time elapsed since the
      // picture was shown.
      FCurrentPtsDrift = vp.pts - now;
      FCurrentPos = vp.pos;
      // With one picture queued, the next target is estimated from the decoder's next picture
      // clock minus this picture's pts.
      double next = FQueue.Size() > 1 ? FQueue.Slot(1).target_clock
                                      : vp.target_clock + Video.NextPictureClock() - vp.pts;
      // When late or just after a seek, the skip ratio grows by 5%. The picture is dropped only if
      // another one waits, it is over 0.5 s late, or a seek just finished. For example, with now =
      // 10.2, next = 10.1 and one picture queued, the ratio grows but the picture is still shown.
      if (!Control.paused && Opt.framedrop && !Facts.IsDevice && (now > next || seekJustDone)) {
        FSkipRatio = FSkipRatio * 1.05f;
        if (FQueue.Size() > 1 || now > next + 0.5 || seekJustDone) {
          Host.CountPicture(false);
          FQueue.Pop();
          // The loop re-locks and examines the next picture.
          continue;
        }
      }
    }
    Subtitles.AdvanceSubtitles(FCurrentPts);
    Display(&vp);
    if (advance) {
      {
        std::lock_guard slock(FShownLock);
        // The clone outlives the slot's reuse and serves ShownFrame and RedisplayShown.
        FShownFrame.reset(ff::av_frame_clone(vp.frame.get()));
        FShownPts = vp.pts;
      }
      Host.CountPicture(true);
      // The read index is taken before Pop moves past this slot.
      FShownSlot = FQueue.ReadIndex();
      FShownSinceFlush = true;
      FQueue.Pop();
      if (Host.Stepping() && !Control.paused) {
        // The lock is released before StepDone.
        lock.unlock();
        Host.StepDone();
      }
    }
    break;
  }
  Links.ReportPosition();
}

}  // namespace player
