// Encoding beside decoding: the frame queue between the two threads (order, bound, errors,
// abort) and whole conversions that must write the same bytes either way, stop, pause and
// report progress.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "engine/EncodeStage.h"
#include "platform/MainThread.h"
#include "tests/pipeline_support.h"

using namespace std::chrono_literals;
using testsupport::FFmpeg;
using testsupport::FileExists;
using testsupport::Quote;
using testsupport::TTempDir;

namespace {

// A frame that carries its number in pts.
TFramePtr Numbered(int64_t n) {
  TFramePtr f(ff::av_frame_alloc());
  f->pts = n;
  return f;
}

// Holds the encoding thread inside its call until opened.
class TGate {
 public:
  // Sets FWaiting and notifies before blocking, so WaitUntilSomeoneWaits can return. It then
  // sleeps until Open sets FOpen. A gate opened before Wait returns at once, because the predicate
  // is checked first.
  void Wait() {
    std::unique_lock lock(FLock);
    FWaiting = true;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FOpen; });
  }
  // Returns once any thread has entered Wait. FWaiting is never reset, so later calls return at
  // once.
  void WaitUntilSomeoneWaits() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FWaiting; });
  }
  // FOpen is set under the lock before notifying, so a waiter cannot miss the change between its
  // predicate check and its sleep.
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  // Both flags only ever go from false to true, so one gate serves a single hold and release.
  bool FWaiting = false, FOpen = false;
};

}  // namespace

class EncodeStage : public ConverterTest {};

TEST_F(EncodeStage, FramesReachTheEncoderInOrderAndTheFlushLast) {
  std::vector<int64_t> seen;  // only the stage's thread writes it until Finish returns
  // The callback returns running totals: after n calls, n in the first field and 10·n bytes. The
  // 100 frames plus the flush call make 101 calls, hence 1010 in Written().Bytes.
  TEncodeStage stage(
      [&seen](AVFrame* f) {
        // A null frame is the flush. It is recorded as -1 so the test can check that it follows
        // all 100 numbered frames.
        seen.push_back(f ? f->pts : -1);
        return TWrittenSoFar{static_cast<double>(seen.size()), 10 * int64_t(seen.size())};
      },
      3);
  for (int i = 0; i < 100; ++i) stage.Push(Numbered(i));
  stage.Finish();
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(seen.back(), -1);
  EXPECT_EQ(stage.Written().Bytes, 1010);
}

TEST_F(EncodeStage, TheQueueHoldsNoMoreThanItsCapacity) {
  TGate gate;
  std::atomic<int> pushed{0};
  TEncodeStage stage(
      [&gate](AVFrame* f) {
        // Only frame 0 blocks, holding the encoding thread so the queue can fill behind it.
        if (f && f->pts == 0) gate.Wait();
        return TWrittenSoFar{};
      },
      4);
  std::thread producer([&] {
    for (int i = 0; i < 20; ++i) {
      stage.Push(Numbered(i));
      ++pushed;
    }
  });
  gate.WaitUntilSomeoneWaits();  // frame 0 is being encoded
  // The pause gives the producer time to overrun the bound if the stage did not hold it. The check
  // below is a ceiling, not an exact count.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(pushed.load(), 1 + 4 + 1);  // the one taken, four queued, one waiting for room
  gate.Open();
  producer.join();
  // Once the gate opens, every push completes: all 20 frames.
  EXPECT_EQ(pushed.load(), 20);
  stage.Finish();
}

TEST_F(EncodeStage, AnEncodingErrorReachesTheProducerEvenWhenItWaitsForRoom) {
  TEncodeStage stage(
      [](AVFrame* f) -> TWrittenSoFar {
        // With capacity 2 and up to 1000 pushes, the producer is still pushing when frame 5 fails,
        // so the error has to come out of Push and not only out of Finish.
        if (f && f->pts == 5) throw FFmpegException("disk full");
        return {};
      },
      2);
  std::string error;
  try {
    for (int i = 0; i < 1000; ++i) stage.Push(Numbered(i));
  } catch (const FFmpegException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "disk full");
  // Finish reports the failure again after Push has already thrown it.
  EXPECT_THROW(stage.Finish(), FFmpegException);
}

