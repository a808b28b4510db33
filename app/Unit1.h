// The main window "BrenvoFLAC格式转换器": toolbar and menus, the job list's place, the output panel
// with the category and format selectors and the output folder, the preset panel with the six
// parameter selectors, and the preview panel's place. It owns the settings file's "OutPath" and
// "Skin" sections and the current output settings of the selectors. The job list, the preview
// panel and the run are controllers it owns (app/JobListController.h, app/PreviewController.h,
// app/RunController.h): it builds their widgets and wires them.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QMainWindow>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/EngineLink.h"
#include "app/PlayerLink.h"
#include "jobs/AddJob.h"
#include "jobs/JobList.h"
#include "presets/CurrentSettings.h"
#include "presets/SnapshotSettings.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QTimer;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TForm2;
class TEmptyListPanel;
class TForm5;
class TOfficeComboBox;
class TPictureButton;
class TReportListView;
class TSkinComboBox;
class TSkinSlider;
class TVideoPanel;
namespace app {
class TJobListController;
class TPreviewController;
class TRunController;
}  // namespace app

// Where the window keeps its files. The program uses the folder of its executable; tests point
// it at a temporary folder.
struct TForm1Setup {
  std::string ProgramFolder;          // holds LibAV
  std::string DataFolder;             // holds help.html and sounds/; ProgramFolder when empty
  std::string SettingsFile;           // "option.ini"
  std::string DefaultOutputFolder;    // "$HOME/Brenvo视频软件/输出"
  std::string DefaultSnapshotFolder;  // "$HOME/Brenvo视频软件/快照"

  // A file of the program's own, e.g. "help.html" or "sounds/ring001.wav".
  std::string DataFile(const std::string& name) const {
    return (DataFolder.empty() ? ProgramFolder : DataFolder) + "/" + name;
  }

  // The program's own setup: next to the executable (or the user's configuration folder).
  static TForm1Setup ForProgram();
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Commands whose toolbar button and menu entries are enabled together.
  enum TCommand { cmAdd, cmRemove, cmClear, cmStart, cmStop, cmPause, cmResume, cmRename };

  // Runs the start-up sequence (FormCreate). `engine` and `player` default to stand-ins that
  // keep their settings and do nothing.
  explicit TForm1(TForm1Setup setup, app::IConversionEngine* engine = nullptr,
                  app::IPreviewPlayer* player = nullptr);
  ~TForm1() override;

  // The About box and the options dialog, created after this window.
  void SetDialogs(TForm2* about, TForm5* options);

  const TForm1Setup& Setup() const { return FSetup; }
  app::IConversionEngine& Engine() { return *FEngine; }
  const std::string& FileOutPutPath() const { return FFileOutPutPath; }
  const presets::TCurrentSettings& CurrentSettings() const { return FCurrent; }
  int SkinIndex() const { return FSkinIndex; }
  const QString& OpenFilter() const { return FOpenFilter; }
  // The choice of the category and format selectors.
  presets::TFormatChoice CurrentChoice() const;

  // Operations of the window (menu entries, toolbar and buttons call them).
  void ResetOptionSlots();
  void ReadOutputFolder();
  void WriteOutputFolder();
  void BrowseOutputFolder();
  void OpenOutputFolder();
  void BuildOpenFilters();
  void ReadSkinSetting();
  void WriteSkinSetting();
  void ChooseSkin();
  void FillFormatList();
  void FillPresetLists();
  void ShowOptions();
  void ShowAbout();
  void OpenHelp();
  void OpenWebPage();
  void ShowLog();

  void SetCommandEnabled(TCommand command, bool enabled);
  bool CommandEnabled(TCommand command) const;
  // Appends lines to the log text box.
  void AppendLog(const QString& text);
  // The add diagnostics' form: an empty line, the message, an empty line.
  void LogMessage(const QString& message);
  // Which of "暂停" and "继续", sharing one place on the toolbar, is shown.
  void ShowPauseInFront(bool pause);
  bool PauseInFront() const;
  // Shows or hides the picture that covers the empty job list.
  void ShowEmptyListPanel(bool show);

  // What the controllers ask of the window.
  bool Closed() const { return FClosed; }
  void FocusJobList();
  // Shows the library lines waiting in the log queue, in their order.
  void TakeLogLines();
  // What a file added now gets: the selectors' choice, the options dialog's record options, the
  // output folder and whether existing files are replaced.
  jobs::TAddSettings AddSettings() const;
  jobs::TNaming RowNaming() const;
  // The current output settings: reset before an add, the added file's after it.
  void ResetCurrentSettings();
  void SetCurrentSettings(const presets::TCurrentSettings& settings);
  // The selectors show a row's choice (editing no row); the current settings become its.
  void ShowRowChoice(const jobs::TOutputChoice& choice);

