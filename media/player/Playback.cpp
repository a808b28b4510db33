/*
 * Builds one playback from its pieces and carries out the player's requests on it. The constructor
 * links the pieces in member order. Open starts the reader, blocks until the reader reports the
 * input open or failed, and then starts the picture refresh. Close raises the abort flag, wakes
 * every queue and waiter, and leaves the reader to end by itself. The reader opens stream
 * components through OpenComponent, which builds a decoder from the stream's parameters and hands
 * it to the piece of that media kind.
 */
#include "media/player/Playback.h"

#include <chrono>

#include "base/FFmpegLoader.h"
#include "platform/MainThread.h"

namespace player {

TPlayback::TPlayback(TPlaybackHost& host, const TPlaybackOptions& options)
    : FHost(host),
      FOpt(options),
      FAudio(host, FControl, *this),
      FSubtitles(FControl),
      FPictures(host, FOpt, FControl, FFacts, *this, *this, FSubtitles, FAudio),
      FVideo(host, FOpt, FControl, FFacts, *this, FPictures),
      FReader(host, FOpt, FControl, FFacts, *this, FVideo, FAudio, FSubtitles) {
  // Opening paused sets both flags: paused holds playback, and open_paused marks that the first
  // pictures are still to be counted before the pause is reported.
  if (FOpt.Paused) {
    FControl.paused = 1;
    FControl.open_paused = 1;
  }
}

// shared_from_this needs the playback to be owned by a shared_ptr already; the reader thread keeps
// that share for as long as it runs.
bool TPlayback::Open() {
  if (!FReader.Start(shared_from_this())) return false;
  // The reader reports 0 while opening, so this polls every 10 ms and serves pending main-thread
  // calls, so those calls are not held up while Open blocks here.
  while (FReader.Opened() == 0) {
    platform::ServePendingIfMain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The reader sets 1 once open and −1, then −2, on failure, so any negative value means the open
  // failed.
  if (FReader.Opened() < 0) return false;
  // A file without pictures shows the player's choice of audio picture.
  if (!FVideo.VideoActive() && !FOpt.DisableDisplay) FAudio.Picture().SetMode(FHost.ShowAudio());
  try {
    FPictures.StartRefresh();
  } catch (const std::system_error&) {
    FHost.PipelineSetLastErrMsg("SDL_CreateThread() failed.");
    return false;
  }
  return true;
}

// abort_request is set first, so every thread woken by the aborted queues or WakeWriters sees it
// and leaves. The refresh thread is stopped before Finish, which may wait up to a second for the
// reader.
void TPlayback::Close() {
  FControl.abort_request = 1;
  FAudio.Queue().Abort();
  FVideo.Queue().Abort();
  FSubtitles.Queue().Abort();
  FPictures.WakeWriters();
  FPictures.StopRefresh();
  FReader.Finish();
}

// Returns nullptr when the codec is unknown, the context cannot be made or filled, or the open
// fails; only the last case is reported. lowres is capped by the codec, e.g. option 3 with
// max_lowres 2 gives 2.
TCodecContextPtr TPlayback::OpenDecoder(AVStream* st) {
  const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
  TCodecContextPtr dec(ff::avcodec_alloc_context3(codec));
  if (!dec || ff::avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return nullptr;
  dec->pkt_timebase = st->time_base;
  dec->workaround_bugs = FOpt.workaround_bugs;
  if (codec && FOpt.lowres > 0) dec->lowres = std::min<int>(FOpt.lowres, codec->max_lowres);
  dec->idct_algo = FOpt.idct_algo;
  if (FOpt.fast) dec->flags2 |= AV_CODEC_FLAG2_FAST;
  dec->error_concealment = FOpt.error_concealment;
  dec->thread_count = 1;
  int ret = codec ? ff::avcodec_open2(dec.get(), codec, nullptr) : -1;
  if (ret < 0) {
    FHost.PipelineReport(llError, "avcodec_open() failed.");
    return nullptr;
  }
  return dec;
}

bool TPlayback::StreamComponentOpen(int streamIndex) {
  AVFormatContext* ic = FReader.Input();
  if (!ic || streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return false;
  AVStream* st = ic->streams[streamIndex];
  TCodecContextPtr dec = OpenDecoder(st);
  if (!dec) return false;
  // Other stream kinds return false; their freshly opened decoder is released with dec.
  FReader.ForgetEndMarker(st->codecpar->codec_type);
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      return FAudio.Open(streamIndex, st, std::move(dec));
    case AVMEDIA_TYPE_VIDEO:
      return FVideo.Open(streamIndex, st, std::move(dec));
    case AVMEDIA_TYPE_SUBTITLE:
      return FSubtitles.Open(streamIndex, st, std::move(dec));
    default:
      return false;
  }
}

void TPlayback::StreamComponentClose(int streamIndex) {
  AVFormatContext* ic = FReader.Input();
  if (!ic || streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return;
  // Closes the one component holding this index; an index no component holds is ignored.
  for (TStreamComponent* c :
       {static_cast<TStreamComponent*>(&FAudio), static_cast<TStreamComponent*>(&FVideo),
        static_cast<TStreamComponent*>(&FSubtitles)})
    if (c->Index() == streamIndex) return c->Close();
}

void TPlayback::CloseComponents() {
  // A component without an open stream has index −1 and is skipped.
  for (int i : {FAudio.Index(), FVideo.Index(), FSubtitles.Index()})
    if (i >= 0) StreamComponentClose(i);
}

int TPlayback::StreamIndex(AVMediaType kind) const {
  switch (kind) {
    case AVMEDIA_TYPE_AUDIO:
      return FAudio.Index();
    case AVMEDIA_TYPE_VIDEO:
      return FVideo.Index();
    case AVMEDIA_TYPE_SUBTITLE:
      return FSubtitles.Index();
    default:
      return -1;
  }
}

void TPlayback::RequestSeek(int64_t pos, int64_t rel, int flags) {
  // pos, rel and flags are written under seek_lock, so DoSeek reads them as one set; seek_req is
  // raised only after them.
  std::lock_guard lock(FControl.seek_lock);
  FControl.seek_pos = pos;
  FControl.seek_rel = rel;
  FControl.seek_flags = flags;
  FControl.seek_req = 1;
  // A video thread waiting for room with a picture from before the seek drops it.
  FPictures.WakeWriters();
}

void TPlayback::TogglePause() {
  // Unpausing is told whether the input refused av_read_pause (ENOSYS) before paused is cleared.
  if (FControl.paused) FPictures.Unpausing(FControl.read_pause_return == AVERROR(ENOSYS));
  FControl.paused = !FControl.paused;
}

TClockSource TPlayback::Master() const {
  return MasterSource(FOpt.av_sync_type, FAudio.AudioActive(), FVideo.VideoActive());
}

double TPlayback::MasterClock() {
  switch (Master()) {
    case csAudio:
      return AudioClock();
    case csVideo:
      return VideoClock();
    default:
      // No clock of its own: the external clock follows the pictures.
      return VideoClock();
  }
}

void TPlayback::ReportPosition() {
  FHost.PositionUpdate(*this);
}

}  // namespace player
