// What a run has done and how long the rest will take, for the status bar, the window title and
// the terminal: counts of ended tasks, the work done as summed media time, and the estimate.
// Times come from the caller (a steady clock, or a fake one in tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jobs {

class TRunStatus {
 public:
  // A run of tasks with these durations (microseconds; 0 or less: unknown), started at `nowUs`.
  void Start(const std::vector<int64_t>& durations, int64_t nowUs);
  // The position a task has reached (microseconds of its input).
  void Progress(int task, int64_t positionUs);
  // A task ended: converted completely, or not.
  void End(int task, bool converted);
  // A row of the run that got no task: it counts as failed.
  void AddFailed();
  // A task joins a running run (added while converting); it gets the next task index.
  void AddTask(int64_t durationUs);
  // Paused time is no working time: it counts neither as elapsed nor in the estimate.
  void Pause(int64_t nowUs);
  void Resume(int64_t nowUs);

  int Total() const { return static_cast<int>(FTasks.size()); }
  int Ended() const { return FSucceeded + FFailed; }
  int Succeeded() const { return FSucceeded; }
  int Failed() const { return FFailed; }
  bool Paused() const { return FPausedAt >= 0; }
  // Working time since the start, microseconds.
  int64_t ElapsedUs(int64_t nowUs) const;
  // The time still needed at the pace so far; none before any work is done or while the known
  // durations cannot tell.
  std::optional<int64_t> RemainingUs(int64_t nowUs) const;
  // 0..100: the share of the summed durations done; by ended tasks when no duration is known.
  int Percent() const;

 private:
  struct TTask {
    int64_t Duration = 0;
    int64_t Position = 0;
    bool Ended = false;
  };
  // Done and total media time of the tasks whose duration is known.
  void Work(int64_t* done, int64_t* total) const;

  std::vector<TTask> FTasks;
  int FSucceeded = 0, FFailed = 0;
  int64_t FStartUs = 0, FPausedUs = 0, FPausedAt = -1;
};

// "00:01:10": hours, minutes and seconds of a time in microseconds.
std::string ClockText(int64_t us);
// "正在转换 3 / 40 · 已用 00:01:10 · 剩余约 00:02:30" (the estimate once known), "已暂停".
std::string RunningText(const TRunStatus& status, int64_t nowUs);
// "完成：38 个成功，2 个失败".
std::string FinishedText(const TRunStatus& status);
inline constexpr const char* kStoppedText = "已停止";

}  // namespace jobs
