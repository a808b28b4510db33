// The option dispatcher of the converter: the named options, presets, disc targets and the
// fallback to generic options.
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/FFmpegException.h"
#include "engine/FFmpeg.h"
#include "engine/X264Presets.h"

namespace {

using S = const std::string&;

// Options of the command-line tool that mean nothing for a converter.
const char* const kIgnoredOptions[] = {"L",      "h",    "version",   "formats",
                                       "codecs", "bsfs", "protocols", "filters",
                                       "i",      "y",    "benchmark"};

// Parses with the duration flag set, so text such as "90" or "1:30" is read as a length; the
// result is in microseconds, so "1:30" gives 90000000. Text the library rejects throws an error
// that names the option.
int64_t ParseDuration(S option, S value) {
  int64_t us = 0;
  if (ff::av_parse_time(&us, value.c_str(), 1) < 0)
    throw FFmpegException::Fmt("Invalid %s specification for %s: %s", "duration", option.c_str(),
                               value.c_str());
  return us;
}

// The same parse with the duration flag cleared, so the text is read as a calendar date and the
// result is microseconds since the epoch; the "timestamp" row divides it down to whole seconds.
int64_t ParseDate(S option, S value) {
  int64_t us = 0;
  if (ff::av_parse_time(&us, value.c_str(), 0) < 0)
    throw FFmpegException::Fmt("Invalid %s specification for %s: %s", "date", option.c_str(),
                               value.c_str());
  return us;
}

// A C integer (decimal, 0x hex or 0 octal) at *p, as strtol reads it; *p moves past it.
long ReadCInt(const char** p) {
  // When no digits are found, strtol sets end to the start, so the caller's pointer does not move
  // and the result is 0.
  char* end = nullptr;
  long v = strtol(*p, &end, 0);
  *p = end;
  return v;
}

// A decimal number at *p (0 when there is none); *p moves past it. Independent of the locale.
double ReadDecimal(const char** p) {
  // from_chars accepts neither leading blanks nor a '+' sign, so both are skipped by hand before
  // the call.
  const char* s = *p;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '+') ++s;
  double v = 0;
  auto [end, ec] = std::from_chars(s, s + strlen(s), v);
  // On failure *p keeps its original position, not the one after the skipped blanks, which lets
  // the "aspect" row tell "no number" from a parsed zero by comparing pointers.
  if (ec != std::errc()) return 0;
  *p = end;
  return v;
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink does not terminate the buffer, so only the n returned bytes are used; any failure
  // falls back to the current directory.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  // Keeps everything up to and including the last slash, so "/opt/app/conv" gives "/opt/app/"; a
  // path with no slash gives npos + 1, which wraps to 0 and yields an empty string.
  return path.substr(0, path.rfind('/') + 1);
}

// Words of a "vhook" value: split at "|" when it has one, else at blanks.
std::vector<std::string> HookWords(S value) {
  // Words beyond this count are dropped without an error.
  constexpr size_t kMaxWords = 254;
  // A single bar anywhere switches the whole value to bar mode, so "mod.so|-a 1" gives two words,
  // "mod.so" and "-a 1", with the blank kept inside.
  bool bar = value.find('|') != std::string::npos;
  std::vector<std::string> words;
  std::string word;
  // Empty words are never stored, so doubled separators or trailing blanks add nothing.
  auto flush = [&] {
    if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
    word.clear();
  };
  for (char c : value) {
    if (bar ? c == '|' : (c == ' ' || c == '\t'))
      flush();
    else
      word += c;
  }
  // Stores the last word, which has no separator after it.
  flush();
  return words;
}

AVMediaType KindOfPrefix(char c) {
  // Receives the first letter of "absf", "vbsf" or "sbsf"; every letter other than 'a' and 's'
  // counts as video.
  return c == 'a' ? AVMEDIA_TYPE_AUDIO : c == 's' ? AVMEDIA_TYPE_SUBTITLE : AVMEDIA_TYPE_VIDEO;
}

}  // namespace

// --- The dispatcher table

struct TCustomFFmpeg::TOptionRow {
  // Compared with == against the name given to ParseOption, so matching is exact and
  // case-sensitive.
  const char* Name;
  // Receives the option name as well as the value, so one function can serve several rows (crop,
  // bitrate, bitstream filters, presets) and tell them apart. The captureless lambdas in the table
  // convert to this plain function pointer.
  void (*Apply)(TCustomFFmpeg& c, S name, S value);
};

