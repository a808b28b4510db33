// The main window's run control: start, pause, resume, stop, the engine's progress and terminate
// events, the command states of each phase and the after-done action.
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
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "jobs/FailureText.h"
#include "jobs/RunTasks.h"
#include "platform/MainThread.h"
#include "platform/Shell.h"

namespace {

// How often the window takes the workers' progress; each task reports every 500 ms or more.
constexpr int kProgressTakeMs = 200;

}  // namespace

void TForm1::ConnectRun() {
  connect(actStart, &QAction::triggered, this, &TForm1::btnStartClick);
  connect(btnStart, &QToolButton::clicked, this, &TForm1::btnStartClick);
  connect(actPause, &QAction::triggered, this, &TForm1::btnPauseClick);
  connect(btnPause, &QToolButton::clicked, this, &TForm1::btnPauseClick);
  connect(actResume, &QAction::triggered, this, &TForm1::btnResumeClick);
  connect(btnResume, &QToolButton::clicked, this, &TForm1::btnResumeClick);
  connect(actStop, &QAction::triggered, this, &TForm1::btnStopClick);
  connect(btnStop, &QToolButton::clicked, this, &TForm1::btnStopClick);
  FRunTimer = new QTimer(this);
  FRunTimer->setInterval(1000);
  connect(FRunTimer, &QTimer::timeout, this, &TForm1::ShowRunStatus);
  // The workers only post their progress; the window takes what is waiting now and then.
  FProgressTimer = new QTimer(this);
  FProgressTimer->setInterval(kProgressTakeMs);
  connect(FProgressTimer, &QTimer::timeout, this, &TForm1::TakeProgress);
  // A scroll the program did not make is the user's: the list then stays where they put it.
  connect(lvFiles->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!FAutoScrolling) FUserScrolledMs = QDateTime::currentMSecsSinceEpoch();
  });
  AttachEngineEvents();
}

namespace {

int64_t NowUs() {
  return QDateTime::currentMSecsSinceEpoch() * 1000;
}

}  // namespace

void TForm1::ShowRunStatus() {
  if (!FRunActive) return;
  if (FStatusLabel) FStatusLabel->setText(Q(jobs::RunningText(FRunStatus, NowUs())));
  // The program's name stays at the end, where the window system expects it.
  setWindowTitle(
      QStringLiteral("%1% - %2").arg(FRunStatus.Percent()).arg(QString::fromUtf8(app::kAppTitle)));
}

void TForm1::KeepRunningRowInView(int row) {
  constexpr qint64 kUserScrollPauseMs = 5000;
  if (QDateTime::currentMSecsSinceEpoch() - FUserScrolledMs < kUserScrollPauseMs) return;
  int first = row;
  for (int r = 0; r < FJobs.Count(); ++r) {
    const std::string& p = FJobs.Row(r)[jobs::jcProgress];
    if (FJobs.Row(r).RunTask >= 0 && !p.empty() && p != "100%" && !FJobs.Row(r).Failed) {
      first = r;
      break;
    }
  }
  QTreeWidgetItem* item = lvFiles->topLevelItem(first);
  if (!item) return;
  QRect shown = lvFiles->visualItemRect(item);
  if (shown.isValid() && lvFiles->viewport()->rect().contains(shown)) return;
  FAutoScrolling = true;
  lvFiles->scrollToItem(item, QAbstractItemView::PositionAtTop);
  FAutoScrolling = false;
}

void TForm1::ReportFailure(const std::string& file, const std::string& message) {
  QString text = QStringLiteral("文件：%1\n原因：%2").arg(Q(file), Q(jobs::FailureText(message)));
  constexpr int kBoxesPerRun = 3;
  if (++FRunFailures <= kBoxesPerRun) {
    ShowTaskError(text);
    return;
  }
  FLateFailures << QStringLiteral("%1：%2").arg(Q(file), Q(jobs::FailureText(message)));
}

void TForm1::AttachEngineEvents() {
  // Progress waits in the queue, each task's latest report only, until the timer takes it: the
  // worker never waits for this thread. Terminate events come on short-lived threads, one at a
  // time and in order; the helper only queues a copy and asks this thread to take it, so it
  // never waits for the user interface.
  FEngine->AttachRunEvents(FProgressQueue, [this](const TTerminateInfo& info) {
    {
      std::lock_guard lock(FTerminateQueueLock);
      FTerminateQueue.push_back({info, FRunId});
    }
    QMetaObject::invokeMethod(this, &TForm1::TakeTerminateEvents, Qt::QueuedConnection);
  });
}

