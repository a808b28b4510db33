/*
 * Reads and writes single keys of a settings file by loading the whole file as raw lines on every
 * call, under one process-wide lock. ReadLines splits the file, and Locate finds the first
 * matching section, its last non-empty line and the key; ReadString returns the value found there.
 * WriteLocked edits the line list in one of three ways: it rewrites the key's line, inserts after
 * the section's last non-empty line, or appends a new section. ReplaceFile then writes the result
 * to a temporary file that is renamed over the original, and WriteString reports any failure text
 * after the lock is released.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/WriteFailure.h"

namespace platform {

namespace {

// Readers and writers of one process never see a half-replaced file list.
std::mutex gIniLock;

// Strips only spaces, tabs and carriage returns, so " a\t\r" gives "a"; other whitespace bytes
// stay.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Only ASCII letters fold: adding 32 maps 'A'..'Z' onto 'a'..'z', and every other byte, including
// UTF-8 bytes, must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// A missing file lets a write create it, while an unreadable one stops the write so the existing
// content is not replaced.
enum class TReadResult { ok, missing, unreadable };

// Reads the whole file as raw lines (without "\n"; a "\r" stays on the line).
TReadResult ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  struct stat st;
  // A path through a plain file cannot name a file: it is missing, and writing says why.
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TReadResult::missing : TReadResult::unreadable;
  // Anything other than a regular file, and anything over kMaxFileSize, is refused before it is
  // opened.
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > TIniFile::kMaxFileSize)
    return TReadResult::unreadable;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return TReadResult::unreadable;
  std::string data;
  char buf[8192];
  size_t n;
  // Reading stops once more than kMaxFileSize has been collected, so a file that grew after stat
  // is caught by the check below rather than read whole.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= TIniFile::kMaxFileSize)
    data.append(buf, n);
  bool failed = ferror(f) != 0 || data.size() > TIniFile::kMaxFileSize;
  fclose(f);
  if (failed) return TReadResult::unreadable;
  // Splits on '\n' only, and a final '\n' adds no empty line: "a\nb\n" gives {"a","b"}, while
  // "a\n\nb" keeps the empty middle line.
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  // The three-byte marker is removed from the start of the first line only, so the first section
  // or key on that line still matches.
  if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
  return TReadResult::ok;
}

// The section name of a "[name]" line.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  // The trimmed line must start with '['; text after the first ']' is ignored, so "[Main] x" names
  // "Main", and "[]" names the empty section.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key and value of a "key=value" line.
bool KeyValueOf(const std::string& line, std::string& key, std::string& value) {
  // Splits at the first '=', so a value may itself contain '='. Lines without '=', with an empty
  // key, or with a key starting with ';' or '#' are not entries.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty() && key[0] != ';' && key[0] != '#';
}

struct TKeyPlace {
  long sectionLine = -1;  // the "[section]" line
  long lastLine = -1;     // last non-empty line of the section
  long keyLine = -1;      // the key's line
};

TKeyPlace Locate(const std::vector<std::string>& lines, const std::string& section,
                 const std::string& key, std::string* value) {
  TKeyPlace place;
  bool inSection = false;
  // Only the first matching section is searched: any header reached while inside it ends the scan,
  // and the first matching key wins.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      if (place.sectionLine >= 0 && inSection) break;  // first matching section only
      inSection = SameName(*name, section);
      // lastLine starts at the header, so a key added to an empty section goes right below it.
      if (inSection) place.sectionLine = place.lastLine = static_cast<long>(i);
      continue;
    }
    if (!inSection) continue;
    // Blank lines are not counted, so a new key goes before the blank lines that separate this
    // section from the next.
    if (!Trim(lines[i]).empty()) place.lastLine = static_cast<long>(i);
    std::string k, v;
    if (KeyValueOf(lines[i], k, v) && SameName(k, key)) {
      place.keyLine = static_cast<long>(i);
      if (value) *value = v;
      break;
    }
  }
  return place;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked; the loop resumes from where it stopped and retries on
    // EINTR.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// 0 on success, otherwise the errno value of the step that failed.
int ReplaceFile(const std::string& path, const std::string& data) {
  // mkstemp fills in the X's with a unique name in the same folder, so the final rename stays on
  // one file system and replaces the file in one step.
  std::string tmp = path + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return errno;
  struct stat st;
  // The temporary file takes the old file's permission bits, or 0644 when there is no old file.
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  int error = 0;
  // fsync comes before rename so the new content is on disk before it takes the old name.
  if (!WriteAll(fd, data) || fsync(fd) != 0) error = errno;
  // A close error counts only when no earlier step failed, so the first errno is the one kept.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(name.data(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed and the original stays untouched.
  if (error != 0) unlink(name.data());
  return error;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::lock_guard lock(gIniLock);
  std::vector<std::string> lines;
  // Both a missing and an unreadable file give def.
  if (ReadLines(FFileName, lines) != TReadResult::ok) return def;
  std::string value;
  return Locate(lines, section, key, &value).keyLine >= 0 ? value : def;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) const {
  std::string failure = WriteLocked(section, key, value);
  // Told outside the lock: whoever shows it may read settings meanwhile.
  if (!failure.empty()) ReportWriteFailure(FFileName, failure);
  return failure.empty();
}

std::string TIniFile::WriteLocked(const std::string& section, const std::string& key,
                                  const std::string& value) const {
  // Checked before the lock: an '=' in a key, or a line break in a key or value, would change how
  // the file parses on the next read.
  if (section.empty() || key.empty() || key.find_first_of("=\r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos)
    return "设置项的名称或值无效";
  std::lock_guard lock(gIniLock);
  std::vector<std::string> lines;
  // A missing file reads as no lines, so the write creates a file holding just the new section.
  if (ReadLines(FFileName, lines) == TReadResult::unreadable)
    return "文件无法读取，为免丢失其内容未写入";
  // The line-ending style follows the first line: when it ends in '\r', every new or rewritten
  // line gets '\r', and the '\n' is added when the lines are joined.
  bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
  std::string eol = crlf ? "\r" : "";
  std::string entry = key + "=" + value + eol;
  TKeyPlace place = Locate(lines, section, key, nullptr);
  if (place.keyLine >= 0) {
    std::string k, v;
    KeyValueOf(lines[place.keyLine], k, v);
    // The key keeps the spelling found in the file, trimmed; only the value changes.
    lines[place.keyLine] = k + "=" + value + eol;
  } else if (place.sectionLine >= 0) {
    lines.insert(lines.begin() + place.lastLine + 1, entry);
  } else {
    // A blank line separates the new section from a last line that has text.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back(eol);
    lines.push_back("[" + section + "]" + eol);
    lines.push_back(entry);
  }
  std::string data;
  // Every line, the last included, ends in '\n'.
  for (const auto& line : lines) data += line + "\n";
  int error = ReplaceFile(FFileName, data);
  return error == 0 ? std::string() : WriteErrorText(error);
}

}  // namespace platform
