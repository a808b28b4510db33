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
#include "jobs/OutputChoice.h"
#include "presets/CurrentSettings.h"

namespace jobs {

// The selector positions a row stores. Each part is missing when its column cannot be read.
struct TRowSelectors {
  std::optional<presets::TFormatChoice> Choice;
  // By presets::TPresetSelector.
  std::optional<std::array<int, presets::kPresetSelectorCount>> Indexes;
};

// Where the rows' outputs go and whether an existing file may be replaced ("直接覆盖输出文件").
struct TNaming {
  std::string OutputFolder;
  bool Overwrite = false;
  // Rows write into folders of their own (mirrored subfolders): a name is taken only by a row
  // writing into the same folder. Otherwise every row writes into OutputFolder.
  bool PerFolder = false;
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

  // Every output name a row gets follows one rule: a name another row writes is taken, and so
  // is a file in the output folder unless overwriting is chosen; a taken name gets "_1", "_2",
  // ... before its extension.
  std::string UniqueOutputName(int row, std::string_view fileName, const TNaming& naming) const;

  // The in-place rename: `name` plus the row's format's extension, made unique, becomes column
  // 3, and the output folder "/" that name the slot's output file name. False (nothing
  // changed) for an empty name or a row that does not exist.
  bool Rename(int row, std::string_view name, const TNaming& naming);

  // The row converts `choice` from now on: column 9 its format code, column 10 its entries'
  // indexes, columns 11 to 24 ChoiceColumns. When the format's extension differs from the
  // name's, column 3 gets it, made unique.
  void SetChoice(int row, const TOutputChoice& choice, const TNaming& naming);

  // The run: task t converts row RowOfTask(t). Rows keep their task when moved, so a task's
  // events land on its own row wherever it stands now. −1 for a task without a row.
  void SetRunTask(int row, int task);
  void ClearRunTasks();
  int RowOfTask(int task) const;

  // Columns 9 and 10 read back as selector positions.
  TRowSelectors Selectors(int row) const;

  // True when a row other than `except` has that output name (column 3): a second file of the
  // same name in the output folder would overwrite the first one's result.
  bool OutputNameTaken(std::string_view fileName, int except = -1) const;
  // True when a row other than `except` writes `path`: the same output name (column 3) in the
  // folder of its slot's output file name (any folder while the slot has none). Rows writing into
  // other folders (mirrored subfolders) may share a name.
  bool OutputPathTaken(std::string_view path, int except = -1) const;

 private:
  void IndexRunTasks();

  std::vector<TJobRow> FRows;
  TOptionSlots FSlots;
  std::vector<int> FTaskRows;  // by task index
};

}  // namespace jobs
