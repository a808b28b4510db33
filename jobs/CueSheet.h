// CUE sheets: the sheet's bytes made UTF-8, parsed into tracks with the sheet's tags, and the
// ways a sheet is found for a file the user adds. No Qt, no FFmpeg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jobs {

// CD frames per second: INDEX times count in 1/75 s.
inline constexpr int kCueFramesPerSecond = 75;

struct TCueTrack {
  int Number = 0;
  std::string File;  // the audio file, a full path (resolved, may not exist)
  std::string Title, Performer, Songwriter, Isrc;
  int64_t Start = 0;  // INDEX 01 in CD frames from the start of its file
  int64_t End = -1;   // the next track's INDEX 01 in the same file; −1: to the end of the file
};

struct TCueSheet {
  std::string Path;  // the sheet itself ("" for one embedded in an audio file)
  std::string Title, Performer, Date, Genre, DiscNumber, TotalDiscs;
  std::vector<TCueTrack> Tracks;
};

// The sheet's text as UTF-8: a byte order mark decides (UTF-8, UTF-16); valid UTF-8 stays;
// anything else is detected (GB18030, Big5, Shift-JIS, ...) and converted. An undetectable
// text is read as GB18030. The mark is dropped.
std::string CueTextToUtf8(std::string_view bytes);

// Parses a UTF-8 sheet; its FILE names are resolved against `folder`. nullopt with *error when
// the text is no sheet or has no audio track.
std::optional<TCueSheet> ParseCueSheet(const std::string& utf8, const std::string& folder,
                                       std::string* error);
// Reads, converts and parses the sheet at `path`.
std::optional<TCueSheet> ReadCueSheet(const std::string& path, std::string* error);

bool IsCueFileName(std::string_view path);
// The sheet of the same name beside an audio file ("a.flac" → "a.cue"), or "".
std::string SheetBesideFile(const std::string& audioPath);
// The distinct audio files of the sheet that do not exist, in sheet order.
std::vector<std::string> MissingSheetFiles(const TCueSheet& sheet);
// The files without the audio files that a sheet among them names: a folder's sheet is listed
// instead of its image. The order stays.
std::vector<std::string> WithoutSheetImages(std::vector<std::string> files);

// The tags of track `index`: TITLE, ARTIST (the track's performer, else the album's), ALBUM,
// ALBUMARTIST, TRACKNUMBER, TRACKTOTAL, DATE, GENRE, DISCNUMBER; only those with a value.
std::vector<std::pair<std::string, std::string>> CueTrackTags(const TCueSheet& sheet, size_t index);
// "NN - title" ("NN" alone without a title); characters a file name cannot hold become "_".
std::string CueTrackName(const TCueTrack& track);
// CD frames at a sample rate, rounded down, so neighbouring tracks share their boundary.
int64_t CueFramesToSamples(int64_t frames, int sampleRate);

}  // namespace jobs
