// Output files are written under a temporary name and take their final name only when the
// task ends, so that an existing file of that name is never emptied by a task that never ran,
// was removed, stopped or failed.
//
// Without overwriting, the final name is claimed at the moment of the rename, atomically: a file
// that appeared there meanwhile (another run, the user) is kept and the output takes the next
// free name "_n"; the caller reports the name actually written.
//
// While a temporary output is written, an advisory lock (flock) is held on it. Its name carries
// a mark computed from the rest of the name, so a file named by hand is never taken for one. A
// marked file of ours that nobody holds is what a killed run left behind: the next output set
// in that folder removes it.
#pragma once

#include <string>

// How a task's outputs end.
enum TOutputEnd {
  oeFinished,  // the run reached its end: the output takes its final name
  oeStopped,   // stopped by the user: incomplete, the output is removed
  oeFailed,    // ended with an error: the output is removed
  oeDiscarded  // never ran (task removed or reset): the output is removed
};

// An open descriptor holding the advisory lock of a temporary output; closing it releases the
// lock.
class TTempOutputLock {
 public:
  TTempOutputLock() = default;
  explicit TTempOutputLock(int fd) : FFd(fd) {}
  ~TTempOutputLock() { Release(); }
  TTempOutputLock(TTempOutputLock&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TTempOutputLock& operator=(TTempOutputLock&& other) noexcept;
  TTempOutputLock(const TTempOutputLock&) = delete;
  TTempOutputLock& operator=(const TTempOutputLock&) = delete;
  bool Held() const { return FFd >= 0; }
  void Release();

 private:
  int FFd = -1;
};

struct TTempOutput {
  std::string Name;
  TTempOutputLock Lock;
};

// Creates an empty hidden file in the folder of `finalName`, named after it, created
// exclusively and locked. First removes the folder's stale temporary outputs. Throws
// FFmpegException "<finalName>: <error text>" when the final name could not be written
// (missing or read-only folder, a folder of that name, a read-only file of that name, a name
// longer than the file system allows).
TTempOutput CreateTempOutputFile(const std::string& finalName);

struct TSettledOutput {
  std::string FileName;  // the name the output now has; "" when it was removed
  std::string Error;     // "" or "<finalName>: <error text>"
};

// Gives `tempName` its final name or removes it, as `end` says: only a finished, non-empty
// output is kept. With `overwrite` it replaces a file of the final name; without, it takes the
// final name only if free at that moment, else the first free "_n" name. When the output could
// not take a name the temporary file is removed and Error says why.
TSettledOutput SettleOutputFile(const std::string& tempName, const std::string& finalName,
                                TOutputEnd end, bool overwrite);

// True for a file name (without folder) of the form this program gives its temporary outputs,
// its mark included.
bool IsTempOutputName(const std::string& baseName);

// Removes the temporary outputs of this program in `folder` whose lock nobody holds; returns
// how many were removed.
int RemoveStaleTempOutputs(const std::string& folder);
