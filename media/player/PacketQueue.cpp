/*
 * Holds demuxed packets as owned AVPacket nodes in a deque, guarded by a mutex, with a condition
 * variable that wakes blocked takers. Put moves or copies the caller's reference into a new node,
 * and Get hands the front node back. Flush and empty markers pass through by pointer and stream
 * index only.
 */
#include "media/player/PacketQueue.h"

#include "media/player/PlayerTypes.h"

namespace player {

namespace {
const uint8_t kFlush[] = "FLUSH";
}

const uint8_t* FlushData() {
  return kFlush;
}

// Only the pointer is compared with kFlush, not the bytes, so only packets built from FlushData()
// count as flush markers.
bool IsFlushPacket(const AVPacket* pkt) {
  return pkt->data == kFlush;
}

bool IsEmptyPacket(const AVPacket* pkt) {
  return pkt->data == nullptr && pkt->size == 0;
}

void TPacketQueue::Start() {
  std::lock_guard lock(FLock);
  FAbort = false;
}

void TPacketQueue::Flush() {
  std::lock_guard lock(FLock);
  FPackets.clear();
  FSize = 0;
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lock(FLock);
    FAbort = true;
  }
  FCond.notify_all();
}

bool TPacketQueue::Aborted() const {
  std::lock_guard lock(FLock);
  return FAbort;
}

// A 1000-byte packet adds 1000 + kPacketNodeSize to FSize, and a marker adds just kPacketNodeSize.
// After an abort, the node and any reference moved into it are freed on return.
bool TPacketQueue::Put(AVPacket* pkt) {
  TPacketPtr node(ff::av_packet_alloc());
  if (!node) return false;
  if (IsFlushPacket(pkt) || IsEmptyPacket(pkt)) {
    node->data = pkt->data;
    node->size = 0;
    node->stream_index = pkt->stream_index;
  } else if (pkt->buf) {
    ff::av_packet_move_ref(node.get(), pkt);
  } else if (ff::av_packet_ref(node.get(), pkt) < 0) {
    return false;
  }
  {
    std::lock_guard lock(FLock);
    if (!FAbort) {
      FSize += node->size + kPacketNodeSize;
      FPackets.push_back(std::move(node));
    }
  }
  if (node) return false;  // aborted; the holder frees it (a marker owns no data)
  FCond.notify_one();
  return true;
}

bool TPacketQueue::PutFlush() {
  AVPacket pkt{};
  pkt.data = const_cast<uint8_t*>(kFlush);
  return Put(&pkt);
}

bool TPacketQueue::PutEmpty(int streamIndex) {
  AVPacket pkt{};
  pkt.stream_index = streamIndex;
  return Put(&pkt);
}

int TPacketQueue::Get(AVPacket* pkt, bool block) {
  std::unique_lock lock(FLock);
  for (;;) {
    // The abort flag is checked before the deque, so an aborted queue returns −1 even with packets
    // left. The loop also absorbs spurious wake-ups.
    if (FAbort) return -1;
    if (!FPackets.empty()) {
      TPacketPtr node = std::move(FPackets.front());
      FPackets.pop_front();
      FSize -= node->size + kPacketNodeSize;
      lock.unlock();
      ff::av_packet_unref(pkt);
      if (node->buf) {
        ff::av_packet_move_ref(pkt, node.get());
      } else {
        pkt->data = node->data;
        pkt->size = node->size;
        pkt->stream_index = node->stream_index;
        node->data = nullptr;
      }
      return 1;
    }
    if (!block) return 0;
    FCond.wait(lock);
  }
}

int TPacketQueue::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FPackets.size());
}

int64_t TPacketQueue::Size() const {
  std::lock_guard lock(FLock);
  return FSize;
}

}  // namespace player
