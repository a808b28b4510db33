/*
 * Builds the converter's main window: menus, toolbar, job list, output and preset panels, preview
 * panel, log window and status bar. After building them, it hands these widgets to a
 * TPreviewController and a TJobListController, which drive them with the conversion engine and
 * preview player. Library log lines from any thread wait in a locked queue and reach the log
 * window on the GUI thread. Closing detaches every event source and stops the engine exactly once,
 * guarded by FClosed, which the destructor checks as well. SetDialogs must follow construction,
 * because restoring the last output depends on the options dialog.
 */
#include "app/Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/Dialogs.h"
#include "app/JobListController.h"
#include "app/LivePreview.h"
#include "app/OpenFilters.h"
#include "app/PreviewController.h"
#include "app/ProgressCell.h"
#include "app/QtText.h"
#include "app/Shortcuts.h"
#include "app/SkinControls.h"
#include "app/Skins.h"
#include "app/StatusText.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/WindowFit.h"
#include "base/FFmpegLogger.h"
#include "jobs/JobRow.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "platform/Shell.h"
#include "presets/AppSettings.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

using presets::TPresetSelector;

namespace {

// The window's fixed client size, which FitToScreen shrinks only for a smaller desktop.
constexpr int kWindowWidth = 920;
constexpr int kWindowHeight = 660;
constexpr int kToolIconSize = 32;

// clang-format off
// The six parameter selectors as the preset panel shows them, top to bottom.
struct TSelectorPlace {
  // Indexes FPresetSelectors, so each box is found by its selector and not by its row.
  TPresetSelector Selector;
  const char* Name;
};
// Row order here is the order BuildPresetPanel lays the boxes out, and each Name becomes a box's
// object name.
constexpr TSelectorPlace kSelectorPlaces[] = {
  {presets::psResolution,   "bsSkinComboBox1"},
  {presets::psVideoBitrate, "bsSkinComboBox2"},
  {presets::psAudioBitrate, "bsSkinComboBox3"},
  {presets::psAspectMode,   "bsSkinComboBox4"},
  {presets::psFrameRate,    "bsSkinComboBox9"},
  {presets::psSampleRate,   "bsSkinComboBox10"},
};
// clang-format on

TPictureButton* NewToolButton(QWidget* parent, const char* name, const char* caption,
                              const QIcon& icon) {
  // The caption doubles as the tooltip, and the text sits under a 32-pixel icon, with a minimum
  // width of 58 pixels.
  auto* button = new TPictureButton(parent);
  button->setObjectName(name);
  button->setText(QString::fromUtf8(caption));
  button->setToolTip(QString::fromUtf8(caption));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(kToolIconSize, kToolIconSize));
  button->setMinimumWidth(58);
  button->SetPictures(icon);
  return button;
}

// Icon-only button: the hint shows only as a tooltip.
TPictureButton* NewPictureButton(QWidget* parent, const char* name, const char* hint,
                                 const QIcon& icon) {
  auto* button = new TPictureButton(parent);
  button->setObjectName(name);
  button->setToolTip(QString::fromUtf8(hint));
  button->setIconSize(QSize(22, 22));
  button->SetPictures(icon);
  return button;
}

}  // namespace

// The picture panel that covers the empty job list.
class TEmptyListPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Painted with the panel's current palette, so the picture follows a skin change.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    appicons::PaintEmptyListPicture(p, rect(), palette());
  }
};

// Every path is derived from the executable folder or the presets defaults; nothing is read from
// the settings file here.
TForm1Setup TForm1Setup::ForProgram() {
  TForm1Setup setup;
  setup.ProgramFolder = presets::ExecutableFolder();
  setup.DataFolder = presets::DataFolder(setup.ProgramFolder);
  setup.SettingsFile = presets::SettingsFilePath(setup.ProgramFolder);
  setup.DefaultOutputFolder = presets::DefaultOutputFolder();
  setup.DefaultSnapshotFolder = presets::DefaultSnapshotFolder();
  return setup;
}

