#include "app/RunController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include "app/AppInfo.h"
#include "app/Dialogs.h"
#include "app/JobListController.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "jobs/FailureText.h"
#include "platform/MainThread.h"

namespace app {

namespace {

// How often the window takes the workers' progress; each task reports every 500 ms or more.
constexpr int kProgressTakeMs = 200;

int64_t NowUs() {
  return QDateTime::currentMSecsSinceEpoch() * 1000;
}

}  // namespace

TRunController::TRunController(TForm1& form, IConversionEngine& engine)
    : QObject(&form), FForm(form), FEngine(engine) {
  FRunTimer = new QTimer(this);
  FRunTimer->setInterval(1000);
  connect(FRunTimer, &QTimer::timeout, this, &TRunController::ShowRunStatus);
  // The workers only post their progress; the window takes what is waiting now and then.
  FProgressTimer = new QTimer(this);
  FProgressTimer->setInterval(kProgressTakeMs);
  connect(FProgressTimer, &QTimer::timeout, this, &TRunController::TakeProgress);
  // A scroll the program did not make is the user's: the list then stays where they put it.
  connect(FForm.lvFiles->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!FAutoScrolling) FUserScrolledMs = QDateTime::currentMSecsSinceEpoch();
  });
}

TRunController::~TRunController() = default;

void TRunController::AttachEngineEvents() {
  // Progress waits in the queue, each task's latest report only, until the timer takes it: the
  // worker never waits for this thread. Terminate events come on short-lived threads, one at a
  // time and in order; the helper only queues a copy and asks this thread to take it, so it
  // never waits for the user interface.
  FEngine.AttachRunEvents(FProgressQueue, [this](const TTerminateInfo& info) {
    {
      std::lock_guard lock(FTerminateQueueLock);
      FTerminateQueue.push_back({info, FRunId});
    }
    QMetaObject::invokeMethod(this, &TRunController::TakeTerminateEvents, Qt::QueuedConnection);
  });
}

void TRunController::DetachEngineEvents() {
  FEngine.AttachRunEvents(nullptr, nullptr);
}

