// CUE sheets and what the engine measures on the way to the encoder: the sheet's text in any of
// the usual encodings, tracks cut sample-exactly and tagged from the sheet (one file, several
// files, an embedded sheet, a missing file), ReplayGain against the FFmpeg tool's loudness
// meter, album gain, and the check of lossless outputs.
#include <gtest/gtest.h>

#include <iconv.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <set>

#include "engine/AudioTags.h"
#include "engine/SampleTap.h"
#include "jobs/AddJob.h"
#include "jobs/AlbumGain.h"
#include "jobs/CueSheet.h"
#include "jobs/RunTasks.h"
#include "presets/AppSettings.h"
#include "presets/PresetLists.h"
#include "tests/support/TestSupport.h"

using namespace jobs;
using testsupport::TTempDir;

namespace {

namespace fs = std::filesystem;

// Sample rate of every WAV these tests write, and the rate at which frame counts turn into sample
// counts.
constexpr int kRate = 44100;
// This is integer division: with the 75 frames per second that the parse test's 2 * 75 relies on,
// one CD frame is 44100 / 75 = 588 samples.
constexpr int kFrame = kRate / kCueFramesPerSecond;  // samples per CD frame

// Converts UTF-8 text to the iconv encoding named by `to`, so the tests can build sheets in legacy
// encodings from one UTF-8 source.
std::string Encode(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  // Reserves four output bytes per input byte plus 8. iconv writes into this fixed buffer and
  // never grows it.
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* dst = out.data();
  iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // iconv counts down `outLeft` as it writes, so the bytes actually produced are `out.size() -
  // outLeft`. The unused tail is cut off here.
  out.resize(out.size() - outLeft);
  return out;
}

// A 16-bit stereo WAV of tones (one per entry: samples, frequency), and its raw samples.
std::string WriteToneWav(const std::string& path, const std::vector<std::pair<int, int>>& tones,
                         double amplitude = 0.4) {
  // Interleaved stereo, 16-bit little-endian, 4 bytes per sample frame. This is the same layout
  // DecodedPcm asks the tool for, so the two strings compare byte for byte.
  std::string pcm;
  for (auto [samples, freq] : tones)
    for (int i = 0; i < samples; ++i) {
      // `i` restarts at 0 for every tone, so each tone begins at phase zero, exactly where a
      // sheet's track boundary is placed.
      auto v = static_cast<int16_t>(
          std::lround(amplitude * 32767 * std::sin(2 * M_PI * freq * i / kRate)));
      // The left channel gets `v` and the right gets `-v`. At amplitude 0.4, |v| stays below
      // 13107, so negating it cannot overflow int16_t.
      for (int16_t s : {v, static_cast<int16_t>(-v)}) {
        pcm.push_back(static_cast<char>(s & 0xFF));
        pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
      }
    }
  // Writes the low `n` bytes of `v`, least significant first, as RIFF requires.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  // The RIFF size is 36 + data: "WAVE" (4) + the fmt chunk (8 + 16) + the data chunk header (8).
  // The fmt chunk holds PCM format 1, 2 channels, 44100 Hz, 44100 * 4 bytes per second, block
  // align 4 and 16 bits.
  std::string wav = "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                    le(kRate, 4) + le(kRate * 4, 4) + le(4, 2) + le(16, 2) + "data" +
                    le(pcm.size(), 4) + pcm;
  testsupport::WriteFile(path, wav);
  // The raw samples, not the file, are returned so tests can compare decoded outputs against
  // exactly what went in.
  return pcm;
}

// Decodes any audio file to interleaved s16le stereo on stdout. Errors are discarded, so an
// undecodable file yields a short or empty string and the comparison fails.
std::string DecodedPcm(const std::string& path) {
  std::string out;
  testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -v error -i " +
                       testsupport::Quote(path) + " -f s16le -ac 2 - 2>/dev/null",
                   &out);
  return out;
}

// The tags as ffprobe reads them (its own names: "album_artist", "track", "disc").
std::map<std::string, std::string> Tags(const std::string& path) {
  // Keeps only container-level tags. `rfind(prefix, 0) == 0` is a starts-with test, and the prefix
  // is stripped from the key.
  std::map<std::string, std::string> tags;
  for (auto& [key, value] : testsupport::ProbeFacts(path)) {
    const std::string prefix = "format.tags.";
    if (key.rfind(prefix, 0) == 0) tags[key.substr(prefix.size())] = value;
  }
  return tags;
}

// The FFmpeg tool's EBU R 128 meter: integrated loudness (LUFS) and true peak (dBFS).
std::pair<double, double> ToolLoudness(const std::string& path) {
  // The ebur128 filter prints its report on stderr, which is why stderr is merged into `out`.
  std::string out;
  testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -v info -i " +
                       testsupport::Quote(path) + " -af ebur128=peak=true -f null - 2>&1",
                   &out);
  std::smatch i, p;
  std::regex integrated(R"(I:\s+(-?[0-9.]+) LUFS)"), peak(R"(Peak:\s+(-?[0-9.]+) dBFS)");
  // Only the text after the last "Summary:" is searched, so the per-block lines printed earlier
  // cannot match the patterns.
  std::string summary = out.substr(out.rfind("Summary:"));
  // If either value is missing, both come back as NaN. Every NEAR comparison against NaN fails.
  if (!std::regex_search(summary, i, integrated) || !std::regex_search(summary, p, peak))
    return {NAN, NAN};
  return {std::stod(i[1]), std::stod(p[1])};
}

// stod reads the leading number and stops at the unit, so "-1.00 dB" gives -1.0.
double GainOf(const std::string& text) {
  return std::stod(text);
}

// The tags ffprobe reads from the container and its first stream, names in upper case: Ogg
// keeps its comments on the stream, MP4's freeform atoms come in lower case.
std::map<std::string, std::string> GainTags(const std::string& path) {
  // Collects container and first-stream tags under upper-case names, so one lookup works for FLAC,
  // MP3, Ogg and MP4 alike.
  std::map<std::string, std::string> tags;
  for (auto& [key, value] : testsupport::ProbeFacts(path))
    for (const std::string prefix : {"format.tags.", "stream.0.tags."})
      if (key.rfind(prefix, 0) == 0) {
        std::string name = key.substr(prefix.size());
        // The cast to unsigned char keeps bytes of UTF-8 or other non-ASCII names from reaching
        // toupper as negative values.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        tags[name] = value;
      }
  return tags;
}

