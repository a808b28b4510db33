// One decoded stream of a playback: its index, stream, decoder and the packet queue the reader
// fills. The audio output and the video and subtitle decoders build on it, each with its own
// consumer of the queue (a thread, or SDL's audio callback).
#pragma once

#include <atomic>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "media/player/PacketQueue.h"

namespace player {

class TStreamComponent {
 public:
  TStreamComponent() = default;
  virtual ~TStreamComponent() = default;
  TStreamComponent(const TStreamComponent&) = delete;
  TStreamComponent& operator=(const TStreamComponent&) = delete;

  // Starts consuming stream st of the input (index streamIndex) through decoder dec. False,
  // with nothing changed, when the consumer cannot start.
  bool Open(int streamIndex, AVStream* st, TCodecContextPtr dec);
  // Ends the consumer and frees the decoder and the queued packets; the input discards the
  // stream again. Nothing happens when no stream is open.
  void Close();

  int Index() const { return FIndex; }
  bool Active() const { return FIndex >= 0; }
  AVStream* Stream() const { return FStream; }
  TPacketQueue& Queue() { return FQueue; }
  const TPacketQueue& Queue() const { return FQueue; }

 protected:
  // Before the component takes the stream: false refuses it (dec is the opened decoder).
  virtual bool Prepare(AVStream* st, const AVCodecContext& dec) = 0;
  // The fields are set and the queue holds a flush marker: the consumer starts.
  virtual void Start() = 0;
  // The queue is aborted: the consumer ends, and what it made for the stream goes.
  virtual void Stop() = 0;

  AVCodecContext* Decoder() const { return FDecoder.get(); }

 private:
  std::atomic<int> FIndex{-1};
  // Read by other threads (the refresh thread, the play thread) while a switch closes it.
  std::atomic<AVStream*> FStream{nullptr};
  TCodecContextPtr FDecoder;
  TPacketQueue FQueue;
};

}  // namespace player
