// The converter's life cycle, the component-facing entry points and the order in which option
// records are applied. The dispatcher is in FFmpegDispatch.cpp, the opening of files in
// FFmpegOpen.cpp.
#include "engine/FFmpeg.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <ctime>

#include <sys/stat.h>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "engine/AudioTags.h"
#include "engine/Transcode.h"

namespace {

// Two bound entry points decide whether the libraries are loaded; the code that frees or creates
// library objects checks this first.
bool LibrariesBound() {
  return ff::avcodec_alloc_context3 && ff::avformat_alloc_context;
}

// Option names of an output record's codec, preset, size and filter settings.
const char* const kSettingNames[] = {"acodec", "vcodec", "scodec", "apre",
                                     "vpre",   "spre",   "s",      "vf"};

// Also accepts "vfilters", which ApplyOutputOptions files under "vf".
bool IsSettingName(const std::string& name) {
  for (const char* n : kSettingNames)
    if (name == n) return true;
  return name == "vfilters";
}

// Maps the extra-stream option names to a media kind; every other name gives AVMEDIA_TYPE_UNKNOWN.
AVMediaType NewStreamKind(const std::string& name) {
  if (name == "newvideo") return AVMEDIA_TYPE_VIDEO;
  if (name == "newaudio") return AVMEDIA_TYPE_AUDIO;
  if (name == "newsubtitle") return AVMEDIA_TYPE_SUBTITLE;
  return AVMEDIA_TYPE_UNKNOWN;
}

std::string IntText(int64_t v) {
  return std::to_string(v);
}

// A codec line of the user names an encoder that exists ("copy" aside).
void CheckEncoderName(const TCustomFFmpeg& c, const std::string& name, const std::string& value) {
  static const struct {
    const char* Name;
    AVMediaType Kind;
  } kCodecNames[] = {{"acodec", AVMEDIA_TYPE_AUDIO},
                     {"vcodec", AVMEDIA_TYPE_VIDEO},
                     {"scodec", AVMEDIA_TYPE_SUBTITLE}};
  // For a line like acodec=foo where no encoder is called foo, FindCodec resolves an alias or
  // throws. "copy" and lines with other names pass unchecked.
  for (const auto& n : kCodecNames)
    if (name == n.Name && value != "copy" && !ff::avcodec_find_encoder_by_name(value.c_str()))
      c.FindCodec(value, n.Kind, true);  // the library's aliases, or "Unknown encoder"
}

}  // namespace

// The size and modification time of a regular local file; false for anything else.
bool TCustomFFmpeg::FileIdentity(const std::string& fileName, int64_t* size, int64_t* modifiedNs) {
  struct stat st;
  // Directories, devices and failed stat calls return false and leave *size and *modifiedNs
  // untouched. The time is nanoseconds since the epoch: 10 s and 5 ns give 10000000005.
  if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  *modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// --- Output files

TOutputFile::~TOutputFile() {
  // Without the libraries nothing can be closed; otherwise an output that was never closed is
  // discarded.
  if (LibrariesBound()) Close(oeDiscarded, nullptr);
}

std::string TOutputFile::Close(TOutputEnd end, const void* sender,
                               const std::function<void(double)>& checking) {
  // A second Close does nothing and returns an empty error.
  if (FClosed) return {};
  FClosed = true;
  std::string error;
  AVFormatContext* oc = Context.get();
  // Only formats that own an I/O handle are flushed and closed here.
  if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
    // A write error stays in the context; the flush and the close may add the last ones.
    ff::avio_flush(oc->pb);
    int written = oc->pb->error;
    int closed = ff::avio_closep(&oc->pb);
    // A write error already stored in the context wins over the close's result: written -5 and
    // closed 0 give -5.
    int r = written < 0 ? written : closed;
    // A discarded output reports no I/O error. Any other end becomes oeFailed, with the file's
    // name in the message.
    if (r < 0 && end != oeDiscarded) {
      error = FileName + ": " + AVErrorText(r);
      end = oeFailed;
    }
  }
  // An output that received its header but no packets is discarded, even after a finished run.
  if (HeaderWritten && PacketsWritten == 0) end = oeDiscarded;  // nothing but headers
  // Tags and verification apply only to a finished output written through a temporary file; a
  // failure there makes the end oeFailed before settling.
  if (end == oeFinished && !TempFileName.empty()) {
    std::string checked = TagAndVerify(sender, checking);
    if (!checked.empty()) {
      error = checked;
      end = oeFailed;
    }
  }
  if (!TempFileName.empty()) {
    // SettleOutputFile uses the end to either move the temporary file to FileName (or another free
    // name) or remove it; an earlier error is kept over its own.
    TSettledOutput settled = SettleOutputFile(TempFileName, FileName, end, Overwrite);
    WrittenName = settled.FileName;
    if (error.empty()) error = settled.Error;
    if (!WrittenName.empty() && WrittenName != FileName)
      FFLogger().LogFmt(sender, llInfo, "%s: the name is taken, the output is %s", FileName.c_str(),
                        WrittenName.c_str());
  } else if (end == oeFinished && error.empty()) {
    // Without a temporary file, the name counts as written only on a clean finish.
    WrittenName = FileName;
  }
  TempLock.Release();
  Streams.clear();
  Pictures.clear();
  Context.reset();
  return error;
}

