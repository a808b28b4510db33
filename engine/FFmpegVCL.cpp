/*
 * Keeps a list of conversion tasks, each a TFFmpeg with its own option copies and probes per slot.
 * It runs the list either on the calling thread or on up to a given number of worker threads, and
 * relays the converters' progress, preview, hook and terminate callbacks to its own events. The
 * recursive FTerminateLock guards the run counters, and the list while a run may read it. Only one
 * task at a time has its files open for editing (FOpenTask); a run releases it so each task opens
 * its own files. Terminate reports are queued and delivered one at a time, by the Start thread in
 * synchronous mode or by one helper thread per report in thread mode.
 */
#include "engine/FFmpegVCL.h"

#include <algorithm>
#include <utility>

#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"

namespace {

// Floor for the progress interval in ms; TakeNextTask multiplies the value by 1000 for
// ReportInterval.
constexpr int kMinProgressInterval = 100;  // ms
// SetCustomMaxFiles clamps the per-task file count to the range 1..512.
constexpr int kMaxFilesLimit = 512;

// How many progress, preview or hook handlers this thread is running. A waiting Stop from
// inside one would wait for a task that waits for that very handler.
thread_local int tlEventDepth = 0;

// Each handler runs inside one of these, which is how Stop sees that it was called from a handler.
struct TEventScope {
  TEventScope() { ++tlEventDepth; }
  ~TEventScope() { --tlEventDepth; }
  TEventScope(const TEventScope&) = delete;
  TEventScope& operator=(const TEventScope&) = delete;
};

using TTerminateGuard = std::unique_lock<std::recursive_mutex>;

}  // namespace

// --- Progress queue

void TProgressQueue::Post(const TProgressInfo& info) {
  std::lock_guard lock(FLock);
  // At most one waiting report per task: a newer one overwrites the old in place, keeping its
  // position. Posts for tasks 0, 1, 0 leave two entries, task 0 first, holding the third report.
  for (TProgressInfo& waiting : FWaiting)
    if (waiting.TaskIndex == info.TaskIndex) {
      waiting = info;
      return;
    }
  FWaiting.push_back(info);
}

std::vector<TProgressInfo> TProgressQueue::Take() {
  std::vector<TProgressInfo> taken;
  std::lock_guard lock(FLock);
  // The swap hands over every waiting entry and empties the queue in one locked step.
  taken.swap(FWaiting);
  return taken;
}

void TProgressQueue::Clear() {
  std::lock_guard lock(FLock);
  FWaiting.clear();
}

// --- Task

TFFmpeg::TFFmpeg(int maxFiles) : TCustomFFmpeg(maxFiles) {}

TFFmpeg::~TFFmpeg() {
  // The task is stopped and waited for before its probes let go of the inputs.
  StopAndWait();
  DetachProbes();
}

TAVProbe* TFFmpeg::Probe(int input) {
  // An out-of-range input gives null. Otherwise the probe is created on first request and kept in
  // its slot.
  if (input < 0 || input >= MaxFiles()) return nullptr;
  std::unique_ptr<TAVProbe>& probe = Slot(FProbes, input);
  if (!probe) probe = std::make_unique<TAVProbe>();
  return probe.get();
}

template <typename T>
std::unique_ptr<T>& TFFmpeg::Slot(std::vector<std::unique_ptr<T>>& slots, int slot) {
  // Grows the vector so the index exists; new entries are empty.
  if (slot >= static_cast<int>(slots.size())) slots.resize(slot + 1);
  return slots[slot];
}

const TInputOptions* TFFmpeg::InputOptions(int slot) const {
  // Unlike Slot these never grow: a slot never filled gives null.
  if (slot < 0 || slot >= static_cast<int>(FInputOptions.size())) return nullptr;
  return FInputOptions[slot].get();
}

const TOutputOptions* TFFmpeg::OutputOptions(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(FOutputOptions.size())) return nullptr;
  return FOutputOptions[slot].get();
}

void TFFmpeg::AttachProbe(int input) {
  // The probe borrows the task's input context; DetachProbes later only forgets it.
  Probe(input)->SetFileHandle(InputContext(input));
}

void TFFmpeg::DetachProbes() {
  for (auto& probe : FProbes) {
    // Only probes that currently hold a context are touched.
    if (!probe || !probe->FileHandle()) continue;
    try {
      probe->SetFileHandle(nullptr);
    } catch (const FFmpegException&) {
      // The libraries are gone; the borrowed context is only forgotten.
    }
  }
}

void TFFmpeg::CloseFiles() {
  DetachProbes();  // before the inputs they borrow are closed
  TCustomFFmpeg::CloseFiles();
  // A task of the list runs once: its option contexts are not needed any more, and a long list
  // of finished tasks would keep them all.
  FreeOptionContexts();
}

