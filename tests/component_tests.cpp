// The engine component: task list, guards, scheduling on worker threads and on the caller's
// thread, pause and stop in any order, and the four events with their threads. Most cases run
// tasks whose conversion is a row of short sleeps ("packets") reporting progress, so the
// scheduling can be observed exactly; inputs and outputs are still opened for real. Real
// conversions are in component_conversion_tests.cpp.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/FFmpegException.h"
#include "engine/FFmpegVCL.h"
#include "platform/MainThread.h"
#include "tests/component_support.h"

using namespace std::chrono_literals;
using testsupport::TTempDir;

namespace {

// How one scripted task behaves.
struct TPlan {
  // Twenty packets per task by default, so the three tasks run with Start(0) in the synchronous
  // test report 3 × 20 = 60 progress events.
  int Packets = 20;
  // Sleep per packet: a default task takes about 20 × 2 ms = 40 ms, long enough for tasks on
  // different threads to overlap.
  std::chrono::microseconds PacketTime = 2ms;
  // When false the loop never calls HaltWhilePaused, so the task keeps counting packets through a
  // pause and can end while the run is paused.
  bool Haltable = true;  // halts between packets while paused
  // The throw comes at packet index Packets / 2, after that packet's sleep but before it is
  // counted. With 20 packets it throws on i = 10, after 10 packets were counted.
  std::string Throw;     // fails halfway with this text
  // Even when true, the hook is called only if the converter has OnCustomHook set; a task whose
  // output did not ask for the custom hook makes no calls.
  bool Hook = false;     // calls the custom hook every packet
};

// What every scripted task of a component reports.
struct TStats {
  // Shared by every task of one component. Alive counts tasks inside Transcode right now, MaxAlive
  // is the highest Alive ever seen, Started counts entries into Transcode and Packets counts
  // finished packets over all tasks.
  std::atomic<int> Alive{0}, MaxAlive{0}, Started{0}, Packets{0};
  // The last task to start copies its converter's ReportInterval here; after
  // SetProgressInterval(300) the test expects 300000.
  std::atomic<int64_t> ReportInterval{0};
  // -100 marks that no task has read its priority yet; getpriority on Linux only yields nice
  // values from -20 to 19.
  std::atomic<int> Nice{-100};
  // Sums of the bools the hook handed back, counted as 0 or 1 per call.
  std::atomic<int> HookUpdates{0}, HookStops{0};
};

// Converter whose conversion is a row of sleeps: it keeps the base class's opening of inputs and
// outputs, replaces only Transcode, and records what it sees in the shared TStats.
class TScriptedTask : public TFFmpeg {
 public:
  TScriptedTask(int maxFiles, TPlan plan, TStats* stats)
      : TFFmpeg(maxFiles), FPlan(plan), FStats(stats) {}
  // Stopping here, in the derived destructor, matters because FPlan and FStats are already
  // destroyed by the time the base destructor runs.
  ~TScriptedTask() override { StopAndWait(); }

 protected:
  void Transcode() override {
    // The value returned by the increment is this task's own count, so two tasks entering at once
    // see 1 and 2, not 2 and 2.
    int alive = ++FStats->Alive;
    ++FStats->Started;
    // Lock-free maximum: on failure compare_exchange_weak reloads max, and the loop ends once max
    // is at least alive or the exchange wins. With alive 2 and max 1 it stores 2; with alive 1 and
    // max 2 it never loops.
    int max = FStats->MaxAlive;
    while (alive > max && !FStats->MaxAlive.compare_exchange_weak(max, alive)) {
    }
    FStats->ReportInterval = ReportInterval.load();
    // With 0 as the id, Linux reads the nice value of the calling thread, so this shows the
    // priority given to the conversion thread; tpLower is expected to give 10.
    FStats->Nice = getpriority(PRIO_PROCESS, 0);
    // Decrements Alive on every way out, the exception thrown for a failing plan included, so
    // Alive returns to 0 once all tasks end.
    struct TLeave {
      TStats* s;
      ~TLeave() { --s->Alive; }
    } leave{FStats};
    // Handed to the hook; the hook test checks its width of 8.
    platform::TBitmap bitmap(8, 8);
    // The loop ends as soon as Broken() is true, which is how a stop ends the 100000-packet tasks
    // within about one packet time.
    for (int i = 0; i < FPlan.Packets && !Broken(); ++i) {
      if (FPlan.Haltable) HaltWhilePaused();
      std::this_thread::sleep_for(FPlan.PacketTime);
      // Thrown before the packet is counted and before its progress report, so a failing task
      // reports Packets / 2 packets.
      if (!FPlan.Throw.empty() && i == FPlan.Packets / 2) throw FFmpegException(FPlan.Throw);
      ++FStats->Packets;
      // Frame number -1 and a total duration of Packets × 1000, so a default task reports a total
      // of 20000 and a current duration of (i + 1) × 1000.
      if (OnProgress)
        OnProgress(0, -1, -1, -1.0f, 128.0f, i * 100, (i + 1) * 1000, FPlan.Packets * 1000);
      if (FPlan.Hook && OnCustomHook) {
        // Starts at update true and stop false; the hook handler expects exactly these values
        // before it answers.
        bool update = true, stop = false;
        OnCustomHook(&bitmap, i + 1, i * 40000, update, stop);
        FStats->HookUpdates += update;
        FStats->HookStops += stop;
      }
    }
  }

 private:
  TPlan FPlan;
  // Not owned: points at the Stats of the TScriptedVCL that made this task.
  TStats* FStats;
};

// The component with scripted tasks: each new task takes the next plan (or the default one).
class TScriptedVCL : public TFFmpegVCL {
 public:
  // Consumed front first, one plan per CreateTask call, so a plan pushed before an AddTask belongs
  // to that task.
  std::deque<TPlan> Plans;
  // Used once Plans is empty; changing it reaches only tasks created afterwards.
  TPlan Default;
  TStats Stats;
  // Raw pointers, not owned: the component holds the converters; the list lets tests read a task's
  // settings after it is added.
  std::vector<TFFmpeg*> Created;  // every converter made, also those of failed adds