std::string TOutputFile::TagAndVerify(const void* sender,
                                      const std::function<void(double)>& checking) {
  // Loudness tags are written before verification, so verification decodes the tagged file; a tag
  // write failure returns at once and skips verification.
  if (Check.Loudness) {
    const TLoudness& l = *Check.Loudness;
    const TTagFile kind = TagFileOf(TempFileName);
    // A non-finite loudness or a format without tag support only logs a warning; the output still
    // counts as good.
    if (!std::isfinite(l.Integrated)) {
      FFLogger().Log(sender, llWarning, FileName + ": 没有可测量的响度，未写入回放增益标签");
    } else if (kind == TTagFile::None) {
      FFLogger().Log(sender, llWarning,
                     FileName + ": 这种格式暂不支持写入回放增益标签（" +
                         std::string(Context->oformat->name) + "）");
    } else {
      std::string e =
          WriteAudioTags(TempFileName, ReplayGainTags(kind, false, l.Integrated, l.TruePeak));
      if (!e.empty()) return FileName + ": 无法写入回放增益标签：" + e;
    }
  }
  if (!Check.Verify) return "";
  try {
    RunBeforeVerifyHook(TempFileName);
    int bits = 0;
    // For FLAC the MD5 stored in the file is the reference and its bit depth goes to the decoder.
    // Otherwise bits stays 0 and Check.Md5 is compared.
    const bool flac = Check.Codec == AV_CODEC_ID_FLAC;
    std::string stored = flac ? FlacStreamMd5(TempFileName, &bits) : "";
    if (flac && stored.empty()) return FileName + ": 校验失败：FLAC 文件中没有保存采样的 MD5";
    TDecodedMd5 decoded =
        DecodeAudioMd5(TempFileName, Check.Format, Check.Channels, bits, checking);
    // Reports the check as complete once decoding has returned.
    if (checking) checking(1.0);
    // FLAC's stored MD5 is the encoder's own of the samples it was given.
    const std::string& given = flac ? stored : Check.Md5;
    if (decoded.Samples != given)
      return FileName + ": 校验失败：输出文件解码后的采样与编码前的不一致";
  } catch (const std::exception& e) {
    // Any exception from the hook, the MD5 read or the decode becomes this output's error and does
    // not escape Close.
    return FileName + ": 校验失败：" + e.what();
  }
  // Verified is set only when every enabled check passed.
  Verified = true;
  return "";
}

// --- Life cycle

TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : FMaxFiles(maxFiles) {
  // The range check is active only in builds where assert is enabled.
  assert(maxFiles >= 1 && maxFiles <= 512);
  // Without the libraries FOptions stays empty; EnsureOptions creates it later or throws.
  if (LibrariesBound()) FOptions = std::make_unique<TFFOptions>();
}

