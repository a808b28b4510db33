// The main window's job list: the add commands (one file, several files, a folder, a drop),
// removing, clearing, moving, renaming and selecting rows. The rules live in the job layer
// (jobs/); these handlers ask it and show the result in lvFiles.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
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
#include "app/ProgressCell.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "jobs/FailureText.h"
#include "platform/MainThread.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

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

void TForm1::ConnectJobList() {
  setAcceptDrops(true);
  connect(actAddFile, &QAction::triggered, this, &TForm1::btnAddClick);
  connect(actAddFiles, &QAction::triggered, this, &TForm1::AddManyFiles);
  connect(actAddFolder, &QAction::triggered, this, &TForm1::AddFolder);
  connect(actRemove, &QAction::triggered, this, &TForm1::btnRemoveClick);
  connect(btnRemove, &QToolButton::clicked, this, &TForm1::btnRemoveClick);
  connect(actClear, &QAction::triggered, this, &TForm1::btnClearClick);
  connect(btnClear, &QToolButton::clicked, this, &TForm1::btnClearClick);
  connect(actMoveUp, &QAction::triggered, this, &TForm1::MoveRowUp);
  connect(btnMoveUp, &QToolButton::clicked, this, &TForm1::MoveRowUp);
  connect(actMoveDown, &QAction::triggered, this, &TForm1::MoveRowDown);
  connect(btnMoveDown, &QToolButton::clicked, this, &TForm1::MoveRowDown);
  connect(actRename, &QAction::triggered, this, [this] { BeginRename(); });
  connect(btnRename, &QToolButton::clicked, this, [this] { BeginRename(); });
  connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { BeginRename(true); });
  connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TForm1::lvFilesSelectItem);
  lvFiles->viewport()->installEventFilter(this);
  lvFiles->setItemDelegateForColumn(jobs::jcProgress, new TProgressCellDelegate(lvFiles));

  // The rename box: hidden, borderless, inside the list over the "输出文件" cell.
  edt = new QLineEdit(lvFiles->viewport());
  edt->setObjectName("edt");
  edt->setFrame(false);
  edt->hide();
  edt->installEventFilter(this);
  connect(edt, &QLineEdit::returnPressed, this, [this] { FocusJobList(); });
}

bool TForm1::JobListEvent(QObject* watched, QEvent* event) {
  if (watched == edt) {
    if (event->type() == QEvent::FocusOut) {
      edtExit();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // Escape leaves the name as it was.
      FRenameCancelled = true;
      edt->hide();
      FocusJobList();
      return true;
    }
    return false;
  }
  if (watched == lvFiles->viewport() && event->type() == QEvent::MouseButtonRelease) lvFilesClick();
  return false;
}

void TForm1::ResetOptionSlots() {
  // Slots belong to rows: with the list empty (start-up, clearing) every slot is free again.
  FJobs.Clear();
}

// ---------------------------------------------------------------------------------------------
// Adding

bool TForm1::EnsureLibraries() {
  if (FEngine->LibrariesLoaded()) return true;
  if (FEngine->LoadLibraries(FSetup.ProgramFolder + "/LibAV")) return true;
  // The log box is not on screen: the box tells the user why nothing was added.
  std::string error = FEngine->LastErrMsg();
  AppendLog(Q(error));
  std::string library = jobs::MissingLibraryName(error);
  app::Dialogs().Information(
      this, kHint,
      QStringLiteral("无法加载媒体库 %1，文件没有添加。\n请安装 FFmpeg 5.1 的库，"
                     "或把它们放到程序目录下的 LibAV 文件夹中。")
          .arg(library.empty() ? QStringLiteral("（FFmpeg）") : Q(library)));
  return false;
}

bool TForm1::AddCommandsAvailable() const {
  return !FAdding && !FClosed && CommandEnabled(cmAdd);
}