void TFFmpeg::SetPostHookLocked(TPostHook hook, bool on) {
  // FPostHooks is a bit mask with one bit per TPostHook value.
  if (on)
    FPostHooks |= 1u << hook;
  else
    FPostHooks &= ~(1u << hook);
}

// --- Task list

int TFFmpegList::IndexOf(const TFFmpeg* task) const {
  // Linear search by pointer; -1 when the task is not in the list.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == task) return static_cast<int>(i);
  return -1;
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  FItems.push_back(std::move(task));
  // FIndex of each task mirrors its list position. Add, Take and Exchange renumber from the point
  // of change.
  Renumber(Count() - 1);
  return Count() - 1;
}

void TFFmpegList::Delete(int index) {
  Take(index);
}

std::unique_ptr<TFFmpeg> TFFmpegList::Take(int index) {
  // Moved out before the erase so the caller gets ownership; Delete drops it, destroying the task.
  std::unique_ptr<TFFmpeg> task = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
  Renumber(index);
  return task;
}

void TFFmpegList::Exchange(int index1, int index2) {
  std::swap(FItems[index1], FItems[index2]);
  // Only the two swapped positions change their index.
  FItems[index1]->FIndex = index1;
  FItems[index2]->FIndex = index2;
}

void TFFmpegList::Renumber(int from) {
  for (int i = from; i < Count(); ++i) FItems[i]->FIndex = i;
}

std::vector<std::unique_ptr<TFFmpeg>> TFFmpegList::Extract() {
  std::vector<std::unique_ptr<TFFmpeg>> items;
  // The swap leaves the list empty and the caller owning every task.
  items.swap(FItems);
  return items;
}

// --- Component: life cycle and libraries

TCustomFFmpegVCL::TCustomFFmpegVCL() : FAVProbe(std::make_unique<TAVProbe>()) {}

TCustomFFmpegVCL::~TCustomFFmpegVCL() {
  if (IsRunning()) Stop(true);
  // Every task in the list is waited for, including tasks that were not part of a run.
  for (int i = 0; i < FFFmpegList.Count(); ++i) FFFmpegList.Items(i)->StopAndWait();
  // Helper threads call this object's terminate event, so all are joined before the members go.
  JoinHelpers();
  // Converters' callbacks point here; nothing can call them any more.
  std::vector<std::unique_ptr<TFFmpeg>> tasks = FFFmpegList.Extract();
  tasks.clear();
}

bool TCustomFFmpegVCL::LoadAVLib(const std::string& APath) {
  // On failure the loader's message lands in FLastErrMsg.
  return LoadAVLibs(APath, kEngineLibraries, FLastErrMsg);
}

void TCustomFFmpegVCL::UnloadAVLib() {
  // Converting threads run inside the libraries.
  if (IsRunning()) Stop(true);
  // The component's own probe closes its file before the libraries are unloaded.
  FAVProbe->CloseFile();
  FFLoader().Unload(kEngineLibraries);
}

bool TCustomFFmpegVCL::AVLibLoaded() const {
  return FFLoader().Loaded(kEngineLibraries);
}

std::unique_ptr<TFFmpeg> TCustomFFmpegVCL::CreateTask(int AMaxFiles) {
  return std::make_unique<TFFmpeg>(AMaxFiles);
}

// --- Settings

void TCustomFFmpegVCL::SetCustomMaxFiles(int AValue) {
  // For example 0 becomes 1 and 1000 becomes 512.
  FCustomMaxFiles = std::clamp(AValue, 1, kMaxFilesLimit);
}

void TCustomFFmpegVCL::SetProgressInterval(int AValue) {
  // For example 20 becomes 100.
  FProgressInterval = std::max(AValue, kMinProgressInterval);
}

void TCustomFFmpegVCL::SetProgressQueue(std::shared_ptr<TProgressQueue> AQueue) {
  // DoProgress reads this pointer from converting threads. Setting null makes progress go to the
  // OnProgress event again.
  std::lock_guard lock(FProgressQueueLock);
  FProgressQueue = std::move(AQueue);
}

void TCustomFFmpegVCL::SetPreview(bool AValue) {
  // Stored for tasks added later; SetPostHooks applies it to tasks already in the list.
  FPreview = AValue;
  SetPostHooks(phPreview, AValue);
}

void TCustomFFmpegVCL::SetPreviewBitmap(bool AValue) {
  FPreviewBitmap = AValue;
  SetPostHooks(phBitmap, AValue);
}

