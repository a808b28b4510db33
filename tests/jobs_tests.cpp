// The job list's rules without the engine: column texts, option slots, numbering, moving,
// renaming and the selectors' edits of a row.
#include <gtest/gtest.h>

#include "jobs/JobList.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"
#include "tests/support/TestSupport.h"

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

// A row whose columns 9 and 10 hold the format with its default entries.
void SetFormat(TJobList& list, int row, presets::TFormatChoice format) {
  list.Row(row)[jcFormatCode] = std::to_string(presets::FormatCode(format));
  list.Row(row)[jcSelectorIndexes] =
      presets::SelectorIndexString(presets::DefaultPresetIndexes(format));
}

TEST(JobListEdit, RenameTakesTheRowsFormatExtensionAndAFreeName) {
  testsupport::TTempDir out;
  testsupport::WriteFile(out.File("taken.mp3"), "x");
  struct TCase {
    const char* name;
    presets::TFormatChoice format;
    bool overwrite;
    bool renamed;
    const char* output;
  };
  // clang-format off
  const TCase cases[] = {
    {"movie", {0, 10}, false, true,  "movie.flac"},
    {"movie", {0, 0},  false, true,  "movie.mp3"},
    {"a b",   {0, 0},  false, true,  "a b.mp3"},
    {"taken", {0, 0},  false, true,  "taken_1.mp3"},  // a file of that name exists
    {"taken", {0, 0},  true,  true,  "taken.mp3"},    // ... and may be replaced
    {"f1",    {0, 10}, false, true,  "f1_1.flac"},    // another row writes f1.flac
    {"f1",    {0, 10}, true,  true,  "f1_1.flac"},    // even when overwriting
    {"",      {0, 10}, false, false, "f2.flac"},
  };
  // clang-format on
  for (const auto& c : cases) {
    TJobList list = ListOf(3);
    list.Row(0)[jcOutput] = "f1.flac";
    list.Row(1)[jcOutput] = "f2.flac";
    SetFormat(list, 1, c.format);
    EXPECT_EQ(list.Rename(1, c.name, {out.Path(), c.overwrite}), c.renamed) << c.name;
    EXPECT_EQ(list.Row(1)[jcOutput], c.output) << c.name;
    if (c.renamed) {
      EXPECT_EQ(list.SlotOf(1).Output.FileName, out.File(c.output)) << c.name;
    }
    EXPECT_EQ(list.Row(0)[jcOutput], "f1.flac");
  }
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

TEST(JobListEdit, AChoiceWritesItsColumnsAndAFreeName) {
  testsupport::TTempDir out;
  testsupport::WriteFile(out.File("song.flac"), "x");
  TJobList list = ListOf(3);
  list.Row(0)[jcOutput] = "song.mp3";
  list.Row(2)[jcOutput] = "song_1.flac";
  SetFormat(list, 0, {0, 0});
  const presets::TFormatChoice flac{0, 10};
  TOutputChoice choice = DefaultChoice(flac);
  list.SetChoice(0, choice, {out.Path(), false});
  const TJobRow& r = list.Row(0);
  // song.flac exists and another row writes song_1.flac.
  EXPECT_EQ(r[jcOutput], "song_2.flac");
  EXPECT_EQ(list.SlotOf(0).Output.FileName, out.File("song_2.flac"));
  EXPECT_EQ(r[jcFormatCode], "110");
  EXPECT_EQ(r[jcAudioCodec], "flac");
  EXPECT_EQ(r[jcAudioChannels], "2");
  EXPECT_EQ(r[jcFileExt], ".flac");
  EXPECT_EQ(r[jcVideoBitrate], "-1000");
  // The entries the selectors show, not the format data's own values.
  EXPECT_EQ(r[jcAudioBitrate], "192000");
  EXPECT_EQ(r[jcSampleRate], "48000");
  EXPECT_EQ(r[jcDisableVideo], "True");
  EXPECT_EQ(r[jcSelectorIndexes],
            presets::SelectorIndexString(presets::DefaultPresetIndexes(flac)));
  for (TJobColumn c : {jcVideoCodec, jcVideoTag, jcFrameSize, jcFrameRate, jcAspectRatio,
                       jcTargetType, jcNormType})
    EXPECT_EQ(r[c], "") << c;
  EXPECT_EQ(RowChoice(r), choice);

  // "256 kbps", entry 15 of the audio bit-rate list: its column and digits 5 and 6 of column 10;
  // the name stays, the format being the same.
  choice.Texts[presets::psAudioBitrate] = "256 kbps";
  list.SetChoice(0, choice, {out.Path(), false});
  EXPECT_EQ(r[jcAudioBitrate], "256000");
  EXPECT_EQ(r[jcSelectorIndexes].substr(4, 2), "15");
  EXPECT_EQ(r[jcOutput], "song_2.flac");
  EXPECT_EQ(RowChoice(r), choice);
  // The other rows are untouched.
  EXPECT_EQ(list.Row(1)[jcAudioBitrate], "");
  EXPECT_EQ(list.Row(1)[jcSelectorIndexes], "");
  EXPECT_EQ(list.Row(2)[jcOutput], "song_1.flac");
}

}  // namespace