// A 1 kHz sine at −20 dBFS (amplitude 0.1) in both channels, 5 s.
bool MakeSine(const std::string& path, int rate) {
  // aevalsrc takes one expression per channel, separated by '|'. An amplitude of 0.1 peaks at
  // 20·log10(0.1) = -20 dBFS, which the gain test checks before relying on the file.
  return testsupport::FFmpeg(
      "-f lavfi -i \"aevalsrc=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=" + std::to_string(rate) +
      ":d=5\" -c:a pcm_s16le " + testsupport::Quote(path));
}

// Times are mm:ss:ff in CD frames. Track 2's INDEX 01 at 00:02:00 is frame 150, with a pregap
// INDEX 00 at 00:01:60. Track 3 starts at 00:03:38, frame 3 * 75 + 38 = 263. Track 3's title holds
// a full-width colon that the output file names keep.
const char* const kSheetUtf8 = R"(REM GENRE "Chinese Pop"
REM DATE 2003
REM DISCNUMBER 2
PERFORMER "歌手甲"
TITLE "十一月的萧邦"
FILE "album.wav" WAVE
  TRACK 01 AUDIO
    TITLE "夜曲"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "发如雪"
    PERFORMER "歌手乙"
    INDEX 00 00:01:60
    INDEX 01 00:02:00
  TRACK 03 AUDIO
    TITLE "黑色毛衣：live"
    INDEX 01 00:03:38
)";

// --- The sheet's text

TEST(CueText, EveryUsualEncodingBecomesTheSameSheet) {
  struct TCase {
    const char* name;
    std::string bytes;
  };
  const std::string utf8 = kSheetUtf8;
  // Encoded without a BOM here; the BOM bytes FF FE (UTF-16LE) are prepended in the case table.
  const std::string utf16 = Encode(utf8, "UTF-16LE");
  // clang-format off
  const TCase cases[] = {
      {"utf-8",          utf8},
      {"utf-8 with BOM", "\xEF\xBB\xBF" + utf8},
      {"gb18030",        Encode(utf8, "GB18030")},
      {"utf-16 with BOM", "\xFF\xFE" + utf16},
  };
  // clang-format on
  for (const TCase& c : cases) {
    // Every input must decode to the identical UTF-8 bytes, which means any BOM is stripped, not
    // carried into the text.
    EXPECT_EQ(CueTextToUtf8(c.bytes), utf8) << c.name;
    std::string error;
    // "/music" is the folder against which the sheet's relative FILE names are resolved.
    auto sheet = ParseCueSheet(CueTextToUtf8(c.bytes), "/music", &error);
    ASSERT_TRUE(sheet) << c.name << " " << error;
    EXPECT_EQ(sheet->Title, "十一月的萧邦") << c.name;
    // `at(2)` throws if fewer than three tracks were parsed, so a short sheet fails this case
    // instead of reading out of range.
    EXPECT_EQ(sheet->Tracks.at(2).Title, "黑色毛衣：live") << c.name;
  }
}

TEST(CueText, TraditionalChineseAndJapaneseSheetsAreDetected) {
  // Longer texts, as real sheets are: detection needs some material.
  const std::string big5 =
      "PERFORMER \"周杰倫\"\nTITLE \"十一月的蕭邦\"\nFILE \"a.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n    TITLE \"夜曲\"\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    TITLE \"藍色風暴\"\n    INDEX 01 03:00:00\n"
      "  TRACK 03 AUDIO\n    TITLE \"髮如雪\"\n    INDEX 01 06:00:00\n"
      "  TRACK 04 AUDIO\n    TITLE \"黑色毛衣\"\n    INDEX 01 09:00:00\n";
  // Japanese text with kana, which Shift_JIS can encode and which sets it apart from the Chinese
  // encodings.
  const std::string sjis =
      "PERFORMER \"宇多田ヒカル\"\nTITLE \"ファースト・ラヴ\"\nFILE \"a.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n    TITLE \"オートマティック\"\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    TITLE \"ムーヴィン・オン・ウィズアウト・ユー\"\n    INDEX 01 "
      "03:00:00\n"
      "  TRACK 03 AUDIO\n    TITLE \"ファースト・ラヴ\"\n    INDEX 01 06:00:00\n"
      "  TRACK 04 AUDIO\n    TITLE \"甘いワナ\"\n    INDEX 01 09:00:00\n";
  // A round trip through BIG5 or Shift_JIS must return the original text, so detection must pick
  // exactly the encoding the bytes were written in.
  EXPECT_EQ(CueTextToUtf8(Encode(big5, "BIG5")), big5);
  EXPECT_EQ(CueTextToUtf8(Encode(sjis, "SHIFT_JIS")), sjis);
}

// --- Parsing

TEST(CueParse, TracksTimesAndTagsOfASheet) {
  // A null error pointer is accepted when the caller does not want the message.
  auto sheet = ParseCueSheet(kSheetUtf8, "/music", nullptr);
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->Tracks.size(), 3u);
  // The relative FILE name is joined to the base folder given to the parser.
  EXPECT_EQ(sheet->Tracks[0].File, "/music/album.wav");
  // INDEX 01 counts, not INDEX 00; the last track runs to the end of its file.
  EXPECT_EQ(sheet->Tracks[1].Start, 2 * 75);
  // A track ends where the next track's INDEX 01 begins, so the pregap belongs to the previous
  // track.
  EXPECT_EQ(sheet->Tracks[0].End, 2 * 75);
  EXPECT_EQ(sheet->Tracks[1].End, 3 * 75 + 38);
  // -1 marks an open end: the track runs to the end of its audio file, whatever its length.
  EXPECT_EQ(sheet->Tracks[2].End, -1);
  // The track number is zero-padded to two digits, then " - ", then the title.
  EXPECT_EQ(CueTrackName(sheet->Tracks[1]), "02 - 发如雪");
  // The index is zero-based, so 1 is the second track. The vector comparison also fixes the order
  // of the tags.
  auto tags = CueTrackTags(*sheet, 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TITLE", "发如雪"},       {"ARTIST", "歌手乙"},     {"ALBUM", "十一月的萧邦"},
      {"ALBUMARTIST", "歌手甲"}, {"TRACKNUMBER", "2"},     {"TRACKTOTAL", "3"},
      {"DATE", "2003"},          {"GENRE", "Chinese Pop"}, {"DISCNUMBER", "2"}};
  EXPECT_EQ(tags, expected);
  // A track without a performer takes the album's.
  EXPECT_EQ(CueTrackTags(*sheet, 0)[1].second, "歌手甲");
}

