/*
 * Runs the encoder callback on its own thread, fed through a bounded deque guarded by one mutex
 * and one condition variable that both sides wait on. The constructor starts the worker at once.
 * Push blocks while FCapacity frames are queued; Finish queues a null end marker and joins; Abort
 * makes the worker quit without draining. The first exception from the callback ends the worker
 * and is rethrown on the pushing thread.
 */
#include "engine/EncodeStage.h"

#include "base/FFmpegException.h"

TEncodeStage::TEncodeStage(TEncode encode, size_t capacity)
    : FEncode(std::move(encode)), FCapacity(capacity) {
  FThread = std::thread([this] { Work(); });
}

TEncodeStage::~TEncodeStage() {
  Abort();
}

void TEncodeStage::Work() {
  for (;;) {
    TFramePtr frame;
    {
      std::unique_lock lock(FLock);
      // FAborted wins over queued frames: the worker quits even if frames remain.
      FChanged.wait(lock, [this] { return FAborted || !FQueue.empty(); });
      if (FAborted) break;
      frame = std::move(FQueue.front());
      FQueue.pop_front();
    }
    FChanged.notify_all();  // room for the next frame
    const bool end = !frame;
    try {
      TWrittenSoFar written = FEncode(frame.get());
      std::lock_guard lock(FLock);
      FWritten = written;
    } catch (...) {
      std::lock_guard lock(FLock);
      FError = std::current_exception();
      break;
    }
    // The null frame flushes the encoder once and then ends the worker.
    if (end) break;
  }
  {
    std::lock_guard lock(FLock);
    FEnded = true;
    // Setting FEnded releases a Push waiting for room, which then drops its frame and rethrows any
    // stored error.
    FQueue.clear();
  }
  FChanged.notify_all();
}

void TEncodeStage::RethrowError() {
  std::exception_ptr error;
  {
    std::lock_guard lock(FLock);
    error = FError;
  }
  if (error) std::rethrow_exception(error);
}

void TEncodeStage::Push(TFramePtr frame) {
  {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FEnded || FQueue.size() < FCapacity; });
    if (!FEnded) FQueue.push_back(std::move(frame));
  }
  FChanged.notify_all();
  RethrowError();
}

void TEncodeStage::Finish() {
  {
    std::lock_guard lock(FLock);
    // If the worker has already ended, no marker is queued; the join still returns and any stored
    // error is rethrown.
    if (!FEnded) FQueue.push_back(nullptr);
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
  RethrowError();
}

void TEncodeStage::Abort() {
  {
    std::lock_guard lock(FLock);
    FAborted = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

TWrittenSoFar TEncodeStage::Written() const {
  std::lock_guard lock(FLock);
  return FWritten;
}
