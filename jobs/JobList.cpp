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
  return number - 1;
}

void TJobList::Clear() {
  FRows.clear();
  FSlots.Reset();
}

bool TJobList::Move(int row, int direction) {
  int other = row + direction;
  if (row < 0 || row >= Count() || other < 0 || other >= Count() || row == other) return false;
  std::swap(FRows[row], FRows[other]);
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
