/*
 * Reverses the row order in place for up to three planes, stopping at the first absent plane and
 * swapping whole linesize-wide rows through one buffer. Chroma height rounds up, so 5 rows with
 * log2_chroma_h 1 give 3 chroma rows.
 */
#include "media/player/PictureQueue.h"

#include <algorithm>
#include <vector>

namespace player {

void FlipVertically(AVFrame* frame) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!desc) return;
  std::vector<uint8_t> row;
  for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
    int h = plane == 0 ? frame->height : -((-frame->height) >> desc->log2_chroma_h);
    int w = std::abs(frame->linesize[plane]);
    row.resize(w);
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* a = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      uint8_t* b = frame->data[plane] + static_cast<ptrdiff_t>(h - 1 - y) * frame->linesize[plane];
      std::copy(a, a + w, row.data());
      std::copy(b, b + w, a);
      std::copy(row.data(), row.data() + w, b);
    }
  }
}

}  // namespace player
