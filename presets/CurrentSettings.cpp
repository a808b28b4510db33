/*
 * Builds one set of current output settings and converts it to and from a job row's texts. A
 * file's settings come from three steps in a fixed order. First the set is reset. Then
 * ApplyFormatData copies the chosen catalogue format's fields and derives the output path from the
 * input name. Last, ReadPresetLists converts the six selectors' texts and overwrites the frame
 * size, rates and aspect the format had just written, so the selectors win over the catalogue.
 * SettingColumns and SettingsFromColumns carry the fields to and from the job row's setting
 * columns. The name helpers split and join "/"-separated paths, and UniqueOutputPath probes the
 * file system for a free output name.
 */
#include "presets/CurrentSettings.h"

#include <charconv>
#include <filesystem>

namespace presets {

namespace {

// Any directory entry counts, also a folder or a dangling link: a new output must not take its
// name.
bool NameTaken(const std::string& path) {
  // The error_code overload reports a failed query through `ec` instead of throwing, and such a
  // name then counts as free. symlink_status does not follow the link, which is how a dangling
  // link is still seen as an entry.
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

// Position of the extension's dot in `name`, or npos.
size_t ExtensionDot(std::string_view name) {
  // Only a dot after the last "/" can start an extension, so a dot in a folder name is ignored:
  // "out.v2/readme" has its dot at 3, before fileStart 7, and gives npos.
  size_t slash = name.rfind('/');
  size_t fileStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // `dot <= fileStart` also rejects a dot that opens the file name: "a/.cfg" has its dot at 2 ==
  // fileStart and has no extension, while "a/b.mp3" gives 3.
  if (dot == std::string_view::npos || dot <= fileStart) return std::string_view::npos;
  return dot;
}

int ColumnBitrate(const std::string& text) {
  int value = -1;
  // The whole text must be a decimal integer. "128000" gives 128000 and "-1000" gives -1000, so
  // the values SettingColumns writes with to_string read back unchanged. "128 kbps" stops at the
  // blank, fails the end test and gives -1.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

}  // namespace

void ResetCurrentSettings(TCurrentSettings& s) {
  // A default-constructed set carries every declared default (volume "256", bit rates and times
  // -1). Only the input name and the format key are carried over before the whole set replaces
  // `s`, so no other field of an earlier format survives.
  TCurrentSettings reset;
  reset.Video_AddFileName = std::move(s.Video_AddFileName);
  reset.All_Trant_Number = s.All_Trant_Number;
  s = std::move(reset);
}

void MarkFormatChosen(TCurrentSettings& s, TFormatChoice choice) {
  // An invalid choice gives -1 and leaves `s` untouched. Otherwise the key is stored plus 100, so
  // a key of group 3, position 2 (302) is kept as 402.
  int key = CatalogueKey(choice);
  if (key < 0) return;
  s.All_Trant_Number = key + 100;
  s.Video_DisableVideo = false;
}

namespace {

// Copies the catalogue texts into owned strings; an empty catalogue text becomes an empty, "not
// given" field. The volume is set to "256" whatever the format.
void WriteFormatData(TCurrentSettings& s, const TOutputFormat& f) {
  s.Video_FileExt = f.FileExt;
  s.Video_VideoCodec = f.VideoCodec;
  s.Video_AudioCodec = f.AudioCodec;
  s.Video_AudioChannels = f.Channels;
  s.Video_VideoTag = f.VideoTag;
  s.Video_TargetType = f.TargetType;
  s.Video_NormType = f.NormType;
  s.Video_DisableVideo = f.NoVideo;
  s.Video_AudioVolume = "256";
  s.Video_FrameSize = f.FrameSize;
  s.Video_FrameRate = f.FrameRate;
  s.Video_VideoBitrate = f.VideoBitrate;
  s.Video_AudioBitrate = f.AudioBitrate;
  s.Video_AudioSampleRate = f.SampleRate;
  s.Video_FrameAspectRatio = f.AspectRatio;
}

}  // namespace

bool ApplyFormatData(TCurrentSettings& s, TFormatChoice choice, std::string_view outputFolder,
                     bool overwrite) {
  // The reset comes before the lookup, so even a choice that names no format leaves `s` cleared
  // apart from the input name and the format key.
  ResetCurrentSettings(s);
  const TOutputFormat* f = FormatAt(choice);
  if (!f) return false;
  MarkFormatChosen(s, choice);
  // Only the input's file name is used, so its folder is dropped: "/in/song.wav" with folder
  // "/out" and Ext ".mp3" becomes "/out/song.mp3".
  s.Video_OutPutFileName =
      JoinPath(outputFolder, ChangeFileExt(FileNameOf(s.Video_AddFileName), f->Ext));
  WriteFormatData(s, *f);
  // The free-name search runs on the finished path, after the format's extension is in place, so
  // numbering is done against the real output name.
  s.Video_OutPutFileName = UniqueOutputPath(s.Video_OutPutFileName, overwrite);
  return true;
}

TCurrentSettings ChoiceSettings(TFormatChoice choice,
                                const std::array<std::string, kPresetSelectorCount>& texts) {
  // A default-constructed set already equals a reset one, with an empty input name and format key
  // 0, so no reset call is needed. No output or input name is set here.
  TCurrentSettings s;
  const TOutputFormat* f = FormatAt(choice);
  if (!f) return s;
  MarkFormatChosen(s, choice);
  WriteFormatData(s, *f);
  ReadPresetLists(s, texts);
  return s;
}

void ApplyPresetText(TCurrentSettings& s, TPresetSelector selector, std::string_view text) {
  switch (selector) {
    case psResolution:
      s.Video_FrameSize = FrameSizeValue(text);
      break;
    case psVideoBitrate:
      s.Video_VideoBitrate = VideoBitrateValue(text);
      break;
    case psFrameRate:
      s.Video_FrameRate = FrameRateValue(text);
      break;
    case psAudioBitrate:
      s.Video_AudioBitrate = AudioBitrateValue(text);
      break;
    case psSampleRate:
      s.Video_AudioSampleRate = SampleRateValue(text);
      // The source's own rate comes with its own channels.
      if (text == kSourceEntry) s.Video_AudioChannels.clear();
      break;
    case psAspectMode:
      s.Video_FrameAspectRatio = AspectRatioValue(text);
      break;
  }
}

void ReadPresetLists(TCurrentSettings& s,
                     const std::array<std::string, kPresetSelectorCount>& texts) {
  // The cast assumes that the selector enumerators run from 0 to kPresetSelectorCount - 1, the
  // same indexes that `texts` uses.
  for (int k = 0; k < kPresetSelectorCount; ++k)
    ApplyPresetText(s, static_cast<TPresetSelector>(k), texts[k]);
}

TCurrentSettings SettingsForFile(std::string_view addFileName, TFormatChoice choice,
                                 const std::array<std::string, kPresetSelectorCount>& texts,
                                 std::string_view outputFolder, bool overwrite) {
  TCurrentSettings s;
  // The reset inside ApplyFormatData keeps the input name assigned on the next line. The return
  // value of ApplyFormatData is not checked, so for a choice that names no format the result holds
  // only the input name and the selector values.
  ResetCurrentSettings(s);
  s.Video_AddFileName = addFileName;
  ApplyFormatData(s, choice, outputFolder, overwrite);
  ReadPresetLists(s, texts);
  return s;
}

TSettingColumns SettingColumns(const TCurrentSettings& s) {
  // The element order fixes the column layout: element i goes to column 11 + i, so the frame size
  // lands in column 16. The bit rates are written in decimal, with -1 as "-1" and -1000 as
  // "-1000".
  return {s.Video_VideoCodec,
          s.Video_AudioCodec,
          s.Video_AudioChannels,
          s.Video_VideoTag,
          s.Video_FileExt,
          s.Video_FrameSize,
          std::to_string(s.Video_VideoBitrate),
          s.Video_FrameRate,
          std::to_string(s.Video_AudioBitrate),
          s.Video_AudioSampleRate,
          s.Video_FrameAspectRatio,
          s.Video_DisableVideo ? "True" : "False",
          s.Video_TargetType,
          s.Video_NormType};
}

TCurrentSettings SettingsFromColumns(const TSettingColumns& c) {
  // The fields the columns do not carry (both names, volume, times and All_Trant_Number) keep
  // their defaults.
  TCurrentSettings s;
  s.Video_VideoCodec = c[0];
  s.Video_AudioCodec = c[1];
  s.Video_AudioChannels = c[2];
  s.Video_VideoTag = c[3];
  s.Video_FileExt = c[4];
  s.Video_FrameSize = c[5];
  s.Video_VideoBitrate = ColumnBitrate(c[6]);
  s.Video_FrameRate = c[7];
  s.Video_AudioBitrate = ColumnBitrate(c[8]);
  s.Video_AudioSampleRate = c[9];
  s.Video_FrameAspectRatio = c[10];
  // Only the exact text "True" gives true; "true" or an empty text gives false.
  s.Video_DisableVideo = c[11] == "True";
  s.Video_TargetType = c[12];
  s.Video_NormType = c[13];
  return s;
}

std::string SelectorColumnText(const TCurrentSettings& s, TPresetSelector selector) {
  // Gives the stored value, not the selector's entry text: a frame size of "" stays "", and a
  // video bit rate of 816000 gives "816000".
  switch (selector) {
    case psResolution:
      return s.Video_FrameSize;
    case psVideoBitrate:
      return std::to_string(s.Video_VideoBitrate);
    case psFrameRate:
      return s.Video_FrameRate;
    case psAudioBitrate:
      return std::to_string(s.Video_AudioBitrate);
    case psSampleRate:
      return s.Video_AudioSampleRate;
    case psAspectMode:
      return s.Video_FrameAspectRatio;
  }
  // Reached only for a value outside the six enumerators.
  return {};
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  // A path without "/" is its own file name, and a path that ends in "/" gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  size_t dot = ExtensionDot(name);
  // "dir/song.tar.gz" with ".mp3" gives "dir/song.tar.mp3", because only the last extension is
  // replaced.
  std::string result(dot == std::string_view::npos ? name : name.substr(0, dot));
  result += ext;
  return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder yields the bare name with no leading "/".
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string UniqueOutputPath(std::string_view path, bool overwrite) {
  return UniqueOutputPath(path, overwrite, nullptr);
}

std::string UniqueOutputPath(std::string_view path, bool overwrite,
                             const std::function<bool(const std::string&)>& alsoTaken) {
  auto taken = [&](const std::string& c) {
    // `overwrite` switches off only the file-system test; names that `alsoTaken` reports still
    // count as taken.
    return (!overwrite && NameTaken(c)) || (alsoTaken && alsoTaken(c));
  };
  std::string candidate(path);
  if (!taken(candidate)) return candidate;
  size_t dot = ExtensionDot(path);
  // The suffix goes before the extension: "/out/a.mp3" tries "/out/a_1.mp3", while "/out/a" with
  // no extension tries "/out/a_1".
  std::string_view base = dot == std::string_view::npos ? path : path.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot);
  // Counts up from 1 and returns the first free candidate; the loop only ends through that return.
  for (long n = 1;; ++n) {
    candidate = std::string(base) + "_" + std::to_string(n) + std::string(ext);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace presets
