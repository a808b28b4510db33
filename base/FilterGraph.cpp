/*
 * Builds the ends of a filter graph through the library's graph calls. CreateFilter looks a filter
 * up by name and creates an instance in the graph, which owns it. CreateVideoSource turns the
 * shape into the buffer's option text, and CreateVideoSink optionally restricts the sink's pixel
 * formats. ConnectFilters either links the two pads directly or hands both ends to the graph
 * parser.
 */
#include "base/FilterGraph.h"

#include "base/AVHolders.h"
#include "base/FFmpegException.h"

namespace {

int CreateFilter(AVFilterGraph* graph, const char* filter, const char* name, const char* args,
                 AVFilterContext** ctx) {
  const AVFilter* f = ff::avfilter_get_by_name(filter);
  if (!f) return AVERROR_FILTER_NOT_FOUND;
  return ff::avfilter_graph_create_filter(ctx, f, name, args, nullptr, graph);
}

TFilterInOutPtr InOut(const char* name, AVFilterContext* ctx) {
  TFilterInOutPtr io(ff::avfilter_inout_alloc());
  if (!io) return io;
  io->name = ff::av_strdup(name);
  io->filter_ctx = ctx;
  io->pad_idx = 0;
  io->next = nullptr;
  return io;
}

}  // namespace

int CreateVideoSource(AVFilterGraph* graph, const char* name, const TVideoSourceShape& shape,
                      AVFilterContext** source) {
  AVRational sar = shape.SampleAspect;
  // Example: 640x480, time base 1/25 and SAR 0/1 give "video_size=640x480:pix_fmt=<format
  // number>:time_base=1/25:pixel_aspect=0/1".
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
  std::string args = StrFmt("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                            shape.Width, shape.Height, static_cast<int>(shape.Format),
                            shape.TimeBase.num, shape.TimeBase.den, sar.num, sar.den);
  return CreateFilter(graph, "buffer", name, args.c_str(), source);
}

int CreateVideoSink(AVFilterGraph* graph, const char* name, AVPixelFormat format,
                    AVFilterContext** sink) {
  int ret = CreateFilter(graph, "buffersink", name, nullptr, sink);
  if (ret < 0 || format == AV_PIX_FMT_NONE) return ret;
  // The pix_fmts option takes the format list as raw bytes, here a list of one.
  const AVPixelFormat formats[] = {format};
  return ff::av_opt_set_bin(*sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                            sizeof formats, AV_OPT_SEARCH_CHILDREN);
}

int ConnectFilters(AVFilterGraph* graph, AVFilterContext* from, AVFilterContext* to,
                   const std::string& filters) {
  if (filters.empty()) return ff::avfilter_link(from, 0, to, 0);
  TFilterInOutPtr outputs = InOut("in", from);
  TFilterInOutPtr inputs = InOut("out", to);
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  // Released because the parser takes both lists and replaces them; the holders take back the
  // replacements so they are freed.
  AVFilterInOut* ins = inputs.release();
  AVFilterInOut* outs = outputs.release();
  int ret = ff::avfilter_graph_parse_ptr(graph, filters.c_str(), &ins, &outs, nullptr);
  inputs.reset(ins);  // what the parse left unconnected
  outputs.reset(outs);
  return ret;
}
