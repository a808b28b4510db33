#include "jobs/AlbumGain.h"

#include <cmath>

#include "engine/AudioTags.h"

namespace jobs {

std::vector<std::string> TAlbumGain::TaskEnded(
    const TJobList& list, int row, const TTerminateInfo& info,
    const std::function<std::string(int row)>& outputPath) {
  if (info.TaskIndex < 0) return {};
  const bool measured = info.Finished && !info.Exception && info.Loudness;
  FEnded[info.TaskIndex] = measured ? info.Loudness : nullptr;
  if (row < 0 || list.Row(row).AlbumGroup.empty()) return {};
  const std::string& group = list.Row(row).AlbumGroup;
  if (FOpen.count(group)) return {};
  return WriteWhenComplete(list, group, outputPath);
}

std::vector<std::string> TAlbumGain::Close(const TJobList& list, const std::string& group,
                                           const std::function<std::string(int row)>& outputPath) {
  if (!FOpen.erase(group)) return {};
  return WriteWhenComplete(list, group, outputPath);
}

std::vector<std::string> TAlbumGain::WriteWhenComplete(
    const TJobList& list, const std::string& group,
    const std::function<std::string(int row)>& outputPath) {
  std::vector<int> rows;
  std::vector<TLoudnessPtr> tracks;
  for (int r = 0; r < list.Count(); ++r) {
    const TJobRow& other = list.Row(r);
    if (other.AlbumGroup != group || other.RunTask < 0) continue;
    auto ended = FEnded.find(other.RunTask);
    if (ended == FEnded.end()) return {};  // still to come
    if (!ended->second) continue;
    rows.push_back(r);
    tracks.push_back(ended->second);
  }
  if (tracks.empty()) return {};
  auto [lufs, peak] = AlbumLoudness(tracks);
  if (!std::isfinite(lufs)) return {};
  const TTagList tags = {{"REPLAYGAIN_ALBUM_GAIN", GainText(ReplayGainDb(lufs))},
                         {"REPLAYGAIN_ALBUM_PEAK", PeakText(peak)}};
  std::vector<std::string> errors;
  for (int r : rows) {
    // Only containers whose tags can be written after the fact (as for the track tags).
    std::string path = outputPath(r);
    std::string ext = path.substr(path.find_last_of('.') + 1);
    if (path.find('.') == std::string::npos || !AudioTagsWritable(ext)) continue;
    std::string e = WriteAudioTags(path, tags);
    if (!e.empty()) errors.push_back("无法写入专辑回放增益标签：" + e);
  }
  return errors;
}

}  // namespace jobs
