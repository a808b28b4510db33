// The job list: the rows in display order and their option slots. Every rule of the list lives
// here — numbering, removal, moving, renaming, the selectors' edits of a row and reading a row
// back into selector positions — so the window only shows rows and the command line and the run
// read them. Row indexes are display positions; the row number (column 8) is the engine task's
// index + 1.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/JobRow.h"
#include "jobs/OptionSlots.h"
#include "presets/CurrentSettings.h"

namespace jobs {

// The selector positions a row stores. Each part is missing when its column cannot be read.
struct TRowSelectors {
  std::optional<presets::TFormatChoice> Choice;
  // By presets::TPresetSelector.
  std::optional<std::array<int, presets::kPresetSelectorCount>> Indexes;
};

class TJobList {
 public:
  int Count() const { return static_cast<int>(FRows.size()); }
  bool Empty() const { return FRows.empty(); }
  const TJobRow& Row(int row) const { return FRows[row]; }
  TJobRow& Row(int row) { return FRows[row]; }
  const TOptionSlot& SlotOf(int row) const { return FSlots[FRows[row].Slot]; }
  TOptionSlot& SlotOf(int row) { return FSlots[FRows[row].Slot]; }
  const TOptionSlots& Slots() const { return FSlots; }

  // Appends the row; it takes the first free option slot with the records. Returns its index.
  int Append(TJobRow row, const TInputOptions& input, const TOutputOptions& output);
  // Removes the row, marks its slot removed and numbers the rows after it down by one. Returns
  // the engine task index to remove (row number − 1), or −1 for a row that does not exist.
  int Remove(int row);
  // Deletes every row; every slot becomes free.
  void Clear();
  // Exchanges the row with the one above (−1) or below (+1), contents and slots; false when
  // there is no such neighbour. The engine's task list is not touched.
  bool Move(int row, int direction);

  // The in-place rename: `name` plus the extension the format title names (RenameExtension)
  // becomes column 3, and outputFolder "/" that name the slot's output file name. False (nothing
  // changed) for an empty name. The name is taken as typed: not made unique.
  bool Rename(int row, std::string_view name, std::string_view formatTitle,
              std::string_view outputFolder);

  // A format change of the row: setting columns from `s` (after ApplyFormatData), column 3's
  // extension replaced by `ext`, column 9 the choice's format code.
  void WriteFormat(int row, const presets::TCurrentSettings& s, std::string_view ext,
                   presets::TFormatChoice choice);
  // A parameter change of the row: the selector's pair in column 10 and its column.
  void WriteParameter(int row, presets::TPresetSelector selector, int index,
                      const presets::TCurrentSettings& s);

  // The run: task t converts row RowOfTask(t). Rows keep their task when moved, so a task's
  // events land on its own row wherever it stands now. −1 for a task without a row.
  void SetRunTask(int row, int task);
  void ClearRunTasks();
  int RowOfTask(int task) const;

  // Columns 9 and 10 read back as selector positions.
  TRowSelectors Selectors(int row) const;

  // True when a row's output (column 3) is that file name: a second file of the same name in
  // the output folder would overwrite the first one's result.
  bool OutputNameTaken(std::string_view fileName) const;
  // The same within one output folder: a row's column 3 in the folder of its slot's output file
  // name. Rows writing into other folders (mirrored subfolders) may share a name.
  bool OutputPathTaken(std::string_view path) const;

 private:
  void IndexRunTasks();

  std::vector<TJobRow> FRows;
  TOptionSlots FSlots;
  std::vector<int> FTaskRows;  // by task index
};

// The extension for a renamed output, from the format selector's title: the four characters
// before its last one, mapped by a small table ("flac" → ".flac", "*.rm" → ".rm", ...); four
// characters not in the table are used as they stand (".mp3" for "…(*.mp3)").
std::string RenameExtension(std::string_view formatTitle);

}  // namespace jobs
