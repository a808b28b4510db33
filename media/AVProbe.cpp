/*
 * Opens a media file through the FFmpeg libraries, or takes a borrowed format context, and reports
 * the container and its streams as records and as a multi-line text. TCustomAVProbe holds the
 * handle, refreshes the stream counts and first indexes of each kind on every open and close, and
 * records each failure's message through Fail. TAVProbe adds pictures: Seek positions the reader
 * by microseconds from the file's start, Decode hands out the next picture of a video stream into
 * a reused buffer, the stepping methods combine the two, and CopyToBitmap converts the stored
 * picture. Seeking and decoding need a file this object opened itself.
 */
#include "media/AVProbe.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/UnicodeProtocol.h"
#include "platform/SysThread.h"

namespace {

// The four libraries a probe needs; checking, loading and unloading all use this set.
constexpr TLibraries kProbeLibraries{avCodec, avFormat, avUtil, swScale};
// Microseconds as a rational time base: the unit of every time the probe reports or takes.
constexpr AVRational kMicroseconds{1, 1000000};
constexpr int kCodecDescriptionSize = 256;
// Upper bound for numerator and denominator of the display aspect reduced in AddStreamLines.
constexpr int kMaxAspectTerm = 1024 * 1024;

const char kFileNotLoaded[] = "file not loaded.";
const char kReadOnlyHandle[] = "file cannot be seeked, handle is readonly.";
const char kEOFReached[] = "stream eof reached.";

// The seek flag masks and the picture type values must equal the library's, since Seek hands
// Mask() unchanged to av_seek_frame and StorePicture casts the frame's picture type.
static_assert(TSeekFlags{sfBackward}.Mask() == AVSEEK_FLAG_BACKWARD);
static_assert(TSeekFlags{sfByte}.Mask() == AVSEEK_FLAG_BYTE);
static_assert(TSeekFlags{sfAny}.Mask() == AVSEEK_FLAG_ANY);
static_assert(TSeekFlags{sfFrame}.Mask() == AVSEEK_FLAG_FRAME);
static_assert(int{ptI} == AV_PICTURE_TYPE_I && int{ptBI} == AV_PICTURE_TYPE_BI);

// Failure texts of StreamOfType for a missing stream and for a stream of the wrong kind; notKind
// takes the stream index as its one %d.
struct TKindTexts {
  AVMediaType type;
  const char* none;     // no stream of the kind
  const char* notKind;  // the stream is of another kind
};
// clang-format off
constexpr TKindTexts kKindTexts[] = {
  {AVMEDIA_TYPE_AUDIO,    "no audio stream.",    "stream #%d is not audio stream."},
  {AVMEDIA_TYPE_VIDEO,    "no video stream.",    "stream #%d is not video stream."},
  {AVMEDIA_TYPE_SUBTITLE, "no subtitle stream.", "stream #%d is not subtitle stream."},
};

struct TKeyName {
  const char* key;
  const char* shown;
};
// Metadata keys as ID3v2 frame names, in four- and three-letter forms, with the name the listing
// shows; MetadataKeyName passes any other key through as it is.
constexpr TKeyName kID3v2Names[] = {
  {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},
  {"TCON", "genre"},     {"TCO", "genre"},      {"TCOP", "copyright"},
  {"TDRL", "date"},      {"TENC", "encoder"},   {"TEN",  "encoder"},
  {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
  {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},
  {"TPUB", "publisher"}, {"TRCK", "track"},     {"TRK",  "track"},
  {"TSOA", "albumsort"}, {"TSOP", "authorsort"},{"TSOT", "titlesort"},
  {"TYER", "year"},
};
// clang-format on

const TKindTexts& KindTexts(AVMediaType type) {
  for (const auto& k : kKindTexts)
    if (k.type == type) return k;
  // Any other media type gets the audio texts.
  return kKindTexts[0];
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  // "  h264 \n" gives "h264"; a string of nothing but blanks gives "".
  return s.substr(b, e - b + 1);
}

const char* DictValue(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = ff::av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : nullptr;
}

std::string DictString(const AVDictionary* dict, const char* key) {
  const char* v = DictValue(dict, key);
  return v ? v : "";
}

// Leading decimal number of a tag such as "2004-05-01" or "3/12"; 0 when there is none.
int32_t DictNumber(const AVDictionary* dict, const char* key) {
  const char* v = DictValue(dict, key);
  // strtol stops at the first non-digit, so "2004-05-01" gives 2004 and "3/12" gives 3.
  return v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : 0;
}

bool IsLanguageKey(const char* key) {
  return ff::av_strcasecmp(key, "language") == 0;
}

int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  return ff::av_rescale_q(value, timeBase, kMicroseconds);
}

// The container's creation time ("creation_time", ISO 8601) in seconds since 1970; 0 when none.
int64_t CreationTime(const AVDictionary* dict) {
  const char* v = DictValue(dict, "creation_time");
  int64_t us = 0;
  // With 0 as its last argument av_parse_time reads a date and yields microseconds since 1970, cut
  // here to whole seconds; an unparsable value gives 0 like a missing one.
  if (!v || ff::av_parse_time(&us, v, 0) < 0) return 0;
  return us / 1000000;
}

// Local standard time: the daylight bias is not applied.
std::string LocalStandardTimeText(int64_t utcSeconds) {
  // Subtracting the bias and formatting with gmtime_r prints the shifted time as if it were UTC: a
  // bias of −480 minutes adds 8 hours.
  time_t local = static_cast<time_t>(utcSeconds - int64_t{platform::TimeZoneBiasMinutes()} * 60);
  tm t{};
  gmtime_r(&local, &t);
  return StrFmt("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
}

std::string CodecName(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  // A known decoder gives "name(long name)", or the name alone when the long name is blank.
  if (const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id)) {
    std::string longName = Trim(codec->long_name ? codec->long_name : "");
    if (longName.empty()) return codec->name;
    return StrFmt("%s(%s)", codec->name, longName.c_str());
  }
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // Codec parameters carry no name of their own: the codec's registered name stands in.
  if (const AVCodecDescriptor* d = ff::avcodec_descriptor_get(par->codec_id)) {
    std::string name = Trim(d->name ? d->name : "");
    if (!name.empty()) return name;
  }
  // Last resort, the codec tag: its four bytes, lowest first, followed by the hex value when all
  // are printable ASCII, else the hex value only.
  uint32_t tag = par->codec_tag;
  char c[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<char>((tag >> (8 * i)) & 0xff);
    printable = printable && c[i] >= 32 && c[i] <= 126;
  }
  if (printable) return StrFmt("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
  return StrFmt("0x%04x", tag);
}

// The library's one-line description of the stream's codec, as a decoder would see it.
std::string CodecDescription(const AVStream* st) {
  const AVCodec* decoder = ff::avcodec_find_decoder(st->codecpar->codec_id);
  // The context carries the stream's parameters so avcodec_string can describe them; it is
  // released when ctx goes out of scope, also on the early return.
  TCodecContextPtr ctx(ff::avcodec_alloc_context3(decoder));
  if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return "";
  char buf[kCodecDescriptionSize] = {0};
  ff::avcodec_string(buf, sizeof buf, ctx.get(), 0);
  return buf;
}

void AddMetadataLines(std::string& text, const AVDictionary* dict, const char* prefix) {
  int count = dict ? ff::av_dict_count(dict) : 0;
  if (count == 0) return;
  const AVDictionaryEntry* e = ff::av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  // A dictionary holding only a language gets no "Metadata:" heading; language keys are skipped in
  // the listing, and a stream's language is shown in its stream line.
  if (count == 1 && IsLanguageKey(e->key)) return;
  text += StrFmt("%sMetadata:\n", prefix);
  for (; e; e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) {
    if (IsLanguageKey(e->key)) continue;
    text += StrFmt("%s  %-16s: %s\n", prefix, probetext::MetadataKeyName(e->key), e->value);
  }
}

// A zero numerator or denominator means the rate is unknown; unknown rates are neither stored nor
// shown.
bool KnownRate(AVRational q) {
  return q.num != 0 && q.den != 0;
}

}  // namespace

// ---- report texts ----

namespace probetext {

std::string DurationText(int64_t us) {
  // 3,723,456,789 µs gives "01:02:03.456"; hours do not wrap at 24.
  if (us == kNoTime) return "N/A";
  int64_t ms = us / 1000;
  int64_t secs = ms / 1000;
  return StrFmt("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                static_cast<long long>(ms % 1000));
}

std::string SizeText(int64_t bytes) {
  // Each unit begins strictly above the one below it: 1024 bytes gives "1024 Byte", 1536 gives
  // "1.50 KB".
  if (bytes > 1073741824) return StrFmt("%.2f GB", bytes / 1073741824.0);
  if (bytes > 1048576) return StrFmt("%.2f MB", bytes / 1048576.0);
  if (bytes > 1024) return StrFmt("%.2f KB", bytes / 1024.0);
  return StrFmt("%lld Byte", static_cast<long long>(bytes));
}

std::string RateText(double d, const char* label) {
  // Rounding to hundredths picks the form: 29.97 gives ", 29.97 fps", 25 gives ", 25 fps", and
  // 90000, a whole multiple of 1000, gives ", 90k tbn".
  int64_t v = llround(d * 100);
  if (v % 100 != 0) return StrFmt(", %3.2f %s", d, label);
  if (v % (100 * 1000) != 0) return StrFmt(", %1.0f %s", d, label);
  return StrFmt(", %1.0fk %s", d / 1000, label);
}

std::string SecondsText(int64_t us) {
  const char* sign = us < 0 ? "-" : "";
  // Negating in unsigned arithmetic keeps even the most negative value representable; −1,500,000
  // µs gives "-1.500000".
  uint64_t a = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
  return StrFmt("%s%llu.%.6llu", sign, static_cast<unsigned long long>(a / 1000000),
                static_cast<unsigned long long>(a % 1000000));
}

const char* MetadataKeyName(const char* key) {
  for (const auto& k : kID3v2Names)
    if (strcmp(k.key, key) == 0) return k.shown;
  return key;
}

}  // namespace probetext

// ---- TCustomAVProbe ----

TCustomAVProbe::TCustomAVProbe() {
  // Sets every count and first index to −1, the marks for no open file.
  UpdateFileInfo();
}

TCustomAVProbe::~TCustomAVProbe() {
  // The qualified call runs the base's own CloseFile here, whatever a derived class overrides.
  TCustomAVProbe::CloseFile();
}

// Returns false so a caller can end with return Fail(...); the message stays readable as the last
// error.
bool TCustomAVProbe::Fail(TLogLevel ALevel, const std::string& AMsg) {
  FLastErrMsg = AMsg;
  FFLogger().Log(this, ALevel, AMsg);
  return false;
}

void TCustomAVProbe::CheckLibraries() const {
  struct TCheck {
    TLibrary lib;
    const char* msg;
  };
  static constexpr TCheck kChecks[] = {{avCodec, "LibAVCodec not loaded."},
                                       {avFormat, "LibAVFormat not loaded."},
                                       {avUtil, "LibAVUtil not loaded."},
                                       {swScale, "LibSwScale not loaded."}};
  // Throws for the first library that is not loaded, so LoadFile and SetFileHandle never reach a
  // library call without it.
  for (const auto& c : kChecks)
    if (!FFLoader().Loaded(c.lib)) throw FFmpegException(c.msg);
}

bool TCustomAVProbe::AVLibLoaded() const {
  return FFLoader().Loaded(kProbeLibraries);
}

bool TCustomAVProbe::LoadAVLib(const std::string& APath) {
  return LoadAVLibs(APath, kProbeLibraries, FLastErrMsg);
}

void TCustomAVProbe::UnloadAVLib() {
  FFLoader().Unload(kProbeLibraries);
}

bool TCustomAVProbe::LoadFile(const std::string& AFileName, const std::string& AFormatName) {
  // The earlier file is closed before the new one is tried, so a failed load leaves no file open.
  CheckLibraries();
  CloseFile();
  try {
    if (!OpenFile(AFileName, AFormatName)) return false;
  } catch (const FFmpegException& e) {
    CloseHandle();
    return Fail(llError, e.what());
  }
  UpdateFileInfo();
  // The forced format name is kept only after a successful open.
  FForceFormat = AFormatName;
  return true;
}

bool TCustomAVProbe::OpenFile(const std::string& AFileName, const std::string& AFormatName) {
  const AVInputFormat* format = nullptr;
  if (!AFormatName.empty()) {
    format = ff::av_find_input_format(AFormatName.c_str());
    if (!format) {
      // An unknown format name is recorded as the last error but, unlike the other failures, not
      // logged.
      FLastErrMsg = StrFmt("Unknown input format: %s", AFormatName.c_str());
      return false;
    }
  }
  if (std::string refusal = NonRegularInputReason(AFileName); !refusal.empty())
    return Fail(llError, refusal);
  std::string libName = ToLibFileName(AFileName);
  AVFormatContext* ic = nullptr;
  TDictionary params;
  // Inputs read through a protocol get a read timeout, so a stalled source ends the open instead
  // of blocking it.
  if (IsProtocolInput(AFileName)) params.Set("rw_timeout", std::to_string(kProtocolTimeoutUs));
  int ret = ff::avformat_open_input(&ic, libName.c_str(), format, params.Ptr());
  if (ret < 0) return Fail(llError, AFileName + ": " + AVErrorText(ret));  // nothing to free
  // FOwnedHandle owns what this object opened; FFileHandle is the pointer every read goes through,
  // borrowed handles included.
  FOwnedHandle.reset(ic);
  FFileHandle = ic;
  // Reading stream info fills the codec parameters the stream records and the report rely on; on
  // failure the handle is closed again.
  ret = ff::avformat_find_stream_info(FFileHandle, nullptr);
  if (ret < 0) {
    FLastErrMsg = StrFmt("%s: could not find codec parameters", AFileName.c_str());
    CloseHandle();
    return false;
  }
  return true;
}

void TCustomAVProbe::CloseHandle() {
  FFileHandle = nullptr;
  FOwnedHandle.reset();
}

void TCustomAVProbe::CloseFile() {
  FForceFormat.clear();
  CloseHandle();
  UpdateFileInfo();
}

void TCustomAVProbe::SetFileHandle(AVFormatContext* AHandle) {
  CheckLibraries();
  CloseFile();
  // FOwnedHandle stays empty for a borrowed context.
  FFileHandle = AHandle;  // borrowed: never closed here
  UpdateFileInfo();
}

std::string TCustomAVProbe::FileName() const {
  if (!FFileHandle || !FFileHandle->url) return "";
  return FromLibFileName(FFileHandle->url);
}

std::string TCustomAVProbe::FormatName() const {
  return FFileHandle && FFileHandle->iformat ? FFileHandle->iformat->name : "";
}

std::string TCustomAVProbe::FormatLongName() const {
  if (!FFileHandle || !FFileHandle->iformat || !FFileHandle->iformat->long_name) return "";
  return FFileHandle->iformat->long_name;
}

int64_t TCustomAVProbe::SizeOfOpenFile() const {
  // The reader's size comes first; when it gives 0 or an error, stat gives a regular file's size,
  // and any other kind of file, such as a pipe or device, gives −1.
  int64_t size = FFileHandle->pb ? ff::avio_size(FFileHandle->pb) : -1;
  if (size > 0) return size;
  struct stat st;
  std::string name = FileName();
  if (!name.empty() && stat(name.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? st.st_size : -1;
  // An error code of the reader is not a size.
  return size < 0 ? -1 : size;
}

void TCustomAVProbe::UpdateFileInfo() {
  // Without a file everything stays −1; with one, the counts start at 0 and a kind with no stream
  // keeps −1 as its first index.
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
  if (!FFileHandle) return;
  FFileSize = SizeOfOpenFile();
  FStreamCount = static_cast<int>(FFileHandle->nb_streams);
  FProgramCount = static_cast<int>(FFileHandle->nb_programs);
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    switch (FFileHandle->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        // The post-increment finds the first stream of the kind: the count is 0 only for that one.
        if (FAudioStreamCount++ == 0) FFirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (FVideoStreamCount++ == 0) FFirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (FSubtitleStreamCount++ == 0) FFirstSubtitleStreamIndex = i;
        break;
      default:
        break;
    }
  }
}

bool TCustomAVProbe::CheckFileLoaded() {
  if (FFileHandle) return true;
  return Fail(llWarning, kFileNotLoaded);
}

AVStream* TCustomAVProbe::Stream(int AStreamIndex) const {
  AVStream* st = FFileHandle->streams[AStreamIndex];
  // A zero denominator is repaired in place, to num/num (that is 1) or to 0/1, so later rescaling
  // never divides by zero.
  if (st->time_base.den == 0) st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
  return st;
}

TFileStreamInfo TCustomAVProbe::FileStreamInfo() {
  TFileStreamInfo info;
  if (!CheckFileLoaded()) return info;
  const AVFormatContext* ic = FFileHandle;
  // Unknown container times become −1 in the record.
  info.StartTime = ic->start_time == kNoTime ? -1 : ic->start_time;
  info.Duration = ic->duration == kNoTime ? -1 : ic->duration;
  info.BitRate = static_cast<int32_t>(ic->bit_rate);
  info.TimeStamp = CreationTime(ic->metadata);
  info.Year = DictNumber(ic->metadata, "year");
  // Without a "year" tag the leading number of "date" is used.
  if (info.Year == 0) info.Year = DictNumber(ic->metadata, "date");
  info.Track = DictNumber(ic->metadata, "track");
  info.Title = DictString(ic->metadata, "title");
  info.Author = DictString(ic->metadata, "author");
  info.Copyright = DictString(ic->metadata, "copyright");
  info.Comment = DictString(ic->metadata, "comment");
  info.Album = DictString(ic->metadata, "album");
  info.Genre = DictString(ic->metadata, "genre");
  return info;
}

bool TCustomAVProbe::IsStreamType(int AStreamIndex, AVMediaType AType) {
  if (!CheckFileLoaded()) return false;
  if (AStreamIndex < 0 || AStreamIndex >= FStreamCount)
    return Fail(llError, StrFmt("stream index #%d is invalid.", AStreamIndex));
  return FFileHandle->streams[AStreamIndex]->codecpar->codec_type == AType;
}

bool TCustomAVProbe::IsAudioStream(int i) {
  return IsStreamType(i, AVMEDIA_TYPE_AUDIO);
}
bool TCustomAVProbe::IsVideoStream(int i) {
  return IsStreamType(i, AVMEDIA_TYPE_VIDEO);
}
bool TCustomAVProbe::IsSubtitleStream(int i) {
  return IsStreamType(i, AVMEDIA_TYPE_SUBTITLE);
}

AVStream* TCustomAVProbe::StreamOfType(int AStreamIndex, AVMediaType AType) {
  if (!CheckFileLoaded()) return nullptr;
  const TKindTexts& texts = KindTexts(AType);
  // A negative index asks for the first stream of the kind; a file without that kind fails with
  // its "no … stream." text.
  if (AStreamIndex < 0) {
    AStreamIndex = AType == AVMEDIA_TYPE_AUDIO   ? FFirstAudioStreamIndex
                   : AType == AVMEDIA_TYPE_VIDEO ? FFirstVideoStreamIndex
                                                 : FFirstSubtitleStreamIndex;
    if (AStreamIndex < 0) {
      Fail(llError, texts.none);
      return nullptr;
    }
  }
  if (AStreamIndex >= FStreamCount) {
    Fail(llError, StrFmt("stream index #%d is invalid.", AStreamIndex));
    return nullptr;
  }
  AVStream* st = Stream(AStreamIndex);
  if (st->codecpar->codec_type != AType) {
    Fail(llError, StrFmt(texts.notKind, AStreamIndex));
    return nullptr;
  }
  return st;
}

namespace {
// The fields the three stream records share.
template <typename TInfo>
void FillTimes(TInfo& info, const AVStream* st) {
  info.Language = DictString(st->metadata, "language");
  info.CodecName = CodecName(st);
  // StartTime and Duration stay in the stream's time base, the Scaled fields hold microseconds; an
  // unknown time leaves both at the record's defaults.
  if (st->start_time != kNoTime) {
    info.StartTime = st->start_time;
    info.StartTimeScaled = ToMicroseconds(st->start_time, st->time_base);
  }
  if (st->duration != kNoTime) {
    info.Duration = st->duration;
    info.DurationScaled = ToMicroseconds(st->duration, st->time_base);
  }
}
}  // namespace

TAudioStreamInfo TCustomAVProbe::AudioStreamInfo(int AStreamIndex) {
  TAudioStreamInfo info;
  const AVStream* st = StreamOfType(AStreamIndex, AVMEDIA_TYPE_AUDIO);
  if (!st) return info;
  FillTimes(info, st);
  const AVCodecParameters* par = st->codecpar;
  info.BitRate = static_cast<int32_t>(par->bit_rate);
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return info;
}

TVideoStreamInfo TCustomAVProbe::VideoStreamInfo(int AStreamIndex) {
  TVideoStreamInfo info;
  const AVStream* st = StreamOfType(AStreamIndex, AVMEDIA_TYPE_VIDEO);
  if (!st) return info;
  FillTimes(info, st);
  const AVCodecParameters* par = st->codecpar;
  info.BitRate = static_cast<int32_t>(par->bit_rate);
  info.Height = par->height;
  info.Width = par->width;
  // The display aspect is width × SAR / height: 720 × 576 with SAR 16/15 gives 768 / 576 ≈ 1.333.
  AVRational sar = par->sample_aspect_ratio;
  // An unknown picture height or sample aspect (0/1) gives 0 rather than a division by zero.
  info.AspectRatio = sar.den != 0 && par->height != 0
                         ? static_cast<float>(static_cast<long double>(par->width) * sar.num /
                                              sar.den / par->height)
                         : 0.0f;
  info.PixFmt = par->format;
  // Only a known real frame rate replaces the record's default.
  if (KnownRate(st->r_frame_rate)) info.FrameRate = st->r_frame_rate;
  return info;
}

TSubtitleStreamInfo TCustomAVProbe::SubtitleStreamInfo(int AStreamIndex) {
  TSubtitleStreamInfo info;
  const AVStream* st = StreamOfType(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
  if (!st) return info;
  // Subtitle records carry no times, only the language and the codec.
  info.Language = DictString(st->metadata, "language");
  info.CodecName = CodecName(st);
  return info;
}

std::string TCustomAVProbe::FileInfoText() {
  if (!CheckFileLoaded()) return "";
  TFileStreamInfo info = FileStreamInfo();
  const AVFormatContext* ic = FFileHandle;
  std::string text;
  text += "File Name: " + FileName() + "\n";
  text += "Format Name: " + FormatName() + "\n";
  text += "Format Long Name: " + FormatLongName() + "\n";
  text += "File Size: " + probetext::SizeText(FFileSize) + "\n";
  text += info.Duration < 0 ? std::string("Duration: N/A\n")
                            : "Duration: " + probetext::DurationText(info.Duration) + "\n";
  if (info.StartTime >= 0) text += "StartTime: " + probetext::SecondsText(info.StartTime) + "\n";
  // Kilobits per second, truncated: 128,999 b/s shows as 128 kb/s; 0 or less shows N/A.
  text += info.BitRate < 1 ? std::string("Bit Rate: N/A\n")
                           : StrFmt("Bit Rate: %d kb/s\n", info.BitRate / 1000);
  if (info.TimeStamp > 0) text += "Time Stamp: " + LocalStandardTimeText(info.TimeStamp) + "\n";
  AddMetadataLines(text, ic->metadata, "");

  // Streams listed under a program are marked so that the last loop lists only streams of no
  // program; a stream in two programs appears under each.
  std::vector<bool> shown(ic->nb_streams, false);
  for (unsigned p = 0; p < ic->nb_programs; ++p) {
    const AVProgram* prog = ic->programs[p];
    // The transport-stream demuxer names these "service_provider" and "service_name".
    const char* provider = DictValue(prog->metadata, "service_provider");
    if (!provider) provider = DictValue(prog->metadata, "provider_name");
    const char* name = DictValue(prog->metadata, "service_name");
    if (!name) name = DictValue(prog->metadata, "name");
    text +=
        StrFmt("Program %d %s@%s\n", prog->id, provider ? provider : "N/A", name ? name : "N/A");
    AddMetadataLines(text, prog->metadata, "  ");
    for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
      unsigned i = prog->stream_index[k];
      // Program entries that point past the stream count are skipped.
      if (i >= ic->nb_streams) continue;
      AddStreamLines(text, static_cast<int>(i));
      shown[i] = true;
    }
  }
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (!shown[i]) AddStreamLines(text, static_cast<int>(i));
  return text;
}

void TCustomAVProbe::AddStreamLines(std::string& text, int AStreamIndex) const {
  const AVStream* st = Stream(AStreamIndex);
  const AVCodecParameters* par = st->codecpar;
  std::string line = StrFmt("Stream #%d", AStreamIndex);
  // Formats with AVFMT_SHOW_IDS add the stream's own id in hex.
  if (FFileHandle->iformat && (FFileHandle->iformat->flags & AVFMT_SHOW_IDS))
    line += StrFmt("[0x%x]", st->id);
  if (const char* lang = DictValue(st->metadata, "language")) line += StrFmt("(%s)", lang);
  // The time base is shown reduced: 2/90000 becomes 1/45000; when both terms are 0 the gcd is 0
  // and 1 is used instead.
  int64_t g = ff::av_gcd(st->time_base.num, st->time_base.den);
  if (g == 0) g = 1;
  line += StrFmt(", %lld/%lld", static_cast<long long>(st->time_base.num / g),
                 static_cast<long long>(st->time_base.den / g));
  line += ": " + CodecDescription(st);
  // PAR and DAR appear only when the stream's sample aspect is known and differs from the codec
  // parameters'; DAR reduces width × num : height × den, so 720 × 16 : 576 × 15 = 11520 : 8640
  // gives 4:3.
  if (st->sample_aspect_ratio.num != 0 &&
      av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
    AVRational dar;
    ff::av_reduce(&dar.num, &dar.den, int64_t{par->width} * st->sample_aspect_ratio.num,
                  int64_t{par->height} * st->sample_aspect_ratio.den, kMaxAspectTerm);
    line += StrFmt(", PAR %d:%d DAR %d:%d", st->sample_aspect_ratio.num,
                   st->sample_aspect_ratio.den, dar.num, dar.den);
  }
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (KnownRate(st->avg_frame_rate))
      line += probetext::RateText(av_q2d(st->avg_frame_rate), "fps");
    if (KnownRate(st->r_frame_rate)) line += probetext::RateText(av_q2d(st->r_frame_rate), "tbr");
    // tbn is the reciprocal of the time base: 1/90000 gives ", 90k tbn".
    if (KnownRate(st->time_base)) line += probetext::RateText(1 / av_q2d(st->time_base), "tbn");
    // "tbc" needs a codec time base, which codec parameters do not carry: left out.
  }
  if (st->start_time != kNoTime)
    line += ", StartTime: " + probetext::SecondsText(ToMicroseconds(st->start_time, st->time_base));
  if (st->duration == kNoTime)
    line += ", Duration: N/A";
  else
    line += ", Duration: " + probetext::DurationText(ToMicroseconds(st->duration, st->time_base));
  text += line + "\n";
  // The stream's metadata follows its line, indented.
  AddMetadataLines(text, st->metadata, "  ");
}

// ---- TAVProbe ----

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe() {
  // CloseFile also releases the decoder; the reusable buffer, packet, frame and conversion context
  // outlive each file and are freed only here.
  CloseFile();
  FPictureBuffer.reset();
  FPacket.reset();
  FFrame.reset();
  FRGBContext.Release();
}

void TAVProbe::UpdateFileInfo() {
  TCustomAVProbe::UpdateFileInfo();
  // Seeking goes by the first video stream, else by the first audio stream, else with −1 by the
  // container's default.
  FSeekIndex = FirstVideoStreamIndex() >= 0 ? FirstVideoStreamIndex() : FirstAudioStreamIndex();
  FStartTime = 0;
  if (!FileLoaded()) return;
  int64_t start =
      FSeekIndex >= 0 ? FileHandle()->streams[FSeekIndex]->start_time : FileHandle()->start_time;
  // In the seek stream's time base, or in the container's microseconds when there is no seek
  // stream; Seek adds it to its target, so time 0 means the file's first sample.
  FStartTime = start == kNoTime ? 0 : start;
}

void TAVProbe::CloseFile() {
  // Picture, decoder and conversion state belong to the file and are reset before the base closes
  // the handle.
  FSeekIndex = -1;
  FStartTime = -1;
  FDecodeIndex = -1;
  FEOF = false;
  ClearPicture();
  FLastPTS = kNoTime;
  FLastPos = -1;
  CloseDecoder();
  FRGBContext.Release();
  TCustomAVProbe::CloseFile();
}

void TAVProbe::ClearPicture() {
  // The last known time and position are kept, so the stepping methods still have a reference
  // after a seek has cleared the picture.
  if (FPicture.PTS != kNoTime) FLastPTS = FPicture.PTS;
  if (FPicture.Position >= 0) FLastPos = FPicture.Position;
  FPicture.PTS = kNoTime;
  FPicture.Position = -1;
  FPicture.Ready = false;
}

void TAVProbe::CloseDecoder() {
  if (FCodec) {
    FCodec.reset();
  }
  FCodecStream = -1;
  FDraining = false;
}

int64_t TAVProbe::ReaderPosition() const {
  AVIOContext* pb = FileHandle() ? FileHandle()->pb : nullptr;
  // avio_seek with offset 0 from SEEK_CUR reports the current byte offset without moving the
  // reader.
  return pb ? ff::avio_seek(pb, 0, SEEK_CUR) : -1;
}

int64_t TAVProbe::Position() {
  if (!CheckFileLoaded()) return -1;
  if (!FileHandle()->pb) {
    Fail(llWarning, "cannot get position");
    return -1;
  }
  return ReaderPosition();
}

bool TAVProbe::IsStillImageFormat() const {
  // Single pictures open as "image2" or, detected by content, as one of the "*_pipe" formats.
  std::string name = FormatName();
  if (ff::av_strcasecmp(name.c_str(), "image2") == 0) return true;
  const std::string pipe = "_pipe";
  // A name ending in "_pipe" counts only when something comes before the suffix.
  return name.size() > pipe.size() &&
         name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0;
}

bool TAVProbe::CheckSeekable() {
  if (!CheckFileLoaded()) return false;
  // Without a handle of its own the probe logs a warning and then throws, so false is returned
  // only when no file is loaded.
  if (!OwnHandle()) {
    Fail(llWarning, kReadOnlyHandle);
    throw FFmpegException(kReadOnlyHandle);
  }
  return true;
}

bool TAVProbe::Seek(int64_t APTS, TSeekFlags ASeekFlags) {
  if (!CheckSeekable()) return false;
  if (IsStillImageFormat())
    return Fail(llInfo, StrFmt("\"%s\" format cannot to be seeked.", "image2"));
  AVFormatContext* ic = FileHandle();
  if (ic->pb)
    FFLogger().LogFmt(this, llDebug, "currunt position %lld bytes", (long long)ReaderPosition());

  // Negative times count as 0; byte seeks use the value as an offset unchanged, time seeks are
  // rescaled and shifted: 2,000,000 µs at 1/90000 with a start of 3600 gives 183,600.
  int64_t target = APTS < 0 ? 0 : APTS;
  if (!ASeekFlags.Contains(sfByte)) {
    if (FSeekIndex >= 0)
      target = ff::av_rescale_q(target, kMicroseconds, Stream(FSeekIndex)->time_base);
    if (FStartTime > 0) target += FStartTime;
  }
  // Flushing the decoder and clearing drain, end and picture state keeps pictures from before the
  // seek from coming out after it.
  if (FCodec) ff::avcodec_flush_buffers(FCodec.get());
  FDraining = false;
  FEOF = false;
  ClearPicture();

  int ret;
  // A target of 0 or less seeks backward to 0; if that fails, it seeks once more to APTS without
  // the backward flag.
  if (APTS > 0) {
    ret = ff::av_seek_frame(ic, FSeekIndex, target, ASeekFlags.Mask());
  } else {
    ret = ff::av_seek_frame(ic, FSeekIndex, 0, (ASeekFlags + sfBackward).Mask());
    if (ret < 0) ret = ff::av_seek_frame(ic, FSeekIndex, APTS, (ASeekFlags - sfBackward).Mask());
  }
  bool result = ret >= 0;
  if (!result) {
    if (ASeekFlags.Contains(sfByte))
      Fail(llError, StrFmt("could not seek to position %lld bytes", (long long)APTS));
    else
      Fail(llError, StrFmt("could not seek to position %0.3f seconds", APTS / 1000000.0));
  }
  if (ic->pb) {
    FFLogger().LogFmt(this, llDebug, "seek to position %lld bytes", (long long)ReaderPosition());
    // A seek that leaves the reader at the end of the file counts as failed and sets FEOF, so the
    // next Decode reports the end at once.
    if (ff::avio_feof(ic->pb)) {
      if (result) Fail(llInfo, kEOFReached);
      FEOF = true;
      result = false;
    }
  }
  return result;
}

int TAVProbe::SelectDecodeStream(int AStreamIndex) {
  if (!CheckSeekable()) return -1;
  int index = AStreamIndex;
  if (index < 0) {
    // A negative index reuses the stream decoded last, else the first video stream.
    index = FDecodeIndex >= 0 ? FDecodeIndex : FirstVideoStreamIndex();
    if (index < 0) {
      Fail(llError, "no video stream.");
      return -1;
    }
  }
  if (index >= StreamCount()) {
    Fail(llError, StrFmt("stream index #%d is invalid.", index));
    return -1;
  }
  if (FileHandle()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    Fail(llError, StrFmt("stream #%d is not video stream.", index));
    return -1;
  }
  // Switching streams drops the stored picture, whose times belong to the other stream.
  if (index != FDecodeIndex) ClearPicture();
  FDecodeIndex = index;
  return index;
}

int64_t TAVProbe::FrameDuration(int AStreamIndex) const {
  AVRational rate = FileHandle()->streams[AStreamIndex]->r_frame_rate;
  // One frame in microseconds from the real frame rate: 25/1 gives 40,000 and 30000/1001 gives
  // 33,366; an unknown rate falls back to 40,000.
  int64_t d = rate.num > 0 && rate.den > 0 ? int64_t{1000000} * rate.den / rate.num : 0;
  // The stepping loops need a positive step.
  return d > 0 ? d : 40000;
}

bool TAVProbe::OpenDecoder() {
  const AVStream* st = Stream(FDecodeIndex);
  const AVCodecParameters* par = st->codecpar;
  // A stream without a picture size is refused before any decoder is made.
  if (par->width == 0 || par->height == 0) return Fail(llError, "frame size of codec is invalid.");
  // The open decoder is kept while the same stream is decoded, so successive Decode calls continue
  // from its state.
  if (FCodec && FCodecStream == FDecodeIndex) return true;
  CloseDecoder();
  const AVCodec* decoder = ff::avcodec_find_decoder(par->codec_id);
  if (!decoder)
    return Fail(llError, StrFmt("Unsupported codec (id=%d) for input file stream #%d",
                                par->codec_id, FDecodeIndex));
  TCodecContextPtr ctx(ff::avcodec_alloc_context3(decoder));
  bool opened = ctx && ff::avcodec_parameters_to_context(ctx.get(), par) >= 0;
  if (opened) {
    // The packet time base tells the decoder in which units the packets' timestamps are.
    ctx->pkt_timebase = st->time_base;
    opened = ff::avcodec_open2(ctx.get(), decoder, nullptr) >= 0;
    if (!opened) ctx.reset();
  }
  if (!opened)
    return Fail(llError,
                StrFmt("Error while opening codec for input file stream #%d", FDecodeIndex));
  // The packet and frame are allocated once and reused by every later decoder.
  if (!FPacket) FPacket.reset(ff::av_packet_alloc());
  if (!FFrame) FFrame.reset(ff::av_frame_alloc());
  if (!FPacket || !FFrame) return Fail(llError, "Not enough memory");
  FCodec = std::move(ctx);
  FCodecStream = FDecodeIndex;
  FDraining = false;
  return true;
}

bool TAVProbe::Decode(int AStreamIndex) {
  if (SelectDecodeStream(AStreamIndex) < 0) return false;
  // A still image that already has its picture hands it out again instead of reading past its only
  // frame.
  if (FPicture.Ready && IsStillImageFormat()) return true;
  if (FEOF) return Fail(llInfo, kEOFReached);
  if (!OpenDecoder()) return false;
  if (DecodePicture()) return true;
  // Once nothing more can be decoded, FEOF makes later calls fail at once until a Seek clears it.
  FEOF = true;
  return Fail(llInfo, kEOFReached);
}

// Reads packets until the decoder hands out a picture; at the end of the file the decoder is
// drained, so pictures it still holds come out before the end is reported.
bool TAVProbe::DecodePicture() {
  AVFormatContext* ic = FileHandle();
  AVCodecContext* codec = FCodec.get();
  // Taken before any reading, it stands in for the position of a packet that has none.
  const int64_t readerPos = ReaderPosition();
  for (;;) {
    // The decoder is asked first, since it may still hold pictures from packets already sent.
    int ret = ff::avcodec_receive_frame(codec, FFrame.get());
    if (ret == 0) {
      FFLogger().LogFmt(this, llDebug, "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d",
                        FDecodeIndex, (long long)FSentDTS, (long long)FSentPTS, FSentFlags,
                        FFrame->pict_type);
      StorePicture(*FFrame, FSentPos >= 0 ? FSentPos : readerPos);
      ff::av_frame_unref(FFrame.get());
      return true;
    }
    // Once draining, any result other than a picture ends the search, as AVERROR_EOF does at any
    // time.
    if (ret == AVERROR_EOF || FDraining) return false;
    if (ff::av_read_frame(ic, FPacket.get()) < 0) {
      // A null packet starts draining; from then on the loop only collects the pictures the
      // decoder still holds.
      ff::avcodec_send_packet(codec, nullptr);
      FDraining = true;
      continue;
    }
    // Only packets of the decoded stream reach the decoder; the FSent fields keep the last sent
    // packet's values for the log and the picture record.
    if (FPacket->stream_index == FDecodeIndex) {
      FSentDTS = FPacket->dts;
      FSentPTS = FPacket->pts;
      FSentPos = FPacket->pos;
      FSentFlags = FPacket->flags;
      // A packet the decoder refuses gives no picture; reading goes on.
      ff::avcodec_send_packet(codec, FPacket.get());
    }
    // Every packet read is unreferenced, also those of other streams.
    ff::av_packet_unref(FPacket.get());
  }
}

void TAVProbe::StorePicture(const AVFrame& frame, int64_t position) {
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame.format);
  // Size of tightly packed planes (alignment 1); the buffer only grows, so a smaller picture
  // reuses a larger buffer.
  int size = ff::av_image_get_buffer_size(fmt, frame.width, frame.height, 1);
  if (size > 0 && (!FPictureBuffer || FPicture.Size < size)) {
    FPictureBuffer.reset();
    FPicture.Buffer = nullptr;
    FPicture.Size = 0;
    FPictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(size)));
    // When allocation fails, Size stays 0 and the picture is marked not ready further down.
    if (FPictureBuffer) FPicture.Size = size;
    FPicture.Buffer = FPictureBuffer.get();
  }
  FPicture.PixFmt = fmt;
  FPicture.Width = frame.width;
  FPicture.Height = frame.height;
  FPicture.IsKeyFrame = frame.key_frame == 1;
  const int type = frame.pict_type;
  // Types outside the enum's range become ptUnknown.
  FPicture.PictureType =
      type >= ptUnknown && type <= ptBI ? static_cast<TPictureType>(type) : ptUnknown;

  const AVStream* st = Stream(FDecodeIndex);
  // The time comes from the packet's DTS, else the frame's PTS, else the last sent PTS, and is
  // made relative to the stream's start in microseconds: DTS 183,600 with a start of 3600 at
  // 1/90000 gives 2,000,000.
  int64_t time = frame.pkt_dts != kNoTime ? frame.pkt_dts
                 : frame.pts != kNoTime   ? frame.pts
                                          : FSentPTS;
  if (FPicture.PTS != kNoTime) FLastPTS = FPicture.PTS;
  if (time == kNoTime) {
    FPicture.PTS = kNoTime;
  } else {
    if (st->start_time != kNoTime) time -= st->start_time;
    FPicture.PTS = ToMicroseconds(time, st->time_base);
    ff::av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", FPicture.PTS / 1000000.0);
  }
  FPicture.OriginalDTS = FSentDTS;
  FPicture.OriginalPTS = FSentPTS;
  FPicture.StreamIndex = FDecodeIndex;
  if (FPicture.Position >= 0) FLastPos = FPicture.Position;
  FPicture.Position = position;

  FPicture.Picture = TPicture{};
  // Times, size and position are stored even when there is no room for the pixels; only Ready says
  // whether the planes are valid.
  if (size <= 0 || FPicture.Size < size) {
    FPicture.Ready = false;
    return;
  }
  ff::av_image_fill_arrays(FPicture.Picture.data, FPicture.Picture.linesize, FPicture.Buffer, fmt,
                           frame.width, frame.height, 1);
  // The pixels are copied into the own buffer, so the picture stays valid after the frame is
  // unreferenced.
  ff::av_image_copy(FPicture.Picture.data, FPicture.Picture.linesize,
                    const_cast<const uint8_t**>(frame.data), frame.linesize, fmt, frame.width,
                    frame.height);
  FPicture.Ready = true;
}

