/*
 * Implements the clock and pacing rules as lock-free arithmetic on seconds.
 * TFrameTimer::NextTarget paces pictures on the play thread and TAudioDiff::WantedSize corrects
 * buffer sizes on the audio thread. Each struct keeps state across calls, and its Reset sets the
 * starting values, TAudioDiff's averaging coefficient among them.
 */
#include "media/player/Clocks.h"

#include <algorithm>
#include <cmath>

#include "base/AVLibs.h"

namespace player {

double Now() {
  return ff::av_gettime_relative() / 1000000.0;
}

double AudioClockAt(double bufferEndClock, int unplayedBytes, int channels, int sampleRate) {
  int bytesPerSec = sampleRate * channels * 2;
  if (bytesPerSec <= 0) return bufferEndClock;
  // FClock 10.0 s with 8820 bytes unplayed in stereo at 44100 Hz: 10.0 − 8820 ÷ 176400 = 9.95 s.
  return bufferEndClock - static_cast<double>(unplayedBytes) / bytesPerSec;
}

double VideoClockAt(bool paused, double currentPts, double drift, int64_t startTimeUs, double now) {
  if (paused) return currentPts;
  // drift is pts − now at the last shown picture, so drift + now is that pts plus the time since;
  // zero drift is taken as no picture yet.
  if (drift != 0) return drift + now;
  return startTimeUs / 1000000.0;
}

double ExternalClockAt(double clock, int64_t clockTimeUs, double now) {
  return clock + (now - clockTimeUs / 1000000.0);
}

TClockSource MasterSource(Tav_sync_type sync, bool hasAudio, bool hasVideo) {
  switch (sync) {
    case AV_SYNC_VIDEO_MASTER:
      return hasVideo ? csVideo : csAudio;
    case AV_SYNC_AUDIO_MASTER:
      return hasAudio ? csAudio : csVideo;
    default:
      return csExternal;
  }
}

void TFrameTimer::Reset(double now) {
  // As a double, AV_NOPTS_VALUE makes the first pts difference far over 10 s, so the first picture
  // uses the zero delay.
  frame_last_pts = static_cast<double>(AV_NOPTS_VALUE);
  frame_last_delay = 0;
  frame_timer = now;
}

double TFrameTimer::NextTarget(double pts, bool syncToMaster, double diff, double now) {
  if (now - frame_timer > kMaxLag) frame_timer = now;
  double delay = pts - frame_last_pts;
  // Gaps of 10 s or more, or non-positive ones (a jump or a repeated pts), reuse the last good
  // duration.
  if (delay <= 0 || delay >= 10.0)
    delay = frame_last_delay;
  else
    frame_last_delay = delay;
  frame_last_pts = pts;
  // Differences beyond kNoSyncThreshold are not corrected here.
  if (syncToMaster && std::fabs(diff) < kNoSyncThreshold) {
    // With delay and threshold both 0.04 s, video 0.1 s behind shows the next picture at once, and
    // 0.1 s ahead waits 0.08 s.
    double threshold = std::max(delay, kSyncThreshold);
    if (diff <= -threshold)
      delay = 0;
    else if (diff >= threshold)
      delay = 2 * delay;
  }
  frame_timer += delay;
  return frame_timer;
}

void TAudioDiff::Reset(int sampleRate) {
  cum = 0;
  // avg_coef raised to kAudioDiffAvgCount is 0.01, so one difference fades to 1% of its weight
  // after that many buffers.
  avg_coef = std::exp(std::log(0.01) / kAudioDiffAvgCount);
  avg_count = 0;
  // The threshold is the playing time of two device buffers.
  threshold = sampleRate > 0 ? 2.0 * kAudioBufferSamples / sampleRate : 0;
}

int TAudioDiff::WantedSize(int size, double diff, int sampleRate, int frameBytes) {
  if (!(std::fabs(diff) < kNoSyncThreshold)) {
    avg_count = 0;
    cum = 0;
    return size;
  }
  cum = diff + avg_coef * cum;
  if (avg_count < kAudioDiffAvgCount) {
    ++avg_count;
    return size;
  }
  // Multiplying by (1 − coef) turns the weighted sum into a weighted mean.
  double avg = cum * (1.0 - avg_coef);
  if (std::fabs(avg) < threshold) return size;
  int wanted = size + static_cast<int>(std::lround(diff * sampleRate)) * frameBytes;
  int frames = size / frameBytes;
  // Change is limited to kSampleCorrectionPercent of the frames: with 10, a 1024-frame buffer
  // stays within 921 to 1126 frames.
  int minSize = frames * (100 - kSampleCorrectionPercent) / 100 * frameBytes;
  int maxSize = frames * (100 + kSampleCorrectionPercent) / 100 * frameBytes;
  return std::clamp(wanted, minSize, maxSize);
}

void AdjustForUnpause(TPauseClock& c, double& frameTimer, bool readPauseUnsupported, double now) {
  // now + drift − pts is the time spent paused, since drift was pts − now when pausing began.
  frameTimer += now + c.video_current_pts_drift - c.video_current_pts;
  if (!readPauseUnsupported) c.video_current_pts = now + c.video_current_pts_drift;
  c.video_current_pts_drift = c.video_current_pts - now;
}

TRect AspectRect(int areaLeft, int areaTop, int areaWidth, int areaHeight, double aspect) {
  TRect r;
  if (aspect <= 0) aspect = 1;
  r.h = areaHeight;
  // & ~1 rounds the size down to even.
  r.w = static_cast<int>(std::lround(r.h * aspect)) & ~1;
  if (r.w > areaWidth) {
    r.w = areaWidth;
    r.h = static_cast<int>(std::lround(r.w / aspect)) & ~1;
  }
  r.x = areaLeft + (areaWidth - r.w) / 2;
  r.y = areaTop + (areaHeight - r.h) / 2;
  return r;
}

double PictureAspect(float forced, AVRational sar, int width, int height, int areaWidth,
                     int areaHeight) {
  bool areaEmpty = areaWidth <= 0 || areaHeight <= 0;
  if (forced < 0 && !areaEmpty) return static_cast<double>(areaWidth) / areaHeight;
  if (forced > 0) return forced;
  double a = (sar.num > 0 && sar.den > 0) ? static_cast<double>(sar.num) / sar.den : 1.0;
  if (height <= 0) return 1.0;
  return a * width / height;
}

}  // namespace player