 protected:
  // Runs once per added task and takes the next plan in order, whether or not the add then
  // succeeds.
  std::unique_ptr<TFFmpeg> CreateTask(int maxFiles) override {
    TPlan plan = Default;
    if (!Plans.empty()) {
      plan = Plans.front();
      Plans.pop_front();
    }
    auto task = std::make_unique<TScriptedTask>(maxFiles, plan, &Stats);
    Created.push_back(task.get());
    return task;
  }
};

// Builds the exact message each guarded operation throws, e.g. "Cannot AddTask while working."
std::string GuardText(const std::string& word) {
  return "Cannot " + word + " while working.";
}

}  // namespace

// --- Scheduling

TEST_F(Component, SynchronousStartRunsTasksInTurnOnTheCallersThread) {
  TScriptedVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 3);
  // Zero threads means the run happens inside Start on this thread, so every event below is
  // already recorded.
  vcl.Start(0);
  // Everything has happened before Start returns.
  EXPECT_TRUE(vcl.Terminated());
  // Three task events plus the final one, whose TaskIndex is -1.
  EXPECT_EQ(rec.TerminateCount, 4);
  EXPECT_EQ(rec.TaskOrder(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(rec.Terminates.back().TaskIndex, -1);
  for (const auto& t : rec.Terminates) {
    EXPECT_TRUE(t.Finished);
    EXPECT_FALSE(t.Exception);
  }
  // One task at a time, since all run in turn on this thread.
  EXPECT_EQ(vcl.Stats.MaxAlive, 1);
  EXPECT_EQ(rec.TerminateThreads, std::set{std::this_thread::get_id()});
  EXPECT_EQ(rec.ProgressThreads, std::set{std::this_thread::get_id()});
  // 3 tasks × 20 packets, one report per packet.
  EXPECT_EQ(rec.ProgressCount, 60);
  EXPECT_EQ(rec.Progress.front().TaskIndex, 0);
  EXPECT_EQ(rec.Progress.back().TaskIndex, 2);
}

TEST_F(Component, ThreadModeNeverRunsMoreTasksThanThreads) {
  struct TCase {
    int tasks, threads, maxAlive;
  };
  // MaxAlive is the smaller of tasks and threads: 5 on 2 gives 2, 3 on 8 gives 3, 4 on 1 gives 1.
  // Reaching the maximum relies on the 15 × 2 ms tasks overlapping.
  for (TCase c : {TCase{5, 2, 2}, TCase{3, 8, 3}, TCase{4, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.tasks << " tasks on " << c.threads << " threads");
    TScriptedVCL vcl;
    vcl.Default.Packets = 15;
    TRecorder rec;
    rec.Attach(vcl);
    AddTasks(vcl, c.tasks);
    vcl.Start(c.threads);  // returns at once
    // Start in thread mode returns at once with the run under way.
    EXPECT_TRUE(vcl.Working());
    ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
    // Exact equality, not at most: the tasks are long enough for every thread to be busy at once.
    EXPECT_EQ(vcl.Stats.MaxAlive, c.maxAlive);
    EXPECT_EQ(vcl.Stats.Started, c.tasks);
    std::vector<int> order = rec.TaskOrder();
    // Completion order varies with threads, so only the set of indexes is compared.
    std::sort(order.begin(), order.end());
    std::vector<int> all(c.tasks);
    for (int i = 0; i < c.tasks; ++i) all[i] = i;
    EXPECT_EQ(order, all);
    EXPECT_EQ(rec.Terminates.back().TaskIndex, -1);
    EXPECT_TRUE(rec.Terminates.back().Finished);
    // Terminate events run on helper threads, progress on the main thread.
    EXPECT_FALSE(rec.TerminateThreads.count(std::this_thread::get_id()));
    EXPECT_EQ(rec.ProgressThreads, std::set{std::this_thread::get_id()});
  }
}

TEST_F(Component, FailingTasksReportTheirErrorAndTheRunGoesOn) {
  TScriptedVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  vcl.Default.Packets = 10;
  TPlan failing;
  failing.Throw = "Video encoding failed";
  // The four plans go to the four tasks in order of adding; the plans are TPlan{} with 20 packets,
  // so Default's 10 would only reach a fifth task.
  vcl.Plans = {TPlan{}, failing, TPlan{}, TPlan{}};
  AddTasks(vcl, 2);
  // No output: fails at start, and the next task takes its thread at once.
  ASSERT_EQ(vcl.AddTask(Tone()), 2);
  // Index 3 gets the fourth plan; index 2 took the third but never reaches Transcode.
  AddTasks(vcl, 1);
  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  std::map<int, TTerminateInfo> byTask;
  for (const auto& t : rec.Terminates) byTask[t.TaskIndex] = t;
  EXPECT_TRUE(byTask[0].Finished);
  EXPECT_TRUE(byTask[1].Exception);
  // The exception's text reaches the event unchanged.
  EXPECT_EQ(byTask[1].ExceptionMsg, "Video encoding failed");
  EXPECT_FALSE(byTask[1].Finished);
  EXPECT_TRUE(byTask[2].Exception);
  // The run's own message for a task without an output.
  EXPECT_EQ(byTask[2].ExceptionMsg, "At least one output file must be specified");
  EXPECT_TRUE(byTask[3].Finished);
  // The final event reports no exception even though two tasks failed.
  EXPECT_FALSE(byTask[-1].Exception);
  // Only tasks 0, 1 and 3 entered Transcode; task 2 failed before it.
  EXPECT_EQ(vcl.Stats.Started, 3);
  EXPECT_EQ(vcl.Stats.MaxAlive, 2);
}

// With no tasks a run is both working and terminated right after Start, and only the final event
// comes, in both synchronous and thread mode.
TEST_F(Component, EmptyStartEndsAtOnceAndCanBeCleared) {
  for (int threads : {0, 3}) {
    TScriptedVCL vcl;
    TRecorder rec;
    rec.Attach(vcl);
    vcl.Start(threads);
    EXPECT_TRUE(vcl.Working());
    EXPECT_TRUE(vcl.Terminated());
    ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
    EXPECT_EQ(rec.TerminateCount, 1);
    // Clearing is allowed once the run has ended and returns the component to idle.
    EXPECT_NO_THROW(vcl.ClearTasks());
    EXPECT_FALSE(vcl.Working());
  }
}

TEST_F(Component, ConversionThreadsTakeThePriority) {
  TScriptedVCL vcl;
  vcl.SetThreadPriority(platform::tpLower);
  EXPECT_EQ(vcl.ThreadPriority(), platform::tpLower);
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 1);
  vcl.Start(1);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  // tpLower is read back as a nice value of 10 on the conversion thread.
  EXPECT_EQ(vcl.Stats.Nice, 10);
}

// --- Guards, settings and the list

TEST_F(Component, GuardedOperationsFailWhileWorkingWithTheirWord) {
  TScriptedVCL vcl;
  // 100000 packets × 2 ms is about 200 s, so the run is still busy while every guarded call is
  // tried.
  vcl.Default.Packets = 100000;
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 2);
  vcl.Start(1);
  std::string tone = Tone();
  // Each call is paired with the word its guard message names; both overloads of the add and set
  // calls are tried.
  const std::pair<const char*, std::function<void()>> kCases[] = {
      {"AddTask", [&] { vcl.AddTask(tone); }},
      {"AddTask", [&] { vcl.AddTask(tone, "TimeStart=1"); }},
      {"AddInputFile", [&] { vcl.AddInputFile(0, tone); }},
      {"AddInputFile", [&] { vcl.AddInputFile(0, tone, ""); }},
      {"SetOutputFile", [&] { vcl.SetOutputFile(0, dir.File("x.flac")); }},
      {"SetOutputFile", [&] { vcl.SetOutputFile(0, dir.File("x.flac"), ""); }},
      {"Exchange", [&] { vcl.Exchange(0, 1); }},
      {"RemoveTask", [&] { vcl.RemoveTask(1); }},
      {"StartTask", [&] { vcl.Start(1); }},
      {"ClearTasks", [&] { vcl.ClearTasks(); }},
  };
  for (const auto& [word, op] : kCases) {
    SCOPED_TRACE(word);
    // Only FFmpegException is caught; any other type thrown would escape and fail the test.
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const FFmpegException& e) {
      EXPECT_EQ(e.what(), GuardText(word));
    }
  }
  // The failed calls left the list as it was.
  EXPECT_EQ(vcl.TasksCount(), 2);
  vcl.Stop(true);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  // After the end of the run every guarded operation still fails until ClearTasks.
  EXPECT_THROW(vcl.AddTask(tone), FFmpegException);
  vcl.ClearTasks();
  EXPECT_FALSE(vcl.Working());
  // ClearTasks also resets the terminated state.
  EXPECT_FALSE(vcl.Terminated());
  EXPECT_EQ(vcl.TasksCount(), 0);
  EXPECT_EQ(vcl.AddTask(tone), 0);
}

