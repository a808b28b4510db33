// The preview's snapshots: the "SnapShot" section of the settings file (folder "Dir", picture
// type "Picture") with its fallbacks and repairs, and the name of the next snapshot file.
// Plain rules, no Qt; every read and write goes through platform::TIniFile one key at a time.
#pragma once

#include <string>

#include "platform/IniFile.h"

namespace presets {

inline constexpr const char* kSnapShotSection = "SnapShot";
inline constexpr const char* kSnapShotDirKey = "Dir";
inline constexpr const char* kSnapShotPictureKey = "Picture";

// The picture types in the order the snapshot menu lists them.
enum TSnapshotType { stBMP, stJPG, stGIF, stPNG };
inline constexpr int kSnapshotTypeCount = 4;

struct TSnapshotTypeInfo {
  TSnapshotType Type;
  const char* Setting;    // the value of "Picture", exact case
  const char* Extension;  // with its dot
  const char* MenuName;   // the menu item that checks it
  const char* Caption;    // the menu item's caption
};
const TSnapshotTypeInfo& SnapshotTypeInfo(TSnapshotType type);

// The folder for snapshots. A stored "Dir" (an absolute path) is created with its parents when
// missing; a missing file, a missing, empty or "Error" value or a relative path fall back to
// `defaultFolder`, which is created and written back. `Made` is false when the folder returned
// could not be created.
struct TSnapshotFolder {
  std::string Folder;
  bool Made = false;
};
TSnapshotFolder ReadSnapshotFolder(const platform::TIniFile& ini, const std::string& defaultFolder);

// The picture type: "BMP", "JPG", "GIF" or "PNG" in exact case; anything else (the file or the
// key missing, an empty value, "Error", "png") writes "BMP" back and gives stBMP.
TSnapshotType ReadSnapshotType(const platform::TIniFile& ini);
// Stores the type chosen in the menu; false when the file could not be written.
bool WriteSnapshotType(const platform::TIniFile& ini, TSnapshotType type);
// Stores a folder chosen by the user when it exists; false (nothing written) otherwise.
bool WriteSnapshotFolder(const platform::TIniFile& ini, const std::string& folder);

// The file name part of a snapshot of `inputFile`: the input's name without folder and its last
// extension.
std::string SnapshotBaseName(const std::string& inputFile);
// folder + "/" + base name + "_" + n + extension, with n the smallest positive number whose file
// does not exist yet (only names with this type's extension count).
std::string NextSnapshotFile(const std::string& folder, const std::string& inputFile,
                             TSnapshotType type);

}  // namespace presets
