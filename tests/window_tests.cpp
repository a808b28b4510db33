// The main window, the options dialog and the selectors, on the offscreen platform, with the
// settings file in a temporary folder and every dialog and shell call recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/SkinControls.h"
#include "app/Skins.h"
#include "base/FFmpegLogger.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "presets/AppSettings.h"
#include "presets/Catalogue.h"
#include "tests/support/TestSupport.h"
#include "tests/window_support.h"

using platform::TIniFile;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;
using namespace windowtest;

// ---------------------------------------------------------------------------------------------
// Settings file at start-up

TEST_F(WindowTest, FirstStartCreatesFileFoldersAndDefaults) {
  // The fixture's temporary folder starts empty, so the file must not exist yet; otherwise the
  // checks below would read a file left by someone else instead of first-start defaults.
  ASSERT_FALSE(fs::exists(IniPath()));
  // Start builds both windows from Setup(), which places the settings file and the default output
  // folder inside the temporary folder.
  Start();

  // The default folder's parent "home" does not exist beforehand, so the start-up must create
  // every missing level of the path, including the non-ASCII ones.
  EXPECT_TRUE(fs::is_directory(DefaultFolder()));
  // Stored falls back to "(none)", so each of these checks also fails when the key was never
  // written at all, not only when it holds another value.
  EXPECT_EQ(Stored("OutPath", "OutPath"), DefaultFolder());
  EXPECT_EQ(Stored("Skin", "SetSkin"), "0");
  EXPECT_EQ(Stored("Options", "Thread_Count"), "0");
  EXPECT_EQ(Stored("Options", "After_Done"), "0");
  EXPECT_EQ(Stored("Options", "Show_Preview"), "0");
  // Priority 3 is the stored form of tpNormal, checked at the end of this test; the OptionsRead
  // cases repair unusable priorities to the same 3.
  EXPECT_EQ(Stored("Options", "Thread_Priority"), "3");
  EXPECT_EQ(Stored("Options", "Overwrite_File"), "1");
  EXPECT_EQ(Stored("Options", "Keep_Lossless_Source"), "1");
  EXPECT_EQ(Stored("Options", "Flac_Level"), "5");
  // The main window writes its sections before the options dialog is created; the dialog then
  // repairs its keys one by one in its reading order.
  std::string text = ReadFile(IniPath());
  // A missing section gives npos, the largest size_t. With only [Options] asserted present, a
  // missing [OutPath] or [Skin] still makes one of the two order checks fail.
  size_t outPath = text.find("[OutPath]"), skin = text.find("[Skin]"),
         options = text.find("[Options]");
  ASSERT_NE(options, std::string::npos);
  EXPECT_LT(outPath, skin);
  EXPECT_LT(skin, options);
  // Positions are collected in the dialog's reading order, so is_sorted holds only if the keys
  // appear in the file in that order, e.g. positions 120, 135, 150 pass while 120, 150, 135 fail.
  // Keep_Lossless_Source and Flac_Level are not part of this order check.
  std::vector<size_t> keys;
  for (const char* key :
       {"Thread_Count", "After_Done", "Thread_Priority", "Overwrite_File", "Show_Preview"})
    keys.push_back(text.find(key));
  // The whole file is printed on failure so the actual key order can be seen.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << text;

  // The stored folder reaches both the window's field and the visible edit box.
  EXPECT_EQ(Main().FileOutPutPath(), DefaultFolder());
  EXPECT_EQ(Find<QLineEdit>(&Main(), "Video_OutPut_Folder_Edit")->text().toStdString(),
            DefaultFolder());
  // A stored Thread_Count of "0" is shown as "1" in the list, as in the count_zero case.
  EXPECT_EQ(Options().ThreadCountText(), "1");
  EXPECT_EQ(Options().AfterDone(), TForm5::adOpenFolder);
  // A stored Overwrite_File of "1" means rename, not overwrite; the OptionsRead cases show "0"
  // choosing rbOverwrite.
  EXPECT_FALSE(Options().OverwriteFiles());
  EXPECT_FALSE(Options().LivePreview());
  EXPECT_EQ(Options().Priority(), platform::tpNormal);
  EXPECT_EQ(Main().SkinIndex(), 0);
  // A start where every file and folder can be made opens no box and makes no shell call; any
  // warning would appear in Calls.
  EXPECT_TRUE(FRecorder.Calls.empty());
}

// One case of the output-folder reading rule: the stored text and whether the default folder must
// win.
struct TOutPathCase {
  const char* name;
  // The null case lets the test build the missing path inside the per-test temporary folder at run
  // time.
  const char* stored;  // nullptr: a folder under the test's folder that does not exist
  bool usesDefault;
};
// gtest prints a parameter with this on failure; the name alone is enough to identify the case.
std::ostream& operator<<(std::ostream& os, const TOutPathCase& c) {
  return os << c.name;
}

// Mixes in WindowTest so each parameter runs with the shell and dialogs routed into the recorder.
class OutPathRead : public WindowTest, public testing::WithParamInterface<TOutPathCase> {};