TEST_F(Component, SettingsTheirDefaultsAndLimits) {
  TScriptedVCL vcl;
  EXPECT_EQ(vcl.Version(), "3.3");
  EXPECT_EQ(vcl.ProgressInterval(), 500);
  EXPECT_EQ(vcl.CustomMaxFiles(), 20);
  EXPECT_EQ(vcl.Verbose(), 1);
  EXPECT_TRUE(vcl.TriggerEventInMainThread());
  EXPECT_EQ(vcl.ThreadPriority(), platform::tpNormal);
  EXPECT_FALSE(vcl.Preview());
  EXPECT_FALSE(vcl.PreviewBitmap());
  // Below the floor: 20 is raised to 100.
  vcl.SetProgressInterval(20);
  EXPECT_EQ(vcl.ProgressInterval(), 100);
  vcl.SetProgressInterval(250);
  EXPECT_EQ(vcl.ProgressInterval(), 250);
  // Limits are clamped to 1 through 512: 0 becomes 1 and 9999 becomes 512.
  vcl.SetCustomMaxFiles(0);
  EXPECT_EQ(vcl.CustomMaxFiles(), 1);
  vcl.SetCustomMaxFiles(9999);
  EXPECT_EQ(vcl.CustomMaxFiles(), 512);
}

TEST_F(Component, TasksTakeTheSettingsOfTheirTime) {
  TScriptedVCL vcl;
  // Verbose is taken by a task when it is added.
  vcl.SetVerbose(-1);
  vcl.SetPreview(true);
  AddTasks(vcl, 1);
  // The first task keeps -1; only the second sees 3.
  vcl.SetVerbose(3);  // reaches only later tasks
  AddTasks(vcl, 1);
  ASSERT_EQ(vcl.Created.size(), 2u);
  TFFmpeg* first = vcl.Created[0];
  TFFmpeg* second = vcl.Created[1];
  EXPECT_EQ(first->Verbose(), -1);
  EXPECT_EQ(second->Verbose(), 3);
  EXPECT_TRUE(first->HasPostHook(phPreview));
  vcl.SetPreview(false);
  // Preview and bitmap settings, unlike verbose, are applied to tasks already listed.
  vcl.SetPreviewBitmap(true);  // reaches the tasks already listed
  for (TFFmpeg* t : {first, second}) {
    EXPECT_FALSE(t->HasPostHook(phPreview));
    EXPECT_TRUE(t->HasPostHook(phBitmap));
  }
  vcl.SetProgressInterval(300);
  TRecorder rec;
  rec.Attach(vcl);
  vcl.Start(0);
  // The interval set after adding still reaches the tasks at start: 300 is read as 300000 by the
  // task.
  EXPECT_EQ(vcl.Stats.ReportInterval, 300000);
}

