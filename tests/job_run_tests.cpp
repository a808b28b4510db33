// The run's rules in the job layer: a row's columns applied to its output record, the progress
// texts, and building tasks from rows on the real engine (moved rows, rows that can no longer
// be converted, lossless sources kept as they are).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jobs/AddJob.h"
#include "jobs/RunTasks.h"
#include "presets/AppSettings.h"
#include "presets/PresetLists.h"
#include "tests/support/TestSupport.h"

using namespace jobs;
using testsupport::TTempDir;

namespace {

namespace fs = std::filesystem;

presets::TSettingColumns Columns(std::initializer_list<std::pair<TJobColumn, const char*>> set) {
  TJobRow row;
  for (auto [c, text] : set) row[c] = text;
  return row.SettingColumns();
}

TEST(RunColumns, ReadIntoTheOutputRecord) {
  TOutputOptions o = RecordFromColumns(Columns({{jcVideoCodec, "libx264"},
                                                {jcAudioCodec, "AUTO"},
                                                {jcVideoTag, "XVID"},
                                                {jcAudioBitrate, "-2000"},
                                                {jcSampleRate, "AUTO"},
                                                {jcVideoBitrate, "-1000"},
                                                {jcDisableVideo, ""}}),
                                       {});
  EXPECT_EQ(o.VideoCodec, "libx264");
  EXPECT_EQ(o.VideoPreset, "libx264-default");
  EXPECT_EQ(o.VideoTag, "");  // x264 writes its own tag, whatever column 14 holds
  EXPECT_EQ(o.AudioCodec, "");
  EXPECT_EQ(o.AudioBitrate, -1);
  EXPECT_EQ(o.AudioSampleRate, -1);
  EXPECT_EQ(o.VideoBitrate, -1);
  EXPECT_FALSE(o.DisableVideo);
  EXPECT_EQ(o.TargetType, ttIgnore);
  EXPECT_EQ(o.NormType, ntAuto);
  EXPECT_EQ(o.AudioVolume, 256);

  o = RecordFromColumns(Columns({{jcVideoCodec, "mpeg4"},
                                 {jcAudioCodec, "libmp3lame"},
                                 {jcAudioChannels, "1"},
                                 {jcVideoTag, "XVID"},
                                 {jcFrameSize, "640*480"},
                                 {jcVideoBitrate, "816000"},
                                 {jcAudioBitrate, "128000"},
                                 {jcSampleRate, "44100"},
                                 {jcDisableVideo, "True"},
                                 {jcTargetType, "dvd"},
                                 {jcNormType, "NTSC"}}),
                        {"threads=2\n"});
  EXPECT_EQ(o.VideoPreset, "");
  EXPECT_EQ(o.VideoTag, "XVID");
  EXPECT_EQ(o.AudioCodec, "libmp3lame");
  EXPECT_EQ(o.AudioChannels, 1);
  EXPECT_EQ(o.FrameSize, "640*480");
  EXPECT_EQ(o.VideoBitrate, 816000);
  EXPECT_EQ(o.AudioBitrate, 128000);
  EXPECT_EQ(o.AudioSampleRate, 44100);
  EXPECT_TRUE(o.DisableVideo);
  EXPECT_EQ(o.TargetType, ttDVD);
  EXPECT_EQ(o.NormType, ntNTSC);
  EXPECT_EQ(o.ExtOptions, "threads=2\n");
  EXPECT_EQ(RecordFromColumns(Columns({{jcTargetType, "other"}}), {}).TargetType, ttIgnore);
}

TEST(RunColumns, VideoSwitchedOffOnlyByTrue) {
  for (const char* text : {"", "False", "true", "True"})
    EXPECT_EQ(RecordFromColumns(Columns({{jcDisableVideo, text}}), {}).DisableVideo,
              std::string(text) == "True")
        << text;
}

TEST(RunColumns, LosslessCodecs) {
  for (const char* c : {"flac", "alac", "pcm_s16le", "pcm_f32be"})
    EXPECT_TRUE(IsLosslessAudioCodec(c));
  for (const char* c : {"", "libmp3lame", "aac", "wmav2", "pcm"})
    EXPECT_FALSE(IsLosslessAudioCodec(c));
}

TEST(RunTexts, ProgressColumns) {
  struct TCase {
    int64_t current, total, size;
    int fps;
    const char *progress, *fps_text, *time, *size_text;
  };
  // clang-format off
  const TCase cases[] = {
    {1'500'000,  3'000'000, 1048576, 25, "50%",  "25",  "00:00:01", "1MB"},
    {4'500'000,  3'000'000, 0,       0,  "150%", "old", "00:00:04", "0MB"},  // not limited
    {3'725'000'000, -1,     1000000, -1, "N/A",  "old", "01:02:05", "0.95MB"},
    {0,          0,         0,       0,  "N/A",  "old", "00:00:00", "0MB"},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobRow row;
    row[jcFps] = "old";
    TProgressInfo info{};
    info.CurrentDuration = c.current;
    info.TotalDuration = c.total;
    info.CurrentSize = c.size;
    info.FPS = c.fps;
    ShowProgress(row, info);
    EXPECT_EQ(row[jcProgress], c.progress) << c.current;
    EXPECT_EQ(row[jcFps], c.fps_text) << c.current;
    EXPECT_EQ(row[jcTime], c.time) << c.current;
    EXPECT_EQ(row[jcConvertedSize], c.size_text) << c.current;
  }
}

TEST(RunTexts, TaskEnd) {
  struct TCase {
    bool finished, exception;
    const char* progress;
    bool failed;
  };
  // clang-format off
  const TCase cases[] = {
    {true,  false, "100%", false},
    {false, false, "37%",  false},  // stopped: the last progress stays
    {false, true,  "失败", true},
    {true,  true,  "失败", true},   // an error at the end is no success
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobRow row;
    row[jcProgress] = "37%";
    ShowTaskEnd(row, {0, c.finished, c.exception, "x"});
    EXPECT_EQ(row[jcProgress], c.progress) << c.finished << c.exception;
    EXPECT_EQ(row.Failed, c.failed) << c.finished << c.exception;
    EXPECT_EQ(row.Note, c.failed ? "转换时出错（x）" : "") << c.finished << c.exception;
  }
  // A finished task's row shows the name its output really took, and its warning.
  TJobRow row;
  row[jcOutput] = "歌.flac";
  ShowTaskEnd(row,
              {0, true, false, "", "/out/歌_1.flac", "输出时长 00:00:01.00 短于输入 00:00:09.00"});
  EXPECT_EQ(row[jcOutput], "歌_1.flac");
  EXPECT_EQ(row.Note, "输出时长 00:00:01.00 短于输入 00:00:09.00");
}

// The real engine, counting the tasks it makes: each one opens its file.
class TCountingEngine : public TFFmpegVCL {
 public:
  int Created = 0;

 protected:
  std::unique_ptr<TFFmpeg> CreateTask(int maxFiles) override {
    ++Created;
    return TFFmpegVCL::CreateTask(maxFiles);
  }
};

class RunBuild : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
    ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
    ASSERT_TRUE(presets::ForceFolders(dir.File("out")));
  }
  void Add(const std::string& name, double seconds, presets::TFormatChoice choice = {0, 10},
           int rate = 44100) {
    std::string path = dir.File(name);
    ASSERT_TRUE(testsupport::MakeTone(path, seconds, rate, 2, "-c:a pcm_s16le"));
    TAddSettings s;
    s.Choice = jobs::DefaultChoice(choice);
    s.OutputFolder = dir.File("out");
    ASSERT_EQ(AddJob(engine, list, path, s).Status, asAdded);
  }
  // Runs every task on this thread; true when each ended without an error.
  bool RunAll() {
    bool ok = true;
    engine.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
      if (i.TaskIndex >= 0) ok = ok && i.Finished && !i.Exception;
    });
    engine.Start(0);
    engine.SetOnTerminate(nullptr);
    return ok;
  }

  TTempDir dir;
  TCountingEngine engine;
  TJobList list;
};