TEST_P(OutPathRead, UsesStoredFolderOrDefault) {
  const auto& c = GetParam();
  // Two missing levels below an existing folder, ending in a non-ASCII name, so recreating it
  // needs the whole chain made with UTF-8 names.
  std::string missing = FDir.File("gone/deeper/输出");
  std::string stored = c.stored ? c.stored : missing;
  // Only the [OutPath] section is written; every other setting comes from the defaults.
  WriteFile(IniPath(), "[OutPath]\nOutPath=" + stored + "\n");
  Start();
  // A missing but well-formed path is kept and recreated; "Error" and an empty value both fall
  // back to the default folder.
  std::string expected = c.usesDefault ? DefaultFolder() : missing;
  EXPECT_EQ(Main().FileOutPutPath(), expected);
  EXPECT_EQ(Stored("OutPath", "OutPath"), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  // The default folder may exist only when it is used, so for the recreated case this proves the
  // window does not create the default before looking at the stored path.
  EXPECT_EQ(fs::exists(DefaultFolder()), c.usesDefault);
}

// The name lambda turns each case into a readable test name; gtest names may hold only letters,
// digits and underscores, hence the underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OutPathRead,
                         testing::Values(TOutPathCase{"missing_folder_recreated", nullptr, false},
                                         TOutPathCase{"error_value", "Error", true},
                                         TOutPathCase{"empty_value", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One skin reading case: the stored text, the index the window must pick and the text left in the
// file afterwards.
struct TSkinCase {
  const char* name;
  const char* stored;
  int index;
  const char* storedAfter;
};
std::ostream& operator<<(std::ostream& os, const TSkinCase& c) {
  return os << c.name;
}

class SkinRead : public WindowTest, public testing::WithParamInterface<TSkinCase> {};

TEST_P(SkinRead, SelectsSkinByTheReadingRule) {
  const auto& c = GetParam();
  // Only [Skin] is written, so the start itself adds the other sections.
  WriteFile(IniPath(), std::string("[Skin]\nSetSkin=") + c.stored + "\n");
  Start();
  EXPECT_EQ(Main().SkinIndex(), c.index);
  // Only "Error" and the empty value are rewritten to "0"; any other unusable text stays in the
  // file even though index 0 is used.
  EXPECT_EQ(Stored("Skin", "SetSkin"), c.storedAfter);
}

// "2x" shows the whole text must be a number, "99" is beyond the skins and "-1" below zero; all
// three give index 0. "2" is usable because at least three skins exist.
INSTANTIATE_TEST_SUITE_P(Cases, SkinRead,
                         testing::Values(TSkinCase{"error_value", "Error", 0, "0"},
                                         TSkinCase{"empty_value", "", 0, "0"},
                                         TSkinCase{"not_a_number", "abc", 0, "abc"},
                                         TSkinCase{"trailing_junk", "2x", 0, "2x"},
                                         TSkinCase{"out_of_range", "99", 0, "99"},
                                         TSkinCase{"negative", "-1", 0, "-1"},
                                         TSkinCase{"valid_index", "2", 2, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chooser writes the index after every use, whether it was cancelled or a skin was chosen.
TEST_F(WindowTest, SkinChooserStoresTheIndexAfterEveryUse) {
  WriteFile(IniPath(), "[Skin]\nSetSkin=1\n");
  Start();
  ASSERT_EQ(Main().SkinIndex(), 1);
  // Cancelled: the current index is written anyway.
  WriteFile(IniPath(), "[Skin]\nSetSkin=Error\n");
  // SkinAnswer is still unset, so ChooseSkin returns nullopt, which is what a cancelled chooser
  // returns.
  Find<QToolButton>(&Main(), "btnSkin")->click();
  EXPECT_EQ(Main().SkinIndex(), 1);
  EXPECT_EQ(Stored("Skin", "SetSkin"), "1");
  // Chosen through the menu entry.
  FRecorder.SkinAnswer = 2;
  // The menu action leads to the same chooser as the toolbar button.
  Find<QAction>(&Main(), "actSkin")->trigger();
  EXPECT_EQ(Main().SkinIndex(), 2);
  EXPECT_EQ(Stored("Skin", "SetSkin"), "2");
  // One chooser call per route, the button and the menu entry.
  EXPECT_EQ(std::count(FRecorder.Calls.begin(), FRecorder.Calls.end(), "skin chooser"), 2);
}

// ---------------------------------------------------------------------------------------------
// Options dialog

// One stored "Options" value and what the dialog makes of it.
struct TOptionCase {
  const char* name;
  // The single Options key the case writes; every other key is left to its default.
  const char* key;
  const char* stored;
  // For Show_Preview this is "on" or "off" instead of a control name.
  const char* shown;        // name of the control that must be chosen, or the thread list text
  const char* storedAfter;  // the key's value after ReadOptions
};
std::ostream& operator<<(std::ostream& os, const TOptionCase& c) {
  return os << c.name;
}

class OptionsRead : public WindowTest, public testing::WithParamInterface<TOptionCase> {};

// Each case writes one key only, so every reading rule is checked on its own.
TEST_P(OptionsRead, ShowsAndRepairsValue) {
  const auto& c = GetParam();
  WriteFile(IniPath(), std::string("[Options]\n") + c.key + "=" + c.stored + "\n");
  Start();
  QWidget* dialog = &Options();
  // Thread_Count is checked through the list text, Show_Preview through the check box and the
  // engine, and every other key through the radio button named in the case.
  if (std::string(c.key) == "Thread_Count") {
    EXPECT_EQ(Find<QComboBox>(dialog, "edtThreadCount")->currentText().toStdString(), c.shown);
  } else if (std::string(c.key) == "Show_Preview") {
    bool on = std::string(c.shown) == "on";
    EXPECT_EQ(Find<QCheckBox>(dialog, "chkLivePreview")->isChecked(), on);
    EXPECT_EQ(FEngine.Preview(), on);
  } else {
    EXPECT_TRUE(Find<QRadioButton>(dialog, c.shown)->isChecked());
  }
  // Repairs differ by key: an empty Thread_Count becomes "0" while "abc" is kept; After_Done "5"
  // and "Error" become "0" but "3" is kept; Thread_Priority "4" and "x" become "3"; Overwrite_File
  // "7" and "" become "1"; Show_Preview "yes" becomes "0".
  EXPECT_EQ(Stored("Options", c.key), c.storedAfter);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OptionsRead, testing::Values(
    TOptionCase{"count_missing",      "Thread_Count",    "",      "1",           "0"},
    TOptionCase{"count_zero",         "Thread_Count",    "0",     "1",           "0"},
    TOptionCase{"count_one",          "Thread_Count",    "1",     "1",           "1"},
    TOptionCase{"count_stored_seven", "Thread_Count",    "7",     "7",           "7"},
    TOptionCase{"count_garbage",      "Thread_Count",    "abc",   "1",           "abc"},
    TOptionCase{"after_shut_down",    "After_Done",      "1",     "rbShutDown",  "1"},
    TOptionCase{"after_nothing",      "After_Done",      "3",     "rbDoNothing", "3"},
    TOptionCase{"after_five",         "After_Done",      "5",     "rbOpenFolder", "0"},
    TOptionCase{"after_error",        "After_Done",      "Error", "rbOpenFolder", "0"},
    TOptionCase{"priority_idle",      "Thread_Priority", "0",     "rbIdle",      "0"},
    TOptionCase{"priority_x",         "Thread_Priority", "x",     "rbNormal",    "3"},
    TOptionCase{"priority_four",      "Thread_Priority", "4",     "rbNormal",    "3"},
    TOptionCase{"overwrite_on",       "Overwrite_File",  "0",     "rbOverwrite", "0"},
    TOptionCase{"overwrite_seven",    "Overwrite_File",  "7",     "rbRename",    "1"},
    TOptionCase{"overwrite_empty",    "Overwrite_File",  "",      "rbRename",    "1"},
    TOptionCase{"preview_on",         "Show_Preview",    "1",     "on",          "1"},
    TOptionCase{"preview_yes",        "Show_Preview",    "yes",   "off",         "0"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowTest, KeepLosslessSourceIsReadRepairedAndStored) {
  // One Keep_Lossless_Source case: stored text, the check box state and the text written back.
  struct TCase {
    const char* stored;
    bool on;
    const char* storedAfter;
  };
  // clang-format off
  const TCase cases[] = {
    {"1",     true,  "1"},
    {"0",     false, "0"},
    {"yes",   true,  "1"},
    {"Error", true,  "1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each round destroys the previous windows and then rewrites the file, so every round reads a
    // fresh file at a fresh start.
    FWindows.reset();
    WriteFile(IniPath(), std::string("[Options]\nKeep_Lossless_Source=") + c.stored + "\n");
    Start();
    auto* box = Find<QCheckBox>(&Options(), "chkKeepLossless");
    // "yes" and "Error" both read as on and are stored back as "1"; only "0" turns the option off.
    EXPECT_EQ(box->isChecked(), c.on) << c.stored;
    EXPECT_EQ(Options().KeepLosslessSource(), c.on) << c.stored;
    EXPECT_EQ(Stored("Options", "Keep_Lossless_Source"), c.storedAfter) << c.stored;
  }
  // The last round read "Error", so the box starts checked; one click clears it and OK stores "0".
  Find<QCheckBox>(&Options(), "chkKeepLossless")->click();
  Find<QPushButton>(&Options(), "btnOK")->click();
  EXPECT_EQ(Stored("Options", "Keep_Lossless_Source"), "0");
  // The FLAC level: 0 to 8, anything else repaired to 5.
  for (auto [stored, level] : {std::pair{"0", 0}, {"8", 8}, {"9", 5}, {"x", 5}}) {
    // Same fresh start per round, now for the FLAC compression level.
    FWindows.reset();
    WriteFile(IniPath(), std::string("[Options]\nFlac_Level=") + stored + "\n");
    Start();
    // "9" is above the 0 to 8 range and "x" is no number, so both give 5.
    EXPECT_EQ(Options().FlacLevel(), level) << stored;
  }
  // The list index equals the level here: index 7 is stored as "7", so the list starts at level 0.
  Find<QComboBox>(&Options(), "edtFlacLevel")->setCurrentIndex(7);
  Find<QPushButton>(&Options(), "btnOK")->click();
  EXPECT_EQ(Stored("Options", "Flac_Level"), "7");
}

TEST_F(WindowTest, OkStoresTheControlsAndReadingRestoresThem) {
  Start();
  QWidget* dialog = &Options();
  Find<QRadioButton>(dialog, "rbShutDown")->click();
  Find<QRadioButton>(dialog, "rbOverwrite")->click();
  // Index 2 is stored as "3": the thread list starts at one thread, so index i means i + 1
  // threads, as index 4 giving 5 shows further down.
  Find<QComboBox>(dialog, "edtThreadCount")->setCurrentIndex(2);
  Find<QCheckBox>(dialog, "chkLivePreview")->click();
  // rbLower is stored as "2", one below rbNormal's "3".
  Find<QRadioButton>(dialog, "rbLower")->click();
  Find<QPushButton>(dialog, "btnOK")->click();

  EXPECT_EQ(Stored("Options", "Thread_Count"), "3");
  // rbShutDown is stored as After_Done "1", matching the after_shut_down reading case.
  EXPECT_EQ(Stored("Options", "After_Done"), "1");
  EXPECT_EQ(Stored("Options", "Show_Preview"), "1");
  EXPECT_EQ(Stored("Options", "Thread_Priority"), "2");
  EXPECT_EQ(Stored("Options", "Overwrite_File"), "0");

  // The next start shows what was stored.
  FWindows.reset();
  FEngine.FPreview = false;
  Start();
  EXPECT_EQ(Options().AfterDone(), TForm5::adShutDown);
  EXPECT_TRUE(Options().OverwriteFiles());
  EXPECT_EQ(Options().ThreadCount(), 3);
  EXPECT_TRUE(Options().LivePreview());
  EXPECT_TRUE(FEngine.Preview());
  EXPECT_EQ(Options().Priority(), platform::tpLower);
}

TEST_F(WindowTest, CancelKeepsTheControlsButStoresNothing) {
  Start();
  Find<QRadioButton>(&Options(), "rbLowest")->click();
  // Cancel hides the dialog without restoring the controls it leaves behind.
  Find<QPushButton>(&Options(), "btnCancel")->click();
  // The run reads the controls: the lowest priority applies until the program ends.
  EXPECT_EQ(Options().Priority(), platform::tpLowest);
  // Nothing is written on cancel, so the file keeps the default "3".
  EXPECT_EQ(Stored("Options", "Thread_Priority"), "3");
}

TEST_F(WindowTest, LivePreviewSwitchReachesTheEngineAtOnce) {
  Start();
  // Calls made during start-up are dropped so only the two clicks' calls remain.
  FEngineCalls.clear();
  auto* box = Find<QCheckBox>(&Options(), "chkLivePreview");
  box->click();
  EXPECT_TRUE(FEngine.Preview());
  box->click();
  EXPECT_FALSE(FEngine.Preview());
  EXPECT_EQ(FEngineCalls, (std::vector<std::string>{"engine preview on", "engine preview off"}));
  // The switch reaches the engine at once but writes nothing; Show_Preview stays "0" until OK
  // stores the options.
  EXPECT_EQ(Stored("Options", "Show_Preview"), "0");
}

TEST_F(WindowTest, HiddenMultiThreadSwitchGatesTheThreadList) {
  Start();
  auto* multi = Find<QCheckBox>(&Options(), "chkMultiThread");
  auto* list = Find<QComboBox>(&Options(), "edtThreadCount");
  // The switch is on and hidden after start, so a user cannot change it in the dialog.
  EXPECT_TRUE(multi->isChecked());
  EXPECT_TRUE(multi->isHidden());
  list->setCurrentIndex(4);
  EXPECT_EQ(Options().ThreadCount(), 5);
  multi->click();
  EXPECT_FALSE(list->isEnabled());
  // With the switch off the list is disabled and the count falls to 1 whatever index the list
  // still shows.
  EXPECT_EQ(Options().ThreadCount(), 1);
  // WriteOptions is called directly, without OK, to see what it stores while the switch is off.
  Options().WriteOptions();
  EXPECT_EQ(Stored("Options", "Thread_Count"), "0");  // not stored while the switch is off
}

// ---------------------------------------------------------------------------------------------
// Unusable settings files

TEST_F(WindowTest, GarbageLinesAreKeptAndValuesStillRead) {
  std::string folder = FDir.File("mine");
  fs::create_directories(folder);
  // Control bytes, unbalanced brackets, a line with no key, a line with no "=" and bytes that are
  // not UTF-8 surround the two usable sections, which must still be found.
  WriteFile(IniPath(), "\x01\x02 junk\n[[[\n=nokey\n[OutPath]\nnoequals\nOutPath=" + folder +
                           "\n[Options]\nAfter_Done=2\n\xff\xfe\n");
  Start();
  EXPECT_EQ(Main().FileOutPutPath(), folder);
  // After_Done "2" is shown as the play-sound choice.
  EXPECT_EQ(Options().AfterDone(), TForm5::adPlaySound);
  std::string text = ReadFile(IniPath());
  // Both junk lines are still in the file after the window writes its repaired keys, so writing
  // changes keys without dropping unknown lines.
  EXPECT_NE(text.find("\x01\x02 junk"), std::string::npos);
  EXPECT_NE(text.find("\xff\xfe"), std::string::npos);
  // The priority key was absent and is added with its default "3".
  EXPECT_EQ(Stored("Options", "Thread_Priority"), "3");
}

TEST_F(WindowTest, UnwritableSettingsFileStartsWithDefaultsAndSaysSoOnce) {
  // A settings file whose folder is a plain file cannot be created, not even by root.
  WriteFile(FDir.File("blocker"), "x");
  TForm1Setup setup = Setup();
  // Setup is copied and only the settings path changed, so the program folder and default output
  // folder stay usable.
  setup.SettingsFile = FDir.File("blocker/option.ini");
  // Built by hand because Start() always uses the unchanged Setup().
  FWindows = std::make_unique<TAppWindows>(setup, &FEngine, &FPlayer);

  EXPECT_EQ(Main().FileOutPutPath(), DefaultFolder());
  EXPECT_TRUE(fs::is_directory(DefaultFolder()));
  EXPECT_EQ(Main().SkinIndex(), 0);
  EXPECT_EQ(Options().Priority(), platform::tpNormal);
  EXPECT_EQ(Options().AfterDone(), TForm5::adOpenFolder);
  // The failing path is written to the log box even before any box is shown.
  EXPECT_TRUE(LogText().contains(QString::fromStdString(setup.SettingsFile)));
  // Every key of the start-up failed; the user sees one box, once the event loop runs.
  EXPECT_TRUE(FRecorder.Calls.empty());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The box lists the settings file and then gives one reason line for a path that passes through
  // a plain file.
  const std::string box = "info 提示: 以下文件或文件夹无法写入：\n\n" + setup.SettingsFile +
                          "\n原因：路径中有一项不是文件夹";
  // Exactly one call: every key that failed during start-up is reported in a single box.
  EXPECT_EQ(FRecorder.Calls, std::vector<std::string>{box});

  // Storing the options fails visibly again, once, and the dialog still closes.
  FRecorder.Calls.clear();
  Options().show();
  // OK tries to write the options to the same unwritable file.
  Find<QPushButton>(&Options(), "btnOK")->click();
  // The failed write does not keep the dialog open.
  EXPECT_FALSE(Options().isVisible());
  QCoreApplication::processEvents();
  // The second failure shows the same box once more, and only once.
  EXPECT_EQ(FRecorder.Calls, std::vector<std::string>{box});
}

TEST_F(WindowTest, UncreatableOutputFolderIsNamedInTheBox) {
  WriteFile(FDir.File("blocker"), "x");
  // A stored output folder below a plain file can never be created.
  std::string wanted = FDir.File("blocker/输出");
  WriteFile(IniPath(), "[OutPath]\nOutPath=" + wanted + "\n");
  Start();
  // The start-up box is queued, so the queue is run before checking.
  QCoreApplication::processEvents();
  // The stored folder cannot be made: the default is used, and the box says why.
  EXPECT_EQ(Main().FileOutPutPath(), DefaultFolder());
  ASSERT_EQ(FRecorder.Calls.size(), 1u);
  // The box names the wanted folder followed by its reason line.
  EXPECT_NE(FRecorder.Calls[0].find(wanted + "\n原因："), std::string::npos) << FRecorder.Calls[0];
  // The settings file itself is writable here, so the box must not mention it.
  EXPECT_EQ(FRecorder.Calls[0].find("option.ini"), std::string::npos);
}

TEST_F(WindowTest, ReadOnlySettingsFileIsReadAndLeftAlone) {
  std::string folder = FDir.File("mine");
  fs::create_directories(folder);
  std::string content = "[OutPath]\nOutPath=" + folder + "\n[Skin]\nSetSkin=Error\n";
  WriteFile(IniPath(), content);
  // Both the file and its folder are made read-only before the start.
  chmod(IniPath().c_str(), 0444);
  chmod(FDir.Path().c_str(), 0555);
  // A user such as root may still have write access despite the modes; the folder mode is restored
  // before skipping so the temporary folder can still be removed.
  if (access(FDir.Path().c_str(), W_OK) == 0) {
    chmod(FDir.Path().c_str(), 0755);
    GTEST_SKIP() << "permissions do not bind this user";
  }
  Start();
  // Write access is restored right after start so the comparisons and clean-up can proceed;
  // whatever the start wrote, or failed to write, is already done.
  chmod(FDir.Path().c_str(), 0755);
  EXPECT_EQ(Main().FileOutPutPath(), folder);
  // SetSkin=Error still gives index 0 even though the repair cannot be stored.
  EXPECT_EQ(Main().SkinIndex(), 0);
  EXPECT_EQ(Options().Priority(), platform::tpNormal);
  // The file is byte for byte unchanged: no repaired value and no default key was added.
  EXPECT_EQ(ReadFile(IniPath()), content);
}

// ---------------------------------------------------------------------------------------------
// Output folder

TEST_F(WindowTest, BrowseStoresAnExistingFolderOnly) {
  Start();
  std::string chosen = FDir.File("chosen");
  auto* browse = Find<QPushButton>(&Main(), "btnBrowse");

  // FolderAnswer is unset, so the folder chooser returns nullopt as if cancelled.
  browse->click();  // cancelled
  FRecorder.FolderAnswer = QString::fromStdString(FDir.File("not-there"));
  // A chosen folder that does not exist is refused and not created; the output folder and the
  // stored value stay at the default.
  browse->click();  // a folder that does not exist
  EXPECT_EQ(Main().FileOutPutPath(), DefaultFolder());
  EXPECT_EQ(Stored("OutPath", "OutPath"), DefaultFolder());

  fs::create_directories(chosen);
  FRecorder.FolderAnswer = QString::fromStdString(chosen);
  browse->click();
  EXPECT_EQ(Main().FileOutPutPath(), chosen);
  EXPECT_EQ(Find<QLineEdit>(&Main(), "Video_OutPut_Folder_Edit")->text().toStdString(), chosen);
  EXPECT_EQ(Stored("OutPath", "OutPath"), chosen);
  // Three chooser calls, one per click, counting the cancelled and the refused ones.
  EXPECT_EQ(std::count(FRecorder.Calls.begin(), FRecorder.Calls.end(), "folder 选择输出目录"), 3);

  // The open-folder button passes the current output folder to the shell.
  Find<QPushButton>(&Main(), "btnOpenFolder")->click();
  EXPECT_EQ(FRecorder.Calls.back(), "open " + chosen);

  // A folder nothing can be written into is said at once, with the system's words.
  FRecorder.FolderAnswer = QStringLiteral("/proc/sys");
  browse->click();
  EXPECT_EQ(FRecorder.Calls.back(),
            "info 提示: 输出文件夹“/proc/sys”无法写入（无法在其中创建文件：No such file or "
            "directory），转换的文件不能保存到这里。\n请选择其他输出文件夹。");
}

// ---------------------------------------------------------------------------------------------
// Menus, toolbar, help, close

TEST_F(WindowTest, MenusAndToolbarStartWithOnlyAddAvailable) {
  Start();
  // One command: its menu action, its toolbar button or null when it has only a menu entry, and
  // whether it starts enabled.
  struct TEntry {
    const char* action;
    const char* button;
    bool enabled;
  };
  // clang-format off
  const TEntry entries[] = {
    {"actAddFile",  "btnAdd",      true},  {"actAddFiles", nullptr,  true},
    {"actAddFolder", nullptr,      true},  {"actRemove",   "btnRemove", false},
    {"actClear",    "btnClear",    false}, {"actRename",   "btnRename", false},
    {"actStart",    "btnStart",    false}, {"actStop",     "btnStop",   false},
    {"actPause",    "btnPause",    false}, {"actResume",   "btnResume", false},
    {"actMoveUp",   "btnMoveUp",   true},  {"actMoveDown", "btnMoveDown", true},
    {"actOptions",  "btnOptions",  true},  {"actSkin",     "btnSkin",   true},
  };
  // clang-format on
  for (const auto& e : entries) {
    EXPECT_EQ(Find<QAction>(&Main(), e.action)->isEnabled(), e.enabled) << e.action;
    if (!e.button) continue;
    // Each button must follow its action in both its enabled state and its greyed picture.
    auto* button = Find<TPictureButton>(&Main(), e.button);
    EXPECT_EQ(button->isEnabled(), e.enabled) << e.button;
    EXPECT_EQ(button->ShowsGreyedPicture(), !e.enabled) << e.button;
  }
  // At start the toolbar shows pause and hides resume.
  EXPECT_TRUE(Main().PauseInFront());
  EXPECT_TRUE(Find<QAction>(&Main(), "tbPause")->isVisible());
  EXPECT_FALSE(Find<QAction>(&Main(), "tbResume")->isVisible());
  // The placeholder panel for an empty file list is shown at start.
  EXPECT_FALSE(Find<QWidget>(&Main(), "pnlEmptyList")->isHidden());

  // Every menu in order, "-" for a separator.
  QStringList shown;
  // Walks the menu bar in order, writing each menu title in brackets followed by its entries.
  for (QAction* menu : Main().menuBar()->actions()) {
    shown << "[" + menu->text() + "]";
    for (QAction* a : menu->menu()->actions()) shown << (a->isSeparator() ? "-" : a->text());
  }
  EXPECT_EQ(shown.join(" ").toStdString(),
            "[文件] 添加一个文件 添加多个文件 添加整个目录 - 退出 "
            "[编辑] 上移文件 下移文件 - 删除选择 清空文件 - 重新命名 "
            "[动作] 开始转换 停止转换 - 暂停转换 继续继续 "
            "[功能] 转换设置 软件皮肤 - 查看日志 "
            "[帮助] 帮助系统 官方网站 关于软件");
  // F1 opens help.
  EXPECT_EQ(Find<QAction>(&Main(), "actHelp")->shortcut(), QKeySequence(Qt::Key_F1));
  // The add menu button drops down the three add entries.
  QMenu* addMenu = Find<TPictureButton>(&Main(), "btnAdd")->menu();
  ASSERT_NE(addMenu, nullptr);
  EXPECT_EQ(addMenu->actions().size(), 3);
}

TEST_F(WindowTest, PictureButtonsSwapTheirPictures) {
  Start();
  auto* start = Find<TPictureButton>(&Main(), "btnStart");
  // Both pictures are kept by the button, and they must differ, or the swap checks below would
  // prove nothing.
  QImage enabledPicture = start->EnabledPicture().toImage();
  QImage greyedPicture = start->GreyedPicture().toImage();
  EXPECT_NE(enabledPicture, greyedPicture);
  // SetCommandEnabled drives the action and the button together.
  Main().SetCommandEnabled(TForm1::cmStart, true);
  EXPECT_TRUE(Find<QAction>(&Main(), "actStart")->isEnabled());
  EXPECT_FALSE(start->ShowsGreyedPicture());
  // The icon drawn at the button's icon size must be the enabled picture itself.
  EXPECT_EQ(start->icon().pixmap(start->iconSize()).toImage(), enabledPicture);
  Main().SetCommandEnabled(TForm1::cmStart, false);
  EXPECT_TRUE(start->ShowsGreyedPicture());
  EXPECT_EQ(start->icon().pixmap(start->iconSize()).toImage(), greyedPicture);
}

TEST_F(WindowTest, OpenFilterListsEveryFileTypeFromAllFilesOn) {
  Start();
  // The filter uses the "title|pattern|" pair form, one pair per file type.
  QString filter = Main().OpenFilter();
  QStringList parts = filter.split('|');
  // 42 title and pattern pairs give 84 parts, and the final "|" adds an empty 85th part.
  ASSERT_EQ(parts.size(), 42 * 2 + 1);  // ends with "|"
  EXPECT_TRUE(parts.last().isEmpty());
  EXPECT_EQ(parts[0], "所有文件格式 (*.*)");
  EXPECT_EQ(parts[1], "*.*");
  // Part 74 is the title of pair 37 counting from 0, and it contains an ideographic space before
  // the pattern.
  EXPECT_EQ(parts[74], QString::fromUtf8("Flac无损压缩音频格式\u3000(*.flac)"));
  // Parts 82 and 83 are the last pair, a title whose pattern holds two extensions separated by ";
  // ".
  EXPECT_EQ(parts[82], "AIFF音频编码格式(*.aif; *.aiff)");
  EXPECT_EQ(parts[83], "*.aif; *.aiff");
  // QtFileFilter turns "A|*.x;*.y|B|*.z|" into "A (*.x *.y);;B (*.z)": pattern semicolons become
  // spaces, pairs are joined with ";;" and the trailing empty part is dropped.
  EXPECT_EQ(app::QtFileFilter("A|*.x;*.y|B|*.z|"), "A (*.x *.y);;B (*.z)");
}

TEST_F(WindowTest, HelpAndWebPageGoThroughTheShell) {
  Start();
  Find<QAction>(&Main(), "actHelp")->trigger();
  Find<QAction>(&Main(), "actWebPage")->trigger();
  // There is no web site: "官方网站" opens the help page as well.
  const std::string help = "open " + FDir.Path() + "/help.html";
  // Exactly two shell calls, both opening the help page.
  EXPECT_EQ(FRecorder.Calls, (std::vector<std::string>{help, help}));
  // The build puts the help page next to the programs.
  EXPECT_TRUE(fs::exists(presets::ExecutableFolder() + "/help.html"));
}

TEST_F(WindowTest, CloseDetachesStopsAndAsksNothing) {
  Start();
  // The window attaches a log handler at start-up, and closing must remove it again.
  ASSERT_TRUE(FFLogger().HasOnLog());
  // Start-up calls are dropped so only the close sequence remains.
  FEngineCalls.clear();
  Find<QAction>(&Main(), "actExit")->trigger();
  // The order is player detach, then engine detach, then an engine stop that waits.
  EXPECT_EQ(FEngineCalls,
            (std::vector<std::string>{"player detach", "engine detach", "engine stop wait"}));
  EXPECT_FALSE(FFLogger().HasOnLog());
  // Closing with no running job asks nothing and opens no box.
  EXPECT_TRUE(FRecorder.Calls.empty());
}

TEST_F(WindowTest, LogMessagesReachTheLogBox) {
  Start();
  FFLogger().Log(nullptr, llError, "probe failed");
  // The logged line must match "#", one or more digits, ".3: " and then the message.
  EXPECT_TRUE(LogText().contains(QRegularExpression("#\\d+\\.3: probe failed")));
  Main().LogMessage("***Can do convert.");
  // LogMessage puts an empty line before the text and ends it with a newline.
  EXPECT_TRUE(LogText().endsWith("\n\n***Can do convert.\n"));
}

// ---------------------------------------------------------------------------------------------
// Selectors

TEST_F(WindowTest, StartShowsTheCategoriesAndFlac) {
  Start();
  EXPECT_EQ(Categories()->count(), presets::kCategoryCount);
  EXPECT_EQ(Categories()->ItemIndex(), 0);
  EXPECT_EQ(Categories()->ItemTitle(0), "通用音频");
  // Category entries are 50 pixels high and format entries 60, with four formats visible at a
  // time.
  EXPECT_EQ(Categories()->ListItemHeight(), 50);
  EXPECT_EQ(Formats()->ListItemHeight(), 60);
  EXPECT_EQ(Formats()->maxVisibleItems(), 4);
  EXPECT_EQ(Formats()->ItemIndex(), 10);  // the product's headline on the first start
  EXPECT_EQ(Formats()->ItemTitle(0), "MP3 - MPEG Layer-3音频格式(*.mp3)");
  EXPECT_FALSE(Formats()->ItemDescription(0).isEmpty());
  // The current settings mark the chosen format as its catalogue key plus 100; the FLAC test below
  // shows this is 110 + 100 for format 10 of category 0.
  EXPECT_EQ(Main().CurrentSettings().All_Trant_Number, presets::CatalogueKey({0, 10}) + 100);
  // Every category has its own picture.
  std::set<QByteArray> pictures;
  for (int i = 0; i < Categories()->count(); ++i) {
    QImage image = Categories()->itemIcon(i).pixmap(48, 48).toImage();
    // The raw pixels of each 48 by 48 rendering serve as a set key, so the set reaches the
    // category count only if all pictures differ.
    pictures.insert(
        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  EXPECT_EQ(pictures.size(), static_cast<size_t>(presets::kCategoryCount));
}

TEST_F(WindowTest, FlacSwitchesTheVideoSelectorsOff) {
  Start();
  // Format 10 is already selected, but every selection made by the program counts as a change, so
  // the selectors are filled again.
  Formats()->SetItemIndex(10);
  ASSERT_EQ(Formats()->ItemTitle(10), "FLAC-音频格式(*.flac)");
  for (const char* name :
       {"bsSkinComboBox1", "bsSkinComboBox2", "bsSkinComboBox4", "bsSkinComboBox9"}) {
    // Each video selector is disabled and left with a single placeholder entry.
    EXPECT_FALSE(Selector(name)->isEnabled()) << name;
    EXPECT_EQ(Selector(name)->count(), 1) << name;
  }
  EXPECT_EQ(Selector("bsSkinComboBox1")->currentText(), "该格式无视频");
  EXPECT_EQ(Selector("bsSkinComboBox2")->currentText(), "无视频");
  EXPECT_TRUE(Selector("bsSkinComboBox3")->isEnabled());
  EXPECT_TRUE(Selector("bsSkinComboBox10")->isEnabled());
  EXPECT_EQ(Selector("bsSkinComboBox3")->currentText(), "192 kbps");
  // With the lossless option on by default, the sample rate keeps the source's own.
  EXPECT_EQ(Selector("bsSkinComboBox10")->currentText(), "原始");  // lossless: the source's own
  EXPECT_EQ(Main().CurrentSettings().All_Trant_Number, 110 + 100);
  // The video selectors being off does not set Video_DisableVideo.
  EXPECT_FALSE(Main().CurrentSettings().Video_DisableVideo);
}

TEST_F(WindowTest, AudioToVideoFormatEnablesTheVideoSelectorsAgain) {
  Start();
  ASSERT_FALSE(Selector("bsSkinComboBox1")->isEnabled());
  // Choosing category 4 refills the format list and selects its first format.
  Categories()->SetItemIndex(4);  // "经典视频"
  EXPECT_EQ(Formats()->ItemIndex(), 0);
  for (const char* name : {"bsSkinComboBox1", "bsSkinComboBox2", "bsSkinComboBox3",
                           "bsSkinComboBox4", "bsSkinComboBox9", "bsSkinComboBox10"}) {
    EXPECT_TRUE(Selector(name)->isEnabled()) << name;
    // Every selector is enabled again with a real list of more than one entry.
    EXPECT_GT(Selector(name)->count(), 1) << name;
  }
  EXPECT_EQ(Selector("bsSkinComboBox4")->currentText(), "保持原视频模式");
  // "3GP - 视频格式(*.3gp)" shows its own defaults.
  Formats()->SetItemIndex(9);
  EXPECT_EQ(Selector("bsSkinComboBox1")->currentText(), "176*144");
  EXPECT_EQ(Selector("bsSkinComboBox2")->currentText(), "128 kbps");
  EXPECT_EQ(Selector("bsSkinComboBox9")->currentText(), "12");
  EXPECT_EQ(Selector("bsSkinComboBox3")->currentText(), "12 kbps");
  EXPECT_EQ(Selector("bsSkinComboBox10")->currentText(), "8000");
}

TEST_F(WindowTest, CategoryChangeFillsItsFormatsAndSelectsTheFirstOnce) {
  Start();
  int formatChanges = 0;
  // Counts Change from the format list for each category switch.
  QObject::connect(Formats(), &TOfficeComboBox::Change, [&] { ++formatChanges; });
  for (int category = 0; category < presets::kCategoryCount; ++category) {
    formatChanges = 0;
    // Category 0 is already selected at start, yet selecting it again still refills the formats.
    Categories()->SetItemIndex(category);
    auto entries = presets::FormatListEntries(category);
    ASSERT_EQ(Formats()->count(), static_cast<int>(entries.size())) << category;
    EXPECT_EQ(Formats()->ItemIndex(), 0);
    // Exactly one format change per category switch, with no extra change from the refill.
    EXPECT_EQ(formatChanges, 1);
    // The last entry shown matches the catalogue's last entry, so the whole list was loaded.
    EXPECT_EQ(Formats()->ItemTitle(entries.size() - 1).toStdString(), entries.back().Title);
    EXPECT_EQ(Main().CurrentSettings().All_Trant_Number,
              presets::CatalogueKey({category, 0}) + 100);
  }
}

TEST_F(WindowTest, WithoutASelectedRowSelectorsChangeNoSettings) {
  Start();
  presets::TCurrentSettings before = Main().CurrentSettings();
  auto* audioRate = Selector("bsSkinComboBox3");
  // setCurrentIndex acts like a user's pick; with no file row selected, it must change no setting.
  audioRate->setCurrentIndex(audioRate->count() - 1);  // as a user's pick
  EXPECT_EQ(Main().CurrentSettings(), before);
  // A format change only marks the chosen format.
  Formats()->SetItemIndex(10);
  presets::TCurrentSettings expected = before;
  // 210 is CatalogueKey({0, 10}) + 100 = 110 + 100, the only field a format change touches.
  expected.All_Trant_Number = 210;
  EXPECT_EQ(Main().CurrentSettings(), expected);
  // The file list is empty, confirming no row was selected.
  EXPECT_EQ(Find<TReportListView>(&Main(), "lvFiles")->topLevelItemCount(), 0);
}

TEST_F(WindowTest, TheLastChoiceIsRememberedAcrossStarts) {
  // The very first start opens on FLAC, keeping a lossless source as it is.
  Start();
  EXPECT_EQ(Categories()->ItemIndex(), 0);
  // The first start opens on FLAC in category 0.
  EXPECT_EQ(Formats()->ItemTitle(Formats()->ItemIndex()), "FLAC-音频格式(*.flac)");
  EXPECT_EQ(Selector("bsSkinComboBox10")->currentText(), "原始");
  // The choice is written at once, before any change by the user.
  EXPECT_EQ(Stored("LastOutput", "Format"), "110");
  EXPECT_EQ(Stored("LastOutput", "SampleRate"), "原始");

  // "3GP - 视频格式(*.3gp)" with a frame rate of its list, then a restart.
  Categories()->SetItemIndex(4);
  Formats()->SetItemIndex(9);
  auto* frameRate = Selector("bsSkinComboBox9");
  // findText picks the entry "15" from the frame-rate list instead of a fixed index.
  frameRate->setCurrentIndex(frameRate->findText("15"));
  FWindows.reset();
  Start();
  EXPECT_EQ(Categories()->ItemIndex(), 4);
  EXPECT_EQ(Formats()->ItemIndex(), 9);
  EXPECT_EQ(Selector("bsSkinComboBox9")->currentText(), "15");
  // Values not changed by the user keep the format's own defaults after the restart.
  EXPECT_EQ(Selector("bsSkinComboBox1")->currentText(), "176*144");

  // What cannot be read gives FLAC, or the format's default entry; with the lossless option off
  // FLAC's default is its own 48000.
  FWindows.reset();
  WriteFile(IniPath(),
            "[Options]\nKeep_Lossless_Source=0\n[LastOutput]\nFormat=abc\nAudioBitrate=7 kbps\n");
  Start();
  EXPECT_EQ(Formats()->ItemTitle(Formats()->ItemIndex()), "FLAC-音频格式(*.flac)");
  // The unusable bitrate falls back to FLAC's default entry, 192 kbps.
  EXPECT_EQ(Selector("bsSkinComboBox3")->currentText(), "192 kbps");
  // With the lossless option off, FLAC's sample rate default is 48000 instead of the source's own.
  EXPECT_EQ(Selector("bsSkinComboBox10")->currentText(), "48000");
  // The unreadable format key is rewritten to FLAC's key, 110.
  EXPECT_EQ(Stored("LastOutput", "Format"), "110");
}

// ---------------------------------------------------------------------------------------------
// The skin controls

TEST(SkinComboBox, ChangeFollowsTheShownText) {
  TSkinComboBox box;
  int changes = 0;
  QObject::connect(&box, &TSkinComboBox::Change, [&] { ++changes; });
  box.AddItems({"a", "b", "c"});
  // Filling the box selects nothing, so no change is signalled.
  EXPECT_EQ(changes, 0);  // filling selects nothing
  box.SetItemIndex(1);
  EXPECT_EQ(changes, 1);
  // The same index again shows the same text, so there is no change.
  box.SetItemIndex(1);
  EXPECT_EQ(changes, 1);  // same text
  // Refilling: the cleared box keeps its text, so the same text selected again is no change.
  box.Clear();
  EXPECT_EQ(box.ShownText(), "b");
  box.AddItems({"x", "b"});
  // "b" is selected again from the new list; the text is equal, so there is no change.
  box.SetItemIndex(1);
  EXPECT_EQ(changes, 1);
  // "x" differs from the shown text, so this counts as a change.
  box.SetItemIndex(0);
  EXPECT_EQ(changes, 2);
  // A user's pick through setCurrentIndex also signals a change.
  box.setCurrentIndex(1);  // what a user's pick does
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(box.ShownText(), "b");
}

TEST(OfficeComboBox, EverySelectionByProgramIsAChange) {
  TOfficeComboBox box;
  int changes = 0;
  QObject::connect(&box, &TOfficeComboBox::Change, [&] { ++changes; });
  box.AddItem({"标题一", "说明一", {}});
  box.AddItem({"标题二", "说明二", {}});
  // Adding items leaves nothing selected, index -1, and signals no change.
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(changes, 0);
  box.SetItemIndex(0);
  // Selecting the same index twice counts twice, unlike TSkinComboBox.
  box.SetItemIndex(0);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(box.ItemDescription(1), "说明二");
  // The list item height set here must become the delegate's size hint height.
  box.SetListItemHeight(60);
  QStyleOptionViewItem option;
  EXPECT_EQ(box.itemDelegate()->sizeHint(option, box.model()->index(0, 0)).height(), 60);
}

TEST(Skins, IndexFromText) {
  // At least three skins, so index 2 in the skin reading cases is usable.
  EXPECT_GE(app::SkinCount(), 3);
  EXPECT_EQ(app::SkinIndexFromText("1"), 1);
  // A leading blank makes the text unusable, giving index 0.
  EXPECT_EQ(app::SkinIndexFromText(" 1"), 0);
  EXPECT_EQ(app::SkinIndexFromText(""), 0);
  // A number far too large for an int gives 0 instead of wrapping around.
  EXPECT_EQ(app::SkinIndexFromText("99999999999999999999"), 0);
}

}  // namespace
