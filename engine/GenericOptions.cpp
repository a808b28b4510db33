/*
 * Routes named option strings to the FFmpeg object that knows them. There is one scratch codec
 * context per target kind, plus a format context and a scaler context, and separate dictionaries
 * for encoder-private and muxer-private pairs. Set tries the codec contexts first, filtered by
 * kind flags, then format, then scaler, then a one-letter kind prefix, and last the private
 * options. Generic values that are accepted are recorded by name with a bitmask of targets. CopyTo
 * and CollectInto later pass those recorded names, read back as text, to real contexts or
 * dictionaries. PrivateOptionsFor and ApplyMuxerOptions filter the stored private pairs by the
 * class of the actual encoder or muxer.
 */
#include "engine/GenericOptions.h"

#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"

namespace {

// Option flags that a name must carry to be looked up on each codec-context target. Data and
// attachment contexts take any name.
constexpr int kKindFlags[otAttachment + 1] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                              AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Index into FPrivate and kPrivateKinds; −1 for kinds that keep no private dictionary.
int PrivateIndex(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return 0;
    case AVMEDIA_TYPE_AUDIO:
      return 1;
    case AVMEDIA_TYPE_SUBTITLE:
      return 2;
    default:
      return -1;
  }
}

constexpr AVMediaType kPrivateKinds[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                          AVMEDIA_TYPE_SUBTITLE};

// AV_OPT_SEARCH_FAKE_OBJ searches the class without an instance; a class of nullptr, meaning no
// private options, gives false.
bool ClassHasOption(const AVClass* cls, const std::string& name) {
  return cls && ff::av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

// Scans every registered codec; reached only when no encoder of this kind has been chosen.
bool AnyEncoderHasOption(AVMediaType kind, const std::string& name) {
  void* it = nullptr;
  while (const AVCodec* c = ff::av_codec_iterate(&it))
    if (c->type == kind && ff::av_codec_is_encoder(c) && ClassHasOption(c->priv_class, name))
      return true;
  return false;
}

bool AnyMuxerHasOption(const std::string& name) {
  void* it = nullptr;
  while (const AVOutputFormat* f = ff::av_muxer_iterate(&it))
    if (ClassHasOption(f->priv_class, name)) return true;
  return false;
}

// Whether `encoder` accepts the value: tried on a context of that encoder that is never opened.
bool EncoderAccepts(const AVCodec* encoder, const std::string& name, const std::string& value) {
  // The scratch context is freed on return; a context without priv_data counts as rejecting the
  // value.
  TCodecContextPtr scratch(ff::avcodec_alloc_context3(encoder));
  return scratch && scratch->priv_data &&
         ff::av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0) >= 0;
}

bool MuxerAccepts(const AVOutputFormat* muxer, const std::string& name, const std::string& value) {
  AVFormatContext* oc = nullptr;
  // A context that cannot be allocated counts as rejecting the value.
  if (ff::avformat_alloc_output_context2(&oc, muxer, nullptr, nullptr) < 0) return false;
  TFormatContextPtr scratch(oc);
  return oc->priv_data && ff::av_opt_set(oc->priv_data, name.c_str(), value.c_str(), 0) >= 0;
}

}  // namespace

TOptionTarget TargetOfKind(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return otVideo;
    case AVMEDIA_TYPE_AUDIO:
      return otAudio;
    case AVMEDIA_TYPE_SUBTITLE:
      return otSubtitle;
    case AVMEDIA_TYPE_ATTACHMENT:
      return otAttachment;
    default:
      return otData;
  }
}

void LogInvalidOptionValue(const std::string& name, const std::string& value) {
  ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
             name.c_str());
}

TFFOptions::TFFOptions() {
  // Allocated without a codec, so these contexts carry only the generic options.
  for (TCodecContextPtr& c : FCodec) c.reset(ff::avcodec_alloc_context3(nullptr));
  FFormat.reset(ff::avformat_alloc_context());
  FScaler.reset(ff::sws_alloc_context());
  bool allocated = FFormat && FScaler;
  for (const TCodecContextPtr& c : FCodec) allocated = allocated && c;
  if (!allocated) throw FFmpegException("Could not allocate the option contexts");
}

