// The "SnapShot" section of the settings file and the names of snapshot files.
#include <gtest/gtest.h>

#include <filesystem>

#include "presets/AppSettings.h"
#include "presets/SnapshotSettings.h"
#include "tests/support/TestSupport.h"

using namespace presets;
using platform::TIniFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

std::string Stored(const TIniFile& ini, const char* key) {
  return ini.ReadString("SnapShot", key, "<none>");
}

}  // namespace

// Each case writes a settings file (or none), reads the type, then checks the value left in the
// file. A missing, empty or unrecognised Picture gives stBMP and is rewritten as "BMP". "png" is
// rejected while "[snapshot] picture=PNG" is accepted, so the section and key match regardless of
// case but the value does not.
TEST(SnapshotSettings, PictureTypeAndItsRepair) {
  struct TCase {
    const char* Content;  // the file; nullptr: no file
    TSnapshotType Type;
    const char* StoredAfter;
  };
  // clang-format off
  const TCase cases[] = {
    {nullptr,                             stBMP, "BMP"},
    {"[Other]\nx=1\n",                    stBMP, "BMP"},
    {"[SnapShot]\nPicture=\n",            stBMP, "BMP"},
    {"[SnapShot]\nPicture=Error\n",       stBMP, "BMP"},
    {"[SnapShot]\nPicture=png\n",         stBMP, "BMP"},
    {"[SnapShot]\nPicture=TIFF\n",        stBMP, "BMP"},
    {"[SnapShot]\nPicture=BMP\n",         stBMP, "BMP"},
    {"[SnapShot]\nPicture=JPG\n",         stJPG, "JPG"},
    {"[SnapShot]\nPicture=GIF\n",         stGIF, "GIF"},
    {"[snapshot]\npicture=PNG\n",         stPNG, "PNG"},
  };
  // clang-format on
  for (const TCase& c : cases) {
    // Labels any failure with the file content being tried.
    SCOPED_TRACE(c.Content ? c.Content : "(no file)");
    TTempDir dir;
    TIniFile ini(dir.File("option.ini"));
    // With no content no file is written, so the reader sees a missing file.
    if (c.Content) WriteFile(ini.FileName(), c.Content);
    EXPECT_EQ(ReadSnapshotType(ini), c.Type);
    EXPECT_EQ(Stored(ini, "Picture"), c.StoredAfter);
  }
}

// Each type is stored as its SnapshotTypeInfo Setting text and reads back as the same type; stBMP
// comes last, so an existing value is overwritten.
TEST(SnapshotSettings, EachTypeWrittenByTheMenuReadsBack) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  for (TSnapshotType t : {stJPG, stGIF, stPNG, stBMP}) {
    ASSERT_TRUE(WriteSnapshotType(ini, t));
    EXPECT_EQ(Stored(ini, "Picture"), SnapshotTypeInfo(t).Setting);
    EXPECT_EQ(ReadSnapshotType(ini), t);
  }
}

// Only an absolute folder that can be created is kept. A missing file or key, an empty value, a
// drive-letter path or a relative path falls back to def. Either way the folder used is created
// (Made), written back under Dir, and nothing named "relative" appears in the working directory.
TEST(SnapshotSettings, FolderFallbacksAndRepairs) {
  struct TCase {
    const char* Dir;  // nullptr: no file; "<key>": file without the key
    bool UsesStored;
  };
  // clang-format off
  const TCase cases[] = {
    {nullptr,          false},
    {"<key>",          false},
    {"",               false},
    {"Error",          false},
    {"C:\\快照",        false},  // not a path here
    {"relative/shots", false},
    {"@/mine/快照",     true},   // "@" stands for the test's folder; created with its parents
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dir ? c.Dir : "(no file)");
    TTempDir dir;
    TIniFile ini(dir.File("option.ini"));
    // The default lies several levels below folders that do not exist yet, so passing shows that
    // parents are created.
    std::string def = dir.File("home/Brenvo视频软件/快照");
    std::string stored = c.Dir ? c.Dir : "";
    // "@" becomes the temporary folder, giving each case an absolute path of its own.
    if (!stored.empty() && stored[0] == '@') stored = dir.Path() + stored.substr(1);
    if (c.Dir) {
      // "<key>" writes only the section header, leaving Dir absent.
      std::string line = stored == "<key>" ? "" : "Dir=" + stored + "\n";
      WriteFile(ini.FileName(), "[SnapShot]\n" + line);
    }
    TSnapshotFolder folder = ReadSnapshotFolder(ini, def);
    std::string expected = c.UsesStored ? stored : def;
    EXPECT_EQ(folder.Folder, expected);
    EXPECT_TRUE(folder.Made);
    EXPECT_TRUE(FolderExists(expected));
    EXPECT_EQ(Stored(ini, "Dir"), expected);
    if (!c.UsesStored) {
      EXPECT_FALSE(std::filesystem::exists("relative"));
    }
  }
}

