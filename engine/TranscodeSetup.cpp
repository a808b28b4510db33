// Set-up of a run: the stream tables, the source of every output stream, stream copy or
// encoding, the codecs, tags and chapters, the headers and the stream mapping.
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "engine/Transcode.h"

namespace {

// Tags that describe how the source was encoded; the output gets its own.
bool IsEncodingTag(const char* key) {
  // Only the "encoder" key counts, compared without regard to case, so "Encoder" and "ENCODER" are
  // dropped as well.
  return ff::av_strcasecmp(key, "encoder") == 0;
}

// The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop visits all of src.
// AV_DICT_DONT_OVERWRITE keeps any key already in dst, so tags set earlier win over copied ones.
void CopyTags(AVDictionary** dst, const AVDictionary* src, bool dropEncodingTags) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(src, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (dropEncodingTags && IsEncodingTag(e->key)) continue;
    ff::av_dict_set(dst, e->key, e->value, AV_DICT_DONT_OVERWRITE);
  }
}

// Joins the words with single spaces and gives an empty string for an empty list. It is used only
// to quote a hook's words in an error message.
std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

// --- Input tables

void TTranscodeRun::SetupInputs() {
  // One clock reading for all streams, so rate emulation paces every input from the same moment.
  const int64_t now = ff::av_gettime_relative();
  for (int i = 0; i < C.InputCount(); ++i) {
    const TInputFile& in = C.Input(i);
    TRunInputFile f;
    f.Context = C.InputContext(i);
    // The streams of all inputs share one flat table, and stream s of file i sits at FirstStream +
    // s. For example, with inputs of 3 and 2 streams, the second file's FirstStream is 3 and its
    // streams are entries 3 and 4.
    f.FirstStream = static_cast<int>(FInputStreams.size());
    f.StreamCount = static_cast<int>(f.Context->nb_streams);
    f.TsOffset = in.TsOffset;
    f.TsScale = in.TsScale;
    for (int s = 0; s < f.StreamCount; ++s) {
      TRunInputStream ist;
      ist.FileIndex = i;
      ist.StreamIndex = s;
      ist.Stream = f.Context->streams[s];
      // Points into the converter's input entry, so that entry's stream vector must keep its size
      // and place while the run lives.
      ist.Setup = &in.Streams[s];
      if (FOpt.RateEmu) ist.Start = now;
      // Only audio streams get a sample range; the others keep RangeStart −1. A negative SampleEnd
      // means the range runs to the end of the input.
      if (in.SampleStart >= 0 && ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        ist.RangeStart = in.SampleStart;
        ist.RangeEnd = in.SampleEnd >= 0 ? in.SampleEnd : INT64_MAX;
      }
      FInputStreams.push_back(std::move(ist));
    }
    FInputFiles.push_back(f);
  }
}

// --- Output streams and their sources

void TTranscodeRun::SetupOutputStreams() {
  // In join mode several entries name the same TOutputFile; its streams are added only for the
  // first of them.
  for (int e = 0; e < C.OutputCount(); ++e) {
    TOutputFile& out = *C.Foutput_files[e];
    AVFormatContext* oc = out.Context.get();
    // The format is dumped before the error so the user can see what the empty output held.
    if (out.Streams.empty()) {
      ff::av_dump_format(oc, e, oc->url, 1);
      throw FFmpegException::Fmt("Output file #%d does not contain any stream", e);
    }
    // FOutputs keeps each distinct output once, in first-seen order. FOutputStreams therefore
    // holds each output's streams as one block, in that same order, and ChooseSources and
    // LogStreamMapping find streams by that layout.
    bool seen = false;
    for (TOutputFile* o : FOutputs) seen = seen || o == &out;
    if (seen) continue;  // join mode: the same output again
    FOutputs.push_back(&out);
    for (size_t s = 0; s < out.Streams.size(); ++s) {
      TRunOutputStream ost;
      ost.FileIndex = e;
      ost.Index = static_cast<int>(s);
      ost.File = &out;
      ost.Setup = &out.Streams[s];
      ost.Stream = out.Streams[s].Stream;
      ost.Kind = out.Streams[s].Kind;
      // One slot per input, −1 until ChooseSources fills it; BindSegment later picks the slot of
      // the input being joined.
      if (C.JoinMode()) {
        ost.SegmentSources.assign(C.InputCount(), -1);
        ost.SegmentSyncs.assign(C.InputCount(), -1);
      }
      FOutputStreams.push_back(std::move(ost));
    }
  }
}

