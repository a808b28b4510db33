// Opening of a converter's inputs and outputs and the lookup of codecs by name.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/UnicodeProtocol.h"
#include "engine/FFmpeg.h"

namespace {

// Encoders that the output catalogue names but today's libraries lack, and what replaces them.
struct TEncoderAlias {
  // The encoder name as the options give it, compared exactly with the requested name, and only
  // after looking up that name directly has failed.
  const char* Name;
  // The encoder looked up in its place; if this one is missing too, the request still ends as an
  // unknown encoder.
  const char* Replacement;
};
// clang-format off
constexpr TEncoderAlias kEncoderAliases[] = {
  {"libfaac", "aac"},
};
// clang-format on
std::atomic<bool> gAliasLogged[std::size(kEncoderAliases)];

// Compares the packed form, so planar float and planar double count as floating-point just as
// their packed forms do.
bool IsFloatSampleFormat(AVSampleFormat f) {
  AVSampleFormat packed = ff::av_get_packed_sample_fmt(f);
  return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

// A container's own 16-bit PCM (WAV, AIFF) widened to the integer source's precision, so a
// 24-bit source stays 24-bit; every other codec, and floating-point sources, as they are.
AVCodecID PcmKeepingSource(AVCodecID id, const TOptionState& o) {
  // Only the two 16-bit PCM ids are widened; little keeps the byte order of the id that came in
  // for the replacement.
  bool little = id == AV_CODEC_ID_PCM_S16LE;
  if (!little && id != AV_CODEC_ID_PCM_S16BE) return id;
  AVSampleFormat packed = ff::av_get_packed_sample_fmt(o.AudioSampleFmt);
  // The decoder must give 32-bit integer samples (packed or planar) and the source must report
  // more than 16 bits; a float source, or a 16-bit source held in s32, keeps the 16-bit id.
  if (packed != AV_SAMPLE_FMT_S32 || o.AudioSourceBits <= 16) return id;
  // Example: AudioSourceBits 24 with s32p samples turns PCM_S16LE into PCM_S24LE; 20 bits also go
  // to 24, and 32 bits go to the 32-bit id.
  if (o.AudioSourceBits <= 24) return little ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S24BE;
  return little ? AV_CODEC_ID_PCM_S32LE : AV_CODEC_ID_PCM_S32BE;
}

// The source's sample format when the encoder takes it. Otherwise its first one, except that
// floating-point samples go to the encoder's widest integer format (FLAC: 24 bits in s32, not
// 16), so a lossless encoder keeps what a lossy decoder gave.
AVSampleFormat EncoderSampleFormat(const AVCodec* codec, AVSampleFormat source) {
  // The caller checks that sample_fmts is non-null; the list is read up to its AV_SAMPLE_FMT_NONE
  // terminator.
  const AVSampleFormat* formats = codec->sample_fmts;
  AVSampleFormat widest = AV_SAMPLE_FMT_NONE;
  bool takesFloat = false;
  // One pass returns at once on an exact match; otherwise it notes whether any listed format is
  // floating-point and keeps the one with most bytes per sample, the earliest of equal width,
  // since only a strictly larger size replaces it.
  for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == source) return source;
    takesFloat = takesFloat || IsFloatSampleFormat(*f);
    if (widest == AV_SAMPLE_FMT_NONE ||
        ff::av_get_bytes_per_sample(*f) > ff::av_get_bytes_per_sample(widest))
      widest = *f;
  }
  // Example: an encoder listing s16 and s32 and no float, given an FLTP source, gets s32. An
  // integer source the encoder lacks, or any source when the encoder takes floats, gets the
  // encoder's first format.
  if (source != AV_SAMPLE_FMT_NONE && IsFloatSampleFormat(source) && !takesFloat) return widest;
  return formats[0];
}

// Maps a media kind to the AVOption flag marking options of that kind; data, attachment and other
// kinds give 0, which leaves only the encoding flag in the caller's mask.
int KindFlag(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return AV_OPT_FLAG_VIDEO_PARAM;
    case AVMEDIA_TYPE_AUDIO:
      return AV_OPT_FLAG_AUDIO_PARAM;
    case AVMEDIA_TYPE_SUBTITLE:
      return AV_OPT_FLAG_SUBTITLE_PARAM;
    default:
      return 0;
  }
}

// Searches the class's options without an instance; a null class, as for a format with no private
// options, answers false.
bool HasPrivateOption(const AVClass* cls, const char* name) {
  return cls && ff::av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

// I/O interrupt callback: a nonzero answer makes a blocking read give up, either when this run is
// broken or when opening is being aborted.
int StopInterrupt(void* run) {
  return static_cast<TConvertRun*>(run)->Broken() || OpeningAborted() ? 1 : 0;
}

// Whole seconds since the epoch, written as an ISO 8601 UTC time; the fraction is written as zeros
// because only seconds come in.
std::string CreationTimeText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm utc;
  gmtime_r(&t, &utc);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return buf;
}

// fmt must hold exactly one %s, which receives the caught exception's message.
[[noreturn]] void ThrowWithPrefix(const char* fmt, const FFmpegException& e) {
  throw FFmpegException::Fmt(fmt, e.what());
}

// The first audio stream, whose sample rate counts a sample range.
const AVStream* RangeStream(const AVFormatContext* ic) {
  // Streams are scanned in index order; an audio stream with sample rate 0 is skipped, so a later
  // audio stream can be the one chosen.
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        ic->streams[i]->codecpar->sample_rate > 0)
      return ic->streams[i];
  return nullptr;
}

// Length in AV_TIME_BASE units of the part of the input that a sample range keeps; 0 when there is
// no audio stream to count with.
int64_t SampleRangeDuration(const TInputFile& in) {
  const AVFormatContext* ic = in.Context.get();
  const AVStream* st = RangeStream(ic);
  if (!st) return 0;
  const int rate = st->codecpar->sample_rate;
  // With an end sample: (end - start) samples at the stream's rate, so 44100 samples at 44100 Hz
  // give 1000000.
  if (in.SampleEnd >= 0) return ff::av_rescale(in.SampleEnd - in.SampleStart, AV_TIME_BASE, rate);
  // With no end: the rest of the container after the start sample, 0 when the container's duration
  // is unknown, and clamped at 0 when the start lies past the end.
  if (ic->duration == AV_NOPTS_VALUE) return 0;
  return std::max<int64_t>(0, ic->duration - ff::av_rescale(in.SampleStart, AV_TIME_BASE, rate));
}

}  // namespace