TCustomFFmpeg::~TCustomFFmpeg() {
  StopAndWait();
  // Releasing the smart pointers without running their deleters avoids calling into unloaded
  // libraries.
  if (!LibrariesBound()) {
    // The libraries are gone: nothing can be freed any more, only forgotten.
    (void)FRun.release();
    for (auto& in : Finput_files) (void)in->Context.release();
    for (auto& out : Foutput_files) (void)out->Context.release();
    (void)FOptions.release();
    return;
  }
  FRun.reset();
  // Any output still open here is discarded, never settled as finished.
  CloseOutputs(oeDiscarded);
  CloseInputs();
}

void TCustomFFmpeg::EnsureOptions() {
  if (FOptions) return;
  if (!LibrariesBound()) throw FFmpegException("The FFmpeg libraries are not loaded");
  FOptions = std::make_unique<TFFOptions>();
}

// Also forgets the recorded open steps, so ReleaseFiles returns false until files are added again.
void TCustomFFmpeg::Reset() {
  ClearState();
  EnsureOptions();
  FOpenSteps.clear();
  FReleased = false;
  FUnrecordedOpen = false;
  FLastErrMsg.clear();
}

void TCustomFFmpeg::ClearState() {
  CloseOutputs(oeDiscarded);
  CloseInputs();
  // Verbose survives the reset of every other option state.
  int verbose = FOpt.Verbose;  // the component's setting, not an option of the files
  FOpt = TOptionState{};
  FOpt.Verbose = verbose;
  FOptions.reset();
  FJoinMode = false;
  FUseFilters = false;
  // -1 means no known total duration; ReportChecking reports nothing while it is not positive.
  FTotalOutputDuration = -1;
  FWrittenNames.clear();
  SetRunWarning({});
}

std::string TCustomFFmpeg::RunWarning() const {
  std::lock_guard lock(FWarningLock);
  return FRunWarning;
}

void TCustomFFmpeg::SetRunWarning(const std::string& warning) {
  std::lock_guard lock(FWarningLock);
  FRunWarning = warning;
}

void TCustomFFmpeg::CloseOutputs(TOutputEnd end) {
  // In join mode one output is listed once per input; it is closed once.
  std::string error;
  // The verified flag and loudness are recomputed only when there are outputs to close; otherwise
  // the previous results are kept.
  if (!Foutput_files.empty()) {
    FVerified = false;
    FLoudness.reset();
  }
  for (size_t i = 0; i < Foutput_files.size(); ++i) {
    bool seen = false;
    // An entry counts as a duplicate if an earlier entry is the same object: outputs A, A, B close
    // A once and B once.
    for (size_t j = 0; j < i; ++j) seen = seen || Foutput_files[j] == Foutput_files[i];
    if (seen) continue;
    const std::string temp = Foutput_files[i]->TempFileName;
    std::string e = Foutput_files[i]->Close(
        end, this, [this, &temp](double fraction) { ReportChecking(fraction, temp); });
    // The first output's error is the one reported.
    if (error.empty()) error = e;
    if (!Foutput_files[i]->WrittenName.empty())
      FWrittenNames.push_back(Foutput_files[i]->WrittenName);
    FVerified = FVerified || Foutput_files[i]->Verified;
    // The first output with a loudness measurement supplies FLoudness.
    if (!FLoudness) FLoudness = Foutput_files[i]->Check.Loudness;
  }
  Foutput_files.clear();
  FJoinMode = false;
  // Every output is closed and the list cleared before any throw, and a discarded close never
  // throws.
  if (!error.empty() && end != oeDiscarded) throw FFmpegException(error);
}

