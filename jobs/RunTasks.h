// The run's rules: building one engine task per row from the row's option slot and setting
// columns, and the texts a task's progress and end write into its row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/FFmpegVCL.h"
#include "jobs/JobList.h"
#include "jobs/OutputChoice.h"

namespace jobs {

struct TRunSettings {
  std::string OutputFolder;
  TRecordOptions Record;
  bool Overwrite = false;  // "直接覆盖输出文件": an existing file of an output's name is replaced
};

// A row that got no task: its file can no longer be opened, or its output is refused.
struct TBuildFailure {
  int Row;
  std::string Message;
};

// The engine's tasks become one per row, first to last: the slot's input record with the row's
// input, the record RecordFromColumns makes of the row's setting columns (kept in the slot),
// output path = output folder "/" column 3. A row keeps the task its add built (its row number
// − 1) when that task holds exactly these records and the engine has not run since its list was
// cleared, so an unchanged row's file is not opened again; every other row gets a new task. A
// row that fails gets no task, "失败" in its progress column and a failure entry; the others
// still get theirs. Every row's progress columns are emptied and each row remembers its task
// (TJobList::RowOfTask).
std::vector<TBuildFailure> BuildTasksFromRows(TCustomFFmpegVCL& engine, TJobList& list,
                                              const TRunSettings& settings);

// Columns 4 to 7 from a progress event: "N%" (not limited to 100) or "N/A" without a duration,
// the frame rate when above 0, the position, the output size.
void ShowProgress(TJobRow& row, const TProgressInfo& info);
// A task's end: "100%" when it converted to its end without an error ("已校验", a full bar, when
// its lossless output was verified), column 3 the name its output was written under and its
// warning as the row's note; a failed row shows "失败", is marked failed and has the readable
// reason as its note.
void ShowTaskEnd(TJobRow& row, const TTerminateInfo& info);

inline constexpr const char* kFailedText = "失败";
inline constexpr const char* kVerifiedText = "已校验";

}  // namespace jobs