TEST_F(RunBuild, MovedRowsConvertTheirOwnFilesAndReportToTheirRows) {
  Add("one.wav", 1.0);
  Add("three.wav", 3.0);
  ASSERT_TRUE(list.Move(1, -1));  // three.wav first
  list.Row(0)[jcProgress] = "12%";
  auto failures = BuildTasksFromRows(engine, list, {dir.File("out")});
  ASSERT_TRUE(failures.empty());
  EXPECT_EQ(list.Row(0)[jcProgress], "");
  EXPECT_EQ(list.RowOfTask(0), 0);
  EXPECT_EQ(list.RowOfTask(1), 1);
  // Moved during the run: task 0's events still reach three.wav's row.
  ASSERT_TRUE(list.Move(0, +1));
  EXPECT_EQ(list.RowOfTask(0), 1);
  EXPECT_EQ(list.Row(list.RowOfTask(0))[jcInput], dir.File("three.wav"));
  ASSERT_TRUE(RunAll());
  EXPECT_NEAR(testsupport::DecodedSeconds(dir.File("out/three.flac")), 3.0, 0.05);
  EXPECT_NEAR(testsupport::DecodedSeconds(dir.File("out/one.flac")), 1.0, 0.05);
}

TEST_F(RunBuild, ARowThatCannotBeBuiltFailsAloneWithoutShiftingTheOthers) {
  Add("a.wav", 0.5);
  Add("gone.wav", 0.5);
  Add("c.wav", 0.5);
  fs::remove(dir.File("gone.wav"));
  auto failures = BuildTasksFromRows(engine, list, {dir.File("out")});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Row, 1);
  EXPECT_FALSE(failures[0].Message.empty());
  EXPECT_EQ(list.Row(1)[jcProgress], kFailedText);
  EXPECT_TRUE(list.Row(1).Failed);
  EXPECT_EQ(engine.TasksCount(), 2);
  EXPECT_EQ(list.RowOfTask(0), 0);
  EXPECT_EQ(list.RowOfTask(1), 2);
  EXPECT_EQ(list.Row(2)[jcRowNumber], "2");
  // An output folder that went away refuses every output, each row on its own.
  fs::remove_all(dir.File("out"));
  failures = BuildTasksFromRows(engine, list, {dir.File("out")});
  EXPECT_EQ(failures.size(), 3u);
  EXPECT_EQ(engine.TasksCount(), 0);
}

