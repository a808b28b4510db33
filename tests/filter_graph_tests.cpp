// The ends of a video filter graph shared by the GIF writer, the converter and the player: a
// picture of a known shape goes in, and what comes out has the shape the filter text and the
// sink's format make of it. Texts that do not make a whole graph fail without leaking what the
// parse left unconnected (the sanitizer build checks that).
#include <gtest/gtest.h>

#include "base/AVHolders.h"
#include "base/FFmpegLoader.h"
#include "base/FilterGraph.h"

namespace {

struct TGraphCase {
  const char* filters;
  AVPixelFormat sinkFormat;  // AV_PIX_FMT_NONE: any
  AVRational sampleAspect;
  int outWidth, outHeight;
  AVPixelFormat outFormat;
};

// The source: 64 × 48 BGR24 pictures on a 1/90000 time base.
class FilterGraph : public testing::TestWithParam<TGraphCase> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().Load(kEngineLibraries)) << FFLoader().LastErrMsg();
  }
  // Builds and configures the graph; the library's error code on failure.
  int Build(const std::string& filters, AVPixelFormat sinkFormat, AVRational sar) {
    graph.reset(ff::avfilter_graph_alloc());
    TVideoSourceShape shape;
    shape.Width = 64;
    shape.Height = 48;
    shape.Format = AV_PIX_FMT_BGR24;
    shape.TimeBase = {1, 90000};
    shape.SampleAspect = sar;
    int ret = CreateVideoSource(graph.get(), "src", shape, &source);
    if (ret >= 0) ret = CreateVideoSink(graph.get(), "out", sinkFormat, &sink);
    if (ret >= 0) ret = ConnectFilters(graph.get(), source, sink, filters);
    if (ret >= 0) ret = ff::avfilter_graph_config(graph.get(), nullptr);
    return ret;
  }
  TFilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

TEST_P(FilterGraph, APictureComesOutInTheShapeTheTextAndTheSinkMake) {
  const TGraphCase& c = GetParam();
  ASSERT_GE(Build(c.filters, c.sinkFormat, c.sampleAspect), 0) << c.filters;
  AVRational tb = ff::av_buffersink_get_time_base(sink);
  EXPECT_EQ(tb.num, 1);
  EXPECT_EQ(tb.den, 90000);

  TFramePtr in(ff::av_frame_alloc());
  in->width = 64;
  in->height = 48;
  in->format = AV_PIX_FMT_BGR24;
  in->pts = 4500;
  ASSERT_GE(ff::av_frame_get_buffer(in.get(), 0), 0);
  ASSERT_GE(ff::av_buffersrc_add_frame(source, in.get()), 0);
  ASSERT_GE(ff::av_buffersrc_add_frame(source, nullptr), 0);
  TFramePtr out(ff::av_frame_alloc());
  ASSERT_GE(ff::av_buffersink_get_frame(sink, out.get()), 0);
  EXPECT_EQ(out->width, c.outWidth);
  EXPECT_EQ(out->height, c.outHeight);
  EXPECT_EQ(out->format, c.outFormat);
  EXPECT_EQ(out->pts, 4500);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, FilterGraph, testing::Values(
  //          filters                    sink format         aspect   out w × h  out format
  TGraphCase{"",                         AV_PIX_FMT_YUV420P, {1, 1},  64, 48,    AV_PIX_FMT_YUV420P},
  TGraphCase{"",                         AV_PIX_FMT_NONE,    {0, 1},  64, 48,    AV_PIX_FMT_BGR24},
  TGraphCase{"hflip,scale=32:24",        AV_PIX_FMT_YUV420P, {0, 0},  32, 24,    AV_PIX_FMT_YUV420P},
  TGraphCase{"[in]crop=16:8[out]",       AV_PIX_FMT_NONE,    {-1, 2}, 16, 8,     AV_PIX_FMT_BGR24},
  TGraphCase{"split[a][b];[a][b]hstack", AV_PIX_FMT_YUV420P, {4, 3},  128, 48,   AV_PIX_FMT_YUV420P}));
// clang-format on

TEST_F(FilterGraph, TextsThatMakeNoWholeGraphFail) {
  for (const char* text :
       {"nosuchfilter", "format=pix_fmts=nosuchformat", "split[a][b]", "[in]null[x];[y]null[out]"})
    EXPECT_LT(Build(text, AV_PIX_FMT_YUV420P, {1, 1}), 0) << text;
}

TEST(LoadAVLibs, AFailedLoadLeavesTheLoadersReasonThenTheSystemsLibrariesServe) {
  FFLoader().Unload(kAllLibraries);
  std::string err;
  EXPECT_FALSE(LoadAVLibs(FAKELIB_DIR, {avUtil}, err));
  EXPECT_EQ(err.rfind("Load function av_version_info@libavutil.so.57", 0), 0u) << err;
  EXPECT_FALSE(FFLoader().Loaded(avUtil));
  err.clear();
  EXPECT_TRUE(LoadAVLibs("", {avUtil, avCodec}, err)) << err;
  EXPECT_TRUE(err.empty());
  EXPECT_EQ(FFLoader().LibraryPath(), "");
  EXPECT_TRUE(FFLoader().Loaded(avCodec));
}

}  // namespace
