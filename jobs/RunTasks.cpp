#include "jobs/RunTasks.h"

#include <filesystem>

#include "jobs/FailureText.h"

#include "jobs/AddJob.h"

namespace jobs {

namespace {

// What a row converts, as the row shows it now.
struct TRowTask {
  TInputOptions Input;
  TOutputOptions Output;
  int Task = -1;  // its engine task
};

TRowTask RowRecords(TJobList& list, int row, const TRunSettings& settings) {
  TJobRow& r = list.Row(row);
  TOptionSlot& slot = list.SlotOf(row);
  slot.Input.FileName = r[jcInput];
  std::string path = presets::JoinPath(settings.OutputFolder, r[jcOutput]);
  slot.Output = RecordFromColumns(r.SettingColumns(), settings.Record);
  slot.Output.FileName = path;
  slot.Output.Overwrite = settings.Overwrite;
  slot.Output.ExtOptions += TagLines(r.Tags, path);  // the tags suit the row's format now
  return {slot.Input, slot.Output};
}

// The input is the file the add opened, and the output's folder is still there: otherwise a new
// task says at once what is wrong, as it did at add.
bool StillAsAdded(const TJobRow& row, const TRowTask& task) {
  std::error_code ec;
  return row.InputStamp && FileStamp(task.Input.FileName) == row.InputStamp &&
         std::filesystem::is_directory(
             std::filesystem::path(task.Output.FileName).parent_path(), ec);
}

// Keeps the tasks that rows take as they are and removes the others; returns the rows' tasks'
// new indexes (−1: the row needs a new task).
void KeepBuiltTasks(TCustomFFmpegVCL& engine, const TJobList& list, std::vector<TRowTask>& plan) {
  std::vector<bool> kept(engine.TasksCount(), false);
  for (int row = 0; row < list.Count(); ++row) {
    const TJobRow& r = list.Row(row);
    int task = r.RowNumber() - 1;
    if (task < 0 || task >= engine.TasksCount() || kept[task] || !StillAsAdded(r, plan[row]) ||
        !engine.TaskBuiltWith(task, plan[row].Input, plan[row].Output))
      continue;
    kept[task] = true;
    plan[row].Task = task;
  }
  std::vector<int> index(kept.size(), -1);
  int next = 0;
  for (size_t t = 0; t < kept.size(); ++t)
    if (kept[t]) index[t] = next++;
  for (int t = engine.TasksCount() - 1; t >= 0; --t)
    if (!kept[t]) engine.RemoveTask(t);
  for (TRowTask& p : plan)
    if (p.Task >= 0) p.Task = index[p.Task];
}

// Exchanges the engine's tasks into the rows' order, so the run goes from the top row down.
void OrderTasksAsRows(TCustomFFmpegVCL& engine, std::vector<TRowTask>& plan) {
  std::vector<int> rowOfTask(engine.TasksCount(), -1);
  for (size_t row = 0; row < plan.size(); ++row)
    if (plan[row].Task >= 0) rowOfTask[plan[row].Task] = static_cast<int>(row);
  int next = 0;
  for (size_t row = 0; row < plan.size(); ++row) {
    int task = plan[row].Task;
    if (task < 0) continue;
    if (task != next) {
      engine.Exchange(task, next);
      int other = rowOfTask[next];
      if (other >= 0) plan[other].Task = task;
      rowOfTask[task] = other;
      rowOfTask[next] = static_cast<int>(row);
      plan[row].Task = next;
    }
    ++next;
  }
}

}  // namespace

std::vector<TBuildFailure> BuildTasksFromRows(TCustomFFmpegVCL& engine, TJobList& list,
                                              const TRunSettings& settings) {
  // The caller builds only while no run is going: the engine raises on every change then.
  std::vector<TBuildFailure> failures;
  std::vector<TRowTask> plan;
  for (int row = 0; row < list.Count(); ++row) plan.push_back(RowRecords(list, row, settings));
  // Tasks that have run are spent.
  if (engine.Working())
    engine.ClearTasks();
  else
    KeepBuiltTasks(engine, list, plan);
  list.ClearRunTasks();
  for (int row = 0; row < list.Count(); ++row) {
    TJobRow& r = list.Row(row);
    for (TJobColumn c : {jcProgress, jcFps, jcTime, jcConvertedSize}) r[c].clear();
    r.Failed = false;
    r.Note.clear();
    if (plan[row].Task >= 0) continue;
    TOutputOptions output = plan[row].Output;
    TInputOptions input = plan[row].Input;
    int task = engine.AddTask(r[jcInput], &input);
    if (task >= 0 && !engine.SetOutputFile(task, output.FileName, &output)) {
      failures.push_back({row, engine.LastErrMsg()});
      engine.RemoveTask(task);
      task = -1;
    } else if (task < 0) {
      failures.push_back({row, engine.LastErrMsg()});
    }
    if (task < 0) {
      r[jcProgress] = kFailedText;
      r.Failed = true;
      r.Note = FailureText(failures.back().Message);
      continue;
    }
    plan[row].Task = task;
  }
  OrderTasksAsRows(engine, plan);
  for (int row = 0; row < list.Count(); ++row) {
    if (plan[row].Task < 0) continue;
    list.Row(row)[jcRowNumber] = std::to_string(plan[row].Task + 1);
    list.SetRunTask(row, plan[row].Task);
  }
  return failures;
}

void ShowProgress(TJobRow& row, const TProgressInfo& info) {
  row[jcProgress] = info.TotalDuration > 0
                        ? std::to_string(info.CurrentDuration * 100 / info.TotalDuration) + "%"
                        : "N/A";
  if (info.FPS > 0) row[jcFps] = std::to_string(info.FPS);
  row[jcTime] = SecToDate(info.CurrentDuration / 1000000);
  row[jcConvertedSize] = SizeText(info.CurrentSize);
}

void ShowTaskEnd(TJobRow& row, const TTerminateInfo& info) {
  if (info.Exception) {
    row.Failed = true;
    row[jcProgress] = kFailedText;
    row.Note = FailureText(info.ExceptionMsg);
    return;
  }
  if (!info.Finished) return;
  row[jcProgress] = info.Verified ? kVerifiedText : "100%";
  row.Note = info.WarningMsg;
  // The name the output took when its own was claimed by another file meanwhile.
  if (!info.OutputFileName.empty())
    row[jcOutput] = std::string(presets::FileNameOf(info.OutputFileName));
}

}  // namespace jobs
