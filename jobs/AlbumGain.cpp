/*
 * Keeps each ended task's loudness, keyed by task index, and which albums are still held open.
 * TaskEnded and Close both lead to WriteWhenComplete. That method writes only when every row of
 * the album that has a run task has an entry. Both maps last across calls until Clear, so tasks
 * from earlier in a run still count.
 */
#include "jobs/AlbumGain.h"

#include <cmath>

#include "engine/AudioTags.h"

namespace jobs {

std::vector<std::string> TAlbumGain::TaskEnded(
    const TJobList& list, int row, const TTerminateInfo& info,
    const std::function<std::string(int row)>& outputPath) {
  // A negative task index records nothing and writes nothing.
  if (info.TaskIndex < 0) return {};
  // A failed, interrupted or unmeasured task is still recorded, as nullptr. The album then stops
  // waiting for it, but its output gets no album gain.
  const bool measured = info.Finished && !info.Exception && info.Loudness;
  FEnded[info.TaskIndex] = measured ? info.Loudness : nullptr;
  if (row < 0 || list.Row(row).AlbumGroup.empty()) return {};
  const std::string& group = list.Row(row).AlbumGroup;
  // An album that is still open waits for Close, even when all of its rows have ended.
  if (FOpen.count(group)) return {};
  return WriteWhenComplete(list, group, outputPath);
}

std::vector<std::string> TAlbumGain::Close(const TJobList& list, const std::string& group,
                                           const std::function<std::string(int row)>& outputPath) {
  // Close on an album that is not open does nothing, so a second Close cannot write the tags
  // twice.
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
    // Rows without a run task are skipped, so the album never waits for rows that were never
    // started.
    if (other.AlbumGroup != group || other.RunTask < 0) continue;
    auto ended = FEnded.find(other.RunTask);
    // One row still running stops the write; the last row of the album to end will do it.
    if (ended == FEnded.end()) return {};  // still to come
    if (!ended->second) continue;
    rows.push_back(r);
    tracks.push_back(ended->second);
  }
  if (tracks.empty()) return {};
  auto [lufs, peak] = AlbumLoudness(tracks);
  // A non-finite album loudness writes no tags at all.
  if (!std::isfinite(lufs)) return {};
  std::vector<std::string> errors;
  for (int r : rows) {
    // Only files whose kind took the track tags (as TOutputFile::TagAndVerify decides).
    const std::string path = outputPath(r);
    const TTagFile kind = TagFileOf(path);
    if (kind == TTagFile::None) continue;
    std::string e = ReplaceAudioTags(path, ReplayGainTags(kind, true, lufs, peak));
    if (!e.empty()) errors.push_back("无法写入专辑回放增益标签：" + e);
  }
  return errors;
}

}  // namespace jobs
