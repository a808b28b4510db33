#include "jobs/RunTasks.h"

#include "jobs/FailureText.h"

#include "jobs/AddJob.h"

namespace jobs {

std::vector<TBuildFailure> BuildTasksFromRows(TCustomFFmpegVCL& engine, TJobList& list,
                                              const TRunSettings& settings) {
  // The caller builds only while no run is going: the engine raises on every change then.
  std::vector<TBuildFailure> failures;
  engine.ClearTasks();
  list.ClearRunTasks();
  for (int row = 0; row < list.Count(); ++row) {
    TJobRow& r = list.Row(row);
    for (TJobColumn c : {jcProgress, jcFps, jcTime, jcConvertedSize}) r[c].clear();
    r.Failed = false;
    r.Note.clear();
    TOptionSlot& slot = list.SlotOf(row);
    slot.Input.FileName = r[jcInput];
    std::string path = presets::JoinPath(settings.OutputFolder, r[jcOutput]);
    slot.Output = RecordFromColumns(r.SettingColumns(), settings.Record);
    slot.Output.FileName = path;
    slot.Output.ExtOptions += TagLines(r.Tags, path);  // the tags suit the row's format now
    TOutputOptions output = slot.Output;
    TInputOptions input = slot.Input;
    int task = engine.AddTask(r[jcInput], &input);
    if (task >= 0 && !engine.SetOutputFile(task, path, &output)) {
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
    r[jcRowNumber] = std::to_string(task + 1);
    list.SetRunTask(row, task);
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