// A null engine or player is replaced by one this window creates and keeps in FOwnEngine or
// FOwnPlayer; an object passed in is used but not owned. FormCreate runs last, because the
// controllers it builds take *FEngine and *FPlayer.
TForm1::TForm1(TForm1Setup setup, app::IConversionEngine* engine, app::IPreviewPlayer* player)
    : QMainWindow(nullptr), FSetup(std::move(setup)) {
  if (!engine) {
    FOwnEngine = app::NewEngine();
    engine = FOwnEngine.get();
  }
  if (!player) {
    FOwnPlayer = app::NewPlayer();
    player = FOwnPlayer.get();
  }
  FEngine = engine;
  FPlayer = player;
  FormCreate();
}

// When FClosed is set, FormCloseQuery has already removed these handlers, so this only runs for a
// window that was never closed.
TForm1::~TForm1() {
  // A window destroyed without closing must not leave its handlers behind.
  if (!FClosed) {
    FFLogger().SetOnLog(nullptr);
    DetachEngineEvents();
    InstallLivePreview(false);
  }
}

// Either pointer may be null; ShowOptions and ShowAbout then do nothing.
void TForm1::SetDialogs(TForm2* about, TForm5* options) {
  FAbout = about;
  FOptions = options;
  // The lossless formats' defaults follow the options dialog, which exists only now.
  RestoreLastOutput();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate() {
  setObjectName("Form1");
  setWindowTitle(QString::fromUtf8(app::kAppTitle));
  setWindowIcon(appicons::ProgramIcon());
  // The log window is built first, so mmoLog exists before any log line can arrive.
  BuildLogWindow();
  // Menus come before the toolbar, because the toolbar's add menu reuses actAddFile, actAddFiles
  // and actAddFolder.
  BuildMenus();
  BuildToolbar();
  BuildCentral();
  BuildHiddenControls();
  // The panels' controllers, on the widgets built above.
  FPreview = std::make_unique<app::TPreviewController>(
      *this,
      app::TPreviewControls{.Panel = Panel6,
                            .Slider = bsSkinSlider1,
                            .Time = lblPreviewTime,
                            .MuteButton = bsSkinButton16,
                            .SoundButton = bsSkinButton20,
                            .SnapshotTypes = FSnapshotTypeItems,
                            .Screens = cboScreens,
                            .LivePreview = chkPreview,
                            .List = lvFiles},
      *FPlayer, *FEngine);
  // The job list controller takes the preview controller, so the preview controller has to exist
  // first.
  FJobList = std::make_unique<app::TJobListController>(
      *this, app::TJobListControls{.List = lvFiles, .RenameBox = edt}, *FEngine, *FPreview);
  ConnectSelectors();
  ConnectJobList();
  ConnectRun();
  InstallLivePreview(true);
  // Before any file is added only the add commands are available.
  for (TCommand c : {cmRemove, cmClear, cmStart, cmStop, cmPause, cmResume, cmRename})
    SetCommandEnabled(c, false);
  // Library lines come from any thread, the converters' among them: they wait for this thread
  // in a queue of their own, and no worker waits for the window.
  FFLogger().SetTriggerEventInMainThread(false);
  // A line is queued under FLogQueueLock, and at most one queued TakeLogLines call is pending at a
  // time. For example, three worker lines arriving before the GUI thread runs post a single call,
  // which prints all three. A line from the GUI thread flushes at once, printing the earlier
  // queued lines before it so the order is kept.
  FFLogger().SetOnLog(
      [this](const void*, uint32_t threadId, TLogLevel level, const std::string& message) {
        // This thread's own lines are shown at once, after those still waiting.
        const bool here = platform::IsMainThread();
        bool post = false;
        {
          std::lock_guard lock(FLogQueueLock);
          FLogQueue.push_back({threadId, level, message});
          // A post is needed only for a line from another thread when no call is already pending;
          // the flag stays set until TakeLogLines empties the queue.
          post = !here && !FLogTakePosted;
          FLogTakePosted = FLogTakePosted || post;
        }
        // Called after the lock is released, because TakeLogLines takes the same lock.
        if (here)
          TakeLogLines();
        else if (post)
          QMetaObject::invokeMethod(this, &TForm1::TakeLogLines, Qt::QueuedConnection);
      });

  ResetOptionSlots();
  ReadOutputFolder();
  BuildOpenFilters();
  ReadSkinSetting();
  // The category list, then the format list for its first entry (FillFormatList runs once).
  for (const auto& category : presets::Categories())
    bsSkinOfficeComboBox2->AddItem(
        {QString::fromUtf8(category.Caption), {}, appicons::CategoryIcon(category.Icon)});
  bsSkinOfficeComboBox2->SetItemIndex(0);
  // The preview panel: render-target list and the player's events.
  FillScreenList();
  ConnectPreview();

  // Fixed size, single border, centred on the desktop (or fitted into a smaller one).
  app::FitToScreen(this, QSize(kWindowWidth, kWindowHeight));
  app::BindMainShortcuts(this);
}

void TForm1::BuildMenus() {
  // A theme icon by name, with a fallback character for when the theme lacks that icon.
  auto themed = [](const char* name, QChar fallback) {
    return appicons::ThemeIcon(name, fallback);
  };
  // The menu creates and owns the action; the object name identifies it by name.
  auto action = [this](QMenu* menu, const char* name, const char* caption, const QIcon& icon) {
    QAction* a = menu->addAction(icon, QString::fromUtf8(caption));
    a->setObjectName(name);
    return a;
  };

  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  file->setObjectName("mnuFile");
  actAddFile = action(file, "actAddFile", "添加一个文件", themed("document-open", 'O'));
  actAddFiles = action(file, "actAddFiles", "添加多个文件", themed("document-new", 'M'));
  actAddFolder = action(file, "actAddFolder", "添加整个目录", themed("folder-open", 'D'));
  file->addSeparator();
  actExit = action(file, "actExit", "退出", themed("application-exit", 'X'));

  QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑"));
  edit->setObjectName("mnuEdit");
  actMoveUp = action(edit, "actMoveUp", "上移文件", themed("go-up", u'\u2191'));
  actMoveDown = action(edit, "actMoveDown", "下移文件", themed("go-down", u'\u2193'));
  edit->addSeparator();
  actRemove = action(edit, "actRemove", "删除选择", themed("list-remove", '-'));
  actClear = action(edit, "actClear", "清空文件", themed("edit-clear-all", 'C'));
  edit->addSeparator();
  actRename = action(edit, "actRename", "重新命名", themed("accessories-text-editor", 'R'));

  QMenu* run = menuBar()->addMenu(QStringLiteral("动作"));
  run->setObjectName("mnuAction");
  actStart = action(run, "actStart", "开始转换", themed("system-run", u'\u25B6'));
  actStop = action(run, "actStop", "停止转换", themed("media-playback-stop", u'\u25A0'));
  run->addSeparator();
  actPause = action(run, "actPause", "暂停转换", themed("media-playback-pause", 'P'));
  actResume = action(run, "actResume", "继续继续", themed("media-playback-start", u'\u25B6'));

  QMenu* tools = menuBar()->addMenu(QStringLiteral("功能"));
  tools->setObjectName("mnuTools");
  actOptions = action(tools, "actOptions", "转换设置", themed("preferences-system", 'S'));
  actSkin = action(tools, "actSkin", "软件皮肤", themed("preferences-desktop-theme", 'K'));
  tools->addSeparator();
  actShowLog = action(tools, "actShowLog", "查看日志", themed("text-x-generic", 'L'));

  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
  help->setObjectName("mnuHelp");
  actHelp = action(help, "actHelp", "帮助系统", themed("help-browser", '?'));
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  // With an application-wide context, F1 also works while another window of the program is active.
  actHelp->setShortcutContext(Qt::ApplicationShortcut);
  actWebPage = action(help, "actWebPage", "官方网站", themed("emblem-web", 'W'));
  actAbout = action(help, "actAbout", "关于软件", themed("help-about", 'i'));

  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actOptions, &QAction::triggered, this, &TForm1::ShowOptions);
  connect(actSkin, &QAction::triggered, this, &TForm1::ChooseSkin);
  connect(actShowLog, &QAction::triggered, this, &TForm1::ShowLog);
  connect(actHelp, &QAction::triggered, this, &TForm1::OpenHelp);
  connect(actWebPage, &QAction::triggered, this, &TForm1::OpenWebPage);
  connect(actAbout, &QAction::triggered, this, &TForm1::ShowAbout);
  // The add, edit and run entries are wired by the job list (ConnectJobList) and the run
  // control.
}

