// The ends of a video filter graph, set up alike by every graph of the program: a "buffer"
// source fed with pictures of one shape, a "buffersink" (held to one pixel format when one is
// given), and a filter text parsed in between. Each returns the library's error code (< 0) on
// failure; the graph owns what is made.
#pragma once

#include <string>

#include "base/AVLibs.h"

// The pictures a buffer source is fed with.
struct TVideoSourceShape {
  int Width = 0, Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  AVRational TimeBase{1, AV_TIME_BASE};
  AVRational SampleAspect{0, 1};  // anything not positive is taken as unknown (0/1)
};

int CreateVideoSource(AVFilterGraph* graph, const char* name, const TVideoSourceShape& shape,
                      AVFilterContext** source);
// format AV_PIX_FMT_NONE: the sink takes any format.
int CreateVideoSink(AVFilterGraph* graph, const char* name, AVPixelFormat format,
                    AVFilterContext** sink);
// Joins from's first output to to's first input through the filters of the text (named "in"
// and "out" in it), or directly when the text is empty.
int ConnectFilters(AVFilterGraph* graph, AVFilterContext* from, AVFilterContext* to,
                   const std::string& filters);