jobs::TAddResult TForm1::AddOneFile(const std::string& file,
                                    const std::function<void()>& whileAdding) {
  jobs::TAddSettings settings;
  settings.Choice = {CurrentChoice(), PresetTexts()};
  settings.Record = RecordOptions();
  settings.OutputFolder = FFileOutPutPath;
  settings.Overwrite = OverwriteFiles();
  settings.AlbumGroup = FAddAlbumGroup;
  // The opening and probing run on a thread of their own, so the window repaints and the add's
  // dialog takes its cancel meanwhile; until the result is back this thread touches neither the
  // list nor the engine.
  auto adding = std::async(
      std::launch::async, [this, &file, &settings] { return FEngine->Add(FJobs, file, settings); });
  while (adding.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    platform::MainThreadCalls().ServePending();
    if (whileAdding) whileAdding();
  }
  jobs::TAddResult r = adding.get();
  TakeLogLines();  // the library's lines about the file before the add's own
  for (const auto& entry : r.Log) {
    if (entry.Message) {
      LogMessage(Q(entry.Text));
    } else {
      AppendLog(QString());
      AppendLog(Q(entry.Text));
    }
  }
  // A sheet's problem (a missing audio file) is the user's to fix: said in a box.
  if (r.Status == jobs::asSheetError || (r.Status == jobs::asAdded && !r.Error.empty()))
    app::Dialogs().Information(this, kHint, Q(r.Error));
  if (r.Status != jobs::asAdded) return r;
  FCurrent = r.Settings;
  ShowEmptyListPanel(false);
  for (int i = 0; i < r.RowCount; ++i) AppendRowItem();
  EnableRowCommands(true);
  return r;
}

TForm1::TBatchResult TForm1::AddBatch(const std::vector<TAddItem>& items, int folders) {
  TBatchResult result;
  result.Added.assign(folders, 0);
  result.Complete = false;
  FinishRename();
  FAdding = true;
  auto progress =
      std::make_unique<TAddProgress>(this, static_cast<int>(items.size()), FAddProgressDelay);
  QStringList refused;  // each file not added, with its reason
  ++FAddBatch;
  // A cancel also gives up the opening under way (an input that sends nothing).
  std::atomic<bool> cancelled{false};
  FEngine->SetOpeningAbortFlag(&cancelled);
  auto whileAdding = [&] {
    progress->Pump();
    if (progress->Cancelled() || FClosed) cancelled = true;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    progress->Step(static_cast<int>(i), items[i].File);
    if (progress->Cancelled() || FClosed) break;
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
  FEngine->SetOpeningAbortFlag(nullptr);
  FAdding = false;
  if (!FJobs.Empty()) {
    SelectRow(FJobs.Count() - 1);
    FocusJobList();
  }
  // Not only in the log: one box names every refused file and why, once the add's own progress
  // is gone.
  progress.reset();
  if (!refused.isEmpty() && !FClosed)
    app::Dialogs().Information(this, kHint,
                               QStringLiteral("以下文件没有添加：\n") + refused.join('\n'));
  return result;
}

void TForm1::btnAddClick() {
  if (!AddCommandsAvailable()) return;
  presets::ResetCurrentSettings(FCurrent);
  if (!EnsureLibraries()) return;
  QString file = app::Dialogs().OpenFile(this, QStringLiteral("打开文件"), FOpenFilter);
  if (file.isEmpty() || !FileExists(S(file))) return;
  AddBatch({{S(file)}}, 0);
}

void TForm1::AddManyFiles() {
  if (!AddCommandsAvailable()) return;
  presets::ResetCurrentSettings(FCurrent);
  if (!EnsureLibraries()) return;
  QStringList files = app::Dialogs().OpenFiles(this, QStringLiteral("打开文件"), FOpenFilter);
  if (files.isEmpty() || !FileExists(S(files.first()))) return;
  // From the last chosen file to the first.
  std::vector<TAddItem> items;
  for (auto it = files.crbegin(); it != files.crend(); ++it) items.push_back({S(*it)});
  AddBatch(items, 0);
}

void TForm1::AddFolder() {
  if (!AddCommandsAvailable()) return;
  presets::ResetCurrentSettings(FCurrent);
  if (!EnsureLibraries()) return;
  auto folder = app::Dialogs().ChooseFolder(this, QStringLiteral("选择目录"), Q(FFileOutPutPath));
  if (!folder || !FolderExists(S(*folder))) return;
  AddDroppedPaths({*folder});
}

void TForm1::AddDroppedPaths(const QStringList& paths) {
  if (!AddCommandsAvailable()) return;
  presets::ResetCurrentSettings(FCurrent);
  if (!EnsureLibraries()) return;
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
    std::vector<std::string> files = jobs::GetFilenames(p, FFileOutPutPath);
    for (auto it = files.rbegin(); it != files.rend(); ++it) items.push_back({*it, folders});
    ++folders;
  }
  TBatchResult result = AddBatch(items, folders);
  // An add that ended early says nothing more.
  if (!result.Complete) return;
  for (int n : result.Added)
    if (n == 0) {
      app::Dialogs().Information(this, kHint,
                                 QStringLiteral("在该目录没有发现可以用的视频或音频文件！"));
      break;
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Only local files, and only while the add commands can be used (not during a run).
  if (!AddCommandsAvailable() || !event->mimeData()->hasUrls()) return event->ignore();
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) return event->acceptProposedAction();
  event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (!AddCommandsAvailable()) return event->ignore();
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  AddDroppedPaths(paths);
}