void TForm1::TakeProgress() {
  int run = FRunId;
  for (const TProgressInfo& info : FProgressQueue->Take()) EngineProgress(info, run);
}

void TForm1::TakeTerminateEvents() {
  // A task reports its progress and its library lines before it ends: what is waiting
  // belongs before its end.
  TakeLogLines();
  TakeProgress();
  for (;;) {
    TQueuedTerminate next;
    {
      std::lock_guard lock(FTerminateQueueLock);
      if (FTerminateQueue.empty()) return;
      next = std::move(FTerminateQueue.front());
      FTerminateQueue.pop_front();
    }
    EngineTerminate(next.Info, next.Run);
  }
}

void TForm1::DetachEngineEvents() {
  FEngine->AttachRunEvents(nullptr, nullptr);
}

bool TForm1::Running() const {
  return FEngine->Running();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TForm1::btnStartClick() {
  if (FClosed || FAdding || Running() || FJobs.Empty()) return;
  FinishRename();
  // After a stop the end of that run may still be on its way: let it arrive first.
  for (int waited = 0; FRunActive && waited < 5000; ++waited) {
    platform::MainThreadCalls().ServePending();
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ++FRunId;
  FProgressQueue->Clear();  // reports of the run before are history
  std::vector<jobs::TBuildFailure> failures =
      FEngine->BuildTasks(FJobs, {FFileOutPutPath, RecordOptions(), OverwriteFiles()});
  FAlbumGain.Clear();
  for (int row = 0; row < FJobs.Count(); ++row) ShowRow(row);

  SetCommandEnabled(cmAdd, false);
  LockSettingControls();
  for (TCommand c : {cmRemove, cmRename, cmClear, cmStart}) SetCommandEnabled(c, false);
  SetCommandEnabled(cmStop, FThreadMode);
  SetCommandEnabled(cmPause, FThreadMode);
  SetCommandEnabled(cmResume, false);
  FRunActive = true;
  FRunStopped = false;
  FRunFailures = 0;
  FLateFailures.clear();
  // The lengths the rows' probes saw at add: no file is opened again for them.
  std::vector<int64_t> durations(FEngine->TasksCount(), -1);
  for (int row = 0; row < FJobs.Count(); ++row)
    if (int t = FJobs.Row(row).RunTask; t >= 0 && t < static_cast<int>(durations.size()))
      durations[t] = FJobs.Row(row).DurationUs;
  FRunStatus.Start(durations, NowUs());
  for (size_t i = 0; i < failures.size(); ++i) FRunStatus.AddFailed();
  ShowRunStatus();
  FRunTimer->start();
  FProgressTimer->start();
  FEngine->Start(FOptions ? FOptions->ThreadCount() : 1,
                 FOptions ? FOptions->Priority() : platform::tpNormal);

  // Rows that got no task: their reason in the log and a box each; the others convert.
  for (const auto& f : failures) {
    LogMessage(QStringLiteral("***Cannot do convert, error: ") + Q(f.Message));
    ReportFailure(FJobs.Row(f.Row)[jobs::jcInput], f.Message);
  }
}

void TForm1::btnPauseClick() {
  SetCommandEnabled(cmPause, false);
  SetCommandEnabled(cmResume, true);
  ShowPauseInFront(false);
  FEngine->Pause();
  FRunStatus.Pause(NowUs());
  ShowRunStatus();
}

void TForm1::btnResumeClick() {
  SetCommandEnabled(cmPause, true);
  SetCommandEnabled(cmResume, false);
  ShowPauseInFront(true);
  FRunStatus.Resume(NowUs());
  FEngine->Resume();
  ShowRunStatus();
}

void TForm1::btnStopClick() {
  SetCommandEnabled(cmStop, false);
  // Only the toolbar button: the run can be started again from there.
  btnStart->setEnabled(true);
  UnlockSettingControls();
  FRunStopped = true;
  if (FStatusLabel) FStatusLabel->setText(QString::fromUtf8(jobs::kStoppedText));
  FEngine->Stop(true);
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

// ---------------------------------------------------------------------------------------------
// Engine events

void TForm1::EngineProgress(const TProgressInfo& info, int run) {
  if (FClosed || run != FRunId || !FRunActive) return;
  int row = FJobs.RowOfTask(info.TaskIndex);
  if (row < 0) return;
  jobs::ShowProgress(FJobs.Row(row), info);
  ShowRow(row);
  FRunStatus.Progress(info.TaskIndex, info.CurrentDuration);
  KeepRunningRowInView(row);
}

void TForm1::EngineTerminate(const TTerminateInfo& info, int run) {
  // A closing window does nothing more; a run that was followed by another one is history.
  if (FClosed || run != FRunId) return;
  if (info.TaskIndex >= 0) {
    int row = FJobs.RowOfTask(info.TaskIndex);
    if (row >= 0) {
      jobs::ShowTaskEnd(FJobs.Row(row), info);
      ShowRow(row);
      if (!info.WarningMsg.empty())
        LogMessage(
            QStringLiteral("***%1: %2").arg(Q(FJobs.Row(row)[jobs::jcInput]), Q(info.WarningMsg)));
    }
    for (const std::string& e : FAlbumGain.TaskEnded(FJobs, row, info, [this](int r) {
           return presets::JoinPath(FFileOutPutPath, FJobs.Row(r)[jobs::jcOutput]);
         }))
      ShowTaskError(Q(e));
    FRunStatus.End(info.TaskIndex, info.Finished && !info.Exception);
    ShowRunStatus();
    if (info.Exception)
      ReportFailure(row >= 0 ? FJobs.Row(row)[jobs::jcInput] : std::string(), info.ExceptionMsg);
  } else {
    RunEnded();
  }
}

void TForm1::RunEnded() {
  FRunActive = false;
  FRunTimer->stop();
  FProgressTimer->stop();
  setWindowTitle(QString::fromUtf8(app::kAppTitle));
  if (FStatusLabel)
    FStatusLabel->setText(FRunStopped ? QString::fromUtf8(jobs::kStoppedText)
                                      : Q(jobs::FinishedText(FRunStatus)));
  if (!FLateFailures.isEmpty()) {
    QStringList late = FLateFailures;
    FLateFailures.clear();
    ShowTaskError(QStringLiteral("另有 %1 个文件转换失败：\n").arg(late.size()) +
                  late.join(QStringLiteral("\n")));
  }
  SetCommandEnabled(cmRemove, false);
  SetCommandEnabled(cmRename, false);
  SetCommandEnabled(cmClear, true);
  for (TCommand c : {cmStop, cmPause, cmResume}) SetCommandEnabled(c, false);
  UnlockSettingControls();
  switch (FOptions ? FOptions->AfterDone() : TForm5::adNothing) {
    case TForm5::adOpenFolder:
      OpenOutputFolder();
      break;
    case TForm5::adShutDown:
      ShutDownComputer();
      break;
    case TForm5::adPlaySound:
      PlayDoneSound();
      break;
    case TForm5::adNothing:
      break;
  }
}

void TForm1::ShowTaskError(const QString& message) {
  // One box at a time, in the order the errors came; the others wait their turn.
  FPendingErrors.push_back(message);
  if (FShowingError) return;
  FShowingError = true;
  while (!FPendingErrors.empty() && !FClosed) {
    QString text = FPendingErrors.front();
    FPendingErrors.pop_front();
    app::Dialogs().Warning(this, QString::fromUtf8(app::kAppTitle), text);
  }
  FShowingError = false;
}

void TForm1::ShutDownComputer() {
  // The system's own power-off request; a refusal is not shown.
  platform::Shell().PowerOff();
}

void TForm1::PlayDoneSound() {
  std::string sound = FSetup.DataFile(app::kDoneSoundFile);
  std::error_code ec;
  if (std::filesystem::is_regular_file(sound, ec)) platform::Shell().PlaySoundAsync(sound);
}

bool TForm1::KeepLosslessSource() const {
  return FOptions && FOptions->KeepLosslessSource();
}

int TForm1::FlacLevel() const {
  return FOptions ? FOptions->FlacLevel() : -1;
}

jobs::TRecordOptions TForm1::RecordOptions() const {
  jobs::TRecordOptions record;
  record.FlacLevel = FlacLevel();
  record.ReplayGain = FOptions && FOptions->ReplayGain();
  record.VerifyLossless = !FOptions || FOptions->VerifyLossless();
  return record;
}
