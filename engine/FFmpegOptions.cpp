/*
 * Splits extra-options text into lines and name/value pairs, sorts the recognised names into input
 * and output option records, and converts argument strings to booleans and numbers.
 * SplitOptionLines trims the whole text and turns CR, CRLF and literal "<CRLF>" into LF before
 * cutting it. ParseOptionLine lower-cases the part before the first "=". The FromText builders
 * apply both and keep each unrecognised line, as written, in ExtOptions. Numeric conversions
 * accept surrounding blanks and one leading '+' and throw FFmpegException on anything else.
 */
#include "engine/FFmpegOptions.h"

#include <charconv>

#include "base/FFmpegException.h"

// ASCII only: bytes of UTF-8 multi-byte sequences never fall in 'A'..'Z' and stay unchanged.
std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  // Control characters count as blanks, as in the text controls the lines come from.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::vector<std::string> SplitOptionLines(const std::string& text) {
  // Only the text as a whole is trimmed, so a line keeps its own blanks: "a=1\n b=2" gives " b=2".
  std::string t = Trim(text);
  std::string normalized;
  normalized.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      normalized += '\n';
      // A CR followed by LF is one break, and a lone CR is a break too.
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else if (t.compare(i, 6, "<CRLF>") == 0) {
      normalized += '\n';
      // Adding 5 plus the loop's ++i skips all six characters of "<CRLF>".
      i += 5;
    } else {
      normalized += t[i];
    }
  }
  std::vector<std::string> lines;
  // Empty or all-blank text gives no lines rather than one empty line.
  if (normalized.empty()) return lines;
  size_t start = 0;
  for (;;) {
    size_t lf = normalized.find('\n', start);
    // With lf at npos, substr takes the rest. Empty lines between two breaks are kept: "a\n\nb"
    // gives three lines.
    lines.push_back(normalized.substr(start, lf == std::string::npos ? lf : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

TOptionLine ParseOptionLine(const std::string& line) {
  size_t eq = line.find('=');
  // A line without "=" is all name: "Join" gives ("join", "").
  if (eq == std::string::npos) return {LowerCase(line), {}};
  // Only the first "=" splits: "x=a=b" gives value "a=b", which is neither trimmed nor
  // lower-cased.
  return {LowerCase(line.substr(0, eq)), line.substr(eq + 1)};
}

std::vector<TOptionLine> ParseExtOptions(const std::string& text) {
  std::vector<TOptionLine> result;
  for (const std::string& line : SplitOptionLines(text)) result.push_back(ParseOptionLine(line));
  return result;
}

namespace {

// from_chars takes a '-' itself but no '+', so one '+' is skipped by hand. An empty string or a
// lone "+", trailing text and out-of-range values all give false.
bool TryInt64(const std::string& value, int64_t* out) {
  std::string v = Trim(value);
  const char* b = v.data();
  const char* e = b + v.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, *out);
  return b != e && ec == std::errc() && p == e;
}

// A time field given as a line: its integer value, or no value.
int64_t TimeFieldFromText(const std::string& value) {
  int64_t t;
  // A malformed or empty value silently means no time; it is not an error.
  return TryInt64(value, &t) ? t : kNoTime;
}

void AppendLine(std::string* text, const std::string& line) {
  // The LF goes only between lines, so the first line has no leading break.
  if (!text->empty()) *text += '\n';
  *text += line;
}

}  // namespace

TInputOptions InputOptionsFromText(const std::string& text) {
  TInputOptions o;
  for (const std::string& line : SplitOptionLines(text)) {
    TOptionLine l = ParseOptionLine(line);
    // The name is compared lower-cased, so "TimeStart" matches. Other lines go into ExtOptions in
    // their original form, not as parsed.
    if (l.Name == "timestart")
      o.TimeStart = TimeFieldFromText(l.Value);
    else
      AppendLine(&o.ExtOptions, line);
  }
  return o;
}

TOutputOptions OutputOptionsFromText(const std::string& text) {
  TOutputOptions o;
  for (const std::string& line : SplitOptionLines(text)) {
    TOptionLine l = ParseOptionLine(line);
    // Presence alone sets these flags, and the value is ignored: "Join=0" still sets Join.
    if (l.Name == "hook" || l.Name == "customhook")
      o.CustomHook = true;
    else if (l.Name == "join")
      o.Join = true;
    else if (l.Name == "timestart")
      o.TimeStart = TimeFieldFromText(l.Value);
    else if (l.Name == "timelength")
      o.TimeLength = TimeFieldFromText(l.Value);
    else
      AppendLine(&o.ExtOptions, line);
  }
  return o;
}

bool OptionToBool(const std::string& value) {
  // Only exactly "0" is false; " 0" and "false" are true.
  return value != "0";
}

int64_t OptionToInt64(const std::string& value) {
  int64_t v;
  if (!TryInt64(value, &v))
    throw FFmpegException::Fmt("'%s' is not a valid integer value", value.c_str());
  return v;
}

int OptionToInt(const std::string& value) {
  int64_t v = OptionToInt64(value);
  // The range is checked after the 64-bit parse, so "3000000000" throws the same message as "abc".
  if (v < INT32_MIN || v > INT32_MAX)
    throw FFmpegException::Fmt("'%s' is not a valid integer value", value.c_str());
  return static_cast<int>(v);
}

double OptionToFloat(const std::string& value) {
  std::string v = Trim(value);
  const char* b = v.data();
  const char* e = b + v.size();
  if (b != e && *b == '+') ++b;
  double d = 0;
  auto [p, ec] = std::from_chars(b, e, d);
  if (b == e || ec != std::errc() || p != e)
    throw FFmpegException::Fmt("'%s' is not a valid floating point value", value.c_str());
  return d;
}
