// Lossless means lossless: a table of sources through the job layer (as the window adds and runs
// them with its defaults) and through brenvoflac-cli with its defaults. Lossless sources come out
// with the same decoded samples, rate and channels; lossy ones decode to the same samples as the
// FFmpeg tool's own FLAC of them. The FLAC level changes the size, never the samples.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/AddJob.h"
#include "jobs/RunTasks.h"
#include "presets/AppSettings.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::TTempDir;

constexpr presets::TFormatChoice kFlac{0, 10};

// The MD5 of a file's decoded audio samples, as the FFmpeg tool gives it.
std::string SamplesMd5(const std::string& path) {
  std::string out;
  if (testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -v error -i " + Quote(path) +
                           " -map 0:a -f md5 - 2>/dev/null",
                       &out) != 0)
    return "(cannot decode " + path + ")";
  return out;
}

struct TSource {
  const char* name;
  const char* make;  // ffmpeg arguments after the input
  bool lossless;
};
std::ostream& operator<<(std::ostream& os, const TSource& s) {
  return os << s.name;
}

// clang-format off
const TSource kSources[] = {
  {"cd.wav",       "-ar 44100 -ac 2 -c:a pcm_s16le",                       true},
  {"mono.wav",     "-ar 22050 -ac 1 -c:a pcm_s16le",                       true},
  {"hires.wav",    "-ar 96000 -ac 2 -c:a pcm_s24le",                       true},
  {"surround.wav", "-ar 48000 -ac 6 -c:a pcm_s16le",                       true},
  {"album.flac",   "-ar 44100 -ac 2 -c:a flac -sample_fmt s16",            true},
  {"song.mp3",     "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k",            false},
};
// clang-format on

class LosslessSources : public testing::TestWithParam<TSource> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
    source = dir.File(GetParam().name);
    // Noise at half level: every bit of every sample matters.
    ASSERT_TRUE(testsupport::FFmpeg("-f lavfi -i anoisesrc=d=1.5:a=0.5:seed=7 " +
                                    std::string(GetParam().make) + " " + Quote(source)));
  }
  // What the output must decode to.
  std::string ExpectedMd5() {
    if (GetParam().lossless) return SamplesMd5(source);
    std::string reference = dir.File("reference.flac");
    EXPECT_TRUE(testsupport::FFmpeg("-i " + Quote(source) + " -c:a flac " + Quote(reference)));
    return SamplesMd5(reference);
  }
  void ExpectSameAudio(const std::string& output, const char* how) {
    auto in = testsupport::ProbeFacts(source);
    auto out = testsupport::ProbeFacts(output);
    EXPECT_EQ(out["stream.0.codec_name"], "flac") << how;
    EXPECT_EQ(out["stream.0.sample_rate"], in["stream.0.sample_rate"]) << how;
    EXPECT_EQ(out["stream.0.channels"], in["stream.0.channels"]) << how;
    EXPECT_EQ(SamplesMd5(output), ExpectedMd5()) << how;
  }

  TTempDir dir;
  std::string source;
};

TEST_P(LosslessSources, TheWindowsJobLayerKeepsTheSamples) {
  // The window's first start: FLAC with its default entries, the source kept.
  TFFmpegVCL engine;
  ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
  ASSERT_TRUE(presets::ForceFolders(dir.File("out")));
  jobs::TJobList list;
  jobs::TAddSettings settings;
  settings.Choice = {kFlac, presets::DefaultPresetTexts(kFlac, true)};
  ASSERT_EQ(settings.Choice.Texts[presets::psSampleRate], "原始");
  settings.OutputFolder = dir.File("out");
  ASSERT_EQ(jobs::AddJob(engine, list, source, settings).Status, jobs::asAdded);
  ASSERT_TRUE(jobs::BuildTasksFromRows(engine, list, {dir.File("out"), {{}, 5, -1}}).empty());
  bool ok = false;
  engine.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
    if (i.TaskIndex == 0) ok = i.Finished && !i.Exception;
  });
  engine.Start(0);
  ASSERT_TRUE(ok);
  ExpectSameAudio(list.SlotOf(0).Output.FileName, "job layer");
}

TEST_P(LosslessSources, TheCommandLineKeepsTheSamples) {
  std::string out;
  ASSERT_EQ(testsupport::Run(std::string(BRENVO_CLI) + " -j 1 -o " + Quote(dir.File("cli")) + " " +
                                 Quote(source) + " 2>&1",
                             &out),
            0)
      << out;
  ExpectSameAudio(dir.File("cli/" + fs::path(source).stem().string() + ".flac"), "command line");
}

INSTANTIATE_TEST_SUITE_P(Table, LosslessSources, testing::ValuesIn(kSources), [](const auto& info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.'));
});

