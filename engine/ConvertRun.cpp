/*
 * Runs one converter's task on the caller's thread or on a worker thread, and lets the controlling
 * thread pause, stop and reap it. StartConvert checks StartError and then runs Body. Body calls
 * the derived PrepareRun and Transcode, then frees codecs, closes files and runs the terminate
 * step; a throw in any of these is recorded as the run's fatal message. Stop raises the broken
 * flag and wakes a paused worker, and a waiting caller blocks on the stop event that the worker
 * sets after Body. A task that never started is terminated on a helper thread by StopTask, and
 * JoinThreads reaps both threads.
 */
#include "engine/ConvertRun.h"

#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "platform/MainThread.h"

namespace {
// Points at a flag owned by the caller, or is null when none is installed. The pointer is atomic
// so SetOpeningAbortFlag and OpeningAborted may run on different threads.
std::atomic<const std::atomic<bool>*> gOpeningAbort{nullptr};
}  // namespace

void SetOpeningAbortFlag(const std::atomic<bool>* flag) {
  gOpeningAbort = flag;
}

bool OpeningAborted() {
  const std::atomic<bool>* flag = gOpeningAbort;
  // False while no flag is installed; otherwise it reads the current value of the installed flag.
  return flag && *flag;
}

std::mutex& PostHookLock() {
  static std::mutex lock;
  return lock;
}

TConvertRun::~TConvertRun() {
  JoinThreads();
}

std::string TConvertRun::FatalMessage() const {
  std::lock_guard lock(FStateLock);
  return FFatalMessage;
}

void TConvertRun::Fail(const std::string& msg) {
  {
    std::lock_guard lock(FStateLock);
    // Only the first message is kept: once FFatalException is set, later failures are still logged
    // but keep the earlier message.
    if (!FFatalException) FFatalMessage = msg;
  }
  FFatalException = true;
  FFLogger().Log(this, llQuiet, msg);
}

// Each hook is one bit of FPostHooks; for example phBitmap (value 1) toggles bit value 2.
void TConvertRun::SetPostHook(TPostHook hook, bool on) {
  std::lock_guard lock(PostHookLock());
  if (on)
    FPostHooks |= 1u << hook;
  else
    FPostHooks &= ~(1u << hook);
}

bool TConvertRun::HasPostHook(TPostHook hook) const {
  std::lock_guard lock(PostHookLock());
  return (FPostHooks >> hook) & 1u;
}

namespace {

void ApplyPriority(platform::TThreadPriority priority) {
  if (platform::SetCurrentThreadPriority(priority)) return;
  // The static flag is shared by every converter, so the warning is logged once per process, by
  // whichever thread fails first.
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    FFLogger().Log(nullptr, llWarning,
                   "Thread priority above normal needs privileges; conversions run at normal "
                   "priority");
}

}  // namespace

bool TConvertRun::StartConvert(bool useThread, platform::TThreadPriority priority) {
  // A run that has terminated is never started again by this call.
  if (FConverting || FTerminated) return false;
  std::string error = StartError();
  if (!error.empty()) {
    // A task that cannot start still closes its files, records the error and terminates, so
    // OnTerminate reports its end.
    Guarded([this] { CloseFiles(); });
    Fail(error);
    TerminateStep();
    return false;
  }
  FConverting = true;
  FBroken = false;
  FFinished = false;
  FTerminated = false;
  if (!useThread) {
    Body();
    return false;
  }
  // Assigning to a still-joinable std::thread calls std::terminate, so the old thread must be
  // reaped first.
  JoinThreads();  // a previous thread of this converter has ended; reap it
  // The event is reset before the thread exists, so a Stop(true) right after this call waits for
  // this body's end.
  FStopEvent.Reset();
  FThread = std::thread([this, priority] {
    ApplyPriority(priority);
    Body();
    // Set after Body, so a waiter knows the terminate step has also run.
    FStopEvent.Set();
  });
  return true;
}

template <typename F>
void TConvertRun::Guarded(F step) {
  try {
    step();
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("Unknown error");
  }
}

void TConvertRun::Body() {
  // A stop interrupts any wait of the inputs (their openings too); what fails after a stop is
  // that interruption, not the task.
  try {
    PrepareRun();
    Transcode();
    FFinished = !FBroken;
  } catch (const std::exception& e) {
    // After a stop, a throw is the interrupted wait, so it is not recorded as fatal.
    if (!FBroken) Fail(e.what());
  } catch (...) {
    if (!FBroken) Fail("Unknown error");
  }
  // Each cleanup step is guarded on its own so one throwing does not skip the rest; the terminate
  // step runs last, after files are closed.
  Guarded([this] { FreeCodecs(); });
  Guarded([this] { CloseFiles(); });
  Guarded([this] { TerminateStep(); });
}

void TConvertRun::TerminateStep() {
  FConverting = false;
  FTerminated = true;
  if (OnTerminate) OnTerminate();
}

void TConvertRun::HaltWhilePaused() {
  if (!FPaused) return;
  std::unique_lock lock(FPauseLock);
  // Resume clears FPaused; Stop also sets FBroken before calling Resume, and either one ends the
  // wait.
  FPauseCond.wait(lock, [this] { return !FPaused || FBroken; });
}

void TConvertRun::Pause() {
  // Only a converting run with a worker thread can pause; otherwise the call does nothing.
  if (!FConverting || !FThread.joinable()) return;
  std::lock_guard lock(FPauseLock);
  FPaused = true;
}

void TConvertRun::Resume() {
  {
    std::lock_guard lock(FPauseLock);
    FPaused = false;
  }
  FPauseCond.notify_all();
}

void TConvertRun::Stop(bool wait) {
  FBroken = true;
  Resume();
  // The worker never waits for its own stop event, which it could not set while waiting.
  if (wait && FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    platform::WaitServing(FStopEvent);
}

void TConvertRun::StopTask(bool wait) {
  if (FConverting) {
    Stop(wait);
    return;
  }
  // At most one helper thread per converter: a second call while it exists, or after termination,
  // does nothing.
  if (FTerminated || FTermThread.joinable()) return;
  FTermEvent.Reset();
  FTermThread = std::thread([this] {
    Guarded([this] { CloseFiles(); });
    TerminateStep();
    FTermEvent.Set();
  });
  if (wait) platform::WaitServing(FTermEvent);
}

void TConvertRun::JoinThreads() {
  for (std::thread* t : {&FThread, &FTermThread}) {
    if (!t->joinable()) continue;
    // Joining itself would throw, so a thread destroyed from its own callback is detached instead.
    if (t->get_id() == std::this_thread::get_id()) {
      t->detach();  // destroyed from its own callback: nothing left to wait for
      continue;
    }
    // Waits for the matching event while serving main-thread calls, then joins the thread that has
    // set it.
    platform::WaitServing(t == &FThread ? FStopEvent : FTermEvent);
    t->join();
  }
}

void TConvertRun::StopAndWait() {
  if (FConverting) Stop(true);
  JoinThreads();
}
