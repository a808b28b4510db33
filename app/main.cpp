#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/AppWindows.h"
#include "app/CommandLineFiles.h"
#include "app/Dialogs.h"
#include "app/Translations.h"
#include "platform/MainThread.h"
#include "platform/QtServices.h"
#include "presets/AppSettings.h"

int main(int argc, char* argv[]) {
  // The preview player draws into an X11 window: in a Wayland session the window runs through
  // XWayland unless the user chose a platform.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The window class's instance part: ASCII, the same as the desktop file's name. Read once, when
  // the first window is made; programs started from here (file manager, browser) do not inherit it.
  const bool setResourceName = qEnvironmentVariableIsEmpty("RESOURCE_NAME");
  if (setResourceName) qputenv("RESOURCE_NAME", app::kDesktopName);
  QApplication app(argc, argv);
  // The ASCII name gives the window class; the title is what the desktop shows.
  QApplication::setApplicationName(QString::fromUtf8(app::kDesktopName));
  QApplication::setApplicationDisplayName(QString::fromUtf8(app::kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QGuiApplication::setDesktopFileName(QString::fromUtf8(app::kDesktopName));
  app::LoadQtTranslations(QString::fromStdString(presets::DataFolder()));
  appicons::InstallIconTheme();
  platform::TQtMainThreadCalls mainThreadCalls;
  platform::SetMainThreadCalls(&mainThreadCalls);
  platform::TQtShell shell;
  platform::SetShell(&shell);
  app::TQtDialogs dialogs;
  app::SetDialogs(&dialogs);
  app::KeepCommandLineFiles(app::CommandLineFiles(QApplication::arguments()));

  int rc;
  {
    TAppWindows windows(TForm1Setup::ForProgram());
    windows.Form1().show();
    // Files of the command line (or a file manager's "打开方式") are added as a drop adds them,
    // once the window is on screen.
    TForm1* form = &windows.Form1();
    QTimer::singleShot(0, form, [form] {
      app::OnCommandLineFiles([form](const QStringList& files) { form->AddDroppedPaths(files); });
    });
    if (setResourceName) qunsetenv("RESOURCE_NAME");
    rc = app.exec();
  }

  app::SetDialogs(nullptr);
  platform::SetShell(nullptr);
  platform::SetMainThreadCalls(nullptr);
  return rc;
}