TEST(CueParse, NamesAFileCannotHoldAndSheetsThatAreNone) {
  TCueTrack t;
  t.Number = 7;
  t.Title = "A/B: \"C\"?";
  // Each of / : " ? becomes '_' and spaces stay. "A/B: \"C\"?" becomes A _ B _ space _ C _ _,
  // which is "A_B_ _C__".
  EXPECT_EQ(CueTrackName(t), "07 - A_B_ _C__");
  std::string error;
  // Text without any sheet commands is rejected, and a message is written to `error`.
  EXPECT_FALSE(ParseCueSheet("just some text\n", "/", &error));
  EXPECT_FALSE(error.empty());
  // 75 * 60 + 1 frames is 60 s plus one frame, so 60 * 44100 + 588 samples.
  EXPECT_EQ(CueFramesToSamples(75 * 60 + 1, 44100), 60 * 44100 + 588);
}

TEST(CueFind, SheetBesideAnImageAndAFolderListingTheSheetOnly) {
  TTempDir dir;
  // Placeholder files: only their names matter to the lookup, not their contents.
  testsupport::WriteFile(dir.File("album.flac"), "x");
  testsupport::WriteFile(dir.File("other.flac"), "x");
  // The sheet still names "album.wav", which does not exist here.
  std::string sheet = kSheetUtf8;  // names "album.wav": the image was packed to FLAC since
  testsupport::WriteFile(dir.File("album.cue"), sheet);
  // The lookup pairs an audio file with the sheet of the same stem. A file with no such sheet
  // gives an empty string.
  EXPECT_EQ(SheetBesideFile(dir.File("album.flac")), dir.File("album.cue"));
  EXPECT_EQ(SheetBesideFile(dir.File("other.flac")), "");
  auto parsed = ReadCueSheet(dir.File("album.cue"), nullptr);
  ASSERT_TRUE(parsed);
  // When the named file is missing, the track resolves to the existing image with the same stem.
  EXPECT_EQ(parsed->Tracks[0].File, dir.File("album.flac"));
  // The folder listing keeps the sheet and drops the image it covers, so the image's audio is not
  // added a second time as a plain file.
  EXPECT_EQ(GetFilenames(dir.Path()),
            (std::vector<std::string>{dir.File("album.cue"), dir.File("other.flac")}));
}

// --- Converting tracks

class CueConvert : public testing::Test {
 protected:
  // Each test needs the external tools, the loaded audio libraries and an output folder.
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
    ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
    ASSERT_TRUE(presets::ForceFolders(dir.File("out")));
  }
  // Choice {0, 10} produces FLAC files, as the expected output names below show.
  TAddSettings Settings(presets::TFormatChoice choice = {0, 10}) {
    TAddSettings s;
    s.Choice = DefaultChoice(choice);
    // A lossless format keeps the image's rate and channels.
    TPresetTexts texts = s.Choice.Texts;
    // The "原始" (original) entry is written into the sample-rate setting.
    texts[presets::psSampleRate] = "原始";
    // The altered texts are kept only when the chosen preset has that entry; otherwise the default
    // choice stays as it is.
    if (EntryIndexes(choice, texts)[presets::psSampleRate] >= 0) s.Choice.Texts = texts;
    s.OutputFolder = dir.File("out");
    s.Record.VerifyLossless = true;
    return s;
  }
  // Three tones of 2 s, 1.5 s + 38 frames and 70 frames + 1000 samples: not whole CD frames.
  std::string MakeImage(const std::string& name) {
    // Tone lengths are 150 * 588 = 88200, 113 * 588 = 66444 and 70 * 588 + 1000 = 42160 samples.
    // The first two end exactly at the sheet's frames 150 and 263, so each track holds one whole
    // tone, and the last track must carry the 1000 samples past its last whole frame.
    return WriteToneWav(dir.File(name),
                        {{150 * kFrame, 440}, {113 * kFrame, 660}, {70 * kFrame + 1000, 880}});
  }
  // Runs every task on this thread; the end events.
  std::vector<TTerminateInfo> RunAll() {
    std::vector<TTerminateInfo> ends;
    // Each end event is passed to the album gain tracker with its row and a way to find that row's
    // output. Any error messages it returns fail the test. Events with a negative task index are
    // not counted as task ends.
    engine.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
      if (i.TaskIndex >= 0) ends.push_back(i);
      for (const std::string& e :
           album.TaskEnded(list, list.RowOfTask(i.TaskIndex), i, [&](int r) { return Output(r); }))
        ADD_FAILURE() << e;
    });
    TRecordOptions record;
    record.ReplayGain = replayGain;
    record.VerifyLossless = true;
    // Turns the job list's rows into engine tasks. ReplayGain follows the fixture's `replayGain`
    // flag and verification is always on.
    BuildTasksFromRows(engine, list, {dir.File("out"), record});
    // Start runs every task on this thread, so all end events have arrived when it returns.
    engine.Start(0);
    // The callback captures `ends` by reference, so it must be removed before `ends` goes out of
    // scope.
    engine.SetOnTerminate(nullptr);
    return ends;
  }
  // The output column holds a name relative to the output folder.
  std::string Output(int row) { return dir.File("out/" + list.Row(row)[jcOutput]); }

  TTempDir dir;
  TFFmpegVCL engine;
  TJobList list;
  // Accumulates loudness across the tracks of one run, so tests running several conversions clear
  // it between them.
  TAlbumGain album;
  // Off by default; the ReplayGain tests turn it on before calling RunAll.
  bool replayGain = false;
};

