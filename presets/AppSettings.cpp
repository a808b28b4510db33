/*
 * Finds the program's folders and its settings file, and reads and writes settings through
 * TIniFile under the reading rule. The settings path depends on whether the executable's folder is
 * an installed layout and whether that folder is writable. ReadSetting, ReadOutputFolder and
 * ReadLastOutput each write a default back when the stored value is missing or unusable.
 */
#include "presets/AppSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/WriteFailure.h"

namespace presets {

namespace {

std::string NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one are treated alike.
  return value && *value ? value : "";
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Errors are swallowed: a path that cannot be checked counts as no file.
  return std::filesystem::is_regular_file(path, ec);
}

bool Usable(const std::string& value) {
  // Rejects both forms of missing: empty text and the fallback kMissingValue.
  return !value.empty() && value != kMissingValue;
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running executable; any error falls back to ".".
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return ".";
  return exe.parent_path().string();
}

bool IsInstalledLayout(const std::string& programFolder) {
  std::filesystem::path folder(programFolder);
  // Only the last path component is compared, e.g. "/usr/bin" qualifies when
  // "/usr/share/brenvoflac" is a folder.
  if (folder.filename() != "bin") return false;
  std::error_code ec;
  return std::filesystem::is_directory(folder.parent_path() / "share" / kDataFolderName, ec);
}

std::string DataFolder(const std::string& programFolder) {
  if (!IsInstalledLayout(programFolder)) return programFolder;
  return (std::filesystem::path(programFolder).parent_path() / "share" / kDataFolderName).string();
}

bool FolderWritable(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::string probe = folder + "/.brenvoflac-XXXXXX";
  // A real file is created as the test, then closed and removed at once.
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::string SettingsFilePath(const std::string& programFolder) {
  // The program's own folder is used only when the layout is not installed and the folder is
  // writable.
  if (!IsInstalledLayout(programFolder) && FolderWritable(programFolder))
    return programFolder + "/" + kSettingsFileName;
  // XDG asks to ignore a relative XDG_CONFIG_HOME.
  std::string config = NonEmptyEnv("XDG_CONFIG_HOME");
  // A relative value is treated like an unset one, e.g. XDG_CONFIG_HOME=cfg gives $HOME/.config.
  if (config.empty() || config.front() != '/') config = HomeFolder() + "/.config";
  std::string folder = config + "/BrenvoFLAC";
  // When the folder cannot be made, ForceFolders reports it, and the path is still returned, so a
  // later write to it fails and is reported as well.
  ForceFolders(folder);
  return folder + "/" + kSettingsFileName;
}

std::string HomeFolder() {
  std::string home = NonEmptyEnv("HOME");
  if (!home.empty()) return home;
  // After HOME comes the password-database entry of the real user id; "/tmp" is used when both are
  // empty.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string DefaultOutputFolder() {
  return HomeFolder() + "/Brenvo视频软件/输出";
}

std::string DefaultSnapshotFolder() {
  return HomeFolder() + "/Brenvo视频软件/快照";
}

bool FolderExists(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

bool ForceFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  // The error code is kept only for the report; success is judged by whether the folder exists
  // afterwards.
  std::filesystem::create_directories(folder, ec);
  if (FolderExists(folder)) return true;
  // create_directories reports no error when a file stands where the folder should be.
  platform::ReportWriteFailure(folder, ec ? ec.value() : EEXIST);
  return false;
}

std::string ReadSetting(const platform::TIniFile& ini, const std::string& section,
                        const std::string& key, const std::string& def) {
  // With kMissingValue as the fallback, a missing key and a key stored as that text read alike,
  // and both are replaced.
  std::string value = ini.ReadString(section, key, kMissingValue);
  if (Usable(value)) return value;
  // def is returned even when this write-back fails; WriteString has already reported the failure.
  ini.WriteString(section, key, def);
  return def;
}

TOutputFolderResult ReadOutputFolder(const platform::TIniFile& ini,
                                     const std::string& defaultFolder) {
  // The stored value is consulted only when the settings file exists; otherwise the default is
  // made and written, which creates the file.
  if (FileExists(ini.FileName())) {
    std::string stored = ini.ReadString(kOutPathSection, kOutPathKey, kMissingValue);
    // A relative folder (or a Windows path such as "C:\...") would depend on the current
    // folder: it counts as unusable.
    if (Usable(stored) && stored.front() == '/' && ForceFolders(stored)) return {stored, ""};
  }
  // Missing, empty, "Error", or a folder that cannot be made: the default, written back.
  bool made = ForceFolders(defaultFolder);
  bool written = ini.WriteString(kOutPathSection, kOutPathKey, defaultFolder);
  TOutputFolderResult result{defaultFolder, ""};
  // A folder that could not be made takes precedence in Error over a failed write; Folder is the
  // default either way.
  if (!made)
    result.Error = "无法创建输出目录：" + defaultFolder;
  else if (!written)
    result.Error = "无法写入设置文件：" + ini.FileName();
  return result;
}

bool WriteOutputFolder(const platform::TIniFile& ini, const std::string& folder) {
  // A folder that does not exist is not stored, and nothing is created here.
  if (!FolderExists(folder)) return false;
  return ini.WriteString(kOutPathSection, kOutPathKey, folder);
}

namespace {

// The keys of the six entries, by TPresetSelector.
// clang-format off
constexpr const char* kLastOutputKeys[kPresetSelectorCount] = {
  "Resolution",
  "VideoBitrate",
  "FrameRate",
  "AudioBitrate",
  "SampleRate",
  "AspectMode",
};
// clang-format on
constexpr TFormatChoice kFlac{0, 10};

}  // namespace

TLastOutput ReadLastOutput(const platform::TIniFile& ini, bool keepLosslessSource) {
  TLastOutput last{kFlac, {}};
  std::string code =
      ReadSetting(ini, kLastOutputSection, "Format", std::to_string(FormatCode(kFlac)));
  // A code that decodes to nothing is overwritten with FLAC's code, and FLAC is kept.
  if (auto choice = DecodeFormatCode(code)) {
    last.Format = *choice;
  } else {
    ini.WriteString(kLastOutputSection, "Format", std::to_string(FormatCode(kFlac)));
  }
  // The presets of the chosen format decide each entry's default and its allowed texts.
  auto formatPresets = FormatPresets(last.Format, keepLosslessSource);
  for (int k = 0; k < kPresetSelectorCount; ++k) {
    const TSelectorPreset& selector = formatPresets->Selectors[k];
    std::string def(selector.DefaultText());
    std::string text = ReadSetting(ini, kLastOutputSection, kLastOutputKeys[k], def);
    const auto& entries = selector.List->Entries;
    // A stored text the selector does not list reads as the default, but the file keeps the stored
    // text.
    bool listed = std::find(entries.begin(), entries.end(), text) != entries.end();
    last.Texts[k] = listed ? text : def;
  }
  return last;
}

bool WriteLastOutput(const platform::TIniFile& ini, const TLastOutput& last) {
  bool ok = ini.WriteString(kLastOutputSection, "Format", std::to_string(FormatCode(last.Format)));
  for (int k = 0; k < kPresetSelectorCount; ++k)
    ok = ini.WriteString(kLastOutputSection, kLastOutputKeys[k], last.Texts[k]) && ok;
  return ok;
}

}  // namespace presets
