// Output files are written under a temporary name and take their final name only when the
// task ends, so that an existing file of that name is never emptied by a task that never ran,
// was removed, stopped or failed.
//
// While a temporary output is written, an advisory lock (flock) is held on it. A temporary
// output of this program that nobody holds is what a killed run left behind: the next output
// set in that folder removes it.
#pragma once

#include <string>

// How a task's outputs end.
enum TOutputEnd {
  oeFinished,  // the run reached its end: the output replaces an existing file
  oeStopped,   // stopped by the user: kept only when no file of the final name exists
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

// Gives `tempName` the final name or removes it, as `end` says; an empty output is removed in
// every case. Returns "" or, when the output could not take its final name, the error
// ("<finalName>: <error text>"); the temporary file is then removed as well. Writes a log line
// (with `sender`) when a stopped task's output gives way to an existing file.
std::string SettleOutputFile(const std::string& tempName, const std::string& finalName,
                             TOutputEnd end, const void* sender);

// True for a file name (without folder) of the form this program gives its temporary outputs.
bool IsTempOutputName(const std::string& baseName);

// Removes the temporary outputs of this program in `folder` whose lock nobody holds; returns
// how many were removed.
int RemoveStaleTempOutputs(const std::string& folder);