TEST_F(CueConvert, TracksOfASheetInEachEncodingAreSampleExactAndTagged) {
  const std::string pcm = MakeImage("album.wav");
  struct TCase {
    const char* name;
    std::string bytes;
  };
  const std::string utf8 = kSheetUtf8;
  const TCase cases[] = {
      {"utf-8", utf8}, {"gb18030", Encode(utf8, "GB18030")}, {"bom", "\xEF\xBB\xBF" + utf8}};
  // Each encoding starts from an empty job list, no tasks and an empty output folder, so outputs
  // of an earlier case cannot satisfy a later one.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    engine.ClearTasks();
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    testsupport::WriteFile(dir.File("album.cue"), c.bytes);
    // Adding the sheet yields one row per track.
    TAddResult r = AddJob(engine, list, dir.File("album.cue"), Settings());
    ASSERT_EQ(r.Status, asAdded) << r.Error;
    ASSERT_EQ(r.RowCount, 3);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Row(0).Name, "01 - 夜曲");
    EXPECT_EQ(list.Row(2).Name, "03 - 黑色毛衣：live");
    // The input column shows the image the sheet names, not the sheet itself.
    EXPECT_EQ(list.Row(0)[jcInput], dir.File("album.wav"));
    // 150 frames at 75 per second is exactly 2 s.
    EXPECT_EQ(list.Row(0)[jcDuration], "00:00:02");
    // The output name is the track name plus the format's extension.
    EXPECT_EQ(list.Row(1)[jcOutput], "02 - 发如雪.flac");

    auto ends = RunAll();
    ASSERT_EQ(ends.size(), 3u);
    std::string joined;
    for (int row = 0; row < 3; ++row) {
      EXPECT_TRUE(ends[row].Finished && !ends[row].Exception) << ends[row].ExceptionMsg;
      EXPECT_TRUE(ends[row].Verified);
      joined += DecodedPcm(Output(row));
    }
    // The first track is exactly 150 * 588 sample frames of 4 bytes each, which is 352800 bytes.
    EXPECT_EQ(DecodedPcm(Output(0)).size(), 150u * kFrame * 4);
    // Joining the three outputs must reproduce the image byte for byte: no sample lost or repeated
    // at a cut, and the tail after the last whole frame kept.
    EXPECT_TRUE(joined == pcm) << joined.size() << " " << pcm.size();

    auto tags = Tags(Output(1));
    EXPECT_EQ(tags["TITLE"], "发如雪");
    EXPECT_EQ(tags["ARTIST"], "歌手乙");
    EXPECT_EQ(tags["ALBUM"], "十一月的萧邦");
    // ffprobe reports ALBUMARTIST, TRACKNUMBER and DISCNUMBER under its own names.
    EXPECT_EQ(tags["album_artist"], "歌手甲");
    EXPECT_EQ(tags["track"], "2");
    EXPECT_EQ(tags["TRACKTOTAL"], "3");
    EXPECT_EQ(tags["DATE"], "2003");
    EXPECT_EQ(tags["GENRE"], "Chinese Pop");
    EXPECT_EQ(tags["disc"], "2");
    // Track 1 has no PERFORMER of its own, so its ARTIST falls back to the album's.
    EXPECT_EQ(Tags(Output(0))["ARTIST"], "歌手甲");
  }
}

TEST_F(CueConvert, AnImageWithItsSheetBesideOrInsideListsItsTracks) {
  const std::string pcm = MakeImage("img.wav");
  // The copy embedded in the FLAC names "CDImage.wav", a file that never exists. Its tracks still
  // decode to the image's samples, so that FILE name is not what locates the audio.
  std::string sheet =
      std::regex_replace(std::string(kSheetUtf8), std::regex("album.wav"), "CDImage.wav");
  // Packed to FLAC with the sheet in its CUESHEET tag, and the WAV with "img.cue" beside it.
  ASSERT_TRUE(testsupport::FFmpeg("-i " + testsupport::Quote(dir.File("img.wav")) +
                                  " -metadata CUESHEET=" + testsupport::Quote(sheet) + " " +
                                  testsupport::Quote(dir.File("packed.flac"))));
  // The sheet beside the WAV names the WAV itself.
  testsupport::WriteFile(dir.File("img.cue"),
                         std::regex_replace(sheet, std::regex("CDImage.wav"), "img.wav"));
  // The same expectations apply to an image with an embedded sheet and to an image with its sheet
  // beside it.
  for (const char* image : {"packed.flac", "img.wav"}) {
    SCOPED_TRACE(image);
    list.Clear();
    engine.ClearTasks();
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    TAddResult r = AddJob(engine, list, dir.File(image), Settings());
    ASSERT_EQ(r.Status, asAdded) << r.Error;
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Row(1).Name, "02 - 发如雪");
    auto ends = RunAll();
    std::string joined;
    for (int row = 0; row < 3; ++row) joined += DecodedPcm(Output(row));
    EXPECT_TRUE(joined == pcm);
    // The image's own tags (its sheet among them) stay out of the tracks.
    EXPECT_EQ(Tags(Output(0)).count("CUESHEET"), 0u);
  }
}