bool TRunController::Running() const {
  return FEngine.Running();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TRunController::Start() {
  // After a stop the end of that run may still be on its way: let it arrive first.
  for (int waited = 0; FRunActive && waited < 5000; ++waited) {
    platform::MainThreadCalls().ServePending();
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ++FRunId;
  FProgressQueue->Clear();  // reports of the run before are history
  TJobListController& list = *FForm.FJobList;
  jobs::TJobList& jobs = list.Jobs();
  std::vector<jobs::TBuildFailure> failures = FEngine.BuildTasks(
      jobs, {FForm.FFileOutPutPath, FForm.RecordOptions(), FForm.OverwriteFiles()});
  FAlbumGain.Clear();
  for (int row = 0; row < jobs.Count(); ++row) list.ShowRow(row);

  FForm.SetCommandEnabled(TForm1::cmAdd, false);
  FForm.LockSettingControls();
  for (auto c : {TForm1::cmRemove, TForm1::cmRename, TForm1::cmClear, TForm1::cmStart})
    FForm.SetCommandEnabled(c, false);
  FForm.SetCommandEnabled(TForm1::cmStop, FThreadMode);
  FForm.SetCommandEnabled(TForm1::cmPause, FThreadMode);
  FForm.SetCommandEnabled(TForm1::cmResume, false);
  FRunActive = true;
  FRunStopped = false;
  FRunFailures = 0;
  FLateFailures.clear();
  // The lengths the rows' probes saw at add: no file is opened again for them.
  std::vector<int64_t> durations(FEngine.TasksCount(), -1);
  for (int row = 0; row < jobs.Count(); ++row)
    if (int t = jobs.Row(row).RunTask; t >= 0 && t < static_cast<int>(durations.size()))
      durations[t] = jobs.Row(row).DurationUs;
  FRunStatus.Start(durations, NowUs());
  for (size_t i = 0; i < failures.size(); ++i) FRunStatus.AddFailed();
  ShowRunStatus();
  FRunTimer->start();
  FProgressTimer->start();
  const TForm5* options = FForm.FOptions;
  FEngine.Start(options ? options->ThreadCount() : 1,
                options ? options->Priority() : platform::tpNormal);

  // Rows that got no task: their reason in the log and a box each; the others convert.
  for (const auto& f : failures) {
    FForm.LogMessage(QStringLiteral("***Cannot do convert, error: ") + Q(f.Message));
    ReportFailure(jobs.Row(f.Row)[jobs::jcInput], f.Message);
  }
}

void TRunController::Pause() {
  FForm.SetCommandEnabled(TForm1::cmPause, false);
  FForm.SetCommandEnabled(TForm1::cmResume, true);
  FForm.ShowPauseInFront(false);
  FEngine.Pause();
  FRunStatus.Pause(NowUs());
  ShowRunStatus();
}

void TRunController::Resume() {
  FForm.SetCommandEnabled(TForm1::cmPause, true);
  FForm.SetCommandEnabled(TForm1::cmResume, false);
  FForm.ShowPauseInFront(true);
  FRunStatus.Resume(NowUs());
  FEngine.Resume();
  ShowRunStatus();
}

void TRunController::Stop() {
  FForm.SetCommandEnabled(TForm1::cmStop, false);
  // Only the toolbar button: the run can be started again from there.
  FForm.btnStart->setEnabled(true);
  FForm.UnlockSettingControls();
  FRunStopped = true;
  if (FForm.FStatusLabel) FForm.FStatusLabel->setText(QString::fromUtf8(jobs::kStoppedText));
  FEngine.Stop(true);
}

// ---------------------------------------------------------------------------------------------
// Engine events

void TRunController::TakeProgress() {
  int run = FRunId;
  for (const TProgressInfo& info : FProgressQueue->Take()) EngineProgress(info, run);
}

void TRunController::TakeTerminateEvents() {
  // A task reports its progress and its library lines before it ends: what is waiting
  // belongs before its end.
  FForm.TakeLogLines();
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

void TRunController::EngineProgress(const TProgressInfo& info, int run) {
  if (FForm.FClosed || run != FRunId || !FRunActive) return;
  jobs::TJobList& jobs = FForm.FJobList->Jobs();
  int row = jobs.RowOfTask(info.TaskIndex);
  if (row < 0) return;
  jobs::ShowProgress(jobs.Row(row), info);
  FForm.FJobList->ShowRow(row);
  FRunStatus.Progress(info.TaskIndex, info.CurrentDuration);
  KeepRunningRowInView(row);
}

void TRunController::EngineTerminate(const TTerminateInfo& info, int run) {
  // A closing window does nothing more; a run that was followed by another one is history.
  if (FForm.FClosed || run != FRunId) return;
  if (info.TaskIndex < 0) return RunEnded();
  jobs::TJobList& jobs = FForm.FJobList->Jobs();
  int row = jobs.RowOfTask(info.TaskIndex);
  if (row >= 0) {
    jobs::ShowTaskEnd(jobs.Row(row), info);
    FForm.FJobList->ShowRow(row);
    if (!info.WarningMsg.empty())
      FForm.LogMessage(
          QStringLiteral("***%1: %2").arg(Q(jobs.Row(row)[jobs::jcInput]), Q(info.WarningMsg)));
  }
  for (const std::string& e : FAlbumGain.TaskEnded(jobs, row, info, [this, &jobs](int r) {
         return presets::JoinPath(FForm.FFileOutPutPath, jobs.Row(r)[jobs::jcOutput]);
       }))
    ShowTaskError(Q(e));
  FRunStatus.End(info.TaskIndex, info.Finished && !info.Exception);
  ShowRunStatus();
  if (info.Exception)
    ReportFailure(row >= 0 ? jobs.Row(row)[jobs::jcInput] : std::string(), info.ExceptionMsg);
}

void TRunController::RunEnded() {
  FRunActive = false;
  FRunTimer->stop();
  FProgressTimer->stop();
  FForm.setWindowTitle(QString::fromUtf8(kAppTitle));
  if (FForm.FStatusLabel)
    FForm.FStatusLabel->setText(FRunStopped ? QString::fromUtf8(jobs::kStoppedText)
                                            : Q(jobs::FinishedText(FRunStatus)));
  if (!FLateFailures.isEmpty()) {
    QStringList late = FLateFailures;
    FLateFailures.clear();
    ShowTaskError(QStringLiteral("另有 %1 个文件转换失败：\n").arg(late.size()) +
                  late.join(QStringLiteral("\n")));
  }
  FForm.SetCommandEnabled(TForm1::cmRemove, false);
  FForm.SetCommandEnabled(TForm1::cmRename, false);
  FForm.SetCommandEnabled(TForm1::cmClear, true);
  for (auto c : {TForm1::cmStop, TForm1::cmPause, TForm1::cmResume})
    FForm.SetCommandEnabled(c, false);
  FForm.UnlockSettingControls();
  AfterDone();
}

void TRunController::AfterDone() {
  switch (FForm.FOptions ? FForm.FOptions->AfterDone() : TForm5::adNothing) {
    case TForm5::adOpenFolder:
      FForm.OpenOutputFolder();
      break;
    case TForm5::adShutDown:
      FForm.ShutDownComputer();
      break;
    case TForm5::adPlaySound:
      FForm.PlayDoneSound();
      break;
    case TForm5::adNothing:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Status and failures

void TRunController::ShowRunStatus() {
  if (!FRunActive) return;
  if (FForm.FStatusLabel) FForm.FStatusLabel->setText(Q(jobs::RunningText(FRunStatus, NowUs())));
  // The program's name stays at the end, where the window system expects it.
  FForm.setWindowTitle(
      QStringLiteral("%1% - %2").arg(FRunStatus.Percent()).arg(QString::fromUtf8(kAppTitle)));
}

void TRunController::KeepRunningRowInView(int row) {
  constexpr qint64 kUserScrollPauseMs = 5000;
  if (QDateTime::currentMSecsSinceEpoch() - FUserScrolledMs < kUserScrollPauseMs) return;
  const jobs::TJobList& jobs = FForm.Jobs();
  int first = row;
  for (int r = 0; r < jobs.Count(); ++r) {
    const std::string& p = jobs.Row(r)[jobs::jcProgress];
    if (jobs.Row(r).RunTask >= 0 && !p.empty() && p != "100%" && !jobs.Row(r).Failed) {
      first = r;
      break;
    }
  }
  TReportListView* list = FForm.lvFiles;
  QTreeWidgetItem* item = list->topLevelItem(first);
  if (!item) return;
  QRect shown = list->visualItemRect(item);
  if (shown.isValid() && list->viewport()->rect().contains(shown)) return;
  FAutoScrolling = true;
  list->scrollToItem(item, QAbstractItemView::PositionAtTop);
  FAutoScrolling = false;
}

void TRunController::ReportFailure(const std::string& file, const std::string& message) {
  QString text = QStringLiteral("文件：%1\n原因：%2").arg(Q(file), Q(jobs::FailureText(message)));
  constexpr int kBoxesPerRun = 3;
  if (++FRunFailures <= kBoxesPerRun) {
    ShowTaskError(text);
    return;
  }
  FLateFailures << QStringLiteral("%1：%2").arg(Q(file), Q(jobs::FailureText(message)));
}

void TRunController::ShowTaskError(const QString& message) {
  // One box at a time, in the order the errors came; the others wait their turn.
  FPendingErrors.push_back(message);
  if (FShowingError) return;
  FShowingError = true;
  while (!FPendingErrors.empty() && !FForm.FClosed) {
    QString text = FPendingErrors.front();
    FPendingErrors.pop_front();
    Dialogs().Warning(&FForm, QString::fromUtf8(kAppTitle), text);
  }
  FShowingError = false;
}

}  // namespace app
