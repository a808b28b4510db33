// The preview player component behind the main window's player interface.
#pragma once

#include <memory>

#include "app/EngineLink.h"

// Declared only, because the link holds the player by reference.
class TFFPlayer;

namespace app {

// Implements the preview interface by forwarding to a TFFPlayer.
class TPlayerLink : public IPreviewPlayer {
 public:
  // The player is not owned here and must outlive the link.
  explicit TPlayerLink(TFFPlayer& player) : FPlayer(player) {}
  void SetEvents(TPreviewEvents events) override;
  void DetachEvents() override;
  void UpdateScreenPosition() override;
  void RedrawScreen() override;
  bool AVLibLoaded() const override;
  bool LoadAVLib(const std::string& folder) override;
  std::string LastErrMsg() const override;
  bool Open(const std::string& fileName, uintptr_t screenHandle, bool paused) override;
  void Stop(bool waitForStop) override;
  void Pause() override;
  void Resume() override;
  void Seek(int64_t pts, TSeekFlags flags, bool waitForSeekEnd) override;
  bool Mute() const override;
  void SetMute(bool on) override;
  bool Playing() const override;
  void CurrentFrame(platform::TBitmap& picture) override;
  std::string FileInfoText() const override;

 private:
  // Bound once at construction, so it never refers to another player.
  TFFPlayer& FPlayer;
};

// The program's own player behind the seam.
std::unique_ptr<IPreviewPlayer> NewPlayer();

}  // namespace app
