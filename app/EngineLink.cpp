/*
 * TEngineLink forwards each IConversionEngine call to a TFFmpegVCL it references but does not own.
 * Adding files and building tasks go through the job layer's functions with that component.
 * NewEngine returns a TOwnEngine, which holds its own component.
 */
#include "app/EngineLink.h"

#include "engine/ConvertRun.h"
#include "engine/FFmpegVCL.h"
#include "platform/Bitmap.h"

namespace app {

bool TEngineLink::Preview() const {
  return FEngine.Preview();
}

void TEngineLink::SetPreview(bool on) {
  FEngine.SetPreview(on);
}

void TEngineLink::DetachEvents() {
  FEngine.SetOnCustomHook(nullptr);
  FEngine.SetOnPreviewBitmap(nullptr);
  FEngine.SetOnProgress(nullptr);
  FEngine.SetOnTerminate(nullptr);
  FEngine.SetProgressQueue(nullptr);
}

void TEngineLink::Stop(bool wait) {
  FEngine.Stop(wait);
}

bool TEngineLink::LibrariesLoaded() const {
  return FEngine.AVLibLoaded();
}

bool TEngineLink::LoadLibraries(const std::string& folder) {
  return FEngine.LoadAVLib(folder);
}

std::string TEngineLink::LastErrMsg() const {
  return FEngine.LastErrMsg();
}

jobs::TAddResult TEngineLink::Add(jobs::TJobList& list, const std::string& file,
                                  const jobs::TAddSettings& settings) {
  return jobs::AddJob(FEngine, list, file, settings);
}

void TEngineLink::SetOpeningAbortFlag(const std::atomic<bool>* flag) {
  ::SetOpeningAbortFlag(flag);
}

void TEngineLink::RemoveTask(int task) {
  FEngine.RemoveTask(task);
}

void TEngineLink::ClearTasks() {
  FEngine.ClearTasks();
}

std::vector<jobs::TBuildFailure> TEngineLink::BuildTasks(jobs::TJobList& list,
                                                         const jobs::TRunSettings& settings) {
  return jobs::BuildTasksFromRows(FEngine, list, settings);
}

int TEngineLink::TasksCount() const {
  return FEngine.TasksCount();
}

void TEngineLink::AttachRunEvents(std::shared_ptr<TProgressQueue> progress,
                                  std::function<void(const TTerminateInfo&)> terminate) {
  FEngine.SetProgressQueue(std::move(progress));
  // Progress reaches the window only through the queue; the direct progress callback is cleared.
  FEngine.SetOnProgress(nullptr);
  if (terminate)
    FEngine.SetOnTerminate([terminate = std::move(terminate)](
                               TCustomFFmpegVCL*, const TTerminateInfo& info) { terminate(info); });
  else
    FEngine.SetOnTerminate(nullptr);
}

void TEngineLink::Start(int threads, platform::TThreadPriority priority) {
  FEngine.SetThreadPriority(priority);
  FEngine.Start(threads);
}

void TEngineLink::Pause() {
  FEngine.Pause();
}

void TEngineLink::Resume() {
  FEngine.Resume();
}

bool TEngineLink::Running() const {
  // True only between Start and the end of the run: working and not yet terminated.
  return FEngine.Working() && !FEngine.Terminated();
}

namespace {

// The link with its own component.
class TOwnEngine : public TEngineLink {
 public:
  // The base constructor only binds the reference; FComponent is constructed after the base, so
  // the base constructor must not use it.
  TOwnEngine() : TEngineLink(FComponent) {}

 private:
  TFFmpegVCL FComponent;
};

}  // namespace

std::unique_ptr<IConversionEngine> NewEngine() {
  return std::make_unique<TOwnEngine>();
}

const char* PreviewStateName(TPreviewState state) {
  // Indexed by the enum's value, so this order must follow TPreviewState's order.
  static const char* const kNames[] = {"Play", "Pause", "Resume", "Step", "Stop", "End"};
  return kNames[static_cast<int>(state)];
}

void TIdlePlayer::CurrentFrame(platform::TBitmap& picture) {
  // A 0 x 0 picture means no frame.
  picture.SetSize(0, 0);
}

}  // namespace app
