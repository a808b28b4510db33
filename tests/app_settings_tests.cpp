/*
 * Checks the AppSettings rules: default folders under HOME, where "option.ini" is placed, write
 * probing of folders, and the data folder of an installed layout. It also checks how ForceFolders
 * failures reach the write-failure sink, how ReadSetting writes defaults back, and how the output
 * folder falls back and is stored. Each test works in its own TTempDir, and TScopedEnv puts
 * changed environment variables back when the test ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/WriteFailure.h"
#include "presets/AppSettings.h"
#include "tests/support/TestSupport.h"

using namespace presets;
using platform::TIniFile;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
 public:
  // The old value is saved before the change; a null `value` unsets the variable instead of
  // setting it.
  TScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the saved value, or unsets the variable when it had none before.
  ~TScopedEnv() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* FName;
  std::optional<std::string> FOld;
};

// Reads the stored output folder, with "Error" when the key is absent, so a test can tell "nothing
// written" from a written value.
std::string Stored(const TIniFile& ini) {
  return ini.ReadString("OutPath", "OutPath", "Error");
}

}  // namespace

// Only the HOME text matters here; nothing needs to exist on disk.
TEST(AppSettings, DefaultFoldersLieUnderHome) {
  TScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(DefaultOutputFolder(), "/home/someone/Brenvo视频软件/输出");
  EXPECT_EQ(DefaultSnapshotFolder(), "/home/someone/Brenvo视频软件/快照");
}

// Where "option.ini" goes, for each kind of program folder and configuration setting.
struct TLocationCase {
  const char* name;
  const char* program;   // "writable", "read-only" (nobody may write there), "installed", "gone"
  const char* xdg;       // XDG_CONFIG_HOME: nullptr unset, "set" a folder, else the text itself
  const char* expected;  // "program", "xdg" or "home"
};
// Lets gtest print a failing parameter by its case name.
std::ostream& operator<<(std::ostream& os, const TLocationCase& c) {
  return os << c.name;
}

class SettingsLocation : public testing::TestWithParam<TLocationCase> {};

TEST_P(SettingsLocation, FollowsTheRule) {
  const auto& c = GetParam();
  TTempDir work, config, home;
  std::string program = work.File("bin");
  std::string kind = c.program;
  // "gone" creates nothing, so the program folder does not exist; "read-only" replaces it with
  // "/proc" below.
  if (kind == "writable" || kind == "installed") std::filesystem::create_directories(program);
  // An installed program: "bin" with "share/brenvoflac" beside it, even in a writable prefix
  // such as ~/.local.
  if (kind == "installed") std::filesystem::create_directories(work.File("share/brenvoflac"));
  // A folder that nobody, root included, can create files in.
  if (kind == "read-only") program = "/proc";
  // "set" becomes a real temporary folder, nullptr becomes "", and any other text is used as
  // given, e.g. "relative/config", which must fall back to home.
  std::string xdg = c.xdg && std::string(c.xdg) == "set" ? config.Path() : c.xdg ? c.xdg : "";
  // nullptr unsets XDG_CONFIG_HOME, while "" sets it to an empty value; the cases expect both to
  // fall back to home.
  TScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
  // HOME points at a temporary folder, so the home fallback never touches the real home.
  TScopedEnv homeEnv("HOME", home.Path().c_str());

  // "xdg" resolves to <config>/BrenvoFLAC/option.ini, and "home" to
  // <home>/.config/BrenvoFLAC/option.ini.
  std::string expected = std::string(c.expected) == "program" ? program + "/option.ini"
                         : std::string(c.expected) == "xdg"
                             ? config.File("BrenvoFLAC/option.ini")
                             : home.File(".config/BrenvoFLAC/option.ini");
  EXPECT_EQ(SettingsFilePath(program), expected);
  // The configuration folder is there to be written; the probe left nothing behind.
  if (std::string(c.expected) != "program") {
    // SettingsFilePath must have created the folder of a configuration file it chose.
    EXPECT_TRUE(FolderExists(expected.substr(0, expected.rfind('/'))));
  }
  // The writability probe in the program folder must leave that folder empty.
  if (kind == "writable" || kind == "installed") {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program), {}), 0);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLocation, testing::Values(
    TLocationCase{"writable_build_folder",   "writable",  "set",             "program"},
    TLocationCase{"read_only_with_xdg",      "read-only", "set",             "xdg"},
    TLocationCase{"read_only_without_xdg",   "read-only", nullptr,           "home"},
    TLocationCase{"read_only_empty_xdg",     "read-only", "",                "home"},
    TLocationCase{"read_only_relative_xdg",  "read-only", "relative/config", "home"},
    TLocationCase{"installed_with_xdg",      "installed", "set",             "xdg"},
    TLocationCase{"installed_without_xdg",   "installed", nullptr,           "home"},
    TLocationCase{"missing_program_folder",  "gone",      "set",             "xdg"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(AppSettings, FolderWritableIsFoundByTrying) {
  TTempDir dir;
  EXPECT_TRUE(FolderWritable(dir.Path()));
  EXPECT_FALSE(FolderWritable("/proc"));
  EXPECT_FALSE(FolderWritable(dir.File("missing")));
  WriteFile(dir.File("plain"), "x");
  EXPECT_FALSE(FolderWritable(dir.File("plain")));
  // Permission bits count where they bind (not for root).
  std::filesystem::create_directories(dir.File("locked"));
  // With 0555 a normal user cannot write, but root can, so the expectation follows access()
  // instead of assuming false.
  chmod(dir.File("locked").c_str(), 0555);
  EXPECT_EQ(FolderWritable(dir.File("locked")), access(dir.File("locked").c_str(), W_OK) == 0);
  // Restores write permission so TTempDir can remove the folder.
  chmod(dir.File("locked").c_str(), 0755);
  EXPECT_NE(ExecutableFolder(), ".");
  EXPECT_TRUE(FolderExists(ExecutableFolder()));
}

TEST(AppSettings, DataFolderOfBuildAndInstalledProgram) {
  TTempDir prefix;
  std::filesystem::create_directories(prefix.File("bin"));
  // A plain "bin" without share/brenvoflac beside it is a build folder, whose data folder is
  // itself.
  EXPECT_FALSE(IsInstalledLayout(prefix.File("bin")));
  EXPECT_EQ(DataFolder(prefix.File("bin")), prefix.File("bin"));
  std::filesystem::create_directories(prefix.File("share/brenvoflac"));
  EXPECT_TRUE(IsInstalledLayout(prefix.File("bin")));
  EXPECT_EQ(DataFolder(prefix.File("bin")), prefix.File("share/brenvoflac"));
  // Only a "bin" folder counts as an installed program's.
  std::filesystem::create_directories(prefix.File("build/share/brenvoflac"));
  // The sibling share/brenvoflac exists, but the folder is named "build", not "bin".
  EXPECT_FALSE(IsInstalledLayout(prefix.File("build")));
}

TEST(AppSettings, FoldersThatCannotBeMadeAreTold) {
  TTempDir dir;
  std::vector<std::string> told;
  // The previous sink is kept so it can be put back; the lambda captures `told` by reference.
  auto previous =
      platform::SetWriteFailureSink([&](const std::string& path, const std::string& reason) {
        told.push_back(path + " " + reason);
      });
  WriteFile(dir.File("plain"), "x");
  EXPECT_FALSE(ForceFolders(dir.File("plain")));
  EXPECT_FALSE(ForceFolders(dir.File("plain/sub")));
  EXPECT_TRUE(ForceFolders(dir.File("a/b/c")));
  // The old sink is restored before the checks, so the local vector is not captured once the test
  // ends.
  platform::SetWriteFailureSink(previous);
  // Only the two failing calls are reported, both with the same reason; the successful "a/b/c"
  // adds nothing.
  EXPECT_EQ(told, (std::vector<std::string>{dir.File("plain") + " 路径中有一项不是文件夹",
                                            dir.File("plain/sub") + " 路径中有一项不是文件夹"}));
}

TEST(AppSettings, ReadSettingWritesTheDefaultBackForMissingValues) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  // No file yet: the default is returned and written, as the next read shows.
  EXPECT_EQ(ReadSetting(ini, "Skin", "SetSkin", "0"), "0");  // no file
  EXPECT_EQ(ini.ReadString("Skin", "SetSkin", "none"), "0");
  // An empty value and "Error" both count as missing and are replaced by the default.
  for (const char* missing : {"", "Error"}) {
    ini.WriteString("Options", "After_Done", missing);
    EXPECT_EQ(ReadSetting(ini, "Options", "After_Done", "3"), "3") << missing;
    EXPECT_EQ(ini.ReadString("Options", "After_Done", "none"), "3");
  }
  ini.WriteString("Options", "After_Done", "1");
  EXPECT_EQ(ReadSetting(ini, "Options", "After_Done", "3"), "1");
}

TEST(AppSettings, OutputFolderOnFirstStart) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  std::string def = dir.File("home/Brenvo视频软件/输出");
  TOutputFolderResult r = ReadOutputFolder(ini, def);
  EXPECT_EQ(r.Folder, def);
  EXPECT_EQ(r.Error, "");
  EXPECT_TRUE(FolderExists(def));
  EXPECT_EQ(Stored(ini), def);
}

// The stored folder wins even when it is gone: it is recreated, and the default folder is never
// made.
TEST(AppSettings, StoredOutputFolderIsMadeAgainWhenMissing) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  std::string stored = dir.File("gone/deep/输出");
  ini.WriteString("OutPath", "OutPath", stored);
  TOutputFolderResult r = ReadOutputFolder(ini, dir.File("default"));
  EXPECT_EQ(r.Folder, stored);
  EXPECT_EQ(r.Error, "");
  EXPECT_TRUE(FolderExists(stored));
  EXPECT_FALSE(FolderExists(dir.File("default")));
  EXPECT_EQ(Stored(ini), stored);
}

TEST(AppSettings, MissingOrUnusableOutputFolderFallsBackToTheDefault) {
  struct TCase {
    const char* name;
    const char* content;  // of option.ini
  };
  const TCase cases[] = {
      {"error", "[OutPath]\nOutPath=Error\n"},
      {"empty", "[OutPath]\nOutPath=\n"},
      {"no_key", "[Skin]\nSetSkin=0\n"},
      {"under_a_file", "[OutPath]\nOutPath=@/blocker/out\n"},
      {"windows_path", "[OutPath]\nOutPath=C:\\Brenvo视频软件\\输出\n"},
      {"relative", "[OutPath]\nOutPath=out\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    WriteFile(dir.File("blocker"), "a file, not a folder");
    std::string content = c.content;
    // '@' becomes the temporary path, so "under_a_file" is an absolute path that runs through the
    // plain file "blocker".
    if (size_t at = content.find('@'); at != std::string::npos) content.replace(at, 1, dir.Path());
    WriteFile(dir.File("option.ini"), content);
    TIniFile ini(dir.File("option.ini"));
    std::string def = dir.File("默认/输出");
    TOutputFolderResult r = ReadOutputFolder(ini, def);
    EXPECT_EQ(r.Folder, def);
    EXPECT_EQ(r.Error, "");
    EXPECT_TRUE(FolderExists(def));
    EXPECT_EQ(Stored(ini), def);
  }
}

TEST(AppSettings, FailedRecoveryIsReportedWithTheDefaultStillGiven) {
  TTempDir dir;
  WriteFile(dir.File("blocker"), "x");
  TIniFile ini(dir.File("option.ini"));
  // The default cannot be made because "blocker" is a file; the default is still returned, with an
  // error text.
  TOutputFolderResult r = ReadOutputFolder(ini, dir.File("blocker/out"));
  EXPECT_EQ(r.Folder, dir.File("blocker/out"));
  EXPECT_NE(r.Error, "");

  // Writing the default back fails here because the ini's own folder is a file, and that failure
  // must also show in Error.
  TIniFile unwritable(dir.File("blocker/option.ini"));  // its folder is a file
  r = ReadOutputFolder(unwritable, dir.File("out"));
  EXPECT_EQ(r.Folder, dir.File("out"));
  EXPECT_NE(r.Error, "");
}

TEST(AppSettings, WriteOutputFolderStoresOnlyExistingFolders) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  EXPECT_FALSE(WriteOutputFolder(ini, dir.File("missing")));
  // A refused write leaves the key absent.
  EXPECT_EQ(Stored(ini), "Error");
  EXPECT_TRUE(WriteOutputFolder(ini, dir.Path()));
  EXPECT_EQ(Stored(ini), dir.Path());
  // The value lands under an "[OutPath]" section header in the file itself.
  EXPECT_NE(ReadFile(dir.File("option.ini")).find("[OutPath]"), std::string::npos);
}