AVCodecContext* TFFOptions::Codec(TOptionTarget target) const {
  // Format and scaler targets have no codec context.
  return target <= otAttachment ? FCodec[target].get() : nullptr;
}

void* TFFOptions::Context(TOptionTarget target) const {
  if (target <= otAttachment) return FCodec[target].get();
  // Any target past the codec targets other than otFormat is taken as the scaler.
  return target == otFormat ? static_cast<void*>(FFormat.get()) : static_cast<void*>(FScaler.get());
}

void TFFOptions::Remember(const std::string& name, TOptionTarget target) {
  for (TEntry& e : FSetNames) {
    if (e.Name == name) {
      // One entry per name, with one bit per target, so a name set on video and then on audio
      // keeps both bits.
      e.Targets |= 1u << target;
      return;
    }
  }
  FSetNames.push_back({name, 1u << target});
}

TFFOptions::TResult TFFOptions::SetAt(TOptionTarget target, const std::string& name,
                                      const std::string& value) {
  // A rejected value is not remembered, so CopyTo and CollectInto never pass it on.
  if (ff::av_opt_set(Context(target), name.c_str(), value.c_str(), 0) < 0) {
    LogInvalidOptionValue(name, value);
    return orRejected;
  }
  Remember(name, target);
  // The libraries' debug output is only worth asking for when the log lets it through.
  if (name == "debug" && target != otScaler) FFLogger().SetLogLevel(llDebug);
  return orSet;
}

TFFOptions::TResult TFFOptions::SetOn(TOptionTarget target, const std::string& name,
                                      const std::string& value) {
  // An empty name or value is a no-op that reports success.
  if (name.empty() || value.empty()) return orSet;
  if (!ff::av_opt_find(Context(target), name.c_str(), nullptr, 0, 0)) return orUnknown;
  return SetAt(target, name, value);
}

TFFOptions::TResult TFFOptions::Set(const std::string& name, const std::string& value,
                                    const TPrivateScope& scope) {
  if (name.empty() || value.empty()) return orSet;
  bool found = false;
  // A name known to several codec targets is set on each of them; the first rejection returns, and
  // the targets already set keep the value.
  for (int t = otVideo; t <= otAttachment; ++t) {
    if (!ff::av_opt_find(FCodec[t].get(), name.c_str(), nullptr, kKindFlags[t], 0)) continue;
    found = true;
    if (SetAt(static_cast<TOptionTarget>(t), name, value) == orRejected) return orRejected;
  }
  if (found) return orSet;
  // Format is tried before scaler, and only the first one that knows the name gets it.
  for (TOptionTarget t : {otFormat, otScaler})
    if (ff::av_opt_find(Context(t), name.c_str(), nullptr, 0, 0)) return SetAt(t, name, value);
  // Prefix form: for "vb", when no context knows "vb", t is otVideo and "b" is set on the video
  // context. Any other first letter maps to otData and is not tried.
  if (name.size() > 1) {
    TOptionTarget t = name[0] == 'a'   ? otAudio
                      : name[0] == 'v' ? otVideo
                      : name[0] == 's' ? otSubtitle
                                       : otData;
    std::string rest = name.substr(1);
    if (t != otData && ff::av_opt_find(FCodec[t].get(), rest.c_str(), nullptr, 0, 0))
      return SetAt(t, rest, value);
  }
  // Reached only when no generic context knows the name.
  TResult r = SetPrivate(name, value, scope, &found);
  if (r == orRejected) return r;
  return found ? orSet : orUnknown;
}