// The table is a function-local static, built on the first call and searched linearly; nullptr
// means the name has no row and belongs to the generic options. Rows such as "padtop" throw for
// every value, which points the user to the pad filter.
const TCustomFFmpeg::TOptionRow* TCustomFFmpeg::FindOptionRow(const std::string& name) {
  using C = TCustomFFmpeg;
  // clang-format off
  static const TOptionRow kRows[] = {
    {"loglevel",     [](C&, S, S v) { FFLogger().OptLogLevel(v); }},
    {"f",            [](C& c, S, S v) {
                       // "pgmyuv" is rewritten to the image2 muxer, with a flag that records the
                       // pgmyuv request; any other name is stored unchecked, and a later "f"
                       // replaces an earlier one.
                       if (v == "pgmyuv") {
                         c.FOpt.FileFormat = "image2";
                         c.FOpt.Image2Pgmyuv = true;
                         c.Log(llWarning, "pgmyuv format is deprecated, use image2");
                       } else {
                         c.FOpt.FileFormat = v;
                       }
                     }},
    {"map",          [](C& c, S, S v) { c.AddStreamMap(v); }},
    {"map_meta_data", [](C& c, S, S v) { c.AddMetaDataMap(v); }},
    {"t",            [](C& c, S n, S v) { c.SetRecordingTime(ParseDuration(n, v)); }},
    {"fs",           [](C& c, S, S v) { c.FOpt.LimitFileSize = OptionToInt64(v); }},
    {"ss",           [](C& c, S n, S v) { c.FOpt.StartTime = ParseDuration(n, v); }},
    {"itsoffset",    [](C& c, S n, S v) { c.FOpt.InputTsOffset = ParseDuration(n, v); }},
    {"itsscale",     [](C& c, S, S v) { c.SetTsScale(v); }},
    {"timestamp",    [](C& c, S n, S v) { c.FOpt.RecTimestamp = ParseDate(n, v) / 1000000; }},
    {"metadata",     [](C& c, S, S v) { c.AddMetadata(v); }},
    {"dframes",      [](C& c, S, S v) { c.FOpt.MaxFrames[AVMEDIA_TYPE_DATA] = OptionToInt(v); }},
    {"vframes",      [](C& c, S, S v) { c.FOpt.MaxFrames[AVMEDIA_TYPE_VIDEO] = OptionToInt(v); }},
    {"aframes",      [](C& c, S, S v) { c.FOpt.MaxFrames[AVMEDIA_TYPE_AUDIO] = OptionToInt(v); }},
    {"timelimit",    [](C& c, S, S) { c.Log(llWarning, "选项“timelimit”在此不限制转换的 CPU 时间，已忽略"); }},
    {"dump",         [](C& c, S, S v) { c.FOpt.DoPktDump = OptionToBool(v); }},
    {"hex",          [](C& c, S, S v) { c.FOpt.DoHexDump = OptionToBool(v); }},
    {"re",           [](C& c, S, S v) { c.FOpt.RateEmu = OptionToBool(v); }},
    {"loop_input",   [](C& c, S, S v) { c.FOpt.LoopInput = OptionToBool(v); }},
    {"loop_output",  [](C& c, S, S v) { c.FOpt.LoopOutput = OptionToInt(v); }},
    {"v",            [](C& c, S, S v) { c.FOpt.Verbose = OptionToInt(v); }},
    {"target",       [](C& c, S, S v) { c.ParseTarget(v); }},
    {"threads",      [](C& c, S n, S v) { c.SetThreads(n, v); }},
    {"vsync",        [](C& c, S, S v) { c.FOpt.VideoSync = OptionToInt(v); }},
    {"async",        [](C& c, S, S v) { c.FOpt.AudioSync = OptionToInt(v); }},
    {"adrift_threshold", [](C& c, S, S v) { c.FOpt.AudioDriftThreshold = static_cast<float>(OptionToFloat(v)); }},
    {"dts_delta_threshold", [](C& c, S, S v) { c.FOpt.DtsDeltaThreshold = static_cast<float>(OptionToFloat(v)); }},
    {"vglobal",      [](C& c, S, S v) { c.FOpt.VideoGlobalHeader = OptionToInt(v); }},
    {"copyts",       [](C& c, S, S) { c.FOpt.CopyTs = true; }},
    {"shortest",     [](C& c, S, S v) { c.FOpt.OptShortest = OptionToBool(v); }},
    {"replaygain",   [](C& c, S, S v) { c.FOpt.ReplayGain = OptionToBool(v); }},
    {"verify_lossless", [](C& c, S, S v) { c.FOpt.VerifyLossless = OptionToBool(v); }},
    {"programid",    [](C& c, S, S v) { c.FOpt.ProgramId = OptionToInt(v); }},
    {"xerror",       [](C& c, S, S) { c.FOpt.ExitOnError = true; }},
    {"copyinkf",     [](C& c, S, S v) { c.FOpt.CopyInitialNonKeyframes = OptionToInt(v); }},
    {"b",            [](C& c, S n, S v) { c.SetBitrate(n, v); }},
    {"vb",           [](C& c, S n, S v) { c.SetBitrate(n, v); }},
    {"ab",           [](C& c, S n, S v) { c.SetBitrate(n, v); }},
    {"r",            [](C& c, S, S v) { c.SetFrameRate(v); }},
    {"s",            [](C& c, S, S v) { c.SetFrameSize(v); }},
    {"aspect",       [](C& c, S, S v) {
                       // Accepts "x:y" or a single decimal: "16:9" gives 16 / 9 ≈ 1.778, and
                       // "1.333" gives 1.333. Text with no leading number, a zero or missing
                       // denominator, or a zero result leaves ar at 0 and throws.
                       const char* p = v.c_str();
                       double x = ReadDecimal(&p), ar = 0;
                       // If p is still at the start, ReadDecimal found no number.
                       if (p != v.c_str()) {
                         if (*p == ':') {
                           ++p;
                           double y = ReadDecimal(&p);
                           if (y > 0) ar = x / y;
                         } else {
                           ar = x;
                         }
                       }
                       if (ar == 0) throw FFmpegException("Incorrect aspect ratio specification.");
                       c.FOpt.FrameAspectRatio = ar;
                     }},
    {"pix_fmt",      [](C& c, S, S v) {
                       // "list" logs every known pixel format name and leaves the chosen format
                       // unchanged.
                       if (v == "list") {
                         for (int i = 0; i < AV_PIX_FMT_NB; ++i)
                           if (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(i)))
                             c.Log(llInfo, "%s", d->name);
                         return;
                       }
                       // An unknown name gives AV_PIX_FMT_NONE, which is stored before the throw.
                       c.FOpt.FramePixFmt = ff::av_get_pix_fmt(v.c_str());
                       if (c.FOpt.FramePixFmt == AV_PIX_FMT_NONE)
                         throw FFmpegException::Fmt("Unknown pixel format requested: %s", v.c_str());
                     }},
    {"croptop",      [](C& c, S n, S v) { c.SetCrop(n, v); }},
    {"cropbottom",   [](C& c, S n, S v) { c.SetCrop(n, v); }},
    {"cropleft",     [](C& c, S n, S v) { c.SetCrop(n, v); }},
    {"cropright",    [](C& c, S n, S v) { c.SetCrop(n, v); }},
    {"padtop",       [](C&, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padbottom",    [](C&, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padleft",      [](C&, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padright",     [](C&, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
    {"padcolor",     [](C&, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
    {"intra",        [](C& c, S, S v) { c.FOpt.IntraOnly = OptionToBool(v); }},
    {"vn",           [](C& c, S, S v) { c.FOpt.VideoDisable = OptionToBool(v); }},
    {"an",           [](C& c, S, S v) { c.FOpt.AudioDisable = OptionToBool(v); }},
    {"sn",           [](C& c, S, S v) { c.FOpt.SubtitleDisable = OptionToBool(v); }},
    {"vdt",          [](C& c, S, S v) { c.FOpt.VideoDiscard = OptionToInt(v); }},
    {"qscale",       [](C& c, S, S v) {
                       // Accepts 0 < q <= 255: 0 or 300 throws, and 2.5 is stored as it is.
                       double q = OptionToFloat(v);
                       if (q <= 0 || q > 255) throw FFmpegException("qscale must be > 0.0 and <= 255");
                       c.FOpt.VideoQScale = static_cast<float>(q);
                     }},
    {"aq",           [](C& c, S, S v) { c.FOpt.AudioQScale = static_cast<float>(OptionToFloat(v)); }},
    {"rc_override",  [](C& c, S, S v) { c.FOpt.VideoRcOverrideString = v; }},
    {"vcodec",       [](C& c, S, S v) { c.SetCodecName(AVMEDIA_TYPE_VIDEO, v); }},
    {"acodec",       [](C& c, S, S v) { c.SetCodecName(AVMEDIA_TYPE_AUDIO, v); }},
    {"scodec",       [](C& c, S, S v) { c.SetCodecName(AVMEDIA_TYPE_SUBTITLE, v); }},
    {"me_threshold", [](C& c, S, S v) { c.FOpt.MeThreshold = OptionToInt(v); }},
    {"sameq",        [](C& c, S, S v) { c.FOpt.SameQuality = OptionToBool(v); }},
    {"pass",         [](C& c, S, S v) {
                       // Only the two-pass stages 1 and 2 are valid; anything else throws before
                       // DoPass changes.
                       int pass = OptionToInt(v);
                       if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
                       c.FOpt.DoPass = pass;
                     }},
    {"passlogfile",  [](C& c, S, S v) { c.FOpt.PassLogFileName = v; }},
    {"deinterlace",  [](C& c, S, S v) { c.FOpt.DoDeinterlace = OptionToBool(v); }},
    {"psnr",         [](C& c, S, S v) { c.FOpt.DoPSNR = OptionToBool(v); }},
    {"qphist",       [](C& c, S, S v) { c.FOpt.QpHist = OptionToBool(v); }},
    {"force_fps",    [](C& c, S, S v) { c.FOpt.ForceFps = OptionToBool(v); }},
    {"isync",        [](C& c, S, S v) { c.FOpt.InputSync = OptionToBool(v); }},
    {"vstats",       [](C& c, S, S) {
                       // The value is ignored, and the file name comes from the local time:
                       // 14:05:09 gives "vstats_140509.log" in the program's own folder. Two
                       // settings made in the same second get the same name.
                       time_t now = time(nullptr);
                       struct tm t;
                       localtime_r(&now, &t);
                       c.FOpt.VStatsFileName = StrFmt("%svstats_%02d%02d%02d.log", ProgramFolder().c_str(),
                                                      t.tm_hour, t.tm_min, t.tm_sec);
                     }},
    {"vstats_file",  [](C& c, S, S v) { c.FOpt.VStatsFileName = v; }},
    {"vhook",        [](C& c, S, S v) { c.SetFrameHook(v); }},
    {"vfilters",     [](C& c, S, S v) { c.FOpt.VideoFilters = v; }},
    {"vf",           [](C& c, S, S v) { c.FOpt.VideoFilters = v; }},
    {"intra_matrix", [](C& c, S, S v) { c.SetMatrix(&c.FOpt.IntraMatrix, v); }},
    {"inter_matrix", [](C& c, S, S v) { c.SetMatrix(&c.FOpt.InterMatrix, v); }},
    {"top",          [](C& c, S, S v) { c.FOpt.TopFieldFirst = OptionToInt(v); }},
    {"dc",           [](C& c, S, S v) { c.FOpt.IntraDcPrecision = OptionToInt(v); }},
    {"vtag",         [](C& c, S, S v) { c.SetCodecTag(AVMEDIA_TYPE_VIDEO, v); }},
    {"atag",         [](C& c, S, S v) { c.SetCodecTag(AVMEDIA_TYPE_AUDIO, v); }},
    {"stag",         [](C& c, S, S v) { c.SetCodecTag(AVMEDIA_TYPE_SUBTITLE, v); }},
    {"newvideo",     [](C& c, S, S) { c.AddStream(AVMEDIA_TYPE_VIDEO); }},
    {"newaudio",     [](C& c, S, S) { c.AddStream(AVMEDIA_TYPE_AUDIO); }},
    {"newsubtitle",  [](C& c, S, S) { c.AddStream(AVMEDIA_TYPE_SUBTITLE); }},
    {"vlang",        [](C& c, S, S v) { c.FOpt.VideoLanguage = v; }},
    {"alang",        [](C& c, S, S v) { c.FOpt.AudioLanguage = v; }},
    {"slang",        [](C& c, S, S v) { c.FOpt.SubtitleLanguage = v; }},
    {"streamid",     [](C& c, S n, S v) { c.SetStreamId(n, v); }},
    {"ar",           [](C& c, S, S v) { if (int r = OptionToInt(v); r > 0) c.FOpt.AudioSampleRate = r; }},
    {"ac",           [](C& c, S, S v) { if (int n = OptionToInt(v); n > 0) c.FOpt.AudioChannels = n; }},
    {"vol",          [](C& c, S, S v) { c.FOpt.AudioVolume = OptionToInt(v); }},
    {"sample_fmt",   [](C& c, S, S v) {
                       // As with pix_fmt, "list" only logs the name of each sample format.
                       if (v == "list") {
                         for (int i = 0; i < AV_SAMPLE_FMT_NB; ++i)
                           c.Log(llInfo, "%s", ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(i)));
                         return;
                       }
                       // The format is stored first, so an unknown name leaves AV_SAMPLE_FMT_NONE
                       // in the options when the throw happens.
                       c.FOpt.AudioSampleFmt = ff::av_get_sample_fmt(v.c_str());
                       if (c.FOpt.AudioSampleFmt == AV_SAMPLE_FMT_NONE)
                         throw FFmpegException("Unknown sample format requested: " + v);
                     }},
    {"vc",           [](C& c, S, S v) { c.FOpt.VideoChannel = OptionToInt(v); }},
    {"tvstd",        [](C& c, S, S v) { c.FOpt.VideoStandard = v; }},
    {"muxdelay",     [](C& c, S, S v) { c.FOpt.MuxMaxDelay = static_cast<float>(OptionToFloat(v)); }},
    {"muxpreload",   [](C& c, S, S v) { c.FOpt.MuxPreload = static_cast<float>(OptionToFloat(v)); }},
    {"absf",         [](C& c, S n, S v) { c.AddBitstreamFilter(KindOfPrefix(n[0]), v); }},
    {"vbsf",         [](C& c, S n, S v) { c.AddBitstreamFilter(KindOfPrefix(n[0]), v); }},
    {"sbsf",         [](C& c, S n, S v) { c.AddBitstreamFilter(KindOfPrefix(n[0]), v); }},
    {"apre",         [](C& c, S n, S v) { c.ApplyPreset(n, v); }},
    {"vpre",         [](C& c, S n, S v) { c.ApplyPreset(n, v); }},
    {"spre",         [](C& c, S n, S v) { c.ApplyPreset(n, v); }},
    {"fpre",         [](C& c, S n, S v) { c.ApplyPreset(n, v); }},
  };
  // clang-format on
  for (const TOptionRow& r : kRows)
    if (name == r.Name) return &r;
  return nullptr;
}

void TCustomFFmpeg::ParseOption(const std::string& name, const std::string& value) {
  // Creates the option store before anything that may reach FOptions, including the generic
  // fallback.
  EnsureOptions();
  // Informational and control switches of the command-line tool are accepted and only logged,
  // whatever their value.
  for (const char* ignored : kIgnoredOptions) {
    if (name == ignored) {
      Log(llInfo, "Do nothing: option - %s", name.c_str());
      return;
    }
  }
  if (const TOptionRow* row = FindOptionRow(name)) {
    // An FFmpegException already carries a message for the user, so it passes through unchanged;
    // any other std::exception raised inside a row is wrapped with the value and the option name.
    try {
      row->Apply(*this, name, value);
    } catch (const FFmpegException&) {
      throw;
    } catch (const std::exception& e) {
      throw FFmpegException::Fmt("Invalid value '%s' for option '%s': %s", value.c_str(),
                                 name.c_str(), e.what());
    }
    return;
  }
  // ApplyTarget relies on this lenient path for names with no row, such as "maxrate" and
  // "bufsize".
  SetGenericOption(name, value);  // an unknown name or a rejected value is not an error here
}

// This is the strict entry point. Table names and ignored names take the same path as in
// ParseOption, but a generic name that the store does not know, or whose value it rejects, throws
// instead of being skipped.
void TCustomFFmpeg::ParseUserOption(const std::string& name, const std::string& value) {
  EnsureOptions();
  // Both lists are checked first, so ParseOption is only used where it cannot fall through to its
  // lenient generic path.
  bool dispatched = FindOptionRow(name) != nullptr;
  for (const char* ignored : kIgnoredOptions) dispatched = dispatched || name == ignored;
  if (dispatched) {
    ParseOption(name, value);
    return;
  }
  // The scope is built from the codec names and format set so far, so an encoder option given
  // before its "vcodec" is resolved without that encoder in scope.
  switch (FOptions->Set(name, value, PrivateScope())) {
    case TFFOptions::orUnknown:
      throw FFmpegException::Fmt("未知的选项“%s”", name.c_str());
    case TFFOptions::orRejected:
      throw FFmpegException::Fmt("选项“%s”的值“%s”无效", name.c_str(), value.c_str());
    case TFFOptions::orSet:
      break;
  }
}

// --- Setters of the table

void TCustomFFmpeg::SetThreads(const std::string& name, const std::string& value) {
  // "auto" maps to 0, and any negative count throws.
  int n = value == "auto" ? 0 : OptionToInt(value);
  if (n < 0) throw FFmpegException::Fmt("选项“%s”的值“%s”无效", name.c_str(), value.c_str());
  FOpt.ThreadCount = n;
}

void TCustomFFmpeg::SetFrameRate(const std::string& value) {
  // Writes straight into FOpt.FrameRate; a string the library rejects throws.
  if (ff::av_parse_video_rate(&FOpt.FrameRate, value.c_str()) < 0)
    throw FFmpegException("Incorrect frame rate");
}

void TCustomFFmpeg::SetFrameSize(const std::string& value) {
  // Both dimensions are written in place by the library parser; a string it rejects throws.
  if (ff::av_parse_video_size(&FOpt.FrameWidth, &FOpt.FrameHeight, value.c_str()) < 0)
    throw FFmpegException("Incorrect frame size");
}

void TCustomFFmpeg::SetCrop(const std::string& name, const std::string& value) {
  // Zero and negative bands are ignored without a message.
  int band = OptionToInt(value);
  if (band <= 0) return;
  bool vertical = name == "croptop" || name == "cropbottom";
  // The size is taken by reference, so the subtraction at the end shrinks the stored frame size,
  // and later crops are checked against the reduced value. With FrameHeight 576, croptop 16 leaves
  // 560, and a following cropbottom of 560 throws.
  int& size = vertical ? FOpt.FrameHeight : FOpt.FrameWidth;
  // A band must be strictly smaller than the current dimension, so the frame size has to be known
  // before cropping.
  if (band >= size)
    throw FFmpegException(vertical ? "Vertical crop dimensions are outside the range of the "
                                     "original image.\nRemember to crop first and scale second."
                                   : "Horizontal crop dimensions are outside the range of the "
                                     "original image.\nRemember to crop first and scale second.");
  Log(llWarning, "CropXXX is deprecated in favor of the crop avfilter");
  if (name == "croptop") FOpt.FrameTopBand = band;
  if (name == "cropbottom") FOpt.FrameBottomBand = band;
  if (name == "cropleft") FOpt.FrameLeftBand = band;
  if (name == "cropright") FOpt.FrameRightBand = band;
  size -= band;
}

void TCustomFFmpeg::SetCodecName(AVMediaType kind, const std::string& value) {
  // Subtitles are the fallback for any kind other than video and audio.
  std::string& name = kind == AVMEDIA_TYPE_VIDEO   ? FOpt.VideoCodecName
                      : kind == AVMEDIA_TYPE_AUDIO ? FOpt.AudioCodecName
                                                   : FOpt.SubtitleCodecName;
  bool& copy = kind == AVMEDIA_TYPE_VIDEO   ? FOpt.VideoStreamCopy
               : kind == AVMEDIA_TYPE_AUDIO ? FOpt.AudioStreamCopy
                                            : FOpt.SubtitleStreamCopy;
  // The later setting wins: a name after "copy" encodes again.
  copy = value == "copy";
  // For copy the name is emptied, so PrivateScope and ApplyPreset see no encoder for that kind.
  name = copy ? std::string() : value;
}

void TCustomFFmpeg::SetBitrate(const std::string& name, const std::string& value) {
  // "b" and "vb" are the video bit rate, "ab" the audio one. The library's table also marks "b"
  // for audio; setting it there would give the audio encoder the video's rate.
  TOptionTarget target = name == "ab" ? otAudio : otVideo;
  // "vb" is written to the store under "b", so "b" and "vb" are one setting; the store parses the
  // value.
  FOptions->SetOn(target, name == "ab" ? "ab" : "b", value);
  // Reads back the rate the store just wrote. "500", meant as 500 kbit/s, is below 1000 and logs
  // the warning, but the value is still kept.
  if (FOptions->Codec(target)->bit_rate < 1000)
    Log(llWarning,
        "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TCustomFFmpeg::AddBitstreamFilter(AVMediaType kind, const std::string& value) {
  // Only the part before the first '=' is looked up; without an '=' the whole value is the name.
  std::string name = value.substr(0, value.find('='));
  const AVBitStreamFilter* f = ff::av_bsf_get_by_name(name.c_str());
  // Filters are appended, so repeated options keep the order in which they were given.
  if (!f) throw FFmpegException::Fmt("Unknown bitstream filter %s", name.c_str());
  (kind == AVMEDIA_TYPE_VIDEO   ? FOpt.VideoBitstreamFilters
   : kind == AVMEDIA_TYPE_AUDIO ? FOpt.AudioBitstreamFilters
                                : FOpt.SubtitleBitstreamFilters)
      .push_back(f);
}

void TCustomFFmpeg::SetCodecTag(AVMediaType kind, const std::string& value) {
  // MKTAG needs exactly four characters: "XVID" is accepted, and "xvid1" throws.
  if (value.size() != 4)
    throw FFmpegException(kind == AVMEDIA_TYPE_VIDEO   ? "video tag parameter must be 4 chars"
                          : kind == AVMEDIA_TYPE_AUDIO ? "audio tag parameter must be 4 chars"
                                                       : "subtitle tag parameter must be 4 chars");
  // MKTAG packs the first character into the lowest byte, so "XVID" becomes 'X' | 'V'<<8 | 'I'<<16
  // | 'D'<<24.
  uint32_t tag = MKTAG(value[0], value[1], value[2], value[3]);
  (kind == AVMEDIA_TYPE_VIDEO   ? FOpt.VideoCodecTag
   : kind == AVMEDIA_TYPE_AUDIO ? FOpt.AudioCodecTag
                                : FOpt.SubtitleCodecTag) = tag;
}

void TCustomFFmpeg::SetTsScale(const std::string& value) {
  const char* p = value.c_str();
  // The form is "index:scale", so "1:0.5" gives stream 1 with scale 0.5; any single character
  // after the index is skipped as the separator.
  long stream = ReadCInt(&p);
  if (*p) ++p;
  // A missing or unreadable scale reads as 0 and is stored.
  double scale = ReadDecimal(&p);
  // The check comes after parsing but before indexing, so InputTsScale is never written outside
  // its kMaxStreams slots.
  if (stream < 0 || stream >= kMaxStreams)
    throw FFmpegException::Fmt("stream index over MAX_STREAMS(%d)", kMaxStreams);
  FOpt.InputTsScale[stream] = scale;
}

void TCustomFFmpeg::SetStreamId(const std::string& name, const std::string& value) {
  // The form is "index:value", so "2:301" sets StreamIdMap[2] to 301.
  size_t colon = value.find(':');
  // Starting at -1 makes a value without a colon fail the range check.
  int index = -1;
  if (colon != std::string::npos) index = OptionToInt(value.substr(0, colon));
  if (index < 0 || index >= kMaxStreams)
    throw FFmpegException::Fmt(
        "Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", value.c_str(),
        name.c_str());
  // The id is everything after the first colon.
  FOpt.StreamIdMap[index] = OptionToInt(value.substr(colon + 1));
}

void TCustomFFmpeg::SetFrameHook(const std::string& value) {
  // The frame-hook unit loads the modules when the run starts.
  std::vector<std::string> words = HookWords(value);
  // A value made only of separators yields no words and is refused.
  if (words.empty()) throw FFmpegException("Failed to add video hook function: " + value);
  // Each vhook option adds one hook, so hooks accumulate in the order given.
  FOpt.FrameHooks.push_back(std::move(words));
}

void TCustomFFmpeg::SetMatrix(std::vector<uint16_t>* matrix, const std::string& value) {
  // The matrix is built in a scratch vector, so a malformed list leaves the existing matrix
  // untouched.
  std::vector<uint16_t> m(64);
  const char* p = value.c_str();
  for (int i = 0;; ++i) {
    // atoi reads a leading integer and stops at the comma; a non-number reads as 0, and the cast
    // keeps only the low 16 bits.
    m[i] = static_cast<uint16_t>(atoi(p));
    // Parsing stops after the 64th coefficient, so anything after it is ignored.
    if (i == 63) break;
    p = strchr(p, ',');
    // Fewer than 64 comma-separated values throw, and the reported index is that of the last value
    // read: a list of 10 numbers reports 9.
    if (!p)
      throw FFmpegException::Fmt("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i);
    ++p;
  }
  *matrix = std::move(m);
}

void TCustomFFmpeg::AddMetadata(const std::string& value) {
  size_t eq = value.find('=');
  // The value is split at the first '=', so "title=a=b" stores key "title" and value "a=b"; a
  // repeated key is appended, not merged.
  if (eq == std::string::npos) throw FFmpegException("Missing =");
  FOpt.Metadata.push_back({value.substr(0, eq), value.substr(eq + 1)});
}

void TCustomFFmpeg::AddStreamMap(const std::string& value) {
  // Parses "file:stream" or "file:stream:syncfile:syncstream"; each separator may be any single
  // character.
  const char* p = value.c_str();
  TStreamMap m;
  m.FileIndex = static_cast<int>(ReadCInt(&p));
  if (*p) ++p;
  m.StreamIndex = static_cast<int>(ReadCInt(&p));
  // Any character left after the stream index starts the sync part.
  if (*p) {
    ++p;
    m.SyncFileIndex = static_cast<int>(ReadCInt(&p));
    if (*p) ++p;
    m.SyncStreamIndex = static_cast<int>(ReadCInt(&p));
  } else {
    // Without a sync part the stream syncs to itself, so "1:0" gives file 1, stream 0, synced to
    // 1:0.
    m.SyncFileIndex = m.FileIndex;
    m.SyncStreamIndex = m.StreamIndex;
  }
  FOpt.StreamMaps.push_back(m);
}

void TCustomFFmpeg::AddMetaDataMap(const std::string& value) {
  const char* p = value.c_str();
  TMetaDataMap m;
  // The output file index comes first, then the input file index.
  m.OutFile = static_cast<int>(ReadCInt(&p));
  if (*p) ++p;
  m.InFile = static_cast<int>(ReadCInt(&p));
  FOpt.MetaDataMaps.push_back(m);
}

// --- Generic options

TPrivateScope TCustomFFmpeg::PrivateScope() const {
  // The three arrays share the index k: 0 is video, 1 is audio and 2 is subtitle.
  TPrivateScope scope;
  const std::string* names[3] = {&FOpt.VideoCodecName, &FOpt.AudioCodecName,
                                 &FOpt.SubtitleCodecName};
  const bool copies[3] = {FOpt.VideoStreamCopy, FOpt.AudioStreamCopy, FOpt.SubtitleStreamCopy};
  const AVMediaType kinds[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  for (int k = 0; k < 3; ++k) {
    // Open marks a kind for which neither copy nor an encoder name has been chosen yet.
    scope.Open[k] = !copies[k] && names[k]->empty();
    if (copies[k] || names[k]->empty()) continue;
    try {
      scope.Encoder[k] = FindCodec(*names[k], kinds[k], true);
    } catch (const FFmpegException&) {
      // An unusable name fails when its stream is created; here it owns no options.
    }
  }
  // Without an "f" option, Muxer keeps the value TPrivateScope starts with.
  if (!FOpt.FileFormat.empty())
    scope.Muxer = ff::av_guess_format(FOpt.FileFormat.c_str(), nullptr, nullptr);
  return scope;
}

bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
  EnsureOptions();
  // A fresh scope is built for each call, so each option is resolved against the codec and format
  // names set before it; only orSet counts as success.
  return FOptions->Set(name, value, PrivateScope()) == TFFOptions::orSet;
}

// --- Presets

void TCustomFFmpeg::ApplyPreset(const std::string& option, const std::string& value) {
  // An empty preset name does nothing, rather than trying to open a file.
  if (value.empty()) return;
  EnsureOptions();
  std::string text;
  bool found = false;
  // "fpre" always names a file. The other three first try a built-in preset by the bare name, then
  // as "codec-name": "vpre slow" with vcodec libx264 tries "slow", then "libx264-slow".
  if (option != "fpre") {
    found = FindBuiltinPreset(value, &text);
    if (!found) {
      std::string codec = option == "vpre"   ? FOpt.VideoCodecName
                          : option == "apre" ? FOpt.AudioCodecName
                                             : std::string();
      // "spre" has no codec of its own here, and an empty video or audio codec name also falls
      // back to the subtitle codec name.
      if (codec.empty()) codec = FOpt.SubtitleCodecName;
      if (!codec.empty()) found = FindBuiltinPreset(codec + "-" + value, &text);
    }
  }
  if (!found) {
    // As a last resort the value is treated as a file path, opened in binary mode and read whole.
    std::ifstream file(value, std::ios::binary);
    if (!file) throw FFmpegException::Fmt("Preset \"%s\" not found", value.c_str());
    std::ostringstream whole;
    whole << file.rdbuf();
    text = whole.str();
  }
  // The preset's name is passed along only for the error messages.
  ApplyPresetText(value, text);
}

void TCustomFFmpeg::ApplyPresetText(const std::string& presetName, const std::string& text) {
  // Each line is "key=value", split at the first '='; lines that are blank after trimming are
  // skipped.
  for (const std::string& raw : SplitOptionLines(text)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // A line with no '=', or with an empty side, throws and names the preset.
    if (key.empty() || value.empty())
      throw FFmpegException::Fmt("%s: Invalid syntax: \"%s\"", presetName.c_str(), line.c_str());
    // Only the codec keys are compared regardless of case. They go to SetCodecName, so "copy"
    // works and later lines see the new codec in their private scope. Other keys keep their case
    // and must be accepted by the generic store.
    std::string lower = LowerCase(key);
    if (lower == "acodec")
      SetCodecName(AVMEDIA_TYPE_AUDIO, value);
    else if (lower == "vcodec")
      SetCodecName(AVMEDIA_TYPE_VIDEO, value);
    else if (lower == "scodec")
      SetCodecName(AVMEDIA_TYPE_SUBTITLE, value);
    else if (!SetGenericOption(key, value))
      throw FFmpegException::Fmt(
          "%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", presetName.c_str(),
          line.c_str(), key.c_str(), value.c_str());
  }
}

// --- Disc targets

void TCustomFFmpeg::ParseTarget(const std::string& value) {
  // "pal-dvd" becomes type "dvd" with norm "pal"; the prefix must be followed by '-'.
  for (const char* norm : {"pal", "ntsc", "film"}) {
    std::string prefix = std::string(norm) + "-";
    if (value.compare(0, prefix.size(), prefix) == 0) {
      ApplyTarget(value.substr(prefix.size()), norm, "ntsc");
      return;
    }
  }
  // Without a prefix the norm is "auto", which matches no name and makes ApplyTarget detect the
  // norm.
  ApplyTarget(value, "auto", "ntsc");
}

void TCustomFFmpeg::ApplyTarget(const std::string& type, const std::string& norm,
                                const std::string& fallback) {
  enum TNorm { nPAL, nNTSC, nFilm, nUnknown };
  auto normOfRate = [](AVRational r) {
    // The rate is multiplied by 1000 and rounded: 25/1 gives 25000 (PAL), 30000/1001 gives 29970
    // and 24000/1001 gives 23976 (both NTSC); anything else is unknown.
    long fr = std::lround(r.num * 1000.0 / r.den);
    return fr == 25000 ? nPAL : fr == 29970 || fr == 23976 ? nNTSC : nUnknown;
  };
  EnsureOptions();
  // Apart from the fallback, only an explicit "film" prefix reaches nFilm.
  TNorm n = norm == "pal" ? nPAL : norm == "ntsc" ? nNTSC : norm == "film" ? nFilm : nUnknown;
  if (n == nUnknown) {
    // normOfRate divides by den, so a zero denominator is refused first.
    if (FOpt.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    n = normOfRate(FOpt.FrameRate);
    // Next, the first input video stream with a non-zero r_frame_rate denominator decides; both
    // loops stop as soon as a norm is known.
    for (int i = 0; n == nUnknown && i < InputCount(); ++i) {
      AVFormatContext* ic = InputContext(i);
      for (unsigned s = 0; n == nUnknown && s < ic->nb_streams; ++s) {
        AVStream* st = ic->streams[s];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->r_frame_rate.den)
          n = normOfRate(st->r_frame_rate);
      }
    }
    // ParseTarget always passes "ntsc" as the fallback.
    if (n == nUnknown) n = fallback == "film" ? nFilm : fallback == "ntsc" ? nNTSC : nPAL;
    if (FOpt.Verbose > 0) Log(llInfo, "Assuming %s for target.", n == nPAL ? "PAL" : "NTSC");
  }
  // The table is indexed by the norm: nPAL (0) gives "25", nNTSC (1) gives "30000/1001" and nFilm
  // (2) gives "24000/1001". By this point n can no longer be nUnknown.
  static const char* const kRates[] = {"25", "30000/1001", "24000/1001"};
  const bool ntsc = n == nNTSC;
  // The GOP length is 18 for NTSC and 15 for PAL and film.
  const char* gop = ntsc ? "18" : "15";
  // An aspect ratio the user has already set, which is non-zero, always wins over the target's
  // default.
  auto assumeAspect = [this](double ar, const char* text) {
    if (FOpt.FrameAspectRatio != 0) return;
    FOpt.FrameAspectRatio = ar;
    Log(llInfo, "Assuming %s for aspect ratio", text);
  };

  // Every setting goes through ParseOption, so table names such as "b" and "s" are checked. Names
  // without a row, such as "g", "maxrate", "bufsize", "packetsize" and "muxrate", go to the
  // generic store, where a rejection is not reported. Film takes the non-NTSC frame sizes.
  if (type == "vcd") {
    ParseOption("vcodec", "mpeg1video");
    ParseOption("acodec", "mp2");
    ParseOption("f", "vcd");
    ParseOption("s", ntsc ? "352x240" : "352x288");
    ParseOption("r", kRates[n]);
    ParseOption("g", gop);
    ParseOption("b", "1150000");
    ParseOption("maxrate", "1150000");
    ParseOption("minrate", "1150000");
    ParseOption("bufsize", "327680");  // 40 KiB × 8
    ParseOption("ab", "224000");
    // The sample rate and channel count are forced, overriding any earlier "ar" or "ac".
    FOpt.AudioSampleRate = 44100;
    FOpt.AudioChannels = 2;
    ParseOption("packetsize", "2324");
    ParseOption("muxrate", "1411200");  // 2352 bytes × 75 sectors × 8
    // The first timestamps must lie behind the system clock of the first pack.
    FOpt.MuxPreload = (36000 + 3 * 1200) / 90000.0f;
    assumeAspect(4.0 / 3.0, "4:3");
  } else if (type == "svcd") {
    ParseOption("vcodec", "mpeg2video");
    ParseOption("acodec", "mp2");
    ParseOption("f", "svcd");
    ParseOption("s", ntsc ? "480x480" : "480x576");
    ParseOption("r", kRates[n]);
    ParseOption("g", gop);
    ParseOption("b", "2040000");
    ParseOption("maxrate", "2516000");
    ParseOption("minrate", "0");
    ParseOption("bufsize", "1835008");  // 224 KiB × 8
    // Formerly the codec flag "+scan_offset"; an option of the MPEG-2 encoder now.
    ParseOption("scan_offset", "1");
    ParseOption("ab", "224000");
    FOpt.AudioSampleRate = 44100;
    // Unlike VCD, only mono is raised to stereo; other channel counts stay as they are.
    if (FOpt.AudioChannels == 1) FOpt.AudioChannels = 2;
    ParseOption("packetsize", "2324");
    assumeAspect(4.0 / 3.0, "4:3");
  } else if (type == "dvd") {
    ParseOption("vcodec", "mpeg2video");
    ParseOption("acodec", "ac3");
    ParseOption("f", "dvd");
    ParseOption("s", ntsc ? "720x480" : "720x576");
    ParseOption("r", kRates[n]);
    ParseOption("g", gop);
    ParseOption("b", "6000000");
    ParseOption("maxrate", "9000000");
    ParseOption("minrate", "0");
    ParseOption("bufsize", "1835008");
    ParseOption("packetsize", "2048");   // one DVD sector
    ParseOption("muxrate", "10080000");  // 1260000 bytes/s × 8
    ParseOption("ab", "448000");
    FOpt.AudioSampleRate = 48000;
    if (FOpt.AudioChannels == 1) FOpt.AudioChannels = 2;
    // DVD assumes a widescreen aspect ratio, unlike VCD and SVCD.
    assumeAspect(16.0 / 9.0, "16:9");
  } else if (type == "dv" || type == "dv50") {
    // DV sets no codec or bit rate, only the format, size, pixel format, rate and audio layout.
    ParseOption("f", "dv");
    ParseOption("s", ntsc ? "720x480" : "720x576");
    // dv50 uses 4:2:2 for every norm; plain DV uses 4:1:1 for NTSC and 4:2:0 otherwise.
    ParseOption("pix_fmt", type == "dv50" ? "yuv422p" : ntsc ? "yuv411p" : "yuv420p");
    ParseOption("r", kRates[n]);
    FOpt.AudioSampleRate = 48000;
    FOpt.AudioChannels = 2;
  } else {
    // An unknown type throws before any option changes, since every setting sits inside a branch.
    throw FFmpegException("Unknown target type");
  }
}
