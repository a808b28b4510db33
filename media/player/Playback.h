// One playback of one file, made of pieces that each own their state and their thread:
//
//   reader           its thread       the input; demultiplexes into the components' queues
//   audio output     SDL's audio      the sound device, decoder, resampler, audio clock and
//                                     the audio picture
//   video decoder    its thread       the decoder and filter graph
//   subtitle decoder its thread       the decoder and the subpicture queue
//   picture display  refresh thread,  the picture queue, textures and video clock
//                    play thread
//
// The playback owns the pieces and links them (TPlaybackLinks: the master clock, position
// reports, opening and closing stream components). Created by the player's Open, closed and
// freed when the playback ends; shared by the player and the reader thread, so a reader left
// behind in a stalled read keeps it alive until it returns.
#pragma once

#include <memory>

#include "media/player/AudioOutput.h"
#include "media/player/PictureDisplay.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlaybackLinks.h"
#include "media/player/PlaybackShared.h"
#include "media/player/Reader.h"
#include "media/player/SubtitleDecoder.h"
#include "media/player/VideoDecoder.h"

namespace player {

class TPlayback : public std::enable_shared_from_this<TPlayback>,
                  private TPlaybackLinks,
                  private TVideoView {
 public:
  TPlayback(TPlaybackHost& host, const TPlaybackOptions& options);
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  // Starts the reader and waits (serving main-thread calls) until the input is open or failed.
  // On failure the reason is in the host's LastErrMsg and the playback must be closed.
  bool Open();
  // Ends every thread and frees the decoders; textures are left to the play thread. A reader
  // stuck in a read of a stalled source is left to finish on its own; its share of the
  // playback frees it then.
  void Close();

  // Stream switching (the player holds its data lock).
  bool StreamComponentOpen(int streamIndex);
  void StreamComponentClose(int streamIndex);
  int StreamIndex(AVMediaType kind) const;

  void RequestSeek(int64_t pos, int64_t rel, int flags);
  // The pipeline side of pause toggling (the player does its waits first).
  void TogglePause();
  bool Paused() const { return FControl.paused; }

  double AudioClock() const { return FAudio.AudioClock(); }
  double VideoClock() const { return FPictures.VideoClock(); }
  double MasterClock() override;
  TClockSource Master() const override;

  // The opened input (nullptr once the reader ended); the reader is inside a read of it.
  AVFormatContext* Input() const { return FReader.Input(); }
  bool Reading() const { return FReader.Reading(); }

  // The pieces and what they share.
  TPlaybackControl& Control() { return FControl; }
  const TInputFacts& Facts() const { return FFacts; }
  TAudioOutput& Audio() { return FAudio; }
  TVideoDecoder& Video() { return FVideo; }
  TPictureDisplay& Pictures() { return FPictures; }

 private:
  void ReportPosition() override;
  bool OpenComponent(int streamIndex) override { return StreamComponentOpen(streamIndex); }
  void CloseComponents() override;
  bool VideoActive() const override { return FVideo.VideoActive(); }
  void CodedSize(int& w, int& h) const override { FVideo.CodedSize(w, h); }
  double NextPictureClock() const override { return FVideo.NextPictureClock(); }
  TCodecContextPtr OpenDecoder(AVStream* st);

  TPlaybackHost& FHost;
  const TPlaybackOptions FOpt;
  TPlaybackControl FControl;
  TInputFacts FFacts;
  // Each piece is made after the pieces it is linked to (the display reaches the video
  // decoder through the playback).
  TAudioOutput FAudio;
  TSubtitleDecoder FSubtitles;
  TPictureDisplay FPictures;
  TVideoDecoder FVideo;
  TReader FReader;
};

}  // namespace player