bool TAVProbe::DecodeNextKeyFrame(int AStreamIndex) {
  int index = SelectDecodeStream(AStreamIndex);
  if (index < 0) return false;
  int64_t d = FrameDuration(index);
  // One frame past the current picture; without a picture, or at time 0, the target is one frame
  // from the start.
  int64_t target = FPicture.PTS > 0 ? FPicture.PTS + d : d;
  return Seek(target) && Decode(index);
}

bool TAVProbe::DecodePreviousKeyFrame(int AStreamIndex) {
  int index = SelectDecodeStream(AStreamIndex);
  if (index < 0) return false;
  const int64_t d = FrameDuration(index);
  // The reference time is the current picture's, else the last known one, else the file's
  // duration, else 0.
  int64_t t = FPicture.PTS != kNoTime ? FPicture.PTS : FLastPTS;
  if (t == kNoTime) {
    int64_t duration = FileHandle()->duration;
    t = duration == kNoTime || duration < 0 ? 0 : duration;
  }
  const int64_t p = FPicture.Position >= 0 ? FPicture.Position : FLastPos;
  // Each step goes one frame duration further back; the steps end once they pass the start.
  for (int64_t h = 1;; ++h) {
    // With t = 1,000,000 µs and d = 40,000 the steps try 960,000, 920,000 and so on; the 26th
    // targets below 0, seeks to the start and is the last.
    const bool beforeStart = t < h * d;
    bool decoded = Seek(t - h * d, {sfBackward}) && Decode(index);
    // The reader's position after a seek says nothing for demuxers that read by their index,
    // so the landing point is judged by the picture the seek leads to.
    if (decoded && !beforeStart && p > 0 && FPicture.Position >= p) continue;
    // Success is a picture earlier than the reference, or one at the very start.
    if (decoded && (FPicture.PTS < t || FPicture.PTS <= 0)) return true;
    if (beforeStart) break;
  }
  // The failure keeps the last step's reason after a fixed prefix.
  SetLastErrMsg("Could not seek to the previous key-frame. " + LastErrMsg());
  return false;
}

