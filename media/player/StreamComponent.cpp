/*
 * Gives a stream its consumer and takes it away again. Open lets the subclass refuse the decoder,
 * then takes the stream and decoder, primes the queue with a flush marker and starts the consumer.
 * Close undoes each step.
 */
#include "media/player/StreamComponent.h"

#include "base/FFmpegLoader.h"

namespace player {

bool TStreamComponent::Open(int streamIndex, AVStream* st, TCodecContextPtr dec) {
  if (!Prepare(st, *dec)) return false;
  FDecoder = std::move(dec);
  FStream = st;
  st->discard = AVDISCARD_DEFAULT;
  FQueue.Start();
  FQueue.PutFlush();
  FIndex = streamIndex;
  Start();
  return true;
}

void TStreamComponent::Close() {
  if (!FStream) return;
  FQueue.Abort();
  Stop();
  FQueue.Flush();
  FIndex = -1;
  AVStream* st = FStream.exchange(nullptr);
  TCodecContextPtr dec = std::move(FDecoder);
  st->discard = AVDISCARD_ALL;
  dec.reset();
}

}  // namespace player
