// Build step: writes the program's installed pictures and sounds into a folder —
// "icons/hicolor/<N>x<N>/apps/brenvoflac.png" in every icon size and "sounds/ring001.wav", the
// notification played after a run.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/AppIcons.h"
#include "app/AppInfo.h"

namespace {

// Writes the lowest byte first, as WAV requires: 0x1234 with two bytes gives 0x34 then 0x12.
void PutLE(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A two-note chime (E6 then C6), 16-bit mono, fading out.
bool WriteChime(const QString& path) {
  constexpr int kRate = 22050;
  constexpr double kPi = 3.14159265358979323846;
  struct TNote {
    double Start, Frequency;
  };
  constexpr TNote kNotes[] = {{0.0, 1318.5}, {0.18, 1046.5}};
  // 1.2 seconds at 22050 Hz is 26460 samples.
  const int count = static_cast<int>(kRate * 1.2);
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; ++i) {
    double t = double(i) / kRate, v = 0;
    for (const TNote& n : kNotes) {
      // A note adds nothing before its start time.
      double local = t - n.Start;
      if (local < 0) continue;
      // Each note ramps from silence to full over its first 5 ms, and exp(-4t) then fades it.
      double attack = std::min(1.0, local / 0.005);
      v += 0.35 * attack * std::exp(-local * 4.0) * std::sin(2 * kPi * n.Frequency * local);
    }
    // The mix is clamped to [-1, 1] and scaled to 32000, which stays below the int16 limit of
    // 32767.
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
  }
  std::ofstream out(path.toStdString(), std::ios::binary);
  // 26460 samples of two bytes give 52920 data bytes.
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: 36 header bytes plus the data.
  PutLE(out, 36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);  // PCM
  PutLE(out, 1, 2);  // mono
  PutLE(out, kRate, 4);
  // Byte rate is 44100 for 16-bit mono; block align is 2 and bits per sample 16.
  PutLE(out, kRate * 2, 4);
  PutLE(out, 2, 2);
  PutLE(out, 16, 2);
  out.write("data", 4);
  PutLE(out, dataBytes, 4);
  // The cast to uint16 keeps a negative sample's two's-complement bytes.
  for (int16_t s : samples) PutLE(out, static_cast<uint16_t>(s), 2);
  // Any failed open or write leaves the stream false, and the caller then exits with 1.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char* argv[]) {
  // The offscreen platform lets the icons render without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  for (int side : appicons::kProgramIconSizes) {
    QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(side);
    // Any folder or file that cannot be written ends the tool with exit code 1; wrong usage gives
    // 2.
    if (!out.mkpath(folder)) return 1;
    QString file = out.filePath(folder + "/" + app::kDesktopName + ".png");
    if (!appicons::ProgramIconImage(side).save(file, "PNG")) return 1;
  }
  if (!out.mkpath("sounds") || !WriteChime(out.filePath("sounds/ring001.wav"))) return 1;
  return 0;
}
