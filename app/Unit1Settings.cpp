// The main window: the settings file's "OutPath" and "Skin" sections, the output folder and the
// open-file filter.
#include <QLineEdit>
#include <QStatusBar>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppInfo.h"
#include "app/Dialogs.h"
#include "app/OpenFilters.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Skins.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "presets/AppSettings.h"

// A non-empty Error from ReadOutputFolder is only logged; the returned Folder is still used and
// shown.
void TForm1::ReadOutputFolder() {
  platform::TIniFile ini(FSetup.SettingsFile);
  presets::TOutputFolderResult result = presets::ReadOutputFolder(ini, FSetup.DefaultOutputFolder);
  FFileOutPutPath = result.Folder;
  Video_OutPut_Folder_Edit->setText(Q(FFileOutPutPath));
  // The failed write itself is shown by the write-failure box.
  if (!result.Error.empty())
    LogMessage(QStringLiteral("***Output folder error: ") + Q(result.Error));
}

void TForm1::WriteOutputFolder() {
  presets::WriteOutputFolder(platform::TIniFile(FSetup.SettingsFile), FFileOutPutPath);
}

void TForm1::BrowseOutputFolder() {
  auto folder =
      app::Dialogs().ChooseFolder(this, QStringLiteral("选择输出目录"), Q(FFileOutPutPath));
  // A cancelled dialog or a folder that no longer exists leaves both the path and the settings
  // file unchanged.
  if (!folder || !presets::FolderExists(S(*folder))) return;
  FFileOutPutPath = S(*folder);
  Video_OutPut_Folder_Edit->setText(*folder);
  // The folder is stored before the write check, so an unwritable folder is still kept as the
  // choice; the user is only warned.
  WriteOutputFolder();
  // Said now, not after a whole run of failures.
  if (int err = FolderWriteError(FFileOutPutPath)) {
    // EACCES and EPERM are reported as a permission problem and EROFS as a read-only file system.
    // Any other number gets the general "cannot create files" text, and strerror adds the system's
    // own wording.
    const char* reason = err == EACCES || err == EPERM ? "没有写入权限"
                         : err == EROFS                ? "文件系统只读"
                                                       : "无法在其中创建文件";
    app::Dialogs().Information(
        this, QStringLiteral("提示"),
        QStringLiteral("输出文件夹“%1”无法写入（%2：%3），转换的文件不能保存到这里。\n"
                       "请选择其他输出文件夹。")
            .arg(*folder, QString::fromUtf8(reason), QString::fromUtf8(strerror(err))));
  }
  FocusJobList();
}

// 0 when a file can be made in `folder`, else the system's error number.
int TForm1::FolderWriteError(const std::string& folder) {
  std::string name = folder + "/.brenvoflac-write-check-XXXXXX";
  // mkstemp replaces the six X's in place with a unique suffix and creates the file, so name must
  // be a writable buffer. The probe is then closed and deleted.
  int fd = mkstemp(name.data());
  // errno is read right after the failed call, before another call can change it.
  if (fd < 0) return errno;
  ::close(fd);
  unlink(name.c_str());
  return 0;
}

void TForm1::OpenOutputFolder() {
  QString folder = Video_OutPut_Folder_Edit->text();
  if (platform::Shell().Open(S(folder))) return;
  // No file manager to show it: say so where the user looks, and in the log.
  QString text = QStringLiteral("无法打开输出文件夹“%1”：系统中没有可用的文件管理器").arg(folder);
  // The message stays in the status bar for 15000 ms, that is 15 seconds.
  statusBar()->showMessage(text, 15000);
  LogMessage(QStringLiteral("***") + text);
}

void TForm1::BuildOpenFilters() {
  FOpenFilter = app::OpenFilterText();
}

void TForm1::ReadSkinSetting() {
  platform::TIniFile ini(FSetup.SettingsFile);
  // The file's existence is checked on disk; a missing file gets skin "0" written to it and index
  // 0 chosen.
  if (!std::filesystem::exists(FSetup.SettingsFile)) {
    // Keeps the skin the window was designed with.
    ini.WriteString("Skin", "SetSkin", "0");
    FSkinIndex = 0;
  } else {
    FSkinIndex = app::SkinIndexFromText(presets::ReadSetting(ini, "Skin", "SetSkin", "0"));
  }
  app::ApplySkin(FSkinIndex);
}

void TForm1::WriteSkinSetting() {
  platform::TIniFile(FSetup.SettingsFile)
      .WriteString("Skin", "SetSkin", std::to_string(FSkinIndex));
}

void TForm1::ChooseSkin() {
  if (auto index = app::Dialogs().ChooseSkin(this, app::SkinNames(), FSkinIndex)) {
    // An index outside the known skins falls back to skin 0.
    FSkinIndex = *index >= 0 && *index < app::SkinCount() ? *index : 0;
    app::ApplySkin(FSkinIndex);
  }
  // The skin is written even when the dialog was cancelled, which stores the unchanged index.
  WriteSkinSetting();
}

bool TForm1::OverwriteFiles() const {
  return FOptions && FOptions->OverwriteFiles();
}

void TForm1::RestoreLastOutput() {
  // While the selectors are being restored, FLastOutputShown is false, so StoreLastOutput does not
  // save a half-restored choice.
  FLastOutputShown = false;
  presets::TLastOutput last =
      presets::ReadLastOutput(platform::TIniFile(FSetup.SettingsFile), KeepLosslessSource());
  SetSelectors({last.Format, last.Texts});
  FLastOutputShown = true;
}

void TForm1::StoreLastOutput() {
  // Nothing is saved before the last output has been restored, while a row's choice is being
  // shown, or while the preset lists are being refilled.
  if (!FLastOutputShown || FShowingRow || FFillingPresets) return;
  presets::WriteLastOutput(platform::TIniFile(FSetup.SettingsFile),
                           {CurrentChoice(), PresetTexts()});
}

jobs::TAddSettings TForm1::AddSettings() const {
  jobs::TAddSettings settings;
  settings.Choice = {CurrentChoice(), PresetTexts()};
  settings.Record = RecordOptions();
  settings.OutputFolder = FFileOutPutPath;
  settings.Overwrite = OverwriteFiles();
  return settings;
}

jobs::TNaming TForm1::RowNaming() const {
  return {FFileOutPutPath, OverwriteFiles()};
}
