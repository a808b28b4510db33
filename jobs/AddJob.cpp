#include "jobs/AddJob.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "engine/OutputFiles.h"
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
  presets::TCurrentSettings s = presets::SettingsForFile(
      file, settings.Choice.Format, settings.Choice.Texts, settings.OutputFolder, true);
  TNaming naming{settings.OutputFolder, settings.Overwrite, settings.NamesPerFolder};
  std::string name = list.UniqueOutputName(-1, presets::FileNameOf(s.Video_OutPutFileName), naming);
  s.Video_OutPutFileName = presets::JoinPath(settings.OutputFolder, name);
  TOutputOptions output = OutputRecord(settings.Choice, settings.Record);
  output.FileName = s.Video_OutPutFileName;
  output.Overwrite = settings.Overwrite;
  if (!engine.SetOutputFile(task, s.Video_OutPutFileName, &output)) {
    std::string error = engine.LastErrMsg();
    engine.RemoveTask(task);
    return Failed(asConvertError, "***Cannot do convert, error: ", error);
  }

  TJobRow row;
  row[jcInput] = file;
  row[jcDuration] = DurationText(duration);
  row[jcSize] = SizeText(size);
  row[jcOutput] = name;
  row[jcRowNumber] = std::to_string(task + 1);
  WriteRowChoice(row, settings.Choice);
  row.AlbumGroup = settings.AlbumGroup;
  row.DurationUs = duration;
  row.InputStamp = FileStamp(file);

  result.Status = asAdded;
  result.Task = task;
  result.Row = list.Append(std::move(row), input, output);
  result.RowCount = 1;
  result.Settings = std::move(s);
  result.Log.push_back({true, "***Can do convert."});
  return result;
}

}  // namespace

bool IsSameOrInside(const std::string& folder, const std::string& outer) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (outer.empty() || !fs::is_directory(outer, ec)) return false;
  for (fs::path p = fs::absolute(folder, ec); !ec; p = p.parent_path()) {
    if (fs::equivalent(p, outer, ec)) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

std::vector<std::string> GetFilenames(const std::string& folder, const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || IsSameOrInside(folder, outputFolder)) return files;
  // A run writing into this folder (or a killed one) leaves temporary outputs: no inputs.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_regular_file(typeEc) && !IsTempOutputName(it->path().filename().string()))
      files.push_back(presets::JoinPath(folder, it->path().filename().string()));
  }
  std::sort(files.begin(), files.end());
  return WithoutSheetImages(std::move(files));
}

std::vector<std::string> GetSubfolders(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_symlink(typeEc) && it->is_directory(typeEc))
      folders.push_back(presets::JoinPath(folder, it->path().filename().string()));
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::string MissingLibraryName(const std::string& loaderError) {
  static const std::regex kLibrary(R"((lib[A-Za-z0-9_\-]+\.so(\.[0-9]+)*))");
  std::smatch match;
  return std::regex_search(loaderError, match, kLibrary) ? match[1].str() : std::string();
}

}  // namespace jobs