void TForm1::BuildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  bar->setFloatable(false);
  // Together with NoContextMenu, this leaves the user no way to hide the toolbar.
  bar->toggleViewAction()->setEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);

  auto themed = [](const char* name, QChar fallback) {
    return appicons::ThemeIcon(name, fallback);
  };
  btnAdd = NewToolButton(bar, "btnAdd", "添加", themed("list-add", '+'));
  // Parented to the button, which then owns it. InstantPopup makes a click open the menu instead
  // of running a command, and the entries are the same actions as in the file menu, so enabling or
  // disabling one place affects both.
  FAddMenu = new QMenu(btnAdd);
  FAddMenu->setObjectName("mnuAdd");
  FAddMenu->addAction(actAddFile);
  FAddMenu->addAction(actAddFiles);
  FAddMenu->addAction(actAddFolder);
  btnAdd->setMenu(FAddMenu);
  btnAdd->setPopupMode(QToolButton::InstantPopup);
  btnRemove = NewToolButton(bar, "btnRemove", "删除", themed("list-remove", '-'));
  btnClear = NewToolButton(bar, "btnClear", "清空", themed("edit-clear-all", 'C'));
  btnStart = NewToolButton(bar, "btnStart", "开始", themed("system-run", u'\u25B6'));
  btnStop = NewToolButton(bar, "btnStop", "停止", themed("media-playback-stop", u'\u25A0'));
  btnPause = NewToolButton(bar, "btnPause", "暂停", themed("media-playback-pause", 'P'));
  btnResume = NewToolButton(bar, "btnResume", "继续", themed("media-playback-start", u'\u25B6'));
  btnOptions = NewToolButton(bar, "btnOptions", "选项", themed("preferences-system", 'S'));
  btnSkin = NewToolButton(bar, "btnSkin", "皮肤", themed("preferences-desktop-theme", 'K'));

  for (TPictureButton* b : {btnAdd, btnRemove, btnClear, btnStart, btnStop}) bar->addWidget(b);
  bar->addSeparator();
  // "继续" shares the place of "暂停"; only one of the two is shown.
  FPauseSlot = bar->addWidget(btnPause);
  FPauseSlot->setObjectName("tbPause");
  FResumeSlot = bar->addWidget(btnResume);
  FResumeSlot->setObjectName("tbResume");
  // The toolbar starts with pause shown and resume hidden.
  ShowPauseInFront(true);
  bar->addSeparator();
  bar->addWidget(btnOptions);
  bar->addWidget(btnSkin);

  connect(btnOptions, &QToolButton::clicked, this, &TForm1::ShowOptions);
  connect(btnSkin, &QToolButton::clicked, this, &TForm1::ChooseSkin);
}

