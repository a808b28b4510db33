// Adding files through the job layer with the real engine component: the row a file gets, the
// "***" messages of the files it refuses, and the output names of a batch.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/AddJob.h"
#include "presets/AppSettings.h"
#include "presets/PresetLists.h"
#include "tests/support/TestSupport.h"

using namespace jobs;
using testsupport::TTempDir;

namespace {

namespace fs = std::filesystem;

const presets::TFormatChoice kFlac{0, 10};
const presets::TFormatChoice kMp3{0, 0};

class JobAdd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
    ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
    ASSERT_TRUE(presets::ForceFolders(Out()));
  }
  std::string Out() const { return dir.File("out"); }
  TAddSettings Settings(presets::TFormatChoice choice, bool overwrite = false) const {
    TAddSettings s;
    s.Choice = jobs::DefaultChoice(choice);
    s.OutputFolder = Out();
    s.Overwrite = overwrite;
    return s;
  }
  std::string Tone(const std::string& name, double seconds = 3.0, const std::string& args = "") {
    std::string path = dir.File(name);
    EXPECT_TRUE(testsupport::MakeTone(path, seconds, 44100, 2, args)) << name;
    return path;
  }

  TTempDir dir;
  TFFmpegVCL engine;
  TJobList list;
};

TEST_F(JobAdd, AFileGetsItsRowSlotAndTask) {
  std::string wav = Tone("a.wav", 3.0);
  TAddResult r = AddJob(engine, list, wav, Settings(kFlac));
  ASSERT_EQ(r.Status, asAdded) << r.Error;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(r.Task, 0);
  EXPECT_EQ(engine.TasksCount(), 1);
  const TJobRow& row = list.Row(0);
  EXPECT_EQ(row[jcInput], wav);
  EXPECT_EQ(row[jcDuration], "00:00:03");
  EXPECT_EQ(row[jcSize], SizeText(testsupport::FileSize(wav)));
  EXPECT_EQ(row[jcOutput], "a.flac");
  for (TJobColumn c : {jcProgress, jcFps, jcTime, jcConvertedSize}) EXPECT_EQ(row[c], "") << c;
  EXPECT_EQ(row[jcRowNumber], "1");
  EXPECT_EQ(row[jcFormatCode], "110");
  EXPECT_EQ(row[jcSelectorIndexes],
            presets::SelectorIndexString(presets::DefaultPresetIndexes(kFlac)));
  // Columns 11 to 24 as every choice writes them: the format's data, then the shown entries.
  EXPECT_EQ(row.SettingColumns(), ChoiceColumns(DefaultChoice(kFlac)));
  EXPECT_EQ(row[jcAudioCodec], "flac");
  EXPECT_EQ(row[jcAudioChannels], "2");
  EXPECT_EQ(row[jcVideoBitrate], "-1000");  // "无视频"
  EXPECT_EQ(row[jcAudioBitrate], "192000");
  EXPECT_EQ(row[jcSampleRate], "48000");
  EXPECT_EQ(row[jcFileExt], ".flac");
  EXPECT_EQ(row[jcDisableVideo], "True");
  for (TJobColumn c : {jcVideoCodec, jcTargetType, jcNormType}) EXPECT_EQ(row[c], "") << c;
  // The slot holds the records the task got.
  const TOptionSlot& slot = list.SlotOf(0);
  EXPECT_EQ(slot.Status, ssInUse);
  EXPECT_EQ(slot.Input.FileName, wav);
  EXPECT_EQ(slot.Output.FileName, Out() + "/a.flac");
  EXPECT_TRUE(slot.Output.DisableVideo);
  EXPECT_EQ(slot.Output.AudioCodec, "flac");
  // The log: the file's description, then the verdict.
  ASSERT_EQ(r.Log.size(), 2u);
  EXPECT_FALSE(r.Log[0].Message);
  EXPECT_NE(r.Log[0].Text.find("a.wav"), std::string::npos) << r.Log[0].Text;
  EXPECT_TRUE(r.Log[1].Message);
  EXPECT_EQ(r.Log[1].Text, "***Can do convert.");
}

TEST_F(JobAdd, UnknownDurationShowsNotAvailable) {
  // Matroska written to a pipe carries no duration.
  std::string mkv = Tone("piped.mkv", 2.0, "-c:a flac -f matroska pipe:1 >");
  TAddResult r = AddJob(engine, list, mkv, Settings(kFlac));
  ASSERT_EQ(r.Status, asAdded) << r.Error;
  EXPECT_EQ(list.Row(0)[jcDuration], "N/A");
}

TEST_F(JobAdd, RefusedFilesLeaveMessagesAndNoRow) {
  std::string text = dir.File("notes.txt");
  testsupport::WriteFile(text, "not a media file\n");
  std::string wav = Tone("b.wav", 1.0);
  struct TCase {
    std::string file;
    std::string folder;
    TAddStatus status;
    const char* prefix;
  };
  const TCase cases[] = {
      {text, Out(), asLoadError, "***File load error: "},
      {dir.File("missing.wav"), Out(), asLoadError, "***File load error: "},
      // An output folder that is gone: the output cannot be created.
      {wav, dir.File("gone/out"), asConvertError, "***Cannot do convert, error: "},
  };
  for (const auto& c : cases) {
    TAddSettings s = Settings(kFlac);
    s.OutputFolder = c.folder;
    TAddResult r = AddJob(engine, list, c.file, s);
    EXPECT_EQ(r.Status, c.status) << c.file;
    ASSERT_EQ(r.Log.size(), 1u) << c.file;
    EXPECT_TRUE(r.Log[0].Message);
    EXPECT_EQ(r.Log[0].Text.rfind(c.prefix, 0), 0u) << r.Log[0].Text;
    EXPECT_FALSE(r.Error.empty());
    EXPECT_EQ(r.Log[0].Text, c.prefix + r.Error);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Slots().Count(), 0);
    // A refused output takes its task away again.
    EXPECT_EQ(engine.TasksCount(), 0) << c.file;
  }
}

