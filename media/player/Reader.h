// The reader: its thread opens the input, learns the file's facts, has the chosen streams
// opened, and demultiplexes packets into the stream components' queues, carrying out seeks and
// noting the end of the file. It owns the input; on its way out it closes the components.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/AVHolders.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"
#include "media/player/StreamComponent.h"

namespace player {

// Starts a playback's reader thread; tests put a starter here that fails as a system out of
// threads would. nullptr restores the plain start.
using TThreadStarter = std::thread (*)(std::function<void()> body);
void SetReaderThreadStarter(TThreadStarter starter);

class TReader {
 public:
  TReader(TPlaybackHost& host, const TPlaybackOptions& options, TPlaybackControl& control,
          TInputFacts& facts, TPlaybackLinks& links, TStreamComponent& video,
          TStreamComponent& audio, TStreamComponent& subtitles);
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // Starts the thread, which holds keepAlive until it ends. False (with the reason in the
  // host's LastErrMsg) when no thread can be made.
  bool Start(std::shared_ptr<void> keepAlive);
  // 0 while opening, 1 open, < 0 failed (−2 once the failure is cleaned up).
  int Opened() const { return FOpened; }
  // The thread is inside a read of the input.
  bool Reading() const { return FReading; }
  // The opened input (nullptr before the open and once the reader ended).
  AVFormatContext* Input() const { return FInput.get(); }
  // Called by Close once every other thread of the playback ended (the playback is aborted):
  // the reader closes the components and ends. One stuck in a read of a stalled source is
  // given a second, then left to finish alone, and the components are closed here instead.
  void Finish();
  // A newly opened stream at the end of the file gets its end marker too.
  void ForgetEndMarker(int kind) { FEndMarked &= ~(1 << kind); }

 private:
  void Main();
  bool OpenInput();
  void ChooseStreams();
  void ReadLoop();
  void End(bool failed);
  bool QueuesFull() const;
  int64_t QueuedBytes() const;
  void DoSeek();
  // Queues the end-of-stream marker of each open stream that has none since the last seek.
  void QueueEndMarkers();

  TPlaybackHost& Host;
  const TPlaybackOptions& Opt;
  TPlaybackControl& Control;
  TInputFacts& Facts;
  TPlaybackLinks& Links;
  // Video, audio, subtitles: the order in which end markers are queued.
  TStreamComponent* const FComponents[3];

  std::thread FThread;
  TInputContextPtr FInput;
  std::atomic<int> FOpened{0};
  std::atomic<int> FReading{0};
  std::atomic<int> FEndMarked{0};  // bit per stream kind: its end marker is queued
  int FLastPaused = 0;
  bool FErrorEOF = false;
  std::atomic<bool> FOthersEnded{false};  // Finish was called
  std::mutex FCloseLock;                  // closing the components against a reader left behind
  // Set once, under FCloseLock, by the reader on its way out or by Finish leaving it behind:
  // whoever sets it closes the stream components.
  std::atomic<bool> FComponentsClosed{false};
};

}  // namespace player
