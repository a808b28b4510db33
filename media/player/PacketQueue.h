// A queue of demuxed packets between the reader and one decoder.
//
// The flush marker is a packet whose data pointer is FlushData(); it passes through the queue
// as it is and tells the decoder to forget its state (after a seek). Every other packet is
// referenced by the queue and handed on to the taker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/AVHolders.h"
#include "base/AVLibs.h"

namespace player {

const uint8_t* FlushData();
bool IsFlushPacket(const AVPacket* pkt);
// An end-of-stream packet: no data, size 0.
bool IsEmptyPacket(const AVPacket* pkt);

class TPacketQueue {
 public:
  TPacketQueue() = default;
  ~TPacketQueue() { Flush(); }
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // Clears the abort flag so the queue takes packets again.
  void Start();
  // Frees every queued packet.
  void Flush();
  // Wakes every taker; afterwards Get returns −1 and Put drops its packet.
  void Abort();
  bool Aborted() const;

  // Moves the packet's reference into the queue (the flush marker and empty packets are
  // copied as they are). False when the queue is aborted.
  bool Put(AVPacket* pkt);
  bool PutFlush();
  bool PutEmpty(int streamIndex);
  // −1 aborted, 1 a packet moved into pkt, 0 empty (only without blocking).
  int Get(AVPacket* pkt, bool block);

  int Count() const;
  int64_t Size() const;  // bytes: packet sizes + kPacketNodeSize per packet

 private:
  mutable std::mutex FLock;
  std::condition_variable FCond;
  std::deque<TPacketPtr> FPackets;
  int64_t FSize = 0;
  bool FAbort = false;
};

}  // namespace player