TFFOptions::TResult TFFOptions::SetPrivate(const std::string& name, const std::string& value,
                                           const TPrivateScope& scope, bool* found) {
  // With an encoder chosen, the name must be in its class and the value is test-set on a scratch
  // context. Without one, the pair is stored unchecked if the kind is open and any encoder of that
  // kind has the option.
  for (int k = 0; k < 3; ++k) {
    const AVCodec* enc = scope.Encoder[k];
    if (enc) {
      if (!ClassHasOption(enc->priv_class, name)) continue;
      if (!EncoderAccepts(enc, name, value)) {
        LogInvalidOptionValue(name, value);
        return orRejected;
      }
    } else if (!scope.Open[k] || !AnyEncoderHasOption(kPrivateKinds[k], name)) {
      continue;
    }
    FPrivate[k].Set(name, value);
    *found = true;
  }
  // Same rule for the muxer: a chosen muxer checks the value; otherwise any muxer having the
  // option is enough.
  if (scope.Muxer ? ClassHasOption(scope.Muxer->priv_class, name) : AnyMuxerHasOption(name)) {
    if (scope.Muxer && !MuxerAccepts(scope.Muxer, name, value)) {
      LogInvalidOptionValue(name, value);
      return orRejected;
    }
    FMuxerPrivate.Set(name, value);
    *found = true;
  }
  // Returns orSet even when nothing matched; the caller reads *found.
  return orSet;
}

bool TFFOptions::IsSet(const std::string& name, TOptionTarget target) const {
  for (const TEntry& e : FSetNames)
    if (e.Name == name) return (e.Targets >> target) & 1u;
  return false;
}

std::vector<std::string> TFFOptions::Names() const {
  std::vector<std::string> names;
  for (const TEntry& e : FSetNames) names.push_back(e.Name);
  return names;
}

namespace {

// An option's value as text; false when the object cannot tell it.
bool OptionText(void* obj, const std::string& name, std::string* text) {
  // av_opt_get allocates the string; TAVBufferPtr frees it.
  uint8_t* v = nullptr;
  if (ff::av_opt_get(obj, name.c_str(), 0, &v) < 0) return false;
  TAVBufferPtr owned(v);
  *text = v ? reinterpret_cast<const char*>(v) : "";
  return true;
}

}  // namespace

// Flags filter the destination, so it receives only the options it has of that kind. Values pass
// as text, letting FFmpeg convert types, and a rejection is logged, not fatal.
void TFFOptions::CopyTo(void* dst, TOptionTarget target, int flags) const {
  void* src = Context(target);
  for (const TEntry& e : FSetNames) {
    if (!((e.Targets >> target) & 1u)) continue;
    if (!ff::av_opt_find(dst, e.Name.c_str(), nullptr, flags, 0)) continue;
    std::string v;
    if (!OptionText(src, e.Name, &v)) continue;
    if (ff::av_opt_set(dst, e.Name.c_str(), v.c_str(), 0) < 0) LogInvalidOptionValue(e.Name, v);
  }
}

// Here the flags filter the source context instead of the destination.
void TFFOptions::CollectInto(TDictionary* dict, TOptionTarget target, int flags) const {
  void* src = Context(target);
  for (const TEntry& e : FSetNames) {
    if (!((e.Targets >> target) & 1u)) continue;
    if (!ff::av_opt_find(src, e.Name.c_str(), nullptr, flags, 0)) continue;
    std::string v;
    if (OptionText(src, e.Name, &v)) dict->Set(e.Name, v);
  }
}

void TFFOptions::PrivateOptionsFor(const AVCodec* encoder, AVMediaType kind,
                                   TDictionary* dict) const {
  int k = PrivateIndex(kind);
  if (k < 0 || !encoder) return;
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry. Pairs stored unchecked are dropped
  // here unless the real encoder's class has them.
  while ((e = ff::av_dict_get(FPrivate[k].Get(), "", e, AV_DICT_IGNORE_SUFFIX)))
    if (ClassHasOption(encoder->priv_class, e->key)) dict->Set(e->key, e->value);
}

void TFFOptions::ApplyMuxerOptions(AVFormatContext* oc) const {
  // A muxer without private data or class gets nothing.
  if (!oc->priv_data || !oc->oformat->priv_class) return;
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(FMuxerPrivate.Get(), "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (!ClassHasOption(oc->oformat->priv_class, e->key)) continue;
    if (ff::av_opt_set(oc->priv_data, e->key, e->value, 0) < 0)
      LogInvalidOptionValue(e->key, e->value);
  }
}

const TDictionary& TFFOptions::PrivateOptions(AVMediaType kind) const {
  // Shared empty dictionary, so a reference can be returned for kinds without private options.
  static const TDictionary kNone;
  int k = PrivateIndex(kind);
  return k < 0 ? kNone : FPrivate[k];
}