TEST_F(Component, InputAndOutputLimits) {
  TScriptedVCL vcl;
  std::string tone = Tone();
  int index = vcl.AddTask(tone);
  ASSERT_EQ(index, 0);
  // AddTask gave input 1, so inputs 2 through 20 fill the default limit of 20 and the 21st is
  // refused.
  for (int i = 2; i <= 20; ++i) ASSERT_TRUE(vcl.AddInputFile(index, tone)) << i;
  EXPECT_FALSE(vcl.AddInputFile(index, tone));
  EXPECT_EQ(vcl.LastErrMsg(), "max input files 20 reached");

  // Reaches only tasks added afterwards, so the second task may have two outputs.
  vcl.SetCustomMaxFiles(2);
  index = vcl.AddTask(tone);
  ASSERT_TRUE(vcl.SetOutputFile(index, dir.File("a.flac")));
  ASSERT_TRUE(vcl.SetOutputFile(index, dir.File("b.flac"), "ar=8000"));
  EXPECT_FALSE(vcl.SetOutputFile(index, dir.File("c.flac")));
  EXPECT_EQ(vcl.LastErrMsg(), "max output files 2 reached");
  // Task 9 does not exist: the call returns false with a message rather than throwing.
  EXPECT_FALSE(vcl.AddInputFile(9, tone));
  EXPECT_FALSE(vcl.LastErrMsg().empty());
}

TEST_F(Component, FailedAddsKeepTheMessageAndLeaveNoTask) {
  TScriptedVCL vcl;
  // A failed add returns -1, keeps the reason in LastErrMsg and leaves no task in the list.
  EXPECT_EQ(vcl.AddTask(dir.File("missing.wav")), -1);
  EXPECT_FALSE(vcl.LastErrMsg().empty());
  EXPECT_EQ(vcl.TasksCount(), 0);
  int index = vcl.AddTask(Tone());
  ASSERT_EQ(index, 0);
  EXPECT_FALSE(vcl.AddInputFile(index, dir.File("missing.wav")));
  // The output is opened when it is set, so a missing folder fails here, not at start.
  EXPECT_FALSE(vcl.SetOutputFile(index, dir.File("no/such/folder/x.flac")));
  EXPECT_FALSE(vcl.LastErrMsg().empty());
  EXPECT_FALSE(vcl.SetOutputFile(index, dir.File("x.flac"), "acodec=nosuchcodec"));
  EXPECT_FALSE(vcl.LastErrMsg().empty());
}

TEST_F(Component, RecordsAreStoredAndTheirFileNameFilled) {
  TScriptedVCL vcl;
  TInputOptions in;
  in.TimeStart = 500000;
  // The caller's record is filled back with the input's file name.
  int index = vcl.AddTask(Tone(), &in);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(in.FileName, Tone());
  TOutputOptions out;
  out.AudioCodec = "flac";
  ASSERT_TRUE(vcl.SetOutputFile(index, dir.File("x.flac"), &out));
  EXPECT_EQ(out.FileName, dir.File("x.flac"));
}

TEST_F(Component, TaskProbesBorrowTheInputsUntilTheRunEnds) {
  TScriptedVCL vcl;
  AddTasks(vcl, 1);
  ASSERT_TRUE(vcl.AddInputFile(0, Clip25()));
  // Probes are addressed by task and input index: 0 is the tone, 1 the clip added after it.
  TAVProbe* audio = vcl.TaskProbe(0, 0);
  TAVProbe* clip = vcl.TaskProbe(0, 1);
  ASSERT_TRUE(audio && clip);
  EXPECT_EQ(audio->FileName(), Tone());
  EXPECT_EQ(audio->AudioStreamCount(), 1);
  EXPECT_EQ(audio->VideoStreamCount(), 0);
  EXPECT_EQ(clip->VideoStreamCount(), 1);
  EXPECT_EQ(audio->FirstAudioStreamInfo().SampleRate, 48000);
  // Out-of-range input, unknown task and negative task all give nullptr, not an exception.
  EXPECT_EQ(vcl.TaskProbe(0, 20), nullptr);
  EXPECT_EQ(vcl.TaskProbe(1, 0), nullptr);
  EXPECT_EQ(vcl.TaskProbe(-1, 0), nullptr);
  // The synchronous run ends before Start returns, closing the task's inputs.
  vcl.Start(0);
  // The task's inputs are closed: the probe lets go instead of pointing at them.
  EXPECT_EQ(audio->FileHandle(), nullptr);
  // A released probe reports -1 streams.
  EXPECT_EQ(clip->StreamCount(), -1);
}

TEST_F(Component, ExchangeAndRemoveMoveTheTasks) {
  TScriptedVCL vcl;
  AddTasks(vcl, 1);
  ASSERT_EQ(vcl.AddTask(Clip25()), 1);
  ASSERT_TRUE(vcl.SetOutputFile(1, dir.File("clip.flac")));
  vcl.Exchange(0, 1);
  EXPECT_EQ(vcl.TaskProbe(0, 0)->FileName(), Clip25());
  // An out-of-range exchange does not throw; it only sets the message.
  vcl.Exchange(0, 5);  // out of range: only the message
  EXPECT_FALSE(vcl.LastErrMsg().empty());
  // Removing index 0 moves the tone task, swapped to index 1 above, back to index 0.
  vcl.RemoveTask(0);
  EXPECT_EQ(vcl.TasksCount(), 1);
  EXPECT_EQ(vcl.TaskProbe(0, 0)->FileName(), Tone());
  // Out of range: ignored, the count stays 1.
  vcl.RemoveTask(3);
  EXPECT_EQ(vcl.TasksCount(), 1);
  // The remaining task reports under its new index.
  TRecorder rec;
  rec.Attach(vcl);
  vcl.Start(0);
  // Events use the task's current index, 0, not the one it was added under.
  EXPECT_EQ(rec.TaskOrder(), std::vector<int>{0});
}

