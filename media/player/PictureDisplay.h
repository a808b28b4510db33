// The picture display: the picture queue between the video decoder and the screen, the video
// clock (the time of the picture on screen), and the refresh thread, which asks the play thread
// (an SDL event) to show the pictures that are due. Everything else runs on the play thread:
// textures for queued pictures, the refresh step that shows due pictures (dropping late ones),
// and drawing a picture into its aspect rectangle with its subtitle blended in, or the audio
// picture for sound without video.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "base/AVHolders.h"
#include "media/player/Clocks.h"
#include "media/player/PictureQueue.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"

namespace player {

class TPictureDisplay : public TPictureSink {
 public:
  TPictureDisplay(TPlaybackHost& host, const TPlaybackOptions& options, TPlaybackControl& control,
                  const TInputFacts& facts, TPlaybackLinks& links, const TVideoView& video,
                  TSubtitleOverlay& subtitles, TAudioView& audio);
  ~TPictureDisplay();
  TPictureDisplay(const TPictureDisplay&) = delete;
  TPictureDisplay& operator=(const TPictureDisplay&) = delete;

  // The refresh thread; Start throws std::system_error when no thread can be made. Stop
  // returns once it ended (the playback is being aborted).
  void StartRefresh();
  void StopRefresh();
  // Wakes a video thread waiting for room (a seek, the end of the playback).
  void WakeWriters();

  // Time of the picture on screen, seconds; the byte position it came from (−1 unknown).
  double VideoClock() const;
  int64_t CurrentPos() const { return FCurrentPos; }
  // Unpausing: the picture clock and the timer go on from where they stood.
  void Unpausing(bool readPauseUnsupported);
  // A copy of the picture last shown (nullptr before the first); its time in seconds.
  TFramePtr ShownFrame(double& pts);

  // -- Play thread.
  // Makes sure the window's surface exists (force: makes it again) and takes its size as the
  // picture area. False without a display.
  bool OpenSurface(bool force);
  void SetArea(int w, int h);
  // The refresh step; advance = false draws again without moving on. RefreshDone lets the
  // refresh thread ask for the next one.
  void RefreshStep(bool advance);
  void RefreshDone() { FRefresh = 0; }
  // Draws the picture last shown again (the window was uncovered or moved).
  void Redisplay();
  // A picture slot needs a texture of its size (the "allocate picture" event).
  void AllocatePicture();
  // Frees every texture of the queue.
  void ReleaseTextures();
  // Around a new renderer: the queued pictures' textures are dropped, then made again (their
  // pictures are uploaded anew).
  void DropTextures();
  void RestoreTextures();
  // Any other thread: the textures are left to their renderer, which frees them with itself.
  void AbandonTextures();

  // -- TPictureSink (the video thread).
  int ReserveSlot(int w, int h) override;
  void PutPicture(TFramePtr frame, double pts, int64_t pos) override;
  void FlushPictures() override;
  float SkipRatio() const override { return FSkipRatio; }
  void ResetSkipRatio() override { FSkipRatio = 1; }
  void Halt() override;
  void Resume() override;

 private:
  void RefreshMain();
  TPictureArea Area() const { return {0, 0, FWidth, FHeight}; }
  void Display(TVideoPicture* vp);
  // source: a picture to draw through vp's texture instead of vp's own.
  void DrawPicture(TVideoPicture& vp, AVFrame* source = nullptr);
  // Draws the picture last shown again (under the queue's lock).
  void RedisplayShown();
  bool Stopping() const { return FHalted || Control.abort_request; }

  TPlaybackHost& Host;
  const TPlaybackOptions& Opt;
  TPlaybackControl& Control;
  const TInputFacts& Facts;
  TPlaybackLinks& Links;
  const TVideoView& Video;
  TSubtitleOverlay& Subtitles;
  TAudioView& Audio;

  TPictureQueue FQueue;
  std::atomic<bool> FHalted{false};
  TFrameTimer FTimer;             // under the queue's lock
  bool FShownSinceFlush = false;  // under the queue's lock
  int FShownSlot = -1;            // slot of the picture last shown; under the queue's lock
  std::mutex FShownLock;
  TFramePtr FShownFrame;  // under FShownLock
  double FShownPts = 0;
  std::atomic<double> FCurrentPts{0};
  std::atomic<double> FCurrentPtsDrift{0};
  std::atomic<int64_t> FCurrentPos{-1};
  std::atomic<float> FSkipRatio{1};
  std::atomic<int> FRefresh{0};  // a refresh event waits for the play thread
  std::atomic<int> FWidth{0}, FHeight{0};
  std::thread FRefreshThread;
};

}  // namespace player
