// The settings file "option.ini" and the output folder, shared by the window and the command
// line. Every read or write goes through platform::TIniFile, one key at a time.
//
// Reading rule for every key: read with the fallback "Error"; an empty or "Error" value counts
// as missing, and a missing value is replaced by the key's default, which is written back at
// once (ReadSetting).
#pragma once

#include <array>
#include <string>

#include "platform/IniFile.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

namespace presets {

inline constexpr const char* kSettingsFileName = "option.ini";
inline constexpr const char* kMissingValue = "Error";
inline constexpr const char* kOutPathSection = "OutPath";
inline constexpr const char* kOutPathKey = "OutPath";
// "<prefix>/share/brenvoflac" holds an installed program's own files.
inline constexpr const char* kDataFolderName = "brenvoflac";

// The folder of the running executable, without a trailing "/"; "." when it cannot be told.
std::string ExecutableFolder();
// True for an installed program: `programFolder` is a "bin" folder with "../share/brenvoflac"
// beside it.
bool IsInstalledLayout(const std::string& programFolder);
// The folder of the program's own files (help page, sounds): "<prefix>/share/brenvoflac" for an
// installed program, otherwise the program's folder itself.
std::string DataFolder(const std::string& programFolder);
inline std::string DataFolder() {
  return DataFolder(ExecutableFolder());
}
// True when a file can be created in `folder`: found by creating (and removing) one, as
// permission bits, read-only mounts and access lists all have their say.
bool FolderWritable(const std::string& folder);
// Where "option.ini" lies: next to the program when it runs from its build or a portable folder
// that it can write; otherwise (installed, or not writable) in $XDG_CONFIG_HOME/BrenvoFLAC
// (default ~/.config/BrenvoFLAC), which is created when missing.
std::string SettingsFilePath(const std::string& programFolder);
inline std::string SettingsFilePath() {
  return SettingsFilePath(ExecutableFolder());
}

// $HOME (or the account's home folder).
std::string HomeFolder();
// "$HOME/Brenvo视频软件/输出" and "$HOME/Brenvo视频软件/快照".
std::string DefaultOutputFolder();
std::string DefaultSnapshotFolder();

// Creates the folder with all missing parents; true when it exists afterwards. A folder that
// cannot be made is told to platform::ReportWriteFailure.
bool ForceFolders(const std::string& folder);
bool FolderExists(const std::string& folder);

// The value of section/key by the reading rule; a missing value writes `def` back and gives it.
std::string ReadSetting(const platform::TIniFile& ini, const std::string& section,
                        const std::string& key, const std::string& def);

struct TOutputFolderResult {
  std::string Folder;  // the folder to use; never empty
  std::string Error;   // "" when the folder exists and the file holds it
};

// ReadOutputFolder: the stored "OutPath"/"OutPath" when given as an absolute path (its folder is
// created again with its parents when missing); otherwise, or when that folder cannot be
// created, `defaultFolder` (default DefaultOutputFolder()), created and written back. A failure
// of that recovery too is reported in Error while the default is still returned.
TOutputFolderResult ReadOutputFolder(const platform::TIniFile& ini,
                                     const std::string& defaultFolder);
inline TOutputFolderResult ReadOutputFolder(const platform::TIniFile& ini) {
  return ReadOutputFolder(ini, DefaultOutputFolder());
}
// Stores the folder when it exists; false (nothing written) otherwise or when the write fails.
bool WriteOutputFolder(const platform::TIniFile& ini, const std::string& folder);

// The output the user chose last: section "LastOutput", the format code and the six entry texts.
inline constexpr const char* kLastOutputSection = "LastOutput";
struct TLastOutput {
  TFormatChoice Format;
  std::array<std::string, kPresetSelectorCount> Texts;  // by TPresetSelector
  friend bool operator==(const TLastOutput&, const TLastOutput&) = default;
};
// The stored choice by the reading rule. Without one (the very first start) FLAC, the product's
// headline, with its default entries; a text its selector does not list reads as the default.
TLastOutput ReadLastOutput(const platform::TIniFile& ini, bool keepLosslessSource);
// False when a key could not be written.
bool WriteLastOutput(const platform::TIniFile& ini, const TLastOutput& last);

}  // namespace presets