TEST_F(Component, WithoutTheLibrariesAddingFails) {
  TScriptedVCL vcl;
  // Unloads the shared libraries for every component, so adding must report they are missing.
  FFLoader().Unload(kEngineLibraries);
  EXPECT_FALSE(vcl.AVLibLoaded());
  EXPECT_EQ(vcl.AddTask(Tone()), -1);
  EXPECT_EQ(vcl.LastErrMsg(), "The FFmpeg libraries are not loaded");
  // Loading with an empty string succeeds here, and adding works again.
  EXPECT_TRUE(vcl.LoadAVLib(""));
  EXPECT_TRUE(vcl.AVLibLoaded());
  EXPECT_EQ(vcl.AddTask(Tone()), 0);
}

// --- Events

TEST_F(Component, ProgressRunsOnTheTaskThreadWhenAskedTo) {
  TScriptedVCL vcl;
  // Reports now come straight from the worker threads instead of being passed to the main thread.
  vcl.SetTriggerEventInMainThread(false);
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 2);
  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  // 2 tasks × 20 packets; in this mode no report is dropped.
  EXPECT_EQ(rec.ProgressCount, 40);
  EXPECT_FALSE(rec.ProgressThreads.count(std::this_thread::get_id()));
  for (const auto& p : rec.Progress) {
    EXPECT_TRUE(p.TaskIndex == 0 || p.TaskIndex == 1);
    EXPECT_EQ(p.FrameNumber, -1);
    // 20 packets × 1000, as each scripted task reports.
    EXPECT_EQ(p.TotalDuration, 20000);
  }
}

TEST_F(Component, CustomHookRunsOnTheTaskThreadAndHandsBackItsAnswers) {
  TScriptedVCL vcl;
  TPlan plan;
  plan.Hook = true;
  // Six packets give frame numbers 1 through 6.
  plan.Packets = 6;
  vcl.Default = plan;
  std::set<std::thread::id> threads;
  std::vector<int> frames;
  vcl.SetOnCustomHook([&](TCustomFFmpegVCL*, THookInfo* info) {
    threads.insert(std::this_thread::get_id());
    frames.push_back(info->FrameNumber);
    EXPECT_TRUE(info->Update);
    EXPECT_FALSE(info->StopHook);
    EXPECT_EQ(info->Bitmap->Width(), 8);
    // The handler's answers: update on even frames and stop on frame 6, so 2, 4 and 6 give 3
    // updates and one stop.
    info->Update = info->FrameNumber % 2 == 0;
    info->StopHook = info->FrameNumber == 6;
  });
  int index = vcl.AddTask(Tone());
  TOutputOptions out;
  out.CustomHook = true;
  ASSERT_TRUE(vcl.SetOutputFile(index, dir.File("hook.flac"), &out));
  // Default also has Hook set, but this task's output did not ask for the custom hook, so frames
  // holds only the first task's six numbers.
  AddTasks(vcl, 1);  // no custom hook asked for: no calls
  TRecorder rec;
  rec.Attach(vcl);
  vcl.Start(1);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // Start(1) runs both tasks on one worker, so one thread id appears.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
  EXPECT_EQ(vcl.Stats.HookUpdates, 3);  // frames 2, 4 and 6 of the first task
  EXPECT_EQ(vcl.Stats.HookStops, 1);
}

TEST_F(Component, ADetachedHandlerIsNeverCalledAgain) {
  TScriptedVCL vcl;
  vcl.Default.Packets = 100000;
  vcl.SetTriggerEventInMainThread(false);  // calls come from the workers directly
  std::atomic<int> calls{0};
  std::atomic<bool> detached{false};
  // The check depends on SetOnProgress(nullptr) not returning while a call is under way, since
  // detached is set only afterwards; the 1 ms sleep widens that window.
  vcl.SetOnProgress([&](TCustomFFmpegVCL*, TProgressInfo*) {
    EXPECT_FALSE(detached) << "called after detaching";
    std::this_thread::sleep_for(1ms);
    ++calls;
  });
  TRecorder rec;
  vcl.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
    // Without a recorder attached, the final flag is set by hand to know when the run has ended.
    if (i.TaskIndex < 0) rec.Final = true;
  });
  AddTasks(vcl, 3);
  vcl.Start(3);
  // More than 20 calls shows all three workers are reporting before the handler is taken away.
  ASSERT_TRUE(ServeUntil([&] { return calls > 20; }));
  vcl.SetOnProgress(nullptr);
  detached = true;
  int seen = calls;
  // 30 ms is many packet times; any late call would raise the count.
  Serve(30ms);
  EXPECT_EQ(calls, seen);
  vcl.Stop(true);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
}

// --- Stop and pause

TEST_F(Component, StopWithWaitingEndsRunningAndWaitingTasks) {
  TScriptedVCL vcl;
  // Endless tasks, so only the stop ends them.
  vcl.Default.Packets = 100000;
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 5);
  vcl.Start(2);
  // Both threads are converting and reporting before the stop.
  ASSERT_TRUE(ServeUntil([&] { return vcl.Stats.Alive == 2 && rec.ProgressCount > 4; }));
  vcl.Stop(true);
  // Stop(true) returns only after the worker threads have left Transcode.
  EXPECT_EQ(vcl.Stats.Alive, 0);  // the threads have ended
  // Tasks 2 to 4 never started, yet each gets an event.
  EXPECT_EQ(vcl.Stats.Started, 2);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  ASSERT_EQ(rec.Terminates.size(), 6u);
  EXPECT_EQ(rec.TaskOrder(), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < 5; ++i) {
    // Stopped tasks report neither finished nor failed; the final event then reports finished.
    EXPECT_FALSE(rec.Terminates[i].Finished);
    EXPECT_FALSE(rec.Terminates[i].Exception);
  }
  EXPECT_TRUE(rec.Terminates[5].Finished);
  EXPECT_TRUE(vcl.Terminated());
  // A second stop after the run has ended adds no event.
  vcl.Stop(true);  // after the end: nothing more
  Serve(20ms);
  EXPECT_EQ(rec.TerminateCount, 6);
}

