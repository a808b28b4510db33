// The event thread: hands position and state events to the handlers, on the main thread when
// TriggerEventInMainThread is set.
#include "base/FFmpegLogger.h"
#include "media/player/FFPlayer.h"
#include "platform/MainThread.h"

namespace player {

void TCustomPlayer::CallHandler(const std::function<void()>& fn) {
  try {
    auto call = [&] {
      bool main = platform::IsMainThread();
      if (main) ++FHandlerDepth;
      try {
        fn();
      } catch (...) {
        if (main) --FHandlerDepth;
        throw;
      }
      if (main) --FHandlerDepth;
    };
    if (FTriggerEventInMainThread && !platform::IsMainThread())
      platform::Synchronize(call);
    else
      call();
  } catch (const std::exception& e) {
    FFLogger().Log(this, llError, e.what());
  }
}

void TCustomPlayer::EventThreadMain(uint64_t AGeneration) {
  // A thread whose playback was stopped from inside one of its own handlers ends quietly.
  auto current = [&] { return FEventGeneration == AGeneration; };
  auto done = [&] {
    if (current()) FEventThreadDone.Set();
  };
  for (;;) {
    TPlayEventItem item;
    while (current() && FPlayEvent.Pop(item)) {
      if (item.Kind == pePosition) {
        TPositionEvent handler;
        {
          std::lock_guard lock(FHandlerLock);
          handler = FOnPosition;
        }
        if (handler) CallHandler([&] { handler(this, item.Value); });
      } else if (item.Kind == peState) {
        TPlayStateEvent handler;
        {
          std::lock_guard lock(FHandlerLock);
          handler = FOnState;
        }
        if (handler) CallHandler([&] { handler(this, static_cast<TPlayState>(item.Value)); });
        if (item.Value == psStop) return done();
      } else if (item.Kind == peQuit) {
        return done();
      }
    }
    if (FEventThreadStop || !current()) return done();
    FPlayEvent.Event().Wait();
  }
}

}  // namespace player
