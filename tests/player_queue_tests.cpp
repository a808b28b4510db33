// The player's queues and clocks, without SDL: packet queue, picture ring, event queue, the
// picture pacing, the sound size correction and the display rectangle.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/FFmpegLoader.h"
#include "media/player/Clocks.h"
#include "media/player/PacketQueue.h"
#include "media/player/PictureQueue.h"
#include "media/player/PlayEventQueue.h"

using namespace player;

namespace {

class PlayerQueueTest : public testing::Test {
 protected:
  // Loads the libraries once for the suite, because every test calls into them through ff::.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kEngineLibraries)); }
  // Allocates a packet with `size` payload bytes; the caller frees it.
  static AVPacket* Packet(int size, int64_t pts) {
    AVPacket* p = ff::av_packet_alloc();
    ff::av_new_packet(p, size);
    p->pts = pts;
    return p;
  }
};

TEST_F(PlayerQueueTest, PacketQueueKeepsOrderSizesAndTheFlushMarker) {
  TPacketQueue q;
  q.Start();
  AVPacket* a = Packet(100, 1);
  AVPacket* b = Packet(50, 2);
  ASSERT_TRUE(q.Put(a));
  ASSERT_TRUE(q.PutFlush());
  ASSERT_TRUE(q.Put(b));
  ASSERT_TRUE(q.PutEmpty(3));
  EXPECT_EQ(q.Count(), 4);
  // Size counts payload bytes plus kPacketNodeSize for each entry, markers included: 100 + 50 + 4
  // nodes.
  EXPECT_EQ(q.Size(), 100 + 50 + 4 * kPacketNodeSize);
  // The queue took the references: the caller's packets are empty.
  EXPECT_EQ(a->buf, nullptr);
  AVPacket* out = ff::av_packet_alloc();
  // With false, Get does not wait: it returns 1 when a packet is taken and 0 when the queue is
  // empty.
  ASSERT_EQ(q.Get(out, false), 1);
  EXPECT_EQ(out->pts, 1);
  EXPECT_EQ(out->size, 100);
  ASSERT_EQ(q.Get(out, false), 1);
  EXPECT_TRUE(IsFlushPacket(out));
  ASSERT_EQ(q.Get(out, false), 1);
  EXPECT_EQ(out->pts, 2);
  ASSERT_EQ(q.Get(out, false), 1);
  EXPECT_TRUE(IsEmptyPacket(out));
  // The empty marker carries the stream index given to PutEmpty.
  EXPECT_EQ(out->stream_index, 3);
  EXPECT_EQ(q.Get(out, false), 0);
  EXPECT_EQ(q.Size(), 0);
  ff::av_packet_free(&out);
  ff::av_packet_free(&a);
  ff::av_packet_free(&b);
}

TEST_F(PlayerQueueTest, AbortWakesABlockedTakerAndRefusesPackets) {
  TPacketQueue q;
  q.Start();
  int result = 2;
  std::thread taker([&] {
    AVPacket* out = ff::av_packet_alloc();
    result = q.Get(out, true);
    ff::av_packet_free(&out);
  });
  // Gives the taker time to block in Get(out, true) before Abort wakes it with -1.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  q.Abort();
  taker.join();
  EXPECT_EQ(result, -1);
  AVPacket* p = Packet(10, 0);
  // After Abort the queue refuses packets until Start is called again.
  EXPECT_FALSE(q.Put(p));
  EXPECT_EQ(q.Count(), 0);
  ff::av_packet_free(&p);
  q.Start();
  EXPECT_TRUE(q.PutFlush());
}

TEST_F(PlayerQueueTest, RingQueueWrapsAndClearForgetsEntries) {
  // A ring of two slots, used under its own lock. After two pushes it is full; the pop frees a
  // slot, and the third write lands in the freed slot, so the read slot moves on to 2 and the next
  // one holds 3.
  TRingQueue<int, 2> q;
  std::lock_guard lock(q.Lock());
  q.WriteSlot() = 1;
  q.Push();
  q.WriteSlot() = 2;
  q.Push();
  EXPECT_EQ(q.Size(), 2);
  EXPECT_EQ(q.ReadSlot(), 1);
  EXPECT_EQ(q.Slot(1), 2);
  q.Pop();
  q.WriteSlot() = 3;
  q.Push();
  EXPECT_EQ(q.ReadSlot(), 2);
  EXPECT_EQ(q.Slot(1), 3);
  // Clear forgets both entries, so the next write is the next one read.
  q.Clear();
  EXPECT_EQ(q.Size(), 0);
  q.WriteSlot() = 4;
  q.Push();
  EXPECT_EQ(q.ReadSlot(), 4);
}

TEST_F(PlayerQueueTest, FlipTurnsEveryPlaneUpsideDown) {
  AVFrame* f = ff::av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 4;
  f->height = 6;
  ASSERT_GE(ff::av_frame_get_buffer(f, 0), 0);
  // A 4x6 YUV420P frame has 6 luma rows and 3 chroma rows. The first byte of each row is set to
  // its row number (chroma 10 to 12), so after the flip row y holds 5 - y and 12 - y.
  for (int y = 0; y < 6; ++y) f->data[0][y * f->linesize[0]] = static_cast<uint8_t>(y);
  for (int y = 0; y < 3; ++y) f->data[1][y * f->linesize[1]] = static_cast<uint8_t>(10 + y);
  FlipVertically(f);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(f->data[0][y * f->linesize[0]], 5 - y);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(f->data[1][y * f->linesize[1]], 12 - y);
  ff::av_frame_free(&f);
}

std::vector<TPlayEventItem> Drain(TPlayEvent& q) {
  std::vector<TPlayEventItem> out;
  TPlayEventItem item;
  while (q.Pop(item)) out.push_back(item);
  return out;
}

TEST(PlayEventQueueTest, SameKindReplacesTheNewestWaitingEvent) {
  TPlayEvent q;
  // Ten pushes of one kind leave a single event holding the last value, 9000.
  for (int i = 0; i < 10; ++i) q.Push(pePosition, i * 1000);
  EXPECT_TRUE(q.Event().IsSet());
  auto got = Drain(q);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Value, 9000);
  // The signal is set while events wait and cleared once all of them are taken.
  EXPECT_FALSE(q.Event().IsSet());
}

