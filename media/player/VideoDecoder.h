// The video decoder: its thread decodes pictures (send/receive), drops some when the display
// falls behind, runs them through the filter graph (buffer source → the user's filters →
// buffer sink in planar YUV 4:2:0), applies the flip and the picture hook, and hands them to
// the picture display. It also ends a seek once the first picture after it is queued.
#pragma once

#include <atomic>
#include <thread>

#include "base/AVHolders.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"
#include "media/player/StreamComponent.h"

namespace player {

class TVideoDecoder : public TStreamComponent {
 public:
  TVideoDecoder(TPlaybackHost& host, const TPlaybackOptions& options, TPlaybackControl& control,
                const TInputFacts& facts, TPlaybackLinks& links, TPictureSink& pictures)
      : Host(host),
        Opt(options),
        Control(control),
        Facts(facts),
        Links(links),
        Pictures(pictures) {}

  // What the display sees of the stream (TVideoView).
  bool VideoActive() const { return Stream() != nullptr; }
  void CodedSize(int& w, int& h) const;
  double NextPictureClock() const { return FClock; }

 protected:
  bool Prepare(AVStream*, const AVCodecContext&) override { return true; }
  void Start() override;
  void Stop() override;

 private:
  void Main();
  bool ConfigureFilters();
  // 1 a picture in frame, 0 none this time (flush, end of stream, dropped), −1 aborted.
  int DecodePicture(AVFrame* frame, AVPacket* pkt);
  // 1 a filtered picture in frame, −1 the stream or the playback ends.
  int GetPicture(AVFrame* frame);
  void Flush();
  // 1 queued, 0 dropped for a seek, −1 aborted.
  int QueuePicture(TFramePtr frame, double pts, int64_t pos);
  // The stream time of the decoded picture, by whichever of its times has been reliable.
  int64_t BestTimestamp(const AVFrame& frame);

  TPlaybackHost& Host;
  const TPlaybackOptions& Opt;
  TPlaybackControl& Control;
  const TInputFacts& Facts;
  TPlaybackLinks& Links;
  TPictureSink& Pictures;

  std::thread FThread;
  TFilterGraphPtr FGraph;
  AVFilterContext* FSource = nullptr;  // owned by FGraph
  AVFilterContext* FSink = nullptr;
  std::atomic<double> FClock{0};  // when the picture after the newest decoded one is due
  int64_t FFaultyPts = 0, FFaultyDts = 0;
  int64_t FLastDts = AV_NOPTS_VALUE, FLastPts = AV_NOPTS_VALUE;
  float FSkipIndex = 0;
  bool FDraining = false;
};

}  // namespace player
