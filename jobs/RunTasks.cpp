#include "jobs/RunTasks.h"

#include <charconv>
#include <optional>

#include "jobs/AddJob.h"

namespace jobs {

namespace {

std::optional<int> ToInt(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Columns by their row column number.
const std::string& Col(const presets::TSettingColumns& c, TJobColumn column) {
  return c[column - presets::kFirstSettingColumn];
}

}  // namespace

void ApplySettingColumns(const presets::TSettingColumns& c, TOutputOptions& o) {
  const std::string& video = Col(c, jcVideoCodec);
  if (!video.empty()) {
    o.VideoCodec = video;
    o.VideoPreset = video == "libx264" ? "libx264-default" : "";
  }
  const std::string& audio = Col(c, jcAudioCodec);
  if (!audio.empty() && audio != "AUTO") o.AudioCodec = audio;
  if (auto n = ToInt(Col(c, jcAudioChannels))) o.AudioChannels = *n;
  // x264 writes its own tag.
  const std::string& tag = Col(c, jcVideoTag);
  o.VideoTag = !tag.empty() && video != "libx264" ? tag : "";
  if (!Col(c, jcFileExt).empty()) o.FileExt = Col(c, jcFileExt);
  if (!Col(c, jcFrameSize).empty()) o.FrameSize = Col(c, jcFrameSize);
  if (auto n = ToInt(Col(c, jcVideoBitrate))) o.VideoBitrate = *n;
  if (!Col(c, jcFrameRate).empty()) o.FrameRate = Col(c, jcFrameRate);
  const std::string& audioRate = Col(c, jcAudioBitrate);
  if (audioRate != "-1000" && audioRate != "-2000")
    if (auto n = ToInt(audioRate)) o.AudioBitrate = *n;
  if (Col(c, jcSampleRate) != "AUTO")
    if (auto n = ToInt(Col(c, jcSampleRate))) o.AudioSampleRate = *n;
  if (!Col(c, jcAspectRatio).empty()) o.FrameAspectRatio = Col(c, jcAspectRatio);
  o.DisableVideo = Col(c, jcDisableVideo) == "True";
  const std::string& target = Col(c, jcTargetType);
  if (!target.empty()) {
    o.TargetType = target == "vcd"    ? ttVCD
                   : target == "svcd" ? ttSVCD
                   : target == "dvd"  ? ttDVD
                                      : ttIgnore;
  }
  const std::string& norm = Col(c, jcNormType);
  o.NormType = norm == "PAL" ? ntPAL : norm == "NTSC" ? ntNTSC : ntAuto;
}

bool IsLosslessAudioCodec(std::string_view codec) {
  return codec == "flac" || codec == "alac" || codec.substr(0, 4) == "pcm_";
}

std::vector<TBuildFailure> BuildTasksFromRows(TCustomFFmpegVCL& engine, TJobList& list,
                                              const TRunSettings& settings) {
  // The caller builds only while no run is going: the engine raises on every change then.
  std::vector<TBuildFailure> failures;
  engine.ClearTasks();
  list.ClearRunTasks();
  for (int row = 0; row < list.Count(); ++row) {
    TJobRow& r = list.Row(row);
    for (TJobColumn c : {jcProgress, jcFps, jcTime, jcConvertedSize}) r[c].clear();
    r.Failed = false;
    TOptionSlot& slot = list.SlotOf(row);
    slot.Input.FileName = r[jcInput];
    ApplySettingColumns(r.SettingColumns(), slot.Output);
    TOutputOptions output = slot.Output;
    output.ExtOptions += OutputCheckLines(settings.ReplayGain, settings.VerifyLossless);
    if (settings.KeepLosslessSource && IsLosslessAudioCodec(output.AudioCodec)) {
      output.AudioSampleRate = -1;
      output.AudioChannels = -1;
    }
    std::string path = presets::JoinPath(settings.OutputFolder, r[jcOutput]);
    TInputOptions input = slot.Input;
    int task = engine.AddTask(r[jcInput], &input);
    if (task >= 0 && !engine.SetOutputFile(task, path, &output)) {
      failures.push_back({row, engine.LastErrMsg()});
      engine.RemoveTask(task);
      task = -1;
    } else if (task < 0) {
      failures.push_back({row, engine.LastErrMsg()});
    }
    if (task < 0) {
      r[jcProgress] = kFailedText;
      r.Failed = true;
      continue;
    }
    r[jcRowNumber] = std::to_string(task + 1);
    list.SetRunTask(row, task);
  }
  return failures;
}

void ShowProgress(TJobRow& row, const TProgressInfo& info) {
  row[jcProgress] = info.TotalDuration > 0
                        ? std::to_string(info.CurrentDuration * 100 / info.TotalDuration) + "%"
                        : "N/A";
  if (info.FPS > 0) row[jcFps] = std::to_string(info.FPS);
  row[jcTime] = SecToDate(info.CurrentDuration / 1000000);
  row[jcConvertedSize] = SizeText(info.CurrentSize);
}

void ShowTaskEnd(TJobRow& row, const TTerminateInfo& info) {
  if (info.Exception) {
    row.Failed = true;
    return;
  }
  if (info.Finished) row[jcProgress] = info.Verified ? kVerifiedText : "100%";
}

}  // namespace jobs