bool TAVProbe::DecodePreviousFrame(int AStreamIndex) {
  int index = SelectDecodeStream(AStreamIndex);
  if (index < 0) return false;
  const int64_t d = FrameDuration(index);
  // The threshold lies two frames before the current picture, or before the last known one, or at
  // −2 frames when there is neither.
  int64_t t = FPicture.PTS != kNoTime ? FPicture.PTS - 2 * d
              : FLastPTS != kNoTime   ? FLastPTS - 2 * d
                                      : -2 * d;
  // From the previous key frame, pictures are decoded forward until one passes the threshold:
  // current 1,000,000 µs, d = 40,000 and a key frame at 800,000 decode 840,000 up to 960,000 and
  // stop there, one frame back.
  if (!DecodePreviousKeyFrame(index)) return false;
  while (!(FPicture.Ready && FPicture.PTS != kNoTime && FPicture.PTS > t))
    if (!Decode(index)) return false;
  return true;
}

bool TAVProbe::CopyToBitmap(platform::TBitmap& ABitmap) {
  if (!FPicture.Ready) return Fail(llError, "picture not ready, please decode first");
  // The converted bitmap is copied byte for byte into the caller's bitmap after it has taken the
  // same size.
  if (FRGBContext.Convert(FPicture.Picture, FPicture.PixFmt, FPicture.Width, FPicture.Height)) {
    const platform::TBitmap& src = *FRGBContext.Bitmap();
    ABitmap.SetSize(src.Width(), src.Height());
    memcpy(ABitmap.Bits(), src.Bits(), src.ByteSize());
    return true;
  }
  // When conversion fails, the caller still gets a bitmap of the picture's size, filled with 0, 0,
  // 0.
  ABitmap.SetSize(FPicture.Width, FPicture.Height);
  ABitmap.Fill(0, 0, 0);
  ff::av_log(nullptr, AV_LOG_ERROR, "convert picture to bitmap failed\n");
  return false;
}