TEST_F(CueConvert, ASheetOfTwoFilesAndASheetWhoseFileIsMissing) {
  // Side A's tones are 100 frames and 80 frames + 7 samples. Track A2's INDEX at 00:01:25 is frame
  // 75 + 25 = 100, so A1 is exactly the first tone and A2 runs to the file's end, extra samples
  // included.
  const std::string a =
      WriteToneWav(dir.File("side a.wav"), {{100 * kFrame, 300}, {80 * kFrame + 7, 500}});
  const std::string b = WriteToneWav(dir.File("side b.wav"), {{60 * kFrame + 3, 700}});
  testsupport::WriteFile(dir.File("lp.cue"), R"(TITLE "LP"
FILE "side a.wav" WAVE
  TRACK 01 AUDIO
    TITLE "A1"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "A2"
    INDEX 01 00:01:25
FILE "side b.wav" WAVE
  TRACK 03 AUDIO
    TITLE "B1"
    INDEX 01 00:00:00
)");
  TAddResult r = AddJob(engine, list, dir.File("lp.cue"), Settings());
  ASSERT_EQ(r.Status, asAdded) << r.Error;
  ASSERT_EQ(list.Count(), 3);
  // The third track's input is the second FILE of the sheet.
  EXPECT_EQ(list.Row(2)[jcInput], dir.File("side b.wav"));
  RunAll();
  // Side A's two tracks together must equal side A exactly.
  EXPECT_TRUE(DecodedPcm(Output(0)) + DecodedPcm(Output(1)) == a);
  EXPECT_TRUE(DecodedPcm(Output(2)) == b);

  // With one of the sheet's files gone, the whole sheet is refused.
  fs::remove(dir.File("side b.wav"));
  list.Clear();
  engine.ClearTasks();
  r = AddJob(engine, list, dir.File("lp.cue"), Settings());
  EXPECT_EQ(r.Status, asSheetError);
  // The error names the missing file and not the one that still exists.
  EXPECT_NE(r.Error.find("side b.wav"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Error.find("side a.wav"), std::string::npos) << r.Error;
  // Nothing is added, not even the tracks whose file is present.
  EXPECT_EQ(list.Count(), 0);
}

// --- ReplayGain

TEST_F(CueConvert, TrackGainOfASineMatchesTheToolsLoudnessMeter) {
  // Through FLAC, MP3 (ID3v2 TXXX), Ogg Vorbis (comments) and M4A (freeform atoms).
  ASSERT_TRUE(MakeSine(dir.File("sine.wav"), 44100));
  auto [lufs, peakDb] = ToolLoudness(dir.File("sine.wav"));
  // A sanity check of the source before its loudness is used as the reference.
  ASSERT_NEAR(peakDb, -20.0, 0.5);
  replayGain = true;
  // The choices are in the order of the formats named in the comment above: FLAC, MP3, Ogg Vorbis,
  // M4A.
  for (presets::TFormatChoice choice :
       {presets::TFormatChoice{0, 10}, presets::TFormatChoice{0, 0}, presets::TFormatChoice{0, 5},
        presets::TFormatChoice{0, 4}}) {
    list.Clear();
    engine.ClearTasks();
    TAddSettings s = Settings(choice);
    ASSERT_EQ(AddJob(engine, list, dir.File("sine.wav"), s).Status, asAdded);
    auto ends = RunAll();
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_TRUE(ends[0].Finished && !ends[0].Exception) << ends[0].ExceptionMsg;
    auto tags = GainTags(Output(0));
    SCOPED_TRACE(Output(0));
    ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_GAIN"));
    // Track gain is -18 LUFS minus the measured loudness. For example, a file measured at -23 LUFS
    // gets +5 dB.
    EXPECT_NEAR(GainOf(tags["REPLAYGAIN_TRACK_GAIN"]), -18.0 - lufs, 0.1);
    // The peak tag is linear, not in dB: -20 dBFS gives 10^(-20/20) = 0.1.
    EXPECT_NEAR(std::stod(tags["REPLAYGAIN_TRACK_PEAK"]), std::pow(10, peakDb / 20), 0.01);
  }
}

// Opus carries R128_TRACK_GAIN alone: Q7.8 relative to −23 LUFS, the header's gain left at 0.
TEST_F(CueConvert, OpusGetsItsR128GainInQ78) {
  // The sine is made at 48000 Hz for the Opus encoder.
  ASSERT_TRUE(MakeSine(dir.File("sine.wav"), 48000));
  auto [lufs, peakDb] = ToolLoudness(dir.File("sine.wav"));
  TInputOptions input;
  input.FileName = dir.File("sine.wav");
  // Drives the engine directly, without a job list, so only the encoder's own options decide the
  // tags.
  int task = engine.AddTask(input.FileName, &input);
  ASSERT_GE(task, 0) << engine.LastErrMsg();
  TOutputOptions output;
  output.FileName = dir.File("out/sine.opus");
  output.AudioCodec = "libopus";
  // Asks the engine to add gain tags to this output.
  output.ExtOptions = "replaygain=1\n";
  ASSERT_TRUE(engine.SetOutputFile(task, output.FileName, &output)) << engine.LastErrMsg();
  std::vector<TTerminateInfo> ends;
  engine.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& i) {
    if (i.TaskIndex >= 0) ends.push_back(i);
  });
  engine.Start(0);
  engine.SetOnTerminate(nullptr);
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0].Finished && !ends[0].Exception) << ends[0].ExceptionMsg;

  auto tags = GainTags(output.FileName);
  ASSERT_TRUE(std::regex_match(tags["R128_TRACK_GAIN"], std::regex("-?[0-9]+")))
      << tags["R128_TRACK_GAIN"];
  // Q7.8 stores dB times 256, relative to -23 LUFS. For example, -1280 means -5.0 dB, for a file
  // measured at -18 LUFS.
  EXPECT_NEAR(std::stoi(tags["R128_TRACK_GAIN"]) / 256.0, -23.0 - lufs, 0.1);
  EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u);
  // OpusHead right after the first page's header: output gain at byte 16, little-endian.
  const std::string file = testsupport::ReadFile(output.FileName);
  // Byte 45 must exist: the OpusHead magic starts at 28, and its 2-byte gain sits at 28 + 16 = 44.
  ASSERT_GT(file.size(), 46u);
  // A first Ogg page with one segment has a 27-byte header plus one lacing byte, so its packet
  // starts at byte 28.
  ASSERT_EQ(file.substr(28, 8), "OpusHead");
  // Both gain bytes are zero, so players apply only the R128 tag and never a header gain on top of
  // it.
  EXPECT_EQ(file[44], 0);
  EXPECT_EQ(file[45], 0);
}

