// The queues between the decoders and the display: two pictures, four subpictures.
//
// A picture's frame is planar YUV 4:2:0 and belongs to the queue slot; its texture is created,
// filled and destroyed only on the thread that owns the renderer (the play thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "base/SDLHolders.h"
#include "media/player/PlayerTypes.h"

namespace player {

struct TVideoPicture {
  double pts = 0;           // presentation time, seconds
  double target_clock = 0;  // when to show it, seconds on the library clock
  int64_t pos = -1;         // byte position
  int width = 0, height = 0;
  bool allocated = false;  // the texture matches width × height
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  AVRational sample_aspect_ratio{0, 1};
  TFramePtr frame;         // the picture itself
  TSDLTexturePtr texture;  // play thread only
  bool uploaded = false;   // texture holds frame
};

struct TSubPicture {
  double pts = 0;  // seconds
  TSubtitlePtr sub;
};

// A ring of N slots with a read and a write index, its own mutex and condition.
template <typename T, int N>
class TRingQueue {
 public:
  static constexpr int Capacity = N;
  std::mutex& Lock() { return FLock; }
  std::condition_variable& Cond() { return FCond; }
  // The caller holds Lock() for the following.
  int Size() const { return FSize; }
  T& ReadSlot() { return FSlots[FRIndex]; }
  T& Slot(int offsetFromRead) { return FSlots[(FRIndex + offsetFromRead) % N]; }
  T& WriteSlot() { return FSlots[FWIndex]; }
  int ReadIndex() const { return FRIndex; }
  // Counts the write slot in and moves past it.
  void Push() {
    FWIndex = (FWIndex + 1) % N;
    ++FSize;
  }
  // Counts the read slot out and moves past it; wakes a writer.
  void Pop() {
    FRIndex = (FRIndex + 1) % N;
    --FSize;
    FCond.notify_all();
  }
  // Forgets every queued entry (without touching the slots' contents).
  void Clear() {
    FRIndex = FWIndex;
    FSize = 0;
    FCond.notify_all();
  }
  T* begin() { return FSlots; }
  T* end() { return FSlots + N; }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  T FSlots[N];
  int FSize = 0, FRIndex = 0, FWIndex = 0;
};

using TPictureQueue = TRingQueue<TVideoPicture, kPictureQueueSize>;
using TSubpictureQueue = TRingQueue<TSubPicture, kSubpictureQueueSize>;

// Turns the picture upside down in place (the frame must be writable).
void FlipVertically(AVFrame* frame);

}  // namespace player
