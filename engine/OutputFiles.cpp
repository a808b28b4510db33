#include "engine/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Names longer than this are shortened in the hidden name, which must fit the folder's limit.
constexpr size_t kMaxBaseInTempName = 180;
constexpr size_t kSuffixLength = 6;
constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kTempExt[] = ".part";
// The mark after the random part: a check of the name that a file named by hand does not carry.
constexpr size_t kMarkLength = 8;
constexpr char kMarkSalt[] = "brenvoflac temporary output";
// A folder is searched for stale temporary outputs at most this often.
constexpr auto kCleanInterval = std::chrono::seconds(10);

std::string ErrorText(const std::string& finalName, int err) {
  return finalName + ": " + AVErrorText(AVERROR(err));
}

[[noreturn]] void ThrowFileError(const std::string& finalName, int err) {
  throw FFmpegException(ErrorText(finalName, err));
}

std::string FolderPart(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string BasePart(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string RandomSuffix() {
  static thread_local std::mt19937 gen(std::random_device{}());
  std::string s;
  for (size_t i = 0; i < kSuffixLength; ++i) s += kSuffixChars[gen() % (sizeof kSuffixChars - 1)];
  return s;
}

// FNV-1a of the name's base and random part with the salt, as 8 hex digits.
std::string NameMark(const std::string& baseAndSuffix) {
  uint32_t h = 2166136261u;
  for (unsigned char c : baseAndSuffix + kMarkSalt) {
    h ^= c;
    h *= 16777619u;
  }
  char buf[kMarkLength + 1];
  snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

std::string TempNameFor(const std::string& base, const std::string& suffix) {
  std::string marked = "." + base + "." + suffix;
  return marked + "-" + NameMark(marked) + kTempExt;
}

// The final name with "_n" before its extension (n >= 1).
std::string NumberedName(const std::string& name, int n) {
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) dot = name.size();
  return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

bool NoReplaceUnsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Moves `from` to `to` only when `to` does not exist, atomically where the file system allows:
// renameat2 with RENAME_NOREPLACE, else a hard link and removing the old name; a file system
// with neither gets a check and a rename. 0, or -1 with errno (EEXIST: the name is taken).
int MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!NoReplaceUnsupported(errno)) return -1;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST || !(errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)) return -1;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// The final name, or the first free numbered one, claimed at this moment. "" with errno when
// none could be taken.
std::string ClaimFreeName(const std::string& tempName, const std::string& finalName) {
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = n == 0 ? finalName : NumberedName(finalName, n);
    if (MoveNoReplace(tempName, candidate) == 0) return candidate;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

void CheckFinalNameWritable(const std::string& finalName) {
  struct stat st;
  if (stat(finalName.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) ThrowFileError(finalName, EISDIR);
  if (access(finalName.c_str(), W_OK) != 0) ThrowFileError(finalName, errno);
}

// The final name must be one the folder's file system can hold, or the run would end with
// nothing but its temporary file.
void CheckFinalNameFits(const std::string& finalName) {
  std::string folder = FolderPart(finalName);
  long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  if (BasePart(finalName).size() > static_cast<size_t>(limit) || finalName.size() >= PATH_MAX)
    ThrowFileError(finalName, ENAMETOOLONG);
}

long long SizeOf(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// An unnamed file in the folder, locked, then linked under `temp`: the name never exists
// without its lock. -1 with errno when the file system has no unnamed files or linking fails.
int CreateLockedByLink(const std::string& folder, const std::string& temp) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  flock(fd, LOCK_EX);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
  int err = errno;
  close(fd);
  errno = err;
  return -1;
}

// Where unnamed files are not available: created exclusively, then locked.
int CreateLockedExclusive(const std::string& temp) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);
  return fd;
}

bool UnnamedFilesUnsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT || err == EPERM;
}

// Stale temporary outputs of a folder are removed when this process first writes there, and
// again after a while (another instance may have been killed since).
void CleanFolderNow(const std::string& folder) {
  static std::mutex lock;
  static std::map<std::string, std::chrono::steady_clock::time_point> cleaned;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard g(lock);
    auto it = cleaned.find(folder);
    if (it != cleaned.end() && now - it->second < kCleanInterval) return;
    cleaned[folder] = now;
  }
  RemoveStaleTempOutputs(folder.empty() ? "." : folder);
}

}  // namespace

TTempOutputLock& TTempOutputLock::operator=(TTempOutputLock&& other) noexcept {
  if (this != &other) {
    Release();
    FFd = other.FFd;
    other.FFd = -1;
  }
  return *this;
}

void TTempOutputLock::Release() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

TTempOutput CreateTempOutputFile(const std::string& finalName) {
  CheckFinalNameFits(finalName);
  CheckFinalNameWritable(finalName);
  const std::string folder = FolderPart(finalName);
  CleanFolderNow(folder);
  std::string base = BasePart(finalName);
  if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
  bool linking = true;
  for (int attempt = 0;; ++attempt) {
    std::string temp = folder + TempNameFor(base, RandomSuffix());
    int fd = linking ? CreateLockedByLink(folder, temp) : CreateLockedExclusive(temp);
    if (fd >= 0) return {temp, TTempOutputLock(fd)};
    if (linking && UnnamedFilesUnsupported(errno)) {
      linking = false;
      --attempt;
      continue;
    }
    if (errno != EEXIST || attempt >= 100) ThrowFileError(finalName, errno);
  }
}

TSettledOutput SettleOutputFile(const std::string& tempName, const std::string& finalName,
                                TOutputEnd end, bool overwrite) {
  long long size = SizeOf(tempName);
  if (size < 0) return {};  // already gone
  // Only a complete output takes a final name.
  if (size == 0 || end != oeFinished) {
    unlink(tempName.c_str());
    return {};
  }
  if (overwrite) {
    if (rename(tempName.c_str(), finalName.c_str()) == 0) return {finalName, {}};
  } else {
    std::string claimed = ClaimFreeName(tempName, finalName);
    if (!claimed.empty()) return {claimed, {}};
  }
  int err = errno;
  unlink(tempName.c_str());
  return {{}, ErrorText(finalName, err)};
}

bool IsTempOutputName(const std::string& name) {
  const size_t ext = sizeof kTempExt - 1;
  // "." + at least one character + "." + suffix + "-" + mark + ".part"
  const size_t tail = kSuffixLength + 1 + kMarkLength + ext;
  if (name.size() < 1 + 1 + 1 + tail || name[0] != '.') return false;
  if (name.compare(name.size() - ext, ext, kTempExt) != 0) return false;
  size_t suffix = name.size() - tail;
  if (name[suffix - 1] != '.' || name[suffix + kSuffixLength] != '-') return false;
  for (size_t i = suffix; i < suffix + kSuffixLength; ++i)
    if (!strchr(kSuffixChars, name[i]) || name[i] == '\0') return false;
  std::string marked = name.substr(0, suffix + kSuffixLength);
  return name.compare(suffix + kSuffixLength + 1, kMarkLength, NameMark(marked)) == 0;
}

int RemoveStaleTempOutputs(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* e = readdir(dir)) {
    if (!IsTempOutputName(e->d_name)) continue;
    std::string path = folder + (folder.back() == '/' ? "" : "/") + e->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    // Another user's file is never ours, whatever its name.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}