TEST_F(EncodeStage, AbortDropsWhatIsQueuedAndEndsTheThread) {
  TGate gate;
  std::atomic<int> encoded{0};
  {
    TEncodeStage stage(
        [&](AVFrame* f) {
          if (f && f->pts == 0) gate.Wait();
          ++encoded;
          return TWrittenSoFar{};
        },
        8);
    // Eight pushes fit the capacity of 8 even before the thread takes frame 0, so none of them
    // blocks.
    for (int i = 0; i < 8; ++i) stage.Push(Numbered(i));
    gate.WaitUntilSomeoneWaits();
    // Frame 0 is released from another thread about 50 ms later, because Abort blocks this one
    // until the frame under way returns.
    std::thread opener([&gate] {
      std::this_thread::sleep_for(50ms);
      gate.Open();
    });
    stage.Abort();  // waits for the frame under way, not for the queue
    opener.join();
    // Only frame 0 and at most one frame taken before the abort was seen may be encoded. The rest
    // of the queue is dropped.
    EXPECT_LE(encoded.load(), 2);
  }  // the destructor after an abort has nothing left to wait for
}

// Whole conversions with the encoder on a thread of its own.
class SideBySide : public ConverterTest {
 protected:
  // Makes a 6-second, 44.1 kHz source by merging a sine and pink noise, once per file name, and
  // reuses the file afterwards. The args pick the codec.
  static std::string Source(const std::string& name, const std::string& args) {
    std::string path = gMedia->File(name);
    if (!FileExists(path)) {
      EXPECT_TRUE(
          FFmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=6 "
                 "-f lavfi -i anoisesrc=color=pink:sample_rate=44100:duration=6:amplitude=0.2 "
                 "-filter_complex amerge=inputs=2 " +
                 args + " " + Quote(path)));
    }
    return path;
  }
  // The ASSERT_ macros here return only from this helper, so a failed setup does not stop the
  // calling test by itself.
  void Prepare(TRecordedConversion& r, const std::string& input, const std::string& output,
               TOutputOptions o, bool sideBySide, TInputOptions* in = nullptr) {
    ASSERT_TRUE(r.c.AddInputFile(input, in)) << r.c.LastErrMsg();
    ASSERT_TRUE(r.c.SetOutputFile(output, &o)) << r.c.LastErrMsg();
    r.c.SetSideBySide(sideBySide);
  }
  TTempDir dir;
};

// The bytes written are the same whichever thread encodes.
TEST_F(SideBySide, OutputsAreByteIdenticalToOneThread) {
  // rangeStart and rangeEnd default to -1. Only wav-flac-range sets them, to samples 44100 through
  // 3·44100+17 = 132317, an end that falls on no round boundary.
  struct {
    const char* name;
    std::string input;
    TOutputOptions record;
    std::string lines;
    int64_t rangeStart = -1, rangeEnd = -1;
  } cases[] = {
      {"wav-flac", Source("s.wav", "-c:a pcm_s16le"), AudioRecord("flac", 2, -1, 0), ""},
      {"mp3-flac-48k-gain", Source("s.mp3", "-c:a libmp3lame -b:a 320k"),
       AudioRecord("flac", 2, 48000, 0), "replaygain=1\r\nverify_lossless=1"},
      {"wav-mp3", Source("s.wav", "-c:a pcm_s16le"), AudioRecord("libmp3lame", 2, 44100, 192000),
       ""},
      {"wav-flac-range", Source("s.wav", "-c:a pcm_s16le"), AudioRecord("flac", 2, -1, 0), "",
       44100, 3 * 44100 + 17},
      {"m4a-aac", Source("s.m4a", "-c:a aac -b:a 128k"), AudioRecord("aac", 2, 44100, 128000), ""},
  };
  for (auto& k : cases) {
    // The extension follows the record's audio codec. Every codec other than libmp3lame and aac
    // here is flac.
    std::string ext = k.record.AudioCodec == "libmp3lame" ? "mp3"
                      : k.record.AudioCodec == "aac"      ? "m4a"
                                                          : "flac";
    std::string outs[2];
    // Side 0 encodes on the decoding thread and side 1 with the encoder on its own thread. Both
    // use the same input and options.
    for (int side = 0; side < 2; ++side) {
      TRecordedConversion r;
      TOutputOptions o = k.record;
      o.ExtOptions = k.lines;
      TInputOptions in;
      in.SampleStart = k.rangeStart;
      in.SampleEnd = k.rangeEnd;
      outs[side] = dir.File(StrFmt("%s-%d.%s", k.name, side, ext.c_str()));
      Prepare(r, k.input, outs[side], o, side == 1, &in);
      ASSERT_TRUE(r.Run()) << k.name << ": " << r.c.FatalMessage();
    }
    std::string one = testsupport::ReadFile(outs[0]), two = testsupport::ReadFile(outs[1]);
    // The size floor keeps two empty or truncated outputs from passing as identical.
    EXPECT_GT(one.size(), 1000u) << k.name;
    EXPECT_TRUE(one == two) << k.name;
  }
}

