// The main window's run: starting, pausing, resuming and stopping it through the engine seam;
// the engine's progress (taken from its queue on a timer) and terminate events written into the
// rows; the run's status in the status bar and the title; failure boxes one at a time; the
// after-done action. Owned by the window, which builds the widgets and wires the commands to
// it. Everything runs on the window's thread; the terminate handler only queues.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/EngineLink.h"
#include "jobs/AlbumGain.h"
#include "jobs/RunStatus.h"

class QTimer;
class TForm1;

namespace app {

class TRunController : public QObject {
 public:
  TRunController(TForm1& form, IConversionEngine& engine);
  ~TRunController() override;

  // The engine's run events reach this controller (attached while the window lives).
  void AttachEngineEvents();
  void DetachEngineEvents();

  void Start();
  void Pause();
  void Resume();
  void Stop();
  // A run is going (started and not yet ended).
  bool Running() const;
  // The last run's end has been handled (its after-done action done).
  bool Active() const { return FRunActive; }
  // The status bar and the title during a run.
  void ShowRunStatus();
  // One box at a time, in the order the messages came.
  void ShowTaskError(const QString& message);

 private:
  // A report taken from the progress queue; `run` tells stale ones apart.
  void EngineProgress(const TProgressInfo& info, int run);
  // On this thread, in the order the engine raised them; `run` tells stale events apart.
  void EngineTerminate(const TTerminateInfo& info, int run);
  void TakeProgress();
  void TakeTerminateEvents();
  void RunEnded();
  void AfterDone();
  // A failed file's box: the first three of a run one at a time, later ones in one list at the
  // run's end.
  void ReportFailure(const std::string& file, const std::string& message);
  // Keeps the first running row in view unless the user scrolled the list lately.
  void KeepRunningRowInView(int row);

  TForm1& FForm;
  IConversionEngine& FEngine;
  std::atomic<int> FRunId{0};
  bool FThreadMode = true;  // stop and pause are available during a run
  bool FRunActive = false;  // started, and its end not yet handled here
  bool FRunStopped = false;
  int FRunFailures = 0;
  QStringList FLateFailures;  // the fourth and later failures of the run
  std::deque<QString> FPendingErrors;
  bool FShowingError = false;
  jobs::TAlbumGain FAlbumGain;  // album ReplayGain of the current run
  jobs::TRunStatus FRunStatus;
  QTimer* FRunTimer;  // the elapsed time moves on between progress events
  // Progress reports posted by the workers; FProgressTimer takes them on this thread.
  std::shared_ptr<TProgressQueue> FProgressQueue = std::make_shared<TProgressQueue>();
  QTimer* FProgressTimer;
  // Terminate events handed over by the engine's helper threads.
  struct TQueuedTerminate {
    TTerminateInfo Info;
    int Run = 0;
  };
  std::mutex FTerminateQueueLock;
  std::deque<TQueuedTerminate> FTerminateQueue;  // guarded by FTerminateQueueLock
  qint64 FUserScrolledMs = -1000000;             // when the user last scrolled the list
  bool FAutoScrolling = false;
};

}  // namespace app
