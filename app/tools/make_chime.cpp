// Writes the chime played when a run ends: two bell-like notes (A5, then F5), 16-bit mono
// 22,050 Hz, about 1.3 seconds. Made at build time so the repository holds no audio file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A struck note: the fundamental with two soft partials, a 5 ms attack and an exponential decay.
void AddNote(std::vector<double>& out, double start, double frequency, double length) {
  // clang-format off
  struct TPartial { double Ratio, Level, Decay; };
  constexpr TPartial kPartials[] = {
    {1.0, 1.00, 3.0},
    {2.0, 0.35, 5.0},
    {3.0, 0.12, 8.0},
  };
  // clang-format on
  int first = static_cast<int>(start * kRate);
  int count = static_cast<int>(length * kRate);
  if (out.size() < static_cast<size_t>(first + count)) out.resize(first + count, 0.0);
  for (int i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    double attack = std::min(1.0, t / 0.005);
    double v = 0;
    for (const TPartial& p : kPartials)
      v += p.Level * std::exp(-p.Decay * t) * std::sin(2 * kPi * frequency * p.Ratio * t);
    out[first + i] += attack * v;
  }
}

void Put(FILE* f, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((value >> (8 * i)) & 0xff, f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_chime OUTPUT.wav\n");
    return 2;
  }
  std::vector<double> wave;
  AddNote(wave, 0.00, 880.0, 0.9);
  AddNote(wave, 0.35, 698.46, 0.95);
  // Fade the last 20 ms to silence and scale to 60 % of full range.
  double peak = 0;
  for (double v : wave) peak = std::max(peak, std::abs(v));
  size_t fade = kRate / 50;
  for (size_t i = 0; i < fade; ++i) wave[wave.size() - 1 - i] *= static_cast<double>(i) / fade;

  FILE* f = fopen(argv[1], "wb");
  if (!f) return 1;
  uint32_t data = static_cast<uint32_t>(wave.size() * 2);
  fputs("RIFF", f);
  Put(f, 36 + data, 4);
  fputs("WAVEfmt ", f);
  Put(f, 16, 4);
  Put(f, 1, 2);  // PCM
  Put(f, 1, 2);  // mono
  Put(f, kRate, 4);
  Put(f, kRate * 2, 4);
  Put(f, 2, 2);
  Put(f, 16, 2);
  fputs("data", f);
  Put(f, data, 4);
  for (double v : wave) {
    auto s = static_cast<int16_t>(std::lround(v / peak * 0.6 * 32767));
    Put(f, static_cast<uint16_t>(s), 2);
  }
  return fclose(f) == 0 ? 0 : 1;
}
