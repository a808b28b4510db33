/*
 * Turns user file names into names for the libraries and back. Each entry first strips a leading
 * "unicode:utf8:". A name whose text before its first colon is a listed protocol stays as it is
 * unless a local file by that name exists; other names with a colon before any slash get "file:".
 * IsProtocolInput and NonRegularInputReason classify names by ToLibFileName's result, and
 * FromLibFileName removes both prefixes.
 */
#include "base/UnicodeProtocol.h"

#include <sys/stat.h>

#include <cstring>

#include "base/FFmpegException.h"

namespace {

// Each name is framed by colons so strstr matches whole names only: "http" finds ":http:", "ht"
// finds nothing.
const char kProtocols[] = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
const char kUnicodePrefix[] = "unicode:utf8:";

bool IsProtocolName(const std::string& name) {
  size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string framed = ":" + name.substr(0, colon) + ":";
  return strstr(kProtocols, framed.c_str()) != nullptr;
}

// A local file of that name exists: it wins over the protocol its name starts with.
bool IsLocalFile(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

std::string StripUnicodePrefix(const std::string& name) {
  if (name.size() >= 14 && name.compare(0, strlen(kUnicodePrefix), kUnicodePrefix) == 0)
    return name.substr(strlen(kUnicodePrefix));
  return name;
}

}  // namespace

std::string ToLibFileName(const std::string& name) {
  std::string plain = StripUnicodePrefix(name);
  std::string result = plain;
  if (!IsProtocolName(plain) || IsLocalFile(plain)) {
    size_t colon = plain.find(':');
    size_t slash = plain.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
      result = "file:" + plain;
  }
  // Checked after prefixing, so an added "file:" counts toward the limit.
  if (result.size() > kMaxLibFileName)
    throw FFmpegException::Fmt("File name too long (%zu bytes, at most %zu): %s", result.size(),
                               kMaxLibFileName, name.c_str());
  return result;
}

std::string ToLocalLibFileName(const std::string& name) {
  std::string result = "file:" + StripUnicodePrefix(name);
  if (result.size() > kMaxLibFileName)
    throw FFmpegException::Fmt("File name too long (%zu bytes, at most %zu): %s", result.size(),
                               kMaxLibFileName, name.c_str());
  return result;
}

bool IsProtocolInput(const std::string& name) {
  std::string lib = ToLibFileName(name);
  if (lib.compare(0, 5, "file:") == 0) return false;
  size_t colon = lib.find(':');
  size_t slash = lib.find('/');
  return colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash);
}

std::string NonRegularInputReason(const std::string& name) {
  if (IsProtocolInput(name)) return {};
  struct stat st;
  // A missing name, a regular file or a folder gives ""; only the four kinds below produce a
  // reason.
  if (stat(StripUnicodePrefix(name).c_str(), &st) != 0) return {};
  const char* kind = S_ISFIFO(st.st_mode)   ? "命名管道"
                     : S_ISSOCK(st.st_mode) ? "套接字"
                     : S_ISCHR(st.st_mode)  ? "字符设备"
                     : S_ISBLK(st.st_mode)  ? "块设备"
                                            : nullptr;
  if (!kind) return {};
  return name + ": 不是普通文件（" + kind + "），不能作为输入";
}

std::string FromLibFileName(const std::string& name) {
  std::string plain = StripUnicodePrefix(name);
  if (plain.compare(0, 5, "file:") == 0) return plain.substr(5);
  return plain;
}