TEST(PlayEventQueueTest, AlternatingKindsKeepTheNewestNineInOrder) {
  struct TCase {
    int pushed;
    int delivered;
    int firstValue;
  };
  // clang-format off
  const TCase cases[] = {
    {9,  9, 0},
    {10, 9, 1},
    {14, 9, 5},
  };
  // clang-format on
  for (const TCase& c : cases) {
    TPlayEvent q;
    // Alternating kinds are never replaced, and only the newest nine are kept: 10 pushes drop
    // value 0, 14 pushes drop 0 to 4, so the first one delivered is 5.
    for (int i = 0; i < c.pushed; ++i) q.Push(i % 2 ? peState : pePosition, i);
    auto got = Drain(q);
    ASSERT_EQ(static_cast<int>(got.size()), c.delivered) << c.pushed;
    for (int i = 0; i < c.delivered; ++i) {
      EXPECT_EQ(got[i].Value, c.firstValue + i);
      EXPECT_EQ(got[i].Kind, (c.firstValue + i) % 2 ? peState : pePosition);
    }
  }
}

TEST(PlayEventQueueTest, ReplacementOnlyTouchesTheNewest) {
  TPlayEvent q;
  q.Push(pePosition, 1);
  q.Push(peState, psPause);
  q.Push(pePosition, 2);
  // Only the newest event is replaced: 2 becomes 3, while position 1, behind the state event,
  // stays.
  q.Push(pePosition, 3);
  auto got = Drain(q);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Value, 1);
  EXPECT_EQ(got[1].Kind, peState);
  EXPECT_EQ(got[2].Value, 3);
}

TEST(PlayerClockTest, AudioClockSubtractsWhatIsStillToBePlayed) {
  // 44100 Hz stereo: 176400 bytes a second.
  EXPECT_DOUBLE_EQ(AudioClockAt(10.0, 17640, 2, 44100), 9.9);
  EXPECT_DOUBLE_EQ(AudioClockAt(3.0, 0, 1, 48000), 3.0);
}

