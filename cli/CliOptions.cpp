/*
 * Turns a command line into TCliOptions and supplies the help text, the format list and the input
 * file list. ParseCommandLine runs getopt_long over the short string and the long table, checks
 * the numeric ranges, and stops at the first error with a message and no options. Parameter
 * options are stored unchecked by selector; ResolveParameters later matches them against the
 * chosen format's preset lists. CollectInputs expands folders through CollectFolder, descending
 * into subfolders only when recursive. EscapeForTerminal makes control bytes in names visible
 * before they are printed.
 */
#include "cli/CliOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/UnicodeProtocol.h"
#include "engine/OutputFiles.h"
#include "jobs/AddJob.h"
#include "jobs/CueSheet.h"

namespace cli {

using namespace presets;

namespace {

// Starts at 1000 so no long-only value can equal a short option character or the ':' and '?' that
// getopt_long returns.
enum TLongOnly {
  optResolution = 1000,
  optVideoBitrate,
  optAudioBitrate,
  optAspect,
  optFrameRate,
  optSampleRate,
  optOverwrite,
  optKeepSourceAudio,
  optChannels,
  optFlacLevel,
  optReplayGain,
  optNoVerify,
  optListFormats,
  optInfo,
};

// clang-format off
const option kLongOptions[] = {
  {"format",        required_argument, nullptr, 'f'},
  {"output",        required_argument, nullptr, 'o'},
  {"threads",       required_argument, nullptr, 'j'},
  {"recursive",     no_argument,       nullptr, 'r'},
  {"option",        required_argument, nullptr, 'x'},
  {"resolution",    required_argument, nullptr, optResolution},
  {"video-bitrate", required_argument, nullptr, optVideoBitrate},
  {"audio-bitrate", required_argument, nullptr, optAudioBitrate},
  {"aspect",        required_argument, nullptr, optAspect},
  {"frame-rate",    required_argument, nullptr, optFrameRate},
  {"sample-rate",   required_argument, nullptr, optSampleRate},
  {"overwrite",     no_argument,       nullptr, optOverwrite},
  {"keep-source-audio", no_argument,   nullptr, optKeepSourceAudio},
  {"channels",      required_argument, nullptr, optChannels},
  {"flac-level",    required_argument, nullptr, optFlacLevel},
  {"replaygain",    no_argument,       nullptr, optReplayGain},
  {"no-verify",     no_argument,       nullptr, optNoVerify},
  {"list-formats",  no_argument,       nullptr, optListFormats},
  {"info",          required_argument, nullptr, optInfo},
  {"help",          no_argument,       nullptr, 'h'},
  {nullptr,         0,                 nullptr, 0},
};

// The parameter options and the selector each one names, with its name in messages.
struct TParameterOption {
  int Option;
  TPresetSelector Selector;
  const char* Caption;
};
// Maps parameter options to selectors. It is used by the parser's default case and by
// ResolveParameters, which checks in this order, and the caption names the option in its error.
const TParameterOption kParameterOptions[] = {
  {optResolution,   psResolution,   "视频分辨率"},
  {optVideoBitrate, psVideoBitrate, "视频比特率"},
  {optFrameRate,    psFrameRate,    "视频帧率"},
  {optAudioBitrate, psAudioBitrate, "音频比特率"},
  {optSampleRate,   psSampleRate,   "音频采样率"},
  {optAspect,       psAspectMode,   "视频缩放"},
};
// clang-format on

std::optional<int> ToInt(const std::string& text) {
  // Only a whole decimal integer is accepted: "12" gives 12, while "12a", "" and values out of int
  // range give nullopt.
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string JoinEntries(const TPresetList& list) {
  std::string s;
  // Quotes each entry and joins them with "、": entries a and b give "“a”、“b”".
  for (const char* e : list.Entries) s += std::string(s.empty() ? "" : "、") + "“" + e + "”";
  return s;
}

}  // namespace

TCliParse ParseCommandLine(int argc, char** argv) {
  TCliParse result;
  TCliOptions o;
  o.Threads = DefaultThreadCount();
  optind = 0;  // also resets getopt between calls (tests parse several command lines)
  // With opterr at 0 getopt prints nothing itself. The leading ':' of the option string makes a
  // missing argument come back as ':' and an unknown option as '?', and both become messages
  // below.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":f:o:j:x:rh", kLongOptions, nullptr)) != -1) {
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'f': {
        auto code = ToInt(arg);
        // A code that is not a number and a number DecodeFormatCode rejects get the same message.
        auto choice = code ? DecodeFormatCode(*code) : std::nullopt;
        if (!choice) {
          result.Error = "未知的格式代码“" + arg + "”。用 --list-formats 查看全部格式代码。";
          return result;
        }
        o.Format = *choice;
        break;
      }
      case 'o':
        if (arg.empty()) {
          result.Error = "输出文件夹不能为空：-o 需要一个文件夹。";
          return result;
        }
        o.OutputFolder = arg;
        break;
      case 'j': {
        auto n = ToInt(arg);
        if (!n || *n < 1 || *n > 19) {
          result.Error = "线程数“" + arg + "”无效：可选 1 到 19。";
          return result;
        }
        o.Threads = *n;
        break;
      }
      case 'x': {
        size_t eq = arg.find('=');
        // The name and the value must both be non-empty: "a=b" passes, while "=b", "a=" and "ab"
        // are refused. Only the first '=' is tested, so "a=b=c" passes, and the line is kept
        // whole.
        if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
          result.Error = "选项 -x “" + EscapeForTerminal(arg) +
                         "”需要 NAME=VALUE 的形式（名称和值都不能为空）。";
          return result;
        }
        o.ExtraOptions.push_back(arg);
        break;
      }
      case 'r':
        o.Recursive = true;
        break;
      // Accepted for compatibility and otherwise ignored.
      case optKeepSourceAudio:  // what lossless formats do anyway
        break;
      case optChannels: {
        auto n = ToInt(arg);
        if (!n || *n < 1 || *n > 8) {
          result.Error = "声道数“" + arg + "”无效：可选 1 到 8。";
          return result;
        }
        o.Channels = *n;
        break;
      }
      case optFlacLevel: {
        auto n = ToInt(arg);
        if (!n || *n < 0 || *n > 8) {
          result.Error = "FLAC 压缩级别“" + arg + "”无效：可选 0 到 8。";
          return result;
        }
        o.FlacLevel = *n;
        break;
      }
      case optReplayGain:
        o.ReplayGain = true;
        break;
      case optNoVerify:
        o.VerifyLossless = false;
        break;
      case optOverwrite:
        o.Overwrite = true;
        break;
      case optListFormats:
        o.ListFormats = true;
        break;
      case optInfo:
        if (arg.empty()) {
          result.Error = "--info 需要一个媒体文件的名称。";
          return result;
        }
        o.ShowInfo = true;
        o.InfoFile = arg;
        break;
      case 'h':
        o.ShowHelp = true;
        break;
      case ':':
        result.Error = std::string("选项 ") + argv[optind - 1] + " 缺少参数。";
        return result;
      case '?':
        result.Error = std::string("未知选项 ") + argv[optind - 1] + "。用 --help 查看用法。";
        return result;
      default: {
        auto p = std::find_if(std::begin(kParameterOptions), std::end(kParameterOptions),
                              [c](const TParameterOption& po) { return po.Option == c; });
        // The value is stored unchecked, and a repeated option overwrites the earlier one;
        // ResolveParameters validates it later.
        if (p != std::end(kParameterOptions)) o.Parameters[p->Selector] = arg;
        break;
      }
    }
  }
  // Every argument left from optind on is an input.
  for (int i = optind; i < argc; ++i) o.Inputs.push_back(argv[i]);
  // Inputs are required unless help, the format list or file info was asked for.
  if (!o.ShowHelp && !o.ListFormats && !o.ShowInfo && o.Inputs.empty()) {
    result.Error = "请给出要转换的文件或文件夹。用 --help 查看用法。";
    return result;
  }
  result.Options = std::move(o);
  return result;
}

