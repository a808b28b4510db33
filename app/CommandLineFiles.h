// Files named on the window program's command line ("BrenvoFLAC a.mp3 b.wav", or a file
// manager's "打开方式"), kept until the job list takes them and then added as a drop adds them.
#pragma once

#include <QStringList>

#include <functional>

namespace app {

// The files among the program's arguments (the program's own name left out): absolute paths,
// "file://" addresses turned into paths, other addresses left out, "--" ending options; other
// words starting with "-" are options, not files. Files that do not exist are kept too: adding
// them reports them.
QStringList CommandLineFiles(const QStringList& arguments);

// Keeps the files for the job list.
void KeepCommandLineFiles(const QStringList& files);
// The job list's hook: `add` receives the kept files once (at once when there are some, or as
// soon as they are kept), the same way dropped files are added.
void OnCommandLineFiles(std::function<void(const QStringList&)> add);
// The files kept and not yet taken.
QStringList PendingCommandLineFiles();

}  // namespace app
