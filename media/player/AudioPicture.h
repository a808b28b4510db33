// The audio picture of a file without video: the wave of each channel, or a scrolling
// spectrum (real FFT), drawn on the play thread from the samples the audio callback hands over.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlayerTypes.h"

namespace player {

class TDisplay;

class TAudioPicture {
 public:
  // The sound being heard, as the drawing needs it.
  struct TSound {
    int channels = 0, rate = 0;
    int unplayedBytes = 0;     // decoded but not yet handed to SDL
    int64_t callbackTime = 0;  // of the last callback, library clock in microseconds
    bool paused = false;
  };

  TShowAudio Mode() const { return static_cast<TShowAudio>(FMode.load()); }
  void SetMode(TShowAudio mode) { FMode = mode; }

  // Audio thread: keeps the newest samples (signed 16-bit, interleaved).
  void Feed(const int16_t* samples, int bytes);
  // Play thread.
  void Draw(TDisplay& d, const TPictureArea& area, const TSound& sound);

 private:
  // The sample where drawing starts: where the wave falls most steeply through zero, so it
  // stands still; frozen while paused.
  int StartIndex(const TPictureArea& area, const TSound& sound, int nbFreq);
  void DrawWave(TDisplay& d, const TPictureArea& area, int channels, int start);
  void DrawSpectrum(TDisplay& d, const TPictureArea& area, int channels, int start, int bits);

  std::atomic<int> FMode{saNone};
  std::mutex FSampleLock;  // FSamples, FSampleIndex
  std::vector<int16_t> FSamples = std::vector<int16_t>(kSampleArraySize);
  int FSampleIndex = 0;
  int FLastStart = 0;
  // The spectrum's transform and the column drawn next.
  TTXContextPtr FRdft;
  av_tx_fn FRdftFn = nullptr;
  int FRdftBits = 0;
  std::vector<float> FRdftIn;
  std::vector<AVComplexFloat> FRdftOut[2];
  int FXPos = 0;
};

}  // namespace player
