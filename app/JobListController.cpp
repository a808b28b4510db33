#include "app/JobListController.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "app/Dialogs.h"
#include "app/PreviewController.h"
#include "app/ProgressCell.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "jobs/FailureText.h"
#include "platform/MainThread.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

namespace app {

namespace {

const QString kHint = QStringLiteral("提示");

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ||
         (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec));
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The progress of a long add: shown once the add has taken `delayMs`; its cancel button ends
// the add after the current file.
class TAddProgress {
 public:
  TAddProgress(QWidget* owner, int total, int delayMs)
      : FOwner(owner), FTotal(total), FDelay(delayMs) {
    FClock.start();
  }

  // Before file `index` (0-based) is added.
  void Step(int index, const std::string& file) {
    FIndex = index;
    FLabel = QStringLiteral("正在添加文件…  %1 / %2\n%3")
                 .arg(index + 1)
                 .arg(FTotal)
                 .arg(Q(std::string(presets::FileNameOf(file))));
    if (FDialog) {
      FDialog->setLabelText(FLabel);
      FDialog->setValue(index);
    }
    Pump();
  }
  // While a file is being added: the window repaints and the dialog (shown once the add has
  // taken the delay) takes its cancel. While the dialog is up it is modal, and before that no
  // input is taken, so no other command runs in the middle of the add.
  void Pump() {
    if (!FDialog && FTotal > 1 && FClock.elapsed() >= FDelay) {
      Show(FLabel);
      FDialog->setValue(FIndex);
    }
    QCoreApplication::processEvents(FDialog ? QEventLoop::AllEvents
                                            : QEventLoop::ExcludeUserInputEvents);
  }
  bool Cancelled() const { return FDialog && FDialog->wasCanceled(); }

 private:
  void Show(const QString& label) {
    FDialog = std::make_unique<QProgressDialog>(FOwner);
    FDialog->setLabelText(label);
    FDialog->setObjectName("dlgAddProgress");
    FDialog->setWindowTitle(QStringLiteral("添加文件"));
    FDialog->setCancelButtonText(QStringLiteral("取消"));
    FDialog->setRange(0, FTotal);
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
    FDialog->setMinimumDuration(0);
    FDialog->setWindowModality(Qt::WindowModal);
    FDialog->setMinimumWidth(420);
    FDialog->resize(FDialog->sizeHint());
    // Over the middle of the window, whatever the label's length.
    FDialog->move(FOwner->geometry().center() - FDialog->rect().center());
    FDialog->show();
  }

  QWidget* FOwner;
  int FTotal;
  int FDelay;
  int FIndex = 0;
  QString FLabel;
  QElapsedTimer FClock;
  std::unique_ptr<QProgressDialog> FDialog;
};

}  // namespace

TJobListController::TJobListController(TForm1& form, TJobListControls controls,
                                       IConversionEngine& engine, TPreviewController& preview)
    : FForm(form), FControls(controls), FEngine(engine), FPreview(preview) {
  FControls.List->viewport()->installEventFilter(this);
  FControls.RenameBox->installEventFilter(this);
}

bool TJobListController::eventFilter(QObject* watched, QEvent* event) {
  QLineEdit* edt = FControls.RenameBox;
  if (watched == edt) {
    if (event->type() == QEvent::FocusOut) {
      CommitRename();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // Escape leaves the name as it was.
      FRenameCancelled = true;
      edt->hide();
      FForm.FocusJobList();
      return true;
    }
    return false;
  }
  if (watched == FControls.List->viewport() && event->type() == QEvent::MouseButtonRelease)
    ListClicked();
  return false;
}

void TJobListController::ResetOptionSlots() {
  FJobs.Clear();
}

// ---------------------------------------------------------------------------------------------
// Adding

bool TJobListController::EnsureLibraries() {
  if (FEngine.LibrariesLoaded()) return true;
  if (FEngine.LoadLibraries(FForm.Setup().ProgramFolder + "/LibAV")) return true;
  // The log box is not on screen: the box tells the user why nothing was added.
  std::string error = FEngine.LastErrMsg();
  FForm.AppendLog(Q(error));
  std::string library = jobs::MissingLibraryName(error);
  Dialogs().Information(&FForm, kHint,
                        QStringLiteral("无法加载媒体库 %1，文件没有添加。\n请安装 FFmpeg 5.1 的库，"
                                       "或把它们放到程序目录下的 LibAV 文件夹中。")
                            .arg(library.empty() ? QStringLiteral("（FFmpeg）") : Q(library)));
  return false;
}

bool TJobListController::AddCommandsAvailable() const {
  return !FAdding && !FForm.Closed() && FForm.CommandEnabled(TForm1::cmAdd);
}

bool TJobListController::PrepareAdd() {
  if (!AddCommandsAvailable()) return false;
  FForm.ResetCurrentSettings();
  return EnsureLibraries();
}

