// How the pieces of a playback reach each other: each piece sees its siblings only through
// the small interface here that it needs, never through their classes.
//
//   reader ──packets──▶ audio output, video decoder, subtitle decoder (their packet queues)
//   video decoder ──pictures──▶ picture display (TPictureSink)
//   picture display ◀── subtitles (TSubtitleOverlay), audio picture (TAudioView),
//                       the video stream (TVideoView)
//   every piece ──▶ its playback (TPlaybackLinks): the master clock, position reports, the
//                   streams opened and closed
#pragma once

#include <cstdint>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "media/player/Clocks.h"

namespace player {

class TDisplay;

// The playback as a whole, as its pieces see it.
class TPlaybackLinks {
 public:
  virtual TClockSource Master() const = 0;
  virtual double MasterClock() = 0;
  // Tells the player where the playback stands (position events, the end, the play time).
  virtual void ReportPosition() = 0;
  // Reader: opens the stream's component (decoder and consumer); closes every open one.
  virtual bool OpenComponent(int streamIndex) = 0;
  virtual void CloseComponents() = 0;

 protected:
  ~TPlaybackLinks() = default;
};

// Where the video decoder puts its pictures (the picture display).
class TPictureSink {
 public:
  // Waits for a free slot for a picture of w × h (with its texture made on the play thread):
  // 1 ready, 0 the picture is to be dropped for a seek, −1 the playback or stream ends.
  virtual int ReserveSlot(int w, int h) = 0;
  // Fills the reserved slot and schedules the picture.
  virtual void PutPicture(TFramePtr frame, double pts, int64_t pos) = 0;
  // After a seek: nothing queued is shown, the picture timer starts again.
  virtual void FlushPictures() = 0;
  // The share of decoded pictures to keep (1 all); lowered when the display falls behind.
  virtual float SkipRatio() const = 0;
  virtual void ResetSkipRatio() = 0;
  // The decoder stops: every wait in ReserveSlot returns −1 until Resume.
  virtual void Halt() = 0;
  virtual void Resume() = 0;

 protected:
  ~TPictureSink() = default;
};

// The video stream, as the display sees it.
class TVideoView {
 public:
  virtual bool VideoActive() const = 0;
  // The decoder's coded size (0 × 0 without video).
  virtual void CodedSize(int& w, int& h) const = 0;
  // Stream time at which the picture after the newest decoded one is due.
  virtual double NextPictureClock() const = 0;

 protected:
  ~TVideoView() = default;
};

// The subtitles blended into the pictures.
class TSubtitleOverlay {
 public:
  // A subtitle stream is open and its queue is not being replaced.
  virtual bool SubtitlesShown() const = 0;
  // Blends the subpicture due at pts into the picture (planar YUV 4:2:0, writable).
  virtual void BlendSubtitle(AVFrame* frame, double pts) const = 0;
  // Play thread, per refresh: drops the subpictures that ended by videoPts.
  virtual void AdvanceSubtitles(double videoPts) = 0;

 protected:
  ~TSubtitleOverlay() = default;
};

// The picture area inside the window.
struct TPictureArea {
  int x = 0, y = 0, w = 0, h = 0;
};

// The audio picture shown for sound without video.
class TAudioView {
 public:
  virtual bool AudioActive() const = 0;
  // The sound is open and an audio picture is chosen.
  virtual bool AudioPictureShown() const = 0;
  // Play thread: draws the audio picture into the area and shows it.
  virtual void DrawAudioPicture(TDisplay& display, const TPictureArea& area) = 0;

 protected:
  ~TAudioView() = default;
};

}  // namespace player