// total counts the streams of every entry, repeated join entries included. Maps, when given, must
// name exactly one input stream per entry stream, in entry order. k walks them in step with the
// loops below.
void TTranscodeRun::ChooseSources() {
  const auto& maps = FOpt.StreamMaps;
  size_t total = 0;
  for (int e = 0; e < C.OutputCount(); ++e) total += C.Output(e).Streams.size();
  // Turns a file/stream pair into a table index, or −1 when either number is out of range.
  auto inputIndex = [this](int file, int stream) {
    if (file < 0 || file >= static_cast<int>(FInputFiles.size())) return -1;
    if (stream < 0 || stream >= FInputFiles[file].StreamCount) return -1;
    return FInputFiles[file].FirstStream + stream;
  };
  // Every map is checked before any output gets a source, so a bad map fails the run without
  // leaving half the outputs bound.
  if (!maps.empty()) {
    if (maps.size() != total)
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& m : maps) {
      if (inputIndex(m.FileIndex, m.StreamIndex) < 0)
        throw FFmpegException::Fmt("Could not find input stream #%d.%d", m.FileIndex,
                                   m.StreamIndex);
      if (inputIndex(m.SyncFileIndex, m.SyncStreamIndex) < 0)
        throw FFmpegException::Fmt("Could not find sync stream #%d.%d", m.SyncFileIndex,
                                   m.SyncStreamIndex);
    }
  }

  std::vector<bool> used(FInputStreams.size(), false);
  size_t k = 0;
  for (int e = 0; e < C.OutputCount(); ++e) {
    const TOutputFile& out = C.Output(e);
    // The run's stream of this entry's stream s: in join mode the entries share one output.
    size_t first = 0;
    for (TOutputFile* o : FOutputs) {
      if (o == &out) break;
      first += o->Streams.size();
    }
    for (size_t s = 0; s < out.Streams.size(); ++s, ++k) {
      TRunOutputStream& ost = FOutputStreams[first + s];
      int source, sync;
      if (!maps.empty()) {
        const TStreamMap& m = maps[k];
        source = inputIndex(m.FileIndex, m.StreamIndex);
        sync = inputIndex(m.SyncFileIndex, m.SyncStreamIndex);
        // A mapped stream must be of the same media type as the output stream it feeds.
        AVMediaType inKind = FInputStreams[source].Stream->codecpar->codec_type;
        if (inKind != ost.Kind)
          throw FFmpegException::Fmt("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                     m.FileIndex, m.StreamIndex, MediaTypeName(inKind), e,
                                     static_cast<int>(s), MediaTypeName(ost.Kind));
      } else {
        // Without maps, each output stream is kept in time by its own source.
        source = ChooseSource(e, static_cast<int>(s), ost.Kind, used);
        sync = source;
      }
      // The mark only steers later automatic choices towards other streams. Mapped streams may
      // still be used more than once.
      used[source] = true;
      FInputStreams[source].Discard = false;
      // In join mode the entry number doubles as the input whose streams it may take (see
      // ChooseSource), so the choice is stored per entry.
      if (C.JoinMode()) {
        ost.SegmentSources[e] = source;
        ost.SegmentSyncs[e] = sync;
      } else {
        ost.SourceIndex = source;
        ost.SyncIndex = sync;
      }
    }
  }  // Streams no output uses are not read at all: a damaged one cannot end the reading of those
  // that are needed.
  for (TRunInputStream& ist : FInputStreams)
    if (ist.Discard) ist.Stream->discard = AVDISCARD_ALL;
}

