// What a playback asks of the player that runs it. The playback's pieces (reader, decoders,
// audio output, display) see the player only through this; the player implements it.
#pragma once

#include <cstdint>
#include <string>

#include "base/AVLibs.h"
#include "base/FFmpegLogger.h"
#include "media/player/Display.h"
#include "media/player/PlayerTypes.h"
#include "platform/Event.h"

namespace player {

class TPlayback;

class TPlaybackHost {
 public:
  // Reports go to the engine log with the player as sender; the open's failure text is kept.
  virtual void PipelineReport(TLogLevel ALevel, const std::string& AMsg) = 0;
  virtual void PipelineSetLastErrMsg(const std::string& AMsg) = 0;

  // Reader: the opened input's choice of seeking by bytes, the seek and picture waits.
  virtual void NoteSeekByBytes(bool AByBytes) = 0;
  virtual platform::TEvent& SeekEvent() = 0;
  virtual platform::TEvent& PictEvent() = 0;
  virtual bool Seeking() const = 0;
  virtual void ClearSeeking() = 0;

  // The play thread: its SDL events, and whether SDL came up (blocks until it is known).
  virtual bool PushSDLEvent(TPlayerEvent AEvent, void* AData = nullptr) = 0;
  virtual bool WaitSDLReady() const = 0;

  // Settings read while playing.
  virtual TShowAudio ShowAudio() const = 0;
  virtual float AspectRatio() const = 0;
  virtual TAudioVolume AudioVolume() const = 0;
  virtual bool Mute() const = 0;
  virtual bool VerticalFlip() const = 0;

  // Video thread: the picture hook (planar YUV 4:2:0, writable) and stepping.
  virtual bool HookActive() const = 0;
  virtual void PictureHook(AVFrame* AFrame, int64_t APTS) = 0;
  virtual bool Stepping() const = 0;
  // The video thread pauses again after one stepped picture.
  virtual void StepDone() = 0;

  // Display (play thread only): the window and renderer; makes sure the surface exists
  // (force: make it again), sized for pictures of the given size when the player has no size
  // of its own. False without a display.
  virtual TDisplay& Display() = 0;
  virtual bool OpenDisplaySurface(int APictureWidth, int APictureHeight, bool AForce) = 0;

  // Progress: a picture shown or dropped, the position, a change of play state.
  virtual void CountPicture(bool AShown) = 0;
  virtual void PositionUpdate(TPlayback& APlayback) = 0;
  virtual void PostState(TPlayState AState) = 0;

 protected:
  ~TPlaybackHost() = default;
};

}  // namespace player