void TCustomFFmpegVCL::SetPostHooks(TPostHook AHook, bool AValue) {
  // A converter holds the post-hook lock while its preview event waits for the main thread.
  std::unique_lock lock(PostHookLock(), std::defer_lock);
  // Every task is updated under a single hold of the post-hook lock.
  LockServing(lock);
  for (int i = 0; i < FFFmpegList.Count(); ++i)
    FFFmpegList.Items(i)->SetPostHookLocked(AHook, AValue);
}

// --- Building the list

void TCustomFFmpegVCL::CheckWorking(const char* AWord) const {
  // AWord is put into the message, as in "Cannot Exchange while working.".
  if (FWorking) throw FFmpegException::Fmt("Cannot %s while working.", AWord);
}

void TCustomFFmpegVCL::CheckChangeable(const char* AWord, int AIndex) const {
  // While a run is open for adding, tasks at or beyond FRunTasks are not yet handed to the run and
  // may still be changed.
  if (FAddingOpen && AIndex >= FRunTasks) return;
  CheckWorking(AWord);
}

TFFmpeg* TCustomFFmpegVCL::TaskAt(int AIndex) {
  if (AIndex >= 0 && AIndex < FFFmpegList.Count()) return FFFmpegList.Items(AIndex);
  // Only the message is set; the callers turn null into a failure.
  FLastErrMsg = StrFmt("Invalid task index %d", AIndex);
  return nullptr;
}

namespace {

// Opens one more input of a task and lets the slot's probe borrow it; false with the message.
bool OpenTaskInput(TFFmpeg& task, const std::string& fileName, TInputOptions* options,
                   std::string* error, std::unique_ptr<TInputOptions>* stored) {
  // The new input takes the next free slot, which is the count before the add.
  int slot = task.InputCount();
  if (slot >= task.MaxFiles()) {
    *error = StrFmt("max input files %d reached", task.MaxFiles());
    return false;
  }
  // A stale copy is cleared first, so a failed add leaves no options recorded for the slot.
  stored->reset();
  if (!task.AddInputFile(fileName, options)) {
    *error = task.LastErrMsg();
    return false;
  }
  // The copy is what InputOptions and TaskBuiltWith read back.
  if (options) *stored = std::make_unique<TInputOptions>(*options);
  return true;
}

}  // namespace

int TCustomFFmpegVCL::AddTask(const std::string& AFileName, TInputOptions* AOptions) {
  // Checked with the index the new task would get, so an open adding run lets it pass.
  CheckChangeable("AddTask", FFFmpegList.Count());
  try {
    // Without the libraries nothing can be reset or opened.
    if (!AVLibLoaded()) throw FFmpegException("The FFmpeg libraries are not loaded");
    std::unique_ptr<TFFmpeg> task = CreateTask(FCustomMaxFiles);
    // The new task takes the component's current verbose and preview settings.
    task->Reset();
    task->SetVerbose(FVerbose);
    task->SetPostHook(phPreview, FPreview);
    task->SetPostHook(phBitmap, FPreviewBitmap);
    TFFmpeg* t = task.get();
    t->OnPreviewBitmap = [this, t](platform::TBitmap* bitmap, int frame, int64_t pts) {
      DoPreviewBitmap(t, bitmap, frame, pts);
    };
    // Only one task keeps files open, so the previous one releases its files before the new task
    // opens its first input.
    ReleaseOpenTask();
    // On failure the unadded task is destroyed on return.
    if (!OpenTaskInput(*t, AFileName, AOptions, &FLastErrMsg, &TFFmpeg::Slot(t->FInputOptions, 0)))
      return -1;
    FOpenTask = t;
    t->OnProgress = [this, t](int file, int frame, int fps, float q, float rate, int64_t size,
                              int64_t current, int64_t total) {
      DoProgress(t, file, frame, fps, q, rate, size, current, total);
    };
    t->OnTerminate = [this, t] { DoTerminate(t); };
    // When not working, no converting thread reads the list, so no lock is taken.
    if (!FWorking) return FFFmpegList.Add(std::move(task));
    // Converting threads of an adding run read the list.
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);
    // The returned index is the new task's list position.
    return FFFmpegList.Add(std::move(task));
  } catch (const FFmpegException& e) {
    // Any FFmpegException from creating, resetting or opening gives -1 with its text in
    // FLastErrMsg.
    FLastErrMsg = e.what();
    return -1;
  }
}

int TCustomFFmpegVCL::AddTask(const std::string& AFileName, const std::string& AExtOptions) {
  TInputOptions options = InputOptionsFromText(AExtOptions);
  return AddTask(AFileName, &options);
}

