// The main window's side of the job list: its commands wired to the job list controller
// (app/JobListController.h) and the handlers that forward to it.
#include <QLineEdit>

#include "app/JobListController.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"

// Wires the job-list commands straight to the controller rather than through this window's
// forwarding handlers. The controller is the receiver of each connection, so the connections end
// when the controller is destroyed.
void TForm1::ConnectJobList() {
  // Without this the window never receives drag and drop events, and dragEnterEvent and dropEvent
  // below would never run.
  setAcceptDrops(true);
  app::TJobListController* list = FJobList.get();
  connect(actAddFile, &QAction::triggered, list, &app::TJobListController::AddFile);
  connect(actAddFiles, &QAction::triggered, list, &app::TJobListController::AddFiles);
  connect(actAddFolder, &QAction::triggered, list, &app::TJobListController::AddFolder);
  connect(actRemove, &QAction::triggered, list, &app::TJobListController::RemoveSelected);
  // The toolbar button and its menu entry reach the same slot, so the two stay in step.
  connect(btnRemove, &QToolButton::clicked, list, &app::TJobListController::RemoveSelected);
  connect(actClear, &QAction::triggered, list, &app::TJobListController::Clear);
  connect(btnClear, &QToolButton::clicked, list, &app::TJobListController::Clear);
  connect(actMoveUp, &QAction::triggered, list, &app::TJobListController::MoveUp);
  connect(btnMoveUp, &QToolButton::clicked, list, &app::TJobListController::MoveUp);
  connect(actMoveDown, &QAction::triggered, list, &app::TJobListController::MoveDown);
  connect(btnMoveDown, &QToolButton::clicked, list, &app::TJobListController::MoveDown);
  // A lambda is needed because triggered and clicked carry a checked flag, which would otherwise
  // land in BeginRename's fromDoubleClick parameter.
  connect(actRename, &QAction::triggered, list, [list] { list->BeginRename(); });
  connect(btnRename, &QToolButton::clicked, list, [list] { list->BeginRename(); });
  // The signal's item and column are dropped; passing true makes a double click do nothing when no
  // row is selected.
  connect(lvFiles, &QTreeWidget::itemDoubleClicked, list, [list] { list->BeginRename(true); });
  connect(lvFiles, &QTreeWidget::itemSelectionChanged, list,
          &app::TJobListController::SelectionChanged);
  // Enter ends the rename by handing the focus back to the job list, so it ends the same way as
  // the box losing the focus.
  connect(edt, &QLineEdit::returnPressed, this, [this] { FocusJobList(); });
}

void TForm1::ResetOptionSlots() {
  FJobList->ResetOptionSlots();
}

const jobs::TJobList& TForm1::Jobs() const {
  return FJobList->Jobs();
}

void TForm1::SetAddProgressDelay(int ms) {
  FJobList->SetAddProgressDelay(ms);
}

void TForm1::btnAddClick() {
  FJobList->AddFile();
}

void TForm1::AddManyFiles() {
  FJobList->AddFiles();
}

void TForm1::AddFolder() {
  FJobList->AddFolder();
}

void TForm1::AddDroppedPaths(const QStringList& paths) {
  FJobList->AddPaths(paths);
}

// The controller decides whether a drag is accepted; dropEvent only arrives for drags it accepted.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  FJobList->DragEnter(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  FJobList->Drop(event);
}

void TForm1::btnRemoveClick() {
  FJobList->RemoveSelected();
}

void TForm1::btnClearClick() {
  FJobList->Clear();
}

void TForm1::MoveRowUp() {
  FJobList->MoveUp();
}

void TForm1::MoveRowDown() {
  FJobList->MoveDown();
}

void TForm1::BeginRename(bool fromDoubleClick) {
  FJobList->BeginRename(fromDoubleClick);
}

// Leaving the rename box commits the typed name through the controller.
void TForm1::edtExit() {
  FJobList->CommitRename();
}

void TForm1::lvFilesSelectItem() {
  FJobList->SelectionChanged();
}

void TForm1::lvFilesClick() {
  FJobList->ListClicked();
}