TEST(LosslessContainers, WavAndAiffKeepA24BitSource) {
  // Their containers' own PCM is 16-bit; a 24-bit source keeps its 24 bits.
  ASSERT_TRUE(testsupport::HaveFFmpegTools());
  TTempDir dir;
  std::string source = dir.File("hires.wav");
  ASSERT_TRUE(
      testsupport::FFmpeg("-f lavfi -i anoisesrc=d=1:a=0.5:seed=5 -ar 96000 -ac 2 "
                          "-c:a pcm_s24le " +
                          Quote(source)));
  struct TCase {
    presets::TFormatChoice format;
    const char* output;
    const char* codec;
  };
  const TCase cases[] = {{{0, 2}, "hires_1.wav", "pcm_s24le"}, {{0, 8}, "hires.aiff", "pcm_s24be"}};
  TFFmpegVCL engine;
  ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
  for (const auto& c : cases) {
    std::string folder = dir.Path();  // beside the source: the WAV output gets "_1"
    jobs::TJobList list;
    jobs::TAddSettings settings;
    settings.Choice = {c.format, presets::DefaultPresetTexts(c.format, true)};
    settings.OutputFolder = folder;
    ASSERT_EQ(jobs::AddJob(engine, list, source, settings).Status, jobs::asAdded) << c.output;
    ASSERT_EQ(list.Row(0)[jobs::jcOutput], c.output);
    ASSERT_TRUE(jobs::BuildTasksFromRows(engine, list, {folder, {}}).empty());
    bool ok = false;
    engine.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
      if (i.TaskIndex == 0) ok = i.Finished && !i.Exception;
    });
    engine.Start(0);
    ASSERT_TRUE(ok) << c.output;
    auto facts = testsupport::ProbeFacts(dir.File(c.output));
    EXPECT_EQ(facts["stream.0.codec_name"], c.codec) << c.output;
    EXPECT_EQ(facts["stream.0.sample_rate"], "96000") << c.output;
    EXPECT_EQ(SamplesMd5(dir.File(c.output)), SamplesMd5(source)) << c.output;
    engine.ClearTasks();
  }
}

TEST(FlacLevel, ChangesTheSizeNeverTheSamples) {
  ASSERT_TRUE(testsupport::HaveFFmpegTools());
  TTempDir dir;
  std::string source = dir.File("tone.wav");
  ASSERT_TRUE(testsupport::FFmpeg(
      "-f lavfi -i sine=frequency=440:duration=4 -f lavfi -i anoisesrc=d=4:a=0.05:seed=3 "
      "-filter_complex amix=inputs=2 -ar 44100 -ac 2 -c:a pcm_s16le " +
      Quote(source)));
  std::string md5 = SamplesMd5(source);
  long long sizes[2] = {0, 0};
  for (int level : {0, 8}) {
    std::string folder = dir.File("level" + std::to_string(level));
    std::string out;
    ASSERT_EQ(testsupport::Run(std::string(BRENVO_CLI) + " --flac-level " + std::to_string(level) +
                                   " -o " + Quote(folder) + " " + Quote(source) + " 2>&1",
                               &out),
              0)
        << out;
    std::string flac = folder + "/tone.flac";
    EXPECT_EQ(SamplesMd5(flac), md5) << level;
    sizes[level / 8] = testsupport::FileSize(flac);
  }
  EXPECT_GT(sizes[0], sizes[1]) << "level 0 packs less tightly than level 8";

  // The job layer's option reaches a FLAC record only.
  jobs::TRecordOptions options{{}, 8, -1};
  EXPECT_NE(jobs::OutputRecord(jobs::DefaultChoice(kFlac), options)
                .ExtOptions.find("compression_level=8"),
            std::string::npos);
  EXPECT_EQ(jobs::OutputRecord(jobs::DefaultChoice({0, 0}), options).ExtOptions, "");
}

TEST(SourceEntry, KeepsRateAndChannelsUntilARateIsChosen) {
  // "原始": the record leaves rate and channels to the source; a rate chosen in the same
  // selector gives that rate with the format's channels, and the row's columns say so.
  jobs::TOutputChoice choice = jobs::DefaultChoice(kFlac);
  EXPECT_EQ(choice.Texts[presets::psSampleRate], "48000");  // without the option
  choice.Texts[presets::psSampleRate] = "原始";
  TOutputOptions kept = jobs::OutputRecord(choice, {});
  EXPECT_EQ(kept.AudioSampleRate, -1);
  EXPECT_EQ(kept.AudioChannels, -1);
  auto columns = jobs::ChoiceColumns(choice);
  EXPECT_EQ(columns[jobs::jcSampleRate - presets::kFirstSettingColumn], "");
  EXPECT_EQ(columns[jobs::jcAudioChannels - presets::kFirstSettingColumn], "");
  choice.Texts[presets::psSampleRate] = "44100";
  TOutputOptions chosen = jobs::OutputRecord(choice, {});
  EXPECT_EQ(chosen.AudioSampleRate, 44100);
  EXPECT_EQ(chosen.AudioChannels, 2);
  // Lossy formats have no such entry.
  for (presets::TFormatChoice f : {presets::TFormatChoice{0, 0}, presets::TFormatChoice{0, 3}})
    EXPECT_EQ(jobs::EntryIndexes(f, {"", "", "", "", "原始", ""})[presets::psSampleRate], -1);
  // The lossless formats: FLAC, the WAV ones, AIFF.
  int lossless = 0;
  for (int c = 0; c < presets::kCategoryCount; ++c)
    for (int p = 0; p < static_cast<int>(presets::CategoryAt(c)->Formats.size()); ++p)
      if (presets::IsLosslessFormat({c, p})) {
        ++lossless;
        EXPECT_EQ(presets::DefaultPresetTexts({c, p}, true)[presets::psSampleRate], "原始");
      }
  EXPECT_EQ(lossless, 7);
}

}  // namespace
