// The video path of a run: the filter graph, or cropping and scaling without one; the video
// sync methods with drops and duplicates; mid-stream size changes; encoding.
#include <cmath>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FilterGraph.h"
#include "engine/Transcode.h"

namespace {

// Looks up the filter by name and creates one instance of it in the graph under the given name.
// Empty args are passed as null, so the filter keeps its defaults. An unknown filter name or
// rejected options both throw the same generic error.
AVFilterContext* CreateFilter(AVFilterGraph* graph, const char* filter, const char* name,
                              const std::string& args) {
  AVFilterContext* ctx = nullptr;
  const AVFilter* f = ff::avfilter_get_by_name(filter);
  if (!f || ff::avfilter_graph_create_filter(&ctx, f, name, args.empty() ? nullptr : args.c_str(),
                                             nullptr, graph) < 0)
    throw FFmpegException("Error opening filters!");
  return ctx;
}

// Joins output pad 0 of from to input pad 0 of to. Every filter linked here has a single video pad
// each way.
void Link(AVFilterContext* from, AVFilterContext* to) {
  if (ff::avfilter_link(from, 0, to, 0) < 0) throw FFmpegException("Error opening filters!");
}

}  // namespace

// --- Set-up

void TTranscodeRun::SetupVideo(TRunOutputStream& ost, TRunInputStream& ist) {
  const AVCodecParameters* par = ist.Stream->codecpar;
  if (par->format == AV_PIX_FMT_NONE)
    throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
  ost.Video = std::make_unique<TVideoState>();
  TVideoState& v = *ost.Video;
  AVCodecContext* enc = ost.Encoder.get();
  v.TopBand = FOpt.FrameTopBand;
  v.BottomBand = FOpt.FrameBottomBand;
  v.LeftBand = FOpt.FrameLeftBand;
  v.RightBand = FOpt.FrameRightBand;
  // An unset encoder size defaults to the input size less the bands. For example, a 720x576 input
  // with top and bottom bands of 8 gives 720x560.
  if (enc->width <= 0 || enc->height <= 0) {
    enc->width = par->width - v.LeftBand - v.RightBand;
    enc->height = par->height - v.TopBand - v.BottomBand;
  }
  const bool variableRate = ost.File->Context->oformat->flags & AVFMT_VARIABLE_FPS;
  // An explicit option wins. Otherwise formats flagged for variable frame rate get 2 and all
  // others get 1. VideoFrameCount reads 0 as passing pictures through, 1 as dropping and
  // duplicating to a constant rate, and 2 as dropping or jumping ahead without duplicating.
  v.Sync = FOpt.VideoSync >= 0 ? FOpt.VideoSync : (variableRate ? 2 : 1);
  v.Filtered.reset(ff::av_frame_alloc());
  v.Cropped.reset(ff::av_frame_alloc());
  v.EncodeRef.reset(ff::av_frame_alloc());
  if (!v.Filtered || !v.Cropped || !v.EncodeRef) throw FFmpegException("Out of memory");

  const AVPixelFormat fmt = static_cast<AVPixelFormat>(par->format);
  // With filters, the graph decides the output size, so the encoder takes the size the sink
  // reports after configuration.
  if (C.UseFilters()) {
    BuildFilterGraph(ost, par->width, par->height, fmt, ist.Stream->sample_aspect_ratio);
    enc->width = v.GraphWidth;
    enc->height = v.GraphHeight;
    return;
  }
  // Cropping and scaling: the picture and the scaler are made now, so a format the scaler
  // cannot handle fails before anything is written.
  const int w = par->width - v.LeftBand - v.RightBand, h = par->height - v.TopBand - v.BottomBand;
  // No scaler is made when cropping already gives the encoder's size and format. ScalePicture
  // still creates one later if a picture stops matching.
  if (w == enc->width && h == enc->height && fmt == enc->pix_fmt) return;
  v.TempPicture.reset(ff::av_frame_alloc());
  AVFrame* temp = v.TempPicture.get();
  if (!temp) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  temp->width = enc->width;
  temp->height = enc->height;
  temp->format = enc->pix_fmt;
  if (ff::av_frame_get_buffer(temp, 0) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  // The scaler's source is the cropped size. ScalePicture refetches the context from each
  // picture's real size.
  v.Scaler.reset(ff::sws_getContext(w, h, fmt, enc->width, enc->height, enc->pix_fmt,
                                    C.ScalerFlags(), nullptr, nullptr, nullptr));
  if (!v.Scaler) throw FFmpegException("Cannot get resampling context");
}

// --- Filter graph: "src" (buffer) → crop → scale → the parsed text → "out" (buffersink)

void TTranscodeRun::BuildFilterGraph(TRunOutputStream& ost, int width, int height,
                                     AVPixelFormat fmt, AVRational sar) {
  TVideoState& v = *ost.Video;
  AVCodecContext* enc = ost.Encoder.get();
  v.Graph.reset(ff::avfilter_graph_alloc());
  AVFilterGraph* graph = v.Graph.get();
  if (!graph) throw FFmpegException("Error opening filters!");
  const int flags = C.ScalerFlags();
  // These flags also reach any scale filters the graph inserts by itself during configuration, so
  // they match the explicit scale filter.
  graph->scale_sws_opts = ff::av_strdup(StrFmt("flags=0x%X", flags).c_str());

  TVideoSourceShape shape;
  shape.Width = width;
  shape.Height = height;
  shape.Format = fmt;
  shape.SampleAspect = sar;
  // The source is shaped like the input picture. The sink only accepts the encoder's pixel format,
  // so the graph converts to it.
  if (CreateVideoSource(graph, "src", shape, &v.GraphSource) < 0 ||
      CreateVideoSink(graph, "out", enc->pix_fmt, &v.GraphSink) < 0)
    throw FFmpegException("Error opening filters!");

  AVFilterContext* last = v.GraphSource;
  const int w = width - v.LeftBand - v.RightBand, h = height - v.TopBand - v.BottomBand;
  // Crop keeps a w x h window at x = LeftBand, y = TopBand. For example, 720 wide with left and
  // right bands of 16 gives w = 688 at x = 16.
  if (v.TopBand || v.BottomBand || v.LeftBand || v.RightBand) {
    AVFilterContext* crop = CreateFilter(
        graph, "crop", "crop", StrFmt("w=%d:h=%d:x=%d:y=%d", w, h, v.LeftBand, v.TopBand));
    Link(last, crop);
    last = crop;
  }
  // A scale filter is added only when the cropped size differs from the encoder's size. A format
  // change alone is left to the sink's format constraint.
  if (w != enc->width || h != enc->height) {
    AVFilterContext* scale = CreateFilter(
        graph, "scale", "scale", StrFmt("w=%d:h=%d:flags=0x%X", enc->width, enc->height, flags));
    Link(last, scale);
    last = scale;
  }
  // The user's filter text is attached between the last filter and the sink. Configuring the graph
  // then checks the links and negotiates the formats.
  if (ConnectFilters(graph, last, v.GraphSink, FOpt.VideoFilters) < 0 ||
      ff::avfilter_graph_config(graph, nullptr) < 0)
    throw FFmpegException("Error opening filters!");
  // The input shape is kept so FilterVideo can spot changes. The output size is read from the sink
  // because user filters may change it.
  v.GraphInWidth = width;
  v.GraphInHeight = height;
  v.GraphInFormat = fmt;
  v.GraphWidth = ff::av_buffersink_get_w(v.GraphSink);
  v.GraphHeight = ff::av_buffersink_get_h(v.GraphSink);
}

void TTranscodeRun::FilterVideo(TRunOutputStream& ost, TRunInputStream& ist, AVFrame* picture) {
  TVideoState& v = *ost.Video;
  // A change of size or format rebuilds the graph, but only a size change is logged. Pictures the
  // old graph already has ready are encoded first.
  if (picture->width != v.GraphInWidth || picture->height != v.GraphInHeight ||
      picture->format != v.GraphInFormat) {
    if (picture->width != v.GraphInWidth || picture->height != v.GraphInHeight)
      Log(llInfo, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
          ist.StreamIndex, picture->width, picture->height,
          ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format)));
    DrainFilterGraph(ost, ist, false);
    BuildFilterGraph(ost, picture->width, picture->height,
                     static_cast<AVPixelFormat>(picture->format), picture->sample_aspect_ratio);
  }
  // With KEEP_REF the graph takes its own reference, so the caller's picture stays valid.
  if (ff::av_buffersrc_add_frame_flags(v.GraphSource, picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    throw FFmpegException("Error while filtering");
  DrainFilterGraph(ost, ist, false);
}

// Encodes every picture the graph has ready; with flush the graph's input ends first.
void TTranscodeRun::DrainFilterGraph(TRunOutputStream& ost, TRunInputStream& ist, bool flush) {
  TVideoState& v = *ost.Video;
  // On flush, a null frame ends the graph's input so it releases the pictures it still holds.
  if (flush && ff::av_buffersrc_add_frame_flags(v.GraphSource, nullptr, 0) < 0)
    throw FFmpegException("Error while filtering");
  AVFrame* f = v.Filtered.get();
  const AVRational tb = ff::av_buffersink_get_time_base(v.GraphSink);
  for (;;) {
    int r = ff::av_buffersink_get_frame(v.GraphSink, f);
    // EAGAIN (more input needed) and EOF (after a flush) both end the loop normally.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) throw FFmpegException("Error while filtering");
    // The pts moves from the sink's time base to AV_TIME_BASE microseconds, the unit FStartTime
    // uses. For example, pts 50 at 1/25 becomes 2,000,000.
    if (f->pts != AV_NOPTS_VALUE) f->pts = ff::av_rescale_q(f->pts, tb, AV_TIME_BASE_Q);
    DoVideoOut(ost, ist, f);
    // Unreferencing the frame returns it empty, ready for the next av_buffersink_get_frame.
    ff::av_frame_unref(f);
  }
}

// --- One picture to the encoder

void TTranscodeRun::DoVideoOut(TRunOutputStream& ost, TRunInputStream& ist, AVFrame* picture) {
  // This is seconds since the start. For example, pts 3,000,000 with FStartTime 1,000,000 gives
  // 2.0 s.
  const double t = (picture->pts - FStartTime) / static_cast<double>(AV_TIME_BASE);
  int n = VideoFrameCount(ost, t);
  if (n <= 0) return;
  AVFrame* out = picture;
  // Without a graph, cropping happens here; with a graph, the crop filter has already done it.
  // ScalePicture returns a graph picture unchanged when it already matches the encoder.
  if (!ost.Video->Graph) {
    NoteSourceChange(ost, ist, picture);
    out = CropPicture(ost, picture);
  }
  out = ScalePicture(ost, out);
  // Post hooks see the final picture once, before any duplicates are written.
  ApplyPostHooks(out, picture->pts);
  for (int i = 0; i < n; ++i) EncodeVideo(ost, out);
}

// How many times the picture is written (0: dropped), by the sync method.
int TTranscodeRun::VideoFrameCount(TRunOutputStream& ost, double syncTime) {
  TVideoState& v = *ost.Video;
  // This is the picture's position in encoder time base units. For example, 2.0 s at 1/25 gives
  // 50.
  const double position = syncTime / av_q2d(ost.Encoder->time_base);
  int n = 1;
  if (v.Sync == 0) {
    int64_t pts = std::llround(position);
    // Frames must go forward; one that does not is dropped.
    if (ost.FrameNumber > 0 && pts < ost.SyncOpts)
      n = 0;
    else
      ost.SyncOpts = pts;
  } else {
    // Delta is how far the picture lies beyond the next output pts. Under sync 1, SyncOpts 48 and
    // position 51.4 give delta 3.4, so n = 3 with pts 48, 49 and 50. Under sync 2, a delta above
    // 0.6 moves SyncOpts to 51 instead of duplicating.
    const double delta = position - static_cast<double>(ost.SyncOpts);
    if (delta < -1.1) {
      n = 0;
    } else if (v.Sync == 2) {
      if (delta <= -0.6)
        n = 0;
      else if (delta > 0.6)
        ost.SyncOpts = std::llround(position);
    } else if (delta > 1.1) {
      n = static_cast<int>(std::llround(delta));
    }
  }
  if (n == 0) {
    ++FDropFrames;
    if (FOpt.Verbose > 2) Log(llVerbose, "*** drop!");
    return 0;
  }
  if (n > 1) {
    CheckOutputTime(static_cast<int64_t>(syncTime * AV_TIME_BASE));
    FDupFrames += n - 1;
    if (FOpt.Verbose > 2) Log(llVerbose, "*** %d dup!", n - 1);
  }
  // The count is capped by the frame limit. For example, with a limit of 100 and FrameNumber 99, n
  // = 3 becomes 1. At or past the limit it returns 0, which is not counted as a drop.
  int64_t left = FOpt.MaxFrames[AVMEDIA_TYPE_VIDEO] - ost.FrameNumber;
  return static_cast<int>(std::min<int64_t>(n, std::max<int64_t>(left, 0)));
}

// A change of the decoded size is logged once per change; the scaler follows by itself.
void TTranscodeRun::NoteSourceChange(TRunOutputStream& ost, TRunInputStream& ist,
                                     const AVFrame* picture) {
  TVideoState& v = *ost.Video;
  // The first picture finds SourceWidth at 0, so it only records the size.
  const bool changed =
      v.SourceWidth && (picture->width != v.SourceWidth || picture->height != v.SourceHeight);
  if (changed)
    Log(llInfo, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
        ist.StreamIndex, picture->width, picture->height,
        ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format)));
  v.SourceWidth = picture->width;
  v.SourceHeight = picture->height;
}

