/*
 * Turns a bitmap into a GIF file through a chain that SaveBitmapAsGif runs in order. FrameOf
 * copies the rows into a BGR24 frame, and PalettedFrame runs that single frame through a filter
 * graph to get a PAL8 frame. EncodeGif sends the PAL8 frame to the GIF encoder and keeps one
 * packet's bytes, and WriteWhole stores them under a temporary name and then renames it. Each
 * helper throws FFmpegException on failure and only SaveBitmapAsGif catches. All library objects
 * are local to one call, so no state is shared between saves.
 */
#include "media/GifWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/AVErrors.h"
#include "base/AVHolders.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FilterGraph.h"

namespace media {

namespace {

// The libraries the loader must have before any ff:: call here; SaveBitmapAsGif checks them first.
constexpr TLibraries kGifLibraries{avCodec, avFilter, avUtil};

// Turns a negative library return code into an exception with the step's name and the library's
// error text; zero and positive codes pass.
void Check(int ret, const char* what) {
  if (ret < 0) throw FFmpegException::Fmt("%s: %s", what, AVErrorText(ret).c_str());
}

TFramePtr FrameOf(const platform::TBitmap& picture) {
  TFramePtr frame(ff::av_frame_alloc());
  if (!frame) throw FFmpegException("av_frame_alloc() failed.");
  frame->format = AV_PIX_FMT_BGR24;
  frame->width = picture.Width();
  frame->height = picture.Height();
  Check(ff::av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer()");
  // Three bytes per BGR24 pixel, so a 100-pixel-wide picture copies 300 bytes a row; each row
  // lands at y × linesize because the frame's lines may be padded beyond that.
  const size_t rowBytes = static_cast<size_t>(picture.Width()) * 3;
  for (int y = 0; y < picture.Height(); ++y)
    std::copy_n(picture.ScanLine(y), rowBytes, frame->data[0] + y * frame->linesize[0]);
  // The one frame is the whole input of the graph, read against the source's time base.
  frame->pts = 0;
  return frame;
}

// The picture reduced to its own 256-colour palette.
TFramePtr PalettedFrame(TFramePtr frame) {
  TFilterGraphPtr graph(ff::avfilter_graph_alloc());
  if (!graph) throw FFmpegException("avfilter_graph_alloc() failed.");
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  TVideoSourceShape shape;
  shape.Width = frame->width;
  shape.Height = frame->height;
  shape.Format = AV_PIX_FMT_BGR24;
  shape.TimeBase = {1, 25};
  shape.SampleAspect = {1, 1};
  Check(CreateVideoSource(graph.get(), "in", shape, &source), "buffer");
  // AV_PIX_FMT_NONE leaves the sink's format to the graph, whose last filter is format=pal8.
  Check(CreateVideoSink(graph.get(), "out", AV_PIX_FMT_NONE, &sink), "buffersink");
  // split feeds one copy to palettegen, which builds a palette from the whole picture, and the
  // other to paletteuse, which maps it through that palette; reserve_transparent=0 keeps all
  // entries for colours.
  Check(ConnectFilters(graph.get(), source, sink,
                       "split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse,"
                       "format=pal8"),
        "palette filters");
  Check(ff::avfilter_graph_config(graph.get(), nullptr), "avfilter_graph_config()");

  // The palette is made at the end of the input, so the picture is followed by the end.
  Check(ff::av_buffersrc_add_frame(source, frame.get()), "av_buffersrc_add_frame()");
  Check(ff::av_buffersrc_add_frame(source, nullptr), "av_buffersrc_add_frame()");
  TFramePtr paletted(ff::av_frame_alloc());
  if (!paletted) throw FFmpegException("av_frame_alloc() failed.");
  // Takes the one output frame; in PAL8 the first plane holds the indices and the second the
  // palette.
  Check(ff::av_buffersink_get_frame(sink, paletted.get()), "av_buffersink_get_frame()");
  return paletted;
}

std::string EncodeGif(const AVFrame& paletted) {
  const AVCodec* encoder = ff::avcodec_find_encoder(AV_CODEC_ID_GIF);
  if (!encoder) throw FFmpegException("GIF encoder not found.");
  TCodecContextPtr ctx(ff::avcodec_alloc_context3(encoder));
  if (!ctx) throw FFmpegException("avcodec_alloc_context3() failed.");
  ctx->width = paletted.width;
  ctx->height = paletted.height;
  ctx->pix_fmt = AV_PIX_FMT_PAL8;
  ctx->time_base = {1, 25};
  Check(ff::avcodec_open2(ctx.get(), encoder, nullptr), "avcodec_open2()");
  TPacketPtr packet(ff::av_packet_alloc());
  if (!packet) throw FFmpegException("av_packet_alloc() failed.");
  Check(ff::avcodec_send_frame(ctx.get(), &paletted), "avcodec_send_frame()");
  // The null frame flushes the encoder, so the packet for the single frame can be received right
  // away.
  Check(ff::avcodec_send_frame(ctx.get(), nullptr), "avcodec_send_frame()");
  Check(ff::avcodec_receive_packet(ctx.get(), packet.get()), "avcodec_receive_packet()");
  // The bytes are copied out while the packet and the context still hold them.
  std::string bytes(reinterpret_cast<const char*>(packet->data), packet->size);
  ctx.reset();
  return bytes;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  // Writing beside the target and renaming leaves the target either untouched or wholly replaced.
  std::string temporary = path + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // close() flushes the stream, so checking it afterwards also catches errors from that last
    // write.
    file.close();
    if (!file) {
      std::remove(temporary.c_str());
      throw FFmpegException("Cannot write " + path);
    }
  }
  std::error_code ec;
  // The error_code form reports failure without throwing, so the temporary file is removed before
  // the exception goes out.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw FFmpegException("Cannot write " + path + ": " + ec.message());
  }
}

}  // namespace

bool SaveBitmapAsGif(const platform::TBitmap& picture, const std::string& path,
                     std::string& error) {
  try {
    if (picture.Empty()) throw FFmpegException("No picture to save.");
    if (!FFLoader().Loaded(kGifLibraries)) throw FFmpegException("libav not loaded.");
    std::string bytes = EncodeGif(*PalettedFrame(FrameOf(picture)));
    // An empty result counts as failure so no empty file replaces an existing one.
    if (bytes.empty()) throw FFmpegException("The GIF encoder gave no data.");
    WriteWhole(path, bytes);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace media
