/*
 * Keeps the media duration and reached position of each task of a run, the counts of ended tasks
 * and the time spent paused, and turns them into the texts the run shows. Start resets everything,
 * Progress and End address tasks by index, and AddTask and AddFailed append at the end. Work sums
 * only known durations, and RemainingUs and Percent are derived from those sums.
 */
#include "jobs/RunStatus.h"

#include <algorithm>
#include <cstdio>

namespace jobs {

void TRunStatus::Start(const std::vector<int64_t>& durations, int64_t nowUs) {
  // assign drops every earlier task, so each Start begins a fresh run; negative durations become
  // 0, the unknown mark.
  FTasks.assign(durations.size(), {});
  for (size_t i = 0; i < durations.size(); ++i)
    FTasks[i].Duration = std::max<int64_t>(0, durations[i]);
  FSucceeded = FFailed = 0;
  FStartUs = nowUs;
  FPausedUs = 0;
  FPausedAt = -1;
}

void TRunStatus::Progress(int task, int64_t positionUs) {
  // Indexes out of range and tasks already ended are ignored, so a late progress event cannot move
  // an ended task.
  if (task < 0 || task >= Total() || FTasks[task].Ended) return;
  FTasks[task].Position = std::max<int64_t>(0, positionUs);
}

void TRunStatus::End(int task, bool converted) {
  if (task < 0 || task >= Total() || FTasks[task].Ended) return;
  TTask& t = FTasks[task];
  t.Ended = true;
  // A converted task's time is work done; a failed one's is no work at all, done or to do.
  if (converted)
    t.Position = t.Duration;
  else
    t.Duration = t.Position = 0;
  ++(converted ? FSucceeded : FFailed);
}

void TRunStatus::AddFailed() {
  FTasks.push_back({0, 0, true});
  ++FFailed;
}

void TRunStatus::AddTask(int64_t durationUs) {
  FTasks.push_back({std::max<int64_t>(0, durationUs), 0, false});
}

void TRunStatus::Pause(int64_t nowUs) {
  if (FPausedAt < 0) FPausedAt = nowUs;
}

void TRunStatus::Resume(int64_t nowUs) {
  if (FPausedAt < 0) return;
  FPausedUs += nowUs - FPausedAt;
  FPausedAt = -1;
}

int64_t TRunStatus::ElapsedUs(int64_t nowUs) const {
  // While paused, the clock stands at the pause's start, so the elapsed time stops growing until
  // Resume.
  int64_t end = FPausedAt >= 0 ? FPausedAt : nowUs;
  return std::max<int64_t>(0, end - FStartUs - FPausedUs);
}

void TRunStatus::Work(int64_t* done, int64_t* total) const {
  *done = *total = 0;
  for (const TTask& t : FTasks) {
    // Tasks of unknown duration, and failed ones whose End set the duration to 0, take part in
    // neither sum.
    if (t.Duration <= 0) continue;
    *total += t.Duration;
    *done += std::min(t.Position, t.Duration);
  }
}

std::optional<int64_t> TRunStatus::RemainingUs(int64_t nowUs) const {
  int64_t done, total;
  Work(&done, &total);
  int64_t elapsed = ElapsedUs(nowUs);
  if (done <= 0 || total <= 0 || elapsed <= 0) return std::nullopt;
  // The rest is extrapolated at the pace so far: 60 s elapsed with 30 s of 120 s done gives 60 ×
  // 90 / 30 = 180 s.
  return static_cast<int64_t>(static_cast<double>(elapsed) * (total - done) / done);
}

int TRunStatus::Percent() const {
  int64_t done, total;
  Work(&done, &total);
  if (total > 0) return static_cast<int>(done * 100 / total);
  // With no known duration, the share of ended tasks is used: 3 of 40 ended gives 7, truncated.
  return Total() > 0 ? Ended() * 100 / Total() : 0;
}

std::string ClockText(int64_t us) {
  int64_t s = std::max<int64_t>(0, us) / 1000000;
  char buf[32];
  snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
           static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

std::string RunningText(const TRunStatus& status, int64_t nowUs) {
  if (status.Paused()) return "已暂停";
  // One past the ended count, held at Total so that a finished run shows 40 / 40.
  int current = std::min(status.Ended() + 1, status.Total());
  std::string text = "正在转换 " + std::to_string(current) + " / " +
                     std::to_string(status.Total()) + " · 已用 " +
                     ClockText(status.ElapsedUs(nowUs));
  if (auto remaining = status.RemainingUs(nowUs)) text += " · 剩余约 " + ClockText(*remaining);
  return text;
}

std::string FinishedText(const TRunStatus& status) {
  return "完成：" + std::to_string(status.Succeeded()) + " 个成功，" +
         std::to_string(status.Failed()) + " 个失败";
}

}  // namespace jobs
