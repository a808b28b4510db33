/*
 * Reads CUE sheets. The raw bytes become UTF-8, by way of a BOM, a UTF-8 check, a detected
 * encoding or GB18030. libcue then parses them into a TCueSheet, and header REM lines fill in what
 * libcue keeps no field for. Each track's FILE is resolved to an audio file on disk. A track's End
 * comes from the next track's Start, but only in the same file. Further helpers find missing
 * images, drop sheet images from folder listings, build tags and make file-name-safe track names.
 */
#include "jobs/CueSheet.h"

#include <iconv.h>
#include <libcue.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace jobs {

namespace fs = std::filesystem;

namespace {

// A sheet is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxSheetBytes = 4 << 20;

// substr clamps at the end of `s`, so a shorter `s` simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The lead byte gives the count of continuation bytes. 0x00–0x7F takes none, 0xC2–0xDF one,
// 0xE0–0xEF two and 0xF0–0xF4 three. A stray continuation byte, 0xC0/0xC1 and bytes from 0xF5 up
// are rejected.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80 ? 0 : c < 0xC2 ? -1 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : -1;
    // For a multibyte lead, the last continuation byte must lie inside `s`. For ASCII the +1 makes
    // the test always pass. Example: "\xE4\xB8" gives i=0, more=2 and 2 >= 2, so false.
    if (more < 0 || i + more >= s.size() + (more == 0)) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Converts with iconv; "" when the text is not in that encoding.
std::optional<std::string> Convert(std::string_view bytes, const char* from) {
  // An encoding name iconv does not know gives nullopt.
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // One iconv call does the whole conversion, into a buffer of four bytes per input byte plus 16.
  // An invalid or truncated input sequence makes iconv return -1, hence nullopt.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  // Trims the buffer to the bytes iconv wrote.
  out.resize(out.size() - outLeft);
  return out;
}

// uchardet's name for the text's encoding, mapped to the widest iconv name of its family.
std::string DetectEncoding(std::string_view bytes) {
  std::unique_ptr<struct uchardet, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
  std::string name;
  // When detection fails, `name` stays empty and the empty-name case below picks GB18030.
  if (ud && uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) == 0) {
    uchardet_data_end(ud.get());
    name = uchardet_get_charset(ud.get());
  }
  // Upper-cased, so the comparisons below hold whatever case the detector reports.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // GB2312 and GBK are subsets; EUC-TW text is usually Big5 in practice.
  if (name.empty() || name == "GB2312" || name == "GBK" || name == "HZ-GB-2312") return "GB18030";
  if (name == "BIG5" || name == "EUC-TW") return "BIG5-HKSCS";
  if (name == "SHIFT_JIS") return "CP932";
  return name;
}

// A null libcue string becomes "".
std::string Text(const char* s) {
  return s ? s : "";
}

// Trailing CR, space and tab go first; getline on a CRLF file keeps the '\r'. Then one pair of
// enclosing quotes goes. Example: "\"Rock\"\r" becomes Rock.
std::string Unquote(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// "REM KEY value" lines before the first TRACK: what libcue keeps no field for.
void ReadHeaderRems(const std::string& utf8, TCueSheet& sheet) {
  std::istringstream lines(utf8);
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    std::string_view l(line.c_str() + start);
    // Stops at the first TRACK, so REM lines inside tracks never set album fields.
    if (StartsWith(l, "TRACK ")) break;
    if (!StartsWith(l, "REM ")) continue;
    std::string rest(l.substr(4));
    size_t space = rest.find(' ');
    // A REM key with no value is ignored.
    if (space == std::string::npos) continue;
    std::string key = rest.substr(0, space);
    std::string value = Unquote(rest.substr(space + 1));
    // Called after libcue's fields are read, so these REM values replace libcue's GENRE and DATE
    // when both exist.
    if (key == "GENRE") sheet.Genre = value;
    if (key == "DATE") sheet.Date = value;
    if (key == "DISCNUMBER") sheet.DiscNumber = value;
    if (key == "TOTALDISCS") sheet.TotalDiscs = value;
  }
}

