// A row's choice and the one mapping from it to the engine's output record. The window's rows,
// the run and the command line all build their records here, so a row converts exactly what
// the selectors show for it and the command line builds the same task for the same choice:
//
//   choice (format + six entry texts)  --ChoiceColumns-->  setting columns 11 to 24 (the row's
//   shown and stored form)  --RecordFromColumns-->  TOutputOptions
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/FFmpegOptions.h"
#include "presets/Catalogue.h"
#include "presets/CurrentSettings.h"
#include "presets/PresetLists.h"

namespace jobs {

struct TJobRow;

using TPresetTexts = std::array<std::string, presets::kPresetSelectorCount>;
using TPresetIndexes = std::array<int, presets::kPresetSelectorCount>;

// What a row converts to: the output format and the entry each parameter selector shows for
// it, by presets::TPresetSelector.
struct TOutputChoice {
  presets::TFormatChoice Format;
  TPresetTexts Texts;
  friend bool operator==(const TOutputChoice&, const TOutputChoice&) = default;
};

// What every record of a run gets besides its row's choice.
struct TRecordOptions {
  std::string ExtraOptions;     // option lines added to the record
  int FlacLevel = -1;           // FLAC compression level 0 to 8; −1: the encoder's own (5)
  int Channels = -1;            // a channel count that replaces the choice's; −1: the choice's
  bool ReplayGain = false;      // "ReplayGain": track (and album) gain tags
  bool VerifyLossless = false;  // "Verify_Lossless": a lossless output is decoded and compared
};

// The output option lines of the two checks of a finished output (ReplayGain, lossless check).
std::string OutputCheckLines(bool replayGain, bool verifyLossless);

// The format with its default entries.
TOutputChoice DefaultChoice(presets::TFormatChoice format);

// The entry index of each text in its selector's list for the format (−1 when not listed), by
// selector: the selector-index string of a choice.
TPresetIndexes EntryIndexes(presets::TFormatChoice format, const TPresetTexts& texts);

// The row's choice read back from columns 9 and 10; an index outside its list reads as the
// default entry. nullopt when the columns name no format or are no selector-index string.
std::optional<TOutputChoice> RowChoice(const TJobRow& row);

// Writes the choice into the row: column 9 its format code, column 10 its entries' indexes,
// columns 11 to 24 ChoiceColumns. RowChoice reads it back.
void WriteRowChoice(TJobRow& row, const TOutputChoice& choice);

// Columns 11 to 24 of a row with this choice: the format's data, then the six entries' values.
presets::TSettingColumns ChoiceColumns(const TOutputChoice& choice);

// The one parser of the setting columns: the engine's default record with the columns' values
// and the run's options. Rules: a video codec sets the codec ("libx264" also the preset
// "libx264-default"); an audio codec other than "AUTO", a channel count, a frame size, a frame
// rate, an aspect ratio and a file extension are taken when given; the video tag unless the
// codec is x264, which writes its own; bit rates unless the no-value marks -1000 or -2000; a
// sample rate unless "AUTO"; video is switched off exactly for "True"; target and norm types by
// name; the volume is 256 (unchanged). The options add their lines, a FLAC output's compression
// level and a channel count.
TOutputOptions RecordFromColumns(const presets::TSettingColumns& columns,
                                 const TRecordOptions& options);

// RecordFromColumns(ChoiceColumns(choice), options).
TOutputOptions OutputRecord(const TOutputChoice& choice, const TRecordOptions& options);

// The extension of the format's output names (".mp3"), "" for no format.
std::string OutputExtension(presets::TFormatChoice format);

// flac, alac and every pcm_* encoder: formats that keep the samples as they are.
inline bool IsLosslessAudioCodec(std::string_view codec) {
  return presets::IsLosslessAudioCodec(codec);
}

}  // namespace jobs