TEST_F(Component, StopWithoutWaitingReturnsAtOnceAndTheRunStillEnds) {
  TScriptedVCL vcl;
  vcl.Default.Packets = 100000;
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 4);
  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return rec.ProgressCount > 4; }));
  // Returns without waiting; the final event still arrives later.
  vcl.Stop(false);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  // Four task events plus the final one, with only the two running tasks ever started.
  EXPECT_EQ(rec.TerminateCount, 5);
  EXPECT_EQ(vcl.Stats.Started, 2);
}

TEST_F(Component, StopBeforeAnyRunDoesNothing) {
  TScriptedVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 2);
  // No run yet: nothing to stop and no event.
  vcl.Stop(true);
  Serve(20ms);
  EXPECT_EQ(rec.TerminateCount, 0);
  // The earlier stop does not stick: the run converts fully.
  vcl.Start(0);  // the tasks still run
  EXPECT_EQ(rec.TerminateCount, 3);
  EXPECT_TRUE(rec.Terminates[0].Finished);
}

TEST_F(Component, PauseHaltsEveryTaskAndTasksStartedMeanwhileBeginHalted) {
  TScriptedVCL vcl;
  // 30 × 3 ms, about 90 ms, without halting, so task 0 ends during the pause and frees a thread
  // for task 2.
  TPlan ignoresPause;  // ends on its own while the run is paused
  ignoresPause.Haltable = false;
  ignoresPause.Packets = 30;
  ignoresPause.PacketTime = 3ms;
  TPlan endless;
  endless.Packets = 100000;
  vcl.Plans = {ignoresPause, endless, endless};
  TRecorder rec;
  rec.Attach(vcl);
  AddTasks(vcl, 3);
  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return vcl.Stats.Alive == 2; }));
  vcl.Pause();
  // Task 2 starts while paused and, being haltable, halts before its first packet.
  ASSERT_TRUE(ServeUntil([&] { return vcl.Stats.Started == 3; }));  // task 0 ended
  Serve(20ms);
  int packets = vcl.Stats.Packets;
  Serve(60ms);
  // Each of the two halted tasks may finish the packet it was sleeping in when the pause came.
  EXPECT_LE(vcl.Stats.Packets - packets, 2);  // at most the packets in flight
  vcl.Resume();
  // Resume lets both endless tasks count packets again.
  ASSERT_TRUE(ServeUntil([&] { return vcl.Stats.Packets > packets + 20; }));
  vcl.Pause();
  vcl.Stop(true);  // lets the halted workers go on, then waits for them
  EXPECT_EQ(vcl.Stats.Alive, 0);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  // Three task events plus the final one.
  EXPECT_EQ(rec.TerminateCount, 4);
}

TEST_F(Component, WaitingStopFromInsideAnEventDoesNotDeadlock) {
  for (bool threadMode : {true, false}) {
    SCOPED_TRACE(threadMode ? "thread mode" : "synchronous");
    TScriptedVCL vcl;
    vcl.Default.Packets = 100000;
    TRecorder rec;
    rec.Attach(vcl);
    std::atomic<int> stops{0};
    vcl.SetOnProgress([&](TCustomFFmpegVCL* sender, TProgressInfo* info) {
      // Stops on task 0's fourth report; in thread mode this handler runs on the main thread
      // inside ServeUntil, and in synchronous mode inside Start, so a waiting stop must not wait
      // on itself.
      if (info->TaskIndex == 0 && stops++ == 3) sender->Stop(true);
    });
    AddTasks(vcl, 3);
    vcl.Start(threadMode ? 2 : 0);
    ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
    EXPECT_EQ(rec.TerminateCount, 4);
    // Task 0 is stopped mid-run and the others stopped or never started, so none finishes.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(rec.Terminates[i].Finished);
  }
}

TEST_F(Component, TerminateHandlerMayStopTheRunAndWait) {
  TScriptedVCL vcl;
  TPlan shortTask;
  // Three packets, so task 0 ends first and its event triggers the stop.
  shortTask.Packets = 3;
  TPlan endless;
  endless.Packets = 100000;
  vcl.Plans = {shortTask, endless, endless, endless};
  TRecorder rec;
  std::atomic<bool> final{false};
  std::atomic<int> events{0};
  vcl.SetOnTerminate([&](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
    ++events;
    // The terminate handler runs on a helper thread, so waiting here for the workers must not
    // block the thread that delivers it.
    if (info.TaskIndex == 0) sender->Stop(true);  // "stop all when one ends"
    if (info.TaskIndex < 0) final = true;
  });
  AddTasks(vcl, 4);
  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return final.load(); }));
  // Four task events plus the final one, each delivered once.
  EXPECT_EQ(events, 5);
}

TEST_F(Component, DestroyingDuringARunStopsEverythingAndCallsNoHandlerAfterwards) {
  std::atomic<int> progress{0}, terminates{0}, alive{0};
  {
    TScriptedVCL vcl;
    vcl.Default.Packets = 100000;
    vcl.SetOnProgress([&](TCustomFFmpegVCL*, TProgressInfo*) { ++progress; });
    vcl.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo&) {
      // Slows each delivery so the destructor starts while events are still pending.
      std::this_thread::sleep_for(5ms);  // still running when the destructor begins
      ++terminates;
    });
    AddTasks(vcl, 4);
    vcl.Start(2);
    // Both converting (a loaded machine may open the second task's file late).
    ASSERT_TRUE(ServeUntil([&] { return progress > 3 && vcl.Stats.Started >= 2; }));
    // Both workers are halted while the component is destroyed.
    vcl.Pause();
    alive = vcl.Stats.Alive.load();
  }
  EXPECT_EQ(alive, 2);
  // Four task events plus the final one, all delivered before the component is gone.
  EXPECT_EQ(terminates, 5);  // every event was delivered before the component went
  int p = progress, t = terminates;
  // No handler may run after destruction, so both counts stay as they were.
  Serve(30ms);
  EXPECT_EQ(progress, p);
  EXPECT_EQ(terminates, t);
}