int DefaultThreadCount() {
  // hardware_concurrency may report 0, which becomes 1. A 32-core machine gets 19, the same upper
  // limit -j accepts.
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 19);
}

std::array<std::string, kPresetSelectorCount> ResolveParameters(const TCliOptions& options,
                                                                std::string* error) {
  // Starts from the format's default texts and replaces those that were given. Each given text
  // must equal an entry of that selector's list. The first mismatch sets *error and returns an
  // empty array, so callers test the error rather than the array.
  auto texts = DefaultPresetTexts(options.Format, true);
  auto presets = FormatPresets(options.Format, true);
  for (const auto& po : kParameterOptions) {
    const std::string& given = options.Parameters[po.Selector];
    if (given.empty()) continue;
    const TPresetList& list = *(*presets)[po.Selector].List;
    if (std::find(list.Entries.begin(), list.Entries.end(), given) == list.Entries.end()) {
      *error = std::string(po.Caption) + "“" + given + "”不在格式 " +
               std::to_string(FormatCode(options.Format)) + " 的列表中，可选：" +
               JoinEntries(list) + "。";
      return {};
    }
    texts[po.Selector] = given;
  }
  return texts;
}

std::string HelpText() {
  return R"(用法：brenvoflac-cli [选项] 文件或文件夹...
把音频和视频文件批量转换到输出文件夹（默认转换为 FLAC 无损音频）。

  -f, --format CODE          输出格式代码（类别序号 × 100 + 位置 + 100），默认 110（FLAC）
  -o, --output DIR           输出文件夹，默认与窗口程序相同（option.ini 的 "OutPath"）
  -j, --threads N            同时转换的文件数，1-19，默认为处理器数
  -r, --recursive            文件夹连同子文件夹一起转换，输出文件夹中建立相同的子文件夹
      --resolution TEXT      视频分辨率列表中的一项，例如 "640*480"
      --video-bitrate TEXT   视频比特率，例如 "816 kbps"
      --audio-bitrate TEXT   音频比特率，例如 "256 kbps"
      --aspect TEXT          视频缩放，例如 "宽屏视频16:9模式"
      --frame-rate TEXT      视频帧率，例如 "25.00"
      --sample-rate TEXT     音频采样率，例如 "44100"；无损格式默认为 "原始"
      --channels N           声道数，1-8；无损格式默认保留原始声道
      --flac-level N         FLAC 压缩级别，0-8，默认 5：只改变文件大小和速度，不改变声音数据
      --overwrite            直接覆盖已存在的输出文件（默认自动重命名）
      --keep-source-audio    （无需再给出）无损格式本来就保留原始采样率和声道
      --replaygain           测量响度，写入回放增益标签（同一 CUE 表或文件夹另写专辑增益）
      --no-verify            不校验无损输出（默认写完后解码比对，一致才保存）
  -x, --option NAME=VALUE    再加一行输出选项（可重复）
      --list-formats         列出全部格式：代码、名称、扩展名和参数列表（* 为默认项）
      --info FILE            显示文件的媒体信息
  -h, --help                 显示本帮助

无损格式（FLAC、WAV、AIFF）默认保留原始的采样率、声道和采样精度，除非给出 --sample-rate 或 --channels。
文件夹只转换其中直接包含的文件；加 -r 时也转换子文件夹中的文件。
CUE 表（.cue、同名 .cue 的音频文件、内嵌 CUESHEET 的 FLAC）按音轨分别转换。
退出状态：0 全部转换成功，1 有文件转换失败，2 用法错误，130 被 Ctrl-C 或 SIGTERM 中断。
)";
}