AVFrame* TTranscodeRun::CropPicture(TRunOutputStream& ost, AVFrame* picture) {
  TVideoState& v = *ost.Video;
  if (!v.TopBand && !v.BottomBand && !v.LeftBand && !v.RightBand) return picture;
  AVFrame* c = v.Cropped.get();
  // The reference shares the picture's buffers. Cropping then moves the data pointers and shrinks
  // the size without copying. UNALIGNED keeps the exact band offsets even when the pointers end up
  // unaligned.
  ff::av_frame_unref(c);
  if (ff::av_frame_ref(c, picture) < 0) throw FFmpegException("error cropping picture");
  c->crop_top = v.TopBand;
  c->crop_bottom = v.BottomBand;
  c->crop_left = v.LeftBand;
  c->crop_right = v.RightBand;
  if (ff::av_frame_apply_cropping(c, AV_FRAME_CROP_UNALIGNED) < 0)
    throw FFmpegException("error cropping picture");
  return c;
}

// The picture in the encoder's size and pixel format.
AVFrame* TTranscodeRun::ScalePicture(TRunOutputStream& ost, AVFrame* picture) {
  TVideoState& v = *ost.Video;
  AVCodecContext* enc = ost.Encoder.get();
  if (picture->width == enc->width && picture->height == enc->height &&
      picture->format == enc->pix_fmt)
    return picture;
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(picture->format);
  // A matching context is reused; otherwise the old one is freed and a new one made. release()
  // hands ownership in, so the old context is not freed twice.
  v.Scaler.reset(ff::sws_getCachedContext(v.Scaler.release(), picture->width, picture->height, fmt,
                                          enc->width, enc->height, enc->pix_fmt, C.ScalerFlags(),
                                          nullptr, nullptr, nullptr));
  if (!v.Scaler) throw FFmpegException("Cannot get resampling context");
  if (!v.TempPicture) {
    v.TempPicture.reset(ff::av_frame_alloc());
    if (!v.TempPicture) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  }
  AVFrame* temp = v.TempPicture.get();
  // The buffer is allocated once at the encoder's size, which does not change afterwards.
  if (!temp->buf[0]) {
    temp->width = enc->width;
    temp->height = enc->height;
    temp->format = enc->pix_fmt;
    if (ff::av_frame_get_buffer(temp, 0) < 0)
      throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  }
  // The encoder may still hold the last one.
  if (ff::av_frame_make_writable(temp) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  ff::sws_scale(v.Scaler.get(), picture->data, picture->linesize, 0, picture->height, temp->data,
                temp->linesize);
  ff::av_frame_copy_props(temp, picture);
  return temp;
}

void TTranscodeRun::EncodeVideo(TRunOutputStream& ost, AVFrame* picture) {
  TVideoState& v = *ost.Video;
  // Sending a fresh reference lets pts, picture type and flags be rewritten without touching the
  // caller's picture. The pts becomes the SyncOpts counter, in encoder time base.
  AVFrame* ref = v.EncodeRef.get();
  ff::av_frame_unref(ref);
  if (ff::av_frame_ref(ref, picture) < 0) throw FFmpegException("Video encoding failed");
  ref->pts = ost.SyncOpts;
  // Clearing picture type and key frame leaves those choices to the encoder.
  ref->pict_type = AV_PICTURE_TYPE_NONE;
  ref->key_frame = 0;
  if (FOpt.TopFieldFirst >= 0) ref->top_field_first = FOpt.TopFieldFirst;
  if (!FOpt.SameQuality) ref->quality = 0;
  int r = ff::avcodec_send_frame(ost.Encoder.get(), ref);
  ff::av_frame_unref(ref);
  if (r < 0) throw FFmpegException("Video encoding failed");
  // The counters advance only after a successful send, so duplicates get consecutive pts.
  // ReceivePackets then collects any packets that are ready.
  ++ost.SyncOpts;
  ++ost.FrameNumber;
  ReceivePackets(ost);
}
