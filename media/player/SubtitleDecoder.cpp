/*
 * Decodes bitmap subtitle packets on the component's own thread into a ring of subpictures, and
 * lets the play thread drop the ones that have expired and blend the current one into YUV 4:2:0
 * pictures. Main reserves a write slot under the ring's lock, decodes outside it, and pushes under
 * the lock again. AdvanceSubtitles and BlendSubtitle work on the front slot under the same lock.
 * Stop sets FChanged, so the next AdvanceSubtitles empties the ring.
 */
#include "media/player/SubtitleDecoder.h"

#include <chrono>
#include <cmath>

namespace player {

namespace {

// Studio-range BT.601.
void RGBAToYUVA(uint32_t rgba, uint8_t& y, uint8_t& u, uint8_t& v, uint8_t& a) {
  int r = (rgba >> 16) & 0xff, g = (rgba >> 8) & 0xff, b = rgba & 0xff;
  a = static_cast<uint8_t>(rgba >> 24);
  y = static_cast<uint8_t>(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
  u = static_cast<uint8_t>(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
  v = static_cast<uint8_t>(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
}

// Rewrites the palette in place, with alpha kept in the top byte and Y, U, V in the next three,
// which is the layout BlendSubtitle reads back. A rect without a palette is left as it is.
void PaletteToYUVA(AVSubtitleRect* rect) {
  if (!rect->data[1]) return;
  auto* pal = reinterpret_cast<uint32_t*>(rect->data[1]);
  for (int i = 0; i < rect->nb_colors; ++i) {
    uint8_t y, u, v, a;
    RGBAToYUVA(pal[i], y, u, v, a);
    pal[i] = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y) << 16 |
             static_cast<uint32_t>(u) << 8 | v;
  }
}

}  // namespace

void TSubtitleDecoder::Start() {
  FThread = std::thread([this] { Main(); });
}

// Setting FChanged first makes SubtitlesShown false at once. The notify under the lock wakes a
// Main that is waiting for room; Close has already aborted the queue, so Main breaks out.
void TSubtitleDecoder::Stop() {
  FChanged = 1;
  {
    std::lock_guard lock(FSubpictures.Lock());
    FSubpictures.Cond().notify_all();
  }
  if (FThread.joinable()) FThread.join();
}

void TSubtitleDecoder::Main() {
  TPacketPtr pkt(ff::av_packet_alloc());
  TPacketQueue& packets = Queue();
  for (;;) {
    // While paused, the thread idles in 10 ms steps unless seek_paused is set or the queue is
    // aborted.
    while (Control.paused && !Control.seek_paused && !packets.Aborted())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A negative result means the queue was aborted, and that ends the thread.
    if (packets.Get(pkt.get(), true) < 0) break;
    if (IsFlushPacket(pkt.get())) {
      ff::avcodec_flush_buffers(Decoder());
      continue;
    }
    if (IsEmptyPacket(pkt.get())) continue;
    TSubPicture* sp;
    {
      std::unique_lock lock(FSubpictures.Lock());
      // Waits for a free slot among kSubpictureQueueSize. The abort check lets Stop's notify end
      // the wait.
      FSubpictures.Cond().wait(
          lock, [&] { return FSubpictures.Size() < kSubpictureQueueSize || packets.Aborted(); });
      if (packets.Aborted()) break;
      sp = &FSubpictures.WriteSlot();
    }
    // The reserved slot is filled outside the lock and is only counted once Push runs under it.
    sp->sub.reset();
    int got = 0;
    // Seconds from the stream time base; a missing pts gives 0. Example: pts 180000 at 1/90000
    // gives 2.0 s.
    double pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(Stream()->time_base) : 0;
    TSubtitlePtr sub(new AVSubtitle{});
    int ret = ff::avcodec_decode_subtitle2(Decoder(), sub.get(), &got, pkt.get());
    ff::av_packet_unref(pkt.get());
    // Decode failures, packets that yield no subtitle, and non-bitmap subtitles (format not 0)
    // leave the slot unpushed.
    if (ret < 0 || !got || sub->format != 0) continue;
    for (unsigned i = 0; i < sub->num_rects; ++i) PaletteToYUVA(sub->rects[i]);
    sp->sub = std::move(sub);
    sp->pts = pts;
    std::lock_guard lock(FSubpictures.Lock());
    FSubpictures.Push();
  }
}

// Takes the time of the picture about to be shown. After a close, it empties the ring once and
// returns. Otherwise it pops at most one subpicture: when its end has passed, or when the next
// one's start is reached. Display times are in milliseconds after pts. Example: pts 10 s with
// end_display_time 2500 is dropped once videoPts exceeds 12.5.
void TSubtitleDecoder::AdvanceSubtitles(double videoPts) {
  if (!Stream()) return;
  std::lock_guard lock(FSubpictures.Lock());
  if (FChanged) {
    while (FSubpictures.Size() > 0) {
      FSubpictures.ReadSlot().sub.reset();
      FSubpictures.Pop();
    }
    FChanged = 0;
    return;
  }
  if (FSubpictures.Size() == 0) return;
  TSubPicture& sp = FSubpictures.ReadSlot();
  bool ended = videoPts > sp.pts + sp.sub->end_display_time / 1000.0;
  bool nextDue =
      FSubpictures.Size() > 1 &&
      videoPts >= FSubpictures.Slot(1).pts + FSubpictures.Slot(1).sub->start_display_time / 1000.0;
  if (ended || nextDue) {
    sp.sub.reset();
    FSubpictures.Pop();
  }
}

// Blends only once the front subpicture's start time is reached, and clips each rect to the frame.
// Each pixel becomes (dst·(255−a) + src·a)/255. Example: a 128, dst 16, src 235 gives 125.
void TSubtitleDecoder::BlendSubtitle(AVFrame* frame, double pts) const {
  std::lock_guard lock(FSubpictures.Lock());
  if (FSubpictures.Size() == 0) return;
  TSubPicture& sp = FSubpictures.ReadSlot();
  if (pts < sp.pts + sp.sub->start_display_time / 1000.0) return;
  for (unsigned r = 0; r < sp.sub->num_rects; ++r) {
    const AVSubtitleRect* rect = sp.sub->rects[r];
    if (!rect->data[0] || !rect->data[1]) continue;
    auto* pal = reinterpret_cast<const uint32_t*>(rect->data[1]);
    for (int y = 0; y < rect->h; ++y) {
      int fy = rect->y + y;
      if (fy < 0 || fy >= frame->height) continue;
      for (int x = 0; x < rect->w; ++x) {
        int fx = rect->x + x;
        if (fx < 0 || fx >= frame->width) continue;
        uint32_t c = pal[rect->data[0][y * rect->linesize[0] + x]];
        int a = c >> 24;
        if (!a) continue;
        auto mix = [a](uint8_t& dst, int src) {
          dst = static_cast<uint8_t>((dst * (255 - a) + src * a) / 255);
        };
        mix(frame->data[0][fy * frame->linesize[0] + fx], (c >> 16) & 0xff);
        // In 4:2:0 one chroma sample covers 2×2 luma pixels, so chroma is mixed only at even luma
        // coordinates.
        if (!(fx & 1) && !(fy & 1)) {
          mix(frame->data[1][(fy / 2) * frame->linesize[1] + fx / 2], (c >> 8) & 0xff);
          mix(frame->data[2][(fy / 2) * frame->linesize[2] + fx / 2], c & 0xff);
        }
      }
    }
  }
}

}  // namespace player