// For each category and format, prints its code, title and extension, then one line per enabled
// selector with its entries and a "*" on the default. For entries 44100 and 48000 with default
// index 1, that line reads "44100、*48000".
std::string FormatListText() {
  std::ostringstream out;
  for (int c = 0; c < kCategoryCount; ++c) {
    const TOutputCategory* cat = CategoryAt(c);
    out << "【" << cat->Caption << "】\n";
    for (int p = 0; p < static_cast<int>(cat->Formats.size()); ++p) {
      TFormatChoice choice{c, p};
      const TOutputFormat& f = cat->Formats[p];
      out << FormatCode(choice) << "  " << f.Title << "  " << f.Ext << "\n";
      auto presets = FormatPresets(choice, true);
      for (int s = 0; s < kPresetSelectorCount; ++s) {
        const TSelectorPreset& sel = (*presets)[static_cast<TPresetSelector>(s)];
        if (!sel.Enabled) continue;
        out << "      " << SelectorLabel(static_cast<TPresetSelector>(s));
        for (int e = 0; e < static_cast<int>(sel.List->Entries.size()); ++e)
          out << (e ? "、" : "") << (e == sel.DefaultIndex ? "*" : "") << sel.List->Entries[e];
        out << "\n";
      }
    }
  }
  return out.str();
}

