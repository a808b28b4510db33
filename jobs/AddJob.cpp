#include "jobs/AddJob.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "engine/OutputFiles.h"
#include "jobs/RunTasks.h"
#include "presets/OutputRecord.h"
#include "presets/PresetLists.h"

namespace jobs {

namespace {

TAddResult Failed(TAddStatus status, const char* prefix, const std::string& error) {
  TAddResult result;
  result.Status = status;
  result.Error = error;
  result.Log.push_back({true, prefix + error});
  return result;
}

TAddResult AddJobChecked(TCustomFFmpegVCL& engine, TJobList& list, const std::string& file,
                         const TAddSettings& settings);

}  // namespace

// Columns 11 to 21 as the output record holds them (numbers in decimal, so an unset one reads
// "-1"); 15 and 22 to 24 stay empty until a format change writes them.
void WriteRecordColumns(TJobRow& row, const TOutputOptions& o) {
  row[jcVideoCodec] = o.VideoCodec;
  row[jcAudioCodec] = o.AudioCodec;
  row[jcAudioChannels] = std::to_string(o.AudioChannels);
  row[jcVideoTag] = o.VideoTag;
  row[jcFileExt] = "";
  row[jcFrameSize] = o.FrameSize;
  row[jcVideoBitrate] = std::to_string(o.VideoBitrate);
  row[jcFrameRate] = o.FrameRate;
  row[jcAudioBitrate] = std::to_string(o.AudioBitrate);
  row[jcSampleRate] = std::to_string(o.AudioSampleRate);
  row[jcAspectRatio] = o.FrameAspectRatio;
}

std::string OutputCheckLines(bool replayGain, bool verifyLossless) {
  return std::string("\nreplaygain=") + (replayGain ? "1" : "0") +
         "\nverify_lossless=" + (verifyLossless ? "1" : "0") + "\n";
}

std::array<int, presets::kPresetSelectorCount> EntryIndexes(
    presets::TFormatChoice choice,
    const std::array<std::string, presets::kPresetSelectorCount>& texts) {
  std::array<int, presets::kPresetSelectorCount> indexes;
  indexes.fill(-1);
  auto formatPresets = presets::FormatPresets(choice);
  if (!formatPresets) return indexes;
  for (int k = 0; k < presets::kPresetSelectorCount; ++k) {
    const auto& entries = formatPresets->Selectors[k].List->Entries;
    auto it = std::find(entries.begin(), entries.end(), texts[k]);
    if (it != entries.end()) indexes[k] = static_cast<int>(it - entries.begin());
  }
  return indexes;
}

TAddResult AddJob(TCustomFFmpegVCL& engine, TJobList& list, const std::string& file,
                  const TAddSettings& settings) {
  // The engine refuses every change of its list while a run is going.
  try {
    // A sheet, or an image with its sheet beside it, lists the sheet's tracks.
    std::string sheetPath = IsCueFileName(file) ? file : SheetBesideFile(file);
    if (!sheetPath.empty()) {
      std::string error;
      auto sheet = ReadCueSheet(sheetPath, &error);
      if (!sheet) return Failed(asSheetError, "***CUE sheet error: ", error);
      return AddSheetJobs(engine, list, *sheet, settings);
    }
    return AddJobChecked(engine, list, file, settings);
  } catch (const std::exception& e) {
    return Failed(asOpenError, "***File open error: ", e.what());
  }
}

namespace {

TAddResult AddJobChecked(TCustomFFmpegVCL& engine, TJobList& list, const std::string& file,
                         const TAddSettings& settings) {
  // The task's opening is the file's one probe: a file it cannot open is not loadable, and the
  // task's probe borrows that opening for the duration, size and report.
  TInputOptions input;
  input.FileName = file;
  int task = engine.AddTask(file, &input);
  if (task < 0) return Failed(asLoadError, "***File load error: ", engine.LastErrMsg());
  TAVProbe* probe = engine.TaskProbe(task, 0);
  if (!probe || !probe->FileHandle()) {
    std::string error = probe ? probe->LastErrMsg() : engine.LastErrMsg();
    engine.RemoveTask(task);
    return Failed(asOpenError, "***File open error: ", error);
  }
  int64_t duration = probe->FileStreamInfo().Duration;
  int64_t size = probe->FileSize();
  // A FLAC image with its sheet inside.
  if (auto sheet = EmbeddedCueSheet(probe->FileHandle(), file)) {
    engine.RemoveTask(task);
    return AddSheetJobs(engine, list, *sheet, settings);
  }

  TAddResult result;
  result.Log.push_back({false, probe->FileInfoText()});

  // The format's name for the file first, then made unique against existing files (unless
  // overwriting) and against the names other rows will write.
  presets::TCurrentSettings s =
      presets::SettingsForFile(file, settings.Choice, settings.Texts, settings.OutputFolder, true);
  s.Video_OutPutFileName = presets::UniqueOutputPath(
      s.Video_OutPutFileName, settings.Overwrite, [&](const std::string& candidate) {
        return list.OutputNameTaken(presets::FileNameOf(candidate));
      });
  TOutputOptions output = presets::OutputOptionsFromSettings(s);
  output.FileName = s.Video_OutPutFileName;
  if (settings.KeepLosslessSource && IsLosslessAudioCodec(output.AudioCodec)) {
    output.AudioSampleRate = -1;
    output.AudioChannels = -1;
  }
  output.ExtOptions += settings.ExtraOptions;
  output.ExtOptions += OutputCheckLines(settings.ReplayGain, settings.VerifyLossless);
  if (!engine.SetOutputFile(task, s.Video_OutPutFileName, &output)) {
    std::string error = engine.LastErrMsg();
    engine.RemoveTask(task);
    return Failed(asConvertError, "***Cannot do convert, error: ", error);
  }

  TJobRow row;
  row[jcInput] = file;
  row[jcDuration] = DurationText(duration);
  row[jcSize] = SizeText(size);
  row[jcOutput] = presets::FileNameOf(output.FileName);
  row[jcRowNumber] = std::to_string(task + 1);
  row[jcFormatCode] = std::to_string(presets::FormatCode(settings.Choice));
  row[jcSelectorIndexes] = presets::SelectorIndexString(settings.Indexes);
  row.AlbumGroup = settings.AlbumGroup;
  WriteRecordColumns(row, output);

  result.Status = asAdded;
  result.Task = task;
  result.Row = list.Append(std::move(row), input, output);
  result.RowCount = 1;
  result.Settings = std::move(s);
  result.Log.push_back({true, "***Can do convert."});
  return result;
}

}  // namespace

std::vector<std::string> GetFilenames(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  // A run writing into this folder (or a killed one) leaves temporary outputs: no inputs.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec) && !IsTempOutputName(it->path().filename().string()))
      files.push_back(presets::JoinPath(folder, it->path().filename().string()));
  std::sort(files.begin(), files.end());
  return WithoutSheetImages(std::move(files));
}

std::string MissingLibraryName(const std::string& loaderError) {
  static const std::regex kLibrary(R"((lib[A-Za-z0-9_\-]+\.so(\.[0-9]+)*))");
  std::smatch match;
  return std::regex_search(loaderError, match, kLibrary) ? match[1].str() : std::string();
}

}  // namespace jobs
