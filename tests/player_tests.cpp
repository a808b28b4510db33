// The preview player end to end, headless: SDL's dummy video driver with a window of the
// player's own, and SDL's disk audio driver, which writes what would be heard to a file.
// The main fixture is a video whose frame n has the luma 16 + n, so the frame number can be
// read back from any picture.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "base/AVErrors.h"
#include "base/FFmpegLoader.h"
#include "media/player/FFPlayer.h"
#include "media/player/Playback.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

int ThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// The frame number of a picture of the numbered fixture, from the red value of its centre.
int FrameNumber(platform::TBitmap* bmp) {
  if (!bmp || bmp->Empty()) return -1;
  uint8_t r, g, b;
  bmp->GetPixel(bmp->Width() / 2, bmp->Height() / 2, r, g, b);
  return static_cast<int>(std::lround(r * 219.0 / 255.0));
}

class PlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
    dir = new TTempDir;
    // 8 s at 25 fps, lossless, a key frame every 2 s, with a 440 Hz tone.
    ASSERT_TRUE(
        FFmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=8,format=yuv420p,"
               "geq=lum='16+N':cb=128:cr=128\" -f lavfi -i "
               "\"sine=frequency=440:sample_rate=44100:duration=8\" -c:v libx264 -qp 0 "
               "-g 50 -pix_fmt yuv420p -c:a aac -ac 2 " +
               Quote(Numbered())));
    // Top half white, bottom half black.
    ASSERT_TRUE(
        FFmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=1,"
               "drawbox=x=0:y=0:w=160:h=60:c=white:t=fill\" -c:v mpeg4 -q:v 2 " +
               Quote(TopWhite())));
    // A short clip for the end of the file; two audio streams of different tones.
    ASSERT_TRUE(MakeClip(Short(), 1.5, "-c:v mpeg4 -c:a aac"));
    ASSERT_TRUE(
        FFmpeg("-f lavfi -i \"testsrc=size=160x120:rate=25:duration=3\" -f lavfi -i "
               "\"sine=frequency=440:duration=3\" -f lavfi -i \"sine=frequency=880:"
               "duration=3\" -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac " +
               Quote(TwoAudio())));
    ASSERT_TRUE(MakeTone(AudioOnly(), 3, 44100, 2, "-c:a pcm_s16le"));
    ASSERT_TRUE(MakeTone(LongMono(), 10, 44100, 1, "-c:a pcm_s16le"));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    setenv("SDL_DISKAUDIOFILE", DiskAudio().c_str(), 1);
    unlink(DiskAudio().c_str());
    player.SetOnState([this](player::TCustomPlayer*, TPlayState s) {
      std::lock_guard lock(mutex);
      states.push_back(s);
    });
  }
  void TearDown() override { player.Stop(true); }

  static std::string Numbered() { return dir->File("numbered.mp4"); }
  static std::string TopWhite() { return dir->File("topwhite.mkv"); }
  static std::string Short() { return dir->File("short.mkv"); }
  static std::string TwoAudio() { return dir->File("twoaudio.mkv"); }
  static std::string AudioOnly() { return dir->File("tone.wav"); }
  static std::string LongMono() { return dir->File("long.wav"); }
  static std::string DiskAudio() { return dir->File("disk.raw"); }

  int CountState(TPlayState s) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(states.begin(), states.end(), s));
  }
  std::vector<TPlayState> States() {
    std::lock_guard lock(mutex);
    return states;
  }
  bool WaitState(TPlayState s, int count = 1, std::chrono::milliseconds limit = 10s) {
    return ServeUntil([&] { return CountState(s) >= count; }, limit);
  }

  static TTempDir* dir;
  TFFPlayer player;
  std::mutex mutex;
  std::vector<TPlayState> states;
};

TTempDir* PlayerTest::dir = nullptr;

// Counted after one thread has come and gone, so a sanitizer's own helper thread is there too.
int SettledThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