TEST_F(JobAdd, OutputNamesOfABatchNeverCollide) {
  std::string wav = Tone("a.wav", 0.5);
  std::string mp3 = Tone("a.mp3", 0.5, "-c:a libmp3lame");
  std::string other = Tone("b.wav", 0.5);
  struct TCase {
    bool existing;  // "a.flac" already lies in the output folder
    bool overwrite;
    const char* names;
  };
  // clang-format off
  const TCase cases[] = {
    {false, false, "a.flac a_1.flac b.flac"},
    {true,  false, "a_1.flac a_2.flac b.flac"},
    {true,  true,  "a.flac a_1.flac b.flac"},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobList batch;
    engine.ClearTasks();
    fs::remove_all(Out());
    fs::create_directories(Out());
    if (c.existing) testsupport::WriteFile(Out() + "/a.flac", "old");
    std::string names;
    for (const std::string& f : {wav, mp3, other}) {
      TAddResult r = AddJob(engine, batch, f, Settings(kFlac, c.overwrite));
      ASSERT_EQ(r.Status, asAdded) << r.Error;
      names += (names.empty() ? "" : " ") + batch.Row(r.Row)[jcOutput];
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(JobAdd, RowNumbersFollowTheEngineTasks) {
  std::vector<std::string> files = {Tone("1.wav", 0.3), Tone("2.wav", 0.3), Tone("3.wav", 0.3)};
  for (const auto& f : files) ASSERT_EQ(AddJob(engine, list, f, Settings(kMp3)).Status, asAdded);
  // Removing the middle row removes engine task 1; the last row becomes number 2.
  int task = list.Remove(1);
  ASSERT_EQ(task, 1);
  engine.RemoveTask(task);
  EXPECT_EQ(engine.TasksCount(), 2);
  EXPECT_EQ(list.Row(1)[jcRowNumber], "2");
  EXPECT_EQ(engine.TaskProbe(1, 0)->FileName(), files[2]);
  // The next file's row number is its task's.
  TAddResult r = AddJob(engine, list, Tone("4.wav", 0.3), Settings(kMp3));
  ASSERT_EQ(r.Status, asAdded);
  EXPECT_EQ(list.Row(r.Row)[jcRowNumber], "3");
  EXPECT_EQ(list.Row(r.Row).Slot, 3);  // the removed row's slot stays unused
}

TEST(JobFolders, GetFilenamesListsFilesOnlySorted) {
  TTempDir dir;
  for (const char* name : {"b.wav", "a.mp3", "中文.txt"})
    testsupport::WriteFile(dir.File(name), "x");
  fs::create_directories(dir.File("sub"));
  testsupport::WriteFile(dir.File("sub/c.wav"), "x");
  CreateTempOutputFile(dir.File("b.flac"));  // a run's temporary output, its lock gone
  auto files = GetFilenames(dir.Path());
  EXPECT_EQ(files,
            (std::vector<std::string>{dir.File("a.mp3"), dir.File("b.wav"), dir.File("中文.txt")}));
  EXPECT_TRUE(GetFilenames(dir.File("nothing")).empty());
  EXPECT_TRUE(GetFilenames(dir.File("b.wav")).empty());
  // The output folder and the folders inside it hold outputs, not inputs.
  EXPECT_TRUE(GetFilenames(dir.Path(), dir.Path()).empty());
  EXPECT_TRUE(GetFilenames(dir.File("sub"), dir.Path() + "/").empty());
  EXPECT_EQ(GetFilenames(dir.Path(), dir.File("sub")).size(), 3u);
}

// The one listing of both front ends takes regular files only: a FIFO would block the add and
// a device never end; a link to a file is that file; links to folders are no subfolders.
TEST(JobFolders, OnlyRegularFilesAreInputsAndLinkedFoldersAreNoSubfolders) {
  TTempDir dir;
  testsupport::WriteFile(dir.File("b.wav"), "x");
  ASSERT_EQ(mkfifo(dir.File("pipe.wav").c_str(), 0644), 0);
  fs::create_symlink(dir.File("b.wav"), dir.File("a-link.wav"));
  fs::create_symlink("/dev/null", dir.File("null.wav"));
  fs::create_directories(dir.File("z/y"));
  fs::create_directories(dir.File("m"));
  fs::create_directory_symlink(dir.Path(), dir.File("loop"));
  EXPECT_EQ(GetFilenames(dir.Path()),
            (std::vector<std::string>{dir.File("a-link.wav"), dir.File("b.wav")}));
  EXPECT_EQ(GetSubfolders(dir.Path()), (std::vector<std::string>{dir.File("m"), dir.File("z")}));
  EXPECT_EQ(GetSubfolders(dir.File("z")), std::vector<std::string>{dir.File("z/y")});
  EXPECT_TRUE(GetSubfolders(dir.File("b.wav")).empty());
}

TEST(JobFolders, MissingLibraryNameFromLoaderErrors) {
  struct TCase {
    const char* error;
    const char* library;
  };
  // clang-format off
  const TCase cases[] = {
    {"Load library /opt/LibAV/libavfilter.so.8 error: No such file", "libavfilter.so.8"},
    {"Load function av_version_info@libavutil.so.57 error: undefined", "libavutil.so.57"},
    {"something else went wrong",                                       ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(MissingLibraryName(c.error), c.library) << c.error;
}

}  // namespace