// ---------------------------------------------------------------------------------------------
// Rows

void TForm1::AppendRowItem() {
  FListUpdating = true;
  lvFiles->addTopLevelItem(new QTreeWidgetItem);
  FListUpdating = false;
  ShowRow(lvFiles->topLevelItemCount() - 1);
}

void TForm1::ShowRow(int row) {
  QTreeWidgetItem* item = lvFiles->topLevelItem(row);
  if (!item || row >= FJobs.Count()) return;
  const jobs::TJobRow& r = FJobs.Row(row);
  for (int c = 0; c < jobs::kJobColumnCount; ++c) {
    QString text = Q(c == jobs::jcInput && !r.Name.empty() ? r.Name : r.Columns[c]);
    if (item->text(c) != text) item->setText(c, text);
  }
  // The cells elide their paths; the tooltips hold them whole.
  QString input = item->text(jobs::jcInput);
  if (item->toolTip(jobs::jcInput) != input) item->setToolTip(jobs::jcInput, input);
  QString output = Q(presets::JoinPath(FFileOutPutPath, r[jobs::jcOutput]));
  if (item->toolTip(jobs::jcOutput) != output) item->setToolTip(jobs::jcOutput, output);
  if (item->data(jobs::jcProgress, TProgressCellDelegate::kFailedRole).toBool() != r.Failed)
    item->setData(jobs::jcProgress, TProgressCellDelegate::kFailedRole, r.Failed);
  if (item->toolTip(jobs::jcProgress) != Q(r.Note)) item->setToolTip(jobs::jcProgress, Q(r.Note));
}

void TForm1::SelectRow(int row) {
  QTreeWidgetItem* item = lvFiles->topLevelItem(row);
  if (!item) return;
  // The list may have selected the row by itself while rows were taken out; selecting it is
  // still a selection, with its handling.
  bool already = SelectedRows() == std::vector<int>{row} && SelectedRow() == row;
  lvFiles->setCurrentItem(item);
  item->setSelected(true);
  lvFiles->scrollToItem(item);
  if (already) lvFilesSelectItem();
}

void TForm1::SelectRows(const std::vector<int>& rows, int current) {
  FListUpdating = true;
  lvFiles->SelectRows(rows, current);
  FListUpdating = false;
  lvFilesSelectItem();
}

void TForm1::EnableRowCommands(bool enabled) {
  for (TCommand c : {cmRemove, cmRename, cmClear, cmStart}) SetCommandEnabled(c, enabled);
}

void TForm1::btnRemoveClick() {
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    app::Dialogs().Information(this, kHint, QStringLiteral("请先选择您需要删除的项目！"));
    return;
  }
  FinishRename();
  // From the last selected row up, so the positions still to remove stay where they are.
  FListUpdating = true;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    int task = FJobs.Remove(*it);
    FEngine->RemoveTask(task);
    delete lvFiles->takeTopLevelItem(*it);
  }
  FListUpdating = false;
  for (int i = 0; i < FJobs.Count(); ++i) ShowRow(i);
  EnableRowCommands(!FJobs.Empty());
  FocusJobList();
  if (!FJobs.Empty()) {
    SelectRow(0);
    return;
  }
  ShowEmptyListPanel(true);
  StopPreview();
  ResetPreviewSlider();
}