TEST_F(PlayerTest, OpenOfAMissingFileFailsWithItsNameAndLeavesNoThread) {
  int threads = SettledThreadCount();
  std::string name = dir->File("missing.mp4");
  EXPECT_FALSE(player.Open(name, 0));
  EXPECT_EQ(player.LastErrMsg(), name + ": " + AVErrorText(AVERROR(ENOENT)));
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_TRUE(player.Paused());
  int64_t pts = 0;
  platform::TBitmap* bmp = player.CurrentFrame(pts);
  EXPECT_TRUE(bmp->Empty());
  EXPECT_EQ(pts, -1);
}

TEST_F(PlayerTest, PausedOpenShowsFrameZeroAndReportsThePauseAfterTheSecondPicture) {
  int64_t duration = 0;
  int frameW = 0, frameH = 0;
  player.SetOnFileOpen([&](player::TCustomPlayer*, int64_t d, int w, int h, int&, int&) {
    duration = d;
    frameW = w;
    frameH = h;
  });
  ASSERT_TRUE(player.Open(Numbered(), 0, true)) << player.LastErrMsg();
  EXPECT_NEAR(duration, 8000000, 100000);
  EXPECT_EQ(frameW, 160);
  EXPECT_EQ(frameH, 120);
  ASSERT_TRUE(WaitState(psPause));
  ASSERT_TRUE(ServeUntil(
      [&] { return !player.CurrentFrame()->Empty() && FrameNumber(player.CurrentFrame()) >= 0; }));
  std::this_thread::sleep_for(300ms);  // nothing moves while paused
  int64_t pts = -1;
  platform::TBitmap* bmp = player.CurrentFrame(pts);
  EXPECT_EQ(bmp->Width(), 160);
  EXPECT_EQ(FrameNumber(bmp), 0);
  EXPECT_EQ(pts, 0);
  EXPECT_TRUE(player.Paused());
  std::vector<TPlayState> s = States();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0], psPlay);
  EXPECT_EQ(s[1], psPause);
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
  ASSERT_TRUE(player.Open(Numbered(), 0, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitState(psPause));
  player.Seek(int64_t{5000000}, {}, true);
  EXPECT_FALSE(player.Seeking()) << FrameNumber(player.CurrentFrame());
  ASSERT_TRUE(
      ServeUntil([&] { return std::abs(FrameNumber(player.CurrentFrame()) - 125) <= 1; }, 3s))
      << FrameNumber(player.CurrentFrame());
  int64_t pts = 0;
  player.CurrentFrame(pts);
  EXPECT_NEAR(pts, 5000000, 40000);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(player.Paused());
  EXPECT_LE(std::abs(FrameNumber(player.CurrentFrame()) - 125), 1);
  EXPECT_EQ(player.PlayState(), psPause);
}

TEST_F(PlayerTest, PlayingWritesTheToneWithoutGapsAndPositionsFollowTheSound) {
  std::vector<std::pair<int64_t, int64_t>> positions;  // (position, sound bytes written)
  player.SetOnPosition([&](player::TCustomPlayer*, int64_t pts) {
    positions.emplace_back(pts, FileSize(DiskAudio()));
  });
  ASSERT_TRUE(player.Open(Numbered(), 0)) << player.LastErrMsg();
  ServeUntil([] { return false; }, 4s);
  player.Stop(true);
  EXPECT_EQ(CountState(psStop), 1);

  std::string raw = ReadFile(DiskAudio());
  const int16_t* s = reinterpret_cast<const int16_t*>(raw.data());
  size_t frames = raw.size() / 4;
  ASSERT_GT(frames, 44100u * 3);
  size_t first = 0;
  while (first < frames && std::abs(s[first * 2]) < 1000) ++first;
  ASSERT_LT(first, 44100u);  // sound within a second
  size_t end = frames - 4410;
  // No gap: never more than 2 ms of silence between the first sound and the end.
  size_t quiet = 0, longestQuiet = 0;
  int crossings = 0;
  for (size_t i = first + 1; i < end; ++i) {
    quiet = std::abs(s[i * 2]) < 50 ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
    if ((s[i * 2 - 2] < 0) != (s[i * 2] < 0)) ++crossings;
  }
  EXPECT_LT(longestQuiet, 88u);
  double seconds = static_cast<double>(end - first - 1) / 44100;
  EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 5.0);

  // The reported position follows the sound written out: the median difference between the
  // two over the first and the last second of the run moves by less than 40 ms. (Single
  // readings jump by the driver's 23 ms writes.)
  ASSERT_GT(positions.size(), 40u);
  std::vector<double> offsets;
  for (auto [pos, bytes] : positions)
    if (pos > 300000) offsets.push_back(pos / 1e6 - bytes / (4.0 * 44100));
  ASSERT_GT(offsets.size(), 30u);
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  size_t third = offsets.size() / 3;
  double early = median({offsets.begin(), offsets.begin() + third});
  double late = median({offsets.end() - third, offsets.end()});
  EXPECT_LT(std::fabs(late - early), 0.040) << early << " " << late;
}