bool TCustomFFmpegVCL::AddInputFile(int ATaskIndex, const std::string& AFileName,
                                    TInputOptions* AOptions) {
  CheckChangeable("AddInputFile", ATaskIndex);
  TFFmpeg* task = TaskAt(ATaskIndex);
  // The task's files must be open before another input is added; another task's open files are
  // released first.
  if (!task || !OpenTaskFiles(task)) return false;
  int slot = task->InputCount();
  std::unique_ptr<TInputOptions> unused;
  // With every slot taken, OpenTaskInput fails anyway. A throwaway holder keeps the option list
  // from growing past MaxFiles.
  auto* stored = slot < task->MaxFiles() ? &TFFmpeg::Slot(task->FInputOptions, slot) : &unused;
  try {
    return OpenTaskInput(*task, AFileName, AOptions, &FLastErrMsg, stored);
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    // After a throw, the slot keeps no options for the failed input.
    stored->reset();
    return false;
  }
}

bool TCustomFFmpegVCL::AddInputFile(int ATaskIndex, const std::string& AFileName,
                                    const std::string& AExtOptions) {
  TInputOptions options = InputOptionsFromText(AExtOptions);
  return AddInputFile(ATaskIndex, AFileName, &options);
}

bool TCustomFFmpegVCL::SetOutputFile(int ATaskIndex, const std::string& AFileName,
                                     TOutputOptions* AOptions) {
  CheckChangeable("SetOutputFile", ATaskIndex);
  TFFmpeg* task = TaskAt(ATaskIndex);
  if (!task || !OpenTaskFiles(task)) return false;
  int slot = task->OutputCount();
  if (slot >= task->MaxFiles()) {
    FLastErrMsg = StrFmt("max output files %d reached", task->MaxFiles());
    return false;
  }
  std::unique_ptr<TOutputOptions>& stored = TFFmpeg::Slot(task->FOutputOptions, slot);
  // A stale copy is cleared so a failed set leaves none.
  stored.reset();
  try {
    if (!task->SetOutputFile(AFileName, AOptions)) {
      FLastErrMsg = task->LastErrMsg();
      return false;
    }
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    return false;
  }
  // The copy is stored only after the output was set successfully.
  if (AOptions) stored = std::make_unique<TOutputOptions>(*AOptions);
  // The hook handler is installed only when the output's options ask for it.
  if (AOptions && AOptions->CustomHook) {
    task->OnCustomHook = [this, task](platform::TBitmap* bitmap, int frame, int64_t pts,
                                      bool& update, bool& stop) {
      DoCustomHook(task, bitmap, frame, pts, update, stop);
    };
  }
  return true;
}

bool TCustomFFmpegVCL::SetOutputFile(int ATaskIndex, const std::string& AFileName,
                                     const std::string& AExtOptions) {
  TOutputOptions options = OutputOptionsFromText(AExtOptions);
  return SetOutputFile(ATaskIndex, AFileName, &options);
}

void TCustomFFmpegVCL::ClearTasks() {
  // A finished run still leaves FWorking set. ClearTasks, allowed once IsRunning is false, resets
  // the run counters and FWorking.
  if (IsRunning()) throw FFmpegException("Cannot ClearTasks while working.");
  std::vector<std::unique_ptr<TFFmpeg>> tasks;
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);  // the last terminate step has left
    // Tasks are taken out under the lock but destroyed after it is released.
    tasks = FFFmpegList.Extract();
    FOpenTask = nullptr;
    FCompleteTasks = 0;
    FCurrentTask = -1;
    FPendingTasks = 0;
    FThreadMode = false;
    FPaused = false;
    FStopped = false;
    FRunTasks = 0;
    FRunning = 0;
    FTerminated = false;
    FWorking = false;
  }
  FLastErrMsg.clear();
  tasks.clear();  // each waits for the tail of its thread
  // Helper threads that have finished are joined.
  ReapHelpers();
}

void TCustomFFmpegVCL::Exchange(int AIndex1, int AIndex2) {
  CheckWorking("Exchange");
  // Both indices are checked; an invalid one sets FLastErrMsg and nothing is swapped.
  if (TaskAt(AIndex1) && TaskAt(AIndex2)) FFFmpegList.Exchange(AIndex1, AIndex2);
}

void TCustomFFmpegVCL::RemoveTask(int AIndex) {
  CheckChangeable("RemoveTask", AIndex);
  TFFmpeg* task = TaskAt(AIndex);
  if (!task) return;
  // The open-task pointer is dropped before the task it points to is destroyed.
  if (task == FOpenTask) FOpenTask = nullptr;
  std::unique_ptr<TFFmpeg> removed;
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    // The lock is needed only while working, when converting threads read the list.
    if (FWorking) LockServing(lock);
    // The removed task is destroyed when the function returns, after the lock is released; later
    // tasks are renumbered.
    removed = FFFmpegList.Take(AIndex);
  }
}