void TForm1::btnClearClick() {
  FinishRename();
  FEngine->ClearTasks();
  FListUpdating = true;
  lvFiles->clear();
  FListUpdating = false;
  SetCommandEnabled(cmAdd, true);
  EnableRowCommands(false);
  ResetOptionSlots();
  ShowEmptyListPanel(true);
  StopPreview();
  ResetPreviewSlider();
}

void TForm1::MoveRowUp() {
  // The selected rows move as a block: nothing moves when the first of them is at the top.
  std::vector<int> rows = SelectedRows();
  if (rows.empty() || rows.front() == 0) return;
  FinishRename();
  int current = SelectedRow();
  for (int& row : rows) {
    FJobs.Move(row, -1);
    ShowRow(row);
    ShowRow(--row);
  }
  SelectRows(rows, current - 1);
  FocusJobList();
}

void TForm1::MoveRowDown() {
  std::vector<int> rows = SelectedRows();
  if (rows.empty() || rows.back() == FJobs.Count() - 1) return;
  FinishRename();
  int current = SelectedRow();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    FJobs.Move(*it, +1);
    ShowRow(*it);
    ShowRow(++*it);
  }
  SelectRows(rows, current + 1);
  FocusJobList();
}

// ---------------------------------------------------------------------------------------------
// Renaming in place

void TForm1::BeginRename(bool fromDoubleClick) {
  int row = SelectedRow();
  if (row < 0) {
    if (!fromDoubleClick)
      app::Dialogs().Information(this, kHint, QStringLiteral("请先选中您需要重命名的项目！"));
    return;
  }
  FRenameRow = row;
  FRenameCancelled = false;
  PlaceRenameBox();
  std::string name = FJobs.Row(row)[jobs::jcOutput];
  edt->setText(Q(presets::ChangeFileExt(name, "")));
  edt->show();
  edt->raise();
  edt->setFocus();
  edt->selectAll();
}

void TForm1::PlaceRenameBox() {
  QTreeWidgetItem* item = lvFiles->topLevelItem(FRenameRow);
  if (!item) return;
  QRect cell = lvFiles->visualItemRect(item);
  int left = lvFiles->header()->sectionViewportPosition(jobs::jcOutput) + 2;
  edt->setGeometry(left, cell.top(), lvFiles->columnWidth(jobs::jcOutput), cell.height());
}

void TForm1::edtExit() {
  if (edt->isHidden()) return;
  if (FRenameCancelled || FRenameRow < 0 || FRenameRow >= FJobs.Count()) {
    edt->hide();
    return;
  }
  // An empty name keeps the box where it is.
  if (!FJobs.Rename(FRenameRow, S(edt->text()), RowNaming())) return;
  ShowRow(FRenameRow);
  edt->hide();
}

void TForm1::FinishRename() {
  if (edt->isHidden()) return;
  edtExit();
  if (edt->isHidden()) return;
  FRenameCancelled = true;
  edt->hide();
}

// ---------------------------------------------------------------------------------------------
// Selecting

void TForm1::lvFilesSelectItem() {
  if (FListUpdating) return;
  int row = SelectedRow();
  if (row < 0) return;
  FinishRename();
  // The selectors show the row's choice; setting them edits no row.
  auto choice = jobs::RowChoice(FJobs.Row(row));
  std::string input = FJobs.Row(row)[jobs::jcInput];
  if (!choice) return;
  {
    bool showing = FShowingRow;
    FShowingRow = true;
    bsSkinOfficeComboBox2->SetItemIndex(choice->Format.Category);
    bsSkinOfficeComboBox1->SetItemIndex(choice->Format.Position);
    jobs::TPresetIndexes indexes = jobs::EntryIndexes(choice->Format, choice->Texts);
    for (presets::TPresetSelector s : presets::kSelectorIndexOrder)
      PresetSelector(s)->SetItemIndex(indexes[s]);
    FShowingRow = showing;
  }
  FCurrent = presets::ChoiceSettings(choice->Format, choice->Texts);
  ResetPreviewSlider();
  PreviewRowFile(input);
}

void TForm1::lvFilesClick() {
  if (SelectedRow() < 0) StopPreview();
}