// The check's progress: the position stays at the end, the total shrinks towards it.
void TCustomFFmpeg::ReportChecking(double fraction, const std::string& file) {
  const int64_t total = FTotalOutputDuration;
  if (!OnProgress || total <= 0) return;
  struct stat st {};
  const int64_t size = stat(file.c_str(), &st) == 0 ? st.st_size : 0;
  // At fraction 0 the total is divided by 1 - kVerifyShare, which makes it larger; at fraction 1
  // the divisor is 1, so the reported total equals the position.
  const double left = 1.0 - kVerifyShare * (1.0 - fraction);
  OnProgress(-1, -1, -1, -1, 0, size, total, static_cast<int64_t>(total / left));
}

void TCustomFFmpeg::CloseInputs() {
  Finput_files.clear();
}

void TCustomFFmpeg::RemoveOutputsFrom(size_t first) {
  for (size_t i = first; i < Foutput_files.size(); ++i) {
    bool kept = false;
    // In join mode a later entry may be the same object as one before first; such an entry stays
    // open and is only dropped from the list.
    for (size_t j = 0; j < first; ++j) kept = kept || Foutput_files[j] == Foutput_files[i];
    if (!kept) Foutput_files[i]->Close(oeDiscarded, this);
  }
  Foutput_files.resize(first);
}

