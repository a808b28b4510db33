#include "app/EngineLink.h"

#include "engine/FFmpegVCL.h"
#include "platform/Bitmap.h"

namespace app {

bool TEngineLink::Preview() const {
  return FEngine.Preview();
}

void TEngineLink::SetPreview(bool on) {
  FEngine.SetPreview(on);
}

void TEngineLink::DetachEvents() {
  FEngine.SetOnCustomHook(nullptr);
  FEngine.SetOnPreviewBitmap(nullptr);
  FEngine.SetOnProgress(nullptr);
  FEngine.SetOnTerminate(nullptr);
}

void TEngineLink::Stop(bool wait) {
  FEngine.Stop(wait);
}

const char* PreviewStateName(TPreviewState state) {
  static const char* const kNames[] = {"Play", "Pause", "Resume", "Step", "Stop", "End"};
  return kNames[static_cast<int>(state)];
}

void TIdlePlayer::CurrentFrame(platform::TBitmap& picture) {
  picture.SetSize(0, 0);
}

}  // namespace app