// Takes the first input, or in join mode the entry's own input, that has an unused stream of the
// wanted kind. When every such stream is taken, it falls back to sharing an already used one.
int TTranscodeRun::ChooseSource(int entry, int stream, AVMediaType kind, std::vector<bool>& used) {
  auto usable = [&](int i) {
    const TRunInputStream& ist = FInputStreams[i];
    // A stream already set to discard everything is never picked.
    return ist.Stream->codecpar->codec_type == kind && ist.Stream->discard != AVDISCARD_ALL;
  };
  // Unused streams first; within a file the one the library rates best (default disposition,
  // most frames seen while reading the stream information), else the first.
  for (size_t f = 0; f < FInputFiles.size(); ++f) {
    if (C.JoinMode() && static_cast<int>(f) != entry) continue;
    const TRunInputFile& file = FInputFiles[f];
    // This gives a stream index within the file, or a negative error. A negative value never
    // equals s, so the first unused usable stream is then taken.
    int best = ff::av_find_best_stream(file.Context, kind, -1, -1, nullptr, 0);
    int pick = -1;
    for (int s = 0; s < file.StreamCount; ++s) {
      int i = file.FirstStream + s;
      if (!usable(i) || used[i]) continue;
      // The first candidate is kept unless the best stream comes later. For example, with streams
      // 0 video, 1 audio, 2 audio and best 2, pick becomes 1 and then 2. If best is already used
      // or unusable, the first candidate stays.
      if (pick < 0 || s == best) pick = i;
    }
    if (pick >= 0) return pick;
  }
  // Outside join mode, when every matching stream is used, the last matching stream of all inputs
  // is shared. Two audio outputs from a file with one audio stream therefore both read that
  // stream.
  if (!C.JoinMode()) {
    int last = -1;
    for (size_t i = 0; i < FInputStreams.size(); ++i)
      if (usable(static_cast<int>(i))) last = static_cast<int>(i);
    if (last >= 0) return last;
  }
  throw FFmpegException::Fmt("Could not find input stream matching output stream #%d.%d (%s)",
                             entry, stream, MediaTypeName(kind));
}

// Rebuilds every input's Outputs list from nothing, so each output stream ends up listed under
// exactly one input. It needs ChooseSources to have set every source first.
void TTranscodeRun::BindSegment(int segment) {
  for (TRunInputStream& ist : FInputStreams) ist.Outputs.clear();
  for (size_t o = 0; o < FOutputStreams.size(); ++o) {
    TRunOutputStream& ost = FOutputStreams[o];
    // For a join, sources and syncs switch to those chosen for this segment's input.
    if (C.JoinMode()) {
      ost.SourceIndex = ost.SegmentSources[segment];
      ost.SyncIndex = ost.SegmentSyncs[segment];
    }
    FInputStreams[ost.SourceIndex].Outputs.push_back(static_cast<int>(o));
  }
}

// --- Codec parameters

