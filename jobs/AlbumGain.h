// Album ReplayGain: the rows of one album (TJobRow::AlbumGroup) are measured together once the
// last of them has ended, and the album's gain and peak go into each finished output of the
// album. No Qt: the window and the command line call it from their end-of-task handlers.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/FFmpegVCL.h"
#include "jobs/JobList.h"

namespace jobs {

class TAlbumGain {
 public:
  // Notes the end of a task (converting `row`; rows know their task by TJobRow::RunTask). When
  // its row was the last of its album to end, writes
  // REPLAYGAIN_ALBUM_GAIN/PEAK into the outputs of the album's rows that finished with a
  // measured loudness (`outputPath` gives a row's final output file). Returns the errors, one
  // per output that could not be tagged.
  std::vector<std::string> TaskEnded(const TJobList& list, int row, const TTerminateInfo& info,
                                     const std::function<std::string(int row)>& outputPath);
  // A new run: forgets every ended task.
  void Clear() {
    FEnded.clear();
    FOpen.clear();
  }
  // Rows of the album are still being added while others convert: its gain waits for Close.
  void Open(const std::string& group) { FOpen.insert(group); }
  // Every row of the album is added: when all of them have ended, the gain is written now (as
  // TaskEnded would have); otherwise the last one to end writes it.
  std::vector<std::string> Close(const TJobList& list, const std::string& group,
                                 const std::function<std::string(int row)>& outputPath);

 private:
  std::vector<std::string> WriteWhenComplete(const TJobList& list, const std::string& group,
                                             const std::function<std::string(int row)>& outputPath);
  std::set<std::string> FOpen;         // albums still being added
  std::map<int, TLoudnessPtr> FEnded;  // task → its loudness (nullptr: failed or unmeasured)
};

}  // namespace jobs