TEST_F(PlayerTest, EndIsReportedOnceAndAgainAfterASeekBack) {
  int64_t lastPosition = -1;
  player.SetOnPosition([&](player::TCustomPlayer*, int64_t pts) { lastPosition = pts; });
  ASSERT_TRUE(player.Open(Short(), 0)) << player.LastErrMsg();
  ASSERT_TRUE(WaitState(psEnd, 1, 6s));
  ServeUntil([] { return false; }, 500ms);
  EXPECT_EQ(CountState(psEnd), 1);
  // The end is reported as the file's duration.
  EXPECT_EQ(lastPosition, player.AVProbe()->FileStreamInfo().Duration);
  player.Seek(int64_t{0}, {}, true);
  ASSERT_TRUE(WaitState(psEnd, 2, 6s));
  ServeUntil([] { return false; }, 300ms);
  EXPECT_EQ(CountState(psEnd), 2);
}

TEST_F(PlayerTest, StopReturnsSoonWhenTheReaderIsBlockedOnAFifo) {
  std::string fifo = dir->File("stalled.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string wav = ReadFile(LongMono());
  int fd = -1;
  std::thread writer([&] {
    fd = open(fifo.c_str(), O_WRONLY);
    // Four and a half seconds of sound, then the source stalls with the pipe still open.
    ASSERT_EQ(write(fd, wav.data(), 400000), 400000);
  });
  ASSERT_TRUE(player.Open(fifo, 0)) << player.LastErrMsg();
  writer.join();
  ServeUntil([] { return false; }, 1500ms);  // everything is read, the next read blocks
  auto start = std::chrono::steady_clock::now();
  player.Stop(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(CountState(psStop), 1);
  close(fd);  // the left reader ends and frees its playback
  std::this_thread::sleep_for(200ms);
  unlink(fifo.c_str());
}

TEST_F(PlayerTest, StreamSwitchReportsEachRefusalAndSwitchesAudio) {
  ASSERT_TRUE(player.Open(TwoAudio(), 0)) << player.LastErrMsg();
  EXPECT_EQ(player.VideoStreamIndex(), 0);
  int audio = player.AudioStreamIndex();
  ASSERT_TRUE(audio == 1 || audio == 2);
  struct TCase {
    std::function<void()> act;
    const char* message;
  };
  // clang-format off
  const TCase cases[] = {
    {[&] { player.SetAudioStreamIndex(0); },     "the stream type is not matched."},
    {[&] { player.SetAudioStreamIndex(7); },     "the stream index is not valid."},
    {[&] { player.SetVideoStreamIndex(-1); },    "the stream index is not valid."},
    {[&] { player.SetSubtitleStreamIndex(0); },  "the stream type is not matched."},
  };
  // clang-format on
  for (const TCase& c : cases) {
    c.act();
    EXPECT_EQ(player.LastErrMsg(), c.message);
  }
  player.SetAudioStreamIndex(3 - audio);
  EXPECT_EQ(player.AudioStreamIndex(), 3 - audio);
  player.SetSubtitleStreamIndex(-1);  // none open: nothing to do
  EXPECT_EQ(player.SubtitleStreamIndex(), -1);
  ServeUntil([] { return false; }, 300ms);
  EXPECT_FALSE(player.Paused());
}

TEST_F(PlayerTest, StreamSwitchWithoutAVideoStreamReportsTheCurrentStream) {
  ASSERT_TRUE(player.Open(AudioOnly(), 0)) << player.LastErrMsg();
  player.SetVideoStreamIndex(0);
  EXPECT_EQ(player.LastErrMsg(), "the current stream is not valid.");
  int64_t pts = 0;
  EXPECT_TRUE(player.CurrentFrame(pts)->Empty());
  EXPECT_EQ(pts, -1);
  EXPECT_EQ(player.ShowAudio(), saWave);
}

TEST_F(PlayerTest, VerticalFlipTurnsTheHookBitmapAndThePictureUpsideDown) {
  std::atomic<int> hooked{0};
  std::atomic<int> topLuma{-1}, bottomLuma{-1};
  player.SetHook(true);
  player.SetOnHook([&](player::TCustomPlayer*, platform::TBitmap* bmp, int64_t) {
    uint8_t r, g, b;
    bmp->GetPixel(bmp->Width() / 2, 10, r, g, b);
    topLuma = r;
    bmp->GetPixel(bmp->Width() / 2, bmp->Height() - 10, r, g, b);
    bottomLuma = r;
    // What the hook draws reaches the picture: a grey bar across the middle.
    for (int x = 0; x < bmp->Width(); ++x) bmp->SetPixel(x, bmp->Height() / 2, 128, 128, 128);
    ++hooked;
  });
  ASSERT_TRUE(player.Open(TopWhite(), 0, true)) << player.LastErrMsg();
  player.SetVerticalFlip(true);  // reset by the open, so set afterwards for the next pictures
  ASSERT_TRUE(WaitState(psPause));
  player.Seek(int64_t{0}, {}, true);
  ASSERT_TRUE(ServeUntil([&] { return hooked > 0 && topLuma >= 0; }));
  ServeUntil([] { return false; }, 200ms);
  EXPECT_LT(topLuma, 40);
  EXPECT_GT(bottomLuma, 200);
  platform::TBitmap* bmp = player.CurrentFrame();
  ASSERT_FALSE(bmp->Empty());
  uint8_t r, g, b;
  bmp->GetPixel(80, 10, r, g, b);
  EXPECT_LT(r, 40);
  bmp->GetPixel(80, 110, r, g, b);
  EXPECT_GT(r, 200);
  bmp->GetPixel(80, 60, r, g, b);
  EXPECT_NEAR(r, 128, 12);
  // The hook uses this test's locals: no picture may reach it once they are gone.
  player.Stop(true);
}

TEST_F(PlayerTest, OpenWhilePlayingStopsTheOldPlaybackFirst) {
  ASSERT_TRUE(player.Open(Short(), 0)) << player.LastErrMsg();
  ASSERT_TRUE(WaitState(psPlay));
  ASSERT_TRUE(player.Open(Numbered(), 0, true)) << player.LastErrMsg();
  EXPECT_EQ(player.FileName(), Numbered());
  ASSERT_TRUE(WaitState(psPause));
  std::vector<TPlayState> s = States();
  // The new playback's psPlay may still be queued when its psPause arrives, which then takes
  // its slot (same-kind replacement).
  std::vector<TPlayState> withPlay = {psPlay, psStop, psPlay, psPause};
  std::vector<TPlayState> replaced = {psPlay, psStop, psPause};
  std::vector<TPlayState> head3(s.begin(), s.begin() + std::min<size_t>(3, s.size()));
  std::vector<TPlayState> head4(s.begin(), s.begin() + std::min<size_t>(4, s.size()));
  EXPECT_TRUE(head4 == withPlay || head3 == replaced) << ::testing::PrintToString(s);
}

TEST_F(PlayerTest, PauseResumeAndStepPostOnlyRealChanges) {
  ASSERT_TRUE(player.Open(Numbered(), 0, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitState(psPause));
  player.Pause();  // already paused
  player.StepToNextFrame();
  player.StepToNextFrame();
  ASSERT_TRUE(ServeUntil([&] { return player.Paused() && CountState(psStep) == 1; }, 3s));
  int before = FrameNumber(player.CurrentFrame());
  player.Resume();
  player.Resume();  // already playing
  ServeUntil([] { return false; }, 400ms);
  EXPECT_GT(FrameNumber(player.CurrentFrame()), before);
  player.Pause();
  ServeUntil([] { return false; }, 100ms);
  EXPECT_EQ(CountState(psStep), 1);
  EXPECT_EQ(CountState(psResume), 1);
  EXPECT_EQ(CountState(psPause), 2);
}

// The playback's queues, read from the outside.
class TQueueReadingPlayer : public TFFPlayer {
 public:
  // Packets waiting in the video and the audio queue; −1 without a playback.
  std::pair<int, int> QueuedPackets() {
    std::lock_guard lock(FDataLock);
    player::TPlayback* is = FActive;
    if (!is) return {-1, -1};
    return {is->Video().Queue().Count(), is->Audio().Queue().Count()};
  }
};

TEST_F(PlayerTest, APausedPlaybackAtTheEndQueuesOneEndMarkerPerStreamUntilASeek) {
  TQueueReadingPlayer paused;
  ASSERT_TRUE(paused.Open(Short(), 0, true)) << paused.LastErrMsg();
  // The whole short clip is read while the pictures wait: every packet, then the end.
  ServeUntil([] { return false; }, 700ms);
  auto read = paused.QueuedPackets();
  ASSERT_GT(read.first, 20);  // 1.5 s at 25 pictures a second, two of them decoded
  ServeUntil([] { return false; }, 600ms);
  EXPECT_EQ(paused.QueuedPackets(), read) << "the reader keeps queueing at the end";

  // After a seek the end is met again, and marked again once.
  paused.Seek(int64_t{0}, {}, true);
  ServeUntil([] { return false; }, 700ms);
  auto again = paused.QueuedPackets();
  ServeUntil([] { return false; }, 600ms);
  EXPECT_EQ(paused.QueuedPackets(), again);
  EXPECT_LE(std::abs(again.first - read.first), 5);
  EXPECT_LE(std::abs(again.second - read.second), 5);

  // Played from there, the end still arrives.
  std::atomic<int> ends{0};
  paused.SetOnState([&](player::TCustomPlayer*, TPlayState s) { ends += s == psEnd; });
  paused.Resume();
  EXPECT_TRUE(ServeUntil([&] { return ends > 0; }, 6s));
  paused.Stop(true);
}

namespace {
std::thread RefusedThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
}  // namespace

TEST_F(PlayerTest, AReaderThatCannotStartLeavesNoThreadAndTheNextStopReturns) {
  int threads = SettledThreadCount();
  player::SetReaderThreadStarter(&RefusedThread);
  bool opened = player.Open(Numbered(), 0, true);
  player::SetReaderThreadStarter(nullptr);
  EXPECT_FALSE(opened);
  EXPECT_EQ(player.LastErrMsg(), "SDL_CreateThread() failed.");
  EXPECT_EQ(ThreadCount(), threads);  // no play thread waiting for its go-ahead
  player.Stop(true);                  // returns at once
  EXPECT_EQ(CountState(psStop), 0);
  // The player is whole: the next file opens and shows its first picture.
  ASSERT_TRUE(player.Open(Numbered(), 0, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitState(psPause));
  EXPECT_TRUE(ServeUntil([&] { return FrameNumber(player.CurrentFrame()) == 0; }));
}

TEST_F(PlayerTest, StopWithWaitingRestoresTheThreadCount) {
  int threads = SettledThreadCount();
  ASSERT_TRUE(player.Open(Numbered(), 0)) << player.LastErrMsg();
  EXPECT_GT(ThreadCount(), threads);
  ServeUntil([] { return false; }, 500ms);
  player.Stop(true);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(player.VideoStreamIndex(), -1);
  EXPECT_EQ(player.CurrentPTS(), -1);
}

}  // namespace
