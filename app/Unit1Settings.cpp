// The main window: the settings file's "OutPath" and "Skin" sections, the output folder and the
// open-file filter.
#include <QLineEdit>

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
  if (!folder || !presets::FolderExists(S(*folder))) return;
  FFileOutPutPath = S(*folder);
  Video_OutPut_Folder_Edit->setText(*folder);
  WriteOutputFolder();
  FocusJobList();
}

void TForm1::OpenOutputFolder() {
  platform::Shell().Open(S(Video_OutPut_Folder_Edit->text()));
}

void TForm1::BuildOpenFilters() {
  FOpenFilter = app::OpenFilterText();
}

void TForm1::ReadSkinSetting() {
  platform::TIniFile ini(FSetup.SettingsFile);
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
    FSkinIndex = *index >= 0 && *index < app::SkinCount() ? *index : 0;
    app::ApplySkin(FSkinIndex);
  }
  WriteSkinSetting();
}

bool TForm1::OverwriteFiles() const {
  return FOptions && FOptions->OverwriteFiles();
}

void TForm1::RestoreLastOutput() {
  FLastOutputShown = false;
  presets::TLastOutput last =
      presets::ReadLastOutput(platform::TIniFile(FSetup.SettingsFile), KeepLosslessSource());
  bsSkinOfficeComboBox2->SetItemIndex(last.Format.Category);
  bsSkinOfficeComboBox1->SetItemIndex(last.Format.Position);
  jobs::TPresetIndexes indexes = jobs::EntryIndexes(last.Format, last.Texts);
  for (int s = 0; s < presets::kPresetSelectorCount; ++s)
    PresetSelector(static_cast<presets::TPresetSelector>(s))->SetItemIndex(indexes[s]);
  FLastOutputShown = true;
}

void TForm1::StoreLastOutput() {
  if (!FLastOutputShown || FShowingRow || FFillingPresets) return;
  presets::WriteLastOutput(platform::TIniFile(FSetup.SettingsFile),
                           {CurrentChoice(), PresetTexts()});
}

jobs::TNaming TForm1::RowNaming() const {
  return {FFileOutPutPath, OverwriteFiles()};
}
