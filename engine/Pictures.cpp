// Attached pictures (front covers and the like) carried from the inputs into outputs whose
// container holds them: as a picture stream written once after the header (FLAC, MP3, MP4 and
// the QuickTime family) or as a file attachment (Matroska).
#include <cstring>

#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"

namespace {

// How a container holds a picture: a picture stream of any image type, a picture stream that
// the QuickTime family keeps as its cover atom (JPEG, PNG or BMP only), a file attachment.
enum TPictureHolding { phNone, phPacket, phCoverAtom, phAttachment };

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

}  // namespace

void TCustomFFmpeg::AddPictureStreams() {
  // A user's stream maps name every stream; a joined output takes no picture of its own.
  if (FJoinMode || !FOpt.StreamMaps.empty() || Foutput_files.empty()) return;
  TOutputFile& out = *Foutput_files.back();
  AVFormatContext* oc = out.Context.get();
  TPictureHolding holding = HoldingOf(oc->oformat);
  if (holding == phNone) return;
  int number = 0;
  for (int f = 0; f < InputCount(); ++f) {
    AVFormatContext* ic = InputContext(f);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      const AVStream* source = ic->streams[s];
      if (!IsPicture(source)) continue;
      const TPictureType* type = TypeOf(source->codecpar->codec_id);
      if (!type || (holding == phCoverAtom && !type->CoverAtom)) continue;
      if (holding == phAttachment)
        AddPictureAttachment(oc, source, *type, number++);
      else
        AddPictureStream(oc, source, out);
    }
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
