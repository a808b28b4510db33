// brenvoflac-cli: the converter from a terminal, on the same engine and the same format data
// as the window, so the same choice makes the same task.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/FFmpegLogger.h"
#include "cli/CliOptions.h"
#include "cli/CliSignals.h"
#include "engine/FFmpegVCL.h"
#include "jobs/AddJob.h"
#include "jobs/AlbumGain.h"
#include "jobs/FailureText.h"
#include "jobs/RunStatus.h"
#include "platform/MainThread.h"
#include "presets/AppSettings.h"

namespace {

using namespace presets;
using cli::EscapeForTerminal;

std::mutex gOutLock;  // one writer of the terminal at a time
std::atomic<bool> gAdding{false};

void PrintLine(FILE* f, const std::string& text) {
  std::lock_guard lock(gOutLock);
  fprintf(f, "%s\n", text.c_str());
  fflush(f);
}

std::string TimeText(int64_t us) {
  int64_t s = us / 1000000;
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 24),
           static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

// The libraries' own errors reach the terminal (the engine's failures are reported per file),
// and so do the engine's warnings about a file's options while it is added.
void AttachLog() {
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([](const void* sender, uint32_t, TLogLevel level, const std::string& msg) {
    if (msg.empty()) return;
    if (sender == &FFLogger() && level <= llError)
      PrintLine(stderr, "  " + EscapeForTerminal(msg));
    else if (sender != &FFLogger() && level == llWarning && gAdding)
      PrintLine(stderr, "  警告：" + EscapeForTerminal(msg));
  });
}

// The files are added on a thread of their own while the engine converts: each task is handed
// to the run as soon as its file is added, so the workers start on the first file while later
// ones are still being opened. What the terminal shows stays as a run after the whole add would
// show it: the add's messages, then the results, which wait until every file is added.
class TCliRun {
 public:
  explicit TCliRun(const cli::TCliOptions& o) : FOptions(o) {}
  int Run();

 private:
  int AddFile(const std::string& file, const jobs::TAddSettings& settings);
  int AddFiles(const std::vector<cli::TInputFile>& files, const jobs::TAddSettings& settings);
  // AddFiles on the adding thread; this thread serves main-thread calls meanwhile.
  int AddWhileConverting(const std::vector<cli::TInputFile>& files,
                         const jobs::TAddSettings& settings);
  void ShowAdding(size_t done, size_t total);
  void CloseAlbum(const std::string& album);
  int CheckExtraOptions();
  void AttachEvents();
  void WaitForRun();
  // An interrupt while adding: the run is stopped and what it finished is taken back.
  void UndoRun();
  int Interrupted(const char* what);
  void OnProgress(TProgressInfo* info);
  void OnTerminate(const TTerminateInfo& info);
  // Output lines of ended tasks, held while adding (under FLock).
  void PrintResult(FILE* f, const std::string& line);