// Flattens CollectInputs without recursion into plain paths, dropping the subfolder and folder
// information.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::string* error) {
  std::vector<std::string> files;
  for (TInputFile& f : CollectInputs(inputs, false, error)) files.push_back(std::move(f.File));
  return files;
}

namespace {

// The files of one folder in name order, then (recursive) those of its subfolders, each under
// its path relative to the folder argument. Links to folders are not followed: a loop would
// never end.
void CollectFolder(const std::string& folder, const std::string& subFolder, bool recursive,
                   const std::string& outputFolder, std::vector<TInputFile>* files) {
  // The output folder holds this program's results, not inputs: converting them again would
  // nest a copy on every run. A folder's CUE sheet lists its tracks; the image it names is not
  // added again.
  for (std::string& name : jobs::GetFilenames(folder, outputFolder))
    files->push_back({std::move(name), subFolder, true});
  // A folder that is the output folder, or lies inside it, is not descended into even when
  // recursive.
  if (!recursive || jobs::IsSameOrInside(folder, outputFolder)) return;
  for (const std::string& path : jobs::GetSubfolders(folder)) {
    std::string name = std::filesystem::path(path).filename().string();
    // Subfolder paths build up as "a", then "a/b", and become each file's SubFolder, which the
    // output folder mirrors.
    CollectFolder(path, subFolder.empty() ? name : subFolder + "/" + name, true, outputFolder,
                  files);
  }
}

}  // namespace

// A folder is expanded, and an existing file or a protocol input is kept as given with no
// subfolder. The first input that is neither sets *error and discards everything collected so far.
std::vector<TInputFile> CollectInputs(const std::vector<std::string>& inputs, bool recursive,
                                      std::string* error, const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::vector<TInputFile> files;
  for (const auto& in : inputs) {
    std::error_code ec;
    // The error_code overloads keep a failing filesystem query from throwing; it just reads as
    // "not a folder" or "does not exist".
    if (fs::is_directory(in, ec)) {
      CollectFolder(in, "", recursive, outputFolder, &files);
    } else if (fs::exists(in, ec) || IsProtocolInput(in)) {
      files.push_back({in, ""});
    } else {
      *error = "文件不存在：" + EscapeForTerminal(in);
      return {};
    }
  }
  return files;
}

std::string EscapeForTerminal(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // C1 controls are two bytes in UTF-8: 0xC2 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      unsigned char c1 = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[c1 >> 4];
      out += kHex[c1 & 15];
      continue;
    }
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace cli