bool TCustomFFmpegVCL::TaskBuiltWith(int ATaskIndex, const TInputOptions& AInput,
                                     const TOutputOptions& AOutput) const {
  // Needs exactly one input and one output whose stored copies equal the given records: a task
  // with a second input gives false.
  if (FWorking || ATaskIndex < 0 || ATaskIndex >= FFFmpegList.Count()) return false;
  const TFFmpeg* task = FFFmpegList.Items(ATaskIndex);
  const TInputOptions* input = task->InputOptions(0);
  const TOutputOptions* output = task->OutputOptions(0);
  return input && output && !task->InputOptions(1) && !task->OutputOptions(1) && *input == AInput &&
         *output == AOutput;
}

TAVProbe* TCustomFFmpegVCL::TaskProbe(int ATaskIndex, int AInputIndex) {
  if (ATaskIndex < 0 || ATaskIndex >= FFFmpegList.Count()) return nullptr;
  TFFmpeg* task = FFFmpegList.Items(ATaskIndex);
  TAVProbe* probe = task->Probe(AInputIndex);
  // A task of a run keeps its files as the run has them.
  if (!probe || (FWorking && ATaskIndex < FRunTasks) || probe->FileHandle()) return probe;
  // Files are opened and the probe attached only if that input exists; otherwise the probe comes
  // back without a file.
  if (OpenTaskFiles(task) && AInputIndex < task->InputCount()) task->AttachProbe(AInputIndex);
  return probe;
}

void TCustomFFmpegVCL::ReleaseOpenTask() {
  if (!FOpenTask) return;
  // Probes are detached before the files close, as they borrow the input contexts.
  FOpenTask->DetachProbes();
  FOpenTask->ReleaseFiles();
  FOpenTask = nullptr;
}

bool TCustomFFmpegVCL::OpenTaskFiles(TFFmpeg* ATask) {
  // The task already open is not reopened.
  if (ATask == FOpenTask) return true;
  ReleaseOpenTask();
  try {
    // Reopening can throw; then no task is left open.
    ATask->ReopenFiles();
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    return false;
  }
  FOpenTask = ATask;
  return true;
}

// --- The run

void TCustomFFmpegVCL::Start(int AThreadCount) {
  CheckWorking("StartTask");
  ReleaseOpenTask();  // every task opens its files on its own thread when it runs
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);
    // Counters are reset under the lock. A thread count of 0 or less means a synchronous run.
    BeginRun(AThreadCount, FFFmpegList.Count());
    if (FFFmpegList.Count() == 0) {
      // Nothing to run: the run ends at once, so it can be cleared.
      FTerminated = true;
      // A report with task index -1 announces the end of the whole run.
      if (FOnTerminate.Assigned()) QueueTerminate({-1, true, false, {}});
    } else if (FThreadMode) {
      LaunchTasks();
    }
  }
  // A synchronous run executes on this thread after the lock is released.
  if (!FThreadMode) RunSynchronously();
}

void TCustomFFmpegVCL::BeginRun(int AThreadCount, int ATasks) {
  FCompleteTasks = 0;
  FCurrentTask = 0;
  FPendingTasks = ATasks;
  FRunTasks = ATasks;
  FTerminated = false;
  FThreadMode = AThreadCount > 0;
  // For example Start(0) runs synchronously with no slots, and Start(3) runs with three slots.
  FThreadSlots = std::max(AThreadCount, 0);
  FRunning = 0;
  FPaused = false;
  FStopped = false;
  // FWorking stays set after the run ends, until ClearTasks.
  FWorking = true;
}

void TCustomFFmpegVCL::StartAdding(int AThreadCount) {
  CheckWorking("StartTask");
  if (AThreadCount < 1) throw FFmpegException("A run that is adding needs worker threads");
  ReleaseOpenTask();
  // Tasks of the list from before join the run too.
  TTerminateGuard lock(FTerminateLock, std::defer_lock);
  LockServing(lock);
  // FRunTasks marks how many list entries have been handed to the run.
  BeginRun(AThreadCount, FFFmpegList.Count());
  FAddingOpen = true;
  LaunchTasks();
}

