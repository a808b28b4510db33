/*
 * Measures the audio samples that go to an encoder, and checks a finished file by decoding it
 * again. TSampleTap interleaves each block of planes, optionally clears the low bits the encoder
 * will drop, and feeds the bytes to an MD5 context, an ebur128 loudness state, or both. Md5 and
 * Loudness hand over the results after the last Add. TSampleMd5 only hashes, and DecodeAudioMd5
 * uses it on the decoded output so that its digest can be set beside the tap's. The free functions
 * turn loudness into ReplayGain and R128 tag texts, combine several tracks into album values, and
 * run a mutex-guarded hook before a check.
 */
#include "engine/SampleTap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/AVErrors.h"
#include "base/AVHolders.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/UnicodeProtocol.h"

namespace {

// Sample s of channel c lands in slot s * channels + c, so 2 channels of 3 samples become L0 R0 L1
// R1 L2 R2; T only sets the width, so floats and doubles move bit for bit through integers of the
// same size.
template <typename T>
void InterleaveAs(int channels, const uint8_t* const* planes, int samples, uint8_t* buffer) {
  T* out = reinterpret_cast<T*>(buffer);
  for (int c = 0; c < channels; ++c) {
    const T* in = reinterpret_cast<const T*>(planes[c]);
    for (int s = 0; s < samples; ++s) out[static_cast<size_t>(s) * channels + c] = in[s];
  }
}

// Copies the samples into one interleaved buffer of the packed format.
const uint8_t* Interleave(AVSampleFormat format, int channels, const uint8_t* const* planes,
                          int samples, std::vector<uint8_t>& buffer) {
  const int bytes = ff::av_get_bytes_per_sample(format);
  const size_t total = static_cast<size_t>(samples) * channels * bytes;
  // Packed data and mono planar data already lie in one run in planes[0], which is returned
  // without a copy; buffer is then left as it was.
  if (!ff::av_sample_fmt_is_planar(format) || channels == 1) return planes[0];
  buffer.resize(total);
  switch (bytes) {
    case 1:
      InterleaveAs<uint8_t>(channels, planes, samples, buffer.data());
      break;
    case 2:
      InterleaveAs<uint16_t>(channels, planes, samples, buffer.data());
      break;
    case 4:
      InterleaveAs<uint32_t>(channels, planes, samples, buffer.data());
      break;
    default:
      // Any width other than 1, 2 or 4 bytes is copied as 8-byte samples.
      InterleaveAs<uint64_t>(channels, planes, samples, buffer.data());
      break;
  }
  return buffer.data();
}

std::string Hex(const uint8_t* digest, size_t size) {
  std::string text;
  char part[3];
  for (size_t i = 0; i < size; ++i) {
    // Two lowercase hex digits per byte; part holds the two digits and the terminator.
    snprintf(part, sizeof part, "%02x", digest[i]);
    text += part;
  }
  return text;
}

// FLAC's MD5 covers interleaved little-endian samples of the stream's own width.
void AddFlacMd5(AVMD5* md5, const uint8_t* interleaved, AVSampleFormat packed, size_t count,
                int bits, std::vector<uint8_t>& buffer) {
  if (packed == AV_SAMPLE_FMT_S16 && bits == 16) {
    ff::av_md5_update(md5, interleaved, count * 2);  // already FLAC's form
    return;
  }
  // Whole bytes per sample, rounded up: 24 bits take 3.
  const int bytes = (bits + 7) / 8;
  buffer.resize(count * bytes);
  uint8_t* out = buffer.data();
  for (size_t i = 0; i < count; ++i) {
    // S32 samples carry their bits at the top, so the arithmetic shift brings them down: 24 bits
    // shift by 8.
    int32_t v = packed == AV_SAMPLE_FMT_S16
                    ? reinterpret_cast<const int16_t*>(interleaved)[i]
                    : reinterpret_cast<const int32_t*>(interleaved)[i] >> (32 - bits);
    // Lowest byte first: 0x123456 is written as 56 34 12.
    for (int b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
  }
  ff::av_md5_update(md5, buffer.data(), buffer.size());
}

struct TAVMd5Free {
  // Frees a context from av_md5_alloc, for use as a unique_ptr deleter.
  void operator()(AVMD5* p) const { ff::av_free(p); }
};
using TAVMd5Ptr = std::unique_ptr<AVMD5, TAVMd5Free>;

std::string FinishMd5(AVMD5* md5) {
  // 16 bytes is the MD5 digest size; av_md5_final ends the running hash.
  uint8_t digest[16];
  ff::av_md5_final(md5, digest);
  return Hex(digest, sizeof digest);
}

}  // namespace

TLoudness::~TLoudness() {
  // A TLoudness owns the state that TSampleTap::Loudness hands over, and frees it here.
  if (FState) ebur128_destroy(&FState);
}

// --- TSampleMd5

TSampleMd5::TSampleMd5(AVSampleFormat format, int channels)
    : FFormat(format), FChannels(channels), FMd5(ff::av_md5_alloc()) {
  if (!FMd5) throw FFmpegException("Out of memory");
  ff::av_md5_init(FMd5);
}

TSampleMd5::~TSampleMd5() {
  ff::av_free(FMd5);
}

// Empty blocks are skipped; the bytes hashed are samples × channels × bytes per sample of the
// interleaved copy or of planes[0].
void TSampleMd5::Add(const uint8_t* const* planes, int samples) {
  if (samples <= 0) return;
  const uint8_t* data = Interleave(FFormat, FChannels, planes, samples, FInterleaved);
  ff::av_md5_update(
      FMd5, data, static_cast<size_t>(samples) * FChannels * ff::av_get_bytes_per_sample(FFormat));
}

// Finalizes the running hash, so it belongs after the last Add.
std::string TSampleMd5::Hex() {
  return FinishMd5(FMd5);
}

// --- TSampleTap

TSampleTap::TSampleTap(AVSampleFormat format, int channels, int rate, bool md5, bool loudness,
                       int bits)
    : FFormat(format), FChannels(channels) {
  // Only packed or planar S32 with 1 to 31 bits gets a mask: 24 bits gives (1 << 8) - 1 = 0xFF; 0
  // or 32 bits leave FMask at 0, and nothing is cleared.
  if (ff::av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_S32 && bits > 0 && bits < 32)
    FMask = (1u << (32 - bits)) - 1;
  if (md5) {
    FMd5 = ff::av_md5_alloc();
    if (!FMd5) throw FFmpegException("Out of memory");
    ff::av_md5_init(FMd5);
  }
  if (loudness) {
    FState = ebur128_init(channels, rate,
                          EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    // Without a state no loudness can be given, so construction fails.
    if (!FState) throw FFmpegException("无法测量响度");
  }
}

TSampleTap::~TSampleTap() {
  ff::av_free(FMd5);
  if (FState) ebur128_destroy(&FState);
}

void TSampleTap::Add(const uint8_t* const* planes, int samples) {
  if (samples <= 0) return;
  const uint8_t* data = Interleave(FFormat, FChannels, planes, samples, FInterleaved);
  const size_t count = static_cast<size_t>(samples) * FChannels;
  if (FMask) {
    // What the encoder keeps: the low bits cleared (a copy; the encoder's frame stays as it is).
    if (data != FInterleaved.data()) FInterleaved.assign(data, data + count * sizeof(int32_t));
    auto* s = reinterpret_cast<uint32_t*>(FInterleaved.data());
    // 0x12345678 with mask 0xFF becomes 0x12345600.
    for (size_t i = 0; i < count; ++i) s[i] &= ~FMask;
    data = FInterleaved.data();
  }
  // The hash covers the masked bytes, the same values a lossless decoder gives back.
  if (FMd5) ff::av_md5_update(FMd5, data, count * ff::av_get_bytes_per_sample(FFormat));
  if (!FState) return;
  // ebur128 takes interleaved frames, and `samples` counts frames per channel, not values.
  switch (ff::av_get_packed_sample_fmt(FFormat)) {
    case AV_SAMPLE_FMT_S16:
      ebur128_add_frames_short(FState, reinterpret_cast<const short*>(data), samples);
      return;
    case AV_SAMPLE_FMT_S32:
      ebur128_add_frames_int(FState, reinterpret_cast<const int*>(data), samples);
      return;
    case AV_SAMPLE_FMT_FLT:
      ebur128_add_frames_float(FState, reinterpret_cast<const float*>(data), samples);
      return;
    case AV_SAMPLE_FMT_DBL:
      ebur128_add_frames_double(FState, reinterpret_cast<const double*>(data), samples);
      return;
    case AV_SAMPLE_FMT_U8:
      FDoubles.resize(count);
      // Unsigned 8-bit is centred on 128: 0 maps to -1.0, 128 to 0, 255 to about 0.992.
      for (size_t i = 0; i < count; ++i) FDoubles[i] = (data[i] - 128) / 128.0;
      break;
    case AV_SAMPLE_FMT_S64:
      FDoubles.resize(count);
      for (size_t i = 0; i < count; ++i)
        FDoubles[i] = reinterpret_cast<const int64_t*>(data)[i] / 9223372036854775808.0;
      break;
    default:
      // Other packed formats are not measured for loudness.
      return;
  }
  ebur128_add_frames_double(FState, FDoubles.data(), samples);
}

// The context is freed after the digest, so a later Add skips hashing and a second call returns
// "".
std::string TSampleTap::Md5() {
  if (!FMd5) return "";
  std::string hex = FinishMd5(FMd5);
  ff::av_freep(&FMd5);
  return hex;
}

// The state moves into the TLoudness, and FState is cleared so that later Adds skip loudness and
// the destructor does not free it twice. When the integrated loudness can't be had, nullptr is
// returned and the state goes with the discarded result. TruePeak is the highest over the
// channels; a channel whose query fails is left out.
TLoudnessPtr TSampleTap::Loudness() {
  if (!FState) return nullptr;
  auto result = std::make_shared<TLoudness>(FState);
  FState = nullptr;
  ebur128_state* st = result->State();
  if (ebur128_loudness_global(st, &result->Integrated) != EBUR128_SUCCESS) return nullptr;
  for (unsigned c = 0; c < st->channels; ++c) {
    double peak = 0;
    if (ebur128_true_peak(st, c, &peak) == EBUR128_SUCCESS)
      result->TruePeak = std::max(result->TruePeak, peak);
  }
  return result;
}

// --- Test seam

namespace {
std::mutex gHookLock;
// Guarded by gHookLock; empty until a hook is set.
std::function<void(const std::string&)> gBeforeVerify;
}  // namespace

void SetBeforeVerifyHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(gHookLock);
  gBeforeVerify = std::move(hook);
}

// The hook is copied under the lock and called outside it, so a hook may call SetBeforeVerifyHook
// without blocking on the same mutex.
void RunBeforeVerifyHook(const std::string& tempFile) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(gHookLock);
    hook = gBeforeVerify;
  }
  if (hook) hook(tempFile);
}