// An encoder context with the codec's defaults but without its private state, which can be
// large (FLAC's is 6.8 MB) and which avcodec_open2 makes when the task runs: a queued task
// never holds it. The defaults are copied from one context per encoder, made once.
AVCodecContext* NewEncoderContext(const AVCodec* codec) {
  // The mutex guards the shared map of model contexts, which every caller reads and fills.
  static std::mutex lock;
  // Allocated once and never freed, so the models stay valid for every later call.
  static auto* defaults = new std::map<const AVCodec*, TCodecContextPtr>;  // lives to the end
  // Without a codec a generic context is returned and nothing is cached.
  if (!codec) return ff::avcodec_alloc_context3(nullptr);
  std::lock_guard guard(lock);
  // operator[] inserts an empty pointer on the first request for a codec; only then is its model
  // built.
  TCodecContextPtr& model = (*defaults)[codec];
  if (!model) {
    model.reset(ff::avcodec_alloc_context3(codec));
    if (!model) return nullptr;
    // The model keeps only the public defaults: the private options are freed through the codec's
    // class and the private block released, so copies of the model never carry private state.
    if (model->priv_data && codec->priv_class) ff::av_opt_free(model->priv_data);
    ff::av_freep(&model->priv_data);
  }
  // The model's options are copied onto a fresh generic context; if that allocation or copy fails,
  // a normal context with its private state is returned, so the caller still gets a usable
  // context.
  TCodecContextPtr enc(ff::avcodec_alloc_context3(nullptr));
  if (!enc || ff::av_opt_copy(enc.get(), model.get()) < 0) return ff::avcodec_alloc_context3(codec);
  // av_opt_copy moves option values only; type, id and codec pointer are set by hand so the
  // context is tied to its encoder.
  enc->codec_type = model->codec_type;
  enc->codec_id = model->codec_id;
  enc->codec = codec;
  return enc.release();
}

// Takes the pending sample range out of FOpt for this input alone: the options are cleared before
// any check, so a refused range does not carry over to the next input.
void TCustomFFmpeg::SetSampleRange(TInputFile& in) {
  int64_t start = FOpt.InputSampleStart, end = FOpt.InputSampleEnd;
  // When positive, start and end are counted in this rate's units and rescaled to the stream's
  // rate; 0 means they are already sample numbers.
  const int unit = FOpt.InputRangeRate;
  FOpt.InputSampleStart = FOpt.InputSampleEnd = -1;
  FOpt.InputRangeRate = 0;
  if (start < 0) return;
  const AVStream* st = RangeStream(in.Context.get());
  // The error is thrown when no audio stream has a known rate, since samples cannot be counted
  // without one.
  if (!st) throw FFmpegException(in.FileName + ": 没有可以截取的音频");
  if (unit > 0) {
    // Example: start 1500 with unit 1000 on a 48000 Hz stream becomes sample 72000; the integer
    // division rounds down.
    start = start * st->codecpar->sample_rate / unit;
    if (end >= 0) end = end * st->codecpar->sample_rate / unit;
  }
  // An end of -1 means the end of the input; an end at or before the start leaves nothing and is
  // refused.
  if (end >= 0 && end <= start) throw FFmpegException(in.FileName + ": 截取的范围为空");
  in.SampleStart = start;
  // StartTime is then set from the start sample (72000 at 48000 Hz gives 1500000), and DoOpenInput
  // seeks to it right after this call.
  in.SampleEnd = end;
  // Sought at or before the first sample (rounded down); the run counts samples from the first
  // decoded frame and cuts there.
  FOpt.StartTime = start * AV_TIME_BASE / st->codecpar->sample_rate;
}

// --- Codec lookup

const AVCodec* TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType kind,
                                        bool encoder) const {
  // An empty name means no codec was asked for: null rather than an error, so callers can pass
  // names that are unset.
  if (name.empty()) return nullptr;
  const char* what = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                                 : ff::avcodec_find_decoder_by_name(name.c_str());
  // Aliases are tried only for encoders and only when the direct lookup failed; the loop stops as
  // soon as a replacement is found.
  for (size_t i = 0; !codec && encoder && i < std::size(kEncoderAliases); ++i) {
    if (name != kEncoderAliases[i].Name) continue;
    codec = ff::avcodec_find_encoder_by_name(kEncoderAliases[i].Replacement);
    // exchange marks the alias as reported, so its notice is logged once per alias per process,
    // even when several threads hit it.
    if (codec && !gAliasLogged[i].exchange(true))
      Log(llInfo, "Encoder '%s' is not available, using '%s' instead", kEncoderAliases[i].Name,
          kEncoderAliases[i].Replacement);
  }
  if (!codec) throw FFmpegException::Fmt("Unknown %s '%s'", what, name.c_str());
  // A codec of another kind, such as an audio name given for video, is refused.
  if (codec->type != kind) throw FFmpegException::Fmt("Invalid %s type '%s'", what, name.c_str());
  // The strictness comes from the codec options of this kind, and is normal when there is no
  // options object.
  AVCodecContext* opts = FOptions ? FOptions->Codec(TargetOfKind(kind)) : nullptr;
  int strict = opts ? opts->strict_std_compliance : FF_COMPLIANCE_NORMAL;
  // An experimental codec needs strict at experimental or lower; the message also names the codec
  // found by id alone when that one is not experimental.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strict > FF_COMPLIANCE_EXPERIMENTAL) {
    std::string msg = StrFmt(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' "
        "if you want to use it.",
        what, name.c_str());
    const AVCodec* other =
        encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      msg += "\r\n" + StrFmt("Or use the non experimental %s '%s'.", what, other->name);
    throw FFmpegException(msg);
  }
  return codec;
}

// --- Inputs

