// The marker for a missing time, shared by the probe and the converter.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

// "No value" for every time field: the libraries' no-timestamp constant.
constexpr int64_t kNoTime = AV_NOPTS_VALUE;
