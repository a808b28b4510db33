/*
 * Tests the media probe: the text helpers that format durations, sizes, rates and tag names, and
 * TAVProbe's loading, stream reports, decoding, frame stepping and seeking, along with the RGB
 * converter that fills bitmaps. Fixture files are made by running the ffmpeg tool, and the probe's
 * summary and report are checked against ffprobe's own readings of the same files. Each ProbeTest
 * routes the FFmpeg logger's callback into a mutex-guarded list, so a test can ask whether a given
 * probe logged a given text at a given level. The engine libraries are loaded once per suite, and
 * the test that unloads some of them reloads them through the probe before going on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

#include "base/AVLibs.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "media/AVProbe.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// One captured logger call; the sender is the object that logged, which lets tests filter by probe
// address.
struct TLogged {
  const void* sender;
  TLogLevel level;
  std::string text;
};

// Splits a report into its lines; getline drops each newline, and a trailing newline yields no
// empty last entry, so lines[0] is always the first report line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The probe's own fields, for checks the public interface does not show.
class TInspectedProbe : public TAVProbe {
 public:
  // Reads the probe's seek stream index, the stream that time seeks are measured against.
  int SeekIndex() const { return FSeekIndex; }
};

class ProbeTest : public testing::Test {
 protected:
  // Runs once for the whole suite; a failed load aborts every ProbeTest before any fixture is
  // built.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kEngineLibraries)); }

  void SetUp() override {
    // Skipping here, before the log hook is installed, leaves the logger untouched for skipped
    // tests.
    if (!HaveFFmpegTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed for the fixtures";
    // Reset to true in TearDown so later suites see the logger as it was; the callback below takes
    // the lock because it may run on a thread other than the test's.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([this](const void* s, uint32_t, TLogLevel l, const std::string& m) {
      std::lock_guard g(lock);
      logged.push_back({s, l, m});
    });
  }
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
  }

  // Copies the matching entries under the lock so callers can scan them without holding it.
  std::vector<TLogged> LogOf(const void* sender) {
    std::lock_guard g(lock);
    std::vector<TLogged> out;
    for (const auto& l : logged)
      if (l.sender == sender) out.push_back(l);
    return out;
  }
  // Needs an exact match of level and full text, not a substring.
  bool Logged(const void* sender, TLogLevel level, const std::string& text) {
    for (const auto& l : LogOf(sender))
      if (l.level == level && l.text == text) return true;
    return false;
  }
  // Used between operations on the same probe so each check sees only the log of the latest call.
  void ClearLog() {
    std::lock_guard g(lock);
    logged.clear();
  }

  // Each test gets its own temporary directory, so fixture names such as "a.wav" may repeat across
  // tests.
  TTempDir dir;
  std::mutex lock;
  std::vector<TLogged> logged;
};

// ffprobe's seconds ("1.433367", "N/A") in microseconds; −1 for "N/A".
int64_t Micro(const std::string& seconds) {
  // llround absorbs floating error: "1.433367" gives 1433367, not 1433366; an absent ffprobe key
  // reads as empty and also gives −1.
  return seconds == "N/A" || seconds.empty() ? -1 : llround(std::stod(seconds) * 1e6);
}
bool EndsWith(const std::string& s, const std::string& tail) {
  // The size check guards the subtraction, which would wrap for a tail longer than the string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
int64_t Number(const std::string& v, int64_t unknown) {
  // Lets each caller choose what "N/A" means: the bit rate check passes 0 so that an unknown rate
  // and a zero rate give the same "N/A" report line.
  return v == "N/A" || v.empty() ? unknown : std::stoll(v);
}

// Key frames exactly every 10 frames, B-frames in between.
const char kH264Gop10[] =
    "-c:v libx264 -preset ultrafast -bf 2 -x264-params keyint=10:min-keyint=10:scenecut=0";

}  // namespace

// Table of formatter results. Durations are µs to hh:mm:ss.mmm (3725500000 µs = 3725.5 s = 1 h 2
// min 5.5 s). Sizes switch unit only strictly above 1024 of the smaller one, since exactly 1 GiB
// still shows as "1024.00 MB". Rates drop decimals when whole and use "k" only for exact thousands
// (90000 gives "90k", 12800 does not).
TEST(ProbeTexts, EdgeCasesOfTheReportRules) {
  struct {
    std::string got, want;
  } cases[] = {
      {probetext::DurationText(3725500000), "01:02:05.500"},
      {probetext::DurationText(0), "00:00:00.000"},
      {probetext::DurationText(int64_t{100} * 3600 * 1000000 + 999), "100:00:00.000"},
      {probetext::DurationText(kNoTime), "N/A"},
      {probetext::SizeText(3000000000), "2.79 GB"},
      {probetext::SizeText(1073741824), "1024.00 MB"},
      {probetext::SizeText(1048577), "1.00 MB"},
      {probetext::SizeText(1025), "1.00 KB"},
      {probetext::SizeText(1024), "1024 Byte"},
      {probetext::SizeText(0), "0 Byte"},
      {probetext::RateText(30000.0 / 1001, "fps"), ", 29.97 fps"},
      {probetext::RateText(25, "fps"), ", 25 fps"},
      {probetext::RateText(24000.0 / 1001, "tbr"), ", 23.98 tbr"},
      {probetext::RateText(90000, "tbn"), ", 90k tbn"},
      {probetext::RateText(12800, "tbn"), ", 12800 tbn"},
      {probetext::RateText(1000, "tbn"), ", 1k tbn"},
      {probetext::SecondsText(1422456), "1.422456"},
      {probetext::SecondsText(0), "0.000000"},
      // A negative start (audio priming in MP4) keeps its sign in front of the whole number.
      {probetext::SecondsText(-21333), "-0.021333"},
      {probetext::SecondsText(-1500000), "-1.500000"},
  };
  // Each case compares independently, so one wrong formatter does not hide the rest.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Both four-letter and three-letter ID3v2 frame IDs map to words; lookup is case-sensitive ("talb"
// stays), and unmapped IDs such as TXXX or plain keys pass through unchanged.
TEST(ProbeTexts, ID3v2FrameNamesAreShownAsWordsOthersAsTheyAre) {
  struct {
    const char *key, *shown;
  } cases[] = {{"TALB", "album"},  {"TAL", "album"}, {"TCON", "genre"},      {"TDRL", "date"},
               {"TPE1", "artist"}, {"TRK", "track"}, {"TSOP", "authorsort"}, {"TYER", "year"},
               {"talb", "talb"},   {"TXXX", "TXXX"}, {"encoder", "encoder"}};
  for (const auto& c : cases) EXPECT_STREQ(probetext::MetadataKeyName(c.key), c.shown) << c.key;
}

// Without a loaded file every count, index and numeric field is −1 and every text empty, not zero,
// so callers can tell "unknown" from "none".
TEST_F(ProbeTest, WithoutAFileEverythingIsUnknown) {
  TAVProbe probe;
  EXPECT_EQ(probe.FileSize(), -1);
  for (int v :
       {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(),
        probe.VideoStreamCount(), probe.SubtitleStreamCount(), probe.FirstAudioStreamIndex(),
        probe.FirstVideoStreamIndex(), probe.FirstSubtitleStreamIndex()})
    EXPECT_EQ(v, -1);
  TFileStreamInfo info = probe.FileStreamInfo();
  for (int64_t v : {info.StartTime, info.Duration, int64_t{info.BitRate}, info.TimeStamp,
                    int64_t{info.Year}, int64_t{info.Track}})
    EXPECT_EQ(v, -1);
  for (const auto& s :
       {info.Title, info.Author, info.Copyright, info.Comment, info.Album, info.Genre})
    EXPECT_EQ(s, "");
  // One of the calls above logs this warning for the probe; the test only requires that it was
  // logged at least once.
  EXPECT_TRUE(Logged(&probe, llWarning, "file not loaded."));
  EXPECT_EQ(probe.FileInfoText(), "");
  TVideoStreamInfo video = probe.FirstVideoStreamInfo();
  EXPECT_EQ(video.Width, -1);
  EXPECT_EQ(video.FrameRate.num, -1);
  EXPECT_FALSE(probe.IsAudioStream(0));
  // Decode fails with the same "file not loaded." message checked below.
  EXPECT_FALSE(probe.Decode());
  EXPECT_EQ(probe.Position(), -1);
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(probe.FileName(), "");
}

// The error text is the path followed by the system's message for a missing file, and it is also
// logged at error level.
TEST_F(ProbeTest, MissingFileNamesTheFileAndTheSystemError) {
  TAVProbe probe;
  std::string name = dir.File("nothing here.mp3");
  EXPECT_FALSE(probe.LoadFile(name));
  EXPECT_EQ(probe.LastErrMsg(), name + ": No such file or directory");
  EXPECT_TRUE(Logged(&probe, llError, probe.LastErrMsg()));
  EXPECT_EQ(probe.FileHandle(), nullptr);
  EXPECT_EQ(probe.StreamCount(), -1);
}

// An unknown forced format sets the error text but logs nothing, unlike a missing file, and leaves
// the size unknown.
TEST_F(ProbeTest, UnknownForcedFormatIsKeptButNotLogged) {
  std::string wav = dir.File("a.wav");
  ASSERT_TRUE(MakeTone(wav, 0.2));
  TAVProbe probe;
  EXPECT_FALSE(probe.LoadFile(wav, "no_such_format"));
  EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: no_such_format");
  EXPECT_TRUE(LogOf(&probe).empty());
  EXPECT_EQ(probe.FileSize(), -1);
  // A known forced format is remembered until the file is closed.
  ASSERT_TRUE(probe.LoadFile(wav, "wav")) << probe.LastErrMsg();
  EXPECT_EQ(probe.ForceFormat(), "wav");
  probe.CloseFile();
  EXPECT_EQ(probe.ForceFormat(), "");
}

// The messages show the check order: with several libraries unloaded, the first missing one in the
// order AVCodec, AVFormat, AVUtil, SwScale is reported.
TEST_F(ProbeTest, OpeningNeedsTheFourLibrariesInOrder) {
  std::string wav = dir.File("a.wav");
  ASSERT_TRUE(MakeTone(wav, 0.2));
  struct {
    TLibraries missing;
    const char* message;
  } cases[] = {
      {{swScale}, "LibSwScale not loaded."},
      {{avUtil, swScale}, "LibAVUtil not loaded."},
      {{avFormat, avUtil}, "LibAVFormat not loaded."},
      {{avCodec, avFormat, avUtil, swScale}, "LibAVCodec not loaded."},
  };
  // Each case starts from a fully loaded set, because the previous one reloads the libraries
  // through the probe at its end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TAVProbe probe;
    FFLoader().Unload(c.missing);
    EXPECT_FALSE(probe.AVLibLoaded());
    // The unary plus turns the capture-less lambdas into plain function pointers so both fit in
    // one initializer list; both ways of opening must throw, not just fail.
    for (auto open : {+[](TAVProbe&p, const std::string&f) { p.LoadFile(f); },
                      +[](TAVProbe&p, const std::string&) { p.SetFileHandle(nullptr); }}) {
      try {
        open(probe, wav);
        ADD_FAILURE() << "no exception";
      } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    // Reloading through the probe restores the libraries for the next case and the rest of the
    // suite, and proves that loading a file works again.
    ASSERT_TRUE(probe.LoadAVLib(FFLoader().LibraryPath())) << probe.LastErrMsg();
    EXPECT_TRUE(probe.AVLibLoaded());
    EXPECT_TRUE(probe.LoadFile(wav)) << probe.LastErrMsg();
  }
}

// With no video stream the seek index falls back to the first audio stream, and the second stream
// keeps its own 22050 Hz rate.
TEST_F(ProbeTest, TwoAudioStreamsWithoutVideo) {
  std::string mka = dir.File("two.mka");
  ASSERT_TRUE(
      FFmpeg("-f lavfi -i sine=frequency=440:duration=1 -f lavfi -i "
             "sine=frequency=880:sample_rate=22050:duration=1 -map 0 -map 1 -c:a flac " +
             Quote(mka)));
  TInspectedProbe probe;
  ASSERT_TRUE(probe.LoadFile(mka)) << probe.LastErrMsg();
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.AudioStreamCount(), 2);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  EXPECT_EQ(probe.FirstAudioStreamIndex(), 0);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
  EXPECT_EQ(probe.SeekIndex(), 0);
  EXPECT_EQ(probe.AudioStreamInfo(1).SampleRate, 22050);

  // Asking for the first video stream logs an error and returns the all-unknown record.
  TVideoStreamInfo video = probe.FirstVideoStreamInfo();
  EXPECT_TRUE(Logged(&probe, llError, "no video stream."));
  EXPECT_EQ(video.Width, -1);
  EXPECT_EQ(video.Height, -1);
  EXPECT_EQ(video.AspectRatio, -1.0f);
  EXPECT_EQ(video.CodecName, "");
  // Two distinct errors: an index that exists but is audio, and an index past the last stream
  // (streams are 0 and 1).
  probe.VideoStreamInfo(1);
  EXPECT_EQ(probe.LastErrMsg(), "stream #1 is not video stream.");
  probe.AudioStreamInfo(2);
  EXPECT_EQ(probe.LastErrMsg(), "stream index #2 is invalid.");

  // Decode with no argument means the first video stream, so it fails the same way the video
  // summary did.
  EXPECT_FALSE(probe.Decode());
  EXPECT_EQ(probe.LastErrMsg(), "no video stream.");
  EXPECT_FALSE(probe.Decode(1));
  EXPECT_EQ(probe.LastErrMsg(), "stream #1 is not video stream.");
  // Time seeks use the first audio stream.
  EXPECT_TRUE(probe.Seek(500000)) << probe.LastErrMsg();
}

// The report and the summary against what ffprobe says of the same files.
TEST_F(ProbeTest, SummaryAndReportMatchAnIndependentProber) {
  // A one-cue subtitle file, muxed into the Matroska fixture as its third stream.
  WriteFile(dir.File("subs.srt"), "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
  const std::string sine = "-f lavfi -i sine=frequency=440:duration=2 ";
  const std::string clip = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 " + sine;
  // Each entry is an output file name and the ffmpeg arguments that make it, covering common
  // audio-only and audio-plus-video containers.
  struct {
    const char* name;
    std::string args;
  } files[] = {
      {"a.wav", sine + "-c:a pcm_s16le -ac 2"},
      {"a.flac", sine + "-c:a flac -ar 48000"},
      {"a.mp3", sine + "-c:a libmp3lame -b:a 128k -metadata title=Tone -metadata artist=Me"},
      {"a.aac", sine + "-c:a aac -b:a 96k"},
      {"a.ogg", sine + "-c:a libvorbis -ac 2"},
      {"v.mp4", clip + "-c:v libx264 -preset ultrafast -c:a aac -metadata title=Clip"},
      {"v.mkv", clip + "-i " + Quote(dir.File("subs.srt")) +
                    " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a libvorbis -c:s srt"
                    " -metadata:s:a:0 language=ger"},
      {"v.avi", clip + "-c:v mpeg4 -c:a libmp3lame"},
      {"v.ts", "-f lavfi -i testsrc=size=320x240:rate=30000/1001:duration=2 " + sine +
                   "-c:v mpeg2video -c:a mp2"},
      {"a.wma", sine + "-c:a wmav2"},
      {"v.mpg", clip + "-c:v mpeg1video -c:a mp2"},
      {"v.flv", clip + "-c:v flv1 -c:a libmp3lame -ar 44100"},
      {"v.mov", clip + "-c:v mpeg4 -c:a pcm_s16le"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    std::string path = dir.File(f.name);
    ASSERT_TRUE(FFmpeg(f.args + " " + Quote(path)));
    // Facts use ffprobe's flat key names such as "format.size"; an absent key reads as an empty
    // string.
    auto facts = ProbeFacts(path);
    ASSERT_FALSE(facts.empty());
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    std::string report = probe.FileInfoText();
    SCOPED_TRACE(report);
    std::vector<std::string> lines = Lines(report);
    // The first five report lines are fixed: file name, format name, long name, size and duration.
    ASSERT_GE(lines.size(), 5u);

    // Container.
    EXPECT_EQ(probe.FormatName(), facts["format.format_name"]);
    EXPECT_EQ(probe.FileSize(), std::stoll(facts["format.size"]));
    int streams = std::stoi(facts["format.nb_streams"]);
    EXPECT_EQ(probe.StreamCount(), streams);
    EXPECT_EQ(probe.ProgramCount(), std::stoi(facts["format.nb_programs"]));
    TFileStreamInfo info = probe.FileStreamInfo();
    int64_t duration = Micro(facts["format.duration"]);
    int64_t bitRate = Number(facts["format.bit_rate"], 0);
    EXPECT_EQ(info.Duration, duration);
    EXPECT_EQ(info.StartTime, Micro(facts["format.start_time"]));
    EXPECT_EQ(info.BitRate, bitRate);
    EXPECT_EQ(info.Title, facts["format.tags.title"]);
    EXPECT_EQ(lines[0], "File Name: " + path);
    EXPECT_EQ(lines[1], "Format Name: " + facts["format.format_name"]);
    EXPECT_EQ(lines[2], "Format Long Name: " + facts["format.format_long_name"]);
    EXPECT_EQ(lines[3], "File Size: " + probetext::SizeText(std::stoll(facts["format.size"])));
    EXPECT_EQ(lines[4], "Duration: " + probetext::DurationText(duration));
    // The bit rate line may appear anywhere; 128000 b/s shows as "Bit Rate: 128 kb/s", and an
    // unknown or zero rate as "N/A".
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        bitRate > 0 ? "Bit Rate: " + std::to_string(bitRate / 1000) + " kb/s"
                                    : std::string("Bit Rate: N/A")),
              lines.end());

    // Streams.
    int audio = 0, video = 0, subtitle = 0;
    // Each stream's report line is matched against ffprobe's values for that stream and tallied by
    // type, so the per-type counts can be checked after the loop.
    for (int i = 0; i < streams; ++i) {
      std::string s = "stream." + std::to_string(i) + ".";
      std::string type = facts[s + "codec_type"];
      auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        // Offset 8 is the length of "Stream #"; requiring a non-digit after the index keeps
        // "Stream #1" from matching "Stream #10".
        return l.rfind("Stream #" + std::to_string(i), 0) == 0 &&
               !isdigit(static_cast<unsigned char>(l[8 + std::to_string(i).size()]));
      });
      ASSERT_NE(line, lines.end()) << "no line for stream " << i;
      std::string kind = type == "audio" ? "Audio" : type == "video" ? "Video" : "Subtitle";
      EXPECT_NE(line->find(": " + kind + ": " + facts[s + "codec_name"]), std::string::npos)
          << *line;
      std::string tb = facts[s + "time_base"];
      // The decoder's name with the codec's long name: "mp3float(MP3 (MPEG audio layer 3))".
      std::string longName = "(" + facts[s + "codec_long_name"] + ")";
      EXPECT_NE(line->find(", " + tb + ": "), std::string::npos) << *line;
      int64_t streamDuration = Micro(facts[s + "duration"]);
      // A stream duration that ffprobe reports as "N/A" must also show as "N/A", not as a
      // formatted zero.
      EXPECT_NE(line->find(", Duration: " + (streamDuration < 0
                                                 ? std::string("N/A")
                                                 : probetext::DurationText(streamDuration))),
                std::string::npos)
          << *line;
      if (facts.count(s + "tags.language")) {
        EXPECT_NE(line->find("(" + facts[s + "tags.language"] + ")"), std::string::npos);
      }
      if (type == "audio") {
        ++audio;
        TAudioStreamInfo a = probe.AudioStreamInfo(i);
        EXPECT_EQ(a.SampleRate, std::stoi(facts[s + "sample_rate"]));
        EXPECT_EQ(a.Channels, std::stoi(facts[s + "channels"]));
        EXPECT_STREQ(ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(a.SampleFormat)),
                     facts[s + "sample_fmt"].c_str());
        EXPECT_TRUE(EndsWith(a.CodecName, longName)) << a.CodecName;
        // With no named layout the report gives the channel count, such as "2 channels".
        std::string layout = facts[s + "channel_layout"] == "unknown"
                                 ? facts[s + "channels"] + " channels"
                                 : facts[s + "channel_layout"];
        EXPECT_NE(line->find(facts[s + "sample_rate"] + " Hz, " + layout), std::string::npos)
            << *line;
        EXPECT_EQ(a.Language, facts.count(s + "tags.language") ? facts[s + "tags.language"] : "");
      } else if (type == "video") {
        ++video;
        TVideoStreamInfo v = probe.VideoStreamInfo(i);
        EXPECT_TRUE(EndsWith(v.CodecName, longName)) << v.CodecName;
        EXPECT_EQ(v.Width, std::stoi(facts[s + "width"]));
        EXPECT_EQ(v.Height, std::stoi(facts[s + "height"]));
        EXPECT_STREQ(ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(v.PixFmt)),
                     facts[s + "pix_fmt"].c_str());
        EXPECT_EQ(std::to_string(v.FrameRate.num) + "/" + std::to_string(v.FrameRate.den),
                  facts[s + "r_frame_rate"]);
        EXPECT_NE(line->find(facts[s + "width"] + "x" + facts[s + "height"]), std::string::npos);
        // 25/1 → "25 fps", 30000/1001 → "29.97 fps", 1/90000 → "90k tbn".
        const char* fps =
            facts[s + "avg_frame_rate"] == "25/1" ? ", 25 fps, 25 tbr" : ", 29.97 fps, 29.97 tbr";
        EXPECT_NE(line->find(fps), std::string::npos) << *line;
        if (tb == "1/90000") {
          EXPECT_NE(line->find(", 90k tbn"), std::string::npos) << *line;
        }
        // The report leaves out the codec time base ("tbc") entirely.
        EXPECT_EQ(line->find("tbc"), std::string::npos);
      } else if (type == "subtitle") {
        ++subtitle;
        TSubtitleStreamInfo t = probe.SubtitleStreamInfo(i);
        EXPECT_TRUE(EndsWith(t.CodecName, longName)) << t.CodecName;
      }
      // ffprobe's start time text (six decimals) must appear verbatim, so the probe's seconds
      // formatting has to match it.
      if (facts[s + "start_time"] != "N/A") {
        EXPECT_NE(line->find(", StartTime: " + facts[s + "start_time"]), std::string::npos)
            << *line;
      }
    }
    EXPECT_EQ(probe.AudioStreamCount(), audio);
    EXPECT_EQ(probe.VideoStreamCount(), video);
    EXPECT_EQ(probe.SubtitleStreamCount(), subtitle);
    // A clean load and report of every fixture logs nothing for this probe; the streamed text is
    // only used when the log is not empty.
    EXPECT_TRUE(LogOf(&probe).empty()) << LogOf(&probe)[0].text;
  }
}

TEST_F(ProbeTest, FileNamesWithChineseLettersOrAColonOpenAndReadBack) {
  // Non-ASCII letters and a space test path encoding; "a:b" has a colon that FFmpeg's URL handling
  // could take as a protocol prefix.
  for (const char* name : {"音乐 测试.flac", "a:b.flac"}) {
    std::string path = dir.File(name);
    ASSERT_TRUE(MakeTone(path, 0.2, 44100, 1, "-c:a flac"));
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    EXPECT_EQ(probe.FileName(), path);
    // The reported size must equal the size on disk, even for these names.
    EXPECT_EQ(probe.FileSize(), FileSize(path));
    EXPECT_EQ(Lines(probe.FileInfoText())[0], "File Name: " + path);
  }
}

TEST_F(ProbeTest, ReportTagsLanguageProgramsAndCreationTime) {
  std::string ts = dir.File("lang.ts");
  ASSERT_TRUE(
      FFmpeg("-f lavfi -i sine=duration=0.5 -c:a mp2 -metadata:s:a:0 language=eng " + Quote(ts)));
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(ts)) << probe.LastErrMsg();
  std::vector<std::string> lines = Lines(probe.FileInfoText());
  auto stream = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("Stream #0", 0) == 0; });
  ASSERT_NE(stream, lines.end());
  // In MPEG-TS the line carries the stream's ID in brackets, then the language in parentheses,
  // then the 1/90000 time base.
  EXPECT_EQ(stream->rfind("Stream #0[0x100](eng), 1/90000: Audio: mp2", 0), 0u) << *stream;
  // Its only tag is the language: no metadata block follows.
  EXPECT_TRUE(stream + 1 == lines.end() || (stream + 1)->find("Metadata:") == std::string::npos);
  // The TS muxer writes a default program, which the report lists by number and service name.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Program 1 FFmpeg@Service01"), lines.end());
  EXPECT_EQ(probe.AudioStreamInfo(0).Language, "eng");

  // Creation time in local standard time: Central European summer time is not applied.
  std::string mp3 = dir.File("tags.mp3");
  ASSERT_TRUE(
      FFmpeg("-f lavfi -i sine=duration=0.5 -c:a libmp3lame -metadata title=T "
             "-metadata album=A -metadata genre=Jazz -metadata date=2004 "
             "-metadata track=3/12 -metadata comment=C -metadata copyright=X "
             "-metadata creation_time=2020-07-01T12:00:00Z " +
             Quote(mp3)));
  // TZ is saved, forced to a zone with summer time, and restored before any check, so the checks
  // after it see the original zone.
  const char* oldTZ = getenv("TZ");
  std::string savedTZ = oldTZ ? oldTZ : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  ASSERT_TRUE(probe.LoadFile(mp3)) << probe.LastErrMsg();
  std::string report = probe.FileInfoText();
  TFileStreamInfo info = probe.FileStreamInfo();
  if (oldTZ)
    setenv("TZ", savedTZ.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The creation time 12:00 UTC shows as 13:00: one hour of standard offset, not the two hours
  // that summer time in July would give.
  EXPECT_NE(report.find("\nTime Stamp: 2020-07-01 13:00:00\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nMetadata:\n  title           : T\n"), std::string::npos) << report;
  // The stored stamp stays in UTC: 1593604800 is 2020-07-01 12:00:00 UTC in seconds.
  EXPECT_EQ(info.TimeStamp, 1593604800);
  EXPECT_EQ(info.Year, 2004);
  // "3/12" is read as track 3; the total after the slash is dropped.
  EXPECT_EQ(info.Track, 3);
  EXPECT_EQ(info.Title, "T");
  EXPECT_EQ(info.Album, "A");
  EXPECT_EQ(info.Genre, "Jazz");
  EXPECT_EQ(info.Comment, "C");
  EXPECT_EQ(info.Copyright, "X");
}

// A single picture decodes again and again without moving or reaching end of file, and seeking is
// refused.
TEST_F(ProbeTest, StillPictureIsDecodedOnceAndNotSeeked) {
  std::string png = dir.File("still.png");
  ASSERT_TRUE(FFmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 " + Quote(png)));
  // Forced as an image sequence, and as detected from the content ("png_pipe").
  for (const char* format : {"image2", ""}) {
    SCOPED_TRACE(format);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(png, format)) << probe.LastErrMsg();
    ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
    int64_t position = probe.Position();
    for (int again = 0; again < 2; ++again) EXPECT_TRUE(probe.Decode()) << probe.LastErrMsg();
    EXPECT_EQ(probe.Position(), position);
    EXPECT_FALSE(probe.IsEOF());
    EXPECT_FALSE(probe.Seek(0));
    // The refusal names "image2" whether the format was forced or detected, and is logged only at
    // info level.
    EXPECT_EQ(probe.LastErrMsg(), "\"image2\" format cannot to be seeked.");
    EXPECT_TRUE(Logged(&probe, llInfo, probe.LastErrMsg()));
    platform::TBitmap bmp;
    // Copying to a bitmap works on the still picture, at its 64x48 size.
    EXPECT_TRUE(probe.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.Width(), 64);
    EXPECT_EQ(bmp.Height(), 48);
  }
}

// The bitmap against ffmpeg's own conversion of the first picture to BGR.
TEST_F(ProbeTest, CopyToBitmapOfAYuv420Picture) {
  // The reference is ffmpeg's own BGR24 rendering of the first frame, 640·480·3 = 921600 bytes
  // with no row padding.
  std::string mp4 = dir.File("vga.mp4"), raw = dir.File("first.bgr");
  ASSERT_TRUE(
      MakeClip(mp4, 0.4, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", 640, 480, 25, false));
  ASSERT_TRUE(FFmpeg("-i " + Quote(mp4) + " -frames:v 1 -pix_fmt bgr24 -f rawvideo " + Quote(raw)));
  std::string want = ReadFile(raw);
  ASSERT_EQ(want.size(), 640u * 480 * 3);

  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(mp4)) << probe.LastErrMsg();
  // The bitmap starts at 8x8; a successful copy resizes it to the picture.
  platform::TBitmap bmp(8, 8);
  // Copying before any decode fails with an error that is also logged.
  EXPECT_FALSE(probe.CopyToBitmap(bmp));
  EXPECT_EQ(probe.LastErrMsg(), "picture not ready, please decode first");
  EXPECT_TRUE(Logged(&probe, llError, probe.LastErrMsg()));

  ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
  const TFrameInfo& frame = probe.FrameInfo();
  EXPECT_EQ(frame.PixFmt, AV_PIX_FMT_YUV420P);
  // YUV 4:2:0 holds a full luma plane plus two quarter-size chroma planes: 640·480·3/2 = 460800
  // bytes.
  EXPECT_EQ(frame.Size, 640 * 480 * 3 / 2);
  ASSERT_TRUE(probe.CopyToBitmap(bmp));
  ASSERT_EQ(bmp.Width(), 640);
  ASSERT_EQ(bmp.Height(), 480);
  // 1920 = 640·3, so the bitmap rows are unpadded and index the same way as the raw reference.
  EXPECT_EQ(bmp.Stride(), 1920);
  long long diff = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 1920; ++x)
      diff += std::abs(bmp.ScanLine(y)[x] - static_cast<uint8_t>(want[y * 1920 + x]));
  // A mean difference under 2 per byte allows for rounding between the two conversion paths, while
  // a swapped channel or a shifted row would fail.
  EXPECT_LT(static_cast<double>(diff) / want.size(), 2.0);
}

// A picture counts as direct when the converter keeps a reference to the input instead of its own
// buffer, which happens only for BGR24 rows that already match the bitmap's scan lines.
TEST(RGBConvert, BgrPicturesOfEvenSizeAreCopiedOthersScaledAndTheBufferOnlyGrows) {
  ASSERT_TRUE(FFLoader().Load(kEngineLibraries));
  TRGBConvertContext conv;
  EXPECT_EQ(conv.Bitmap(), nullptr);
  struct {
    AVPixelFormat fmt;
    int width, height;
    bool direct;
  } cases[] = {
      {AV_PIX_FMT_BGR24, 64, 48, true},  {AV_PIX_FMT_BGR24, 63, 47, false},
      {AV_PIX_FMT_RGB24, 64, 48, false}, {AV_PIX_FMT_YUV420P, 320, 240, false},
      {AV_PIX_FMT_BGR24, 16, 16, true},
  };
  // Tracks the largest unpadded BGR24 size of any converted picture: 63·47·3 = 8883, then 9216,
  // then 230400, which the direct 16x16 case does not lower.
  int grown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // Rows padded to 4 bytes, so even BGR pictures match the bitmap's scan lines.
    uint8_t* data[4];
    int linesize[4];
    // With 4-byte alignment a 64-wide BGR row is 192 bytes, but a 63-wide row (189 bytes) is
    // padded to 192, which is why odd widths are not direct.
    int size = ff::av_image_alloc(data, linesize, c.width, c.height, c.fmt, 4);
    ASSERT_GT(size, 0);
    // Frees the allocated picture at the end of each iteration.
    TAVBufferPtr hold(data[0]);
    memset(data[0], 0, size);
    if (c.fmt == AV_PIX_FMT_BGR24)
      for (int y = 0; y < c.height; ++y) data[0][y * linesize[0] + 3 * (c.width - 1) + 2] = 200;
    ASSERT_TRUE(conv.Convert(data, linesize, c.fmt, c.width, c.height));
    const platform::TBitmap& bmp = *conv.Bitmap();
    EXPECT_EQ(bmp.Width(), c.width);
    EXPECT_EQ(bmp.Height(), c.height);
    // Compares the reference the converter holds against its own buffer: they differ only when the
    // input itself was adopted.
    EXPECT_EQ(conv.RGBPictureRef() != &conv.RGBPicture(), c.direct);
    if (c.fmt == AV_PIX_FMT_BGR24) {
      uint8_t r, g, b;
      bmp.GetPixel(c.width - 1, c.height - 1, r, g, b);
      EXPECT_NEAR(r, 200, 2);
      EXPECT_NEAR(g, 0, 2);
    }
    if (!c.direct)
      grown = std::max(grown, ff::av_image_get_buffer_size(AV_PIX_FMT_BGR24, c.width, c.height, 1));
    EXPECT_EQ(conv.RGBBufSize(), grown);
  }
  // An empty picture is refused.
  EXPECT_FALSE(conv.Convert(TPicture{}, AV_PIX_FMT_YUV420P, 16, 16));
  EXPECT_NE(conv.FromRGBContext(64, 48, AV_PIX_FMT_YUV420P), nullptr);
  // Release drops the bitmap, buffer and picture reference together, returning the converter to
  // its starting state.
  conv.Release();
  EXPECT_EQ(conv.Bitmap(), nullptr);
  EXPECT_EQ(conv.RGBBufSize(), 0);
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
}

// Stepping through a clip whose key frames are exactly 10 frames (400 ms) apart.
TEST_F(ProbeTest, SteppingBackAndForthMovesByFramesAndKeyFrames) {
  // One frame at 25 fps is 40000 µs.
  const int64_t d = 40000;
  struct {
    const char* name;
    std::string codec;
    // AVI stores no presentation times: its pictures carry the decoding time of the packet
    // that completed them, one frame late behind the decoder's delay (ffprobe agrees).
    int64_t first;
  } clips[] = {
      {"gop.mp4", kH264Gop10, 0},
      {"gop.mkv", kH264Gop10, 0},
      {"gop.avi", "-c:v mpeg4 -g 10 -bf 2 -flags +cgop -sc_threshold 1000000000", d},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(c.name);
    ASSERT_TRUE(MakeClip(path, 2, c.codec, 160, 120, 25, false));
    // Expected PTS of frame n: for AVI frame 0 is at 40000, so frame 23 is 960000 rather than
    // 920000.
    auto at = [&](int frame) { return c.first + frame * d; };
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
    EXPECT_EQ(probe.FrameInfo().PTS, at(0));
    EXPECT_TRUE(probe.FrameInfo().IsKeyFrame);
    EXPECT_EQ(probe.FrameInfo().PictureType, ptI);
    for (int n = 1; n <= 24; ++n) {
      ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
      ASSERT_EQ(probe.FrameInfo().PTS, at(n));
      // Key frames fall on 0, 10 and 20 within the first 25 frames.
      EXPECT_EQ(probe.FrameInfo().IsKeyFrame, n % 10 == 0) << n;
    }
    struct {
      // The step methods are called through member pointers, where default arguments do not apply,
      // so −1 is passed explicitly.
      bool (TAVProbe::*step)(int);
      int frame;
    } steps[] = {
        {&TAVProbe::DecodePreviousFrame, 23},    {&TAVProbe::DecodePreviousKeyFrame, 20},
        {&TAVProbe::DecodePreviousKeyFrame, 10}, {&TAVProbe::DecodeNextKeyFrame, 20},
        {&TAVProbe::DecodeNextKeyFrame, 30},     {&TAVProbe::DecodePreviousFrame, 29},
        {&TAVProbe::DecodePreviousFrame, 28},    {&TAVProbe::DecodePreviousKeyFrame, 20},
        {&TAVProbe::DecodePreviousFrame, 19},
    };
    for (const auto& s : steps) {
      ASSERT_TRUE((probe.*s.step)(-1)) << probe.LastErrMsg();
      EXPECT_EQ(probe.FrameInfo().PTS, at(s.frame));
      EXPECT_TRUE(probe.FrameInfo().Ready);
    }
    // Frame by frame back to the start, where stepping stays.
    for (int n = 18; n >= 0; --n) {
      ASSERT_TRUE(probe.DecodePreviousFrame()) << probe.LastErrMsg();
      ASSERT_EQ(probe.FrameInfo().PTS, at(n));
    }
    // Both backward steps from the first picture end on frame 0.
    for (auto step : {&TAVProbe::DecodePreviousFrame, &TAVProbe::DecodePreviousKeyFrame}) {
      bool moved = (probe.*step)(-1);
      // A first picture at time 0 is the start itself; a later one is never passed.
      if (c.first == 0) {
        EXPECT_TRUE(moved) << probe.LastErrMsg();
      } else {
        EXPECT_FALSE(moved);
        EXPECT_EQ(probe.LastErrMsg().rfind("Could not seek to the previous key-frame. ", 0), 0u);
      }
      EXPECT_EQ(probe.FrameInfo().PTS, at(0));
    }
  }
}

// Decoding to the end yields all 50 pictures (2 s at 25 fps) in rising PTS order, then EOF; a time
// seek clears EOF again.
TEST_F(ProbeTest, DecodingReachesEveryPictureThenTheEndAndSeeksBackFromIt) {
  std::string mp4 = dir.File("all.mp4");
  ASSERT_TRUE(MakeClip(mp4, 2, kH264Gop10, 160, 120, 25, true));
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(mp4)) << probe.LastErrMsg();
  int pictures = 0;
  int64_t last = -1;
  while (probe.Decode()) {
    EXPECT_GT(probe.FrameInfo().PTS, last);
    last = probe.FrameInfo().PTS;
    ++pictures;
  }
  // The decoder's delayed pictures come out at the end of the file too.
  EXPECT_EQ(pictures, 50);
  // The last picture is frame 49, at 1960000 µs.
  EXPECT_EQ(last, 49 * 40000);
  EXPECT_TRUE(probe.IsEOF());
  EXPECT_EQ(probe.LastErrMsg(), "stream eof reached.");
  EXPECT_TRUE(Logged(&probe, llInfo, "stream eof reached."));
  // Once at EOF, Decode keeps failing until the probe seeks.
  EXPECT_FALSE(probe.Decode());

  ASSERT_TRUE(probe.Seek(0)) << probe.LastErrMsg();
  EXPECT_FALSE(probe.IsEOF());
  ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
  EXPECT_EQ(probe.FrameInfo().PTS, 0);
  ASSERT_TRUE(probe.Seek(1000000)) << probe.LastErrMsg();
  ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
  // Key frames are 400000 µs apart, so a seek to 1000000 lands on the first key frame not before
  // it, at 1200000, not on the one at 800000.
  EXPECT_EQ(probe.FrameInfo().PTS, 1200000);  // the next key frame

  // MP4 has no byte seeking.
  EXPECT_FALSE(probe.Seek(0, {sfByte}));
  EXPECT_EQ(probe.LastErrMsg(), "could not seek to position 0 bytes");
  EXPECT_TRUE(Logged(&probe, llError, probe.LastErrMsg()));
  // Neither the index past the last stream nor the non-video stream 1 is decoded.
  EXPECT_FALSE(probe.Decode(5));
  EXPECT_EQ(probe.LastErrMsg(), "stream index #5 is invalid.");
  EXPECT_FALSE(probe.Decode(1));
  EXPECT_EQ(probe.LastErrMsg(), "stream #1 is not video stream.");
}

// The preview player lends its context: the probe reads it but never seeks or closes it.
TEST_F(ProbeTest, BorrowedContextIsReadButNeitherSeekedNorClosed) {
  std::string mp4 = dir.File("lent.mp4");
  ASSERT_TRUE(MakeClip(mp4, 0.5, "-c:v libx264 -preset ultrafast -c:a aac"));
  AVFormatContext* ic = nullptr;
  // The context is opened and its stream info read outside the probe, so the probe only ever
  // borrows it.
  ASSERT_EQ(ff::avformat_open_input(&ic, mp4.c_str(), nullptr, nullptr), 0);
  struct TClose {
    void operator()(AVFormatContext* p) const { ff::avformat_close_input(&p); }
  };
  // Declared outside the probe's scope so the context outlives the probe and is closed only when
  // the test ends, after the packet below is freed.
  std::unique_ptr<AVFormatContext, TClose> owner(ic);
  ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
  {
    TAVProbe probe;
    // Attaching a borrowed handle sets the stream count and file name from the context without
    // reopening the file.
    probe.SetFileHandle(ic);
    EXPECT_EQ(probe.FileHandle(), ic);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FileName(), mp4);
    EXPECT_TRUE(probe.IsVideoStream(0));
    EXPECT_NE(probe.FileInfoText().find("Stream #1"), std::string::npos);
    // Seek, Decode and stepping all need to seek, and each one throws as well as logging a warning
    // rather than touching the lent context.
    for (auto op : {+[](TAVProbe& p) { p.Seek(0); }, +[](TAVProbe& p) { p.Decode(); },
                    +[](TAVProbe& p) { p.DecodePreviousFrame(); }}) {
      ClearLog();
      try {
        op(probe);
        ADD_FAILURE() << "no exception";
      } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
      }
      EXPECT_TRUE(Logged(&probe, llWarning, "file cannot be seeked, handle is readonly."));
    }
    // Detaching returns the probe to the unloaded state; reattaching the same context works again.
    probe.SetFileHandle(nullptr);
    EXPECT_EQ(probe.StreamCount(), -1);
    probe.SetFileHandle(ic);
    EXPECT_EQ(probe.StreamCount(), 2);
  }
  // Still open and readable after the probe is gone.
  TPacketPtr pkt(ff::av_packet_alloc());
  // Reading a packet after the probe is destroyed shows the probe did not close the lent context.
  EXPECT_GE(ff::av_read_frame(ic, pkt.get()), 0);
}
