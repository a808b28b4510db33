/*
 * Keeps the job rows in display order, together with the option slots they own and an index from
 * engine task to row. Appending takes a slot. Removing marks the slot removed, renumbers the later
 * rows and rebuilds the task index. Moving swaps whole rows and patches that index. Renaming and
 * SetChoice get their output names from UniqueOutputName, which checks the other rows by name or
 * by folder and name.
 */
#include "jobs/JobList.h"

#include <algorithm>

#include "presets/PresetLists.h"

namespace jobs {

int TJobList::Append(TJobRow row, const TInputOptions& input, const TOutputOptions& output) {
  row.Slot = FSlots.Take(input, output);
  FRows.push_back(std::move(row));
  // The new row is last; its row number (column 8) is whatever the caller put into it.
  return Count() - 1;
}

int TJobList::Remove(int row) {
  if (row < 0 || row >= Count()) return -1;
  // A row whose column 8 is no number gives 0 here, so Remove then returns −1, just as for a
  // missing row.
  int number = FRows[row].RowNumber();
  FSlots.MarkRemoved(FRows[row].Slot);
  FRows.erase(FRows.begin() + row);
  // Renumbering goes by number, not by position, because moved rows need not stand in number
  // order. Removing number 2 of 1, 2, 3 turns 3 into 2 and returns task index 1.
  for (TJobRow& r : FRows)
    if (int n = r.RowNumber(); n > number) r[jcRowNumber] = std::to_string(n - 1);
  // Erasing shifted the index of every later row, so the task-to-row index is rebuilt.
  IndexRunTasks();
  return number - 1;
}

void TJobList::Clear() {
  FRows.clear();
  FSlots.Reset();
  FTaskRows.clear();
}

// The row index is not checked, and the whole task index is rebuilt on each call.
void TJobList::SetRunTask(int row, int task) {
  FRows[row].RunTask = task;
  IndexRunTasks();
}

void TJobList::ClearRunTasks() {
  for (TJobRow& r : FRows) r.RunTask = -1;
  FTaskRows.clear();
}

int TJobList::RowOfTask(int task) const {
  return task >= 0 && task < static_cast<int>(FTaskRows.size()) ? FTaskRows[task] : -1;
}

void TJobList::IndexRunTasks() {
  FTaskRows.clear();
  for (int i = 0; i < Count(); ++i) {
    int task = FRows[i].RunTask;
    if (task < 0) continue;
    // Task indexes may have gaps; the entries in between stay −1, so RowOfTask reports no row for
    // them. When two rows hold one task, the later row ends up in the index.
    if (task >= static_cast<int>(FTaskRows.size())) FTaskRows.resize(task + 1, -1);
    FTaskRows[task] = i;
  }
}

bool TJobList::Move(int row, int direction) {
  int other = row + direction;
  // Any distance is accepted as long as both positions exist; a direction of 0 is refused.
  if (row < 0 || row >= Count() || other < 0 || other >= Count() || row == other) return false;
  std::swap(FRows[row], FRows[other]);
  // The swapped rows carry their RunTask with them, so only these two index entries change. This
  // needs the index to cover each task a row holds, which SetRunTask and Remove maintain.
  if (FRows[row].RunTask >= 0) FTaskRows[FRows[row].RunTask] = row;
  if (FRows[other].RunTask >= 0) FTaskRows[FRows[other].RunTask] = other;
  return true;
}

std::string TJobList::UniqueOutputName(int row, std::string_view fileName,
                                       const TNaming& naming) const {
  std::string path = presets::UniqueOutputPath(
      presets::JoinPath(naming.OutputFolder, fileName), naming.Overwrite,
      [&](const std::string& candidate) {
        // With PerFolder, a candidate is taken only by a row that writes that full path. Otherwise
        // the bare file name is compared with every other row's column 3. The returned value drops
        // the folder again.
        return naming.PerFolder ? OutputPathTaken(candidate, row)
                                : OutputNameTaken(presets::FileNameOf(candidate), row);
      });
  return std::string(presets::FileNameOf(path));
}

bool TJobList::Rename(int row, std::string_view name, const TNaming& naming) {
  if (name.empty() || row < 0 || row >= Count()) return false;
  // The extension stays the format's: a typed one is part of the name.
  auto choice = RowChoice(FRows[row]);
  const std::string& old = FRows[row][jcOutput];
  std::string ext =
      choice ? OutputExtension(choice->Format) : old.substr(presets::ChangeFileExt(old, "").size());
  std::string fileName = UniqueOutputName(row, std::string(name) + ext, naming);
  FRows[row][jcOutput] = fileName;
  // Column 3 holds only the name; the slot's output record gets the full path in the output
  // folder.
  SlotOf(row).Output.FileName = presets::JoinPath(naming.OutputFolder, fileName);
  return true;
}

void TJobList::SetChoice(int row, const TOutputChoice& choice, const TNaming& naming) {
  if (row < 0 || row >= Count() || !presets::IsValidChoice(choice.Format)) return;
  TJobRow& r = FRows[row];
  WriteRowChoice(r, choice);
  std::string renamed = presets::ChangeFileExt(r[jcOutput], OutputExtension(choice.Format));
  // Only a changed extension causes a rename, so the name stays as it was when the new format
  // keeps its extension.
  if (renamed != r[jcOutput]) {
    r[jcOutput] = UniqueOutputName(row, renamed, naming);
    SlotOf(row).Output.FileName = presets::JoinPath(naming.OutputFolder, r[jcOutput]);
  }
}

TRowSelectors TJobList::Selectors(int row) const {
  TRowSelectors result;
  if (row < 0 || row >= Count()) return result;
  result.Choice = presets::DecodeFormatCode(FRows[row][jcFormatCode]);
  result.Indexes = presets::ParseSelectorIndexString(FRows[row][jcSelectorIndexes]);
  return result;
}

bool TJobList::OutputNameTaken(std::string_view fileName, int except) const {
  for (int i = 0; i < Count(); ++i)
    if (i != except && FRows[i][jcOutput] == fileName) return true;
  return false;
}

bool TJobList::OutputPathTaken(std::string_view path, int except) const {
  std::string_view name = presets::FileNameOf(path);
  // The folder is whatever precedes the file name. The other row's slot path is cut the same way,
  // so the two prefixes compare alike.
  std::string_view folder = path.substr(0, path.size() - name.size());
  for (int i = 0; i < Count(); ++i) {
    if (i == except || FRows[i][jcOutput] != name) continue;
    // A row whose folder is not known yet counts as writing into every folder.
    const std::string& written = FSlots[FRows[i].Slot].Output.FileName;
    if (written.empty() ||
        written.substr(0, written.size() - presets::FileNameOf(written).size()) == folder)
      return true;
  }
  return false;
}

}  // namespace jobs
