#include "jobs/JobList.h"

#include <algorithm>

#include "presets/PresetLists.h"

namespace jobs {

int TJobList::Append(TJobRow row, const TInputOptions& input, const TOutputOptions& output) {
  row.Slot = FSlots.Take(input, output);
  FRows.push_back(std::move(row));
  return Count() - 1;
}

int TJobList::Remove(int row) {
  if (row < 0 || row >= Count()) return -1;
  int number = FRows[row].RowNumber();
  FSlots.MarkRemoved(FRows[row].Slot);
  FRows.erase(FRows.begin() + row);
  for (TJobRow& r : FRows)
    if (int n = r.RowNumber(); n > number) r[jcRowNumber] = std::to_string(n - 1);
  IndexRunTasks();
  return number - 1;
}

void TJobList::Clear() {
  FRows.clear();
  FSlots.Reset();
  FTaskRows.clear();
}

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
    if (task >= static_cast<int>(FTaskRows.size())) FTaskRows.resize(task + 1, -1);
    FTaskRows[task] = i;
  }
}

bool TJobList::Move(int row, int direction) {
  int other = row + direction;
  if (row < 0 || row >= Count() || other < 0 || other >= Count() || row == other) return false;
  std::swap(FRows[row], FRows[other]);
  if (FRows[row].RunTask >= 0) FTaskRows[FRows[row].RunTask] = row;
  if (FRows[other].RunTask >= 0) FTaskRows[FRows[other].RunTask] = other;
  return true;
}

bool TJobList::Rename(int row, std::string_view name, std::string_view formatTitle,
                      std::string_view outputFolder) {
  if (name.empty() || row < 0 || row >= Count()) return false;
  std::string fileName = std::string(name) + RenameExtension(formatTitle);
  FRows[row][jcOutput] = fileName;
  SlotOf(row).Output.FileName = presets::JoinPath(outputFolder, fileName);
  return true;
}

void TJobList::WriteFormat(int row, const presets::TCurrentSettings& s, std::string_view ext,
                           presets::TFormatChoice choice) {
  TJobRow& r = FRows[row];
  r.SetSettingColumns(presets::SettingColumns(s));
  r[jcOutput] = presets::ChangeFileExt(r[jcOutput], ext);
  r[jcFormatCode] = std::to_string(presets::FormatCode(choice));
}

void TJobList::WriteParameter(int row, presets::TPresetSelector selector, int index,
                              const presets::TCurrentSettings& s) {
  TJobRow& r = FRows[row];
  r[jcSelectorIndexes] = presets::ReplaceSelectorIndex(r[jcSelectorIndexes], selector, index);
  r.Columns[presets::SelectorColumn(selector)] = presets::SelectorColumnText(s, selector);
}

TRowSelectors TJobList::Selectors(int row) const {
  TRowSelectors result;
  if (row < 0 || row >= Count()) return result;
  result.Choice = presets::DecodeFormatCode(FRows[row][jcFormatCode]);
  result.Indexes = presets::ParseSelectorIndexString(FRows[row][jcSelectorIndexes]);
  return result;
}

bool TJobList::OutputNameTaken(std::string_view fileName) const {
  return std::any_of(FRows.begin(), FRows.end(),
                     [&](const TJobRow& r) { return r[jcOutput] == fileName; });
}

bool TJobList::OutputPathTaken(std::string_view path) const {
  std::string_view name = presets::FileNameOf(path);
  std::string_view folder = path.substr(0, path.size() - name.size());
  for (const TJobRow& r : FRows) {
    if (r[jcOutput] != name) continue;
    const std::string& written = FSlots[r.Slot].Output.FileName;
    if (written.substr(0, written.size() - presets::FileNameOf(written).size()) == folder)
      return true;
  }
  return false;
}

std::string RenameExtension(std::string_view formatTitle) {
  struct TEntry {
    std::string_view Four, Ext;
  };
  // clang-format off
  static constexpr TEntry kTable[] = {
    {"lac)", ".alac"},
    {"flac", ".flac"},
    {"aiff", ".aiff"},
    {"mpeg", ".mpeg"},
    {"*.rm", ".rm"},
    {"*.ra", ".ra"},
  };
  // clang-format on
  if (formatTitle.size() < 5) return {};
  std::string_view four = formatTitle.substr(formatTitle.size() - 5, 4);
  for (const TEntry& e : kTable)
    if (e.Four == four) return std::string(e.Ext);
  return std::string(four);
}

}  // namespace jobs