int TCustomFFmpeg::ScalerFlags() const {
  int64_t flags = FOpt.SwsFlags;
  // The scaler context's sws_flags replaces FOpt.SwsFlags only when that option was set
  // explicitly.
  if (FOptions && FOptions->IsSet("sws_flags", otScaler))
    ff::av_opt_get_int(FOptions->Scaler(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

void TCustomFFmpeg::Log(TLogLevel level, const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  std::string text = StrFmtV(fmt, args);
  va_end(args);
  FFLogger().Log(this, level, text);
}

// --- Entry points of the engine component

bool TCustomFFmpeg::AddInputFile(const std::string& fileName, TInputOptions* options) {
  try {
    // Released files are reopened first, so the count and the new input join the replayed list.
    ReopenFiles();
    if (InputCount() >= FMaxFiles) {
      FLastErrMsg = StrFmt("max input files %d reached", FMaxFiles);
      return false;
    }
    DoAddInputFile(fileName, options);
    TOpenStep step;
    step.FileName = fileName;
    if (options) step.Input = std::make_unique<TInputOptions>(*options);
    // If the file is not a regular file, the step's size is left as initialised; CheckUnchanged
    // skips any step with a negative size.
    FileIdentity(fileName, &step.Size, &step.ModifiedNs);
    // Records the detected format so ReopenFiles can pass it back through FKnownFormat.
    step.Format = Finput_files.back()->Context->iformat;
    // Only successful additions are recorded, so a replay repeats exactly these.
    FOpenSteps.push_back(std::move(step));
    return true;
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    return false;
  }
}

void TCustomFFmpeg::DoAddInputFile(const std::string& fileName, TInputOptions* options) {
  EnsureOptions();
  if (options) {
    // Fills the caller's record with the file name before AddInputFile copies it into the step.
    if (options->FileName.empty()) options->FileName = fileName;
    ApplyInputOptions(*options);
  }
  DoOpenInput(fileName);
}

bool TCustomFFmpeg::AddInputFile(const std::string& fileName, const std::string& extOptions) {
  TInputOptions options = InputOptionsFromText(extOptions);
  return AddInputFile(fileName, &options);
}

bool TCustomFFmpeg::SetOutputFile(const std::string& fileName, TOutputOptions* options) {
  try {
    ReopenFiles();
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    return false;
  }
  if (OutputCount() >= FMaxFiles) {
    FLastErrMsg = StrFmt("max output files %d reached", FMaxFiles);
    return false;
  }
  // Snapshot for rollback: a failed output must not leave streams, join mode or duration from its
  // half-done setup.
  size_t outputsBefore = Foutput_files.size();
  bool joinBefore = FJoinMode;
  int64_t durationBefore = FTotalOutputDuration;
  try {
    DoSetOutputFile(fileName, options);
    TOpenStep step;
    step.FileName = fileName;
    step.IsOutput = true;
    if (options) step.Output = std::make_unique<TOutputOptions>(*options);
    FOpenSteps.push_back(std::move(step));
    return true;
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    // The outputs added by this call are closed as discarded and dropped, and join mode and the
    // total duration are restored.
    RemoveOutputsFrom(outputsBefore);
    FJoinMode = joinBefore;
    FTotalOutputDuration = durationBefore;
    return false;
  }
}

void TCustomFFmpeg::DoSetOutputFile(const std::string& fileName, TOutputOptions* options) {
  EnsureOptions();
  TOutputOptions none;
  if (options && options->FileName.empty()) options->FileName = fileName;
  const TOutputOptions& o = options ? *options : none;
  TOutputSettings settings = ApplyOutputOptions(o);
  DoOpenOutput(fileName, o.Join);
  // The newest entry is the output just opened; Overwrite is read when it is settled.
  Foutput_files.back()->Overwrite = o.Overwrite;
  AddExtraStreams(o, &settings);
  AddPictureStreams();
}

bool TCustomFFmpeg::SetOutputFile(const std::string& fileName, const std::string& extOptions) {
  TOutputOptions options = OutputOptionsFromText(extOptions);
  return SetOutputFile(fileName, &options);
}

bool TCustomFFmpeg::OpenInput(const std::string& fileName) {
  // An open outside the recorded steps marks the state as not replayable, so ReleaseFiles refuses
  // from now on.
  FUnrecordedOpen = true;
  try {
    EnsureOptions();
    DoOpenInput(fileName);
    return true;
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    return false;
  }
}

int TCustomFFmpeg::OpenOutput(const std::string& fileName, bool join) {
  FUnrecordedOpen = true;
  size_t outputsBefore = Foutput_files.size();
  try {
    EnsureOptions();
    return DoOpenOutput(fileName, join);
  } catch (const FFmpegException& e) {
    FLastErrMsg = e.what();
    // Returns -1 after dropping whatever this call added.
    RemoveOutputsFrom(outputsBefore);
    return -1;
  }
}

// --- Applying the records

void TCustomFFmpeg::ApplyInputOptions(const TInputOptions& o) {
  static const char* const kNotForInputs[] = {"newvideo", "newaudio", "newsubtitle", "apre",
                                              "vpre",     "spre",     "vfilters",    "vf"};
  for (const TOptionLine& l : ParseExtOptions(o.ExtOptions)) {
    bool skip = false;
    // Output-only lines are skipped so they do not apply to an input.
    for (const char* n : kNotForInputs) skip = skip || l.Name == n;
    if (!skip) ParseUserOption(l.Name, l.Value);
  }
  if (!o.FileFormat.empty()) ParseOption("f", o.FileFormat);
  // kNoTime leaves the previous start time in place.
  if (o.TimeStart != kNoTime) FOpt.StartTime = o.TimeStart;
  FOpt.InputSampleStart = o.SampleStart;
  FOpt.InputSampleEnd = o.SampleEnd;
  FOpt.InputRangeRate = o.RangeRate;
  if (o.ProgramID >= 0) ParseOption("programid", IntText(o.ProgramID));
}

std::string& TCustomFFmpeg::TOutputSettings::Default(const std::string& name) {
  for (TOptionLine& l : Defaults)
    if (l.Name == name) return l.Value;
  Defaults.push_back({name, {}});
  return Defaults.back().Value;
}

TCustomFFmpeg::TOutputSettings TCustomFFmpeg::ApplyOutputOptions(const TOutputOptions& o) {
  TOutputSettings s;
  s.Defaults = {{"acodec", o.AudioCodec}, {"vcodec", o.VideoCodec}, {"scodec", o.SubtitleCodec},
                {"apre", o.AudioPreset},  {"vpre", o.VideoPreset},  {"spre", o.SubtitlePreset},
                {"s", o.FrameSize},       {"vf", o.VideoFilters}};
  std::vector<TOptionLine> lines = ParseExtOptions(o.ExtOptions);
  bool extraStreams = false;
  // When the record adds extra streams, differing setting lines are expected (one per stream), so
  // no override warning is logged.
  for (const TOptionLine& l : lines) extraStreams |= NewStreamKind(l.Name) != AVMEDIA_TYPE_UNKNOWN;
  for (const TOptionLine& l : lines) {
    if (!IsSettingName(l.Name) || l.Value.empty()) continue;
    std::string name = l.Name == "vfilters" ? "vf" : l.Name;
    CheckEncoderName(*this, name, l.Value);
    std::string& def = s.Default(name);
    // The record's own field wins; a line only fills an empty default. A record vcodec x with line
    // vcodec=y keeps x, warns, and keeps y in Lines for an extra stream.
    if (def.empty())
      def = l.Value;
    else if (def != l.Value && !extraStreams)
      WarnOverridden(name, l.Value, def);
    s.Lines.push_back({name, l.Value});
  }
  // FUserLines holds the plain lines while the fields are applied, so ApplyFieldOption can warn on
  // conflicts; it is cleared afterwards.
  FUserLines.clear();
  for (const TOptionLine& l : lines)
    if (!IsSettingName(l.Name) && NewStreamKind(l.Name) == AVMEDIA_TYPE_UNKNOWN)
      FUserLines.push_back(l);

  if (o.TargetType != ttIgnore) {
    static const char* const kTypes[] = {"", "vcd", "svcd", "dvd"};
    static const char* const kNorms[] = {"auto", "pal", "ntsc"};
    // TargetType and NormType index these tables directly, so their values must stay within the
    // table sizes.
    ApplyTarget(kTypes[o.TargetType], kNorms[o.NormType],
                o.NormDefault == TOptionNormDefault::ntNTSC ? "ntsc" : "pal");
  }
  // Order of application: target, codecs, presets, plain lines, record fields, then size and
  // filters; each later step overrides the earlier ones.
  for (const char* n : {"acodec", "vcodec", "scodec"})
    if (!s.Default(n).empty()) ParseOption(n, s.Default(n));
  for (const char* n : {"apre", "vpre", "spre"}) ApplyPreset(n, s.Default(n));
  for (const TOptionLine& l : FUserLines) ParseUserOption(l.Name, l.Value);
  ApplyOutputFields(o);
  FUserLines.clear();
  // Size and filters last: they beat what a target or a preset set.
  if (!s.Default("s").empty()) ParseOption("s", s.Default("s"));
  if (!s.Default("vf").empty()) ParseOption("vf", s.Default("vf"));
  return s;
}

void TCustomFFmpeg::WarnOverridden(const std::string& name, const std::string& given,
                                   const std::string& used) const {
  Log(llWarning, "选项“%s=%s”未生效：输出格式的设置为“%s”", name.c_str(), given.c_str(),
      used.c_str());
}

void TCustomFFmpeg::ApplyFieldOption(const std::string& name, const std::string& value) {
  for (const TOptionLine& l : FUserLines)
    if (l.Name == name && !value.empty() && l.Value != value) WarnOverridden(name, l.Value, value);
  ParseOption(name, value);
}

void TCustomFFmpeg::ApplyOutputFields(const TOutputOptions& o) {
  // Zero or negative numbers and empty strings mean unset and are skipped.
  auto positive = [this](const char* name, int32_t v) {
    if (v > 0) ApplyFieldOption(name, IntText(v));
  };
  auto text = [this](const char* name, const std::string& v) {
    if (!v.empty()) ApplyFieldOption(name, v);
  };
  auto flag = [this](const char* name, bool on) {
    if (on) ApplyFieldOption(name, "1");
  };
  text("f", o.FileFormat);
  positive("packetsize", o.PacketSize);
  positive("muxrate", o.MuxRate);
  if (o.MuxDelay > 0) FOpt.MuxMaxDelay = o.MuxDelay;
  if (o.MuxPreload > 0) FOpt.MuxPreload = o.MuxPreload;
  flag("an", o.DisableAudio);
  if (o.AudioVolume >= 0) ParseOption("vol", IntText(o.AudioVolume));
  positive("ac", o.AudioChannels);
  positive("ar", o.AudioSampleRate);
  positive("ab", o.AudioBitrate);
  positive("abt", o.AudioBitRateTolerance);
  // Languages, sync methods and isync are passed on even when empty or zero.
  ApplyFieldOption("alang", o.AudioLanguage);
  ApplyFieldOption("async", IntText(o.AudioSyncMethod));
  text("atag", o.AudioTag);
  flag("vn", o.DisableVideo);
  text("r", o.FrameRate);
  text("aspect", o.FrameAspectRatio);
  positive("croptop", o.CropTop);
  positive("cropbottom", o.CropBottom);
  positive("cropleft", o.CropLeft);
  positive("cropright", o.CropRight);
  positive("g", o.GroupPictureSize);
  positive("vb", o.VideoBitrate);
  positive("maxrate", o.VideoMaxRate);
  positive("minrate", o.VideoMinRate);
  positive("bt", o.VideoBitRateTolerance);
  positive("bufsize", o.VideoBufSize);
  ApplyFieldOption("vsync", IntText(o.VideoSyncMethod));
  text("vtag", o.VideoTag);
  ApplyFieldOption("vlang", o.VideoLanguage);
  flag("sn", o.DisableSubtitle);
  ApplyFieldOption("slang", o.SubtitleLanguage);
  ApplyFieldOption("isync", o.InputSync ? "1" : "0");
  flag("copyts", o.CopyTimestamp);
  if (o.TimeStart != kNoTime) FOpt.StartTime = o.TimeStart;
  // SetRecordingTime also sets the total output duration used for progress.
  if (o.TimeLength != kNoTime) SetRecordingTime(o.TimeLength);
  ApplyStreamInfo(o.Info);
}

void TCustomFFmpeg::AddExtraStreams(const TOutputOptions& o, TOutputSettings* settings) {
  for (const TOptionLine& l : ParseExtOptions(o.ExtOptions)) {
    AVMediaType kind = NewStreamKind(l.Name);
    if (kind == AVMEDIA_TYPE_UNKNOWN) continue;
    std::vector<const char*> names;
    if (kind == AVMEDIA_TYPE_AUDIO) names = {"acodec", "apre"};
    if (kind == AVMEDIA_TYPE_VIDEO) names = {"vcodec", "vpre", "s", "vf"};
    if (kind == AVMEDIA_TYPE_SUBTITLE) names = {"scodec", "spre"};
    for (const char* name : names) {
      // Each extra stream takes the next line of that name, or the record's value.
      std::string value = settings->Default(name);
      for (auto it = settings->Lines.begin(); it != settings->Lines.end(); ++it) {
        if (it->Name != name) continue;
        value = it->Value;
        settings->Lines.erase(it);
        break;
      }
      // Preset names go to ApplyPreset even when empty; other settings are parsed only when
      // non-empty.
      if (std::string(name).find("pre") != std::string::npos)
        ApplyPreset(name, value);
      else if (!value.empty())
        ParseOption(name, value);
    }
    AddStream(kind);
  }
}

void TCustomFFmpeg::SetRecordingTime(int64_t us) {
  FOpt.RecordingTime = us;
  FTotalOutputDuration = us;
}

void TCustomFFmpeg::ApplyStreamInfo(const TStreamInfo& info) {
  // Zero means the current time; a negative value leaves RecTimestamp unchanged.
  if (info.TimeStamp == 0) {
    FOpt.RecTimestamp = time(nullptr);
  } else if (info.TimeStamp > 0) {
    // Days since 1899-12-30 in local time → seconds since 1970 in UTC.
    time_t local = static_cast<time_t>((info.TimeStamp - 25569.0) * 86400.0 + 0.5);
    struct tm fields;
    gmtime_r(&local, &fields);
    // mktime reads the broken-down fields as local time, so it works out daylight saving itself
    // and yields the UTC seconds.
    fields.tm_isdst = -1;
    FOpt.RecTimestamp = mktime(&fields);
  }
  auto tag = [this](const char* key, const std::string& value) {
    // Empty tags are skipped; year and track are added only when positive.
    if (!value.empty()) FOpt.Metadata.push_back({key, value});
  };
  if (info.Year > 0) tag("year", IntText(info.Year));
  if (info.Track > 0) tag("track", IntText(info.Track));
  tag("title", info.Title);
  tag("author", info.Author);
  tag("copyright", info.Copyright);
  tag("comment", info.Comment);
  tag("album", info.Album);
  tag("genre", info.Genre);
}

std::string TCustomFFmpeg::StartError() const {
  bool output = !Foutput_files.empty(), input = !Finput_files.empty();
  if (FReleased) {
    // A released converter has no open files, so whether an input and an output exist is read from
    // the recorded steps.
    for (const TOpenStep& s : FOpenSteps) (s.IsOutput ? output : input) = true;
  }
  if (!output) return "At least one output file must be specified";
  if (!input) return "At least one input file must be specified";
  return {};
}

void TCustomFFmpeg::PrepareRun() {
  // Runs on the run's own thread, so a released task's files are reopened there before
  // transcoding.
  ReopenFiles();
}

// --- Releasing and reopening

bool TCustomFFmpeg::ReleaseFiles() {
  if (FReleased) return true;
  // Refuses while converting, after an unrecorded open, or when nothing has been recorded to
  // replay.
  if (Converting() || FUnrecordedOpen || FOpenSteps.empty()) return false;
  ClearState();
  FReleased = true;
  return true;
}

void TCustomFFmpeg::FreeOptionContexts() {
  // Options are freed only when no file is open.
  if (Finput_files.empty() && Foutput_files.empty()) FOptions.reset();
}

void TCustomFFmpeg::ReopenFiles() {
  if (!FReleased) return;
  FReleased = false;
  // Starts from an empty state so the replay adds each recorded file exactly once.
  ClearState();
  try {
    for (TOpenStep& step : FOpenSteps) {
      if (step.IsOutput) {
        std::unique_ptr<TOutputOptions> o;
        if (step.Output) o = std::make_unique<TOutputOptions>(*step.Output);
        DoSetOutputFile(step.FileName, o.get());
      } else {
        // Throws before reopening if the input has been removed or modified since it was added.
        CheckUnchanged(step);
        std::unique_ptr<TInputOptions> o;
        if (step.Input) o = std::make_unique<TInputOptions>(*step.Input);
        // FKnownFormat is set only for this input's opening and cleared afterwards, on success or
        // failure.
        FKnownFormat = step.Format;
        DoAddInputFile(step.FileName, o.get());
        FKnownFormat = nullptr;
      }
    }
  } catch (const FFmpegException&) {
    FKnownFormat = nullptr;
    ClearState();
    FReleased = true;  // what was added is kept; a later attempt starts over
    throw;
  }
}

void TCustomFFmpeg::CheckUnchanged(const TOpenStep& step) const {
  if (step.Size < 0) return;
  int64_t size = -1, modified = 0;
  if (!FileIdentity(step.FileName, &size, &modified))
    throw FFmpegException::Fmt("Input file %s is gone since it was added", step.FileName.c_str());
  if (size != step.Size || modified != step.ModifiedNs)
    throw FFmpegException::Fmt("Input file %s has changed since it was added",
                               step.FileName.c_str());
}

void TCustomFFmpeg::CloseFiles() {
  // Picks the end: not converting means discarded, a fatal error failed, a finished run finished,
  // anything else stopped. A throw from the finished close is caught by Guarded in Body.
  if (!Converting())
    CloseOutputs(oeDiscarded);  // stopped before it ever ran
  else if (FatalException())
    CloseOutputs(oeFailed);
  else
    CloseOutputs(Finished() ? oeFinished : oeStopped);
  CloseInputs();
}