// The left column takes the spare width, while the right column is held at 292 pixels.
void TForm1::BuildCentral() {
  auto* central = new QWidget(this);
  central->setObjectName("pnlMain");
  auto* left = new QVBoxLayout;
  left->setSpacing(4);
  left->addWidget(BuildJobListArea(), 1);

  // Under the list at the right: move down, move up, rename.
  auto themed = [](const char* name, QChar fallback) {
    return appicons::ThemeIcon(name, fallback);
  };
  btnMoveDown = NewPictureButton(central, "btnMoveDown", "下移", themed("go-down", u'\u2193'));
  btnMoveUp = NewPictureButton(central, "btnMoveUp", "上移", themed("go-up", u'\u2191'));
  btnRename =
      NewPictureButton(central, "btnRename", "重命名", themed("accessories-text-editor", 'R'));
  auto* listButtons = new QHBoxLayout;
  listButtons->setSpacing(2);
  listButtons->addStretch(1);
  listButtons->addWidget(btnMoveDown);
  listButtons->addWidget(btnMoveUp);
  listButtons->addWidget(btnRename);
  left->addLayout(listButtons);
  left->addWidget(BuildOutputPanel());

  auto* right = new QVBoxLayout;
  right->setSpacing(6);
  right->addWidget(BuildPresetPanel());
  right->addWidget(BuildPreviewPanel(), 1);

  auto* columns = new QHBoxLayout(central);
  columns->setContentsMargins(6, 6, 6, 4);
  columns->setSpacing(8);
  columns->addLayout(left, 1);
  auto* rightHost = new QWidget(central);
  rightHost->setFixedWidth(292);
  rightHost->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  columns->addWidget(rightHost);
  setCentralWidget(central);

  // FWebLink is assigned before ShowWebLink, which writes to it.
  auto* link = FWebLink = new QLabel(this);
  ShowWebLink();
  link->setObjectName("lblWebPage");
  // The link reacts to the mouse only; activating it runs OpenWebPage whatever its href says.
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(link, &QLabel::linkActivated, this, &TForm1::OpenWebPage);
  statusBar()->setObjectName("StatusBar1");
  statusBar()->setSizeGripEnabled(false);
  link->setContentsMargins(0, 0, 8, 0);
  statusBar()->addPermanentWidget(link);
  FStatusLabel = app::ShowReadyText(statusBar());
}

