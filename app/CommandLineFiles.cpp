/*
 * Keeps command-line files in a pending list until the job list's hook is set. The files go out in
 * one call when both the files and the hook are present, whichever arrives first.
 */
#include "app/CommandLineFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace app {

namespace {

QStringList gPending;
std::function<void(const QStringList&)> gAdd;

void Deliver() {
  if (!gAdd || gPending.isEmpty()) return;
  QStringList files;
  // The list is emptied before the hook runs, so files kept during the call start a new batch.
  files.swap(gPending);
  gAdd(files);
}

}  // namespace

QStringList CommandLineFiles(const QStringList& arguments) {
  QStringList files;
  bool options = true;
  // Starts at 1 to skip the program's name.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& word = arguments[i];
    if (word.isEmpty()) continue;
    if (options && word == "--") {
      options = false;
      continue;
    }
    // Words after "--" are always treated as files, even when they start with "-".
    if (options && word.startsWith('-')) continue;
    QString path = word;
    if (word.contains("://")) {
      // Only local files can be converted.
      QUrl url(word);
      if (!url.isLocalFile()) continue;
      path = url.toLocalFile();
    }
    files << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  }
  return files;
}

void KeepCommandLineFiles(const QStringList& files) {
  gPending << files;
  Deliver();
}

void OnCommandLineFiles(std::function<void(const QStringList&)> add) {
  gAdd = std::move(add);
  Deliver();
}

QStringList PendingCommandLineFiles() {
  return gPending;
}

}  // namespace app
