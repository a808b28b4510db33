// The main window's side of the run: the run commands wired to the run controller
// (app/RunController.h), the setting controls locked while it runs, the after-done actions and
// what every record gets from the options dialog.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <filesystem>

#include "app/AppInfo.h"
#include "app/Dialogs.h"
#include "app/JobListController.h"
#include "app/QtText.h"
#include "app/RunController.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "jobs/FailureText.h"
#include "jobs/RunTasks.h"
#include "platform/MainThread.h"
#include "platform/Shell.h"

// The menu actions and toolbar buttons both lead to the same handlers. FRun is created here, so
// Running, RunActive and every command handler depend on ConnectRun having run first.
void TForm1::ConnectRun() {
  connect(actStart, &QAction::triggered, this, &TForm1::btnStartClick);
  connect(btnStart, &QToolButton::clicked, this, &TForm1::btnStartClick);
  connect(actPause, &QAction::triggered, this, &TForm1::btnPauseClick);
  connect(btnPause, &QToolButton::clicked, this, &TForm1::btnPauseClick);
  connect(actResume, &QAction::triggered, this, &TForm1::btnResumeClick);
  connect(btnResume, &QToolButton::clicked, this, &TForm1::btnResumeClick);
  connect(actStop, &QAction::triggered, this, &TForm1::btnStopClick);
  connect(btnStop, &QToolButton::clicked, this, &TForm1::btnStopClick);
  FRun = new app::TRunController(*this, *FEngine);
  FRun->AttachEngineEvents();
}

void TForm1::DetachEngineEvents() {
  FRun->DetachEngineEvents();
}

bool TForm1::Running() const {
  return FRun->Running();
}

bool TForm1::RunActive() const {
  return FRun->Active();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TForm1::btnStartClick() {
  // Start is ignored while the window is closing, while files are still being added, during a run,
  // or with an empty list. A pending rename is committed first, so the run sees the finished name.
  if (FClosed || FJobList->Adding() || Running() || FJobList->Jobs().Empty()) return;
  FJobList->FinishRename();
  FRun->Start();
}

void TForm1::btnPauseClick() {
  FRun->Pause();
}

void TForm1::btnResumeClick() {
  FRun->Resume();
}

void TForm1::btnStopClick() {
  FRun->Stop();
}

void TForm1::LockSettingControls() {
  SetSettingControlsEnabled(false);
}

void TForm1::UnlockSettingControls() {
  SetSettingControlsEnabled(true);
}

void TForm1::SetSettingControlsEnabled(bool enabled) {
  for (auto* box : FPresetSelectors) box->setEnabled(enabled);
  bsSkinOfficeComboBox2->setEnabled(enabled);
  bsSkinOfficeComboBox2->repaint();
  bsSkinOfficeComboBox1->setEnabled(enabled);
  findChild<QPushButton*>("btnBrowse")->setEnabled(enabled);
}

void TForm1::ShowTaskError(const QString& message) {
  FRun->ShowTaskError(message);
}

void TForm1::ShutDownComputer() {
  // The system's own power-off request; a refusal is not shown.
  platform::Shell().PowerOff();
}

void TForm1::PlayDoneSound() {
  std::string sound = FSetup.DataFile(app::kDoneSoundFile);
  std::error_code ec;
  // The error_code overload reports a failed check through ec instead of throwing; no sound plays
  // unless the file is a regular file.
  if (std::filesystem::is_regular_file(sound, ec)) platform::Shell().PlaySoundAsync(sound);
}

bool TForm1::KeepLosslessSource() const {
  // When there is no options dialog, lossless sources are not kept.
  return FOptions && FOptions->KeepLosslessSource();
}

int TForm1::FlacLevel() const {
  // When there is no options dialog, the level is -1.
  return FOptions ? FOptions->FlacLevel() : -1;
}

jobs::TRecordOptions TForm1::RecordOptions() const {
  jobs::TRecordOptions record;
  record.FlacLevel = FlacLevel();
  record.ReplayGain = FOptions && FOptions->ReplayGain();
  // Unlike replay gain, which defaults to off, verification defaults to on when there is no
  // options dialog.
  record.VerifyLossless = !FOptions || FOptions->VerifyLossless();
  return record;
}
