// Attached pictures (front covers and the like) carried from the inputs into outputs whose
// container holds them: as a picture stream written once after the header (FLAC, MP3, MP4 and
// the QuickTime family), as a file attachment (Matroska) or as a picture comment (Ogg).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"

namespace {

// How a container holds a picture: a picture stream of any image type, a picture stream that
// the QuickTime family keeps as its cover atom (JPEG, PNG or BMP only), a file attachment, a
// "METADATA_BLOCK_PICTURE" comment (a FLAC picture block in base64).
enum TPictureHolding { phNone, phPacket, phCoverAtom, phAttachment, phPictureComment };

// clang-format off
struct TPictureFormat {
  const char* Muxer;
  TPictureHolding Holding;
};
const TPictureFormat kPictureFormats[] = {
  {"flac",     phPacket},
  {"mp3",      phPacket},
  {"mp4",      phCoverAtom},
  {"ipod",     phCoverAtom},
  {"mov",      phCoverAtom},
  {"matroska", phAttachment},
  {"ogg",      phPictureComment},
  {"oga",      phPictureComment},
  {"opus",     phPictureComment},
  {"spx",      phPictureComment},
};

constexpr uint32_t kFrontCover = 3;

// The picture types of ID3 and FLAC by number, as the libraries name them in "comment".
const char* const kPictureTypeNames[] = {
  "Other", "32x32 pixels 'file icon'", "Other file icon", "Cover (front)", "Cover (back)",
  "Leaflet page", "Media (e.g. label side of CD)", "Lead artist/lead performer/soloist",
  "Artist/performer", "Conductor", "Band/Orchestra", "Composer", "Lyricist/text writer",
  "Recording Location", "During recording", "During performance",
  "Movie/video screen capture", "A bright coloured fish", "Illustration",
  "Band/artist logotype", "Publisher/Studio logotype",
};

struct TPictureType {
  AVCodecID Codec;
  const char* MimeType;
  const char* Ext;
  bool CoverAtom;
};
const TPictureType kPictureTypes[] = {
  {AV_CODEC_ID_MJPEG, "image/jpeg", "jpg",  true},
  {AV_CODEC_ID_PNG,   "image/png",  "png",  true},
  {AV_CODEC_ID_BMP,   "image/bmp",  "bmp",  true},
  {AV_CODEC_ID_GIF,   "image/gif",  "gif",  false},
  {AV_CODEC_ID_WEBP,  "image/webp", "webp", false},
  {AV_CODEC_ID_TIFF,  "image/tiff", "tif",  false},
};
// clang-format on

TPictureHolding HoldingOf(const AVOutputFormat* format) {
  for (const TPictureFormat& f : kPictureFormats)
    if (strcmp(format->name, f.Muxer) == 0) return f.Holding;
  return phNone;
}

const TPictureType* TypeOf(AVCodecID codec) {
  for (const TPictureType& t : kPictureTypes)
    if (t.Codec == codec) return &t;
  return nullptr;
}

bool IsPicture(const AVStream* st) {
  return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0;
}

void AddPictureStream(AVFormatContext* oc, const AVStream* source, TOutputFile& out) {
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  if (ff::avcodec_parameters_copy(st->codecpar, source->codecpar) < 0)
    throw FFmpegException("Could not copy the parameters of an attached picture");
  st->codecpar->codec_tag = 0;
  st->disposition = AV_DISPOSITION_ATTACHED_PIC;
  st->time_base = {1, 90000};
  ff::av_dict_copy(&st->metadata, source->metadata, 0);  // description and picture type
  // A picture of a container without types (an MP4 cover) is the front cover.
  ff::av_dict_set(&st->metadata, "comment", kPictureTypeNames[kFrontCover], AV_DICT_DONT_OVERWRITE);
  TPacketPtr packet(ff::av_packet_clone(&source->attached_pic));
  if (!packet) throw FFmpegException("Could not copy an attached picture");
  out.Pictures.push_back({st, std::move(packet)});
}

void AddPictureAttachment(AVFormatContext* oc, const AVStream* source, const TPictureType& type,
                          int number) {
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  const AVPacket& pic = source->attached_pic;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
  par->codec_id = type.Codec;
  par->extradata = static_cast<uint8_t*>(ff::av_mallocz(pic.size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) throw FFmpegException("Could not copy an attached picture");
  memcpy(par->extradata, pic.data, pic.size);
  par->extradata_size = pic.size;
  ff::av_dict_copy(&st->metadata, source->metadata, 0);
  // The usual name of a front cover; the reader shows an image attachment as the cover.
  std::string name = number == 0 ? "cover" : "cover" + std::to_string(number + 1);
  ff::av_dict_set(&st->metadata, "filename", (name + "." + type.Ext).c_str(), 0);
  ff::av_dict_set(&st->metadata, "mimetype", type.MimeType, 0);
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

void AppendBigEndian(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) *out += static_cast<char>((v >> shift) & 0xff);
}

// A picture without a known type is taken for the front cover, as players show it.
uint32_t PictureTypeNumber(const AVDictionary* metadata) {
  const AVDictionaryEntry* e = ff::av_dict_get(metadata, "comment", nullptr, 0);
  if (e)
    for (uint32_t i = 0; i < std::size(kPictureTypeNames); ++i)
      if (ff::av_strcasecmp(e->value, kPictureTypeNames[i]) == 0) return i;
  return kFrontCover;
}

// The FLAC picture block that Ogg's comments carry under "METADATA_BLOCK_PICTURE", on each
// stream's comments (the muxer's copy of the file's tags would keep only one of several).
void AddPictureComment(TOutputFile& out, const AVStream* source, const TPictureType& type) {
  const AVDictionaryEntry* title = ff::av_dict_get(source->metadata, "title", nullptr, 0);
  std::string description = title ? title->value : "";
  std::string block;
  AppendBigEndian(&block, PictureTypeNumber(source->metadata));
  AppendBigEndian(&block, static_cast<uint32_t>(strlen(type.MimeType)));
  block += type.MimeType;
  AppendBigEndian(&block, static_cast<uint32_t>(description.size()));
  block += description;
  AppendBigEndian(&block, static_cast<uint32_t>(source->codecpar->width));
  AppendBigEndian(&block, static_cast<uint32_t>(source->codecpar->height));
  AppendBigEndian(&block, 0);  // colour depth: not known
  AppendBigEndian(&block, 0);  // palette size: none
  const AVPacket& pic = source->attached_pic;
  AppendBigEndian(&block, static_cast<uint32_t>(pic.size));
  block.append(reinterpret_cast<const char*>(pic.data), pic.size);
  std::string text = Base64(block);
  for (TOutputStream& s : out.Streams)
    ff::av_dict_set(&s.Stream->metadata, "METADATA_BLOCK_PICTURE", text.c_str(), AV_DICT_MULTIKEY);
}

}  // namespace

void TCustomFFmpeg::AddPictureStreams() {
  // A user's stream maps name every stream; a joined output takes no picture of its own.
  if (FJoinMode || !FOpt.StreamMaps.empty() || Foutput_files.empty()) return;
  TOutputFile& out = *Foutput_files.back();
  AVFormatContext* oc = out.Context.get();
  TPictureHolding holding = HoldingOf(oc->oformat);
  if (holding == phNone) return;
  std::vector<const AVStream*> sources;
  for (int f = 0; f < InputCount(); ++f) {
    AVFormatContext* ic = InputContext(f);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      const TPictureType* type = TypeOf(ic->streams[s]->codecpar->codec_id);
      if (IsPicture(ic->streams[s]) && type && (holding != phCoverAtom || type->CoverAtom))
        sources.push_back(ic->streams[s]);
    }
  }
  if (holding == phPictureComment && sources.size() > 1) {
    // The muxer keeps one comment of a name: the front cover, else the first picture.
    auto front = std::find_if(sources.begin(), sources.end(), [](const AVStream* st) {
      return PictureTypeNumber(st->metadata) == kFrontCover;
    });
    sources = {front != sources.end() ? *front : sources.front()};
  }
  int number = 0;
  for (const AVStream* source : sources) {
    const TPictureType& type = *TypeOf(source->codecpar->codec_id);
    if (holding == phAttachment)
      AddPictureAttachment(oc, source, type, number++);
    else if (holding == phPictureComment)
      AddPictureComment(out, source, type);
    else
      AddPictureStream(oc, source, out);
  }
}

void TOutputFile::WritePictures(const void* sender) {
  for (TPicture& p : Pictures) {
    TPacketPtr packet(ff::av_packet_clone(p.Packet.get()));
    if (!packet) continue;
    packet->stream_index = p.Stream->index;
    packet->pts = packet->dts = 0;
    packet->duration = 0;
    packet->flags |= AV_PKT_FLAG_KEY;
    int r = ff::av_interleaved_write_frame(Context.get(), packet.get());
    if (r < 0)
      FFLogger().LogFmt(sender, llWarning, "Could not write the attached picture of stream #%d",
                        p.Stream->index);
  }
  Pictures.clear();  // written: the muxer holds what it needs
}
