/*
 * Collects the write failures reported through the process-wide sink and shows them in one
 * information box. The constructor makes Collect the sink and the destructor puts back the sink it
 * replaced. Collect queues at most one Flush on the event loop, and Flush shows BoxText's list.
 */
#include "app/WriteFailures.h"

#include <QMetaObject>

#include <algorithm>

#include "app/Dialogs.h"

namespace app {

TWriteFailureBoxes::TWriteFailureBoxes() {
  FPrevious = platform::SetWriteFailureSink(
      [this](const std::string& path, const std::string& reason) { Collect(path, reason); });
}

TWriteFailureBoxes::~TWriteFailureBoxes() {
  platform::SetWriteFailureSink(std::move(FPrevious));
}

void TWriteFailureBoxes::Collect(const std::string& path, const std::string& reason) {
  std::lock_guard lock(FLock);
  std::pair<std::string, std::string> failure{path, reason};
  // A failure with the same path and reason as one already pending is kept only once.
  if (std::find(FPending.begin(), FPending.end(), failure) == FPending.end())
    FPending.push_back(std::move(failure));
  // Only the first failure since the last Flush queues a call; later ones join the list that call
  // will show.
  if (FFlushQueued) return;
  FFlushQueued = true;
  // Queued also when told on the user-interface thread: the action that failed finishes first.
  QMetaObject::invokeMethod(this, &TWriteFailureBoxes::Flush, Qt::QueuedConnection);
}

void TWriteFailureBoxes::Flush() {
  std::vector<std::pair<std::string, std::string>> failures;
  {
    std::lock_guard lock(FLock);
    // The list is taken and the flag cleared under the lock, but the box opens after the lock is
    // released, so a failure told while it is open queues a new Flush.
    failures.swap(FPending);
    FFlushQueued = false;
  }
  if (failures.empty()) return;
  Dialogs().Information(FParent, QStringLiteral("提示"), BoxText(failures));
}

QString TWriteFailureBoxes::BoxText(
    const std::vector<std::pair<std::string, std::string>>& failures) {
  QStringList lines;
  lines << QStringLiteral("以下文件或文件夹无法写入：");
  for (const auto& [path, reason] : failures) {
    lines << QString();
    lines << QString::fromStdString(path);
    lines << QStringLiteral("原因：") + QString::fromStdString(reason);
  }
  return lines.join('\n');
}

}  // namespace app