jobs::TAddResult TJobListController::AddOneFile(const std::string& file,
                                                const std::function<void()>& whileAdding) {
  jobs::TAddSettings settings = FForm.AddSettings();
  settings.AlbumGroup = FAddAlbumGroup;
  // The opening and probing run on a thread of their own, so the window repaints and the add's
  // dialog takes its cancel meanwhile; until the result is back this thread touches neither the
  // list nor the engine.
  auto adding = std::async(std::launch::async,
                           [this, &file, &settings] { return FEngine.Add(FJobs, file, settings); });
  while (adding.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    platform::MainThreadCalls().ServePending();
    if (whileAdding) whileAdding();
  }
  jobs::TAddResult r = adding.get();
  FForm.TakeLogLines();  // the library's lines about the file before the add's own
  for (const auto& entry : r.Log) {
    if (entry.Message) {
      FForm.LogMessage(Q(entry.Text));
    } else {
      FForm.AppendLog(QString());
      FForm.AppendLog(Q(entry.Text));
    }
  }
  // A sheet's problem (a missing audio file) is the user's to fix: said in a box.
  if (r.Status == jobs::asSheetError || (r.Status == jobs::asAdded && !r.Error.empty()))
    Dialogs().Information(&FForm, kHint, Q(r.Error));
  if (r.Status != jobs::asAdded) return r;
  FForm.SetCurrentSettings(r.Settings);
  FForm.ShowEmptyListPanel(false);
  for (int i = 0; i < r.RowCount; ++i) AppendRowItem();
  EnableRowCommands(true);
  return r;
}

TJobListController::TBatchResult TJobListController::AddBatch(const std::vector<TAddItem>& items,
                                                              int folders) {
  TBatchResult result;
  result.Added.assign(folders, 0);
  result.Complete = false;
  FinishRename();
  FAdding = true;
  auto progress =
      std::make_unique<TAddProgress>(&FForm, static_cast<int>(items.size()), FAddProgressDelay);
  QStringList refused;  // each file not added, with its reason
  ++FAddBatch;
  // A cancel also gives up the opening under way (an input that sends nothing).
  std::atomic<bool> cancelled{false};
  FEngine.SetOpeningAbortFlag(&cancelled);
  auto whileAdding = [&] {
    progress->Pump();
    if (progress->Cancelled() || FForm.Closed()) cancelled = true;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    progress->Step(static_cast<int>(i), items[i].File);
    if (progress->Cancelled() || FForm.Closed()) break;
    // A file that has gone ends the add; so does an engine failure. A file the probe cannot
    // read is only skipped.
    if (!FileExists(items[i].File)) break;
    // A folder's files are one album for ReplayGain; the batch keeps two adds of it apart.
    FAddAlbumGroup = items[i].Folder >= 0 ? "folder " + std::to_string(FAddBatch) + ":" +
                                                std::to_string(items[i].Folder)
                                          : "";
    jobs::TAddResult r = AddOneFile(items[i].File, whileAdding);
    // A file given up by the cancel was not refused.
    if (cancelled && r.Status != jobs::asAdded) break;
    if (r.Status != jobs::asAdded)
      refused << QStringLiteral("%1：%2").arg(Q(items[i].File), Q(jobs::FailureText(r.Error)));
    FAddAlbumGroup.clear();
    if (r.Status == jobs::asOpenError || r.Status == jobs::asConvertError) break;
    if (r.Status == jobs::asAdded && items[i].Folder >= 0) ++result.Added[items[i].Folder];
    if (i + 1 == items.size()) result.Complete = true;
  }
  if (items.empty()) result.Complete = true;
  FEngine.SetOpeningAbortFlag(nullptr);
  FAdding = false;
  if (!FJobs.Empty()) {
    SelectRow(FJobs.Count() - 1);
    FForm.FocusJobList();
  }
  // Not only in the log: one box names every refused file and why, once the add's own progress
  // is gone.
  progress.reset();
  if (!refused.isEmpty() && !FForm.Closed())
    Dialogs().Information(&FForm, kHint,
                          QStringLiteral("以下文件没有添加：\n") + refused.join('\n'));
  return result;
}

void TJobListController::AddFile() {
  if (!PrepareAdd()) return;
  QString file = Dialogs().OpenFile(&FForm, QStringLiteral("打开文件"), FForm.OpenFilter());
  if (file.isEmpty() || !FileExists(S(file))) return;
  AddBatch({{S(file)}}, 0);
}

void TJobListController::AddFiles() {
  if (!PrepareAdd()) return;
  QStringList files = Dialogs().OpenFiles(&FForm, QStringLiteral("打开文件"), FForm.OpenFilter());
  if (files.isEmpty() || !FileExists(S(files.first()))) return;
  // From the last chosen file to the first.
  std::vector<TAddItem> items;
  for (auto it = files.crbegin(); it != files.crend(); ++it) items.push_back({S(*it)});
  AddBatch(items, 0);
}

