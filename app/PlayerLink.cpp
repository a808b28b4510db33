/*
 * Adapts a TFFPlayer to the IPreviewPlayer interface. Most methods pass one call straight through.
 * SetEvents wraps the preview's callbacks in the player's own callbacks, dropping the player
 * argument and converting the state enum. TPlayerLink only refers to a player, while TOwnPlayer,
 * which NewPlayer returns, embeds the player it refers to. CurrentFrame copies the player's
 * current bitmap into the caller's bitmap while holding that frame's canvas lock.
 */
#include "app/PlayerLink.h"

#include <cstring>

#include "media/player/FFPlayer.h"

namespace app {

void TPlayerLink::SetEvents(TPreviewEvents events) {
  // Each callback is captured by copy, so the events argument may go out of scope. Each wrapper
  // checks its callback first, so a TPreviewEvents with empty members is allowed.
  FPlayer.SetOnFileOpen([open = events.FileOpen](player::TCustomPlayer*, int64_t duration, int fw,
                                                 int fh, int& sw, int& sh) {
    if (open) open(duration, fw, fh, sw, sh);
  });
  FPlayer.SetOnPosition([position = events.Position](player::TCustomPlayer*, int64_t pts) {
    if (position) position(pts);
  });
  FPlayer.SetOnState([state = events.State](player::TCustomPlayer*, TPlayState s) {
    // The state is passed on by its numeric value, so TPreviewState must list its states in the
    // same order as TPlayState.
    if (state) state(static_cast<TPreviewState>(s));
  });
}

void TPlayerLink::DetachEvents() {
  FPlayer.SetOnPosition(nullptr);
  FPlayer.SetOnState(nullptr);
  FPlayer.SetOnHook(nullptr);
}

void TPlayerLink::UpdateScreenPosition() {
  FPlayer.UpdateScreenPosition();
}

void TPlayerLink::RedrawScreen() {
  FPlayer.RedrawScreen();
}

bool TPlayerLink::AVLibLoaded() const {
  return FPlayer.AVLibLoaded();
}

bool TPlayerLink::LoadAVLib(const std::string& folder) {
  return FPlayer.LoadAVLib(folder);
}

std::string TPlayerLink::LastErrMsg() const {
  return FPlayer.LastErrMsg();
}

bool TPlayerLink::Open(const std::string& fileName, uintptr_t screenHandle, bool paused) {
  // The default drivers are set again before every opening.
  FPlayer.SetVideoDriver(vdDefault);
  FPlayer.SetAudioDriver(adDefault);
  return FPlayer.Open(fileName, screenHandle, paused);
}

void TPlayerLink::Stop(bool waitForStop) {
  FPlayer.Stop(waitForStop);
}

void TPlayerLink::Pause() {
  FPlayer.Pause();
}

void TPlayerLink::Resume() {
  FPlayer.Resume();
}

void TPlayerLink::Seek(int64_t pts, TSeekFlags flags, bool waitForSeekEnd) {
  FPlayer.Seek(pts, flags, waitForSeekEnd);
}

bool TPlayerLink::Mute() const {
  return FPlayer.Mute();
}

void TPlayerLink::SetMute(bool on) {
  FPlayer.SetMute(on);
}

bool TPlayerLink::Playing() const {
  // Paused counts as playing: only psStop gives false.
  return FPlayer.PlayState() != psStop;
}

void TPlayerLink::CurrentFrame(platform::TBitmap& picture) {
  platform::TBitmap* frame = FPlayer.CurrentFrame();
  // With no frame, or an empty one, the caller gets a 0x0 picture, which the snapshot code treats
  // as nothing to save.
  if (!frame || frame->Empty()) {
    picture.SetSize(0, 0);
    return;
  }
  std::lock_guard lock(frame->CanvasLock());
  picture.SetSize(frame->Width(), frame->Height());
  // The copy is frame->ByteSize() bytes into a picture that was just sized to the frame's width
  // and height.
  std::memcpy(picture.Bits(), frame->Bits(), frame->ByteSize());
}

std::string TPlayerLink::FileInfoText() const {
  TAVProbe* probe = FPlayer.AVProbe();
  // With no probe the text is empty.
  return probe ? probe->FileInfoText() : std::string();
}

namespace {

// The link with its own player.
class TOwnPlayer : public TPlayerLink {
 public:
  // Bases are built before members, so FOwned does not exist yet when its reference is handed
  // over. TPlayerLink's constructor only stores the reference and must not use it.
  TOwnPlayer() : TPlayerLink(FOwned) {}

 private:
  TFFPlayer FOwned;
};

}  // namespace

// The caller owns the link, and the link owns its player.
std::unique_ptr<IPreviewPlayer> NewPlayer() {
  return std::make_unique<TOwnPlayer>();
}

}  // namespace app