TEST_F(CueConvert, AlbumGainCoversTheSheetsThreeTracks) {
  MakeImage("album.wav");
  testsupport::WriteFile(dir.File("album.cue"), kSheetUtf8);
  // The whole image's loudness and peak serve as the album reference for every track.
  auto [albumLufs, peakDb] = ToolLoudness(dir.File("album.wav"));
  const std::string kTitles[] = {"夜曲", "发如雪", "黑色毛衣：live"};
  replayGain = true;
  // FLAC in place; Ogg Vorbis and M4A through a copy that replaces the finished file.
  for (presets::TFormatChoice choice : {presets::TFormatChoice{0, 10}, presets::TFormatChoice{0, 5},
                                        presets::TFormatChoice{0, 4}}) {
    list.Clear();
    engine.ClearTasks();
    // The tracker is emptied so each format's album gain covers only its own three tracks.
    album.Clear();
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(AddJob(engine, list, dir.File("album.cue"), Settings(choice)).Status, asAdded);
    RunAll();
    std::set<std::string> trackGains;
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(Output(row));
      auto tags = GainTags(Output(row));
      ASSERT_TRUE(tags.count("REPLAYGAIN_ALBUM_GAIN"));
      // Measured over the tracks together: the whole image's loudness (the gating blocks at
      // the tracks' joins differ a little).
      EXPECT_NEAR(GainOf(tags["REPLAYGAIN_ALBUM_GAIN"]), -18.0 - albumLufs, 0.1);
      // The album peak is the loudest sample of any track, which is the image's peak.
      EXPECT_NEAR(std::stod(tags["REPLAYGAIN_ALBUM_PEAK"]), std::pow(10, peakDb / 20), 0.01);
      EXPECT_EQ(tags["TITLE"], kTitles[row]);
      // Each track's gain is stored as text; three different tones should give three different
      // values.
      trackGains.insert(tags["REPLAYGAIN_TRACK_GAIN"]);
    }
    EXPECT_EQ(trackGains.size(), 3u);  // three tones, three track gains
    // The three outputs and nothing beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("out")), fs::directory_iterator()), 3);
  }
}

// --- The lossless check

TEST_F(CueConvert, AVerifiedRowSaysSoAndACorruptedOutputNeverTakesItsName) {
  // A one-second 440 Hz tone.
  WriteToneWav(dir.File("a.wav"), {{kRate, 440}});
  for (presets::TFormatChoice choice :
       {presets::TFormatChoice{0, 10}, presets::TFormatChoice{0, 2}}) {
    list.Clear();
    engine.ClearTasks();
    fs::remove_all(dir.File("out"));
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(AddJob(engine, list, dir.File("a.wav"), Settings(choice)).Status, asAdded);
    const std::string out = Output(0);
    SCOPED_TRACE(out);
    auto ends = RunAll();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].Verified);
    // Writing a verified end onto the row sets its progress column to "已校验" (verified).
    ShowTaskEnd(list.Row(0), ends[0]);
    EXPECT_EQ(list.Row(0)[jcProgress], "已校验");

    // A byte flipped between the encoding and the check: one of the audio and, in a FLAC file,
    // one of the MD5 the encoder stored in the header (the check compares with it).
    const bool flac = out.ends_with(".flac");
    // -2000 is counted from the end and lands in the audio data. A FLAC file starts with a 4-byte
    // marker, a 4-byte block header and STREAMINFO, whose 16-byte MD5 begins 18 bytes in, so byte
    // 26 is the first MD5 byte.
    for (std::streamoff at : {std::streamoff{-2000}, std::streamoff{26}}) {
      // The MD5 offset only means something in a FLAC file.
      if (at > 0 && !flac) continue;
      SCOPED_TRACE(at);
      // The earlier output is removed so the run writes it again instead of finding it already
      // there.
      fs::remove(out);
      // The hook receives the temporary file after encoding and before the check, and changes one
      // byte. XOR with 0x5A always changes the byte.
      SetBeforeVerifyHook([at](const std::string& temp) {
        std::fstream f(temp, std::ios::in | std::ios::out | std::ios::binary);
        const auto from = at < 0 ? std::ios::end : std::ios::beg;
        // `get` moves the position forward, so the put position is set again to the same offset
        // before writing.
        f.seekg(at, from);
        char c = 0;
        f.get(c);
        f.seekp(at, from);
        f.put(static_cast<char>(c ^ 0x5A));
      });
      ends = RunAll();
      // The hook is cleared so later runs check unaltered files.
      SetBeforeVerifyHook(nullptr);
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_TRUE(ends[0].Exception);
      EXPECT_FALSE(ends[0].Verified);
      EXPECT_NE(ends[0].ExceptionMsg.find("校验失败"), std::string::npos) << ends[0].ExceptionMsg;
      // A failed check leaves no file under the output name and no temporary file in the folder.
      EXPECT_FALSE(testsupport::FileExists(out));
      for (auto& e : fs::directory_iterator(dir.File("out"))) ADD_FAILURE() << e.path();
    }
  }
}

