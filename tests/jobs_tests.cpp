// The job list's rules without the engine: column texts, option slots, numbering, moving,
// renaming and the selectors' edits of a row.
#include <gtest/gtest.h>

#include "jobs/JobList.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

using namespace jobs;

namespace {

TEST(JobTexts, SecToDate) {
  struct TCase {
    int64_t seconds;
    const char* text;
  };
  // clang-format off
  const TCase cases[] = {
    {0,      "00:00:00"},
    {59,     "00:00:59"},
    {3725,   "01:02:05"},
    {86399,  "23:59:59"},
    {90000,  "01:00:00"},  // hours wrap at 24
    {360000, "04:00:00"},  // and beyond two digits of hours
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(SecToDate(c.seconds), c.text) << c.seconds;
}

TEST(JobTexts, DurationIsNotAvailableUnlessPositive) {
  EXPECT_EQ(DurationText(3725'999'999), "01:02:05");
  EXPECT_EQ(DurationText(999'999), "00:00:00");
  for (int64_t d : {int64_t{0}, int64_t{-1}, INT64_MIN}) EXPECT_EQ(DurationText(d), "N/A") << d;
}

TEST(JobTexts, SizeInMegabytesRoundsHalvesToEven) {
  struct TCase {
    int64_t bytes;
    const char* text;
  };
  // clang-format off
  const TCase cases[] = {
    {10485760,    "10MB"},
    {1000000,     "0.95MB"},
    {0,           "0MB"},
    {1572864,     "1.5MB"},     // one decimal when the second is 0
    {131072,      "0.12MB"},    // 12.5 hundredths: down to the even 12
    {393216,      "0.38MB"},    // 37.5 hundredths: up to the even 38
    {12949000,    "12.35MB"},
    {5368709120,  "5120MB"},    // beyond 32 bits
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(JobColumns, TwentyFiveWithHiddenDataColumns) {
  auto columns = JobColumns();
  ASSERT_EQ(columns.size(), static_cast<size_t>(kJobColumnCount));
  EXPECT_STREQ(columns[jcInput].Caption, "输入文件");
  EXPECT_STREQ(columns[jcConvertedSize].Caption, "转换大小");
  EXPECT_STREQ(columns[jcNormType].Caption, "NormType");
  // Shown: 0 to 4, 6 and 7; everything else carries data only.
  for (int c = 0; c < kJobColumnCount; ++c)
    EXPECT_EQ(columns[c].Width > 0, c <= jcProgress || c == jcTime || c == jcConvertedSize) << c;
}

// A list of rows numbered 1..n whose input is "f<i>".
TJobList ListOf(int n) {
  TJobList list;
  for (int i = 0; i < n; ++i) {
    TJobRow row;
    row[jcInput] = "f" + std::to_string(i + 1);
    row[jcRowNumber] = std::to_string(i + 1);
    TOutputOptions out;
    out.FileName = "/out/f" + std::to_string(i + 1) + ".flac";
    list.Append(row, {}, out);
  }
  return list;
}

std::string Inputs(const TJobList& list) {
  std::string s;
  for (int i = 0; i < list.Count(); ++i)
    s += list.Row(i)[jcInput] + "#" + list.Row(i)[jcRowNumber] + "@" +
         std::to_string(list.Row(i).Slot) + " ";
  return s;
}

TEST(OptionSlots, RemovedSlotsStayUnusedUntilCleared) {
  TJobList list = ListOf(3);
  EXPECT_EQ(Inputs(list), "f1#1@0 f2#2@1 f3#3@2 ");
  EXPECT_EQ(list.Remove(1), 1);  // engine task 1
  EXPECT_EQ(list.Slots().Status(1), ssRemoved);
  TJobRow row;
  row[jcInput] = "f4";
  row[jcRowNumber] = "3";
  EXPECT_EQ(list.Row(list.Append(row, {}, {})).Slot, 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Slots().Count(), 0);
  EXPECT_EQ(list.Row(list.Append(row, {}, {})).Slot, 0);
}

TEST(OptionSlots, GrowBeyondFiveHundredAndOne) {
  TJobList list = ListOf(600);
  EXPECT_EQ(list.Row(599).Slot, 599);
  EXPECT_EQ(list.SlotOf(599).Output.FileName, "/out/f600.flac");
  EXPECT_EQ(list.SlotOf(599).Status, ssInUse);
}

TEST(JobListEdit, RemovingRenumbersTheRowsAfterIt) {
  struct TCase {
    int remove;
    int task;
    const char* after;
  };
  // clang-format off
  const TCase cases[] = {
    {1,  1,  "f1#1@0 f3#2@2 "},
    {0,  0,  "f2#1@1 f3#2@2 "},
    {2,  2,  "f1#1@0 f2#2@1 "},
    {3,  -1, "f1#1@0 f2#2@1 f3#3@2 "},
    {-1, -1, "f1#1@0 f2#2@1 f3#3@2 "},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobList list = ListOf(3);
    EXPECT_EQ(list.Remove(c.remove), c.task) << c.remove;
    EXPECT_EQ(Inputs(list), c.after) << c.remove;
  }
}

TEST(JobListEdit, RowNumbersFollowTheTasksAfterMovesAndRemovals) {
  // Moved rows keep their numbers: removing the row of task 0, now shown second, renumbers by
  // task, not by position.
  TJobList list = ListOf(3);
  ASSERT_TRUE(list.Move(0, +1));
  EXPECT_EQ(Inputs(list), "f2#2@1 f1#1@0 f3#3@2 ");
  EXPECT_EQ(list.Remove(1), 0);
  EXPECT_EQ(Inputs(list), "f2#1@1 f3#2@2 ");
}

TEST(JobListEdit, MovingAtTheEndsDoesNothing) {
  struct TCase {
    int row;
    int direction;
    bool moved;
    const char* after;
  };
  // clang-format off
  const TCase cases[] = {
    {0,  -1, false, "f1#1@0 f2#2@1 f3#3@2 "},
    {2,  +1, false, "f1#1@0 f2#2@1 f3#3@2 "},
    {1,  -1, true,  "f2#2@1 f1#1@0 f3#3@2 "},
    {1,  +1, true,  "f1#1@0 f3#3@2 f2#2@1 "},
    {-1, +1, false, "f1#1@0 f2#2@1 f3#3@2 "},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobList list = ListOf(3);
    EXPECT_EQ(list.Move(c.row, c.direction), c.moved) << c.row << c.direction;
    EXPECT_EQ(Inputs(list), c.after) << c.row << c.direction;
  }
}

TEST(JobListEdit, RenameTakesTheExtensionOfTheFormatTitle) {
  struct TCase {
    const char* name;
    const char* title;
    bool renamed;
    const char* output;
  };
  // clang-format off
  const TCase cases[] = {
    {"movie", "FLAC-音频格式(*.flac)",             true,  "movie.flac"},
    {"movie", "MP3 - MPEG Layer-3音频格式(*.mp3)",  true,  "movie.mp3"},
    {"movie", "RealMedia视频格式(*.rm)",            true,  "movie.rm"},
    {"movie", "RealAudio音频格式(*.ra)",            true,  "movie.ra"},
    {"movie", "AIFF音频格式(*.aiff)",               true,  "movie.aiff"},
    {"movie", "MPEG视频(*.mpeg)",                   true,  "movie.mpeg"},
    {"a b",   "MP4视频(*.mp4)",                     true,  "a b.mp4"},
    {"",      "FLAC-音频格式(*.flac)",             false, "f2.flac"},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobList list = ListOf(3);
    list.Row(1)[jcOutput] = "f2.flac";
    EXPECT_EQ(list.Rename(1, c.name, c.title, "/out"), c.renamed) << c.title;
    EXPECT_EQ(list.Row(1)[jcOutput], c.output) << c.title;
    EXPECT_EQ(list.SlotOf(1).Output.FileName, std::string("/out/") + c.output) << c.title;
    EXPECT_EQ(list.Row(0)[jcOutput], "");
  }
  EXPECT_EQ(RenameExtension("(x)"), "");
}

TEST(JobListEdit, SelectorsReadBackFromColumnsNineAndTen) {
  TJobList list = ListOf(1);
  struct TCase {
    const char* code;
    const char* indexes;
    bool hasChoice;
    presets::TFormatChoice choice;
    bool hasIndexes;
  };
  // clang-format off
  const TCase cases[] = {
    {"110",  "001513000203", true,  {0, 10}, true},
    {"2005", "000000000000", true,  {19, 5}, true},
    {"abc",  "001513000203", false, {},      true},
    {"110",  "0015",         true,  {0, 10}, false},
    {"99",   "0015130002xx", false, {},      false},
  };
  // clang-format on
  for (const auto& c : cases) {
    list.Row(0)[jcFormatCode] = c.code;
    list.Row(0)[jcSelectorIndexes] = c.indexes;
    TRowSelectors s = list.Selectors(0);
    ASSERT_EQ(s.Choice.has_value(), c.hasChoice) << c.code;
    if (c.hasChoice) {
      EXPECT_EQ(*s.Choice, c.choice) << c.code;
    }
    ASSERT_EQ(s.Indexes.has_value(), c.hasIndexes) << c.indexes;
  }
  list.Row(0)[jcSelectorIndexes] = "011513000203";
  auto indexes = *list.Selectors(0).Indexes;
  EXPECT_EQ(indexes[presets::psResolution], 1);
  EXPECT_EQ(indexes[presets::psVideoBitrate], 15);
  EXPECT_EQ(indexes[presets::psAudioBitrate], 13);
  EXPECT_EQ(indexes[presets::psAspectMode], 0);
  EXPECT_EQ(indexes[presets::psFrameRate], 2);
  EXPECT_EQ(indexes[presets::psSampleRate], 3);
}

TEST(JobListEdit, FormatAndParameterChangesWriteTheirColumns) {
  TJobList list = ListOf(2);
  list.Row(0)[jcOutput] = "song.mp3";
  list.Row(0)[jcFormatCode] = "100";
  list.Row(0)[jcSelectorIndexes] = "000010000000";
  const presets::TFormatChoice flac{0, 10};
  presets::TCurrentSettings s;
  s.Video_AddFileName = "/in/song.wav";
  ASSERT_TRUE(presets::ApplyFormatData(s, flac, "/out", true));
  list.WriteFormat(0, s, presets::TitleExtension(presets::FormatAt(flac)->Title), flac);
  const TJobRow& r = list.Row(0);
  EXPECT_EQ(r[jcOutput], "song.flac");
  EXPECT_EQ(r[jcFormatCode], "110");
  EXPECT_EQ(r[jcAudioCodec], "flac");
  EXPECT_EQ(r[jcAudioChannels], "2");
  EXPECT_EQ(r[jcFileExt], ".flac");
  EXPECT_EQ(r[jcVideoBitrate], "-1");
  EXPECT_EQ(r[jcAudioBitrate], "128000");
  EXPECT_EQ(r[jcSampleRate], "48000");
  EXPECT_EQ(r[jcDisableVideo], "True");
  for (TJobColumn c : {jcVideoCodec, jcVideoTag, jcFrameSize, jcFrameRate, jcAspectRatio,
                       jcTargetType, jcNormType})
    EXPECT_EQ(r[c], "") << c;

  // "256 kbps", entry 15 of the audio bit-rate list: its column and digits 5 and 6 of column 10.
  presets::ApplyPresetText(s, presets::psAudioBitrate, "256 kbps");
  list.WriteParameter(0, presets::psAudioBitrate, 15, s);
  EXPECT_EQ(r[jcAudioBitrate], "256000");
  EXPECT_EQ(r[jcSelectorIndexes], "000015000000");
  // The other row is untouched.
  EXPECT_EQ(list.Row(1)[jcAudioBitrate], "");
  EXPECT_EQ(list.Row(1)[jcSelectorIndexes], "");
}

}  // namespace
