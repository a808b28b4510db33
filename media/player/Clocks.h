// The playback clocks and the rules that keep picture and sound together. Plain arithmetic on
// seconds, so each rule can be checked on its own.
#pragma once

#include <cstdint>

#include "base/AVLibs.h"
#include "media/player/PlayerTypes.h"

namespace player {

// The library clock in seconds.
double Now();

// Time of the sound being heard: the time at the end of the decoded buffer less what of it is
// still to be played (2 bytes per sample).
double AudioClockAt(double bufferEndClock, int unplayedBytes, int channels, int sampleRate);

// Time of the picture on screen: frozen while paused, else running from the last shown
// picture; before any picture, the file's start time.
double VideoClockAt(bool paused, double currentPts, double drift, int64_t startTimeUs, double now);

double ExternalClockAt(double clock, int64_t clockTimeUs, double now);

enum TClockSource { csAudio, csVideo, csExternal };
// Which clock leads, given the wanted sync type and the open streams.
TClockSource MasterSource(Tav_sync_type sync, bool hasAudio, bool hasVideo);

// Paces the pictures: each picture's display time follows the previous one by the picture's
// own duration, shortened to nothing or doubled when the video clock drifts from the master.
struct TFrameTimer {
  double frame_timer = 0;
  double frame_last_pts = 0;
  double frame_last_delay = 0;

  // After a flush: the next picture is due now.
  void Reset(double now);
  // diff = video clock − master clock; syncToMaster false when the video leads itself. A timer
  // left behind by more than kMaxLag (a stall, a slow start) restarts from now, so one late
  // start does not make every later picture late.
  double NextTarget(double pts, bool syncToMaster, double diff, double now);
  static constexpr double kMaxLag = 0.1;
};

// Sound size correction when the sound does not lead: drops or repeats samples so the audio
// clock follows the master.
struct TAudioDiff {
  double cum = 0;
  double avg_coef = 0;
  double threshold = 0;
  int avg_count = 0;

  void Reset(int sampleRate);
  // The corrected size in bytes of a buffer of `size` bytes (frameBytes per sample frame).
  int WantedSize(int size, double diff, int sampleRate, int frameBytes);
};

// Unpausing: the frame timer moves on by the time spent paused, and the picture clock restarts
// from where it stood. Returns the new drift.
struct TPauseClock {
  double video_current_pts = 0;
  double video_current_pts_drift = 0;
};
void AdjustForUnpause(TPauseClock& c, double& frameTimer, bool readPauseUnsupported, double now);

// The display rectangle of a picture: keeps aspect a inside the area, even sizes, centred.
struct TRect {
  int x = 0, y = 0, w = 0, h = 0;
};
TRect AspectRect(int areaLeft, int areaTop, int areaWidth, int areaHeight, double aspect);
// The aspect to draw with: a positive forced value, the picture's own (sample aspect × width
// ÷ height), or the area's when forced negative.
double PictureAspect(float forced, AVRational sar, int width, int height, int areaWidth,
                     int areaHeight);

}  // namespace player
