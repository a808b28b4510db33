/*
 * Formats printf-style into a std::string; StrFmt and FFmpegException::Fmt both forward their
 * arguments to StrFmtV.
 */
#include "base/FFmpegException.h"

#include <cstdio>
#include <vector>

std::string StrFmtV(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  // A text shorter than 512 bytes takes one pass. Otherwise n gives its full length, and the
  // untouched args are formatted again into n+1 bytes.
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // A formatting error gives an empty string.
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), n);
}

std::string StrFmt(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = StrFmtV(fmt, args);
  va_end(args);
  return s;
}

FFmpegException FFmpegException::Fmt(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = StrFmtV(fmt, args);
  va_end(args);
  return FFmpegException(s);
}