// --- Tag texts

double ReplayGainDb(double lufs) {
  // Gain to reach -18 LUFS: -10 LUFS gives -8 dB.
  return -18.0 - lufs;
}

std::string GainText(double db) {
  char text[32];
  snprintf(text, sizeof text, "%.2f dB", db);
  return text;
}

std::string PeakText(double linear) {
  char text[32];
  snprintf(text, sizeof text, "%.6f", linear);
  return text;
}

std::string R128GainText(double lufs) {
  // Q7.8 is dB times 256: -15 LUFS is -8 dB below -23 LUFS, which gives -2048; the result is
  // clamped to the 16-bit signed range.
  const double q78 = std::round((-23.0 - lufs) * 256.0);
  return std::to_string(static_cast<int>(std::clamp(q78, -32768.0, 32767.0)));
}

// Null entries are skipped. The states stay owned by the TLoudness objects in `tracks`, so they
// are only borrowed for the call. Without any track the result is -HUGE_VAL LUFS with peak 0.
std::pair<double, double> AlbumLoudness(const std::vector<TLoudnessPtr>& tracks) {
  std::vector<ebur128_state*> states;
  double peak = 0;
  for (const TLoudnessPtr& t : tracks) {
    if (!t) continue;
    states.push_back(t->State());
    peak = std::max(peak, t->TruePeak);
  }
  double lufs = -HUGE_VAL;
  if (!states.empty()) ebur128_loudness_global_multiple(states.data(), states.size(), &lufs);
  return {lufs, peak};
}