// The sheet's FILE name in `folder`; a sheet often names the image before it was compressed
// ("a.wav" for "a.flac"), so a missing name is looked for with any extension.
std::string ResolveAudioFile(const std::string& folder, const std::string& name) {
  // A relative FILE name is taken inside the sheet's folder.
  fs::path p = fs::path(name).is_absolute() ? fs::path(name) : fs::path(folder) / name;
  std::error_code ec;
  if (fs::exists(p, ec)) return p.string();
  const std::string stem = p.stem().string();
  std::vector<std::string> candidates;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& c = it->path();
    // Other files with the same stem are candidates. Sheets and folders are excluded.
    if (c.stem().string() == stem && !IsCueFileName(c.string()) && !it->is_directory(ec))
      candidates.push_back(c.string());
  }
  // Sorted so the choice does not depend on listing order: "a.ape" and "a.flac" give "a.ape".
  std::sort(candidates.begin(), candidates.end());
  // With no candidate, the unresolved path is returned, and MissingSheetFiles later reports it.
  return candidates.empty() ? p.string() : candidates.front();
}

}  // namespace

std::string CueTextToUtf8(std::string_view bytes) {
  // The order matters. BOMs are decided first, then text that is already valid UTF-8 (plain ASCII
  // included). After that come the detected encoding and GB18030; raw bytes are the last resort.
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  // A UTF-16 text that fails to convert gives "", which ParseCueSheet rejects.
  if (StartsWith(bytes, "\xFF\xFE"))
    return Convert(bytes.substr(2), "UTF-16LE").value_or(std::string());
  if (StartsWith(bytes, "\xFE\xFF"))
    return Convert(bytes.substr(2), "UTF-16BE").value_or(std::string());
  if (IsValidUtf8(bytes)) return std::string(bytes);
  if (auto text = Convert(bytes, DetectEncoding(bytes).c_str())) return *text;
  if (auto text = Convert(bytes, "GB18030")) return *text;
  return std::string(bytes);
}

std::optional<TCueSheet> ParseCueSheet(const std::string& utf8, const std::string& folder,
                                       std::string* error) {
  std::unique_ptr<Cd, void (*)(Cd*)> cd(cue_parse_string(utf8.c_str()), cd_delete);
  // Both an unparsable text and a sheet without tracks fail with the same message.
  if (!cd || cd_get_ntrack(cd.get()) <= 0) {
    if (error) *error = "不是有效的 CUE 表";
    return std::nullopt;
  }
  TCueSheet sheet;
  const Cdtext* album = cd_get_cdtext(cd.get());
  sheet.Title = Text(cdtext_get(PTI_TITLE, album));
  sheet.Performer = Text(cdtext_get(PTI_PERFORMER, album));
  sheet.Genre = Text(cdtext_get(PTI_GENRE, album));
  sheet.Date = Text(rem_get(REM_DATE, cd_get_rem(cd.get())));
  ReadHeaderRems(utf8, sheet);
  const int count = cd_get_ntrack(cd.get());
  for (int i = 1; i <= count; ++i) {
    const Track* t = cd_get_track(cd.get(), i);
    // Data tracks and tracks without a FILE are skipped. Number stays the sheet's track index, so
    // numbers can have gaps.
    if (!t || track_get_mode(t) != MODE_AUDIO || !track_get_filename(t)) continue;
    TCueTrack track;
    track.Number = i;
    track.File = ResolveAudioFile(folder, track_get_filename(t));
    const Cdtext* text = track_get_cdtext(t);
    track.Title = Text(cdtext_get(PTI_TITLE, text));
    track.Performer = Text(cdtext_get(PTI_PERFORMER, text));
    track.Songwriter = Text(cdtext_get(PTI_SONGWRITER, text));
    track.Isrc = Text(track_get_isrc(t));
    long index1 = track_get_index(t, 1);
    // INDEX 01 is the start, so a pregap in INDEX 00 stays with the previous track. Without INDEX
    // 01 the track's own start is used.
    track.Start = index1 >= 0 ? index1 : track_get_start(t);
    sheet.Tracks.push_back(std::move(track));
  }
  if (sheet.Tracks.empty()) {
    if (error) *error = "CUE 表中没有音轨";
    return std::nullopt;
  }
  // Only a track followed by one in the same file gets an End. The last track of each file keeps
  // its default, so it runs to the end of its image.
  for (size_t i = 0; i + 1 < sheet.Tracks.size(); ++i)
    if (sheet.Tracks[i + 1].File == sheet.Tracks[i].File)
      sheet.Tracks[i].End = sheet.Tracks[i + 1].Start;
  return sheet;
}

