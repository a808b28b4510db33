// The audio output: SDL's audio thread pulls sound through the callback, which decodes packets
// without ever waiting for the reader (an empty queue plays silence), converts the samples to
// signed 16-bit at the device's channel count, corrects the size when another clock leads,
// and mixes at the player's volume.
#include <algorithm>
#include <cstring>

#include "base/FFmpegException.h"
#include "media/player/VideoState.h"

namespace player {

void SDLCALL TVideoState::AudioCallback(void* userdata, Uint8* stream, int len) {
  static_cast<TVideoState*>(userdata)->FillAudio(stream, len);
}

bool TVideoState::ConvertAudioFrame(AVFrame* frame) {
  if (!swr_ctx || frame->format != swr_src_fmt || frame->sample_rate != swr_src_rate ||
      ff::av_channel_layout_compare(&frame->ch_layout, &swr_src_layout) != 0) {
    swr_ctx.reset();
    AVChannelLayout outLayout{};
    ff::av_channel_layout_default(&outLayout, audio_channels);
    SwrContext* swr = nullptr;
    int ret =
        ff::swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, audio_rate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    swr_ctx.reset(swr);
    if (ret < 0 || ff::swr_init(swr) < 0) {
      swr_ctx.reset();
      const char* name = ff::av_get_sample_fmt_name(AVSampleFormat(frame->format));
      Host.PipelineReport(llError, StrFmt("Cannot convert %s sample format to %s sample format",
                                          name ? name : "?", "s16"));
      return false;
    }
    swr_src_fmt = frame->format;
    swr_src_rate = frame->sample_rate;
    ff::av_channel_layout_uninit(&swr_src_layout);
    ff::av_channel_layout_copy(&swr_src_layout, &frame->ch_layout);
  }
  int outSamples = ff::swr_get_out_samples(swr_ctx.get(), frame->nb_samples) + 256;
  size_t bytes = static_cast<size_t>(outSamples) * audio_channels * 2;
  if (audio_buf.size() < bytes + kMaxAudioFrameBytes / 10)
    audio_buf.resize(bytes + kMaxAudioFrameBytes / 10);
  uint8_t* out[] = {audio_buf.data()};
  int n = ff::swr_convert(swr_ctx.get(), out, outSamples,
                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (n < 0) {
    Host.PipelineReport(llError, "av_audio_convert() failed");
    return false;
  }
  audio_buf_size = static_cast<unsigned>(n * audio_channels * 2);
  return true;
}

// Decodes the next buffer of sound; its size in bytes, or −1 when there is none now.
int TVideoState::DecodeAudioBuffer(double& pts) {
  for (;;) {
    if (audio_pkt_pending) {
      int ret = ff::avcodec_receive_frame(audio_dec.get(), audio_frame.get());
      if (ret >= 0) {
        bool ok = ConvertAudioFrame(audio_frame.get());
        ff::av_frame_unref(audio_frame.get());
        if (!ok) continue;
        pts = audio_clock;
        int bytesPerSec = audio_channels * 2 * audio_rate;
        audio_clock = audio_clock + static_cast<double>(audio_buf_size) / bytesPerSec;
        return static_cast<int>(audio_buf_size);
      }
      audio_pkt_pending = false;
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        Host.PipelineReport(llInfo, "avcodec_decode_audio2() failed");
    }
    if (paused || audioq.Aborted()) return -1;
    if (audioq.Get(audio_pkt.get(), false) <= 0) return -1;
    if (IsFlushPacket(audio_pkt.get())) {
      ff::avcodec_flush_buffers(audio_dec.get());
      audio_pkt->data = nullptr;
      continue;
    }
    if (IsEmptyPacket(audio_pkt.get())) {
      // The end of the stream: the decoder hands out what it still holds.
      ff::avcodec_send_packet(audio_dec.get(), nullptr);
      audio_pkt_pending = true;
      continue;
    }
    if (audio_pkt->pts != AV_NOPTS_VALUE)
      audio_clock = av_q2d(audio_st->time_base) * audio_pkt->pts;
    int ret = ff::avcodec_send_packet(audio_dec.get(), audio_pkt.get());
    ff::av_packet_unref(audio_pkt.get());
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      Host.PipelineReport(llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    audio_pkt_pending = true;
  }
}

void TVideoState::UpdateSampleDisplay(const int16_t* samples, int bytes) {
  std::lock_guard lock(sample_lock);
  int count = bytes / 2;
  while (count > 0) {
    int len = std::min(kSampleArraySize - sample_array_index, count);
    std::memcpy(&sample_array[sample_array_index], samples, len * 2);
    samples += len;
    sample_array_index += len;
    if (sample_array_index >= kSampleArraySize) sample_array_index = 0;
    count -= len;
  }
}

int TVideoState::SynchronizeAudio(int size) {
  if (Master() == csAudio) return size;
  int frameBytes = audio_channels * 2;
  double diff = AudioClock() - MasterClock();
  int wanted = audio_diff.WantedSize(size, diff, audio_rate, frameBytes);
  if (wanted > size) {
    if (audio_buf.size() < static_cast<size_t>(wanted)) audio_buf.resize(wanted);
    // Repeat the last sample frame.
    for (int at = size; at + frameBytes <= wanted; at += frameBytes)
      std::memcpy(&audio_buf[at], &audio_buf[size - frameBytes], frameBytes);
  }
  return wanted;
}

void TVideoState::FillAudio(uint8_t* stream, int len) {
  audio_callback_time = ff::av_gettime_relative();
  int volume = Host.AudioVolume();
  bool mute = Host.Mute();
  while (len > 0) {
    if (audio_buf_index >= static_cast<int>(audio_buf_size)) {
      double pts = 0;
      int size = DecodeAudioBuffer(pts);
      if (audioq.Aborted()) {
        std::memset(stream, 0, len);
        return;
      }
      if (size < 0) {
        audio_buf_size = std::min<unsigned>(1024, static_cast<unsigned>(len));
        if (audio_buf.size() < audio_buf_size) audio_buf.resize(audio_buf_size);
        std::memset(audio_buf.data(), 0, audio_buf_size);
      } else {
        if (show_audio)
          UpdateSampleDisplay(reinterpret_cast<const int16_t*>(audio_buf.data()), size);
        audio_buf_size = static_cast<unsigned>(SynchronizeAudio(size));
      }
      audio_buf_index = 0;
    }
    int chunk = std::min(len, static_cast<int>(audio_buf_size) - audio_buf_index);
    if (mute || volume <= 0) {
      std::memset(stream, 0, chunk);
    } else if (volume >= SDL_MIX_MAXVOLUME) {
      std::memcpy(stream, audio_buf.data() + audio_buf_index, chunk);
    } else {
      std::memset(stream, 0, chunk);
      ff::SDL_MixAudioFormat(stream, audio_buf.data() + audio_buf_index, AUDIO_S16SYS, chunk,
                             volume);
    }
    len -= chunk;
    stream += chunk;
    audio_buf_index += chunk;
    audio_unplayed = static_cast<int>(audio_buf_size) - audio_buf_index;
  }
}

}  // namespace player