TEST(CueTags, FlacTagsReplacedInPlaceOrWithTheFileGrown) {
  TTempDir dir;
  WriteToneWav(dir.File("a.wav"), {{kRate / 2, 440}});
  // The source already holds an upper-case TITLE that a lower-case "title" must replace.
  ASSERT_TRUE(testsupport::FFmpeg("-i " + testsupport::Quote(dir.File("a.wav")) +
                                  " -metadata TITLE=x " + testsupport::Quote(dir.File("a.flac"))));
  const std::string before = DecodedPcm(dir.File("a.flac"));
  // An empty string means success; any other text is the error.
  EXPECT_EQ(
      WriteAudioTags(dir.File("a.flac"), {{"title", "新"}, {"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}}),
      "");
  // Far more than any padding holds.
  EXPECT_EQ(WriteAudioTags(dir.File("a.flac"), {{"COMMENT", std::string(20000, 'c')}}), "");
  auto tags = ReadFlacTags(dir.File("a.flac"));
  std::map<std::string, std::string> byKey(tags.begin(), tags.end());
  // The lower-case "title" replaced the old "TITLE" instead of being stored beside it.
  EXPECT_EQ(byKey.count("TITLE"), 0u);  // replaced whatever its case
  EXPECT_EQ(byKey["title"], "新");
  EXPECT_EQ(byKey["REPLAYGAIN_TRACK_GAIN"], "-1.00 dB");
  EXPECT_EQ(byKey["COMMENT"].size(), 20000u);
  // Growing the tag block must leave the decoded audio identical.
  EXPECT_TRUE(DecodedPcm(dir.File("a.flac")) == before);
  std::string out;
  // A full decode with errors merged into `out` must print nothing and exit 0, so the moved frames
  // and headers still parse.
  EXPECT_EQ(testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -v error -i " +
                                 testsupport::Quote(dir.File("a.flac")) + " -f null - 2>&1",
                             &out),
            0);
  EXPECT_EQ(out, "");
}

// The pages' sequence numbers of an Ogg file read from its start to its end; empty when the
// pages do not fill the file exactly.
std::vector<uint32_t> OggSequenceNumbers(const std::string& path) {
  // An Ogg page header is 27 bytes: "OggS" at 0, the sequence number little-endian at 18..21, the
  // segment count at 26, then one lacing byte per segment.
  const std::string d = testsupport::ReadFile(path);
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[i])); };
  std::vector<uint32_t> numbers;
  size_t at = 0;
  while (at + 27 <= d.size() && d.compare(at, 4, "OggS") == 0) {
    numbers.push_back(byte(at + 18) | byte(at + 19) << 8 | byte(at + 20) << 16 |
                      byte(at + 21) << 24);
    // The page size is 27 + segments + the sum of the lacing values. For example, two segments of
    // 255 and 10 give 27 + 2 + 265 = 294 bytes.
    const size_t segments = byte(at + 26);
    size_t size = 27 + segments;
    // Lacing bytes past the file's end are not read; the page then overruns the file, and the
    // final size check rejects it.
    for (size_t i = 0; i < segments && at + 27 + i < d.size(); ++i) size += byte(at + 27 + i);
    at += size;
  }
  // Trailing bytes, or a page reaching past the end, leave `at` different from the size and give
  // an empty result.
  return at == d.size() ? numbers : std::vector<uint32_t>{};
}

std::string SamplesMd5(const std::string& path) {
  std::string out;
  // The tool's md5 muxer hashes the decoded samples. Tag changes leave this value the same, but
  // changed audio does not. Errors are merged in, so a failed decode also changes the string.
  testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -v error -i " +
                       testsupport::Quote(path) + " -map 0:a -f md5 - 2>&1",
                   &out);
  return out;
}

