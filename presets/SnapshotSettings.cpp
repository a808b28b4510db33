/*
 * Reads and stores the snapshot folder and picture type through TIniFile one key at a time, and
 * picks the next free numbered file name for a snapshot. When a stored value is missing or
 * unusable, a default is used and written back. kSnapshotTypes is indexed directly by
 * TSnapshotType, so its rows must stay in enum order for SnapshotTypeInfo to return the right row.
 */
#include "presets/SnapshotSettings.h"

#include <filesystem>
#include <system_error>

#include "presets/AppSettings.h"

namespace presets {

namespace {

namespace fs = std::filesystem;

// clang-format off
constexpr TSnapshotTypeInfo kSnapshotTypes[kSnapshotTypeCount] = {
  {stBMP, "BMP", ".bmp", "BMP1", "BMP文件"},
  {stJPG, "JPG", ".jpg", "JPG1", "JPG文件"},
  {stGIF, "GIF", ".gif", "GIF1", "GIF文件"},
  {stPNG, "PNG", ".png", "PNG1", "PNG文件"},
};
// clang-format on

bool FileExists(const std::string& path) {
  // The error_code overload turns a failed check into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// symlink_status does not follow links, so a dangling symlink counts as taken; a failed status
// query counts as free.
bool EntryExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// No range check: `type` must be one of the four enum values.
const TSnapshotTypeInfo& SnapshotTypeInfo(TSnapshotType type) {
  return kSnapshotTypes[type];
}

TSnapshotFolder ReadSnapshotFolder(const platform::TIniFile& ini,
                                   const std::string& defaultFolder) {
  // The stored value is consulted only while the settings file exists as a regular file; otherwise
  // the default path below is taken.
  if (FileExists(ini.FileName())) {
    std::string stored = ini.ReadString(kSnapShotSection, kSnapShotDirKey, kMissingValue);
    // A relative folder (or a Windows path such as "C:\...") would depend on the current
    // folder: it counts as unusable.
    // A configured folder that cannot be made stays configured: the save then fails and says so.
    if (!stored.empty() && stored != kMissingValue && stored.front() == '/')
      return {stored, ForceFolders(stored)};
  }
  // The default is written back even when it could not be made, and the result of the write is not
  // checked.
  bool made = ForceFolders(defaultFolder);
  ini.WriteString(kSnapShotSection, kSnapShotDirKey, defaultFolder);
  return {defaultFolder, made};
}

// Matching is exact, so "png" or "Error" falls through to the BMP fallback.
TSnapshotType ReadSnapshotType(const platform::TIniFile& ini) {
  if (FileExists(ini.FileName())) {
    std::string stored = ini.ReadString(kSnapShotSection, kSnapShotPictureKey, kMissingValue);
    for (const TSnapshotTypeInfo& info : kSnapshotTypes)
      if (stored == info.Setting) return info.Type;
  }
  WriteSnapshotType(ini, stBMP);
  return stBMP;
}

bool WriteSnapshotType(const platform::TIniFile& ini, TSnapshotType type) {
  return ini.WriteString(kSnapShotSection, kSnapShotPictureKey, SnapshotTypeInfo(type).Setting);
}

bool WriteSnapshotFolder(const platform::TIniFile& ini, const std::string& folder) {
  // FolderExists comes from AppSettings; a missing folder leaves the stored value untouched.
  if (!FolderExists(folder)) return false;
  return ini.WriteString(kSnapShotSection, kSnapShotDirKey, folder);
}

// For example, "/m/clip.tar.gz" gives "clip.tar", and ".hidden" stays ".hidden" because a dot at
// position 0 is kept. A path ending in "/" has an empty filename and gives "".
std::string SnapshotBaseName(const std::string& inputFile) {
  std::string name = fs::path(inputFile).filename().string();
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// For example, folder "/s", input "/v/movie.mp4" and stJPG try "/s/movie_1.jpg", then
// "/s/movie_2.jpg", and return the first one that does not exist. Files with other extensions
// never block a number.
std::string NextSnapshotFile(const std::string& folder, const std::string& inputFile,
                             TSnapshotType type) {
  std::string stem = folder + "/" + SnapshotBaseName(inputFile) + "_";
  const char* ext = SnapshotTypeInfo(type).Extension;
  for (long long n = 1;; ++n) {
    std::string candidate = stem + std::to_string(n) + ext;
    if (!EntryExists(candidate)) return candidate;
  }
}

}  // namespace presets