// The list and the empty-list picture share grid cell 0,0, and raise puts the picture on top, so
// hiding the picture is all it takes to reveal the list.
QWidget* TForm1::BuildJobListArea() {
  auto* area = new QWidget(this);
  area->setObjectName("pnlFileList");
  auto* stack = new QGridLayout(area);
  stack->setContentsMargins(0, 0, 0, 0);
  lvFiles = new TReportListView(area);
  lvFiles->setObjectName("lvFiles");
  std::vector<TReportListView::TColumn> columns;
  // The input path and the output name take the width beyond the declared widths.
  auto columnInfo = jobs::JobColumns();
  // The third value is each column's weight for the width beyond the declared widths: 2 for the
  // input column, 1 for the output column, 0 for the rest.
  for (int i = 0; i < static_cast<int>(columnInfo.size()); ++i)
    columns.push_back({QString::fromUtf8(columnInfo[i].Caption), columnInfo[i].Width,
                       i == jobs::jcInput    ? 2
                       : i == jobs::jcOutput ? 1
                                             : 0});
  lvFiles->SetColumns(columns);
  // Parented to the list, which therefore owns it.
  lvFiles->setItemDelegateForColumn(jobs::jcProgress, new TProgressCellDelegate(lvFiles));
  // The rename box: hidden, borderless, inside the list over the "输出文件" cell.
  edt = new QLineEdit(lvFiles->viewport());
  edt->setObjectName("edt");
  edt->setFrame(false);
  edt->hide();
  // The picture covers the list while it is empty.
  pnlEmptyList = new TEmptyListPanel(area);
  pnlEmptyList->setObjectName("pnlEmptyList");
  stack->addWidget(lvFiles, 0, 0);
  stack->addWidget(pnlEmptyList, 0, 0);
  pnlEmptyList->raise();
  return area;
}