// Tasks appended since the last hand-over, from FRunTasks to the end, become pending. For example
// FRunTasks 2 with 5 tasks adds 3 pending and sets FRunTasks to 5. If the run was stopped, each of
// these tasks is instead marked and given its terminate through StopTask once the lock is
// released.
void TCustomFFmpegVCL::HandOverTasks() {
  if (!FAddingOpen) return;
  // The worker opens its task's files on its own thread.
  ReleaseOpenTask();
  std::vector<TFFmpeg*> stopped;
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);
    int count = FFFmpegList.Count();
    for (int i = FRunTasks; i < count; ++i) {
      if (!FStopped) {
        ++FPendingTasks;
        continue;
      }
      FFFmpegList.Items(i)->FStopIssued = true;
      stopped.push_back(FFFmpegList.Items(i));
    }
    FRunTasks = count;
    LaunchTasks();
  }
  // As Stop ends the tasks that had not started: each on a helper thread.
  for (TFFmpeg* task : stopped) task->StopTask(false);
}

void TCustomFFmpegVCL::EndAdding() {
  if (!FAddingOpen) return;
  HandOverTasks();
  TTerminateGuard lock(FTerminateLock, std::defer_lock);
  LockServing(lock);
  // Once adding is closed, the run ends here if every task has terminated; otherwise the last
  // DoTerminate ends it.
  FAddingOpen = false;
  EndRunIfDone();
}

void TCustomFFmpegVCL::EndRunIfDone() {
  // FTerminated makes the end-of-run report happen once. With 4 run tasks, 4 complete and none
  // pending, it is queued.
  if (FAddingOpen || FPendingTasks > 0 || FCompleteTasks < FRunTasks || FTerminated) return;
  if (FOnTerminate.Assigned()) QueueTerminate({-1, true, false, {}});
  FTerminated = true;
}

void TCustomFFmpegVCL::LaunchTasks() {
  // A task that fails at once can reach DoTerminate and LaunchTasks on this same thread; the flag
  // leaves the launching to the outer loop.
  if (FLaunching) return;  // this thread is already launching further up; it goes on
  FLaunching = true;
  // Keeps up to FThreadSlots tasks running. With 2 slots and 5 pending, two start now and
  // DoTerminate starts the rest as tasks end.
  while (FThreadMode && FRunning < FThreadSlots && FPendingTasks > 0) {
    TFFmpeg* task = TakeNextTask();
    // FLaunched marks the tasks counted in FRunning, so DoTerminate decrements it only for those.
    task->FLaunched = true;
    ++FRunning;
    StartThreadTask(task);
  }
  FLaunching = false;
}

TFFmpeg* TCustomFFmpegVCL::TakeNextTask() {
  --FPendingTasks;
  // Tasks start in list order; every index below FCurrentTask has started.
  TFFmpeg* task = FFFmpegList.Items(FCurrentTask);
  ++FCurrentTask;  // before the start: a task that fails at once counts as started
  task->ReportInterval = int64_t{FProgressInterval} * 1000;
  return task;
}

void TCustomFFmpegVCL::StartThreadTask(TFFmpeg* ATask) {
  // The last tasks of a run leave threads idle: such a task encodes beside its decoding.
  ATask->SetSideBySide(FPendingTasks == 0 && FRunning < FThreadSlots);
  // A task started during a pause is paused right away.
  if (ATask->StartConvert(true, FThreadPriority) && FPaused) ATask->Pause();
}

void TCustomFFmpegVCL::RunSynchronously() {
  for (;;) {
    TFFmpeg* task = nullptr;
    {
      TTerminateGuard lock(FTerminateLock, std::defer_lock);
      LockServing(lock);
      // The task is taken under the lock, and its body runs without it.
      if (FPendingTasks > 0) task = TakeNextTask();
    }
    if (task) {
      task->StartConvert(false, FThreadPriority);  // the body runs here, without the lock
      // Reports queued by this task are delivered on this thread before the next task.
      DeliverQueuedTerminates();
      continue;
    }
    // Tasks stopped before they ran terminate on helper threads of their own.
    FQueued.Reset();
    DeliverQueuedTerminates();
    if (FTerminated) break;
    platform::WaitServing(FQueued);
  }
  DeliverQueuedTerminates();
}

void TCustomFFmpegVCL::Pause() {
  TTerminateGuard lock(FTerminateLock, std::defer_lock);
  LockServing(lock);
  // Pausing applies only in thread mode.
  if (!IsRunning() || !FThreadMode) return;
  FPaused = true;
  // Only started tasks are paused; tasks started later see FPaused.
  for (int i = 0; i < FCurrentTask; ++i) FFFmpegList.Items(i)->Pause();
}

void TCustomFFmpegVCL::Resume() {
  TTerminateGuard lock(FTerminateLock, std::defer_lock);
  LockServing(lock);
  FPaused = false;
  // FCurrentTask is -1 after ClearTasks, when there is nothing to resume.
  if (FCurrentTask < 0) return;
  for (int i = 0; i < FCurrentTask; ++i) FFFmpegList.Items(i)->Resume();
}

