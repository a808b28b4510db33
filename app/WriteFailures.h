// Failed writes of the program's own files, shown to the user: every failure told while the
// program is busy (start-up, "确定", a snapshot) is collected, and one information box "提示"
// names each file or folder with its reason as soon as control is back in the event loop. So a
// failing settings file gives one box per action, not one per key, and never none.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/WriteFailure.h"

namespace app {

class TWriteFailureBoxes : public QObject {
 public:
  // Installs itself as the process's write-failure sink until it is destroyed.
  TWriteFailureBoxes();
  ~TWriteFailureBoxes() override;

  // The window the box belongs to.
  void SetParentWindow(QWidget* window) { FParent = window; }
  // Shows the box for the failures collected so far, if any (the event loop calls it too).
  void Flush();

  // The box's text for a list of (path, reason).
  static QString BoxText(const std::vector<std::pair<std::string, std::string>>& failures);

 private:
  void Collect(const std::string& path, const std::string& reason);

  QPointer<QWidget> FParent;
  platform::TWriteFailureSink FPrevious;
  std::mutex FLock;
  std::vector<std::pair<std::string, std::string>> FPending;
  bool FFlushQueued = false;
};

}  // namespace app