// Many short tasks while the main thread pauses, resumes and stops at random and serves the
// events: every run ends with one event per task and then the final one, without a deadlock.
TEST_F(Component, StressRandomPauseResumeStop) {
  // A fixed seed makes the sequence of pauses, resumes and stops the same on every run of the
  // test.
  std::mt19937 random(12345);
  std::string tone = Tone();
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    TScriptedVCL vcl;
    vcl.Default.Packets = 8;
    vcl.Default.PacketTime = 300us;
    vcl.SetProgressInterval(100);
    // Every third run delivers events straight from the workers.
    vcl.SetTriggerEventInMainThread(run % 3 != 2);
    TRecorder rec;
    rec.Attach(vcl);
    std::atomic<int> hooks{0};
    vcl.SetOnCustomHook([&](TCustomFFmpegVCL*, THookInfo*) { ++hooks; });
    const int kTasks = 24;
    for (int i = 0; i < kTasks; ++i) {
      // The plan is pushed before AddTask so that CreateTask gives task i this plan: hooks on 0,
      // 4, 8, …, throws on 3, 10 and 17.
      TPlan plan = vcl.Default;
      plan.Hook = i % 4 == 0;
      if (i % 7 == 3) plan.Throw = "broken packet";
      vcl.Plans.push_back(plan);
      int index = vcl.AddTask(tone);
      ASSERT_EQ(index, i) << vcl.LastErrMsg();
      // Tasks 5 and 16 get no output and fail at start.
      if (i % 11 == 5) continue;  // no output: fails at start
      TOutputOptions out;
      out.CustomHook = plan.Hook;
      ASSERT_TRUE(vcl.SetOutputFile(index, Out(index), &out)) << vcl.LastErrMsg();
    }
    // One to four threads, changing with the run number.
    int threads = 1 + run % 4;
    vcl.Start(threads);
    // The check passed to ShakeRun asserts the thread limit whenever it is called.
    ShakeRun(vcl, rec, random, [&] { EXPECT_LE(vcl.Stats.Alive, threads); });
    ExpectOneEventPerTaskThenTheFinalOne(rec, kTasks);
    EXPECT_LE(vcl.Stats.MaxAlive, threads);
  }
}

// --- Converting while adding

namespace {

// Adds `count` scripted tasks and hands each to the run as soon as it is built.
void AddAndHandOver(TScriptedVCL& vcl, const std::string& tone, const std::string& folder,
                    int first, int count) {
  // An ASSERT failing here returns from this helper only, not from the calling test.
  for (int i = first; i < first + count; ++i) {
    int index = vcl.AddTask(tone);
    ASSERT_EQ(index, i) << vcl.LastErrMsg();
    ASSERT_TRUE(vcl.SetOutputFile(index, folder + "/added" + std::to_string(i) + ".flac"))
        << vcl.LastErrMsg();
    // Hands the task to the run at once so it can start while later tasks are still built.
    vcl.HandOverTasks();
  }
}

}  // namespace

TEST_F(Component, TasksAddedWhileTheRunConvertsJoinItInOrder) {
  TScriptedVCL vcl;
  vcl.Default.Packets = 6;
  TRecorder rec;
  rec.Attach(vcl);
  // A run that accepts tasks while converting; it cannot end until EndAdding.
  vcl.StartAdding(2);
  EXPECT_TRUE(vcl.Working());
  EXPECT_TRUE(vcl.Adding());
  // Added on a thread of its own, as the command line does, while this one serves.
  std::atomic<bool> added{false};
  std::thread adding([&] {
    AddAndHandOver(vcl, Tone(), dir.Path(), 0, 3);
    added = true;
  });
  // All three handed tasks ended: three events, none of them final.
  ASSERT_TRUE(ServeUntil([&] { return added && rec.TerminateCount == 3; }));
  adding.join();
  // Every handed task has ended, but more may come: no final event yet.
  Serve(50ms);
  EXPECT_FALSE(rec.Final);
  // A task not handed over waits, and may still be changed or removed.
  int waiting = vcl.AddTask(Tone());
  ASSERT_EQ(waiting, 3);
  Serve(50ms);
  EXPECT_EQ(vcl.Stats.Started, 3);
  // Removing it frees index 3, so the next handed tasks become 3 and 4.
  vcl.RemoveTask(waiting);
  EXPECT_EQ(vcl.TasksCount(), 3);
  // The run's own tasks are not to be changed.
  EXPECT_THROW(vcl.RemoveTask(0), FFmpegException);
  EXPECT_THROW(vcl.Exchange(0, 1), FFmpegException);
  EXPECT_THROW(vcl.SetOutputFile(1, Out(1)), FFmpegException);
  AddAndHandOver(vcl, Tone(), dir.Path(), 3, 2);
  // The run may now end after the tasks handed over so far.
  vcl.EndAdding();
  EXPECT_FALSE(vcl.Adding());
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  ExpectOneEventPerTaskThenTheFinalOne(rec, 5);
  EXPECT_EQ(vcl.Stats.Started, 5);
  EXPECT_LE(vcl.Stats.MaxAlive, 2);
  // The recorder's list is read under its lock, as event threads write it.
  std::lock_guard g(rec.Lock);
  for (const TProgressInfo& p : rec.Progress) EXPECT_TRUE(p.TaskIndex >= 0 && p.TaskIndex < 5);
}

TEST_F(Component, EndAddingWithNothingAddedEndsTheRun) {
  TScriptedVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  vcl.StartAdding(1);
  // Nothing was handed over, so ending the adding ends the run with only the final event.
  vcl.EndAdding();
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  EXPECT_TRUE(vcl.Terminated());
  vcl.ClearTasks();
  EXPECT_FALSE(vcl.Working());
}

