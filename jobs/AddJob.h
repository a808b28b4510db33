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
#include "jobs/OutputChoice.h"
#include "presets/CurrentSettings.h"

namespace jobs {

// What the selectors and the options say at the moment of the add.
struct TAddSettings {
  TOutputChoice Choice;
  TRecordOptions Record;
  std::string OutputFolder;
  bool Overwrite = false;       // "直接覆盖输出文件": an existing file's name is kept
  bool NamesPerFolder = false;  // see TNaming::PerFolder
  std::string AlbumGroup;       // the rows' album (a folder added together); see TJobRow
};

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
  int RowsWanted = 1;                  // rows the file stands for: a sheet's tracks
  int Task = -1;                       // its engine task
  presets::TCurrentSettings Settings;  // the settings the file got
};

// Adds `file`. An output name already used by a row of `list` counts as taken, so two inputs
// of one batch ("a.wav", "a.mp3") never write the same output.
TAddResult AddJob(TCustomFFmpegVCL& engine, TJobList& list, const std::string& file,
                  const TAddSettings& settings);

// The folder listing of both front ends. The regular files directly in `folder` (a link to one
// counts; FIFOs, devices and sockets would block an add, a run's temporary outputs are none),
// sorted by name, without the images a CUE sheet there names; nothing when the folder does not
// exist or is `outputFolder` or lies inside it (its files are outputs, not inputs).
std::vector<std::string> GetFilenames(const std::string& folder,
                                      const std::string& outputFolder = "");
// The folders directly in `folder`, sorted by name; links to folders are left out, so a walk
// down them never loops.
std::vector<std::string> GetSubfolders(const std::string& folder);

// True when `folder` is `outer` or lies below it (compared as files, so links and other
// spellings of one folder count); false when `outer` is empty or no folder.
bool IsSameOrInside(const std::string& folder, const std::string& outer);

// Adds the tracks of a CUE sheet, one row per track (AddJob does this for a sheet, an audio file
// with a sheet of its name beside it and a FLAC file with an embedded sheet).
TAddResult AddSheetJobs(TCustomFFmpegVCL& engine, TJobList& list, const TCueSheet& sheet,
                        const TAddSettings& settings);

// The sheet a FLAC file carries in its CUESHEET tag, its tracks all in that file; nullopt when
// it has none or it cannot be read.
std::optional<TCueSheet> EmbeddedCueSheet(const AVFormatContext* ic, const std::string& file);

// The metadata option lines of a track's tags for an output file: Vorbis comment names for
// FLAC and Ogg, the library's common names (which its muxers map) elsewhere.
std::string TagLines(const std::vector<std::pair<std::string, std::string>>& tags,
                     const std::string& outputFile);

// The library file a loader error names ("libavutil.so.57"), or "" when it names none.
std::string MissingLibraryName(const std::string& loaderError);

}  // namespace jobs