void TTranscodeRun::SetupStreamCopy(TRunOutputStream& ost) {
  // A copied stream is never decoded, so hooks and volume changes, which work on decoded frames,
  // are refused.
  const TRunInputStream& ist = FInputStreams[ost.SourceIndex];
  if (ost.Kind == AVMEDIA_TYPE_VIDEO) {
    if (C.OnCustomHook)
      throw FFmpegException(
          "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
    if (!FOpt.FrameHooks.empty())
      throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
    // The lock covers only the check of FPostHooks and ends with the video block.
    std::lock_guard lock(PostHookLock());
    if (C.FPostHooks)
      throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
  }
  if (ost.Kind == AVMEDIA_TYPE_AUDIO && FOpt.AudioVolume != 256)
    throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");

  const AVCodecParameters* in = ist.Stream->codecpar;
  // The size plus the padding must stay within an int, and a negative size is rejected.
  if (in->extradata_size < 0 || in->extradata_size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  AVStream* st = ost.Stream;
  // Read before the copy so that a user-set aspect can be told apart from the source's.
  AVRational aspect = st->sample_aspect_ratio;  // set by the "aspect" option, if any
  if (ff::avcodec_parameters_copy(st->codecpar, in) < 0)
    throw FFmpegException("Out of memory in stream copy");
  // The source's tag only when the output format accepts it for that codec.
  const AVCodecTag* const* tags = ost.File->Context->oformat->codec_tag;
  // The source tag is kept unless the output format has a tag table, and that table maps the tag
  // to another codec, and the table has its own tag for the source codec. Then the tag becomes 0
  // and the muxer picks its own.
  uint32_t tag = in->codec_tag;
  if (tags && tag && ff::av_codec_get_id(tags, tag) != in->codec_id &&
      ff::av_codec_get_tag(tags, in->codec_id) > 0)
    tag = 0;
  // A tag set for the output stream always wins.
  st->codecpar->codec_tag = ost.Setup->CodecTag ? ost.Setup->CodecTag : tag;
  // The input's time base is kept, so copied packets keep their timestamps' units, and
  // PacketTimeBase says so to WritePacket.
  st->time_base = ist.Stream->time_base;
  ost.PacketTimeBase = ist.Stream->time_base;
  st->avg_frame_rate = ist.Stream->avg_frame_rate;
  st->r_frame_rate = ist.Stream->r_frame_rate;
  // A user aspect goes into the codec parameters; otherwise the stream takes the source stream's
  // aspect.
  if (ost.Kind == AVMEDIA_TYPE_VIDEO) {
    if (aspect.num > 0)
      st->codecpar->sample_aspect_ratio = aspect;
    else
      st->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
  }
  st->disposition = ist.Stream->disposition;
}

// The run takes the encoder context out of the stream's set-up and owns it from here.
void TTranscodeRun::SetupEncoding(TRunOutputStream& ost) {
  ost.EncodingNeeded = true;
  ost.Encoder = std::move(ost.Setup->EncoderContext);
  if (!ost.Encoder) throw FFmpegException("Could not alloc stream");
  // In join mode the encoder runs across segments, so every segment's source must be decoded, not
  // only the current one.
  if (C.JoinMode())
    for (int src : ost.SegmentSources) FInputStreams[src].DecodingNeeded = true;
  TRunInputStream& ist = FInputStreams[ost.SourceIndex];
  ist.DecodingNeeded = true;
  ost.Stream->disposition = ist.Stream->disposition;
  if (ost.Kind == AVMEDIA_TYPE_AUDIO) SetupAudio(ost, ist);
  if (ost.Kind == AVMEDIA_TYPE_VIDEO) SetupVideo(ost, ist);
}

// The log name is "<prefix>-<number>.log", with "ffmpeg2pass" as the default prefix, so number 0
// gives "ffmpeg2pass-0.log". Pass 1 writes the file, and pass 2 reads the whole file.
void TTranscodeRun::SetupPassLog(TRunOutputStream& ost, int number) {
  AVCodecContext* enc = ost.Encoder.get();
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  std::string name =
      StrFmt("%s-%d.log",
             FOpt.PassLogFileName.empty() ? "ffmpeg2pass" : FOpt.PassLogFileName.c_str(), number);
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.PassLog.reset(fopen(name.c_str(), "wb"));
    if (!ost.PassLog)
      throw FFmpegException::Fmt("Cannot write log file %s for pass-1 encoding", name.c_str());
  } else {
    std::ifstream in(name, std::ios::binary);
    if (!in)
      throw FFmpegException::Fmt("Cannot read log file %s for pass-2 encoding", name.c_str());
    std::ostringstream text;
    text << in.rdbuf();
    ost.PassStats = text.str();
    // stats_in points into PassStats, so that string must stay unchanged while the encoder is
    // open.
    enc->stats_in = ost.PassStats.data();
  }
}

// Each word list is one hook; adding one that fails ends the set-up with its words quoted.
void TTranscodeRun::SetupFrameHooks() {
  for (const std::vector<std::string>& words : FOpt.FrameHooks)
    if (FFrameHooks.Add(words) != 0)
      throw FFmpegException("Failed to add video hook function: " + JoinWords(words));
  FFrameHooksOn = !FFrameHooks.Empty();
  FCustomHookOn = static_cast<bool>(C.OnCustomHook);
}

// --- Codecs

void TTranscodeRun::OpenEncoders() {
  // The subtitle set-up comes before opening. After opening, the stream's parameters and time base
  // are taken from the encoder. The audio preparation follows because the encoder's frame size is
  // known only once it is open.
  for (TRunOutputStream& ost : FOutputStreams) {
    if (!ost.EncodingNeeded) continue;
    const char* kind = MediaTypeName(ost.Kind);
    const AVCodec* codec = ost.Setup->Encoder;
    if (!codec)
      throw FFmpegException::Fmt("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                 ost.Setup->CodecId, ost.FileIndex, ost.Index, kind);
    AVCodecContext* enc = ost.Encoder.get();
    if (ost.Kind == AVMEDIA_TYPE_SUBTITLE) PrepareSubtitleEncoder(ost);
    if (FOpt.ThreadCount >= 0) enc->thread_count = FOpt.ThreadCount;
    // A copy is passed, since opening takes the used entries out of the dictionary it is given;
    // the set-up's options stay whole.
    TDictionary options = ost.Setup->EncoderOptions;
    int r = ff::avcodec_open2(enc, codec, options.Ptr());
    if (r < 0)
      throw FFmpegException::Fmt(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
          "parameters such as bit_rate, rate, width or height. Please check error log message "
          "to find out more detail information.",
          ost.FileIndex, ost.Index, kind);
    if (ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
      throw FFmpegException("Out of memory in stream set-up");
    ost.Stream->time_base = enc->time_base;
    // Kept apart from the stream's own time base, which the muxer may change when the header is
    // written.
    ost.PacketTimeBase = enc->time_base;
    if (ost.Kind == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
    // Extradata counts towards the extra size shown in the final report.
    FExtraSize += enc->extradata_size;
    if (ost.Kind == AVMEDIA_TYPE_AUDIO) PrepareAudioEncoding(ost);
  }
}

// A subtitle encoder takes the time base of microseconds and the decoder's header (the style
// section of text subtitles).
void TTranscodeRun::PrepareSubtitleEncoder(TRunOutputStream& ost) {
  // A missing or invalid time base becomes microseconds.
  AVCodecContext* enc = ost.Encoder.get();
  if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = AV_TIME_BASE_Q;
  const AVCodecContext* dec = FInputStreams[ost.SourceIndex].Decoder.get();
  // Copies the header only when the source is decoded, has a header, and the encoder has none of
  // its own, so it needs OpenDecoders to have run.
  if (!dec || !dec->subtitle_header || enc->subtitle_header) return;
  // One zeroed byte more than the header keeps the copy ending in a terminating zero.
  enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(dec->subtitle_header_size + 1));
  if (!enc->subtitle_header) throw FFmpegException("Out of memory in stream set-up");
  memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
  enc->subtitle_header_size = dec->subtitle_header_size;
}

void TTranscodeRun::OpenDecoders() {
  for (TRunInputStream& ist : FInputStreams) {
    if (!ist.DecodingNeeded) continue;
    const AVCodecParameters* par = ist.Stream->codecpar;
    const char* kind = MediaTypeName(par->codec_type);
    const AVCodec* codec = ist.Setup->ForcedDecoder ? ist.Setup->ForcedDecoder
                                                    : ff::avcodec_find_decoder(par->codec_id);
    if (!codec)
      throw FFmpegException::Fmt("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                 par->codec_id, ist.FileIndex, ist.StreamIndex, kind);
    ist.Decoder.reset(ff::avcodec_alloc_context3(codec));
    if (!ist.Decoder || ff::avcodec_parameters_to_context(ist.Decoder.get(), par) < 0)
      throw FFmpegException::Fmt("Error while opening decoder for input stream #%d.%d (%s)",
                                 ist.FileIndex, ist.StreamIndex, kind);
    AVCodecContext* dec = ist.Decoder.get();
    // This tells the decoder the unit of the packet timestamps it will be given.
    dec->pkt_timebase = ist.Stream->time_base;
    // Pictures are decoded on the library's frame threads unless "threads" says otherwise;
    // audio decoders are fast enough on one.
    if (FOpt.ThreadCount >= 0)
      dec->thread_count = FOpt.ThreadCount;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      dec->thread_count = 0;
    // A copy, for the same reason as in OpenEncoders.
    TDictionary options = ist.Setup->DecoderOptions;
    int r = ff::avcodec_open2(dec, codec, options.Ptr());
    if (r < 0)
      throw FFmpegException::Fmt("Error while opening decoder for input stream #%d.%d (%s)",
                                 ist.FileIndex, ist.StreamIndex, kind);
    ist.Frame.reset(ff::av_frame_alloc());
    if (!ist.Frame) throw FFmpegException("Out of memory in decoder set-up");
  }
}

// Each filter takes the previous filter's output, and the first takes the stream's parameters. A
// filter whose init fails is skipped, or ends the run with ExitOnError, and the chain goes on from
// the last working filter. The stream then describes what the last filter puts out.
void TTranscodeRun::SetupBitstreamFilters(TRunOutputStream& ost) {
  AVStream* st = ost.Stream;
  for (const AVBitStreamFilter* filter : ost.Setup->BitstreamFilters) {
    AVBSFContext* raw = nullptr;
    if (ff::av_bsf_alloc(filter, &raw) < 0) throw FFmpegException("Out of memory in stream set-up");
    TBSFContextPtr bsf(raw);
    const AVCodecParameters* par = ost.Filters.empty() ? st->codecpar : ost.Filters.back()->par_out;
    ff::avcodec_parameters_copy(bsf->par_in, par);
    bsf->time_base_in = ost.Filters.empty() ? st->time_base : ost.Filters.back()->time_base_out;
    int r = ff::av_bsf_init(bsf.get());
    if (r < 0) {
      std::string msg = StrFmt("%s failed for stream %d, codec %s", filter->name, st->index,
                               ff::avcodec_get_name(par->codec_id)) +
                        ": " + AVErrorText(r);
      if (FOpt.ExitOnError) throw FFmpegException(msg);
      Log(llError, "%s", msg.c_str());
      continue;
    }
    ost.Filters.push_back(std::move(bsf));
  }
  if (ost.Filters.empty()) return;
  ff::avcodec_parameters_copy(st->codecpar, ost.Filters.back()->par_out);
  st->time_base = ost.Filters.back()->time_base_out;
}

// --- Tags and chapters

void TTranscodeRun::CopyMetadata() {
  // Maps are checked one by one as they are copied. Because existing keys are kept, the first map
  // that sets a key wins over later ones.
  const auto& maps = FOpt.MetaDataMaps;
  for (const TMetaDataMap& m : maps) {
    if (m.OutFile < 0 || m.OutFile >= C.OutputCount())
      throw FFmpegException::Fmt("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile,
                                 m.OutFile, m.InFile);
    if (m.InFile < 0 || m.InFile >= C.InputCount())
      throw FFmpegException::Fmt("Invalid input file index %d map_meta_data(%d,%d)", m.InFile,
                                 m.OutFile, m.InFile);
    CopyTags(&OutputContext(m.OutFile)->metadata, C.InputContext(m.InFile)->metadata, false);
  }
  // Without maps the first input's tags are carried over, as users converting a library
  // expect; tags set for the output win.
  if (maps.empty() && C.InputCount() > 0 && C.Input(0).SampleStart < 0)
    for (TOutputFile* out : FOutputs)
      CopyTags(&out->Context->metadata, C.InputContext(0)->metadata, true);
  // Stream tags come from the source, which in join mode is the first input's. The "encoder" tag
  // is dropped only when the stream is encoded anew.
  for (TRunOutputStream& ost : FOutputStreams) {
    int source = C.JoinMode() ? ost.SegmentSources[0] : ost.SourceIndex;
    CopyTags(&ost.Stream->metadata, FInputStreams[source].Stream->metadata, ost.EncodingNeeded);
  }
}

// Chapters come only from the first input that has some and has no sample range. They are copied
// into every distinct output, shifted to output time and cut to the recording time.
void TTranscodeRun::CopyChapters() {
  for (size_t f = 0; f < FInputFiles.size(); ++f) {
    AVFormatContext* ic = FInputFiles[f].Context;
    if (!ic->nb_chapters || C.Input(static_cast<int>(f)).SampleStart >= 0) continue;
    // Input time + offset − output start = output time.
    const int64_t shift = FInputFiles[f].TsOffset - FStartTime;
    for (TOutputFile* out : FOutputs) {
      AVFormatContext* oc = out->Context.get();
      for (unsigned c = 0; c < ic->nb_chapters; ++c) {
        const AVChapter* in = ic->chapters[c];
        // For example, with TsOffset 0 and FStartTime 10 s, shift is −10 000 000 µs, which is
        // −10000 in a 1/1000 time base. A chapter from 5000 to 20000 becomes 0 to 10000, and one
        // ending before 5000 is skipped.
        int64_t off = ff::av_rescale_q(shift, AV_TIME_BASE_Q, in->time_base);
        int64_t limit = FRecordingTime == INT64_MAX
                            ? INT64_MAX
                            : ff::av_rescale_q(FRecordingTime, AV_TIME_BASE_Q, in->time_base);
        if (in->end + off < 0) continue;
        // Stopping at the first chapter past the limit relies on the input listing its chapters in
        // start order.
        if (in->start + off > limit) break;
        std::unique_ptr<AVChapter, TAVFree> ch(
            static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter))));
        // The array grows before the chapter is filled in. If growing fails, the unique_ptr frees
        // the new chapter and oc stays unchanged.
        void* grown =
            ch ? ff::av_realloc(oc->chapters, sizeof(AVChapter*) * (oc->nb_chapters + 1)) : nullptr;
        if (!grown) throw FFmpegException("Out of memory copying chapters");
        oc->chapters = static_cast<AVChapter**>(grown);
        ch->id = in->id;
        ch->time_base = in->time_base;
        ch->start = std::max<int64_t>(0, in->start + off);
        ch->end = std::min(limit, in->end + off);
        ff::av_dict_copy(&ch->metadata, in->metadata, 0);
        oc->chapters[oc->nb_chapters++] = ch.release();  // the output context frees it
      }
    }
    break;  // from the first input that has chapters
  }
}

// --- Headers and mapping

void TTranscodeRun::WriteHeaders() {
  // HeaderWritten keeps a join's shared output from getting a second header. The pictures are
  // written right after each header.
  for (int e = 0; e < C.OutputCount(); ++e) {
    TOutputFile& out = *C.Foutput_files[e];
    if (out.HeaderWritten) continue;  // join mode: written once
    if (ff::avformat_write_header(out.Context.get(), nullptr) < 0) {
      std::string msg =
          StrFmt("Could not write header for output file #%d (incorrect codec parameters ?)", e);
      Log(llError, "%s", msg.c_str());
      throw FFmpegException(msg);
    }
    out.HeaderWritten = true;
    out.WritePictures(&C);
  }

  // With no outputs this starts false; it stays true only if every distinct output uses the "rtp"
  // format.
  bool allRtp = !FOutputs.empty();
  std::vector<AVFormatContext*> contexts;
  for (TOutputFile* out : FOutputs) {
    allRtp = allRtp && strcmp(out->Context->oformat->name, "rtp") == 0;
    contexts.push_back(out->Context.get());
  }
  if (allRtp) {
    char sdp[16384];
    // The SDP text is logged only when it fits the buffer and is made without error.
    if (ff::av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof sdp) == 0)
      Log(llInfo, "SDP:\r\n%s", sdp);
  }
}

