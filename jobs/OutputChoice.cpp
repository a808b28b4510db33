/*
 * Translates a format choice and its selector texts into row columns and back, and builds the
 * engine's output record from the setting columns. WriteRowChoice stores the format code, the
 * entries' indexes and ChoiceColumns; RowChoice reads the first two back into texts.
 * RecordFromColumns turns the setting columns and the record options into TOutputOptions, leaving
 * a field at its default where its column is empty or not a number.
 */
#include "jobs/OutputChoice.h"

#include <algorithm>
#include <charconv>

#include "jobs/JobRow.h"

namespace jobs {

namespace {

std::optional<int> ToInt(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Any text that is not wholly a number, including the empty one, gives no value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A column by its row column number.
const std::string& Col(const presets::TSettingColumns& c, TJobColumn column) {
  // The setting columns start at presets::kFirstSettingColumn, so a row column is shifted back by
  // that offset.
  return c[column - presets::kFirstSettingColumn];
}

void SetIfGiven(std::string& field, const std::string& text) {
  if (!text.empty()) field = text;
}

bool IsNoValueBitrate(const std::string& text) {
  // These two texts leave the bitrate at its default, just as an unreadable number would.
  return text == "-1000" || text == "-2000";
}

TOptionTargetType TargetTypeOf(const std::string& t) {
  if (t == "vcd") return ttVCD;
  if (t == "svcd") return ttSVCD;
  if (t == "dvd") return ttDVD;
  // Matching is exact and case-sensitive; any other text means no target.
  return ttIgnore;
}

TOptionNormType NormTypeOf(const std::string& n) {
  if (n == "PAL") return ntPAL;
  if (n == "NTSC") return ntNTSC;
  return ntAuto;
}

}  // namespace

TOutputChoice DefaultChoice(presets::TFormatChoice format) {
  return {format, presets::DefaultPresetTexts(format)};
}

TPresetIndexes EntryIndexes(presets::TFormatChoice format, const TPresetTexts& texts) {
  TPresetIndexes indexes;
  indexes.fill(-1);
  auto formatPresets = presets::FormatPresets(format);
  // A format without presets leaves every index at −1, as does a text that is missing from its
  // selector's list.
  if (!formatPresets) return indexes;
  for (int k = 0; k < presets::kPresetSelectorCount; ++k) {
    const auto& entries = formatPresets->Selectors[k].List->Entries;
    auto it = std::find(entries.begin(), entries.end(), texts[k]);
    if (it != entries.end()) indexes[k] = static_cast<int>(it - entries.begin());
  }
  return indexes;
}

void WriteRowChoice(TJobRow& row, const TOutputChoice& choice) {
  row[jcFormatCode] = std::to_string(presets::FormatCode(choice.Format));
  row[jcSelectorIndexes] = presets::SelectorIndexString(EntryIndexes(choice.Format, choice.Texts));
  row.SetSettingColumns(ChoiceColumns(choice));
}

std::optional<TOutputChoice> RowChoice(const TJobRow& row) {
  auto format = presets::DecodeFormatCode(row[jcFormatCode]);
  auto indexes = presets::ParseSelectorIndexString(row[jcSelectorIndexes]);
  if (!format || !indexes) return std::nullopt;
  auto formatPresets = presets::FormatPresets(*format);
  if (!formatPresets) return std::nullopt;
  TOutputChoice choice{*format, {}};
  for (int k = 0; k < presets::kPresetSelectorCount; ++k) {
    const presets::TSelectorPreset& s = formatPresets->Selectors[k];
    int i = (*indexes)[k];
    bool listed = i >= 0 && i < static_cast<int>(s.List->Entries.size());
    // An index outside the list, −1 included, falls back to the selector's default text, so a
    // stale row still reads back as a choice.
    choice.Texts[k] = listed ? s.List->Entries[i] : s.DefaultText();
  }
  return choice;
}

presets::TSettingColumns ChoiceColumns(const TOutputChoice& choice) {
  return presets::SettingColumns(presets::ChoiceSettings(choice.Format, choice.Texts));
}

TOutputOptions RecordFromColumns(const presets::TSettingColumns& c, const TRecordOptions& options) {
  TOutputOptions o;
  const std::string& video = Col(c, jcVideoCodec);
  if (!video.empty()) {
    o.VideoCodec = video;
    // libx264 also gets a preset, and further down it never takes the column's video tag.
    if (video == "libx264") o.VideoPreset = "libx264-default";
  }
  const std::string& audio = Col(c, jcAudioCodec);
  // "AUTO" leaves the record's audio codec at its default.
  if (audio != "AUTO") SetIfGiven(o.AudioCodec, audio);
  if (auto n = ToInt(Col(c, jcAudioChannels))) o.AudioChannels = *n;
  if (video != "libx264") SetIfGiven(o.VideoTag, Col(c, jcVideoTag));
  SetIfGiven(o.FileExt, Col(c, jcFileExt));
  SetIfGiven(o.FrameSize, Col(c, jcFrameSize));
  if (!IsNoValueBitrate(Col(c, jcVideoBitrate)))
    if (auto n = ToInt(Col(c, jcVideoBitrate))) o.VideoBitrate = *n;
  SetIfGiven(o.FrameRate, Col(c, jcFrameRate));
  if (!IsNoValueBitrate(Col(c, jcAudioBitrate)))
    if (auto n = ToInt(Col(c, jcAudioBitrate))) o.AudioBitrate = *n;
  if (Col(c, jcSampleRate) != "AUTO")
    if (auto n = ToInt(Col(c, jcSampleRate))) o.AudioSampleRate = *n;
  SetIfGiven(o.FrameAspectRatio, Col(c, jcAspectRatio));
  // Only the exact text "True" disables video.
  o.DisableVideo = Col(c, jcDisableVideo) == "True";
  o.TargetType = TargetTypeOf(Col(c, jcTargetType));
  o.NormType = NormTypeOf(Col(c, jcNormType));
  o.AudioVolume = 256;
  // A channel count in the options overrides the one from the column.
  if (options.Channels > 0) o.AudioChannels = options.Channels;
  o.ExtOptions = options.ExtraOptions;
  // The extra options are closed with a newline before more lines are appended. Extras "a=1" with
  // FLAC level 5 and ReplayGain end up as "a=1\ncompression_level=5\nreplaygain=1\n". Empty extras
  // get no leading newline.
  if (!o.ExtOptions.empty() && o.ExtOptions.back() != '\n') o.ExtOptions += '\n';
  // The level changes the size and the speed, never the samples.
  if (o.AudioCodec == "flac" && options.FlacLevel >= 0)
    o.ExtOptions += "compression_level=" + std::to_string(options.FlacLevel) + "\n";
  o.ExtOptions += OutputCheckLines(options.ReplayGain, options.VerifyLossless);
  return o;
}

std::string OutputCheckLines(bool replayGain, bool verifyLossless) {
  // Each flag adds its own newline-terminated line; with neither flag the result is an empty
  // string.
  return std::string(replayGain ? "replaygain=1\n" : "") +
         (verifyLossless ? "verify_lossless=1\n" : "");
}

TOutputOptions OutputRecord(const TOutputChoice& choice, const TRecordOptions& options) {
  return RecordFromColumns(ChoiceColumns(choice), options);
}

std::string OutputExtension(presets::TFormatChoice format) {
  const presets::TOutputFormat* f = presets::FormatAt(format);
  // An unknown format has no extension, so the result is the empty string.
  return f ? f->Ext : "";
}

}  // namespace jobs
