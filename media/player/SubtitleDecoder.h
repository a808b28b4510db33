// The subtitle decoder: its thread decodes bitmap subtitles into the subpicture queue (text
// subtitles are not drawn), with their palettes turned into YUVA for blending into the
// pictures on the play thread.
#pragma once

#include <atomic>
#include <thread>

#include "media/player/PictureQueue.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"
#include "media/player/StreamComponent.h"

namespace player {

class TSubtitleDecoder : public TStreamComponent, public TSubtitleOverlay {
 public:
  explicit TSubtitleDecoder(TPlaybackControl& control) : Control(control) {}

  bool SubtitlesShown() const override { return Stream() && !FChanged; }
  void BlendSubtitle(AVFrame* frame, double pts) const override;
  void AdvanceSubtitles(double videoPts) override;

 protected:
  bool Prepare(AVStream*, const AVCodecContext&) override { return true; }
  void Start() override;
  void Stop() override;

 private:
  void Main();

  TPlaybackControl& Control;
  std::thread FThread;
  // The stream was closed: the play thread empties the queue at its next refresh.
  std::atomic<int> FChanged{0};
  mutable TSubpictureQueue FSubpictures;
};

}  // namespace player