TEST(PlayerClockTest, VideoClockFreezesWhilePausedAndStartsAtTheFileStart) {
  // While paused the clock is the stored 4.0; playing, it is the drift plus the time: -96 + 100.5
  // = 4.5.
  EXPECT_DOUBLE_EQ(VideoClockAt(true, 4.0, -96.0, 0, 100.0), 4.0);
  EXPECT_DOUBLE_EQ(VideoClockAt(false, 4.0, -96.0, 0, 100.5), 4.5);
  // With no time stamp, a start of 1500000 µs reads as 1.5 s.
  EXPECT_DOUBLE_EQ(VideoClockAt(false, 0, 0, 1500000, 100.0), 1.5);
}

TEST(PlayerClockTest, MasterFollowsTheSyncTypeAndTheOpenStreams) {
  EXPECT_EQ(MasterSource(AV_SYNC_AUDIO_MASTER, true, true), csAudio);
  // The master falls back to the stream that is open: audio to video without audio, video to audio
  // without video.
  EXPECT_EQ(MasterSource(AV_SYNC_AUDIO_MASTER, false, true), csVideo);
  EXPECT_EQ(MasterSource(AV_SYNC_VIDEO_MASTER, true, true), csVideo);
  EXPECT_EQ(MasterSource(AV_SYNC_VIDEO_MASTER, true, false), csAudio);
  EXPECT_EQ(MasterSource(AV_SYNC_EXTERNAL_CLOCK, true, true), csExternal);
}

TEST(PlayerClockTest, FrameTimerPacesByPictureDurationAndCatchesUpWithTheMaster) {
  struct TCase {
    bool sync;
    double diff;
    double expectedDelay;
  };
  // clang-format off
  const TCase cases[] = {
    {false,  5.0,  0.04},  // the video leads itself
    {true,   0.0,  0.04},  // in step
    {true,  -0.2,  0.0},   // late: show at once
    {true,   0.2,  0.08},  // early: wait twice as long
    {true,  20.0,  0.04},  // beyond any sync: ignore
  };
  // clang-format on
  for (const TCase& c : cases) {
    TFrameTimer t;
    t.Reset(100.0);
    // Each case starts the timer at 100. The first picture sets the base, and the second, 0.04
    // later, gives the delay. Without sync the difference is ignored. Late by 0.2 gives no wait,
    // early by 0.2 doubles the wait to 0.08, and a difference of 20 is beyond sync and leaves
    // 0.04.
    t.NextTarget(1.0, c.sync, 0, 100.0);  // first picture: no previous delay
    double start = t.frame_timer;
    double target = t.NextTarget(1.04, c.sync, c.diff, 100.0);
    EXPECT_NEAR(target - start, c.expectedDelay, 1e-9) << c.diff;
  }
  // A jump in time stamps reuses the last good delay.
  TFrameTimer t;
  t.Reset(0);
  t.NextTarget(1.0, false, 0, 0);
  t.NextTarget(1.04, false, 0, 0);
  double before = t.frame_timer;
  // The jump from 1.04 to 50 would give a 48.96 s delay; the last good 0.04 is used instead.
  EXPECT_NEAR(t.NextTarget(50.0, false, 0, 0) - before, 0.04, 1e-9);
  // Left behind by a stall: the next picture is due one delay after now, not long ago.
  TFrameTimer late;
  late.Reset(10.0);
  late.NextTarget(1.0, false, 0, 10.0);
  late.NextTarget(1.04, false, 0, 10.0);
  // The timer, near 10.04, is far behind the time 10.5, so it moves to 10.5 + 0.04. At 10.55 it is
  // not far behind, so it keeps stepping: 10.54 + 0.04 = 10.58.
  EXPECT_NEAR(late.NextTarget(1.08, false, 0, 10.5), 10.54, 1e-9);
  EXPECT_NEAR(late.NextTarget(1.12, false, 0, 10.55), 10.58, 1e-9);
}

