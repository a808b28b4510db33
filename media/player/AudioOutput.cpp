/*
 * Implements the audio output for SDL's pull model. Prepare opens the device and resets the buffer
 * and clock state, and Start unpauses it; from then on SDL's thread enters through Callback into
 * FillAudio. Whenever FillAudio has handed out all of FBuffer, it refills it through
 * DecodeAudioBuffer (packets to frames), ConvertAudioFrame (frames to device S16) and
 * SynchronizeAudio (size correction). It then copies or mixes slices into SDL's stream. FClock,
 * FUnplayed and FCallbackTime are written on that thread and read by the play thread for the audio
 * clock and picture. Stop closes the device before dropping the resampler.
 */
#include "media/player/AudioOutput.h"

#include <algorithm>
#include <cstring>

#include "base/FFmpegException.h"

namespace player {

// SDL's C callback; userdata is the TAudioOutput set in Prepare.
void SDLCALL TAudioOutput::Callback(void* userdata, Uint8* stream, int len) {
  static_cast<TAudioOutput*>(userdata)->FillAudio(stream, len);
}

bool TAudioOutput::Prepare(AVStream* st, const AVCodecContext& dec) {
  int channels = dec.ch_layout.nb_channels;
  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = dec.sample_rate;
  wanted.format = AUDIO_S16SYS;
  // Mono stays mono and any other layout asks for stereo; the resampler later maps the source
  // layout to the device's count.
  wanted.channels = static_cast<Uint8>(channels == 1 ? 1 : 2);
  wanted.samples = kAudioBufferSamples;
  wanted.callback = &TAudioOutput::Callback;
  wanted.userdata = this;
  if (!Host.WaitSDLReady()) return false;
  if (wanted.freq <= 0 || channels <= 0) {
    Host.PipelineReport(llError, "SDL_OpenAudio() failed: no sample rate or channels");
    return false;
  }
  FDevice.reset(ff::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0));
  if (!FDevice) {
    Host.PipelineReport(llError, std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError());
    return false;
  }
  // All later size and clock arithmetic uses the device's obtained values.
  FChannels = obtained.channels;
  FRate = obtained.freq;
  // Duration in microseconds: duration 900000 in a 1/90000 time base gives 10 000 000; −1 when the
  // stream has none.
  FDuration = st->duration != AV_NOPTS_VALUE
                  ? ff::av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                  : -1;
  FBufferSize = 0;
  FBufferIndex = 0;
  FUnplayed = 0;
  FDiff.Reset(FRate);
  FPacketPending = false;
  // −1 matches no sample format, so the first frame always builds a resampler.
  FSourceFormat = -1;
  return true;
}

void TAudioOutput::Start() {
  ff::SDL_PauseAudioDevice(FDevice.get(), 0);
}

void TAudioOutput::Stop() {
  FDevice.reset();  // waits for a running callback
  FResampler.reset();
  FSourceFormat = -1;
  FDuration = -1;
}

double TAudioOutput::AudioClock() const {
  return AudioClockAt(FClock, FUnplayed, FChannels, FRate);
}

void TAudioOutput::DrawAudioPicture(TDisplay& display, const TPictureArea& area) {
  TAudioPicture::TSound sound;
  sound.channels = FChannels;
  sound.rate = FRate;
  sound.unplayedBytes = FUnplayed;
  sound.callbackTime = FCallbackTime;
  sound.paused = Control.paused;
  FPicture.Draw(display, area, sound);
}

