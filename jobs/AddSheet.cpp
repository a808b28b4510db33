// Adding a CUE sheet: one row per track, each an engine task of the image cut to the track's
// samples, named and tagged from the sheet.
#include <filesystem>

#include "jobs/AddJob.h"
#include "jobs/OutputChoice.h"

namespace jobs {

namespace {

// Rows already added are kept. With at least one track in, the status stays asAdded, and the error
// and a log line report the rest. With none, it is asSheetError.
TAddResult SheetFailed(TAddResult result, const std::string& error) {
  result.Status = result.RowCount > 0 ? asAdded : asSheetError;
  result.Error = error;
  result.Log.push_back({true, "***CUE sheet error: " + error});
  return result;
}

// The track's length in µs: to the next track, or to the end of the image.
int64_t TrackDuration(const TCueTrack& t, int64_t imageDuration) {
  // Start and End are in CUE frames. Multiplying by 1000000 before dividing keeps precision. With
  // R frames per second, Start = 2R gives 2000000 µs.
  const int64_t start = t.Start * 1000000 / kCueFramesPerSecond;
  // A known End (the next track in the same file) gives the span. Otherwise the track runs to the
  // end of the image, or 0 when the image is unknown or shorter than the start.
  if (t.End >= 0) return (t.End - t.Start) * 1000000 / kCueFramesPerSecond;
  return imageDuration > start ? imageDuration - start : 0;
}

// Vorbis comments (FLAC, Ogg) take the sheet's names as they are; other containers get the
// library's common names, which their muxers turn into their own (ID3 TPE2, TRCK, TPOS; MP4
// aART, trkn, disk).
// clang-format off
const std::pair<const char*, const char*> kCommonTagNames[] = {
    {"TITLE",       "title"},
    {"ARTIST",      "artist"},
    {"ALBUM",       "album"},
    {"ALBUMARTIST", "album_artist"},
    {"TRACKNUMBER", "track"},
    {"DATE",        "date"},
    {"GENRE",       "genre"},
    {"DISCNUMBER",  "disc"},
};
// clang-format on

bool TakesVorbisNames(const std::string& outputFile) {
  std::string ext = std::filesystem::path(outputFile).extension().string();
  // Lower-cased, so ".FLAC" and ".Opus" also match.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".flac" || ext == ".ogg" || ext == ".oga" || ext == ".opus";
}

// Two-digit number plus title: track 3 "Intro" gives "03 - Intro", and no title gives "03". This
// is the display name, so characters are not replaced here, unlike CueTrackName.
std::string TrackRowName(const TCueTrack& t) {
  char number[16];
  snprintf(number, sizeof number, "%02d", t.Number);
  return t.Title.empty() ? number : std::string(number) + " - " + t.Title;
}

}  // namespace

std::string TagLines(const std::vector<std::pair<std::string, std::string>>& tags,
                     const std::string& outputFile) {
  // No tags give "", which leaves ExtOptions unchanged.
  if (tags.empty()) return {};
  const bool vorbisNames = TakesVorbisNames(outputFile);
  std::string lines;
  // `key` is a copy, so renaming it leaves the caller's tags as they are.
  for (auto [key, value] : tags) {
    // Only names in kCommonTagNames are renamed; TRACKTOTAL, for one, passes unchanged. Example:
    // ARTIST for "x.mp3" gives "metadata=artist=…".
    for (auto [vorbis, common] : kCommonTagNames)
      if (!vorbisNames && key == vorbis) key = common;
    lines += "metadata=" + key + "=" + value + "\n";
  }
  return lines;
}

std::optional<TCueSheet> EmbeddedCueSheet(const AVFormatContext* ic, const std::string& file) {
  // Only a file the flac demuxer opened can carry this sheet.
  if (!ic || !ic->iformat || std::string(ic->iformat->name) != "flac") return std::nullopt;
  const AVDictionaryEntry* e = ff::av_dict_get(ic->metadata, "cuesheet", nullptr, 0);
  if (!e || !e->value || !*e->value) return std::nullopt;
  // The tag text is converted to UTF-8 like a sheet file. The FLAC file's folder is the base for
  // names, and parse errors are discarded.
  auto sheet = ParseCueSheet(CueTextToUtf8(e->value),
                             std::filesystem::path(file).parent_path().string(), nullptr);
  if (!sheet) return std::nullopt;
  // The sheet names the image as it was before it was packed into this file.
  for (TCueTrack& t : sheet->Tracks) t.File = file;
  // All tracks now share one file, so each track but the last ends where the next starts. The last
  // keeps its End from parsing.
  for (size_t i = 0; i + 1 < sheet->Tracks.size(); ++i)
    sheet->Tracks[i].End = sheet->Tracks[i + 1].Start;
  return sheet;
}

TAddResult AddSheetJobs(TCustomFFmpegVCL& engine, TJobList& list, const TCueSheet& sheet,
                        const TAddSettings& settings) {
  TAddResult result;
  // Set before any check, so even a failed sheet tells the caller how many rows it stood for.
  result.RowsWanted = static_cast<int>(sheet.Tracks.size());
  // Missing files are checked first, so no task is made for a sheet whose audio is absent. File
  // names are joined with "、".
  std::vector<std::string> missing = MissingSheetFiles(sheet);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing)
      names += (names.empty() ? "" : "、") + std::filesystem::path(m).filename().string();
    return SheetFailed(std::move(result), "CUE 表所指的音频文件不存在：" + names);
  }
  // An embedded sheet has no Path, so its FLAC file names the album. front() has a track, since a
  // parsed sheet without tracks is refused.
  const std::string group = sheet.Path.empty() ? sheet.Tracks.front().File : sheet.Path;
  for (size_t i = 0; i < sheet.Tracks.size(); ++i) {
    const TCueTrack& t = sheet.Tracks[i];
    TInputOptions input;
    input.FileName = t.File;
    // The input is cut to the track's range, in CUE frames; RangeRate tells the engine that unit.
    input.SampleStart = t.Start;
    input.SampleEnd = t.End;
    input.RangeRate = kCueFramesPerSecond;
    int task = engine.AddTask(t.File, &input);
    // Tasks and rows of earlier tracks stay, and SheetFailed reports them as added.
    if (task < 0) return SheetFailed(std::move(result), t.File + "：" + engine.LastErrMsg());
    TAVProbe* probe = engine.TaskProbe(task, 0);
    if (!probe || !probe->FileHandle()) {
      engine.RemoveTask(task);
      return SheetFailed(std::move(result), t.File + "：" + engine.LastErrMsg());
    }
    const int64_t imageDuration = probe->FileStreamInfo().Duration;
    const int64_t duration = TrackDuration(t, imageDuration);
    // The size is estimated by the track's share of the duration. A 600 MB image of 3000 s with a
    // 300 s track gives 60 MB. An unknown image duration gives the whole file size.
    const int64_t size = imageDuration > 0
                             ? static_cast<int64_t>(static_cast<double>(probe->FileSize()) *
                                                    duration / imageDuration)
                             : probe->FileSize();
    // The file's description is logged once, for the first track.
    if (i == 0) result.Log.push_back({false, probe->FileInfoText()});

    // Named after the track; a pretend extension, which the format's replaces.
    const std::string folder = std::filesystem::path(t.File).parent_path().string();
    // A pretend path such as "folder/03 - Title.cue" gives SettingsForFile the track's name to
    // build the output name from.
    presets::TCurrentSettings s = presets::SettingsForFile(
        presets::JoinPath(folder, CueTrackName(t) + ".cue"), settings.Choice.Format,
        settings.Choice.Texts, settings.OutputFolder, true);
    TNaming naming{settings.OutputFolder, settings.Overwrite, settings.NamesPerFolder};
    // Earlier tracks are appended before the next one is named. Two tracks with one title
    // therefore still get distinct outputs.
    std::string name =
        list.UniqueOutputName(-1, presets::FileNameOf(s.Video_OutPutFileName), naming);
    s.Video_OutPutFileName = presets::JoinPath(settings.OutputFolder, name);
    TOutputOptions output = OutputRecord(settings.Choice, settings.Record);
    output.FileName = s.Video_OutPutFileName;
    output.Overwrite = settings.Overwrite;
    auto tags = CueTrackTags(sheet, i);
    // The track's tags go into the output's options as metadata lines.
    output.ExtOptions += TagLines(tags, output.FileName);
    if (!engine.SetOutputFile(task, s.Video_OutPutFileName, &output)) {
      std::string error = engine.LastErrMsg();
      engine.RemoveTask(task);
      return SheetFailed(std::move(result), "***Cannot do convert, error: " + error);
    }

    TJobRow row;
    row[jcInput] = t.File;
    row.Name = TrackRowName(t);
    row.AlbumGroup = group;
    row[jcDuration] = DurationText(duration);
    row[jcSize] = SizeText(size);
    row[jcOutput] = name;
    row[jcRowNumber] = std::to_string(task + 1);
    WriteRowChoice(row, settings.Choice);
    row.Tags = std::move(tags);
    row.DurationUs = imageDuration;
    row.InputStamp = FileStamp(t.File);
    int added = list.Append(std::move(row), input, output);
    // Row is the first track's index. Task and Settings end up as the last track's.
    if (result.RowCount++ == 0) result.Row = added;
    result.Task = task;
    result.Settings = std::move(s);
  }
  result.Status = asAdded;
  result.Log.push_back({true, "***Can do convert."});
  return result;
}

}  // namespace jobs
