// The run's status texts and estimate, on a fake clock, and the readable failure reasons.
#include <gtest/gtest.h>

#include "jobs/FailureText.h"
#include "jobs/RunStatus.h"

using namespace jobs;

namespace {

constexpr int64_t kSecond = 1000000;

}  // namespace

// The estimate is the pace so far applied to the media time still to convert; paused time is
// no working time; unknown durations do not count; nothing is promised before any work.
TEST(RunStatus, TextsAndEstimateFollowTheWorkDone) {
  TRunStatus s;
  s.Start({60 * kSecond, 60 * kSecond, -1, 60 * kSecond}, 1000 * kSecond);
  EXPECT_EQ(RunningText(s, 1000 * kSecond), "正在转换 1 / 4 · 已用 00:00:00");
  EXPECT_EQ(RunningText(s, 1005 * kSecond), "正在转换 1 / 4 · 已用 00:00:05");  // no estimate
  s.Progress(0, 30 * kSecond);
  // 30 s of 180 s done in 10 s: 150 s to go take 50 s.
  EXPECT_EQ(RunningText(s, 1010 * kSecond), "正在转换 1 / 4 · 已用 00:00:10 · 剩余约 00:00:50");
  EXPECT_EQ(s.Percent(), 16);
  s.End(0, true);
  s.Progress(1, 30 * kSecond);
  s.Pause(1020 * kSecond);
  EXPECT_EQ(RunningText(s, 1500 * kSecond), "已暂停");
  s.Resume(1500 * kSecond);
  // 90 of 180 s in 20 working seconds: 20 s to go.
  EXPECT_EQ(RunningText(s, 1500 * kSecond), "正在转换 2 / 4 · 已用 00:00:20 · 剩余约 00:00:20");
  EXPECT_EQ(s.Percent(), 50);
  s.End(1, false);  // a failed task's time is no work, neither done nor to do
  EXPECT_EQ(s.Percent(), 50);  // 60 of the 120 s left to convert
  s.End(2, true);
  s.End(3, true);
  EXPECT_EQ(s.Percent(), 100);
  EXPECT_EQ(FinishedText(s), "完成：3 个成功，1 个失败");
  s.End(3, false);  // a second end of one task changes nothing
  EXPECT_EQ(FinishedText(s), "完成：3 个成功，1 个失败");

  TRunStatus unknown;  // no duration known: the share of ended tasks
  unknown.Start({-1, 0}, 0);
  unknown.Progress(0, 5 * kSecond);
  EXPECT_EQ(RunningText(unknown, 70 * kSecond), "正在转换 1 / 2 · 已用 00:01:10");
  unknown.End(0, true);
  EXPECT_EQ(unknown.Percent(), 50);
}

TEST(FailureText, ChineseReasonFirstThenTheLibrarysWords) {
  struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
       "argument",
       "无法写入输出文件头（编码参数不正确）（Could not write header for output file #0 (incorrect "
       "codec parameters ?): Invalid argument）"},
      {"/in/a.txt: does not contain any stream",
       "文件中没有可转换的音视频流（/in/a.txt: does not contain any stream）"},
      {"Error while reading input #0: Connection reset by peer",
       "读取输入文件时出错，文件可能已损坏（Error while reading input #0: Connection reset by "
       "peer）"},
      {"/输出/歌.flac: No space left on device",
       "磁盘空间不足（/输出/歌.flac: No space left on device）"},
      {"something nobody expected", "转换时出错（something nobody expected）"},
      // The engine's own Chinese texts stand as they are, also after a Chinese file name.
      {"没有可写入的数据", "没有可写入的数据"},
      {"/音乐/管道.wav: 不是普通文件（命名管道），不能作为输入",
       "/音乐/管道.wav: 不是普通文件（命名管道），不能作为输入"},
  };
  for (const auto& k : cases) EXPECT_EQ(FailureText(k.message), k.text) << k.message;
}