bool TAudioOutput::ConvertAudioFrame(AVFrame* frame) {
  // Rebuilds the resampler whenever format, rate or layout differs from what it was made for, so a
  // stream that changes mid-way is still converted correctly.
  if (!FResampler || frame->format != FSourceFormat || frame->sample_rate != FSourceRate ||
      ff::av_channel_layout_compare(&frame->ch_layout, FSourceLayout.get()) != 0) {
    FResampler.reset();
    TChannelLayout outLayout;
    outLayout.SetDefault(FChannels);
    SwrContext* swr = nullptr;
    int ret =
        ff::swr_alloc_set_opts2(&swr, outLayout.get(), AV_SAMPLE_FMT_S16, FRate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    FResampler.reset(swr);
    if (ret < 0 || ff::swr_init(swr) < 0) {
      FResampler.reset();
      const char* name = ff::av_get_sample_fmt_name(AVSampleFormat(frame->format));
      Host.PipelineReport(llError, StrFmt("Cannot convert %s sample format to %s sample format",
                                          name ? name : "?", "s16"));
      return false;
    }
    FSourceFormat = frame->format;
    FSourceRate = frame->sample_rate;
    FSourceLayout.Assign(frame->ch_layout);
  }
  // An upper bound on output sample frames plus 256 spare; 1024 input frames at an equal rate give
  // about 1280 frames, 5120 bytes in stereo.
  int outSamples = ff::swr_get_out_samples(FResampler.get(), frame->nb_samples) + 256;
  size_t bytes = static_cast<size_t>(outSamples) * FChannels * 2;
  if (FBuffer.size() < bytes + kMaxAudioFrameBytes / 10)
    FBuffer.resize(bytes + kMaxAudioFrameBytes / 10);
  uint8_t* out[] = {FBuffer.data()};
  int n = ff::swr_convert(FResampler.get(), out, outSamples,
                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (n < 0) {
    Host.PipelineReport(llError, "av_audio_convert() failed");
    return false;
  }
  // n counts sample frames: 1024 stereo frames are 1024 × 2 × 2 = 4096 bytes.
  FBufferSize = static_cast<unsigned>(n * FChannels * 2);
  return true;
}

int TAudioOutput::DecodeAudioBuffer(double& pts) {
  AVCodecContext* dec = Decoder();
  for (;;) {
    // Frames already due from a sent packet are drained first; EAGAIN or EOF means the decoder
    // needs a new packet.
    if (FPacketPending) {
      int ret = ff::avcodec_receive_frame(dec, FFrame.get());
      if (ret >= 0) {
        bool ok = ConvertAudioFrame(FFrame.get());
        ff::av_frame_unref(FFrame.get());
        // A frame that cannot be converted is dropped and the next one is tried.
        if (!ok) continue;
        pts = FClock;
        int bytesPerSec = FChannels * 2 * FRate;
        // pts gets the buffer's start time and FClock moves on by its playing time: 4096 bytes at
        // 2 channels and 44100 Hz is 4096 ÷ 176400 ≈ 0.023 s.
        FClock = FClock + static_cast<double>(FBufferSize) / bytesPerSec;
        return static_cast<int>(FBufferSize);
      }
      FPacketPending = false;
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        Host.PipelineReport(llInfo, "avcodec_decode_audio2() failed");
    }
    // Paused, aborted or an empty queue (Get does not block) all return −1, so the callback plays
    // silence instead of waiting.
    if (Control.paused || Queue().Aborted()) return -1;
    if (Queue().Get(FPacket.get(), false) <= 0) return -1;
    if (IsFlushPacket(FPacket.get())) {
      ff::avcodec_flush_buffers(dec);
      FPacket->data = nullptr;
      continue;
    }
    if (IsEmptyPacket(FPacket.get())) {
      // The end of the stream: the decoder hands out what it still holds.
      ff::avcodec_send_packet(dec, nullptr);
      FPacketPending = true;
      continue;
    }
    // A packet with a pts sets the clock to stream time, so counting bytes cannot drift far
    // between timestamps.
    if (FPacket->pts != AV_NOPTS_VALUE) FClock = av_q2d(Stream()->time_base) * FPacket->pts;
    int ret = ff::avcodec_send_packet(dec, FPacket.get());
    ff::av_packet_unref(FPacket.get());
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      Host.PipelineReport(llInfo, "avcodec_decode_audio2() failed");
      // Any other failure skips this packet and reads the next.
      continue;
    }
    FPacketPending = true;
  }
}

int TAudioOutput::SynchronizeAudio(int size) {
  // When audio leads, its own size is never corrected.
  if (Links.Master() == csAudio) return size;
  int frameBytes = FChannels * 2;
  double diff = AudioClock() - Links.MasterClock();
  int wanted = FDiff.WantedSize(size, diff, FRate, frameBytes);
  if (wanted > size) {
    if (FBuffer.size() < static_cast<size_t>(wanted)) FBuffer.resize(wanted);
    // Repeat the last sample frame.
    for (int at = size; at + frameBytes <= wanted; at += frameBytes)
      std::memcpy(&FBuffer[at], &FBuffer[size - frameBytes], frameBytes);
  }
  // A smaller result just plays fewer bytes, since FillAudio hands out only the first wanted
  // bytes.
  return wanted;
}

void TAudioOutput::FillAudio(uint8_t* stream, int len) {
  FCallbackTime = ff::av_gettime_relative();
  int volume = Host.AudioVolume();
  bool mute = Host.Mute();
  while (len > 0) {
    if (FBufferIndex >= static_cast<int>(FBufferSize)) {
      double pts = 0;
      int size = DecodeAudioBuffer(pts);
      if (Queue().Aborted()) {
        std::memset(stream, 0, len);
        return;
      }
      if (size < 0) {
        // At most 1024 bytes of silence, so the callback tries the decoder again soon after data
        // arrives.
        FBufferSize = std::min<unsigned>(1024, static_cast<unsigned>(len));
        if (FBuffer.size() < FBufferSize) FBuffer.resize(FBufferSize);
        std::memset(FBuffer.data(), 0, FBufferSize);
      } else {
        // The picture gets the decoded samples before any size correction.
        if (FPicture.Mode() != saNone)
          FPicture.Feed(reinterpret_cast<const int16_t*>(FBuffer.data()), size);
        FBufferSize = static_cast<unsigned>(SynchronizeAudio(size));
      }
      FBufferIndex = 0;
    }
    int chunk = std::min(len, static_cast<int>(FBufferSize) - FBufferIndex);
    if (mute || volume <= 0) {
      std::memset(stream, 0, chunk);
    } else if (volume >= SDL_MIX_MAXVOLUME) {
      std::memcpy(stream, FBuffer.data() + FBufferIndex, chunk);
    } else {
      // SDL_MixAudioFormat adds into stream, so zeroing it first leaves the buffer scaled by
      // volume alone.
      std::memset(stream, 0, chunk);
      ff::SDL_MixAudioFormat(stream, FBuffer.data() + FBufferIndex, AUDIO_S16SYS, chunk, volume);
    }
    len -= chunk;
    stream += chunk;
    FBufferIndex += chunk;
    // AudioClock subtracts these still-buffered bytes from FClock.
    FUnplayed = static_cast<int>(FBufferSize) - FBufferIndex;
  }
}

}  // namespace player