TEST(PlayerClockTest, AudioSizeCorrectionWaitsForTwentyDifferencesAndStaysWithinTenPercent) {
  TAudioDiff d;
  d.Reset(44100);
  const int size = 4096;  // 1024 stereo frames
  // Until kAudioDiffAvgCount differences are averaged, the size is returned as it is.
  for (int i = 0; i < kAudioDiffAvgCount; ++i) EXPECT_EQ(d.WantedSize(size, 0.5, 44100, 4), size);
  int ahead = d.WantedSize(size, 0.5, 44100, 4);
  // 0.5 s ahead is capped at +10% of the 1024 frames: 1126 frames of 4 bytes, 4504.
  EXPECT_EQ(ahead, 1024 * 110 / 100 * 4);
  TAudioDiff e;
  e.Reset(44100);
  for (int i = 0; i < kAudioDiffAvgCount; ++i) e.WantedSize(size, -0.5, 44100, 4);
  // Behind, the cap is -10%: 1024 * 90 / 100 = 921 whole frames, 3684 bytes.
  EXPECT_EQ(e.WantedSize(size, -0.5, 44100, 4), 1024 * 90 / 100 * 4);
  // Small differences leave the size alone; a huge one resets the average.
  TAudioDiff f;
  f.Reset(44100);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(f.WantedSize(size, 0.001, 44100, 4), size);
  EXPECT_EQ(f.WantedSize(size, 50.0, 44100, 4), size);
  // A 50 s difference restarts the averaging from zero.
  EXPECT_EQ(f.avg_count, 0);
}

TEST(PlayerClockTest, UnpauseMovesTheFrameTimerByThePausedTime) {
  TPauseClock c{10.0, 10.0 - 100.0};  // picture at 10 s shown at library time 100 s
  double frameTimer = 100.04;
  // The picture was shown at time 100 (10 - (-90)), so 5 s passed while paused. The frame timer
  // moves by those 5 s, and the time stamp becomes -90 + 105 = 15.
  AdjustForUnpause(c, frameTimer, false, 105.0);  // five seconds paused
  EXPECT_NEAR(frameTimer, 105.04, 1e-9);
  EXPECT_NEAR(c.video_current_pts, 15.0, 1e-9);
  EXPECT_NEAR(c.video_current_pts_drift, -90.0, 1e-9);
}

TEST(PlayerDisplayTest, AspectRectangleKeepsRatioEvenSizesAndCentres) {
  struct TCase {
    int areaW, areaH;
    double aspect;
    TRect expected;
  };
  // clang-format off
  const TCase cases[] = {
    {640, 480, 4.0 / 3,  {0,   0,  640, 480}},
    {640, 480, 16.0 / 9, {0,   60, 640, 360}},
    {640, 480, 1.0,      {80,  0,  480, 480}},
    {301, 201, 1.5,      {0,   0,  301, 200}},  // the width kept, the height made even
  };
  // clang-format on
  for (const TCase& c : cases) {
    // Each case checks fit and centring. 16:9 in 640x480 gives 640x360 at y = (480 - 360) / 2 =
    // 60. 1:1 gives 480x480 at x 80. 301 / 1.5 = 200.67, made even to 200, at y 0.
    TRect r = AspectRect(0, 0, c.areaW, c.areaH, c.aspect);
    EXPECT_EQ(r.x, c.expected.x) << c.areaW << "x" << c.areaH << " " << c.aspect;
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
  // A 0/1 sample aspect counts as square: 320/240. A 2:1 sample aspect doubles the width: 640/240.
  EXPECT_DOUBLE_EQ(PictureAspect(0, AVRational{0, 1}, 320, 240, 640, 360), 320.0 / 240);
  EXPECT_DOUBLE_EQ(PictureAspect(0, AVRational{2, 1}, 320, 240, 640, 360), 640.0 / 240);
  // A positive given aspect wins as it is; a negative one falls back to the ratio of the last two
  // sizes, 640/360.
  EXPECT_DOUBLE_EQ(PictureAspect(2.5f, AVRational{1, 1}, 320, 240, 640, 360), 2.5);
  EXPECT_DOUBLE_EQ(PictureAspect(-1, AVRational{1, 1}, 320, 240, 640, 360), 640.0 / 360);
}

}  // namespace
