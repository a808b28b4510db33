// One job row: the 25 column texts of a file in the job list and the option slot it owns. The
// window shows the texts; the command line and the run read them. Columns 11 to 24 are the
// row's setting columns (presets::TSettingColumns), what the run turns into the task's options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "presets/CurrentSettings.h"

namespace jobs {

// clang-format off
enum TJobColumn : int {
  jcInput,            // "输入文件"   full path of the input
  jcDuration,         // "视频时间"   SecToDate of the duration, or "N/A"
  jcSize,             // "文件大小"   SizeText of the input's size
  jcOutput,           // "输出文件"   output file name with extension, no folder
  jcProgress,         // "转换进度"   "", "N/A", "N%"
  jcFps,              // (hidden)     frames per second of the conversion
  jcTime,             // "当前时间"   position reached in the input
  jcConvertedSize,    // "转换大小"   output size so far
  jcRowNumber,        // "视频序号"   engine task index + 1
  jcFormatCode,       // "视频类别"   (category + 1) * 100 + position
  jcSelectorIndexes,  // "视频选项"   the selector-index string
  jcVideoCodec,       // first setting column, then as presets::SettingColumns orders them
  jcAudioCodec,
  jcAudioChannels,
  jcVideoTag,
  jcFileExt,
  jcFrameSize,
  jcVideoBitrate,
  jcFrameRate,
  jcAudioBitrate,
  jcSampleRate,
  jcAspectRatio,
  jcDisableVideo,
  jcTargetType,
  jcNormType,
};
// clang-format on
inline constexpr int kJobColumnCount = 25;
static_assert(jcVideoCodec == presets::kFirstSettingColumn);
static_assert(jcNormType == presets::kLastSettingColumn);

// A column header as the list shows it: width 0 marks a hidden column that only carries data.
struct TJobColumnInfo {
  const char* Caption;
  int Width;
};
std::span<const TJobColumnInfo> JobColumns();

struct TJobRow {
  std::array<std::string, kJobColumnCount> Columns;
  int Slot = -1;        // the option slot the row owns
  int RunTask = -1;     // the engine task converting the row in the current run, −1 for none
  bool Failed = false;  // the row's conversion failed in the current run
  std::string Note;     // why it failed, or a finished output's warning: the progress cell's tip
  // What the list shows for the input ("03 - 标题" for a track of a CUE sheet); empty: the path.
  std::string Name;
  // Rows of one album (a CUE sheet, a folder added together) share the key; their album
  // ReplayGain is measured over all of them. Empty: no album.
  std::string AlbumGroup;
  // A CUE track's tags (TITLE, ARTIST, ...), written into its output whatever its format.
  std::vector<std::pair<std::string, std::string>> Tags;
  // The input's length in microseconds as its probe saw it at add (−1 unknown): the run's
  // estimate needs no second opening.
  int64_t DurationUs = -1;
  // The input file's size and change time at add (none for what is no local file): a task built
  // at add is kept for the run only while they still hold.
  std::optional<std::pair<int64_t, int64_t>> InputStamp;

  std::string& operator[](TJobColumn c) { return Columns[c]; }
  const std::string& operator[](TJobColumn c) const { return Columns[c]; }
  // Column 8 as a number; 0 when it is no number.
  int RowNumber() const;
  presets::TSettingColumns SettingColumns() const;
  void SetSettingColumns(const presets::TSettingColumns& columns);
};

// A local file's size and modification time in nanoseconds; none when it cannot be read.
std::optional<std::pair<int64_t, int64_t>> FileStamp(const std::string& path);

// "%.2d:%.2d:%.2d" of whole seconds; hours wrap at 24 (90000 gives "01:00:00").
std::string SecToDate(int64_t seconds);
// Column 1: SecToDate of a duration in microseconds, "N/A" unless it is above 0.
std::string DurationText(int64_t microseconds);
// Columns 2 and 7: bytes as MB rounded to hundredths (halves to even), shortest decimal form,
// then "MB": 10485760 gives "10MB", 1000000 gives "0.95MB".
std::string SizeText(int64_t bytes);

}  // namespace jobs