void TJobListController::AddFolder() {
  if (!PrepareAdd()) return;
  auto folder =
      Dialogs().ChooseFolder(&FForm, QStringLiteral("选择目录"), Q(FForm.FileOutPutPath()));
  if (!folder || !FolderExists(S(*folder))) return;
  AddPreparedPaths({*folder});
}

void TJobListController::AddPaths(const QStringList& paths) {
  if (PrepareAdd()) AddPreparedPaths(paths);
}

void TJobListController::AddPreparedPaths(const QStringList& paths) {
  // Files in their order; a folder's files from the last to the first, as the folder add takes
  // them.
  std::vector<TAddItem> items;
  int folders = 0;
  for (const QString& path : paths) {
    std::string p = S(path);
    if (!FolderExists(p)) {
      items.push_back({p});
      continue;
    }
    std::vector<std::string> files = jobs::GetFilenames(p, FForm.FileOutPutPath());
    for (auto it = files.rbegin(); it != files.rend(); ++it) items.push_back({*it, folders});
    ++folders;
  }
  TBatchResult result = AddBatch(items, folders);
  // An add that ended early says nothing more.
  if (!result.Complete) return;
  for (int n : result.Added)
    if (n == 0) {
      Dialogs().Information(&FForm, kHint,
                            QStringLiteral("在该目录没有发现可以用的视频或音频文件！"));
      break;
    }
}

void TJobListController::DragEnter(QDragEnterEvent* event) {
  // Only local files, and only while the add commands can be used (not during a run).
  if (!AddCommandsAvailable() || !event->mimeData()->hasUrls()) return event->ignore();
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) return event->acceptProposedAction();
  event->ignore();
}

void TJobListController::Drop(QDropEvent* event) {
  if (!AddCommandsAvailable()) return event->ignore();
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  AddPaths(paths);
}

// ---------------------------------------------------------------------------------------------
// Rows

void TJobListController::AppendRowItem() {
  FListUpdating = true;
  FControls.List->addTopLevelItem(new QTreeWidgetItem);
  FListUpdating = false;
  ShowRow(FControls.List->topLevelItemCount() - 1);
}

void TJobListController::ShowRow(int row) {
  QTreeWidgetItem* item = FControls.List->topLevelItem(row);
  if (!item || row >= FJobs.Count()) return;
  const jobs::TJobRow& r = FJobs.Row(row);
  for (int c = 0; c < jobs::kJobColumnCount; ++c) {
    QString text = Q(c == jobs::jcInput && !r.Name.empty() ? r.Name : r.Columns[c]);
    if (item->text(c) != text) item->setText(c, text);
  }
  // The cells elide their paths; the tooltips hold them whole.
  QString input = item->text(jobs::jcInput);
  if (item->toolTip(jobs::jcInput) != input) item->setToolTip(jobs::jcInput, input);
  QString output = Q(presets::JoinPath(FForm.FileOutPutPath(), r[jobs::jcOutput]));
  if (item->toolTip(jobs::jcOutput) != output) item->setToolTip(jobs::jcOutput, output);
  if (item->data(jobs::jcProgress, TProgressCellDelegate::kFailedRole).toBool() != r.Failed)
    item->setData(jobs::jcProgress, TProgressCellDelegate::kFailedRole, r.Failed);
  if (item->toolTip(jobs::jcProgress) != Q(r.Note)) item->setToolTip(jobs::jcProgress, Q(r.Note));
}

void TJobListController::SetRowChoice(int row, const jobs::TOutputChoice& choice) {
  FJobs.SetChoice(row, choice, FForm.RowNaming());
  ShowRow(row);
}

void TJobListController::SelectRow(int row) {
  TReportListView* list = FControls.List;
  QTreeWidgetItem* item = list->topLevelItem(row);
  if (!item) return;
  // The list may have selected the row by itself while rows were taken out; selecting it is
  // still a selection, with its handling.
  bool already = list->SelectedRows() == std::vector<int>{row} && list->SelectedRow() == row;
  list->setCurrentItem(item);
  item->setSelected(true);
  list->scrollToItem(item);
  if (already) SelectionChanged();
}

void TJobListController::SelectRows(const std::vector<int>& rows, int current) {
  FListUpdating = true;
  FControls.List->SelectRows(rows, current);
  FListUpdating = false;
  SelectionChanged();
}

void TJobListController::EnableRowCommands(bool enabled) {
  for (auto c : {TForm1::cmRemove, TForm1::cmRename, TForm1::cmClear, TForm1::cmStart})
    FForm.SetCommandEnabled(c, enabled);
}