  const cli::TCliOptions& FOptions;
  TFFmpegVCL FEngine;
  // -- The following fields are protected by FLock: the adding thread appends rows (row i is
  // task i) while the tasks' handlers read them.
  std::mutex FLock;
  jobs::TJobList FJobs;
  jobs::TAlbumGain FAlbumGain;
  int FConverted = 0, FFailed = 0;
  jobs::TRunStatus FStatus;
  bool FHolding = true;  // adding: results wait
  std::vector<std::pair<FILE*, std::string>> FHeld;
  std::vector<std::string> FFinishedOutputs;  // outputs of this run, taken back on an interrupt
  // --
  std::atomic<bool> FDone{false};
  bool FTty = isatty(STDERR_FILENO);
  std::chrono::steady_clock::time_point FAddingShown;
};

std::string AlbumOf(const cli::TInputFile& f);

// Adds the file; returns how many of the rows it stands for were not added (a sheet's tracks
// count one by one, as the summary counts outputs).
int TCliRun::AddFile(const std::string& file, const jobs::TAddSettings& settings) {
  jobs::TAddResult r;
  {
    std::lock_guard lock(FLock);
    r = jobs::AddJob(FEngine, FJobs, file, settings);
    // Row i is task i; the lengths are the ones the add's probe saw.
    for (int row = r.Row; r.Status == jobs::asAdded && row < r.Row + r.RowCount; ++row) {
      FJobs.Row(row).RunTask = row;
      FStatus.AddTask(FJobs.Row(row).DurationUs);
    }
  }
  FEngine.HandOverTasks();
  switch (r.Status) {
    case jobs::asAdded:
      if (!r.Error.empty()) PrintLine(stderr, "提示：" + file + "：" + r.Error);
      return r.RowsWanted - r.RowCount;
    case jobs::asLoadError:
      PrintLine(stderr, "无法读取：" + EscapeForTerminal(file) + "：" + EscapeForTerminal(r.Error));
      break;
    case jobs::asOpenError:
      PrintLine(stderr, "无法打开：" + EscapeForTerminal(file) + "：" + EscapeForTerminal(r.Error));
      break;
    case jobs::asConvertError:
      PrintLine(stderr, "无法转换：" + EscapeForTerminal(file) + "：" + EscapeForTerminal(r.Error));
      break;
    case jobs::asSheetError:
      PrintLine(stderr, "提示：" + file + "：" + r.Error);
      break;
  }
  return r.RowsWanted;
}

// Adds every file, its output under the file's subfolder of the output folder, until all are
// added or an interrupt arrives; returns how many rows were not added.
int TCliRun::AddFiles(const std::vector<cli::TInputFile>& files,
                      const jobs::TAddSettings& settings) {
  jobs::TAddSettings fileSettings = settings;
  int notAdded = 0;
  // A folder's files are one album: its gain waits until the last of them is added.
  std::map<std::string, size_t> lastOfAlbum;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].InFolder) lastOfAlbum[AlbumOf(files[i])] = i;
  {
    std::lock_guard lock(FLock);
    for (const auto& album : lastOfAlbum) FAlbumGain.Open(album.first);
  }
  gAdding = true;
  SetOpeningAbortFlag(cli::InterruptFlag());  // an input that waits gives up on Ctrl-C
  for (size_t i = 0; i < files.size() && !cli::Interrupted(); ++i) {
    ShowAdding(i + 1, files.size());
    const cli::TInputFile& f = files[i];
    std::string outFolder =
        f.SubFolder.empty() ? settings.OutputFolder : settings.OutputFolder + "/" + f.SubFolder;
    if (!f.SubFolder.empty() && !ForceFolders(outFolder)) {
      PrintLine(stderr, "无法创建输出文件夹：" + EscapeForTerminal(outFolder));
      ++notAdded;
      if (f.InFolder && lastOfAlbum[AlbumOf(f)] == i) CloseAlbum(AlbumOf(f));
      continue;
    }
    fileSettings.OutputFolder = outFolder;
    fileSettings.AlbumGroup = f.InFolder ? AlbumOf(f) : "";
    notAdded += AddFile(f.File, fileSettings);
    if (f.InFolder && lastOfAlbum[AlbumOf(f)] == i) CloseAlbum(AlbumOf(f));
  }
  // An interrupted add leaves the rest of its albums open: nothing of them is kept.
  gAdding = false;
  SetOpeningAbortFlag(nullptr);
  if (FTty) {
    std::lock_guard lock(gOutLock);
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
  }
  return notAdded;
}

std::string AlbumOf(const cli::TInputFile& f) {
  return std::filesystem::path(f.File).parent_path().string();
}

void TCliRun::CloseAlbum(const std::string& album) {
  std::lock_guard lock(FLock);
  for (const std::string& e : FAlbumGain.Close(
           FJobs, album, [this](int row) { return FJobs.SlotOf(row).Output.FileName; }))
    PrintResult(stderr, e);
}

