// Adds every file of a folder as a FLAC task, the way the command line does, then stops
// without running them. Prints the CPU time of adding per file, the open descriptors and the
// process's peak memory; measures what a queued task costs.
//
//   queue_driver INPUT-FOLDER OUTPUT-FOLDER
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/FFmpegLogger.h"
#include "engine/FFmpegVCL.h"
#include "jobs/OutputChoice.h"
#include "presets/CurrentSettings.h"
#include "presets/PresetLists.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the process's open descriptors by listing /proc/self/fd. The result is only used as a
// difference taken before and after adding.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the listing's own
}

// Unlike the floor driver, returns full paths, since AddTask is given these paths directly.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: queue_driver INPUT-FOLDER OUTPUT-FOLDER\n");
    return 2;
  }
  TFFmpegVCL engine;
  if (!engine.LoadAVLib("")) {
    fprintf(stderr, "%s\n", engine.LastErrMsg().c_str());
    return 2;
  }
  FFLogger().SetTriggerEventInMainThread(false);
  std::vector<std::string> files = FilesOf(argv[1]);
  presets::TFormatChoice flac{0, 10};
  auto texts = presets::DefaultPresetTexts(flac);
  int fdsBefore = OpenDescriptors();
  double cpu = CpuSeconds();
  int added = 0;
  double inputCpu = 0;
  for (const std::string& f : files) {
    double before = CpuSeconds();
    // Only AddTask is timed into inputCpu, while addCpu also includes building settings and
    // setting the output. A negative index means the file was not taken, and it is skipped.
    int task = engine.AddTask(f);
    inputCpu += CpuSeconds() - before;
    if (task < 0) continue;
    presets::TCurrentSettings s = presets::SettingsForFile(f, flac, texts, argv[2], true);
    TOutputOptions record = jobs::OutputRecord({flac, texts}, {});
    // A task whose output cannot be set is removed, so the queue holds only tasks counted in
    // added.
    if (engine.SetOutputFile(task, s.Video_OutPutFileName, &record))
      ++added;
    else
      engine.RemoveTask(task);
  }
  double addCpu = CpuSeconds() - cpu;
  int fds = OpenDescriptors() - fdsBefore;
  rusage queuedUsage{};
  // The peak is read before Start, so queued_peak_mib covers adding alone and peak_mib also covers
  // starting and stopping.
  getrusage(RUSAGE_SELF, &queuedUsage);
  engine.Start(2);
  // Stops right after starting, so the queued tasks are never converted.
  engine.Stop(true);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  printf("input_cpu_ms_per_file=%.2f ", inputCpu * 1000 / files.size());
  printf(
      "queued=%d of %zu add_cpu_ms_per_file=%.2f open_fds_after_adding=%d queued_peak_mib=%.1f "
      "peak_mib=%.1f\n",
      added, files.size(), files.empty() ? 0.0 : addCpu * 1000 / files.size(), fds,
      queuedUsage.ru_maxrss / 1024.0, u.ru_maxrss / 1024.0);
  // Exits 0 only when every listed file was queued.
  return added == static_cast<int>(files.size()) ? 0 : 1;
}
