// The audio output: SDL's audio thread pulls sound through the callback, which decodes packets
// without ever waiting for the reader (an empty queue plays silence), converts the samples to
// signed 16-bit at the device's channel count, corrects the size when another clock leads,
// and mixes at the player's volume. It keeps the audio clock and feeds the audio picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "base/SDLHolders.h"
#include "media/player/AudioPicture.h"
#include "media/player/Clocks.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"
#include "media/player/StreamComponent.h"

namespace player {

class TAudioOutput : public TStreamComponent, public TAudioView {
 public:
  TAudioOutput(TPlaybackHost& host, TPlaybackControl& control, TPlaybackLinks& links)
      : Host(host), Control(control), Links(links) {}

  // Time of the sound being heard, seconds.
  double AudioClock() const;
  // Microseconds, −1 unknown or without sound.
  int64_t Duration() const { return FDuration; }
  TAudioPicture& Picture() { return FPicture; }

  bool AudioActive() const override { return Stream() != nullptr; }
  bool AudioPictureShown() const override { return Stream() && FPicture.Mode() != saNone; }
  void DrawAudioPicture(TDisplay& display, const TPictureArea& area) override;

 protected:
  // Opens the sound device (once the play thread has SDL up).
  bool Prepare(AVStream* st, const AVCodecContext& dec) override;
  void Start() override;
  void Stop() override;

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int len);
  void FillAudio(uint8_t* stream, int len);
  // The size in bytes of the next decoded buffer (its start time in pts), −1 when there is
  // none now.
  int DecodeAudioBuffer(double& pts);
  bool ConvertAudioFrame(AVFrame* frame);
  int SynchronizeAudio(int size);

  TPlaybackHost& Host;
  TPlaybackControl& Control;
  TPlaybackLinks& Links;

  TSDLAudioDevice FDevice;
  int FChannels = 0, FRate = 0;  // of the device
  std::atomic<int64_t> FDuration{-1};
  std::atomic<double> FClock{0};  // at the end of the decoded buffer
  TAudioDiff FDiff;
  std::vector<uint8_t> FBuffer;  // signed 16-bit interleaved
  unsigned FBufferSize = 0;
  int FBufferIndex = 0;
  std::atomic<int> FUnplayed{0};          // bytes of FBuffer not yet handed to SDL
  std::atomic<int64_t> FCallbackTime{0};  // library clock, microseconds
  TPacketPtr FPacket{ff::av_packet_alloc()};
  bool FPacketPending = false;  // FPacket was sent, frames may follow
  TFramePtr FFrame{ff::av_frame_alloc()};
  TSwrContextPtr FResampler;
  int FSourceFormat = -1, FSourceRate = 0;
  TChannelLayout FSourceLayout;
  TAudioPicture FPicture;
};

}  // namespace player