// --- Decoding a finished file

TDecodedMd5 DecodeAudioMd5(const std::string& path, AVSampleFormat format, int channels,
                           int flacBits, const std::function<void(double)>& progress) {
  AVFormatContext* raw = nullptr;
  // Our own temporary file, whatever its folder's name looks like ("pipe:", "udp://...").
  int r = ff::avformat_open_input(&raw, ToLocalLibFileName(path).c_str(), nullptr, nullptr);
  if (r < 0) throw FFmpegException("无法打开输出文件进行校验");
  // From here the context is closed by its holder on every exit, including the throws below.
  TInputContextPtr ic(raw);
  TCodecContextPtr dec;
  int stream = -1;
  {
    if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0)
      throw FFmpegException("无法读取输出文件的流信息");
    const AVCodec* codec = nullptr;
    // The stream the library ranks best among the audio streams; it also fills in the decoder to
    // use.
    stream = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) throw FFmpegException("输出文件中没有可以解码的音频");
    dec.reset(ff::avcodec_alloc_context3(codec));
    if (!dec || ff::avcodec_parameters_to_context(dec.get(), ic->streams[stream]->codecpar) < 0)
      throw FFmpegException("无法打开输出文件的解码器");
    // Interleaved output where the decoder can give it: no copy to interleave afterwards.
    dec->request_sample_fmt = ff::av_get_packed_sample_fmt(format);
    if (ff::avcodec_open2(dec.get(), codec, nullptr) < 0)
      throw FFmpegException("无法打开输出文件的解码器");
  }
  TSampleMd5 samples(format, channels);
  // The FLAC digest is made only when flacBits is above 0; TSampleMd5 is then left unfed.
  TAVMd5Ptr flac(flacBits > 0 ? ff::av_md5_alloc() : nullptr);
  if (flac) ff::av_md5_init(flac.get());
  std::vector<uint8_t> interleaved, flacBuffer;
  TPacketPtr pkt(ff::av_packet_alloc());
  TFramePtr frame(ff::av_frame_alloc());
  if (!pkt || !frame) throw FFmpegException("Out of memory");
  // Takes every frame the decoder has ready. A packed format or channel count unlike the encoder's
  // would hash another byte layout, so it throws instead.
  auto drain = [&] {
    while (ff::avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      const auto fmt = static_cast<AVSampleFormat>(frame->format);
      if (ff::av_get_packed_sample_fmt(fmt) != ff::av_get_packed_sample_fmt(format) ||
          frame->ch_layout.nb_channels != channels)
        throw FFmpegException("输出文件解码后的采样格式与编码时不同");
      if (!flac) samples.Add(frame->extended_data, frame->nb_samples);
      if (flac) {
        const uint8_t* data =
            Interleave(fmt, channels, frame->extended_data, frame->nb_samples, interleaved);
        AddFlacMd5(flac.get(), data, ff::av_get_packed_sample_fmt(fmt),
                   static_cast<size_t>(frame->nb_samples) * channels, flacBits, flacBuffer);
      }
      ff::av_frame_unref(frame.get());
    }
  };
  // Size for progress only; an unknown or empty size gives no progress calls.
  const int64_t size = ic->pb ? ff::avio_size(ic->pb) : 0;
  int64_t packets = 0;
  while ((r = ff::av_read_frame(ic.get(), pkt.get())) >= 0) {
    // Every 256th packet reports its byte position over the file size, clamped to 0..1, since pos
    // may be -1.
    if (progress && size > 0 && ++packets % 256 == 0)
      progress(std::clamp(static_cast<double>(pkt->pos) / size, 0.0, 1.0));
    if (pkt->stream_index == stream) {
      r = ff::avcodec_send_packet(dec.get(), pkt.get());
      // The packet is released before the error check, so nothing is held when it throws.
      ff::av_packet_unref(pkt.get());
      if (r < 0) throw FFmpegException("输出文件无法解码：" + AVErrorText(r));
      drain();
    } else {
      ff::av_packet_unref(pkt.get());
    }
  }
  // Reading stops only on a failure; anything but the end of the file is an error.
  if (r != AVERROR_EOF) throw FFmpegException("输出文件无法读取：" + AVErrorText(r));
  // A null packet puts the decoder in drain mode, and drain collects the frames it still held.
  ff::avcodec_send_packet(dec.get(), nullptr);
  drain();
  TDecodedMd5 result;
  result.Samples = flac ? FinishMd5(flac.get()) : samples.Hex();
  if (flac) result.Flac = result.Samples;
  return result;
}
