// The samples handed to an audio encoder, measured on their way: the MD5 of their bytes (for
// checking a lossless output against what it was given) and their EBU R 128 loudness (for
// ReplayGain). Both come from the one pass of the conversion; nothing is decoded twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ebur128.h>

#include "base/AVLibs.h"

// The loudness of one output: kept alive (with its measuring state) so that the outputs of one
// album can be measured together.
class TLoudness {
 public:
  explicit TLoudness(ebur128_state* state) : FState(state) {}
  ~TLoudness();
  TLoudness(const TLoudness&) = delete;
  TLoudness& operator=(const TLoudness&) = delete;

  ebur128_state* State() const { return FState; }
  double Integrated = 0;  // LUFS
  double TruePeak = 0;    // linear, 1.0 = full scale

 private:
  ebur128_state* FState;
};

using TLoudnessPtr = std::shared_ptr<const TLoudness>;

class TSampleTap {
 public:
  // Samples of `format` with `channels` channels at `rate`; each measure only when asked for.
  // `bits` above 0 for 32-bit samples: the encoder keeps only that many high bits (24-bit
  // FLAC, ALAC), so only those count.
  TSampleTap(AVSampleFormat format, int channels, int rate, bool md5, bool loudness, int bits = 0);
  ~TSampleTap();
  TSampleTap(const TSampleTap&) = delete;
  TSampleTap& operator=(const TSampleTap&) = delete;

  // The first `samples` samples of the planes (the encoder's format).
  void Add(const uint8_t* const* planes, int samples);
  // After the last Add: the MD5 in hex ("" when not measured) and the loudness (nullptr).
  std::string Md5();
  TLoudnessPtr Loudness();

 private:
  AVSampleFormat FFormat;
  int FChannels;
  struct AVMD5* FMd5 = nullptr;
  ebur128_state* FState = nullptr;
  std::vector<uint8_t> FInterleaved;
  std::vector<double> FDoubles;
  uint32_t FMask = 0;  // the low bits the encoder drops; 0: none
};

// The MD5 (hex) of an interleaved copy of the samples in the packed form of `format`.
class TSampleMd5 {
 public:
  explicit TSampleMd5(AVSampleFormat format, int channels);
  ~TSampleMd5();
  void Add(const uint8_t* const* planes, int samples);
  std::string Hex();

 private:
  AVSampleFormat FFormat;
  int FChannels;
  struct AVMD5* FMd5;
  std::vector<uint8_t> FInterleaved;
};

// Tests corrupt an output between its encoding and its check: the hook gets the temporary
// file's name before it is decoded. None by default.
void SetBeforeVerifyHook(std::function<void(const std::string&)> hook);
void RunBeforeVerifyHook(const std::string& tempFile);

// ReplayGain 2.0: the gain to −18 LUFS in dB, and the tag texts.
double ReplayGainDb(double lufs);
std::string GainText(double db);      // "-1.23 dB"
std::string PeakText(double linear);  // "0.988553"
// Opus's R128 gain: Q7.8 fixed point relative to −23 LUFS.
std::string R128GainText(double lufs);
// The album's loudness and peak over several outputs.
std::pair<double, double> AlbumLoudness(const std::vector<TLoudnessPtr>& tracks);

// What decoding a finished file gives: the MD5 of its first audio stream's samples in the
// packed form of `format` (as TSampleMd5 makes it) or, when flacBits > 0, in FLAC's own form
// (little-endian samples of `flacBits` bits; then Samples and Flac are the same). Throws
// FFmpegException.
struct TDecodedMd5 {
  std::string Samples;
  std::string Flac;
};
// `progress` hears the share of the file read so far (0..1), now and then.
TDecodedMd5 DecodeAudioMd5(const std::string& path, AVSampleFormat format, int channels,
                           int flacBits, const std::function<void(double)>& progress = {});

// The share of a task's progress that the lossless check takes, at its end.
inline constexpr double kVerifyShare = 0.05;
