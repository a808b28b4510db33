// Adding a file to the job list, the one way every front end does it: try it as an engine task
// (whose opening is the file's one probe), give it the current settings and an
// output name, build its output record, set the task's output, then append its row and slot.
// A file that fails any step is not added; the reason is one of the "***" messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/FFmpegVCL.h"
#include "jobs/CueSheet.h"
#include "jobs/JobList.h"
#include "presets/CurrentSettings.h"

namespace jobs {

// What the selectors and the options say at the moment of the add.
struct TAddSettings {
  presets::TFormatChoice Choice;
  std::array<std::string, presets::kPresetSelectorCount> Texts;  // shown entries, by selector
  std::array<int, presets::kPresetSelectorCount> Indexes{};      // chosen entries, by selector
  std::string OutputFolder;
  bool Overwrite = false;    // "直接覆盖输出文件": an existing file's name is kept
  std::string ExtraOptions;  // option lines added to the output record
  // A lossless output (flac, alac, pcm_*) keeps the source's sample rate and channel count.
  bool KeepLosslessSource = false;
  bool ReplayGain = false;      // "写入回放增益标签"
  bool VerifyLossless = false;  // "转换后校验无损输出"
  std::string AlbumGroup;       // the rows' album (a folder added together); see TJobRow
};

// The output option lines of the two checks of a finished output (ReplayGain, lossless check).
std::string OutputCheckLines(bool replayGain, bool verifyLossless);

// The entry index of each text in its selector's list for the format (−1 when not listed), by
// selector: what a front end without selectors stores in the selector-index string.
std::array<int, presets::kPresetSelectorCount> EntryIndexes(
    presets::TFormatChoice choice,
    const std::array<std::string, presets::kPresetSelectorCount>& texts);

enum TAddStatus {
  asAdded,
  asLoadError,     // the file cannot be opened as a task's input
  asOpenError,     // the task's probe cannot borrow that opening
  asConvertError,  // the engine refuses the output settings
  asSheetError,    // a CUE sheet that cannot be used (unreadable, its audio file missing)
};

// A line for the log box: a message goes as an empty line, the text, an empty line; a report
// (the file's description) as an empty line and the text.
struct TAddLogEntry {
  bool Message;
  std::string Text;
};

struct TAddResult {
  TAddStatus Status = asLoadError;
  std::string Error;  // the probe's or the engine's error text
  std::vector<TAddLogEntry> Log;
  int Row = -1;                        // the new row's index (a sheet's first track)
  int RowCount = 0;                    // rows added: a sheet adds one per track
  int Task = -1;                       // its engine task
  presets::TCurrentSettings Settings;  // the settings the file got
};

// Adds `file`. An output name already used by a row of `list` counts as taken, so two inputs
// of one batch ("a.wav", "a.mp3") never write the same output.
TAddResult AddJob(TCustomFFmpegVCL& engine, TJobList& list, const std::string& file,
                  const TAddSettings& settings);

// Adds the tracks of a CUE sheet, one row per track (AddJob does this for a sheet, an audio file
// with a sheet of its name beside it and a FLAC file with an embedded sheet).
TAddResult AddSheetJobs(TCustomFFmpegVCL& engine, TJobList& list, const TCueSheet& sheet,
                        const TAddSettings& settings);

// The sheet a FLAC file carries in its CUESHEET tag, its tracks all in that file; nullopt when
// it has none or it cannot be read.
std::optional<TCueSheet> EmbeddedCueSheet(const AVFormatContext* ic, const std::string& file);

// Columns 11 to 21 of a new row from its output record.
void WriteRecordColumns(TJobRow& row, const TOutputOptions& o);

// The files directly in `folder` (no subfolders), sorted by name, without the audio files that
// a CUE sheet among them names (the sheet lists their tracks); nothing when the folder does
// not exist.
std::vector<std::string> GetFilenames(const std::string& folder);

// The library file a loader error names ("libavutil.so.57"), or "" when it names none.
std::string MissingLibraryName(const std::string& loaderError);

}  // namespace jobs