// For each entry stream it finds the run stream by output and index. Later join entries therefore
// find the first entry's streams, and the per-entry source shows which input feeds them.
void TTranscodeRun::LogStreamMapping() {
  if (FOpt.Verbose < 0) return;
  Log(llInfo, "Stream mapping:");
  for (int e = 0; e < C.OutputCount(); ++e) {
    const TOutputFile& out = C.Output(e);
    for (size_t s = 0; s < out.Streams.size(); ++s) {
      const TRunOutputStream* ost = nullptr;
      for (const TRunOutputStream& o : FOutputStreams)
        if (o.File == &out && o.Index == static_cast<int>(s)) ost = &o;
      int source = C.JoinMode() ? ost->SegmentSources[e] : ost->SourceIndex;
      int sync = C.JoinMode() ? ost->SegmentSyncs[e] : ost->SyncIndex;
      const TRunInputStream& ist = FInputStreams[source];
      std::string line = StrFmt("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex, e,
                                static_cast<int>(s), MediaTypeName(ost->Kind));
      // The sync stream is named only when it differs from the source, which can happen only
      // through maps.
      if (sync != source) {
        const TRunInputStream& sy = FInputStreams[sync];
        line += StrFmt(" [sync #%d.%d (%s)]", sy.FileIndex, sy.StreamIndex,
                       MediaTypeName(sy.Stream->codecpar->codec_type));
      }
      Log(llInfo, "%s", line.c_str());
    }
  }
}