TEST_F(RunBuild, LosslessSourceKeepsItsSamplesWhenAsked) {
  Add("cd.wav", 1.0);  // 44.1 kHz stereo; the FLAC format asks for 48 kHz
  for (bool keep : {false, true}) {
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    TOutputChoice choice = DefaultChoice({0, 10});
    if (keep) choice.Texts[presets::psSampleRate] = "原始";
    list.SetChoice(0, choice, {dir.File("out")});
    ASSERT_TRUE(BuildTasksFromRows(engine, list, {dir.File("out")}).empty());
    ASSERT_TRUE(RunAll());
    auto facts = testsupport::ProbeFacts(dir.File("out/cd.flac"));
    EXPECT_EQ(facts["stream.0.sample_rate"], keep ? "44100" : "48000");
  }
  // Bit-exact: the decoded samples of source and output are the same.
  std::string a, b;
  ASSERT_EQ(testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -v error -i " +
                                 testsupport::Quote(dir.File("cd.wav")) + " -f md5 -",
                             &a),
            0);
  ASSERT_EQ(testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -v error -i " +
                                 testsupport::Quote(dir.File("out/cd.flac")) + " -f md5 -",
                             &b),
            0);
  EXPECT_EQ(a, b);
}

// Start takes the tasks the add built for rows that did not change, in the rows' order, and
// builds new ones only for rows whose choice, name or file changed; after a run every task is
// new. Whatever was kept, each row converts what it shows.
TEST_F(RunBuild, UnchangedRowsKeepTheTasksTheirAddBuilt) {
  Add("a.wav", 1.0);
  Add("b.wav", 2.0);
  Add("c.wav", 3.0);
  Add("d.wav", 1.5);
  ASSERT_EQ(engine.Created, 4);
  ASSERT_TRUE(list.Move(2, -1));                                // a c b d
  list.SetChoice(2, DefaultChoice({0, 0}), {dir.File("out")});  // b: MP3
  ASSERT_TRUE(list.Rename(0, "first", {dir.File("out")}));
  // d: the same file written again after its add.
  ASSERT_TRUE(testsupport::MakeTone(dir.File("d.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(BuildTasksFromRows(engine, list, {dir.File("out")}).empty());
  EXPECT_EQ(engine.Created, 4 + 3);  // only c kept its task
  ASSERT_EQ(engine.TasksCount(), 4);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(list.RowOfTask(row), row);
    EXPECT_EQ(list.Row(row)[jcRowNumber], std::to_string(row + 1));
    EXPECT_EQ(engine.TaskProbe(row, 0)->FileName(), list.Row(row)[jcInput]) << row;
  }
  ASSERT_TRUE(RunAll());
  const std::string b = dir.File("out/" + list.Row(2)[jcOutput]);
  EXPECT_EQ(fs::path(b).extension(), ".mp3");
  EXPECT_NEAR(testsupport::DecodedSeconds(dir.File("out/first.flac")), 1.0, 0.05);
  EXPECT_NEAR(testsupport::DecodedSeconds(b), 2.0, 0.1);
  EXPECT_NEAR(testsupport::DecodedSeconds(dir.File("out/c.flac")), 3.0, 0.05);
  EXPECT_NEAR(testsupport::DecodedSeconds(dir.File("out/d.flac")), 0.5, 0.05);
  // A run spends its tasks.
  ASSERT_TRUE(BuildTasksFromRows(engine, list, {dir.File("out")}).empty());
  EXPECT_EQ(engine.Created, 7 + 4);
}

// A file that appears under an output's name after the add is the user's: without overwriting
// it stays and the output takes another name; with overwriting it is replaced.
TEST_F(RunBuild, AFileAppearingAtTheOutputNameIsReplacedOnlyWhenOverwriting) {
  Add("a.wav", 1.0);
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    {
      std::ofstream user(dir.File("out/a.flac"));
      user << "mine";
    }
    ASSERT_TRUE(BuildTasksFromRows(engine, list, {dir.File("out"), {}, overwrite}).empty());
    ASSERT_TRUE(RunAll());
    std::ifstream kept(dir.File("out/a.flac"));
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text == "mine", !overwrite);
    EXPECT_EQ(fs::exists(dir.File("out/a_1.flac")), !overwrite);
    fs::remove(dir.File("out/a_1.flac"));
  }
}

}  // namespace
