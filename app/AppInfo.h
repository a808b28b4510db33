// The program's name and version, as the windows show them.
#pragma once

namespace app {

inline constexpr const char* kAppTitle = "BrenvoFLAC格式转换器";
inline constexpr const char* kAppVersion = "Ver:1.0.0.0";
// The ASCII name of the desktop file, the window class and the installed data folder.
inline constexpr const char* kDesktopName = "brenvoflac";
// Opened by "帮助系统" (and "官方网站"); in the program's data folder.
inline constexpr const char* kHelpFileName = "help.html";
// The libraries' folder next to the executable, loaded at the first add.
inline constexpr const char* kLibraryFolderName = "LibAV";

}  // namespace app
