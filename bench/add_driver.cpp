// Adds every file of a folder and prints the time per file and the peak memory.
//   add_driver window FOLDER   the main window's folder add (offscreen, dialogs answered here)
//   add_driver layer FOLDER    the same adds through the job layer alone, no window
//   add_driver idle FOLDER     the window started, nothing added
//   add_driver run FOLDER      the folder added as FLAC and converted by the window on 2 threads
//                              (offscreen, the real handlers); prints the run's wall time
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/SkinControls.h"
#include "jobs/AddJob.h"
#include "platform/QtServices.h"
#include "presets/PresetLists.h"

namespace {

// The folder chooser answers with the folder; every other dialog is cancelled.
struct TFolderAnswer : app::IDialogs {
  QString Folder;
  std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
    return Folder;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  void Information(QWidget*, const QString&, const QString& text) override {
    fprintf(stderr, "info: %s\n", text.toUtf8().constData());
  }
  void Warning(QWidget*, const QString&, const QString& text) override {
    fprintf(stderr, "warning: %s\n", text.toUtf8().constData());
  }
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override { return {}; }
};

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void Report(const char* mode, int rows, double seconds) {
  printf("%s rows=%d ms_per_file=%.3f seconds=%.3f peak_mib=%.1f\n", mode, rows,
         rows ? seconds * 1000.0 / rows : 0.0, seconds, PeakMiB());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: add_driver window|layer|idle FOLDER WORKDIR\n");
    return 2;
  }
  std::string mode = argv[1], folder = argv[2], work = argv[3];
  using Clock = std::chrono::steady_clock;

  if (mode == "layer") {
    TFFmpegVCL engine;
    if (!engine.LoadAVLib("")) return 1;
    jobs::TJobList list;
    jobs::TAddSettings s;
    s.Choice = jobs::DefaultChoice({0, 10});
    s.OutputFolder = work + "/out-layer";
    std::filesystem::create_directories(s.OutputFolder);
    auto start = Clock::now();
    auto files = jobs::GetFilenames(folder);
    for (auto it = files.rbegin(); it != files.rend(); ++it) jobs::AddJob(engine, list, *it, s);
    Report("layer", list.Count(), std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::TQtMainThreadCalls mainThreadCalls;
  platform::SetMainThreadCalls(&mainThreadCalls);
  TFolderAnswer dialogs;
  dialogs.Folder = QString::fromStdString(folder);
  app::SetDialogs(&dialogs);
  TForm1Setup setup;
  setup.ProgramFolder = work;
  setup.SettingsFile = work + "/option.ini";
  setup.DefaultOutputFolder = work + "/out-window";
  int rows = 0;
  double seconds = 0;
  {
    TAppWindows windows(setup);
    if (mode == "run") {
      TForm1& form = windows.Form1();
      form.findChild<TOfficeComboBox*>("bsSkinOfficeComboBox1")->SetItemIndex(10);  // FLAC
      windows.Form5().findChild<QComboBox*>("edtThreadCount")->setCurrentIndex(1);
      windows.Form5().findChild<QRadioButton*>("rbDoNothing")->setChecked(true);
      // Adding and converting, as the command line's time holds both.
      auto start = Clock::now();
      form.findChild<QAction*>("actAddFolder")->trigger();
      rows = form.Jobs().Count();
      // The window adds before Start: this part has no conversion beside it.
      double adding = std::chrono::duration<double>(Clock::now() - start).count();
      form.findChild<QAction*>("actStart")->trigger();
      // The application's own event loop, as the program runs it.
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!form.RunActive()) loop.quit();
      });
      poll.start(20);
      loop.exec();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      printf("run rows=%d wall=%.3f add=%.3f peak_mib=%.1f\n", rows, seconds, adding, PeakMiB());
      app::SetDialogs(nullptr);
      platform::SetMainThreadCalls(nullptr);
      return 0;
    }
    if (mode == "window") {
      auto start = Clock::now();
      windows.Form1().findChild<QAction*>("actAddFolder")->trigger();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      rows = windows.Form1().Jobs().Count();
    }
    Report(mode.c_str(), rows, seconds);
  }
  app::SetDialogs(nullptr);
  platform::SetMainThreadCalls(nullptr);
  return 0;
}