  // The job list (Unit1JobList.cpp forwards to the job list controller).
  void btnAddClick();
  void AddManyFiles();
  void AddFolder();
  // Adds dropped files in their order; a folder as AddFolder adds it.
  void AddDroppedPaths(const QStringList& paths);
  void btnRemoveClick();
  void btnClearClick();
  void MoveRowUp();
  void MoveRowDown();
  // `fromDoubleClick`: a double click on a row does nothing without a selected row.
  void BeginRename(bool fromDoubleClick = false);
  void edtExit();
  void lvFilesSelectItem();
  void lvFilesClick();
  const jobs::TJobList& Jobs() const;
  // The add shows its progress dialog once it has taken this long (milliseconds).
  void SetAddProgressDelay(int ms);

  // The run (Unit1Run.cpp).
  void btnStartClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnStopClick();
  void LockSettingControls();
  void UnlockSettingControls();
  // A run is going (started and not yet ended).
  bool Running() const;
  // The last run's end has been handled (its after-done action done).
  bool RunActive() const;

  // The preview panel (Unit1Preview.cpp forwards to the preview controller); handlers public so
  // that tests can drive them like the controls do.
  app::IPreviewPlayer& Player() { return *FPlayer; }
  // The file the preview panel shows ("" when none).
  const std::string& PreviewFile() const;
  void SetPreviewFile(const std::string& fileName);
  // Opens the preview file paused in the panel.
  void Button31Click();
  void bsSkinButton13Click();
  void bsSkinButton14Click();
  void bsSkinButton15Click();
  void bsSkinButton16Click();
  void bsSkinButton20Click();
  void bsSkinSlider1MouseDown();
  void bsSkinSlider1MouseUp();
  void bsSkinButton22Click();
  void bsSkinButton23Click();
  void MenuItem1Click();
  void MenuItem2Click();
  void SnapshotTypeClick(presets::TSnapshotType type);
  void btnCaptureClick();
  void chkPreviewClick();
  void FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                        int& screenHeight);
  void FFPlayerPosition(int64_t pts);
  void FFPlayerState(app::TPreviewState state);
  int64_t PreviewDuration() const;
  // "Down" while the slider is held, "UP" otherwise.
  const QString& SliderState() const;

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void BuildMenus();
  void BuildToolbar();
  void BuildCentral();
  QWidget* BuildJobListArea();
  QWidget* BuildOutputPanel();
  QGroupBox* BuildPresetPanel();
  QGroupBox* BuildPreviewPanel();
  void BuildSnapshotMenu();
  void BuildHiddenControls();
  void FillScreenList();
  void ConnectPreview();
  void BuildLogWindow();
  void ConnectSelectors();
  void ConnectJobList();
  void FormCloseQuery();
  void ShowWebLink();

  void CategoryChange();
  void FormatChange();
  void ParameterChange(presets::TPresetSelector selector);
  TSkinComboBox* PresetSelector(presets::TPresetSelector selector) const;
  // The row the selectors show (the current one), −1 when none is selected.
  int SelectedRow() const;
  // Every selected row in list order: a format or parameter choice applies to all of them.
  std::vector<int> SelectedRows() const;
  // The entries the six parameter selectors show, by selector.
  std::array<std::string, presets::kPresetSelectorCount> PresetTexts() const;
  bool OverwriteFiles() const;
  // The category, format and parameter selectors show `choice` (their change handlers run).
  void SetSelectors(const jobs::TOutputChoice& choice);
  // The selectors show the output chosen last ("LastOutput"; FLAC on the very first start).
  void RestoreLastOutput();
  // A choice of the user's own (not the program's showing a row) is remembered.
  void StoreLastOutput();

  // Run helpers (Unit1Run.cpp); the run itself is FRun's.
  friend class app::TRunController;
  void ConnectRun();
  void DetachEngineEvents();
  void SetSettingControlsEnabled(bool enabled);
  static int FolderWriteError(const std::string& folder);
  // One box at a time, in the order the messages came (the run's).
  void ShowTaskError(const QString& message);
  void ShutDownComputer();
  void PlayDoneSound();
  bool KeepLosslessSource() const;
  int FlacLevel() const;
  // What every record gets besides its row's choice: the options dialog's output choices.
  jobs::TRecordOptions RecordOptions() const;

  void FFLoggerLog(uint32_t threadId, int level, const std::string& message);

  TForm1Setup FSetup;
  // The window's own engine and player, when no other is given.
  std::unique_ptr<app::IConversionEngine> FOwnEngine;
  std::unique_ptr<app::IPreviewPlayer> FOwnPlayer;
  app::IConversionEngine* FEngine;
  app::IPreviewPlayer* FPlayer;
  TForm2* FAbout = nullptr;
  TForm5* FOptions = nullptr;
  bool FClosed = false;

  std::string FFileOutPutPath;
  presets::TCurrentSettings FCurrent;
  int FSkinIndex = 0;
  QString FOpenFilter;

  // The selectors are set to show a row, or refilled for a format: their changes edit no row.
  bool FShowingRow = false;
  bool FFillingPresets = false;
  bool FLastOutputShown = false;  // from then on the user's choices are remembered
  // The panels' controllers. Members, not child objects: they go before the widgets do, so
  // nothing a widget does while it is taken down (the rename box losing the focus) reaches them.
  // The job list uses the preview, so it goes first.
  std::unique_ptr<app::TPreviewController> FPreview;  // the selected row's file, slider, snapshots
  std::unique_ptr<app::TJobListController> FJobList;  // the rows, the add, rename and selection
  // The run: its state, events and status.
  app::TRunController* FRun = nullptr;
  QLabel* FStatusLabel = nullptr;
  // Library log lines from any thread (guarded by FLogQueueLock).
  struct TLogLine {
    uint32_t ThreadId;
    int Level;
    std::string Message;
  };
  std::mutex FLogQueueLock;
  std::deque<TLogLine> FLogQueue;
  bool FLogTakePosted = false;

  // Controls, named as the tests find them.
  TPictureButton* btnAdd;
  TPictureButton* btnRemove;
  TPictureButton* btnClear;
  TPictureButton* btnStart;
  TPictureButton* btnStop;
  TPictureButton* btnPause;
  TPictureButton* btnResume;
  TPictureButton* btnOptions;
  TPictureButton* btnSkin;
  TPictureButton* btnMoveDown;
  TPictureButton* btnMoveUp;
  TPictureButton* btnRename;
  QAction* FPauseSlot;
  QAction* FResumeSlot;
  QMenu* FAddMenu;
  QAction* actAddFile;
  QAction* actAddFiles;
  QAction* actAddFolder;
  QAction* actExit;
  QAction* actMoveUp;
  QAction* actMoveDown;
  QAction* actRemove;
  QAction* actClear;
  QAction* actRename;
  QAction* actStart;
  QAction* actStop;
  QAction* actPause;
  QAction* actResume;
  QAction* actOptions;
  QAction* actSkin;
  QAction* actShowLog;
  QAction* actHelp;
  QAction* actWebPage;
  QAction* actAbout;

  TReportListView* lvFiles;
  TEmptyListPanel* pnlEmptyList;
  TOfficeComboBox* bsSkinOfficeComboBox2;  // category
  TOfficeComboBox* bsSkinOfficeComboBox1;  // output format
  QLineEdit* Video_OutPut_Folder_Edit;
  std::array<TSkinComboBox*, presets::kPresetSelectorCount> FPresetSelectors{};
  // Preview area.
  QGroupBox* bsSkinPanel3;
  TVideoPanel* Panel6;
  TSkinSlider* bsSkinSlider1;
  QLabel* lblPreviewTime;  // "00:01:23 / 00:05:00" beside the slider
  TPictureButton* bsSkinButton13;
  TPictureButton* bsSkinButton14;
  TPictureButton* bsSkinButton15;
  TPictureButton* bsSkinButton16;
  TPictureButton* bsSkinButton20;
  TPictureButton* bsSkinButton22;
  TPictureButton* bsSkinButton23;
  QMenu* bsSkinPopupMenu2;
  QAction* MenuItem1;
  QAction* MenuItem2;
  QAction* MenuItem3;
  QMenu* N27;
  QActionGroup* FSnapshotTypes;
  std::array<QAction*, presets::kSnapshotTypeCount> FSnapshotTypeItems{};
  // Kept out of sight: the render-target list, the capture button and the live-preview switch.
  QComboBox* cboScreens;
  QPushButton* btnCapture;
  QCheckBox* chkPreview;
  QLabel* FWebLink = nullptr;
  QLineEdit* edt;  // the in-place rename box over "输出文件"
  QDialog* FLogWindow;
  QPlainTextEdit* mmoLog;
};