TEST_F(SideBySide, ProgressComesFromWhatTheEncoderWrote) {
  TRecordedConversion r;
  // With ReportInterval at 0, the run reports often enough for the more-than-five-calls check
  // below.
  r.c.ReportInterval = 0;
  std::string out = dir.File("progress.flac");
  Prepare(r, Source("s.wav", "-c:a pcm_s16le"), out, AudioRecord("flac", 2, -1, 0), true);
  ASSERT_TRUE(r.Run()) << r.c.FatalMessage();
  auto calls = r.Progress();
  ASSERT_GT(calls.size(), 5u);
  int64_t lastTime = 0, lastSize = 0;
  // Duration and size must never go backwards from one call to the next.
  for (const TProgressCall& p : calls) {
    EXPECT_GE(p.CurrentDuration, lastTime);
    EXPECT_GE(p.CurrentSize, lastSize);
    lastTime = p.CurrentDuration;
    lastSize = p.CurrentSize;
  }
  // The last report's size equals the finished file's. Its duration, in microseconds as 6000000
  // for the 6-second source shows, must be within 30 ms of 6 s.
  EXPECT_EQ(calls.back().CurrentSize, testsupport::FileSize(out));
  EXPECT_NEAR(calls.back().CurrentDuration, 6000000, 30000);
}

// A stop or a pause in the middle: the decoding thread halts or ends, the encoding thread with
// it, and a stopped output leaves nothing behind.
TEST_F(SideBySide, PauseAndStopMidwayEndCleanly) {
  TRecordedConversion r;
  // A 50000 interval with source-paced reading spaces the reports out, so their count tracks time
  // spent converting.
  r.c.ReportInterval = 50000;
  std::string out = dir.File("stopped.flac");
  Prepare(r, Source("s.wav", "-c:a pcm_s16le"), out, AudioRecord("flac", 2, -1, 0), true);
  r.c.ParseOption("re", "1");  // at the source's pace
  ASSERT_TRUE(r.c.StartConvert(true, platform::tpNormal));
  // Polls for up to 10 s until the progress count reaches count, and returns whether it did.
  auto wait = [&r](size_t count) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (r.Progress().size() < count && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    return r.Progress().size() >= count;
  };
  ASSERT_TRUE(wait(2));
  r.c.Pause();
  // The first 200 ms lets a report already under way arrive. After that, the count must not change
  // for 300 ms while paused.
  std::this_thread::sleep_for(200ms);
  size_t paused = r.Progress().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(r.Progress().size(), paused);
  r.c.Resume();
  ASSERT_TRUE(wait(paused + 2));
  // A stop mid-run must leave the conversion terminated, not finished, with no fatal exception and
  // one terminate call. The partial output must be removed, so the temp folder ends up empty.
  r.c.Stop(true);
  EXPECT_TRUE(r.c.Terminated());
  EXPECT_FALSE(r.c.Finished());
  EXPECT_FALSE(r.c.FatalException()) << r.c.FatalMessage();
  EXPECT_EQ(r.Terminates(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
