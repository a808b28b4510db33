// The audio picture of a file without video: the wave of each channel, or a scrolling
// spectrum (real FFT), drawn from the samples the audio callback hands over.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "media/player/VideoState.h"

namespace player {

namespace {
int Mod(int a, int b) {
  a %= b;
  return a < 0 ? a + b : a;
}
}  // namespace

void TVideoState::DrawAudioPicture() {
  TDisplay& d = Host.Display();
  int w = width, h = height;
  int channels = audio_channels;
  if (!d.Opened() || w <= 0 || h <= 0 || channels <= 0) return;
  int rdftBits = 1;
  while ((1 << rdftBits) < 2 * h) ++rdftBits;
  int nbFreq = 1 << (rdftBits - 1);

  std::lock_guard lock(sample_lock);
  const int16_t* s = sample_array.data();
  int iStart;
  if (!paused) {
    int dataUsed = show_audio == 1 ? w : 2 * nbFreq;
    int delay = audio_unplayed / (2 * channels);
    int64_t cb = audio_callback_time;
    if (cb) delay -= static_cast<int>((ff::av_gettime_relative() - cb) * audio_rate / 1000000);
    delay += 2 * dataUsed;
    if (delay < dataUsed) delay = dataUsed;
    int x = Mod(sample_array_index - delay * channels, kSampleArraySize);
    iStart = x;
    if (show_audio == 1) {
      // Start where the wave falls most steeply through zero, so it stands still.
      int best = INT_MIN;
      for (int i = 0; i < 1000; i += channels) {
        int idx = Mod(x - i, kSampleArraySize);
        int a = s[idx], b = s[(idx + 4 * channels) % kSampleArraySize];
        int c = s[(idx + 5 * channels) % kSampleArraySize];
        int dd = s[(idx + 9 * channels) % kSampleArraySize];
        int score = a - dd;
        if (best < score && (b ^ c) < 0) {
          best = score;
          iStart = idx;
        }
      }
    }
    last_i_start = iStart;
  } else {
    iStart = last_i_start;
  }

  SDL_Renderer* r = d.Renderer();
  if (show_audio == 1) {
    d.FillRect(xleft, ytop, w, h, 0, 0, 0);
    int band = h / channels;
    int h2 = band * 9 / 20;
    std::vector<SDL_Rect> lines;
    lines.reserve(static_cast<size_t>(w) * channels + channels);
    for (int ch = 0; ch < channels; ++ch) {
      int i = Mod(iStart + ch, kSampleArraySize);
      int y1 = ytop + ch * band + band / 2;
      for (int x = 0; x < w; ++x) {
        int y = s[i] * h2 / 32768;
        lines.push_back(y < 0 ? SDL_Rect{xleft + x, y1, 1, -y + 1}
                              : SDL_Rect{xleft + x, y1 - y, 1, y + 1});
        i = (i + channels) % kSampleArraySize;
      }
    }
    for (int ch = 1; ch < channels; ++ch) lines.push_back({xleft, ytop + ch * band, w, 1});
    ff::SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    ff::SDL_RenderFillRects(r, lines.data(), static_cast<int>(lines.size()));
    d.Present();
    return;
  }

  // Spectrum: one new column per refresh into a texture that keeps the older columns.
  int nbChannels = std::min(channels, 2);
  if (rdft_bits != rdftBits || !rdft) {
    rdft.reset();
    float scale = 1.0f;
    AVTXContext* tx = nullptr;
    if (ff::av_tx_init(&tx, &rdft_fn, AV_TX_FLOAT_RDFT, 0, 1 << rdftBits, &scale, AV_TX_UNALIGNED) <
        0)
      return;
    rdft.reset(tx);
    rdft_bits = rdftBits;
    rdft_in.assign(static_cast<size_t>(2) << rdftBits, 0);
    for (auto& o : rdft_out) o.assign(nbFreq + 1, AVComplexFloat{0, 0});
    xpos = xleft;
  }
  for (int ch = 0; ch < nbChannels; ++ch) {
    int i = Mod(iStart + ch, kSampleArraySize);
    for (int x = 0; x < 2 * nbFreq; ++x) {
      double wv = (x - nbFreq) * (1.0 / nbFreq);
      rdft_in[x] = static_cast<float>(s[i] * (1.0 - wv * wv));
      i = (i + channels) % kSampleArraySize;
    }
    rdft_fn(rdft.get(), rdft_out[ch].data(), rdft_in.data(), sizeof(float));
  }
  std::vector<uint32_t> column(h);
  for (int y = 0; y < h; ++y) {
    double scale = 1.0 / std::sqrt(static_cast<double>(nbFreq));
    auto mag = [&](int ch) {
      const AVComplexFloat& c = rdft_out[ch][y];
      double v = std::sqrt(scale * std::sqrt(c.re * c.re + c.im * c.im));
      return std::min(255, static_cast<int>(v));
    };
    int a = mag(0);
    int b = nbChannels > 1 ? mag(1) : a;
    column[h - 1 - y] = 0xff000000u | a << 16 | b << 8 | (a + b) / 2;
  }
  d.DrawSpectrumColumn(xpos - xleft, column.data(), xleft, ytop, w, h);
  if (++xpos >= xleft + w) xpos = xleft;
}

}  // namespace player