// A folder under a plain file cannot be created, yet the configured value is kept and reported
// with Made false. The reader does not fall back, so the default is never created.
TEST(SnapshotSettings, AConfiguredFolderThatCannotBeMadeStaysConfigured) {
  TTempDir dir;
  WriteFile(dir.File("blocker"), "a file where a folder should be");
  TIniFile ini(dir.File("option.ini"));
  std::string wanted = dir.File("blocker/快照");
  WriteFile(ini.FileName(), "[SnapShot]\nDir=" + wanted + "\n");
  TSnapshotFolder folder = ReadSnapshotFolder(ini, dir.File("default"));
  EXPECT_EQ(folder.Folder, wanted);
  EXPECT_FALSE(folder.Made);
  EXPECT_EQ(Stored(ini, "Dir"), wanted);
  EXPECT_FALSE(FolderExists(dir.File("default")));
}

// A folder that does not exist is refused and the key stays absent; an existing one is stored
// verbatim.
TEST(SnapshotSettings, ChosenFolderIsStoredOnlyWhenItExists) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  EXPECT_FALSE(WriteSnapshotFolder(ini, dir.File("missing")));
  EXPECT_EQ(Stored(ini, "Dir"), "<none>");
  EXPECT_TRUE(WriteSnapshotFolder(ini, dir.Path()));
  EXPECT_EQ(Stored(ini, "Dir"), dir.Path());
}

// Only the last extension is removed, and with no extension the name stays whole. Multibyte
// characters, spaces and a name without a folder pass through.
TEST(SnapshotSettings, BaseNames) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
    {"/media/video/clip.avi",      "clip"},
    {"/media/video/a.b.mp4",       "a.b"},
    {"/media/视频/片段 一.mkv",     "片段 一"},
    {"/media/video/noext",         "noext"},
    {"relative.wav",               "relative"},
  };
  // clang-format on
  for (const auto& [input, base] : cases) EXPECT_EQ(SnapshotBaseName(input), base) << input;
}

// Numbers start at 1, and the smallest N with no base_N.ext for the type's extension is chosen.
TEST(SnapshotSettings, NextNameIsTheSmallestFreeNumberOfTheType) {
  TTempDir dir;
  const std::string input = "/videos/clip.avi";
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stBMP), dir.File("clip_1.bmp"));

  // Only names of the current type's extension count.
  WriteFile(dir.File("clip_1.jpg"), "x");
  // clip_1.jpg exists, so JPG moves to 2, while PNG and GIF still get 1.
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stJPG), dir.File("clip_2.jpg"));
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stPNG), dir.File("clip_1.png"));
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stGIF), dir.File("clip_1.gif"));

  // A gap is filled first; a folder of that name counts as taken.
  WriteFile(dir.File("clip_3.jpg"), "x");
  // With 1 and 3 taken, the gap 2 is used; once 2 is taken too, 4 follows.
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stJPG), dir.File("clip_2.jpg"));
  WriteFile(dir.File("clip_2.jpg"), "x");
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stJPG), dir.File("clip_4.jpg"));
  std::filesystem::create_directory(dir.File("clip_1.png"));
  // A directory named clip_1.png takes number 1 just as a file would.
  EXPECT_EQ(NextSnapshotFile(dir.Path(), input, stPNG), dir.File("clip_2.png"));

  // Another file's snapshots do not count.
  EXPECT_EQ(NextSnapshotFile(dir.Path(), "/x/clip2.avi", stJPG), dir.File("clip2_1.jpg"));
}

// The folder is joined with "/" even when it already ends in one, giving "//"; the folder need not
// exist.
TEST(SnapshotSettings, FolderIsAlwaysFollowedByASeparator) {
  EXPECT_EQ(NextSnapshotFile("/nonexistent/shots", "/v/a.mp4", stPNG),
            "/nonexistent/shots/a_1.png");
  EXPECT_EQ(NextSnapshotFile("/nonexistent/shots/", "/v/a.mp4", stGIF),
            "/nonexistent/shots//a_1.gif");
}
