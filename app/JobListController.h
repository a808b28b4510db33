// The main window's job list: the rows (with their option slots) and lvFiles that shows them; the
// add commands (one file, several files, a folder, a drop) with the add's progress dialog and
// its opening off this thread, removing, clearing, moving, renaming in place and selecting rows.
// The rules live in the job layer (jobs/); these commands ask it and show the result. Owned by
// the window, which builds the widgets and wires the commands here; the selectors and the run
// change rows through this controller too. Everything runs on the window's thread.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "app/EngineLink.h"
#include "jobs/JobList.h"

class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class TForm1;
class TReportListView;

namespace app {

class TPreviewController;

// The window's widgets this controller works on.
struct TJobListControls {
  TReportListView* List;  // lvFiles
  QLineEdit* RenameBox;   // edt, the in-place rename box over "输出文件"
};

class TJobListController : public QObject {
 public:
  TJobListController(TForm1& form, TJobListControls controls, IConversionEngine& engine,
                     TPreviewController& preview);

  const jobs::TJobList& Jobs() const { return FJobs; }
  // The run builds its tasks from the rows and writes its progress into them.
  jobs::TJobList& Jobs() { return FJobs; }
  // An add is going (its progress dialog may be up).
  bool Adding() const { return FAdding; }
  // The add commands may run now: no add going, the window open, the add command enabled.
  bool AddCommandsAvailable() const;
  // The add shows its progress dialog once it has taken this long (milliseconds).
  void SetAddProgressDelay(int ms) { FAddProgressDelay = ms; }

  // The add commands.
  void AddFile();
  void AddFiles();
  void AddFolder();
  // Adds dropped files in their order; a folder as AddFolder adds it.
  void AddPaths(const QStringList& paths);
  void DragEnter(QDragEnterEvent* event);
  void Drop(QDropEvent* event);

  void RemoveSelected();
  void Clear();
  // Slots belong to rows: with the list empty every slot is free again.
  void ResetOptionSlots();
  void MoveUp();
  void MoveDown();

  // `fromDoubleClick`: a double click on a row does nothing without a selected row.
  void BeginRename(bool fromDoubleClick = false);
  // The rename box lost the focus: its name goes into the row (an empty one keeps it open).
  void CommitRename();
  // An open rename box is committed (or, when it cannot be, cancelled) before a command changes
  // the rows: its row is the one remembered when renaming began.
  void FinishRename();

  // The list's selection changed: the selectors show the row, the preview opens its file.
  void SelectionChanged();
  // A click in the list: beside the rows it stops the preview.
  void ListClicked();

  // Writes the row's texts into its list item.
  void ShowRow(int row);
  // The row converts `choice` from now on (keeping its own name), shown at once.
  void SetRowChoice(int row, const jobs::TOutputChoice& choice);

 protected:
  // The rename box's keys and focus, the list's clicks.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TAddItem {
    std::string File;
    int Folder = -1;  // index of the dropped or chosen folder it came from, −1 for a file
  };
  struct TBatchResult {
    std::vector<int> Added;  // rows added per folder
    bool Complete = true;    // every item was taken (no early end, no cancel)
  };
  // The libraries load on the first add; false (said in a box) when they cannot.
  bool EnsureLibraries();
  // What every add command does first: false when it cannot run now.
  bool PrepareAdd();
  // AddPaths after PrepareAdd.
  void AddPreparedPaths(const QStringList& paths);
  // Adds the files in the given order as the add commands do: a missing file or an engine
  // failure ends the add, a file the probe refuses is skipped.
  TBatchResult AddBatch(const std::vector<TAddItem>& items, int folders);
  // `whileAdding` runs on this thread, again and again, while the file is being added.
  jobs::TAddResult AddOneFile(const std::string& file, const std::function<void()>& whileAdding);
  void AppendRowItem();
  void SelectRow(int row);
  // Selects the rows with `current` the current one, then shows the current row.
  void SelectRows(const std::vector<int>& rows, int current);
  void EnableRowCommands(bool enabled);
  // The list has no row left: its picture covers it and the preview stops.
  void ShowEmptyList();
  void PlaceRenameBox();

  TForm1& FForm;
  TJobListControls FControls;
  IConversionEngine& FEngine;
  TPreviewController& FPreview;  // plays the selected row's file

  jobs::TJobList FJobs;  // the rows with their option slots; FControls.List shows them
  bool FAdding = false;
  bool FListUpdating = false;  // rows change: selection events are the program's own
  int FAddProgressDelay = 500;
  std::string FAddAlbumGroup;  // the album the file being added belongs to (a folder's files)
  int FAddBatch = 0;           // counts the adds, so that two adds of one folder are two albums
  int FRenameRow = -1;
  bool FRenameCancelled = false;
};

}  // namespace app