QWidget* TForm1::BuildOutputPanel() {
  auto* panel = new QGroupBox(QStringLiteral("输出设置"), this);
  panel->setObjectName("pnlOutput");
  auto* grid = new QGridLayout(panel);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);

  auto* formatLabel = new QLabel(QStringLiteral("输出格式："), panel);
  // The category box (bsSkinOfficeComboBox2) has a fixed size, while the format box
  // (bsSkinOfficeComboBox1) spans three grid columns and grows with the panel.
  bsSkinOfficeComboBox2 = new TOfficeComboBox(panel);
  bsSkinOfficeComboBox2->setObjectName("bsSkinOfficeComboBox2");
  bsSkinOfficeComboBox2->SetListItemHeight(50);
  bsSkinOfficeComboBox2->setMaxVisibleItems(8);
  bsSkinOfficeComboBox2->setFixedSize(150, 46);
  bsSkinOfficeComboBox1 = new TOfficeComboBox(panel);
  bsSkinOfficeComboBox1->setObjectName("bsSkinOfficeComboBox1");
  bsSkinOfficeComboBox1->SetListItemHeight(60);
  bsSkinOfficeComboBox1->setMaxVisibleItems(4);
  bsSkinOfficeComboBox1->setFixedHeight(46);
  bsSkinOfficeComboBox1->setMinimumWidth(300);
  grid->addWidget(formatLabel, 0, 0);
  grid->addWidget(bsSkinOfficeComboBox2, 0, 1);
  grid->addWidget(bsSkinOfficeComboBox1, 0, 2, 1, 3);

  auto* folderLabel = new QLabel(QStringLiteral("输出目录："), panel);
  Video_OutPut_Folder_Edit = new QLineEdit(panel);
  Video_OutPut_Folder_Edit->setObjectName("Video_OutPut_Folder_Edit");
  Video_OutPut_Folder_Edit->setReadOnly(true);
  Video_OutPut_Folder_Edit->setFocusPolicy(Qt::NoFocus);
  // eventFilter watches this box, so a click on it hands the focus to the job list.
  Video_OutPut_Folder_Edit->installEventFilter(this);
  auto* browse =
      new QPushButton(appicons::ThemeIcon("folder-open", 'D'), QStringLiteral("浏览"), panel);
  browse->setObjectName("btnBrowse");
  auto* open = new QPushButton(appicons::ThemeIcon("folder", 'F'), QStringLiteral("打开"), panel);
  open->setObjectName("btnOpenFolder");
  connect(browse, &QPushButton::clicked, this, &TForm1::BrowseOutputFolder);
  // After the folder opens, the focus goes back to the job list.
  connect(open, &QPushButton::clicked, this, [this] {
    OpenOutputFolder();
    FocusJobList();
  });
  grid->addWidget(folderLabel, 1, 0);
  grid->addWidget(Video_OutPut_Folder_Edit, 1, 1, 1, 2);
  grid->addWidget(browse, 1, 3);
  grid->addWidget(open, 1, 4);
  // Column 2 takes the panel's spare width, which widens both the format box and the folder box.
  grid->setColumnStretch(2, 1);
  return panel;
}

