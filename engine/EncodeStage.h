// The encoding side of a run on a thread of its own (TEncodeStage): the converting thread
// decodes, filters and converts, and hands each frame ready for the encoder through a bounded
// queue; the stage's thread encodes it and writes the packets. Used only when the run has a
// spare thread, so decoding and encoding of one task overlap.
//
// The frames reach the encoder in the order they were pushed, so the output is the same as
// encoding on the converting thread. What the stage's thread writes (the output's context, its
// packets, the encoder) belongs to it from the first Push until Finish or Abort returns; the
// converting thread reads the progress through Written().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "base/AVHolders.h"

// What the stage's thread has written so far, for progress reports.
struct TWrittenSoFar {
  double Time = 0;    // seconds of the output written
  int64_t Bytes = 0;  // the output's size
};

class TEncodeStage {
 public:
  // Encodes one frame, or flushes the encoder for nullptr, writes what comes out and returns
  // the progress. May throw; the error reaches the converting thread.
  using TEncode = std::function<TWrittenSoFar(AVFrame*)>;

  TEncodeStage(TEncode encode, size_t capacity);
  ~TEncodeStage();  // Abort()
  TEncodeStage(const TEncodeStage&) = delete;
  TEncodeStage& operator=(const TEncodeStage&) = delete;

  // Queues a frame; waits while the queue is full. Throws the stage's error once it has one.
  void Push(TFramePtr frame);
  // Flushes the encoder after the queued frames and waits for the thread to end; throws its
  // error.
  void Finish();
  // Drops the queued frames and waits for the thread to end; never throws.
  void Abort();

  TWrittenSoFar Written() const;

 private:
  void Work();
  void RethrowError();

  TEncode FEncode;
  const size_t FCapacity;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TFramePtr> FQueue;  // guarded by FLock; an empty entry is the end
  bool FEnded = false;           // guarded by FLock: the thread takes nothing more
  bool FAborted = false;         // guarded by FLock
  std::exception_ptr FError;     // guarded by FLock
  TWrittenSoFar FWritten;        // guarded by FLock
  std::thread FThread;
};
