/*
 * Keeps a ring of the newest interleaved samples and draws them as a wave or a spectrum. Feed on
 * the audio thread and Draw on the play thread both take FSampleLock, so the ring and its write
 * index change only under it. Draw picks the transform size from the area height, then StartIndex
 * steps back from the write index by the sound still waiting to be heard, so the picture matches
 * what is playing. DrawWave or DrawSpectrum then read forward from there, wrapping around the
 * ring. The spectrum's transform and column position persist between draws and are rebuilt when
 * the size changes.
 */
#include "media/player/AudioPicture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "media/player/Display.h"

namespace player {

namespace {
// Remainder kept non-negative for indices that step back past the ring's start: Mod(−3, 10) is 7.
int Mod(int a, int b) {
  a %= b;
  return a < 0 ? a + b : a;
}
}  // namespace

void TAudioPicture::Feed(const int16_t* samples, int bytes) {
  std::lock_guard lock(FSampleLock);
  int count = bytes / 2;
  while (count > 0) {
    // Copies up to the ring's end, then wraps to 0; a feed longer than the ring overwrites itself
    // and leaves the newest samples.
    int len = std::min(kSampleArraySize - FSampleIndex, count);
    std::memcpy(&FSamples[FSampleIndex], samples, len * 2);
    samples += len;
    FSampleIndex += len;
    if (FSampleIndex >= kSampleArraySize) FSampleIndex = 0;
    count -= len;
  }
}

int TAudioPicture::StartIndex(const TPictureArea& area, const TSound& sound, int nbFreq) {
  if (sound.paused) return FLastStart;
  const int16_t* s = FSamples.data();
  int channels = sound.channels;
  bool wave = Mode() == saWave;
  int dataUsed = wave ? area.w : 2 * nbFreq;
  // Delay in sample frames: unplayed bytes over 2 × channels, less what SDL has played since the
  // last callback at the sample rate.
  int delay = sound.unplayedBytes / (2 * channels);
  if (sound.callbackTime)
    delay -=
        static_cast<int>((ff::av_gettime_relative() - sound.callbackTime) * sound.rate / 1000000);
  // A margin of two windows, and at least one, so the samples read forward from the start are
  // already in the ring.
  delay += 2 * dataUsed;
  if (delay < dataUsed) delay = dataUsed;
  int x = Mod(FSampleIndex - delay * channels, kSampleArraySize);
  int start = x;
  if (wave) {
    int best = INT_MIN;
    // Looks back over up to 1000 samples in channel steps for the start with the largest drop over
    // nine frames among those with a sign change between frames four and five.
    for (int i = 0; i < 1000; i += channels) {
      int idx = Mod(x - i, kSampleArraySize);
      int a = s[idx], b = s[(idx + 4 * channels) % kSampleArraySize];
      int c = s[(idx + 5 * channels) % kSampleArraySize];
      int dd = s[(idx + 9 * channels) % kSampleArraySize];
      int score = a - dd;
      // (b ^ c) < 0 holds exactly when b and c have opposite signs, as the xor's sign bit is then
      // set.
      if (best < score && (b ^ c) < 0) {
        best = score;
        start = idx;
      }
    }
  }
  FLastStart = start;
  return start;
}

void TAudioPicture::Draw(TDisplay& d, const TPictureArea& area, const TSound& sound) {
  if (!d.Opened() || area.w <= 0 || area.h <= 0 || sound.channels <= 0) return;
  int rdftBits = 1;
  while ((1 << rdftBits) < 2 * area.h) ++rdftBits;
  int nbFreq = 1 << (rdftBits - 1);

  std::lock_guard lock(FSampleLock);
  int start = StartIndex(area, sound, nbFreq);
  if (Mode() == saWave)
    DrawWave(d, area, sound.channels, start);
  else
    DrawSpectrum(d, area, sound.channels, start, rdftBits);
}

void TAudioPicture::DrawWave(TDisplay& d, const TPictureArea& area, int channels, int start) {
  const int16_t* s = FSamples.data();
  d.FillRect(area.x, area.y, area.w, area.h, 0, 0, 0);
  // Each channel gets an equal band; h2 is 45% of it, so a full-scale sample stays inside the
  // band.
  int band = area.h / channels;
  int h2 = band * 9 / 20;
  std::vector<SDL_Rect> lines;
  lines.reserve(static_cast<size_t>(area.w) * channels + channels);
  for (int ch = 0; ch < channels; ++ch) {
    int i = Mod(start + ch, kSampleArraySize);
    int y1 = area.y + ch * band + band / 2;
    for (int x = 0; x < area.w; ++x) {
      // Scales a 16-bit sample to ±h2 pixels; negative values draw downward from the band's
      // middle.
      int y = s[i] * h2 / 32768;
      lines.push_back(y < 0 ? SDL_Rect{area.x + x, y1, 1, -y + 1}
                            : SDL_Rect{area.x + x, y1 - y, 1, y + 1});
      i = (i + channels) % kSampleArraySize;
    }
  }
  // One-pixel lines between the channel bands.
  for (int ch = 1; ch < channels; ++ch) lines.push_back({area.x, area.y + ch * band, area.w, 1});
  SDL_Renderer* r = d.Renderer();
  ff::SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  ff::SDL_RenderFillRects(r, lines.data(), static_cast<int>(lines.size()));
  d.Present();
}

// One new column per refresh into a texture that keeps the older columns.
void TAudioPicture::DrawSpectrum(TDisplay& d, const TPictureArea& area, int channels, int start,
                                 int bits) {
  const int16_t* s = FSamples.data();
  int nbFreq = 1 << (bits - 1);
  int nbChannels = std::min(channels, 2);
  // The transform is rebuilt only when its size changes, and the column position then restarts at
  // the left edge.
  if (FRdftBits != bits || !FRdft) {
    FRdft.reset();
    float scale = 1.0f;
    AVTXContext* tx = nullptr;
    if (ff::av_tx_init(&tx, &FRdftFn, AV_TX_FLOAT_RDFT, 0, 1 << bits, &scale, AV_TX_UNALIGNED) < 0)
      return;
    FRdft.reset(tx);
    FRdftBits = bits;
    FRdftIn.assign(static_cast<size_t>(2) << bits, 0);
    for (auto& o : FRdftOut) o.assign(nbFreq + 1, AVComplexFloat{0, 0});
    FXPos = area.x;
  }
  for (int ch = 0; ch < nbChannels; ++ch) {
    int i = Mod(start + ch, kSampleArraySize);
    for (int x = 0; x < 2 * nbFreq; ++x) {
      // Parabolic window: 1 at the middle point, 0 at both ends.
      double wv = (x - nbFreq) * (1.0 / nbFreq);
      FRdftIn[x] = static_cast<float>(s[i] * (1.0 - wv * wv));
      i = (i + channels) % kSampleArraySize;
    }
    FRdftFn(FRdft.get(), FRdftOut[ch].data(), FRdftIn.data(), sizeof(float));
  }
  int h = area.h;
  std::vector<uint32_t> column(h);
  for (int y = 0; y < h; ++y) {
    double scale = 1.0 / std::sqrt(static_cast<double>(nbFreq));
    auto mag = [&](int ch) {
      const AVComplexFloat& c = FRdftOut[ch][y];
      // Magnitude compressed by two square roots and clipped to 255 for one colour byte.
      double v = std::sqrt(scale * std::sqrt(c.re * c.re + c.im * c.im));
      return std::min(255, static_cast<int>(v));
    };
    int a = mag(0);
    int b = nbChannels > 1 ? mag(1) : a;
    // Row 0 is the lowest frequency, drawn at the bottom; the first channel is red, the second
    // green (a copy of the first for mono), their mean blue.
    column[h - 1 - y] = 0xff000000u | a << 16 | b << 8 | (a + b) / 2;
  }
  d.DrawSpectrumColumn(FXPos - area.x, column.data(), area.x, area.y, area.w, h);
  // The column position wraps to the left edge, overwriting the oldest column.
  if (++FXPos >= area.x + area.w) FXPos = area.x;
}

}  // namespace player