void TJobListController::RemoveSelected() {
  std::vector<int> rows = FControls.List->SelectedRows();
  if (rows.empty()) {
    Dialogs().Information(&FForm, kHint, QStringLiteral("请先选择您需要删除的项目！"));
    return;
  }
  FinishRename();
  // From the last selected row up, so the positions still to remove stay where they are.
  FListUpdating = true;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    int task = FJobs.Remove(*it);
    FEngine.RemoveTask(task);
    delete FControls.List->takeTopLevelItem(*it);
  }
  FListUpdating = false;
  for (int i = 0; i < FJobs.Count(); ++i) ShowRow(i);
  EnableRowCommands(!FJobs.Empty());
  FForm.FocusJobList();
  if (!FJobs.Empty()) {
    SelectRow(0);
    return;
  }
  ShowEmptyList();
}

void TJobListController::Clear() {
  FinishRename();
  FEngine.ClearTasks();
  FListUpdating = true;
  FControls.List->clear();
  FListUpdating = false;
  FForm.SetCommandEnabled(TForm1::cmAdd, true);
  EnableRowCommands(false);
  ResetOptionSlots();
  ShowEmptyList();
}

void TJobListController::ShowEmptyList() {
  FForm.ShowEmptyListPanel(true);
  FPreview.Stop();
  FPreview.ResetSlider();
}

void TJobListController::MoveUp() {
  // The selected rows move as a block: nothing moves when the first of them is at the top.
  std::vector<int> rows = FControls.List->SelectedRows();
  if (rows.empty() || rows.front() == 0) return;
  FinishRename();
  int current = FControls.List->SelectedRow();
  for (int& row : rows) {
    FJobs.Move(row, -1);
    ShowRow(row);
    ShowRow(--row);
  }
  SelectRows(rows, current - 1);
  FForm.FocusJobList();
}

void TJobListController::MoveDown() {
  std::vector<int> rows = FControls.List->SelectedRows();
  if (rows.empty() || rows.back() == FJobs.Count() - 1) return;
  FinishRename();
  int current = FControls.List->SelectedRow();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    FJobs.Move(*it, +1);
    ShowRow(*it);
    ShowRow(++*it);
  }
  SelectRows(rows, current + 1);
  FForm.FocusJobList();
}

// ---------------------------------------------------------------------------------------------
// Renaming in place

void TJobListController::BeginRename(bool fromDoubleClick) {
  int row = FControls.List->SelectedRow();
  if (row < 0) {
    if (!fromDoubleClick)
      Dialogs().Information(&FForm, kHint, QStringLiteral("请先选中您需要重命名的项目！"));
    return;
  }
  FRenameRow = row;
  FRenameCancelled = false;
  PlaceRenameBox();
  QLineEdit* edt = FControls.RenameBox;
  std::string name = FJobs.Row(row)[jobs::jcOutput];
  edt->setText(Q(presets::ChangeFileExt(name, "")));
  edt->show();
  edt->raise();
  edt->setFocus();
  edt->selectAll();
}

void TJobListController::PlaceRenameBox() {
  TReportListView* list = FControls.List;
  QTreeWidgetItem* item = list->topLevelItem(FRenameRow);
  if (!item) return;
  QRect cell = list->visualItemRect(item);
  int left = list->header()->sectionViewportPosition(jobs::jcOutput) + 2;
  FControls.RenameBox->setGeometry(left, cell.top(), list->columnWidth(jobs::jcOutput),
                                   cell.height());
}

void TJobListController::CommitRename() {
  QLineEdit* edt = FControls.RenameBox;
  if (edt->isHidden()) return;
  if (FRenameCancelled || FRenameRow < 0 || FRenameRow >= FJobs.Count()) {
    edt->hide();
    return;
  }
  // An empty name keeps the box where it is.
  if (!FJobs.Rename(FRenameRow, S(edt->text()), FForm.RowNaming())) return;
  ShowRow(FRenameRow);
  edt->hide();
}

void TJobListController::FinishRename() {
  QLineEdit* edt = FControls.RenameBox;
  if (edt->isHidden()) return;
  CommitRename();
  if (edt->isHidden()) return;
  FRenameCancelled = true;
  edt->hide();
}

// ---------------------------------------------------------------------------------------------
// Selecting

void TJobListController::SelectionChanged() {
  if (FListUpdating) return;
  int row = FControls.List->SelectedRow();
  if (row < 0) return;
  FinishRename();
  auto choice = jobs::RowChoice(FJobs.Row(row));
  std::string input = FJobs.Row(row)[jobs::jcInput];
  if (!choice) return;
  // The selectors show the row's choice; setting them edits no row.
  FForm.ShowRowChoice(*choice);
  FPreview.ResetSlider();
  FPreview.OpenRowFile(input);
}

void TJobListController::ListClicked() {
  if (FControls.List->SelectedRow() < 0) FPreview.Stop();
}

}  // namespace app