// A stop while files are still being added ends the run's tasks; tasks handed over afterwards
// end at once as stopped, and the run ends once the adding has.
TEST_F(Component, TasksHandedOverAfterAStopEndAsStopped) {
  TScriptedVCL vcl;
  // 400 × 2 ms is about 0.8 s, so task 0 is still converting when the stop comes.
  vcl.Default.Packets = 400;
  TRecorder rec;
  rec.Attach(vcl);
  vcl.StartAdding(1);
  AddAndHandOver(vcl, Tone(), dir.Path(), 0, 2);
  ASSERT_TRUE(ServeUntil([&] { return vcl.Stats.Started >= 1; }));
  vcl.Stop(true);
  // Task 2 is handed over after the stop and ends at once as stopped.
  AddAndHandOver(vcl, Tone(), dir.Path(), 2, 1);
  vcl.EndAdding();
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  ExpectOneEventPerTaskThenTheFinalOne(rec, 3);
  // Task 1 never started: the single thread was busy with task 0 until the stop.
  EXPECT_EQ(vcl.Stats.Started, 1);
  std::lock_guard g(rec.Lock);
  for (const TTerminateInfo& t : rec.Terminates) {
    if (t.TaskIndex >= 0) {
      EXPECT_FALSE(t.Finished) << t.TaskIndex;
    }
  }
}

// Adding on one thread while the main thread pauses, resumes and stops at random: every task
// gets one event, the final one comes last, never more tasks at once than threads.
TEST_F(Component, StressAddingWhileRandomPauseResumeStop) {
  std::mt19937 random(777);
  std::string tone = Tone();
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    TScriptedVCL vcl;
    vcl.Default.Packets = 6;
    vcl.Default.PacketTime = 300us;
    vcl.SetProgressInterval(100);
    vcl.SetTriggerEventInMainThread(run % 2 == 0);
    // The queue is created every run but set on the component only in runs 3 and 7; taking from it
    // costs nothing in the other runs.
    auto queue = std::make_shared<TProgressQueue>();
    if (run % 4 == 3) vcl.SetProgressQueue(queue);
    TRecorder rec;
    rec.Attach(vcl);
    const int kTasks = 16;
    int threads = 1 + run % 3;
    vcl.StartAdding(threads);
    std::thread adding([&] {
      for (int i = 0; i < kTasks; ++i) {
        int index = vcl.AddTask(tone);
        EXPECT_EQ(index, i) << vcl.LastErrMsg();
        // Tasks 4, 9 and 14 get no output and fail at start.
        if (i % 5 != 4)
          vcl.SetOutputFile(
              index, dir.Path() + "/s" + std::to_string(run) + "_" + std::to_string(i) + ".flac");
        // Tasks 1, 4, 7, 10 and 13 wait for the next task's HandOverTasks; the last task, 15,
        // calls it.
        if (i % 3 != 1) vcl.HandOverTasks();
        // Drains the queue from the adding thread, as a caller using a queue would.
        queue->Take();
      }
      vcl.EndAdding();
    });
    ShakeRun(vcl, rec, random, [&] { EXPECT_LE(vcl.Stats.Alive, threads); });
    adding.join();
    ExpectOneEventPerTaskThenTheFinalOne(rec, kTasks);
    EXPECT_LE(vcl.Stats.MaxAlive, threads);
  }
}

// --- Progress queue

TEST(ProgressQueue, KeepsEachTasksLatestReportInTheOrderTasksFirstReported) {
  TProgressQueue queue;
  auto report = [](int task, int64_t position) {
    TProgressInfo info{};
    info.TaskIndex = task;
    info.CurrentDuration = position;
    return info;
  };
  // Task 2 reports first, then 0 and 1; later reports replace earlier ones of the same task.
  for (auto [task, position] : {std::pair{2, 10}, {0, 5}, {2, 30}, {1, 7}, {0, 6}})
    queue.Post(report(task, position));
  std::vector<std::pair<int, int64_t>> taken;
  for (const TProgressInfo& i : queue.Take()) taken.push_back({i.TaskIndex, i.CurrentDuration});
  // Order of first report (2, 0, 1) with each task's latest position (30, 6, 7).
  EXPECT_EQ(taken, (std::vector<std::pair<int, int64_t>>{{2, 30}, {0, 6}, {1, 7}}));
  // Take empties the queue.
  EXPECT_TRUE(queue.Take().empty());
  queue.Post(report(4, 1));
  // Clear drops a pending report.
  queue.Clear();
  EXPECT_TRUE(queue.Take().empty());
}

// With a queue the workers post their progress and go on: the handler is not called and no
// worker waits for the main thread, which here serves nothing until the run has ended.
TEST_F(Component, WithAProgressQueueWorkersNeverWaitForTheMainThread) {
  TScriptedVCL vcl;
  vcl.Default.Packets = 10;
  vcl.SetProgressInterval(100);
  TRecorder rec;
  rec.Attach(vcl);
  auto queue = std::make_shared<TProgressQueue>();
  vcl.SetProgressQueue(queue);
  AddTasks(vcl, 3);
  vcl.Start(2);
  // Only sleeps, never serves: workers that waited for the main thread would stall here until the
  // deadline.
  auto end = std::chrono::steady_clock::now() + 30s;
  while (vcl.Stats.Packets < 30 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  // 3 tasks × 10 packets, all counted without serving.
  EXPECT_EQ(vcl.Stats.Packets, 30);
  std::vector<TProgressInfo> taken = queue->Take();
  // With a queue set the handler is never called; reports go only to the queue.
  EXPECT_EQ(rec.ProgressCount, 0);
  // One report per task at most: the latest.
  ASSERT_FALSE(taken.empty());
  std::set<int> tasks;
  for (const TProgressInfo& i : taken) {
    EXPECT_TRUE(i.TaskIndex >= 0 && i.TaskIndex < 3);
    // insert returns false on a repeat, which would mean two reports for one task.
    EXPECT_TRUE(tasks.insert(i.TaskIndex).second);
  }
  // Serving delivers the terminate events so the run can end.
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
}
