/*
 * Tests the command-line front end in two layers. Most tests call the parsing and helper functions
 * directly: option parsing and its error texts, resolving parameter texts against a format's
 * lists, expanding folders into files, and escaping names for the terminal. The `CliRun` tests
 * start the built tool as a separate process on generated WAV tones and check the tree of files it
 * writes. Every direct parse goes through `Parse`, which builds a null-terminated `argv` from the
 * given strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/CliOptions.h"
#include "engine/OutputFiles.h"
#include "tests/support/TestSupport.h"

using cli::ParseCommandLine;

namespace {

// `args` is taken by value and owned here, so the `char*` pointers taken from its strings stay
// valid until `ParseCommandLine` returns. The program name goes in first because, as with a real
// `argv`, options are expected from index 1 on.
cli::TCliParse Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "brenvoflac-cli");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The trailing null follows the `argv` convention and is not counted in argc. For `{"a.wav"}`,
  // argc is 2.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(CliOptions, ValidCommandLines) {
  // The `=` form of `--audio-bitrate` keeps its embedded space, and repeated `-x` values collect
  // in the order given.
  auto p = Parse({"-f", "100", "-o", "/out", "-j", "19", "--overwrite", "-x", "an=1", "-x",
                  "ar=22050", "--audio-bitrate=256 kbps", "a.wav", "dir"});
  ASSERT_TRUE(p.Options) << p.Error;
  // Format code 100 maps to choice `{0, 0}`, so a code is not used directly as an index.
  EXPECT_EQ(p.Options->Format, (presets::TFormatChoice{0, 0}));
  EXPECT_EQ(p.Options->OutputFolder, "/out");
  EXPECT_EQ(p.Options->Threads, 19);
  EXPECT_TRUE(p.Options->Overwrite);
  EXPECT_EQ(p.Options->ExtraOptions, (std::vector<std::string>{"an=1", "ar=22050"}));
  EXPECT_EQ(p.Options->Parameters[presets::psAudioBitrate], "256 kbps");
  EXPECT_EQ(p.Options->Inputs, (std::vector<std::string>{"a.wav", "dir"}));

  auto d = Parse({"a.wav"});
  ASSERT_TRUE(d.Options);
  EXPECT_EQ(presets::FormatCode(d.Options->Format), 110);  // FLAC by default
  // Left unset, `Channels` is -1 and `FlacLevel` is 5. `Recursive` is off and the thread count
  // comes from `DefaultThreadCount`.
  EXPECT_EQ(d.Options->Threads, cli::DefaultThreadCount());
  EXPECT_FALSE(d.Options->Recursive);
  EXPECT_EQ(d.Options->Channels, -1);
  EXPECT_EQ(d.Options->FlacLevel, 5);
  // Still accepted; lossless formats keep the source anyway.
  auto k = Parse({"--keep-source-audio", "a.wav"});
  ASSERT_TRUE(k.Options) << k.Error;
  auto l = Parse({"--flac-level", "0", "--channels", "1", "a.wav"});
  ASSERT_TRUE(l.Options) << l.Error;
  EXPECT_EQ(l.Options->FlacLevel, 0);
  EXPECT_EQ(l.Options->Channels, 1);
}

// Each bad command line must give no options and an error containing the listed fragment. `find`
// matches the UTF-8 bytes, so the fragment may sit anywhere in a longer message.
TEST(CliOptions, BadUsageNamesTheProblem) {
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"-f", "999", "a.wav"}, "未知的格式代码“999”"},
      {{"-f", "abc", "a.wav"}, "未知的格式代码“abc”"},
      {{"-j", "0", "a.wav"}, "1 到 19"},
      {{"-j", "20", "a.wav"}, "1 到 19"},
      {{"--bogus", "a.wav"}, "未知选项 --bogus"},
      {{"-o"}, "缺少参数"},
      {{"-o", "", "a.wav"}, "输出文件夹不能为空"},
      {{"--info", ""}, "--info 需要一个媒体文件的名称"},
      {{"--flac-level", "9", "a.wav"}, "FLAC 压缩级别“9”无效"},
      {{"--flac-level", "x", "a.wav"}, "FLAC 压缩级别“x”无效"},
      {{"--channels", "0", "a.wav"}, "声道数“0”无效"},
      {{}, "请给出要转换的文件或文件夹"},
      {{"-x", "novalue", "a.wav"}, "需要 NAME=VALUE 的形式"},
      {{"-x", "=v", "a.wav"}, "需要 NAME=VALUE 的形式"},
      {{"-x", "name=", "a.wav"}, "需要 NAME=VALUE 的形式"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.args);
    EXPECT_FALSE(p.Options);
    EXPECT_NE(p.Error.find(c.says), std::string::npos) << p.Error;
  }
}

// `ResolveParameters` checks each given text against the chosen format's list. Parameters not
// given take the format's default entry. Problems are written to `error`, which is reused across
// the calls below.
TEST(CliOptions, ParameterTextsMustBeEntriesOfTheFormatsLists) {
  auto ok = Parse({"--sample-rate", "44100", "a.wav"});
  std::string error;
  auto texts = cli::ResolveParameters(*ok.Options, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(texts[presets::psSampleRate], "44100");
  EXPECT_EQ(texts[presets::psAudioBitrate], "192 kbps");  // FLAC's default entry
  // Without --sample-rate a lossless format keeps the source's own rate.
  auto source = Parse({"a.wav"});
  // With no `-f` the format is code 110, whose sample-rate default is the source-keeping entry.
  // Code 100 defaults to `"44100"` instead.
  EXPECT_EQ(cli::ResolveParameters(*source.Options, &error)[presets::psSampleRate], "原始");
  auto mp3 = Parse({"-f", "100", "a.wav"});
  EXPECT_EQ(cli::ResolveParameters(*mp3.Options, &error)[presets::psSampleRate], "44100");

  auto bad = Parse({"--sample-rate", "12345", "a.wav"});
  cli::ResolveParameters(*bad.Options, &error);
  EXPECT_NE(error.find("“12345”不在格式 110 的列表中"), std::string::npos) << error;
  // The error for a rejected text also names valid entries, so a user sees what to pass.
  EXPECT_NE(error.find("“48000”"), std::string::npos) << error;  // the valid choices are named

  // FLAC has no video: its only resolution entry is "该格式无视频".
  auto noVideo = Parse({"--resolution", "640*480", "a.wav"});
  cli::ResolveParameters(*noVideo.Options, &error);
  EXPECT_NE(error.find("该格式无视频"), std::string::npos) << error;
}

// Expansion keeps only a folder's own regular files, sorted by name. The subfolder is not entered,
// and the leftover temporary output made below is left out.
TEST(CliOptions, FoldersExpandToTheirFilesOnly) {
  testsupport::TTempDir dir;
  testsupport::WriteFile(dir.File("b.wav"), "x");
  testsupport::WriteFile(dir.File("a.mp3"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  testsupport::WriteFile(dir.File("sub/c.wav"), "x");
  CreateTempOutputFile(dir.File("b.flac"));  // a run's temporary output, its lock gone
  std::string error;
  auto files = cli::ExpandInputs({dir.Path()}, &error);
  EXPECT_EQ(files, (std::vector<std::string>{dir.File("a.mp3"), dir.File("b.wav")}));
  // A missing input produces an error naming that path.
  cli::ExpandInputs({dir.File("missing.wav")}, &error);
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
}

// A name cannot move the cursor or rewrite the terminal: control characters are shown escaped,
// everything else (Chinese, spaces, backslashes) as it is.
TEST(CliOptions, NamesAreShownWithControlCharactersEscaped) {
  struct {
    std::string name, shown;
  } cases[] = {
      {"歌 1.wav", "歌 1.wav"},
      {"a\x1b[2Jb.wav", "a\\x1b[2Jb.wav"},
      {"line\nbreak\rback\ttab.wav", "line\\nbreak\\rback\\ttab.wav"},
      {"del\x7f.wav", "del\\x7f.wav"},
      {"c1\xc2\x9b"
       "31m.wav",
       "c1\\u009b31m.wav"},
      {"\xc2\xa0nbsp.wav", "\xc2\xa0nbsp.wav"},  // not a control character
  };
  // On failure, the expected escaped form is printed next to the mismatch.
  for (const auto& k : cases) EXPECT_EQ(cli::EscapeForTerminal(k.name), k.shown) << k.shown;
}

TEST(CliRun, RecursiveRunMirrorsTheFolderTree) {
  // Needs the FFmpeg tools, which generate the tones and probe the outputs.
  ASSERT_TRUE(testsupport::HaveFFmpegTools());
  testsupport::TTempDir dir;
  namespace fs = std::filesystem;
  const std::string in = dir.File("音乐"), out = dir.File("输出");
  const std::vector<std::string> sources = {"根.wav", "专辑/一.wav", "专辑/光盘 二/二.wav",
                                            "专辑/光盘 二/附赠/三.wav"};
  for (const auto& s : sources) {
    fs::create_directories(fs::path(in + "/" + s).parent_path());
    // Each source is a 0.1 s, 8000 Hz, mono, 16-bit PCM tone, so conversion stays quick.
    ASSERT_TRUE(testsupport::MakeTone(in + "/" + s, 0.1, 8000, 1, "-c:a pcm_s16le"));
  }
  std::string cli = std::string(BRENVO_CLI) + " -j 2 -o " + testsupport::Quote(out) + " ";
  std::string output;
  ASSERT_EQ(testsupport::Run(cli + "-r " + testsupport::Quote(in), &output), 0) << output;
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), out).string());
  // Relative paths are sorted by their bytes before comparison, so the thread finishing order does
  // not matter.
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected = {"专辑/一.flac", "专辑/光盘 二/二.flac",
                                       "专辑/光盘 二/附赠/三.flac", "根.flac"};
  EXPECT_EQ(written, expected);
  for (const auto& w : written) {
    auto facts = testsupport::ProbeFacts(out + "/" + w);
    EXPECT_EQ(facts["stream.0.codec_name"], "flac") << w;
  }

  // Files of one name in mirrored folders keep that name, each in its own output folder.
  fs::remove_all(out);
  // A second `二.wav` in a sibling folder checks that the same name in different mirrored folders
  // needs no `_1` suffix.
  fs::create_directories(in + "/专辑/光盘 一");
  ASSERT_TRUE(testsupport::MakeTone(in + "/专辑/光盘 一/二.wav", 0.1, 8000, 1, "-c:a pcm_s16le"));
  ASSERT_EQ(testsupport::Run(cli + "-r " + testsupport::Quote(in), &output), 0) << output;
  EXPECT_TRUE(testsupport::FileExists(out + "/专辑/光盘 一/二.flac"));
  EXPECT_TRUE(testsupport::FileExists(out + "/专辑/光盘 二/二.flac"));
  EXPECT_FALSE(testsupport::FileExists(out + "/专辑/光盘 二/二_1.flac"));
  // Removing the extra tone restores the tree for the non-recursive run.
  fs::remove(in + "/专辑/光盘 一/二.wav");

  // Without -r only the folder's own files are converted.
  fs::remove_all(out);
  // Without `-r`, only `根.wav` at the top level is converted, and no `专辑` folder is made.
  ASSERT_EQ(testsupport::Run(cli + testsupport::Quote(in), &output), 0) << output;
  EXPECT_TRUE(testsupport::FileExists(out + "/根.flac"));
  EXPECT_FALSE(fs::exists(out + "/专辑"));
}

// An output folder inside the converted tree is not converted into itself on the next run.
TEST(CliRun, AnOutputFolderInsideTheTreeIsNoInput) {
  testsupport::TTempDir dir;
  namespace fs = std::filesystem;
  // The output folder lies inside the input tree.
  const std::string tree = dir.File("tree"), out = tree + "/out";
  for (const char* s : {"a.wav", "CD1/b.wav"}) {
    fs::create_directories(fs::path(tree + "/" + s).parent_path());
    ASSERT_TRUE(testsupport::MakeTone(tree + "/" + s, 0.1, 8000, 1, "-c:a pcm_s16le"));
  }
  std::string cli = std::string(BRENVO_CLI) + " -r -o " + testsupport::Quote(out) + " " +
                    testsupport::Quote(tree);
  std::string output;
  // The second run sees the first run's outputs. It must take free `_1` names and must not read
  // anything under `out/` as input, or extra nested files would appear in `written`.
  for (int run = 0; run < 2; ++run) ASSERT_EQ(testsupport::Run(cli, &output), 0) << output;
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), out).string());
  std::sort(written.begin(), written.end());
  // The second run converted the same two inputs again, under free names; nothing of out/.
  EXPECT_EQ(written,
            (std::vector<std::string>{"CD1/b.flac", "CD1/b_1.flac", "a.flac", "a_1.flac"}));
}