std::optional<TCueSheet> ReadCueSheet(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) {
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A read that stopped for any reason but end of file is treated as an empty file.
  if (!in.good() && !in.eof()) bytes.clear();
  // Empty files and files over kMaxSheetBytes (4 MiB) are refused.
  if (bytes.empty() || bytes.size() > kMaxSheetBytes) {
    if (error) *error = "无法读取 CUE 表：" + path;
    return std::nullopt;
  }
  auto sheet = ParseCueSheet(CueTextToUtf8(bytes), fs::path(path).parent_path().string(), error);
  // Path is set only here, so a sheet parsed from a FLAC tag has an empty Path.
  if (sheet) sheet->Path = path;
  return sheet;
}

bool IsCueFileName(std::string_view path) {
  // Compares the last four characters case-insensitively: "DISC.CUE" counts.
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".cue";
}

std::string SheetBesideFile(const std::string& audioPath) {
  // A sheet never has a sheet beside it.
  if (IsCueFileName(audioPath)) return "";
  std::error_code ec;
  // Three spellings are tried, since file names can be case-sensitive. "a.b.flac" is looked for as
  // "a.b.cue", "a.b.CUE" and "a.b.Cue".
  for (const char* ext : {".cue", ".CUE", ".Cue"}) {
    fs::path p = fs::path(audioPath).replace_extension(ext);
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return "";
}

std::vector<std::string> MissingSheetFiles(const TCueSheet& sheet) {
  std::vector<std::string> missing;
  std::error_code ec;
  // Each missing file is listed once, in the order of its first track.
  for (const TCueTrack& t : sheet.Tracks)
    if (!fs::exists(t.File, ec) &&
        std::find(missing.begin(), missing.end(), t.File) == missing.end())
      missing.push_back(t.File);
  return missing;
}

std::vector<std::string> WithoutSheetImages(std::vector<std::string> files) {
  std::vector<std::string> images;
  for (const std::string& f : files) {
    if (!IsCueFileName(f)) continue;
    // Sheets that cannot be read hide no files.
    if (auto sheet = ReadCueSheet(f, nullptr))
      for (const TCueTrack& t : sheet->Tracks)
        images.push_back(fs::path(t.File).lexically_normal());
  }
  // Both sides are lexically normalised, so "dir/./a.flac" matches "dir/a.flac". An image its
  // sheet names is then added only through the sheet.
  std::erase_if(files, [&](const std::string& f) {
    return std::find(images.begin(), images.end(), fs::path(f).lexically_normal().string()) !=
           images.end();
  });
  return files;
}

std::vector<std::pair<std::string, std::string>> CueTrackTags(const TCueSheet& sheet,
                                                              size_t index) {
  // at() throws on an index outside Tracks.
  const TCueTrack& t = sheet.Tracks.at(index);
  // clang-format off
  std::vector<std::pair<std::string, std::string>> tags = {
      {"TITLE",       t.Title},
      {"ARTIST",      t.Performer.empty() ? sheet.Performer : t.Performer},
      {"ALBUM",       sheet.Title},
      {"ALBUMARTIST", sheet.Performer},
      {"TRACKNUMBER", std::to_string(t.Number)},
      {"TRACKTOTAL",  std::to_string(sheet.Tracks.size())},
      {"DATE",        sheet.Date},
      {"GENRE",       sheet.Genre},
      {"DISCNUMBER",  sheet.DiscNumber},
  };
  // clang-format on
  std::erase_if(tags, [](const auto& tag) { return tag.second.empty(); });
  return tags;
}

std::string CueTrackName(const TCueTrack& track) {
  char number[16];
  snprintf(number, sizeof number, "%02d", track.Number);
  std::string name = track.Title.empty() ? number : std::string(number) + " - " + track.Title;
  // Characters that some file systems forbid in names, and control characters, become '_'.
  // Example: track 3 "A/B?" gives "03 - A_B_".
  for (char& c : name)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  return name;
}

int64_t CueFramesToSamples(int64_t frames, int sampleRate) {
  // Multiplies before dividing to keep whole samples. With R frames per second, frames = R at
  // 44100 Hz gives 44100.
  return frames * sampleRate / kCueFramesPerSecond;
}

}  // namespace jobs