int TCliRun::AddWhileConverting(const std::vector<cli::TInputFile>& files,
                                const jobs::TAddSettings& settings) {
  std::atomic<bool> added{false};
  int notAdded = 0;
  std::thread adding([&] {
    notAdded = AddFiles(files, settings);
    added = true;
  });
  while (!added) {
    platform::MainThreadCalls().ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  adding.join();
  return notAdded;
}

// "正在添加 n/N" on one line of a terminal, rewritten at most every 50 ms and at the end.
void TCliRun::ShowAdding(size_t done, size_t total) {
  if (!FTty) return;
  auto now = std::chrono::steady_clock::now();
  if (done != total && done != 1 && now - FAddingShown < std::chrono::milliseconds(50)) return;
  FAddingShown = now;
  std::lock_guard lock(gOutLock);
  fprintf(stderr, "\r\033[K正在添加 %zu/%zu", done, total);
  fflush(stderr);
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// On a terminal, one line that is rewritten: the run as a whole, then the file that reported.
void TCliRun::OnProgress(TProgressInfo* info) {
  std::string status, input;
  int percent;
  {
    // The adding thread holds the lock while it opens a file: a report is not worth waiting
    // for, the next one comes soon.
    std::unique_lock lock(FLock, std::try_to_lock);
    if (!lock || info->TaskIndex < 0 || info->TaskIndex >= FJobs.Count()) return;
    FStatus.Progress(info->TaskIndex, info->CurrentDuration);
    status = jobs::RunningText(FStatus, NowUs());
    percent = FStatus.Percent();
    input = FJobs.Row(info->TaskIndex)[jobs::jcInput];
    // While adding, the terminal line is the add's.
    if (FHolding) return;
  }
  if (!FTty) return;
  std::lock_guard lock(gOutLock);
  fprintf(stderr, "\r\033[K%s · %d%%  %s  %s", status.c_str(), percent,
          EscapeForTerminal(std::filesystem::path(input).filename().string()).c_str(),
          TimeText(info->CurrentDuration).c_str());
  fflush(stderr);
}

void TCliRun::OnTerminate(const TTerminateInfo& info) {
  if (info.TaskIndex < 0) {
    FDone = true;
    return;
  }
  std::lock_guard lock(FLock);
  const jobs::TJobRow& job = FJobs.Row(info.TaskIndex);
  const std::string input =
      job.Name.empty() ? job[jobs::jcInput] : job[jobs::jcInput] + "（" + job.Name + "）";
  std::string line;
  std::vector<std::string> albumErrors;
  {
    // The name the output really took: another file may have claimed the chosen one.
    if (!info.OutputFileName.empty())
      FJobs.SlotOf(info.TaskIndex).Output.FileName = info.OutputFileName;
    albumErrors = FAlbumGain.TaskEnded(
        FJobs, info.TaskIndex, info, [this](int row) { return FJobs.SlotOf(row).Output.FileName; });
    if (info.Finished && !info.Exception) {
      ++FConverted;
      FFinishedOutputs.push_back(FJobs.SlotOf(info.TaskIndex).Output.FileName);
      const std::string& output = FJobs.SlotOf(info.TaskIndex).Output.FileName;
      line = "完成：" + EscapeForTerminal(input) + " → " + EscapeForTerminal(output);
      if (info.Verified) line += "（校验通过）";
      if (!info.WarningMsg.empty()) line += "（警告：" + EscapeForTerminal(info.WarningMsg) + "）";
    } else {
      ++FFailed;
      line = "失败：" + EscapeForTerminal(input) + "：" +
             EscapeForTerminal(info.Exception ? jobs::FailureText(info.ExceptionMsg)
                                              : std::string(jobs::kStoppedText));
    }
    FStatus.End(info.TaskIndex, info.Finished && !info.Exception);
  }
  PrintResult(stdout, line);
  for (const std::string& e : albumErrors) PrintResult(stderr, e);
}

void TCliRun::PrintResult(FILE* f, const std::string& line) {
  if (FHolding) {
    FHeld.emplace_back(f, line);
    return;
  }
  if (FTty) {
    std::lock_guard lock(gOutLock);
    fprintf(stderr, "\r\033[K");
  }
  PrintLine(f, line);
}

int TCliRun::Run() {
  std::string error;
  auto texts = cli::ResolveParameters(FOptions, &error);
  if (!error.empty()) {
    PrintLine(stderr, error);
    return 2;
  }
  std::string folder = FOptions.OutputFolder;
  if (folder.empty()) folder = ReadOutputFolder(platform::TIniFile(SettingsFilePath())).Folder;
  std::vector<cli::TInputFile> files =
      cli::CollectInputs(FOptions.Inputs, FOptions.Recursive, &error, folder);
  if (!error.empty()) {
    PrintLine(stderr, error);
    return 2;
  }
  if (!FEngine.LoadAVLib(ExecutableFolder() + "/LibAV")) {
    PrintLine(stderr, "无法加载 FFmpeg 库：" + FEngine.LastErrMsg());
    return 1;
  }
  if (int status = CheckExtraOptions(); status != 0) return status;
  // The folder is a local folder whatever its name looks like ("pipe:", "udp://…").
  if (!ForceFolders(folder)) {
    PrintLine(stderr, "无法创建输出文件夹：" + EscapeForTerminal(folder));
    return 1;
  }
  AttachLog();
  jobs::TAddSettings settings;
  settings.Choice = {FOptions.Format, texts};
  settings.OutputFolder = folder;
  settings.Overwrite = FOptions.Overwrite;
  settings.NamesPerFolder = true;  // -r mirrors subfolders, each with its own names
  settings.Record.Channels = FOptions.Channels;
  settings.Record.FlacLevel = FOptions.FlacLevel;
  for (const auto& line : FOptions.ExtraOptions) settings.Record.ExtraOptions += line + "\n";
  settings.Record.ReplayGain = FOptions.ReplayGain;
  settings.Record.VerifyLossless = FOptions.VerifyLossless;
  AttachEvents();
  FEngine.StartAdding(FOptions.Threads);
  int notAdded = AddWhileConverting(files, settings);
  if (cli::Interrupted()) {
    UndoRun();
    FEngine.ClearTasks();  // their temporary outputs go with them
    return Interrupted("已中断：没有转换任何文件。");
  }
  FEngine.EndAdding();
  if (FJobs.Empty()) {
    WaitForRun();
    PrintLine(stderr, "没有可以转换的文件。");
    return 1;
  }
  {
    std::lock_guard lock(FLock);
    FHolding = false;
    for (const auto& [f, line] : FHeld) PrintResult(f, line);
    FHeld.clear();
  }
  WaitForRun();
  int failed = FFailed + notAdded;
  // The window's summary: files not added count as failed.
  PrintLine(stdout, std::string(cli::Interrupted() ? jobs::kStoppedText : "完成") + "：" +
                        std::to_string(FConverted) + " 个成功，" + std::to_string(failed) +
                        " 个失败");
  if (cli::Interrupted()) return Interrupted("已中断。");
  FFLogger().SetOnLog(nullptr);
  return failed == 0 ? 0 : 1;
}

// The -x lines are checked once, as every output would apply them: a refused line is a usage
// error before anything is added or written.
int TCliRun::CheckExtraOptions() {
  if (FOptions.ExtraOptions.empty()) return 0;
  std::string lines;
  for (const auto& line : FOptions.ExtraOptions) lines += line + "\n";
  // Warnings of accepted lines are shown as each file is added.
  TCustomFFmpeg checker;
  std::string error = checker.CheckUserOutputLines(lines);
  if (error.empty()) return 0;
  PrintLine(stderr, "选项 -x 有误：" + EscapeForTerminal(error));
  return 2;
}

void TCliRun::AttachEvents() {
  FEngine.SetOnProgress([this](TCustomFFmpegVCL*, TProgressInfo* i) { OnProgress(i); });
  FEngine.SetOnTerminate([this](TCustomFFmpegVCL*, const TTerminateInfo& i) { OnTerminate(i); });
  // The handlers only print: they run on the tasks' threads, which need not wait for this one.
  FEngine.SetTriggerEventInMainThread(false);
  FStatus.Start({}, NowUs());
}

void TCliRun::WaitForRun() {
  while (!FDone) {
    platform::MainThreadCalls().ServePending();
    if (cli::TakeInterrupt()) {
      PrintLine(stderr, "\n正在停止……");
      FEngine.Stop(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FEngine.SetOnProgress(nullptr);
  FEngine.SetOnTerminate(nullptr);
}

void TCliRun::UndoRun() {
  cli::TakeInterrupt();
  FEngine.Stop(true);
  FEngine.EndAdding();
  while (!FDone) {
    platform::MainThreadCalls().ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FEngine.SetOnProgress(nullptr);
  FEngine.SetOnTerminate(nullptr);
  // Outputs this run wrote itself: nothing is converted when the add did not end.
  std::lock_guard lock(FLock);
  for (const std::string& output : FFinishedOutputs) {
    std::error_code ec;
    std::filesystem::remove(output, ec);
  }
}

int TCliRun::Interrupted(const char* what) {
  PrintLine(stderr, what);
  FFLogger().SetOnLog(nullptr);
  return cli::kInterruptedExit;
}

int PrintInfo(const std::string& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    PrintLine(stderr, "“" + EscapeForTerminal(file) + "”是文件夹：--info 需要一个媒体文件。");
    return 1;
  }
  TAVProbe probe;
  if (!probe.LoadAVLib(ExecutableFolder() + "/LibAV")) {
    PrintLine(stderr, "无法加载 FFmpeg 库：" + probe.LastErrMsg());
    return 1;
  }
  if (!probe.LoadFile(file)) {
    PrintLine(stderr, "无法读取：" + EscapeForTerminal(file) + "：" +
                          EscapeForTerminal(probe.LastErrMsg()));
    return 1;
  }
  PrintLine(stdout, probe.FileInfoText());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::TCliParse parsed = cli::ParseCommandLine(argc, argv);
  if (!parsed.Options) {
    PrintLine(stderr, parsed.Error);
    return 2;
  }
  const cli::TCliOptions& o = *parsed.Options;
  if (o.ShowHelp) {
    fputs(cli::HelpText().c_str(), stdout);
    return 0;
  }
  if (o.ListFormats) {
    fputs(cli::FormatListText().c_str(), stdout);
    return 0;
  }
  if (o.ShowInfo) return PrintInfo(o.InfoFile);
  cli::InstallInterruptHandlers();
  int status = TCliRun(o).Run();
  cli::RestoreInterruptHandlers();
  return status;
}