TEST(CueTags, OggAndMp4TagsAreSetAroundAnAudioThatStaysTheSame) {
  ASSERT_TRUE(testsupport::HaveFFmpegTools());
  struct TCase {
    const char* name;
    const char* make;  // the tool's arguments after the input
    TTagFile kind;
  };
  // clang-format off
  const TCase cases[] = {
    {"v.ogg",   "-c:a libvorbis -metadata TITLE=x",                TTagFile::OggVorbis},
    {"o.opus",  "-ar 48000 -c:a libopus -metadata TITLE=x",        TTagFile::OggOpus},
    {"a.m4a",   "-c:a aac -metadata title=x",                      TTagFile::Mp4},  // moov last
    {"f.m4a",   "-c:a aac -metadata title=x -movflags +faststart", TTagFile::Mp4},  // moov first
    {"n.m4a",   "-c:a alac -map_metadata -1 -fflags +bitexact",    TTagFile::Mp4},  // no udta
    {"two.ogg", "-map 0:a -map 0:a -c:a libvorbis",                TTagFile::None}, // two streams
    {"s.wav",   "-c:a pcm_s16le",                                  TTagFile::None},
  };

  // clang-format on
  // Each step: the tags it sets, and whether it works on a finished file.
  const std::string big(70000, 'c');  // more than one Ogg page holds
  // True means ReplaceAudioTags, for a finished file; false means WriteAudioTags. The last step
  // uses a lower-case name for a tag set in upper case before.
  const std::vector<std::pair<TTagList, bool>> steps = {
      {{{"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}}, true},
      {{{"COMMENT", big}}, false},
      {{{"replaygain_track_gain", "-2.00 dB"}, {"COMMENT", "short"}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    const std::string path = dir.File(c.name);
    // A 3-second, 500 Hz source turned into stereo, then into each case's format.
    ASSERT_TRUE(testsupport::FFmpeg("-f lavfi -i sine=frequency=500:duration=3 -ac 2 " +
                                    std::string(c.make) + " " + testsupport::Quote(path)));
    // The original bytes are kept to show that a refused file is left untouched.
    const std::string md5 = SamplesMd5(path), bytes = testsupport::ReadFile(path);
    ASSERT_EQ(md5.rfind("MD5=", 0), 0u) << md5;
    EXPECT_EQ(TagFileOf(path), c.kind);
    for (const auto& [tags, finished] : steps) {
      const std::string error =
          finished ? ReplaceAudioTags(path, tags) : WriteAudioTags(path, tags);
      // An unsupported file, such as WAV or an Ogg file with two streams, must get an error from
      // every step.
      if (c.kind == TTagFile::None) {
        EXPECT_NE(error, "");
        continue;
      }
      ASSERT_EQ(error, "");
      // The same samples, every checksum right, the pages numbered without a gap.
      EXPECT_EQ(SamplesMd5(path), md5);
      if (c.kind != TTagFile::Mp4) {
        // The pages must be numbered 0, 1, 2 and so on with no gap, even after the 70000-byte
        // comment needed more pages. `iota` builds that sequence.
        std::vector<uint32_t> numbers = OggSequenceNumbers(path), expected(numbers.size());
        std::iota(expected.begin(), expected.end(), 0u);
        // An empty list means the pages do not fill the file, so an empty list fails here.
        EXPECT_FALSE(numbers.empty());
        EXPECT_EQ(numbers, expected);
      }
    }
    // Nothing beside the file: the copies took its name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    // A refused file keeps every byte it had.
    if (c.kind == TTagFile::None) {
      EXPECT_TRUE(testsupport::ReadFile(path) == bytes);
      continue;
    }
    auto tags = GainTags(path);
    // The last step's lower-case name replaced the upper-case one, leaving a single -2.00 dB
    // value.
    EXPECT_EQ(tags["REPLAYGAIN_TRACK_GAIN"], "-2.00 dB");  // once, whatever the name's case
    EXPECT_EQ(tags["COMMENT"], "short");
    // n.m4a was made with -map_metadata -1, so it never had a title to keep.
    if (std::string(c.name) != "n.m4a") {
      EXPECT_EQ(tags["TITLE"], "x");
    }
  }
}

}  // namespace

namespace {

TEST_F(CueConvert, TheCheckTakesTheLastPercentsOfTheProgress) {
  // 60 seconds of tone, so the progress reports arrive in many steps.
  WriteToneWav(dir.File("long.wav"), {{60 * kRate, 440}});
  ASSERT_EQ(AddJob(engine, list, dir.File("long.wav"), Settings()).Status, asAdded);
  std::vector<int64_t> permille;
  engine.SetOnProgress([&](TCustomFFmpegVCL*, TProgressInfo* i) {
    // Tenths of a percent of the total, using integer division.
    if (i->TotalDuration > 0) permille.push_back(i->CurrentDuration * 1000 / i->TotalDuration);
  });
  auto ends = RunAll();
  engine.SetOnProgress(nullptr);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].Verified);
  ASSERT_FALSE(permille.empty());
  // The conversion ends at 95 %, the check's reports lie between, the check's end is 100 %.
  auto converted = std::find(permille.begin(), permille.end(), 950);
  ASSERT_NE(converted, permille.end());
  // Nothing before that report exceeds 95 %.
  EXPECT_TRUE(std::all_of(permille.begin(), converted, [](int64_t p) { return p <= 950; }));
  // From there on, progress never goes back.
  EXPECT_TRUE(std::is_sorted(converted, permille.end()));
  EXPECT_TRUE(
      std::any_of(converted, permille.end(), [](int64_t p) { return p > 950 && p < 1000; }));
  EXPECT_EQ(permille.back(), 1000);
}

}  // namespace

namespace {

// brenvoflac-cli on a GB18030 sheet: the same tracks, checked, with ReplayGain when asked.
TEST(CueCli, ASheetBecomesCheckedTaggedTracks) {
  ASSERT_TRUE(testsupport::HaveFFmpegTools());
  TTempDir dir;
  // The same image as the fixture's MakeImage, written without the fixture.
  const std::string pcm = WriteToneWav(
      dir.File("album.wav"), {{150 * kFrame, 440}, {113 * kFrame, 660}, {70 * kFrame + 1000, 880}});
  testsupport::WriteFile(dir.File("album.cue"), Encode(kSheetUtf8, "GB18030"));
  // Every run writes to the same output folder.
  const std::string cli =
      std::string(BRENVO_CLI) + " --keep-source-audio -o " + testsupport::Quote(dir.File("out"));
  std::string out;
  ASSERT_EQ(testsupport::Run(
                cli + " --replaygain " + testsupport::Quote(dir.File("album.cue")) + " 2>&1", &out),
            0)
      << out;
  // The progress output names each track in full-width parentheses.
  EXPECT_NE(out.find("（02 - 发如雪）"), std::string::npos) << out;
  // The summary line counts successes and failures.
  EXPECT_NE(out.find("完成：3 个成功，0 个失败"), std::string::npos) << out;
  size_t checked = 0;
  // Counts the occurrences of "校验通过" (check passed). `++at` moves past each match, so overlapping
  // searches never count one twice.
  for (size_t at = 0; (at = out.find("校验通过", at)) != std::string::npos; ++at) ++checked;
  EXPECT_EQ(checked, 3u) << out;
  const std::string names[] = {"01 - 夜曲.flac", "02 - 发如雪.flac", "03 - 黑色毛衣：live.flac"};
  std::string joined;
  for (const std::string& n : names) joined += DecodedPcm(dir.File("out/" + n));
  EXPECT_TRUE(joined == pcm);
  auto tags = Tags(dir.File("out/" + names[1]));
  EXPECT_EQ(tags["TITLE"], "发如雪");
  EXPECT_TRUE(tags.count("REPLAYGAIN_TRACK_GAIN"));
  EXPECT_TRUE(tags.count("REPLAYGAIN_ALBUM_GAIN"));

  // Without the check nothing says it passed; a missing image is named.
  ASSERT_EQ(testsupport::Run(cli + " --overwrite --no-verify " +
                                 testsupport::Quote(dir.File("album.cue")) + " 2>&1",
                             &out),
            0)
      << out;
  EXPECT_EQ(out.find("校验通过"), std::string::npos) << out;
  // With the image gone, the run must fail and its hint must name the missing file.
  fs::remove(dir.File("album.wav"));
  EXPECT_NE(testsupport::Run(cli + " " + testsupport::Quote(dir.File("album.cue")) + " 2>&1", &out),
            0);
  EXPECT_NE(out.find("提示："), std::string::npos) << out;
  EXPECT_NE(out.find("album.wav"), std::string::npos) << out;

  // The summary counts tracks: the sheet's three fail beside a file that converts.
  WriteToneWav(dir.File("other.wav"), {{kRate / 2, 440}});
  EXPECT_NE(testsupport::Run(cli + " " + testsupport::Quote(dir.File("album.cue")) + " " +
                                 testsupport::Quote(dir.File("other.wav")) + " 2>&1",
                             &out),
            0);
  // Each of the sheet's three tracks counts as one failure.
  EXPECT_NE(out.find("完成：1 个成功，3 个失败"), std::string::npos) << out;
}

}  // namespace
