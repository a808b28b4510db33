/*
 * Checks the tables behind the six conversion selectors: the size of each named list, which list
 * and default entry each format at a category/position gets, whether selectors are on for formats
 * without video, and the rules that turn an entry's text into a field value. The tests also cover
 * the twelve-digit string that stores one index per selector. FindPresetList looks lists up by
 * name. FormatPresets builds a format's six selector presets from those lists, and
 * DefaultPresetTexts and DefaultPresetIndexes read each selector's default from them. Only the
 * decimal-comma test touches process state, namely LC_NUMERIC and LOCPATH.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "presets/Catalogue.h"
#include "presets/PresetLists.h"
#include "tests/support/TestSupport.h"

using namespace presets;
using testsupport::TTempDir;

namespace {

// Copies the list's const char* entries into std::string so EXPECT_EQ compares text; comparing the
// pointers themselves would not compare the entries.
std::vector<std::string> Entries(const TSelectorPreset& s) {
  return {s.List->Entries.begin(), s.List->Entries.end()};
}

}  // namespace

// Each known list name with its exact size, so a list that gains or loses an entry fails under its
// own name; R19, past the last R list here, must not be found.
TEST(PresetLists, EveryListHasItsEntryCount) {
  const std::pair<const char*, size_t> counts[] = {
      {"R1", 1},   {"R2", 28},  {"R3", 11},  {"R4", 19},  {"R5", 11},  {"R6", 7},   {"R7", 12},
      {"R8", 25},  {"R9", 13},  {"R10", 25}, {"R11", 27}, {"R12", 12}, {"R13", 28}, {"R14", 27},
      {"R15", 15}, {"R16", 18}, {"R17", 28}, {"R18", 10}, {"V1", 1},   {"V2", 8},   {"V3", 9},
      {"V4", 9},   {"V5", 15},  {"V6", 9},   {"V7", 8},   {"V8", 9},   {"V9", 11},  {"V10", 12},
      {"V11", 12}, {"V12", 12}, {"V13", 12}, {"V14", 13}, {"V15", 15}, {"V16", 16}, {"V17", 9},
      {"V18", 11}, {"V19", 10}, {"V20", 11}, {"V21", 11}, {"V22", 9},  {"V23", 10}, {"V24", 11},
      {"F1", 1},   {"F2", 12},  {"F3", 7},   {"F4", 4},   {"F5", 10},  {"A1", 17},  {"A2", 8},
      {"A3", 6},   {"A4", 5},   {"A5", 8},   {"S1", 6},   {"S2", 1},   {"S3", 4},   {"S4", 3},
      {"S5", 7},   {"M1", 1},   {"M2", 5},   {"M3", 2}};
  for (auto [name, count] : counts) {
    const TPresetList* list = FindPresetList(name);
    // ASSERT rather than EXPECT: the next line dereferences the list, so a missing one has to end
    // the test.
    ASSERT_NE(list, nullptr) << name;
    EXPECT_EQ(list->Entries.size(), count) << name;
  }
  EXPECT_EQ(FindPresetList("R19"), nullptr);
}

// R13 holds 1920*1200 at both index 24 and index 25, where R2 has 1920*1440 at 25; both copies
// must convert to the same frame size, so choosing either gives one value.
TEST(PresetLists, R13OffersDoubled1920x1200AndNo1920x1440) {
  const TPresetList* r13 = FindPresetList("R13");
  EXPECT_STREQ(r13->Entries[24], "1920*1200");
  EXPECT_STREQ(r13->Entries[25], "1920*1200");
  for (const char* e : r13->Entries) EXPECT_STRNE(e, "1920*1440");
  EXPECT_EQ(FrameSizeValue(r13->Entries[24]), FrameSizeValue(r13->Entries[25]));
  // R2, the same list otherwise, has 1920*1440 in that place.
  EXPECT_STREQ(FindPresetList("R2")->Entries[25], "1920*1440");
}

TEST(PresetLists, FlacHasOnlyAudioSelectorsEnabled) {
  // FormatPresets returns an optional (compared with std::nullopt elsewhere) whose selectors are
  // indexed by TPresetSelector; format {0, 10} is the one the test name calls FLAC.
  auto p = FormatPresets({0, 10});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->NoVideo);
  // Each video selector holds a single placeholder entry and is disabled, while both audio
  // selectors stay enabled.
  EXPECT_EQ(Entries((*p)[psResolution]), std::vector<std::string>{"该格式无视频"});
  EXPECT_EQ(Entries((*p)[psVideoBitrate]), std::vector<std::string>{"无视频"});
  EXPECT_EQ(Entries((*p)[psFrameRate]), std::vector<std::string>{"无视频"});
  EXPECT_EQ(Entries((*p)[psAspectMode]), std::vector<std::string>{"无视频"});
  for (TPresetSelector s : {psResolution, psVideoBitrate, psFrameRate, psAspectMode})
    EXPECT_FALSE((*p)[s].Enabled);
  EXPECT_TRUE((*p)[psAudioBitrate].Enabled);
  EXPECT_TRUE((*p)[psSampleRate].Enabled);
  EXPECT_STREQ((*p)[psAudioBitrate].List->Name, "A1");
  // DefaultText reads the list at DefaultIndex: index 13 of list A1 is the entry "192 kbps".
  EXPECT_EQ((*p)[psAudioBitrate].DefaultIndex, 13);
  EXPECT_EQ((*p)[psAudioBitrate].DefaultText(), "192 kbps");
  // A lossless format offers the source's own rate first; the option makes it the default.
  EXPECT_STREQ((*p)[psSampleRate].List->Name, "S6");
  // S6 starts with 原始. Without the second argument the default stays at "48000", and passing true
  // moves it to entry 0.
  EXPECT_EQ((*p)[psSampleRate].List->Entries[0], std::string("原始"));
  EXPECT_EQ((*p)[psSampleRate].DefaultText(), "48000");
  EXPECT_EQ((*FormatPresets({0, 10}, true))[psSampleRate].DefaultText(), "原始");
  // Format {0, 0} still gets list S1 with the flag set, so the flag does not switch every format
  // to S6.
  EXPECT_STREQ((*FormatPresets({0, 0}, true))[psSampleRate].List->Name, "S1");
}

// One spot check: a format's category/position and the six default texts expected for it, in enum
// order (resolution, video bit rate, frame rate, audio bit rate, sample rate, aspect), so texts[s]
// lines up with DefaultPresetTexts' array.
struct TDefaultsCase {
  TFormatChoice at;
  std::array<const char*, kPresetSelectorCount> texts;  // by TPresetSelector
};

// clang-format off
const TDefaultsCase kDefaultsCases[] = {
  {{0, 0},   {"该格式无视频", "无视频",    "无视频",       "128 kbps", "44100", "无视频"}},
  {{0, 12},  {"该格式无视频", "无视频",    "无视频",       "7.4 kbps", "8000",  "无视频"}},
  {{1, 0},   {"该格式无视频", "无视频",    "无视频",       "224 kbps", "48000", "无视频"}},
  {{4, 0},   {"保持原分辨率", "816 kbps",  "25.00",        "128 kbps", "44100", "保持原视频模式"}},
  {{4, 4},   {"保持原分辨率", "1000 kbps", "保持原帧速率", "128 kbps", "44100", "保持原视频模式"}},
  {{4, 9},   {"176*144",      "128 kbps",  "12",           "12 kbps",  "8000",  "保持原视频模式"}},
  {{7, 8},   {"640*480",      "768 kbps",  "25.00",        "128 kbps", "48000", "保持原视频模式"}},
  {{7, 11},  {"640*272",      "768 kbps",  "25.00",        "128 kbps", "48000", "宽屏视频16:9模式"}},
  {{8, 4},   {"1920*1080",    "2000 kbps", "29.97",        "128 kbps", "48000", "保持原视频模式"}},
  {{10, 1},  {"1280*720",     "1600 kbps", "29.97",        "128 kbps", "22050", "保持原视频模式"}},
  {{10, 5},  {"该格式无视频", "无视频",    "无视频",       "128 kbps", "22050", "无视频"}},
  {{17, 9},  {"176*144",      "128 kbps",  "12",           "48 kbps",  "32000", "保持原视频模式"}},
  {{18, 3},  {"800*600",      "1000 kbps", "30.00",        "128 kbps", "48000", "保持原视频模式"}},
  {{19, 1},  {"3840*2160",    "1200 kbps", "30.00",        "128 kbps", "48000", "保持原视频模式"}},
  {{19, 5},  {"3840*2160",    "2500 kbps", "保持原帧速率", "128 kbps", "44100", "保持原视频模式"}},
};
// clang-format on

TEST(PresetLists, DefaultEntriesOfSpotCheckedFormats) {
  for (const TDefaultsCase& c : kDefaultsCases) {
    // The format's Title names the failing case in the output instead of a bare pair of numbers;
    // the "<< s" below adds the selector.
    SCOPED_TRACE(FormatAt(c.at)->Title);
    std::array<std::string, kPresetSelectorCount> texts = DefaultPresetTexts(c.at);
    for (int s = 0; s < kPresetSelectorCount; ++s) EXPECT_EQ(texts[s], c.texts[s]) << s;
  }
}

// Format {0, 12} uses A2. Its default "7.4 kbps" must go through the decimal rule to 7400, not
// 7000, and its sample-rate list is the single entry "8000".
TEST(PresetLists, AmrOffersOnlyItsNarrowBandRates) {
  auto p = FormatPresets({0, 12});
  EXPECT_STREQ((*p)[psAudioBitrate].List->Name, "A2");
  EXPECT_EQ((*p)[psAudioBitrate].DefaultText(), "7.4 kbps");
  EXPECT_EQ(AudioBitrateValue((*p)[psAudioBitrate].DefaultText()), 7400);
  EXPECT_EQ(Entries((*p)[psSampleRate]), std::vector<std::string>{"8000"});
}

// Walks every format of every category. The four video selectors must be enabled exactly when the
// format has video, both audio selectors must always be enabled, and each default index must lie
// below its list's size.
TEST(PresetLists, SelectorsAreOffExactlyForFormatsWithoutVideo) {
  int without = 0;
  for (int c = 0; c < kCategoryCount; ++c)
    for (int pos = 0; pos < kCategoryFormatCounts[c]; ++pos) {
      auto p = FormatPresets({c, pos});
      ASSERT_TRUE(p) << c << "/" << pos;
      bool noVideo = FormatAt({c, pos})->NoVideo;
      without += noVideo;
      for (TPresetSelector s : {psResolution, psVideoBitrate, psFrameRate, psAspectMode})
        EXPECT_EQ((*p)[s].Enabled, !noVideo) << c << "/" << pos;
      EXPECT_TRUE((*p)[psAudioBitrate].Enabled);
      EXPECT_TRUE((*p)[psSampleRate].Enabled);
      for (const TSelectorPreset& s : p->Selectors)
        EXPECT_LT(s.DefaultIndex, static_cast<int>(s.List->Entries.size()));
    }
  // Categories 0 to 3, the two SWF/FLV audio formats and the two MP3 formats of 17 and 18.
  EXPECT_EQ(without, 13 + 4 + 4 + 4 + 2 + 1 + 1);
  // Position 13 is therefore one past the end of category 0, and a negative category is rejected
  // too; both give nullopt rather than a clamped format.
  EXPECT_EQ(FormatPresets({0, 13}), std::nullopt);
  EXPECT_EQ(FormatPresets({-1, 0}), std::nullopt);
}

// Every entry reachable from any format must convert. A video bit rate gives a positive rate or
// -1000 (the value of 无视频, see the value table), and an audio bit rate gives a positive rate. An
// aspect entry gives empty for its two placeholders, or else a ratio that appears inside its own
// text, as 16:9 does in 宽屏视频16:9模式.
TEST(PresetLists, EveryEntryOfEveryListConvertsToAValue) {
  for (int c = 0; c < kCategoryCount; ++c)
    for (int pos = 0; pos < kCategoryFormatCounts[c]; ++pos) {
      auto p = FormatPresets({c, pos});
      for (const char* e : (*p)[psVideoBitrate].List->Entries)
        EXPECT_TRUE(VideoBitrateValue(e) > 0 || VideoBitrateValue(e) == -1000) << e;
      for (const char* e : (*p)[psAudioBitrate].List->Entries)
        EXPECT_GT(AudioBitrateValue(e), 0) << e;
      for (const char* e : (*p)[psAspectMode].List->Entries) {
        std::string v = AspectRatioValue(e);
        EXPECT_TRUE(v.empty() ? std::string(e) == "保持原视频模式" || std::string(e) == "无视频"
                              : std::string(e).find(v) != std::string::npos)
            << e;
      }
    }
}

// One text-to-value case. The expected value is text, because ValueOf turns the integer bit rates
// into decimals, so -1 (unreadable) and -1000 (no video) compare like every other value.
struct TValueCase {
  TPresetSelector selector;
  const char* text;
  const char* value;  // the field's text, bit rates as decimal
};

// clang-format off
const TValueCase kValueCases[] = {
  {psResolution,   "保持原分辨率",      ""},
  {psResolution,   "该格式无视频",      ""},
  {psResolution,   "640*480",           "640*480"},
  {psFrameRate,    "保持原帧速率",      ""},
  {psFrameRate,    "无视频",            ""},
  {psFrameRate,    "29.97",             "29.97"},
  {psFrameRate,    "12",                "12"},
  {psVideoBitrate, "无视频",            "-1000"},
  {psVideoBitrate, "816 kbps",          "816000"},
  {psVideoBitrate, "8 kbps",            "8000"},
  {psVideoBitrate, "4000 kbps",         "4000000"},
  {psVideoBitrate, "garbage",           "-1"},
  {psAudioBitrate, "128 kbps",          "128000"},
  {psAudioBitrate, "16 kbps",           "16000"},
  {psAudioBitrate, "4.75 kbps",         "4750"},
  {psAudioBitrate, "5.15 kbps",         "5150"},
  {psAudioBitrate, "5.9 kbps",          "5900"},
  {psAudioBitrate, "6.7 kbps",          "6700"},
  {psAudioBitrate, "7.4 kbps",          "7400"},
  {psAudioBitrate, "7.95 kbps",         "7950"},
  {psAudioBitrate, "10.2 kbps",         "10200"},
  {psAudioBitrate, "12.2 kbps",         "12200"},
  {psAudioBitrate, "2.01 kbps",         "2010"},  // 2.01 * 1000 is 2009.9999999999998
  {psAudioBitrate, "kbps",              "-1"},
  {psAudioBitrate, "",                  "-1"},
  {psSampleRate,   "44100",             "44100"},
  {psSampleRate,   "8000",              "8000"},
  {psAspectMode,   "保持原视频模式",    ""},
  {psAspectMode,   "无视频",            ""},
  {psAspectMode,   "普通视频4:3模式",   "4:3"},
  {psAspectMode,   "宽屏视频16:9模式",  "16:9"},
  {psAspectMode,   "宽屏视频37:20模式", "37:20"},
  {psAspectMode,   "宽屏视频47:20模式", "47:20"},
};
// clang-format on

std::string ValueOf(TPresetSelector s, const char* text) {
  // Sends the text to the converter of its selector. Bit rates come back as integers and are
  // written as decimal text so that every case shares one string comparison.
  switch (s) {
    case psResolution:
      return FrameSizeValue(text);
    case psVideoBitrate:
      return std::to_string(VideoBitrateValue(text));
    case psFrameRate:
      return FrameRateValue(text);
    case psAudioBitrate:
      return std::to_string(AudioBitrateValue(text));
    case psSampleRate:
      return SampleRateValue(text);
    case psAspectMode:
      return AspectRatioValue(text);
  }
  // Reached only for a value outside the six enumerators the switch covers.
  return "?";
}

TEST(PresetLists, TextToValueRules) {
  for (const TValueCase& c : kValueCases)
    EXPECT_EQ(ValueOf(c.selector, c.text), c.value) << SelectorLabel(c.selector) << c.text;
}

// Under a locale whose decimal separator is a comma, strtod("10.2") gives 10; the rule reads
// the point whatever the locale.
TEST(PresetLists, DecimalBitRatesIgnoreTheLocale) {
  // Holds a locale compiled here when the system lacks de_DE.UTF-8; it has to outlive the
  // setlocale calls that read it through LOCPATH.
  TTempDir locales;
  // Copies the current name into a std::string before changing it, because the pointer setlocale
  // returns can be overwritten by the next call.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // Falls back to building the locale with localedef into the temporary directory, with its output
  // discarded, then points LOCPATH at that directory and tries again.
  if (!comma &&
      testsupport::Run("localedef -i de_DE -f UTF-8 " +
                       testsupport::Quote(locales.File("de_DE.UTF-8")) + " >/dev/null 2>&1") == 0) {
    setenv("LOCPATH", locales.Path().c_str(), 1);
    comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
  // Proves the locale really uses a comma; under a point locale the checks below would pass
  // without testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // A locale-bound strtod would stop at the point in "10.2", giving 10 and so 10000; the rule must
  // give 10200.
  EXPECT_EQ(AudioBitrateValue("10.2 kbps"), 10200);
  EXPECT_EQ(AudioBitrateValue("4.75 kbps"), 4750);
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
}

// Two digits per selector in the stored order, which differs from the enum order: 1, 2, 15, 0, 12
// and 4 become 01 02 15 00 12 04.
TEST(PresetLists, SelectorIndexString) {
  std::array<int, kPresetSelectorCount> indexes{};
  indexes[psResolution] = 1;
  indexes[psVideoBitrate] = 2;
  indexes[psFrameRate] = 12;
  indexes[psAudioBitrate] = 15;
  indexes[psSampleRate] = 4;
  indexes[psAspectMode] = 0;
  // Order: resolution, video bit rate, audio bit rate, aspect, frame rate, sample rate.
  EXPECT_EQ(SelectorIndexString(indexes), "010215001204");
  // Parsing the string gives back the same six indexes.
  EXPECT_EQ(ParseSelectorIndexString("010215001204"), indexes);
  indexes[psResolution] = -1;
  // -1, meaning nothing chosen, is written as 00 rather than as a minus sign.
  EXPECT_EQ(SelectorIndexString(indexes).substr(0, 2), "00");
  // Each of these gives nullopt: empty, one digit short, one digit too many, a letter in the last
  // place, and a leading minus.
  for (const char* bad : {"", "01021500120", "0102150012045", "01021500120x", "-10215001204"})
    EXPECT_EQ(ParseSelectorIndexString(bad), std::nullopt) << bad;

  // Only one two-digit slot is rewritten. Audio bit rate is the third pair, so 10 becomes 15;
  // sample rate is the sixth pair, so 04 becomes 05.
  EXPECT_EQ(ReplaceSelectorIndex("000010000904", psAudioBitrate, 15), "000015000904");
  EXPECT_EQ(ReplaceSelectorIndex("000010000904", psSampleRate, 5), "000010000905");
  // An empty string is first taken as all zeros; then frame rate, the fifth pair, becomes 09.
  EXPECT_EQ(ReplaceSelectorIndex("", psFrameRate, 9), "000000000900");

  // FLAC's defaults: every video selector at 0, audio bit rate 13, sample rate 6 ("48000"), or
  // 0 ("原始") when lossless sources are kept.
  EXPECT_EQ(SelectorIndexString(DefaultPresetIndexes({0, 10})), "000013000006");
  EXPECT_EQ(SelectorIndexString(DefaultPresetIndexes({0, 10}, true)), "000013000000");
}

// Each selector's label text and the column SelectorColumn gives it; the columns run 16 to 21 in
// enum order.
TEST(PresetLists, SelectorLabelsAndColumns) {
  const std::tuple<TPresetSelector, const char*, int> rows[] = {
      {psResolution, "视频分辨率：", 16}, {psVideoBitrate, "视频比特率：", 17},
      {psFrameRate, "视频帧率：", 18},    {psAudioBitrate, "音频比特率：", 19},
      {psSampleRate, "音频采样率：", 20}, {psAspectMode, "视频缩放：", 21}};
  for (auto [s, label, column] : rows) {
    EXPECT_STREQ(SelectorLabel(s), label);
    EXPECT_EQ(SelectorColumn(s), column);
  }
}