void TCustomFFmpegVCL::Stop(bool AWait) {
  struct TStopItem {
    TFFmpeg* Task;
    bool Started;
    bool Issue;  // not started: this stop gives it its terminate step (an earlier one did not)
  };
  std::vector<TStopItem> items;
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);
    if (!IsRunning()) return;
    // With no pending tasks, DoTerminate ends the run instead of launching more.
    FPendingTasks = 0;  // nothing more is launched
    FPaused = false;
    FStopped = true;
    for (int i = 0; i < FRunTasks; ++i) {
      TFFmpeg* task = FFFmpegList.Items(i);
      bool started = i < FCurrentTask;
      // A task not yet started gets StopTask only once; FStopIssued, also set by HandOverTasks,
      // blocks a second one.
      items.push_back({task, started, !started && !task->FStopIssued});
      if (!started) task->FStopIssued = true;
    }
  }
  // Called from a handler, Stop still signals every task but does not wait.
  bool wait = AWait && tlEventDepth == 0;
  for (const TStopItem& item : items) {
    if (item.Started) {
      // Tasks that have already terminated are skipped.
      if (!item.Task->Terminated()) item.Task->Stop(wait);
    } else {
      if (item.Issue) item.Task->StopTask(false);  // terminates on a helper thread
      // DoTerminate sets FTerminateDone after its bookkeeping, so waiting here covers the whole
      // terminate step.
      if (wait) platform::WaitServing(item.Task->FTerminateDone);
    }
  }
}

// --- The converters' callbacks

void TCustomFFmpegVCL::RunEvent(const std::function<void()>& AEvent) {
  auto run = [&AEvent] {
    TEventScope scope;
    AEvent();
  };
  // With FTriggerEventInMainThread set, a call from another thread goes through Synchronize;
  // otherwise the handler runs on the calling thread.
  if (FTriggerEventInMainThread && !platform::IsMainThread())
    platform::Synchronize(run);
  else
    run();
}

void TCustomFFmpegVCL::DoProgress(TFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS,
                                  float AQuality, float ABitRate, int64_t ACurrentSize,
                                  int64_t ACurrentDuration, int64_t ATotalDuration) {
  std::shared_ptr<TProgressQueue> queue;
  {
    std::lock_guard lock(FProgressQueueLock);
    // The shared_ptr is copied under the lock, so the queue stays alive if it is replaced
    // meanwhile.
    queue = FProgressQueue;
  }
  if (queue) {
    // With a queue, no event is raised: the report is posted and merged per task.
    queue->Post({ATask->FIndex, AFileIndex, AFrameNumber, AFPS, AQuality, ABitRate, ACurrentSize,
                 ACurrentDuration, ATotalDuration});
    return;
  }
  if (!FOnProgress.Assigned()) return;
  // FProgressInfo is shared, so the lock is held through the handler and no other converter
  // overwrites it mid-call.
  std::unique_lock lock(FProgressLock, std::defer_lock);
  LockServing(lock);
  FProgressInfo = {ATask->FIndex, AFileIndex,   AFrameNumber,     AFPS,          AQuality,
                   ABitRate,      ACurrentSize, ACurrentDuration, ATotalDuration};
  RunEvent([this] { FOnProgress.Call(this, &FProgressInfo); });
}

void TCustomFFmpegVCL::DoPreviewBitmap(TFFmpeg* ATask, platform::TBitmap* ABitmap, int AFrameNumber,
                                       int64_t APTS) {
  if (!FOnPreviewBitmap.Assigned()) return;
  std::unique_lock lock(FPreviewLock, std::defer_lock);
  LockServing(lock);
  // As with progress, FPreviewLock keeps the shared FPreviewInfo unchanged until the handler
  // returns.
  FPreviewInfo = {ATask->FIndex, ABitmap, AFrameNumber, APTS};
  RunEvent([this] { FOnPreviewBitmap.Call(this, std::as_const(FPreviewInfo)); });
}

void TCustomFFmpegVCL::DoCustomHook(TFFmpeg* ATask, platform::TBitmap* ABitmap, int AFrameNumber,
                                    int64_t APTS, bool& AUpdate, bool& AStopHook) {
  if (!FOnCustomHook.Assigned()) return;
  std::unique_lock lock(FHookLock, std::defer_lock);
  LockServing(lock);
  FHookInfo = {ATask->FIndex, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook};
  {
    std::unique_lock<std::mutex> canvas;
    // With a bitmap, its canvas stays locked for the whole handler.
    if (ABitmap) canvas = std::unique_lock(ABitmap->CanvasLock());
    TEventScope scope;
    FOnCustomHook.Call(this, &FHookInfo);
  }
  // The handler may change Update and StopHook in FHookInfo; they go back to the converter through
  // its references.
  AUpdate = FHookInfo.Update;
  AStopHook = FHookInfo.StopHook;
}