// Fills FPresetSelectors by selector value; ConnectSelectors depends on every slot being filled.
QGroupBox* TForm1::BuildPresetPanel() {
  auto* panel = new QGroupBox(QStringLiteral("预置选项"), this);
  panel->setObjectName("bsSkinPanel2");
  auto* grid = new QGridLayout(panel);
  grid->setVerticalSpacing(7);
  int row = 0;
  for (const auto& place : kSelectorPlaces) {
    auto* label = new QLabel(QString::fromUtf8(presets::SelectorLabel(place.Selector)), panel);
    auto* box = new TSkinComboBox(panel);
    box->setObjectName(place.Name);
    box->setMinimumWidth(150);
    // With the buddy set, the label's mnemonic moves the focus to its box.
    label->setBuddy(box);
    FPresetSelectors[place.Selector] = box;
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  return panel;
}

// A QDialog with the Qt::Window flag becomes a separate top-level window owned by the form.
// Closing it only hides it, so the log is kept. Past 20000 lines, the oldest lines are dropped.
void TForm1::BuildLogWindow() {
  FLogWindow = new QDialog(this, Qt::Window);
  FLogWindow->setObjectName("frmLog");
  FLogWindow->setWindowTitle(QStringLiteral("日志"));
  mmoLog = new QPlainTextEdit(FLogWindow);
  mmoLog->setObjectName("mmoLog");
  mmoLog->setReadOnly(true);
  mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoLog->setMaximumBlockCount(20000);
  auto* clear = new QPushButton(QStringLiteral("清空"), FLogWindow);
  auto* close = new QPushButton(QStringLiteral("关闭"), FLogWindow);
  connect(clear, &QPushButton::clicked, mmoLog, &QPlainTextEdit::clear);
  connect(close, &QPushButton::clicked, FLogWindow, &QDialog::hide);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(clear);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(FLogWindow);
  layout->addWidget(mmoLog);
  layout->addLayout(buttons);
  FLogWindow->resize(640, 400);
}

void TForm1::ConnectSelectors() {
  connect(bsSkinOfficeComboBox2, &TOfficeComboBox::Change, this, &TForm1::CategoryChange);
  connect(bsSkinOfficeComboBox1, &TOfficeComboBox::Change, this, &TForm1::FormatChange);
  for (int s = 0; s < presets::kPresetSelectorCount; ++s) {
    auto selector = static_cast<TPresetSelector>(s);
    // The selector is captured by value, so each box reports its own selector.
    connect(FPresetSelectors[s], &TSkinComboBox::Change, this,
            [this, selector] { ParameterChange(selector); });
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

void TForm1::SetCommandEnabled(TCommand command, bool enabled) {
  switch (command) {
    case cmAdd:
      btnAdd->setEnabled(enabled);
      for (QAction* a : {actAddFile, actAddFiles, actAddFolder}) a->setEnabled(enabled);
      break;
    case cmRemove:
      btnRemove->setEnabled(enabled);
      actRemove->setEnabled(enabled);
      break;
    case cmClear:
      btnClear->setEnabled(enabled);
      actClear->setEnabled(enabled);
      break;
    case cmStart:
      btnStart->setEnabled(enabled);
      actStart->setEnabled(enabled);
      break;
    case cmStop:
      btnStop->setEnabled(enabled);
      actStop->setEnabled(enabled);
      break;
    case cmPause:
      btnPause->setEnabled(enabled);
      actPause->setEnabled(enabled);
      break;
    case cmResume:
      btnResume->setEnabled(enabled);
      actResume->setEnabled(enabled);
      break;
    case cmRename:
      btnRename->setEnabled(enabled);
      actRename->setEnabled(enabled);
      break;
  }
}

bool TForm1::CommandEnabled(TCommand command) const {
  switch (command) {
    case cmAdd:
      return btnAdd->isEnabled();
    case cmRemove:
      return btnRemove->isEnabled();
    case cmClear:
      return btnClear->isEnabled();
    case cmStart:
      return btnStart->isEnabled();
    case cmStop:
      return btnStop->isEnabled();
    case cmPause:
      return btnPause->isEnabled();
    case cmResume:
      return btnResume->isEnabled();
    case cmRename:
      return btnRename->isEnabled();
  }
  // Reached only for a value outside the enumeration.
  return false;
}

void TForm1::ShowOptions() {
  // exec shows the dialog modally and returns when it closes.
  if (FOptions) FOptions->exec();
}

void TForm1::ShowAbout() {
  if (FAbout) FAbout->exec();
}

void TForm1::OpenHelp() {
  platform::Shell().Open(FSetup.DataFile(app::kHelpFileName));
}

void TForm1::OpenWebPage() {
  // The program has no web site of its own: its help page stands in.
  OpenHelp();
}

void TForm1::ShowLog() {
  // show alone would leave an already open log window behind others, so raise and activateWindow
  // bring it to the front.
  FLogWindow->show();
  FLogWindow->raise();
  FLogWindow->activateWindow();
}

void TForm1::AppendLog(const QString& text) {
  mmoLog->appendPlainText(text);
  // After each line, the view scrolls to the end, so the newest line stays in sight.
  mmoLog->verticalScrollBar()->setValue(mmoLog->verticalScrollBar()->maximum());
}

void TForm1::LogMessage(const QString& message) {
  // The blank lines before and after set the message apart from the library lines around it.
  AppendLog(QString());
  AppendLog(message);
  AppendLog(QString());
}

void TForm1::ShowPauseInFront(bool pause) {
  FPauseSlot->setVisible(pause);
  FResumeSlot->setVisible(!pause);
}

bool TForm1::PauseInFront() const {
  // Reads the action's visibility, which ShowPauseInFront sets, so the answer holds even while the
  // window is hidden.
  return FPauseSlot->isVisible();
}

void TForm1::ShowEmptyListPanel(bool show) {
  pnlEmptyList->setVisible(show);
}

void TForm1::FFLoggerLog(uint32_t threadId, int level, const std::string& message) {
  // Formats a line as "#thread.level: text"; for example, thread 12, level 16 and text "x" give
  // "#12.16: x".
  AppendLog(QStringLiteral("#%1.%2: %3").arg(threadId).arg(level).arg(Q(message)));
}

// The queue is swapped out and the flag cleared inside one lock, so a line arriving right after
// posts a new call. Printing happens outside the lock, so workers are not held up while the text
// widget updates.
void TForm1::TakeLogLines() {
  std::deque<TLogLine> lines;
  {
    std::lock_guard lock(FLogQueueLock);
    lines.swap(FLogQueue);
    FLogTakePosted = false;
  }
  for (const TLogLine& line : lines) FFLoggerLog(line.ThreadId, line.Level, line.Message);
}

// ---------------------------------------------------------------------------------------------
// Window events

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The output folder box cannot be edited: a click hands the focus to the job list.
  if (watched == Video_OutPut_Folder_Edit && event->type() == QEvent::MouseButtonPress)
    FocusJobList();
  // The event is passed on, not consumed, so the box still receives the click.
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::ShowWebLink() {
  // Rich text takes its link colour when it is set: set again when the skin changes.
  QString colour = palette().color(QPalette::Link).name();
  FWebLink->setText(QStringLiteral("<a href=\"help\" style=\"color:%1\">官方网站</a>").arg(colour));
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A palette change can arrive before BuildCentral creates FWebLink, hence the null check.
  if (event->type() == QEvent::PaletteChange && FWebLink) ShowWebLink();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Moving or resizing the window moves the preview area on screen, so the player is told after
  // the base handling.
  FPlayer->UpdateScreenPosition();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FPlayer->UpdateScreenPosition();
}

// The close is always accepted; FormCloseQuery only tears things down.
void TForm1::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
}

void TForm1::FormCloseQuery() {
  // The guard makes a second call do nothing, and the destructor checks the same flag.
  if (FClosed) return;
  // No event may reach a closing window; a running conversion is stopped without a question.
  FPlayer->DetachEvents();
  FEngine->DetachEvents();
  DetachEngineEvents();
  InstallLivePreview(false);
  FEngine->Stop(true);
  FFLogger().SetOnLog(nullptr);
  FClosed = true;
  FLogWindow->close();
}