// A WAV file's PCM data is searched for compressed audio in disguise before its stream counts
// as PCM; the library reads up to its probe size (much of a short file) for that. 32 KiB hold
// dozens of compressed frames, as many as the search needs, and the header has told the rest.
void TCustomFFmpeg::LimitPcmCodecProbe(AVFormatContext* ic) const {
  constexpr int64_t kPcmProbeBytes = 32 * 1024;
  // A probe size the user set is kept, and only the WAV demuxer is limited.
  if (FOptions->IsSet("probesize", otFormat) || strcmp(ic->iformat->name, "wav") != 0) return;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVCodecID id = ic->streams[i]->codecpar->codec_id;
    // Ids from AV_CODEC_ID_FIRST_AUDIO up to, not including, AV_CODEC_ID_ADPCM_IMA_QT are the PCM
    // range; any other stream, video included, leaves the probe size alone.
    if (id < AV_CODEC_ID_FIRST_AUDIO || id >= AV_CODEC_ID_ADPCM_IMA_QT) return;  // not PCM
  }
  // The limit is only lowered: a probe size already below 32 KiB stays as it is.
  ic->probesize = std::min(ic->probesize, kPcmProbeBytes);
}

void TCustomFFmpeg::DoOpenInput(const std::string& fileName) {
  const AVInputFormat* fmt = nullptr;
  if (!FOpt.FileFormat.empty()) {
    // A forced input format is moved out and cleared, so it applies to this input only, even when
    // the lookup below fails.
    std::string forced = std::move(FOpt.FileFormat);
    FOpt.FileFormat.clear();
    fmt = ff::av_find_input_format(forced.c_str());
    if (!fmt) throw FFmpegException::Fmt("Unknown input format: \"%s\"", forced.c_str());
  }

  // A non-empty reason refuses the name before any context is allocated.
  if (std::string refusal = NonRegularInputReason(fileName); !refusal.empty())
    throw FFmpegException(refusal);
  // The smart pointer frees the context if anything throws before it is handed to
  // avformat_open_input.
  TFormatContextPtr pending(ff::avformat_alloc_context());
  if (!pending) throw FFmpegException("avformat_alloc_context failed");
  // A stop ends any wait of the input; a network input gives up after a while without data.
  pending->interrupt_callback = {StopInterrupt, static_cast<TConvertRun*>(this)};
  // Parameters for formats that cannot tell them themselves (raw audio and video, devices,
  // image sequences); a demuxer without such an option leaves it unused.
  TDictionary params;
  params.Set("sample_rate", std::to_string(FOpt.AudioSampleRate));
  // The sample rate is always offered. Channels go as a plain count only for a forced demuxer
  // without a ch_layout option; otherwise as the default layout for that count described in text,
  // e.g. 2 channels become stereo.
  if (fmt && !HasPrivateOption(fmt->priv_class, "ch_layout")) {
    params.Set("channels", std::to_string(FOpt.AudioChannels));
  } else {
    AVChannelLayout layout;
    ff::av_channel_layout_default(&layout, FOpt.AudioChannels);
    char text[64];
    // If the layout cannot be described, no layout parameter is passed at all.
    if (ff::av_channel_layout_describe(&layout, text, sizeof text) > 0)
      params.Set("ch_layout", text);
    ff::av_channel_layout_uninit(&layout);
  }
  // Frame rate and size are passed only when both of their parts are nonzero.
  if (FOpt.FrameRate.num && FOpt.FrameRate.den)
    params.Set("framerate", StrFmt("%d/%d", FOpt.FrameRate.num, FOpt.FrameRate.den));
  if (FOpt.FrameWidth && FOpt.FrameHeight)
    params.Set("video_size", StrFmt("%dx%d", FOpt.FrameWidth, FOpt.FrameHeight));
  if (FOpt.FramePixFmt != AV_PIX_FMT_NONE)
    params.Set("pixel_format", ff::av_get_pix_fmt_name(FOpt.FramePixFmt));
  if (FOpt.VideoChannel) params.Set("channel", std::to_string(FOpt.VideoChannel));
  if (!FOpt.VideoStandard.empty()) params.Set("standard", FOpt.VideoStandard);
  if (FOpt.LoopInput) params.Set("loop", "1");
  // Protocol inputs get a read and write timeout in microseconds, so a stalled source ends with an
  // error instead of waiting for ever.
  if (IsProtocolInput(fileName)) params.Set("rw_timeout", std::to_string(kProtocolTimeoutUs));
  // Format options marked for decoding go onto the context before opening, so the demuxer sees
  // them while it opens.
  FOptions->CopyTo(pending.get(), otFormat, AV_OPT_FLAG_DECODING_PARAM);

  // Forced decoders are looked up before opening, so an unknown or experimental name fails without
  // touching the file; each entry may be null.
  const AVCodec* forced[3] = {FindCodec(FOpt.VideoCodecName, AVMEDIA_TYPE_VIDEO, false),
                              FindCodec(FOpt.AudioCodecName, AVMEDIA_TYPE_AUDIO, false),
                              FindCodec(FOpt.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false)};
  // A forced codec is set on the format context before opening so it applies while the format
  // reads the streams.
  if (forced[0]) pending->video_codec_id = forced[0]->id, pending->video_codec = forced[0];
  if (forced[1]) pending->audio_codec_id = forced[1]->id, pending->audio_codec = forced[1];
  if (forced[2]) pending->subtitle_codec_id = forced[2]->id, pending->subtitle_codec = forced[2];

  std::string libName = ToLibFileName(fileName);
  // Ownership passes to avformat_open_input here; on failure it frees the context and nulls ic, so
  // pending must no longer hold it.
  AVFormatContext* ic = pending.release();  // freed by avformat_open_input when it fails
  // An unchanged file reopened is what it was: its format is not probed again.
  int r = ff::avformat_open_input(&ic, libName.c_str(), fmt ? fmt : FKnownFormat, params.Ptr());
  if (r < 0) throw FFmpegException(fileName + ": " + AVErrorText(r));
  // The input record takes the context only after a successful open.
  auto in = std::make_unique<TInputFile>();
  in->Context.reset(ic);
  in->FileName = fileName;

  // Program selection: every stream is discarded, then the streams of each program with a matching
  // id are read again; several programs sharing the id all count.
  if (FOpt.ProgramId) {
    bool found = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* prog = ic->programs[p];
      if (prog->id != FOpt.ProgramId) continue;
      found = true;
      for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
        ic->streams[prog->stream_index[j]]->discard = AVDISCARD_DEFAULT;
    }
    if (!found) throw FFmpegException("Specified program id not found");
    // Cleared once used, so the next input is not filtered by it.
    FOpt.ProgramId = 0;
  }

  // Must come before avformat_find_stream_info, which is what reads up to the probe size.
  LimitPcmCodecProbe(ic);
  r = ff::avformat_find_stream_info(ic, nullptr);
  // A failure is fatal only at Verbose >= 0; at lower verbosity the input is kept with whatever
  // parameters were found.
  if (r < 0 && FOpt.Verbose >= 0) {
    std::string msg = fileName + ": could not find codec parameters";
    Log(llVerbose, "%s", msg.c_str());
    throw FFmpegException(msg);
  }

  // Sets StartTime from a sample range, if one was asked for, before the seek below uses it.
  SetSampleRange(*in);
  int64_t timestamp = FOpt.StartTime;
  // The target is relative to the container's first timestamp; timestamp keeps that offset even
  // without a seek, for TsOffset below.
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  if (FOpt.StartTime != 0) {
    // Seeks to a frame at or before the target; a failed seek is only logged at Verbose > 0, and
    // reading starts where the demuxer stands.
    if (ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && FOpt.Verbose > 0)
      Log(llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
          static_cast<double>(timestamp) / AV_TIME_BASE);
    // StartTime is used up by this input.
    FOpt.StartTime = 0;
  }

  in->Streams.resize(ic->nb_streams);
  // FOpt receives the parameters of each stream in turn; with several streams of one kind, the
  // values of the last one remain for the outputs that follow.
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    AVCodecParameters* par = st->codecpar;
    TInputStreamSetup& setup = in->Streams[i];
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        FOptions->CollectInto(&setup.DecoderOptions, otVideo,
                              AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // lowres halves the decoded size per step, so the size is shifted by it: 1920 with lowres
        // 1 gives 960.
        int lowres = FOptions->IsSet("lowres", otVideo) ? FOptions->Codec(otVideo)->lowres : 0;
        FOpt.FrameWidth = par->width >> lowres;
        FOpt.FrameHeight = par->height >> lowres;
        // The stream's aspect ratio wins over the codec's whenever it is set.
        AVRational sar =
            st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        // FrameAspectRatio is the display aspect, SAR × width / height: SAR 1:1 at 1920×1080 gives
        // 1.777…; with no size, the SAR itself, or 4:3 when there is no SAR either.
        if (par->width > 0 && par->height > 0)
          FOpt.FrameAspectRatio = av_q2d(sar) * par->width / par->height;
        else
          FOpt.FrameAspectRatio = sar.num ? av_q2d(sar) : 4.0 / 3.0;
        // An unknown pixel format (negative) becomes 0, on the stream as well as in FramePixFmt.
        if (par->format < 0) par->format = 0;
        FOpt.FramePixFmt = static_cast<AVPixelFormat>(par->format);
        // The container's r_frame_rate is preferred over the average rate when both parts are set;
        // a mismatch is only reported.
        AVRational container = st->r_frame_rate, codec = st->avg_frame_rate;
        if (FOpt.Verbose >= 0 && container.num && container.den && codec.num && codec.den &&
            av_cmp_q(container, codec) != 0)
          Log(llInfo,
              "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) "
              "-> %2.2f (%d/%d)",
              i, av_q2d(codec), codec.num, codec.den, av_q2d(container), container.num,
              container.den);
        FOpt.FrameRate = container.num && container.den ? container : codec;
        setup.ForcedDecoder = forced[0];
        if (FOpt.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (FOpt.VideoDiscard)
          st->discard = static_cast<AVDiscard>(FOpt.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        FOptions->CollectInto(&setup.DecoderOptions, otAudio,
                              AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        if (par->ch_layout.nb_channels > 0) FOpt.AudioChannels = par->ch_layout.nb_channels;
        // Only a native-order layout is kept, as its bit mask; any other order leaves 0, and the
        // channel count alone then decides.
        FOpt.AudioChannelLayout =
            par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        if (par->sample_rate > 0) FOpt.AudioSampleRate = par->sample_rate;
        FOpt.AudioSampleFmt = static_cast<AVSampleFormat>(par->format);
        // Raw bits (24 for a 24-bit lossless source) win over coded bits; PcmKeepingSource reads
        // this to widen 16-bit PCM outputs.
        FOpt.AudioSourceBits =
            par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
        setup.ForcedDecoder = forced[1];
        if (FOpt.AudioDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        FOptions->CollectInto(&setup.DecoderOptions, otSubtitle,
                              AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        setup.ForcedDecoder = forced[2];
        if (FOpt.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
        break;
      default:
        // Any other stream type fails the open; the input record, not yet stored, frees the
        // context as it is destroyed.
        throw FFmpegException("invalid codec_type");
    }
  }

  // The expected duration: the recording time when one is set, else the longest input.
  if (in->SampleStart >= 0) {
    // With a sample range, the range's length counts even when a recording time is set.
    FTotalOutputDuration = std::max(FTotalOutputDuration, SampleRangeDuration(*in));
  } else if (FOpt.RecordingTime == INT64_MAX && ic->duration != AV_NOPTS_VALUE &&
             ic->duration > FTotalOutputDuration) {
    FTotalOutputDuration = ic->duration;
  }

  // Without copyts the timestamps are shifted so the sought point (container start included)
  // becomes zero; InputTsOffset is added on top.
  in->TsOffset = FOpt.InputTsOffset - (FOpt.CopyTs ? 0 : timestamp);
  in->TsScale = FOpt.InputTsScale;
  // The scale is used up by this input, like the other per-input settings below.
  FOpt.InputTsScale = {};
  // The dump shows the index this input will have, read before it is pushed.
  if (FOpt.Verbose >= 0) ff::av_dump_format(ic, InputCount(), libName.c_str(), 0);
  Finput_files.push_back(std::move(in));
  // Per-input settings are reset so they do not carry over to the next input.
  FOpt.VideoChannel = 0;
  FOpt.VideoCodecName.clear();
  FOpt.AudioCodecName.clear();
  FOpt.SubtitleCodecName.clear();
}

// --- Outputs

// A format whose muxer opens its own files (null, image sequences, segmenters, network
// muxers) would leave no single complete file under the output's name.
void TCustomFFmpeg::CheckWritesOneFile(const AVOutputFormat* ofmt) {
  // NOFILE formats write nothing through the library's own file, and NEEDNUMBER formats write one
  // file per numbered name; both are refused with an error.
  if (ofmt->flags & (AVFMT_NOFILE | AVFMT_NEEDNUMBER))
    throw FFmpegException::Fmt("输出格式“%s”不写单个输出文件，不能用于转换", ofmt->name);
}

// Checks extra output lines by applying them to a fresh state; the answer is empty on success or
// the error text, and the state is reset either way.
std::string TCustomFFmpeg::CheckUserOutputLines(const std::string& extOptions) {
  try {
    // Reset before, so earlier options do not mix in, and after, so the check leaves no options
    // behind.
    Reset();
    TOutputOptions o;
    o.ExtOptions = extOptions;
    ApplyOutputOptions(o);
    if (!FOpt.FileFormat.empty()) {
      // Only a forced format can be checked here, since no file name is given to guess one from.
      const AVOutputFormat* ofmt = ff::av_guess_format(FOpt.FileFormat.c_str(), nullptr, nullptr);
      if (!ofmt)
        throw FFmpegException::Fmt("Requested output format '%s' is not a suitable output format",
                                   FOpt.FileFormat.c_str());
      CheckWritesOneFile(ofmt);
    }
    Reset();
    return {};
  } catch (const std::exception& e) {
    std::string error = e.what();
    Reset();
    return error;
  }
}

int TCustomFFmpeg::DoOpenOutput(const std::string& fileName, bool join) {
  // Once a joined output exists, no further output can be opened.
  if (FJoinMode) throw FFmpegException("Cannot join more than one output file.");
  FUseFilters = !FOpt.VideoFilters.empty();

  // Outputs are local files whatever their names look like ("pipe:", "udp://…").
  std::string libName = ToLocalLibFileName(fileName);
  const AVOutputFormat* ofmt = nullptr;
  if (!FOpt.FileFormat.empty()) {
    std::string forced = std::move(FOpt.FileFormat);
    FOpt.FileFormat.clear();
    // A forced format is found by its short name; otherwise the format is guessed from the name's
    // extension.
    ofmt = ff::av_guess_format(forced.c_str(), nullptr, nullptr);
    if (!ofmt)
      throw FFmpegException::Fmt("Requested output format '%s' is not a suitable output format",
                                 forced.c_str());
  } else {
    ofmt = ff::av_guess_format(nullptr, libName.c_str(), nullptr);
    if (!ofmt)
      throw FFmpegException::Fmt("Unable to find a suitable output format for '%s'",
                                 fileName.c_str());
  }
  CheckWritesOneFile(ofmt);
  AVFormatContext* oc = nullptr;
  if (ff::avformat_alloc_output_context2(&oc, ofmt, nullptr, nullptr) < 0 || !oc)
    throw FFmpegException("avformat_alloc_context failed");
  auto out = std::make_shared<TOutputFile>();
  out->Context.reset(oc);
  out->FileName = fileName;
  // The context's url is replaced with the library's form of the name; the old string is freed
  // first.
  ff::av_freep(&oc->url);
  oc->url = ff::av_strdup(libName.c_str());  // the name the format sees

  // Kinds: what the format or the options ask for, and what the inputs have.
  bool use[3] = {
      ofmt->video_codec != AV_CODEC_ID_NONE || FOpt.VideoStreamCopy || !FOpt.VideoCodecName.empty(),
      ofmt->audio_codec != AV_CODEC_ID_NONE || FOpt.AudioStreamCopy || !FOpt.AudioCodecName.empty(),
      ofmt->subtitle_codec != AV_CODEC_ID_NONE || FOpt.SubtitleStreamCopy ||
          !FOpt.SubtitleCodecName.empty()};
  // A kind the format or options ask for is kept only if some input has it; with join only the
  // first input decides. With no inputs yet, the request stands as it is.
  if (InputCount() > 0) {
    bool has[3] = {false, false, false};
    int files = join ? 1 : InputCount();
    for (int f = 0; f < files; ++f) {
      AVFormatContext* ic = InputContext(f);
      for (unsigned s = 0; s < ic->nb_streams; ++s) {
        switch (ic->streams[s]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            // A cover is no video: it is carried as a picture where the container holds one.
            if (!(ic->streams[s]->disposition & AV_DISPOSITION_ATTACHED_PIC)) has[0] = true;
            break;
          case AVMEDIA_TYPE_AUDIO:
            has[1] = true;
            break;
          case AVMEDIA_TYPE_SUBTITLE:
            has[2] = true;
            break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT:
            break;
          default:
            throw FFmpegException(
                "check_audio_video_sub_inputs fail: invalid codec_type of input file");
        }
      }
    }
    // Kinds are kept only when both asked for and present.
    for (int k = 0; k < 3; ++k) use[k] = use[k] && has[k];
  }
  // Disabling a kind wins over any request for it.
  if (FOpt.VideoDisable) use[0] = false;
  if (FOpt.AudioDisable) use[1] = false;
  if (FOpt.SubtitleDisable) use[2] = false;
  // Streams are made in a fixed order, video then audio then subtitle, so output stream indexes
  // follow it; a failure is rethrown with the kind named.
  try {
    if (use[0]) NewStream(*out, AVMEDIA_TYPE_VIDEO);
  } catch (const FFmpegException& e) {
    ThrowWithPrefix("new_video_stream fail: %s", e);
  }
  try {
    if (use[1]) NewStream(*out, AVMEDIA_TYPE_AUDIO);
  } catch (const FFmpegException& e) {
    ThrowWithPrefix("new_audio_stream fail: %s", e);
  }
  try {
    if (use[2]) NewStream(*out, AVMEDIA_TYPE_SUBTITLE);
  } catch (const FFmpegException& e) {
    ThrowWithPrefix("new_subtitle_stream fail: %s", e);
  }

  // Tags: the recording time, then the pairs in the order given, so that a later pair (a
  // record's tag after the extra lines) wins over an earlier one of the same key.
  if (FOpt.RecTimestamp)
    ff::av_dict_set(&oc->metadata, "creation_time", CreationTimeText(FOpt.RecTimestamp).c_str(), 0);
  // Pairs are set in order, so a later pair of the same key replaces an earlier one and the
  // recording time.
  for (const TOptionLine& tag : FOpt.Metadata)
    ff::av_dict_set(&oc->metadata, tag.Name.c_str(), tag.Value.c_str(), 0);
  // Metadata is used up by this output.
  FOpt.Metadata.clear();

  if ((ofmt->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(libName.c_str()))
    throw FFmpegException(fileName + ": " + AVErrorText(AVERROR(EDOM)));
  // Only formats that write a file get a temporary file and an open I/O context.
  if (!(ofmt->flags & AVFMT_NOFILE)) {
    // A local file is written under a temporary name (see OutputFiles.h).
    TTempOutput temp = CreateTempOutputFile(fileName);
    out->TempFileName = temp.Name;
    // The lock on the temporary file moves into the output record and lives as long as it does.
    out->TempLock = std::move(temp.Lock);
    std::string writeName = ToLocalLibFileName(out->TempFileName);
    // The muxer still sees the final name (some check its extension).
    // No stop callback here: a stopped run still completes its writes before it removes them.
    int r = ff::avio_open(&oc->pb, writeName.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) throw FFmpegException(fileName + ": " + AVErrorText(r));
  }

  // MuxMaxDelay is in seconds; 0.7 becomes 700000.
  oc->max_delay = static_cast<int>(FOpt.MuxMaxDelay * AV_TIME_BASE);
  // preload and loop are private muxer options, set only when the chosen muxer has them and its
  // private data exists.
  if (oc->priv_data && HasPrivateOption(ofmt->priv_class, "preload"))
    ff::av_opt_set_int(oc->priv_data, "preload",
                       static_cast<int64_t>(FOpt.MuxPreload * AV_TIME_BASE), 0);
  if (oc->priv_data && HasPrivateOption(ofmt->priv_class, "loop"))
    ff::av_opt_set_int(oc->priv_data, "loop", FOpt.LoopOutput, 0);
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  // General format options for encoding are copied after the fixed settings above, so values the
  // user set replace them.
  FOptions->CopyTo(oc, otFormat, AV_OPT_FLAG_ENCODING_PARAM);
  FOptions->ApplyMuxerOptions(oc);
  // The stream id map applies to the streams of this output only.
  FOpt.StreamIdMap = {};

  // Join: the one output is pushed once for each input, so every input index finds the same
  // output; FJoinMode is set only when there is more than one input.
  if (join && InputCount() > 1) {
    FJoinMode = true;
    int64_t sum = 0;
    bool known = false;
    for (int i = 0; i < InputCount(); ++i) {
      int64_t d = InputContext(i)->duration;
      // Unknown or non-positive durations are skipped: 10 s, unknown and 5 s sum to 15 s; -1 when
      // none is known.
      if (d == AV_NOPTS_VALUE || d <= 0) continue;
      sum += d;
      known = true;
    }
    FTotalOutputDuration = known ? sum : -1;
    for (int i = 0; i < InputCount(); ++i) Foutput_files.push_back(out);
  } else {
    Foutput_files.push_back(out);
  }
  // Under join this counts the shared output once per input.
  return OutputCount();
}

void TCustomFFmpeg::AddStream(AVMediaType kind) {
  // A stream is added to the most recent output, so an output must have been opened first.
  if (Foutput_files.empty()) throw FFmpegException("At least one output file must be specified");
  NewStream(*Foutput_files.back(), kind);
}

namespace {

// MPEG program streams cannot tell which codecs they hold before the header is written.
bool ProgramStreamRefuses(const AVOutputFormat* of, const AVCodec* codec) {
  // Only audio in these MPEG program stream muxers is checked, and there only the listed codecs
  // pass.
  static const char* const kFormats[] = {"mpeg", "vob", "svcd", "vcd", "dvd"};
  static const AVCodecID kAudio[] = {AV_CODEC_ID_MP1,     AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,
                                     AV_CODEC_ID_PCM_DVD, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_AC3,
                                     AV_CODEC_ID_DTS};
  if (codec->type != AVMEDIA_TYPE_AUDIO) return false;
  if (std::none_of(std::begin(kFormats), std::end(kFormats),
                   [of](const char* f) { return strcmp(f, of->name) == 0; }))
    return false;
  return std::find(std::begin(kAudio), std::end(kAudio), codec->id) == std::end(kAudio);
}

bool FormatRefuses(const AVOutputFormat* of, const AVCodec* codec) {
  // avformat_query_codec answers 0 when the muxer cannot hold the codec; a negative answer means
  // unknown and is not taken as a refusal.
  return ff::avformat_query_codec(of, codec->id, FF_COMPLIANCE_NORMAL) == 0 ||
         ProgramStreamRefuses(of, codec);
}

}  // namespace

// A named encoder whose codec the container refuses would only fail when the header is written
// (AAC in an MPEG program stream, say): the container's own codec of that kind is used instead.
const AVCodec* TCustomFFmpeg::EncoderTheFormatHolds(AVFormatContext* oc, const AVCodec* codec,
                                                    AVMediaType kind) const {
  // No encoder named, or the format accepts it: returned unchanged.
  if (!codec || !FormatRefuses(oc->oformat, codec)) return codec;
  AVCodecID id = kind == AVMEDIA_TYPE_VIDEO   ? oc->oformat->video_codec
                 : kind == AVMEDIA_TYPE_AUDIO ? oc->oformat->audio_codec
                                              : oc->oformat->subtitle_codec;
  // When the format has no default codec of this kind, or no encoder exists for it, the refused
  // encoder is returned as it is.
  const AVCodec* fallback = id != AV_CODEC_ID_NONE ? ff::avcodec_find_encoder(id) : nullptr;
  if (!fallback) return codec;
  Log(llWarning, "Codec '%s' cannot be stored in the '%s' format, using '%s' instead", codec->name,
      oc->oformat->name, fallback->name);
  return fallback;
}

void TCustomFFmpeg::NewStream(TOutputFile& out, AVMediaType kind) {
  AVFormatContext* oc = out.Context.get();
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  // Stream ids come from the map for indexes below kMaxStreams; a zero entry leaves the id the
  // muxer gives.
  if (st->index < kMaxStreams && FOpt.StreamIdMap[st->index]) st->id = FOpt.StreamIdMap[st->index];

  const bool video = kind == AVMEDIA_TYPE_VIDEO, audio = kind == AVMEDIA_TYPE_AUDIO;
  // References into FOpt, so the per-stream settings can be cleared once the stream is made.
  std::string& codecName = video   ? FOpt.VideoCodecName
                           : audio ? FOpt.AudioCodecName
                                   : FOpt.SubtitleCodecName;
  bool& copy = video   ? FOpt.VideoStreamCopy
               : audio ? FOpt.AudioStreamCopy
                       : FOpt.SubtitleStreamCopy;
  bool& disable = video ? FOpt.VideoDisable : audio ? FOpt.AudioDisable : FOpt.SubtitleDisable;
  auto& filters = video   ? FOpt.VideoBitstreamFilters
                  : audio ? FOpt.AudioBitstreamFilters
                          : FOpt.SubtitleBitstreamFilters;
  const std::string& language = video   ? FOpt.VideoLanguage
                                : audio ? FOpt.AudioLanguage
                                        : FOpt.SubtitleLanguage;

  TOutputStream os;
  os.Stream = st;
  os.Kind = kind;
  // The moved-from list is cleared so the next stream starts with no filters.
  os.BitstreamFilters = std::move(filters);
  filters.clear();
  os.CodecTag = video ? FOpt.VideoCodecTag : audio ? FOpt.AudioCodecTag : FOpt.SubtitleCodecTag;
  if (copy) {
    os.StreamCopy = true;
    // In copy mode only the aspect is set: the display aspect is turned back into a SAR, so 16/9
    // at 1440×1080 gives 4/3, with terms no larger than 255.
    if (video && FOpt.FrameAspectRatio > 0 && FOpt.FrameWidth > 0 && FOpt.FrameHeight > 0)
      st->sample_aspect_ratio =
          ff::av_d2q(FOpt.FrameAspectRatio * FOpt.FrameHeight / FOpt.FrameWidth, 255);
  } else {
    // A named encoder, replaced by the container's own when the container refuses it.
    const AVCodec* codec = EncoderTheFormatHolds(oc, FindCodec(codecName, kind, true), kind);
    // Without a name, the codec id is guessed from the format and the output's file name.
    os.CodecId = codec ? codec->id
                       : ff::av_guess_codec(oc->oformat, nullptr,
                                            ToLibFileName(out.FileName).c_str(), nullptr, kind);
    // Widening applies only to a guessed audio codec, never to a named one.
    if (!codec && audio) os.CodecId = PcmKeepingSource(os.CodecId, FOpt);
    // An id with no encoder leaves Encoder null; a generic context is still made.
    if (!codec && os.CodecId != AV_CODEC_ID_NONE) codec = ff::avcodec_find_encoder(os.CodecId);
    os.Encoder = codec;
    os.EncoderContext.reset(NewEncoderContext(codec));
    if (!os.EncoderContext) throw FFmpegException("Could not alloc stream");
    AVCodecContext* enc = os.EncoderContext.get();
    enc->codec_type = kind;
    enc->codec_id = os.CodecId;
    // Options of this kind are copied before the setup below, which then sets its own fields over
    // them.
    FOptions->CopyTo(enc, TargetOfKind(kind), KindFlag(kind) | AV_OPT_FLAG_ENCODING_PARAM);
    // Private options are kept for avcodec_open2, since the context holds no private state to
    // receive them.
    FOptions->PrivateOptionsFor(codec, kind, &os.EncoderOptions);
    if (os.CodecTag) enc->codec_tag = os.CodecTag;
    if (video) {
      SetupVideoEncoder(out, os);
      // The bit rate is checked against the rate limits the options set on the context.
      KeepBitrateInRange(enc);
    }
    if (audio) SetupAudioEncoder(out, os);
    // Dropped after setup in every case, since NewEncoderContext's fallback returns a context with
    // private state.
    ReleasePrivateState(enc);
  }
  if (!language.empty()) ff::av_dict_set(&st->metadata, "language", language.c_str(), 0);
  out.Streams.push_back(std::move(os));

  // Each stream takes its own codec settings.
  codecName.clear();
  // Name, copy and disable are reset; for video the pixel format too, so a forced format applies
  // to one stream.
  copy = false;
  disable = false;
  if (video) FOpt.FramePixFmt = AV_PIX_FMT_NONE;
}

// An encoder's private state (when a context was made with it) is made again by avcodec_open2
// with its defaults and the stream's private options; a task waiting in a long list does not
// hold it meanwhile.
void TCustomFFmpeg::ReleasePrivateState(AVCodecContext* enc) const {
  // A context made without a codec has no private data, so there is nothing to free.
  if (!enc->priv_data) return;
  // Options held inside the private block are freed through its class before the block itself.
  if (enc->codec && enc->codec->priv_class) ff::av_opt_free(enc->priv_data);
  ff::av_freep(&enc->priv_data);
}

// A disc target fixes the rate range (VCD: exactly 1150 kbit/s); a bit rate chosen outside it
// would make the encoder refuse to open, so it is moved to the nearest end of the range.
void TCustomFFmpeg::KeepBitrateInRange(AVCodecContext* enc) const {
  // A limit of 0 means none. Example: minimum and maximum 1150000 with 2000000 asked gives
  // 1150000.
  int64_t rate = enc->bit_rate;
  if (enc->rc_min_rate > 0 && rate < enc->rc_min_rate) rate = enc->rc_min_rate;
  if (enc->rc_max_rate > 0 && rate > enc->rc_max_rate) rate = enc->rc_max_rate;
  // A rate already in range changes nothing and logs nothing.
  if (rate == enc->bit_rate) return;
  Log(llWarning, "Video bit rate %lld is outside %lld..%lld, using %lld",
      static_cast<long long>(enc->bit_rate), static_cast<long long>(enc->rc_min_rate),
      static_cast<long long>(enc->rc_max_rate), static_cast<long long>(rate));
  enc->bit_rate = rate;
}

void TCustomFFmpeg::SetupVideoEncoder(TOutputFile& out, TOutputStream& os) {
  AVCodecContext* enc = os.EncoderContext.get();
  const AVCodec* codec = os.Encoder;
  // With no known rate from the input, 25 fps is assumed.
  AVRational fps = FOpt.FrameRate.num && FOpt.FrameRate.den ? FOpt.FrameRate : AVRational{25, 1};
  // A codec with a fixed list of rates gets the nearest listed one unless the rate is forced.
  if (codec && codec->supported_framerates && !FOpt.ForceFps)
    fps = codec->supported_framerates[ff::av_find_nearest_q_idx(fps, codec->supported_framerates)];
  enc->framerate = fps;
  // One tick per frame: 30000/1001 fps gives a time base of 1001/30000.
  enc->time_base = av_inv_q(fps);
  enc->width = FOpt.FrameWidth;
  enc->height = FOpt.FrameHeight;
  if (FOpt.FrameAspectRatio > 0 && enc->width > 0 && enc->height > 0) {
    enc->sample_aspect_ratio = ff::av_d2q(FOpt.FrameAspectRatio * enc->height / enc->width, 255);
    os.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  enc->pix_fmt = FOpt.FramePixFmt;
  // A pixel format the encoder does not list is replaced with its first one; with no list the
  // input's format stays.
  if (codec && codec->pix_fmts) {
    const AVPixelFormat* p = codec->pix_fmts;
    while (*p != AV_PIX_FMT_NONE && *p != enc->pix_fmt) ++p;
    if (*p == AV_PIX_FMT_NONE) enc->pix_fmt = codec->pix_fmts[0];
  }
  // A gop size of 0 makes every frame an intra frame.
  if (FOpt.IntraOnly) enc->gop_size = 0;
  // SameQuality sets the qscale flag too, with global_quality from VideoQScale, which may be 0.
  if (FOpt.VideoQScale != 0 || FOpt.SameQuality) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(FF_QP2LAMBDA * FOpt.VideoQScale);
  }
  // Matrices are allocated with av_malloc, since the codec context frees them with av_freep; a
  // failed allocation leaves null.
  auto matrix = [](const std::vector<uint16_t>& m) {
    auto* p = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
    if (p) std::copy(m.begin(), m.end(), p);
    return p;
  };
  // Only a full 64-entry matrix is used; any other size is ignored.
  if (FOpt.IntraMatrix.size() == 64) enc->intra_matrix = matrix(FOpt.IntraMatrix);
  if (FOpt.InterMatrix.size() == 64) enc->inter_matrix = matrix(FOpt.InterMatrix);

  // "start,end,q/start,end,q...": q > 0 a fixed quantizer, q ≤ 0 a quality factor of −q %.
  const char* p = FOpt.VideoRcOverrideString.empty() ? nullptr : FOpt.VideoRcOverrideString.c_str();
  // Each group becomes one RcOverride; parsing moves past the next '/' and ends when there is
  // none.
  for (int i = 0; p; ++i) {
    int start, end, q;
    if (sscanf(p, "%d,%d,%d", &start, &end, &q) != 3)
      throw FFmpegException("error parsing rc_override");
    // The grown array is stored on the context at each step, so groups already parsed stay owned
    // by it if a later group fails.
    void* grown = ff::av_realloc(enc->rc_override, sizeof(RcOverride) * (i + 1));
    if (!grown) throw FFmpegException("error parsing rc_override");
    enc->rc_override = static_cast<RcOverride*>(grown);
    enc->rc_override_count = i + 1;
    RcOverride& o = enc->rc_override[i];
    o.start_frame = start;
    o.end_frame = end;
    // Example: "0,99,2/100,199,-50" gives frames 0–99 at qscale 2, and frames 100–199 at qscale 0
    // with quality factor 0.5.
    o.qscale = q > 0 ? q : 0;
    o.quality_factor = q > 0 ? 1.0f : -q / 100.0f;
    p = strchr(p, '/');
    if (p) ++p;
  }
  // Unless set, the initial buffer fill is three quarters of the buffer size.
  if (!enc->rc_initial_buffer_occupancy)
    enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
  // IntraDcPrecision is in bits; the codec field counts from 8, so 10 bits becomes 2.
  enc->intra_dc_precision = FOpt.IntraDcPrecision - 8;
  if (FOpt.DoPSNR) enc->flags |= AV_CODEC_FLAG_PSNR;
  if (FOpt.DoPass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
  if (FOpt.DoPass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
  // Bit 1 forces a global header, 0 lets the format's GLOBALHEADER flag decide, and bit 2 asks for
  // local headers as well.
  if ((FOpt.VideoGlobalHeader & 1) ||
      (FOpt.VideoGlobalHeader == 0 && (out.Context->oformat->flags & AVFMT_GLOBALHEADER)))
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (FOpt.VideoGlobalHeader & 2) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
}

void TCustomFFmpeg::SetupAudioEncoder(TOutputFile& out, TOutputStream& os) {
  AVCodecContext* enc = os.EncoderContext.get();
  const AVCodec* codec = os.Encoder;
  int channels = FOpt.AudioChannels;
  AVChannelLayout layout{};
  // The input's mask is used only when its bit count equals the channel count: a stereo mask with
  // 6 channels asked falls back to the default 6-channel layout.
  if (FOpt.AudioChannelLayout && __builtin_popcountll(FOpt.AudioChannelLayout) == channels)
    ff::av_channel_layout_from_mask(&layout, FOpt.AudioChannelLayout);
  else
    ff::av_channel_layout_default(&layout, channels);
  if (codec && codec->ch_layouts) {
    const AVChannelLayout* match = nullptr;
    // The list ends with a zero-channel entry. An exact match wins; otherwise the first listed
    // layout with the same count; with neither, the requested layout stays.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
      if (ff::av_channel_layout_compare(l, &layout) == 0) {
        match = l;
        break;
      }
      if (!match && l->nb_channels == channels) match = l;
    }
    if (match) {
      ff::av_channel_layout_uninit(&layout);
      ff::av_channel_layout_copy(&layout, match);
    }
  }
  // The context's old layout is released before the copy, and the local one after it.
  ff::av_channel_layout_uninit(&enc->ch_layout);
  ff::av_channel_layout_copy(&enc->ch_layout, &layout);
  ff::av_channel_layout_uninit(&layout);

  int rate = FOpt.AudioSampleRate;
  if (codec && codec->supported_samplerates) {
    // The nearest listed rate is taken; on a tie the earlier one stays, since only a strictly
    // smaller distance replaces it.
    int best = 0, bestDist = INT_MAX;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      int dist = std::abs(rate - *r);
      if (dist < bestDist) bestDist = dist, best = *r;
    }
    // Only a changed rate is warned about: 22050 asked of an encoder listing 32000, 44100 and
    // 48000 gives 32000.
    if (bestDist)
      Log(llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
    rate = best;
  }
  enc->sample_rate = rate;
  // One tick per sample.
  enc->time_base = AVRational{1, rate};
  enc->sample_fmt = FOpt.AudioSampleFmt;
  if (codec && codec->sample_fmts) enc->sample_fmt = EncoderSampleFormat(codec, enc->sample_fmt);
  // kQScaleNone marks an unset audio quality; any larger value switches to quality-based encoding.
  if (FOpt.AudioQScale > kQScaleNone) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(FF_QP2LAMBDA * FOpt.AudioQScale);
  }
  // Audio takes a global header only when the format asks for one.
  if (out.Context->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}