void TCustomFFmpegVCL::DoTerminate(TFFmpeg* ATask) {
  {
    TTerminateGuard lock(FTerminateLock, std::defer_lock);
    LockServing(lock);
    // The first written name, or an empty string when nothing was written, goes into the report.
    if (FOnTerminate.Assigned())
      QueueTerminate({ATask->FIndex, ATask->Finished(), ATask->FatalException(),
                      ATask->FatalMessage(),
                      ATask->WrittenNames().empty() ? std::string() : ATask->WrittenNames()[0],
                      ATask->RunWarning(), ATask->OutputVerified(), ATask->OutputLoudness()});
    ++FCompleteTasks;
    // Only launched tasks free a running slot.
    if (ATask->FLaunched) {
      ATask->FLaunched = false;
      --FRunning;
    }
    // With nothing pending the run may end here; otherwise the freed slot starts the next task.
    if (FPendingTasks == 0)
      EndRunIfDone();
    else
      LaunchTasks();  // keeps the number of running tasks
  }
  // Signalled after the lock is released: FTerminateDone lets a waiting Stop go on, and FQueued
  // wakes the synchronous loop.
  ATask->FTerminateDone.Set();
  FQueued.Set();
}

// --- Terminate delivery

void TCustomFFmpegVCL::QueueTerminate(const TTerminateInfo& AInfo) {
  {
    std::lock_guard lock(FQueueLock);
    FQueue.push_back(AInfo);
  }
  // In synchronous mode no helper thread is made.
  if (!FThreadMode) return;  // the thread in Start delivers
  // Finished helpers are joined first so the list does not keep growing.
  ReapHelpers();
  std::lock_guard lock(FHelpersLock);
  // The list keeps each node's address fixed, so the thread's reference to its helper stays valid.
  // Each helper delivers the oldest queued report, not necessarily the one that made it.
  THelper& helper = FHelpers.emplace_back();
  helper.Thread = std::thread([this, &helper] {
    DeliverNextTerminate();
    helper.Done = true;
  });
}

void TCustomFFmpegVCL::DeliverNextTerminate() {
  std::unique_lock deliver(FDeliverLock, std::defer_lock);
  // FDeliverLock runs one OnTerminate at a time, in queue order.
  LockServing(deliver);
  TTerminateInfo info;
  {
    std::lock_guard lock(FQueueLock);
    if (FQueue.empty()) return;  // delivered by a synchronous run meanwhile
    info = std::move(FQueue.front());
    FQueue.pop_front();
  }
  try {
    FOnTerminate.Call(this, std::as_const(info));
  } catch (const std::exception& e) {
    FFLogger().LogFmt(this, llError, "Error occurs OnTerminate: %s", e.what());
  }
}

void TCustomFFmpegVCL::DeliverQueuedTerminates() {
  // Each call delivers one report, until the queue is empty.
  for (;;) {
    {
      std::lock_guard lock(FQueueLock);
      if (FQueue.empty()) return;
    }
    DeliverNextTerminate();
  }
}

void TCustomFFmpegVCL::ReapHelpers() {
  std::list<THelper> done;
  {
    std::lock_guard lock(FHelpersLock);
    for (auto it = FHelpers.begin(); it != FHelpers.end();) {
      // next is saved first, because splice moves the node out of FHelpers.
      auto next = std::next(it);
      if (it->Done) done.splice(done.end(), FHelpers, it);
      it = next;
    }
  }
  // Joined outside FHelpersLock.
  for (THelper& h : done) h.Thread.join();  // they have returned, or are about to
}

void TCustomFFmpegVCL::JoinHelpers() {
  // The loop repeats because handlers run while joining may queue new helpers.
  for (;;) {
    std::list<THelper> helpers;
    {
      std::lock_guard lock(FHelpersLock);
      helpers.splice(helpers.end(), FHelpers);
    }
    if (helpers.empty()) return;
    for (THelper& h : helpers) {
      if (h.Thread.get_id() == std::this_thread::get_id()) {
        h.Thread.detach();  // destroyed from its own terminate handler
        continue;
      }
      // Between 1 ms sleeps the wait serves pending main-thread work.
      while (!h.Done) {
        platform::ServePendingIfMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      h.Thread.join();
    }
  }
}
