/*
 * Tests TConvertRun's lifecycle using a fake converter whose packets are short sleeps. A run may
 * finish, fail at start, throw partway, be paused and resumed, be stopped, or be destroyed while
 * running. Each test counts the calls to OnTerminate, CloseFiles and the packet loop through
 * atomics that the worker thread updates. Runs with the per-packet Synchronize set need the main
 * thread to keep serving calls, which ServeUntil does between checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/FFmpegException.h"
#include "engine/ConvertRun.h"
#include "platform/MainThread.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A converter whose "packets" are short sleeps; it can hand a call to the main thread per
// packet, as progress events do.
class TFakeRun : public TConvertRun {
 public:
  // Stops the worker while the derived fields still exist, because Transcode reads packets and
  // throwAt and increments done on the worker thread.
  ~TFakeRun() override { StopAndWait(); }
  int packets = 20;
  bool syncEachPacket = false;
  std::string startError;
  std::string throwAt;  // throw this text halfway
  std::atomic<int> done{0};
  std::atomic<int> closed{0};
  std::atomic<int> terminates{0};

 protected:
  std::string StartError() const override { return startError; }
  void Transcode() override {
    // Broken() is checked before each packet, so a stop ends the loop between packets.
    // HaltWhilePaused blocks there while the run is paused.
    for (int i = 0; i < packets && !Broken(); ++i) {
      HaltWhilePaused();
      std::this_thread::sleep_for(2ms);
      // With the default 20 packets this throws at i == 10, after done has reached 10.
      if (!throwAt.empty() && i == packets / 2) throw FFmpegException(throwAt);
      // The empty call blocks the worker until the main thread serves it, like a progress event.
      if (syncEachPacket) platform::Synchronize([] {});
      ++done;
    }
  }
  void CloseFiles() override { ++closed; }
};

void Install(TFakeRun& run) {
  run.OnTerminate = [&run] { ++run.terminates; };
}

using testsupport::ServeUntil;

}  // namespace

TEST(ConvertRun, SynchronousRunFinishesAndTerminatesOnce) {
  TFakeRun run;
  Install(run);
  // With false the whole run happens inside this call, so all 20 packets are done when it returns.
  EXPECT_FALSE(run.StartConvert(false, platform::tpNormal));
  EXPECT_EQ(run.done, 20);
  EXPECT_TRUE(run.Finished());
  EXPECT_TRUE(run.Terminated());
  EXPECT_FALSE(run.Converting());
  EXPECT_EQ(run.terminates, 1);
  EXPECT_EQ(run.closed, 1);
  // A terminated converter is not started again.
  EXPECT_FALSE(run.StartConvert(false, platform::tpNormal));
  EXPECT_EQ(run.terminates, 1);
}

TEST(ConvertRun, MissingFilesTerminateAtOnceWithTheMessage) {
  TFakeRun run;
  Install(run);
  run.startError = "At least one output file must be specified";
  // The start error stops the run before Transcode, yet OnTerminate has already run once when the
  // call returns.
  EXPECT_FALSE(run.StartConvert(true, platform::tpNormal));
  EXPECT_EQ(run.terminates, 1);
  EXPECT_TRUE(run.FatalException());
  EXPECT_EQ(run.FatalMessage(), "At least one output file must be specified");
  EXPECT_EQ(run.done, 0);
}

TEST(ConvertRun, ErrorInTheRunIsReportedAndFilesStillClose) {
  TFakeRun run;
  Install(run);
  run.throwAt = "Video encoding failed";
  run.StartConvert(false, platform::tpNormal);
  EXPECT_TRUE(run.FatalException());
  EXPECT_EQ(run.FatalMessage(), "Video encoding failed");
  EXPECT_FALSE(run.Finished());
  // CloseFiles still runs once after the exception thrown halfway through.
  EXPECT_EQ(run.closed, 1);
  EXPECT_EQ(run.terminates, 1);
}

TEST(ConvertRun, PausedWorkerHaltsAndStopLetsItEnd) {
  TFakeRun run;
  Install(run);
  run.packets = 100000;
  run.syncEachPacket = true;
  ASSERT_TRUE(run.StartConvert(true, platform::tpNormal));
  ASSERT_TRUE(ServeUntil([&] { return run.done > 3; }));
  run.Pause();
  // Serving with a predicate that never holds lets the worker's pending Synchronize return, so it
  // reaches HaltWhilePaused.
  ServeUntil([] { return false; }, 50ms);
  int halted = run.done;
  ServeUntil([] { return false; }, 50ms);
  EXPECT_LE(run.done - halted, 1);  // at most the packet in flight
  run.Resume();
  ASSERT_TRUE(ServeUntil([&] { return run.done > halted + 3; }));
  run.Pause();
  run.Stop(true);  // a stop lets a halted worker go on, then waits for it
  EXPECT_TRUE(run.Terminated());
  EXPECT_FALSE(run.Finished());
  EXPECT_FALSE(run.FatalException());
  EXPECT_EQ(run.terminates, 1);
}

TEST(ConvertRun, WaitingStopServesAWorkerBlockedOnTheMainThread) {
  TFakeRun run;
  Install(run);
  run.packets = 100000;
  run.syncEachPacket = true;
  ASSERT_TRUE(run.StartConvert(true, platform::tpLower));
  ASSERT_TRUE(ServeUntil([&] { return run.done > 2; }));
  // No serving here: the worker is (or soon will be) waiting in Synchronize.
  std::this_thread::sleep_for(20ms);
  run.Stop(true);
  EXPECT_TRUE(run.Terminated());
}

TEST(ConvertRun, StopBeforeStartStillTerminatesOnAHelperThread) {
  TFakeRun run;
  std::atomic<bool> onOtherThread{false};
  auto main = std::this_thread::get_id();
  run.OnTerminate = [&] {
    onOtherThread = std::this_thread::get_id() != main;
    ++run.terminates;
  };
  // With no worker started, termination still runs, on a thread other than this one, and
  // CloseFiles is called.
  run.StopTask(true);
  EXPECT_EQ(run.terminates, 1);
  EXPECT_TRUE(onOtherThread);
  EXPECT_FALSE(run.Finished());
  EXPECT_EQ(run.closed, 1);
  run.StopTask(true);  // already terminated: nothing more
  EXPECT_EQ(run.terminates, 1);
}

TEST(ConvertRun, DestroyingARunningConverterStopsAndWaits) {
  std::atomic<int> terminates{0};
  {
    TFakeRun run;
    run.packets = 100000;
    run.OnTerminate = [&] { ++terminates; };
    ASSERT_TRUE(run.StartConvert(true, platform::tpNormal));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(terminates, 1);
}

TEST(ConvertRun, PostHooksSwitchUnderTheLock) {
  TFakeRun run;
  EXPECT_FALSE(run.HasPostHook(phPreview));
  // Each hook switches on its own, so clearing phPreview leaves phBitmap set.
  run.SetPostHook(phPreview, true);
  run.SetPostHook(phBitmap, true);
  run.SetPostHook(phPreview, false);
  EXPECT_FALSE(run.HasPostHook(phPreview));
  EXPECT_TRUE(run.HasPostHook(phBitmap));
}
