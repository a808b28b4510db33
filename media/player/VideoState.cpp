/*
 * Implements the playback state. Open starts the reader thread through a replaceable starter,
 * serves main-thread work until the reader reports the open, then starts the refresh thread. Close
 * aborts every queue, joins the refresh thread and waits up to a second for the reader to close
 * the stream components, doing the closing itself when the reader is stuck. StreamComponentOpen
 * and StreamComponentClose set up and tear down the audio device and the video and subtitle
 * threads for each stream. Seek requests, pausing and choosing the master clock are also handled
 * here.
 */
#include "media/player/VideoState.h"

#include <chrono>
#include <cmath>

#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "platform/MainThread.h"

namespace player {

namespace {
// nullptr means the reader is started as a plain std::thread.
TThreadStarter gReaderStarter = nullptr;
}

void SetReaderThreadStarter(TThreadStarter starter) {
  gReaderStarter = starter;
}

TVideoState::TVideoState(TPlaybackHost& host, const TPlaybackOptions& options)
    : Host(host), opt(options) {
  if (opt.Paused) {
    paused = 1;
    open_paused = 1;
  }
  audio_pkt.reset(ff::av_packet_alloc());
  audio_frame.reset(ff::av_frame_alloc());
  // A frame is allocated for every picture slot up front.
  for (TVideoPicture& vp : pictq) vp.frame.reset(ff::av_frame_alloc());
}

TVideoState::~TVideoState() {
  ff::av_channel_layout_uninit(&swr_src_layout);
}

bool TVideoState::Open() {
  try {
    // The body holds a shared_ptr to the state, so the state outlives its owner until the reader
    // ends, even after Close detaches the reader.
    auto body = [self = shared_from_this()] { self->ReaderMain(); };
    parse_tid = gReaderStarter ? gReaderStarter(body) : std::thread(body);
  } catch (const std::system_error&) {
    // No reader ran, so no component was opened.
    components_closed = true;
    Opened = -2;
    Host.PipelineSetLastErrMsg("SDL_CreateThread() failed.");
    return false;
  }
  // Opened is set by the reader. Serving pending main-thread work while waiting lets a reader that
  // depends on the main thread finish the open when Open itself runs on the main thread.
  while (Opened == 0) {
    platform::ServePendingIfMain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Opened < 0) return false;
  // A file without pictures shows the owner's choice of audio picture.
  if (!video_st && !opt.DisableDisplay) show_audio = Host.ShowAudio();
  try {
    refresh_tid = std::thread([this] { RefreshMain(); });
  } catch (const std::system_error&) {
    Host.PipelineSetLastErrMsg("SDL_CreateThread() failed.");
    return false;
  }
  return true;
}

// The abort flag and the queue aborts come first, so every blocking Get returns. The notify frees
// the threads that wait on the picture queue.
void TVideoState::Close() {
  abort_request = 1;
  audioq.Abort();
  videoq.Abort();
  subtitleq.Abort();
  {
    std::lock_guard lock(pictq.Lock());
    pictq.Cond().notify_all();
  }
  if (refresh_tid.joinable()) refresh_tid.join();
  refresh_ended = 1;
  // The reader closes the stream components on its way out; one blocked inside a read of a
  // stalled source is given a second, then left to finish alone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!components_closed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    // Under close_lock, exactly one side closes the components. If the reader has not done it by
    // the deadline, Close closes each open stream itself and detaches the reader.
    std::lock_guard lock(close_lock);
    if (!components_closed) {
      components_closed = true;
      for (int i : {audio_stream.load(), video_stream.load(), subtitle_stream.load()})
        if (i >= 0) StreamComponentClose(i);
      parse_tid.detach();
      return;
    }
  }
  // The reader closed the components, so it is finishing and can be joined.
  if (parse_tid.joinable()) parse_tid.join();
}

// Builds a single-threaded decoder from the stream's parameters and the options, and opens it
// under TCodecLock. An unknown codec leaves ret at −1 and fails like a failed open. lowres is
// capped at the codec's max_lowres: option 3 with a maximum of 2 gives 2.
bool TVideoState::StreamComponentOpen(int streamIndex) {
  if (!ic || streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return false;
  AVStream* st = ic->streams[streamIndex];
  const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
  TCodecContextPtr dec(ff::avcodec_alloc_context3(codec));
  if (!dec || ff::avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return false;
  dec->pkt_timebase = st->time_base;
  dec->workaround_bugs = opt.workaround_bugs;
  if (codec && opt.lowres > 0) dec->lowres = std::min<int>(opt.lowres, codec->max_lowres);
  dec->idct_algo = opt.idct_algo;
  if (opt.fast) dec->flags2 |= AV_CODEC_FLAG2_FAST;
  dec->error_concealment = opt.error_concealment;
  dec->thread_count = 1;
  int ret = -1;
  if (codec) {
    TCodecLock lock;
    ret = ff::avcodec_open2(dec.get(), codec, nullptr);
  }
  if (ret < 0) {
    Host.PipelineReport(llError, "avcodec_open() failed.");
    return false;
  }
  ForgetEndMarker(st->codecpar->codec_type);
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      int channels = dec->ch_layout.nb_channels;
      // SDL is asked for signed 16-bit samples, mono for mono sources and stereo for everything
      // else. The obtained spec then sets the buffer size, channels and rate.
      SDL_AudioSpec wanted{}, obtained{};
      wanted.freq = dec->sample_rate;
      wanted.format = AUDIO_S16SYS;
      wanted.channels = static_cast<Uint8>(channels == 1 ? 1 : 2);
      wanted.samples = kAudioBufferSamples;
      wanted.callback = &TVideoState::AudioCallback;
      wanted.userdata = this;
      if (!Host.WaitSDLReady()) return false;
      if (wanted.freq <= 0 || channels <= 0) {
        Host.PipelineReport(llError, "SDL_OpenAudio() failed: no sample rate or channels");
        return false;
      }
      audio_dev.reset(ff::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0));
      if (!audio_dev) {
        Host.PipelineReport(llError, std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError());
        return false;
      }
      audio_hw_buf_size = static_cast<int>(obtained.size);
      audio_channels = obtained.channels;
      audio_rate = obtained.freq;
      audio_dec = std::move(dec);
      audio_st = st;
      // Microseconds: 441000 at 1/44100 gives 10000000. It is −1 when unknown.
      AudioDuration = st->duration != AV_NOPTS_VALUE
                          ? ff::av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                          : -1;
      audio_buf_size = 0;
      audio_buf_index = 0;
      audio_unplayed = 0;
      audio_diff.Reset(audio_rate);
      audio_pkt_pending = false;
      swr_src_fmt = -1;
      // The queue is started and primed with its flush marker before audio_stream names the
      // stream, and the device is unpaused only after every audio field is set.
      st->discard = AVDISCARD_DEFAULT;
      audioq.Start();
      audioq.PutFlush();
      audio_stream = streamIndex;
      ff::SDL_PauseAudioDevice(audio_dev.get(), 0);
      return true;
    }
    case AVMEDIA_TYPE_VIDEO:
      video_dec = std::move(dec);
      video_st = st;
      st->discard = AVDISCARD_DEFAULT;
      videoq.Start();
      videoq.PutFlush();
      video_stream = streamIndex;
      video_tid = std::thread([this] { VideoMain(); });
      return true;
    case AVMEDIA_TYPE_SUBTITLE:
      subtitle_dec = std::move(dec);
      subtitle_st = st;
      st->discard = AVDISCARD_DEFAULT;
      subtitleq.Start();
      subtitleq.PutFlush();
      subtitle_stream = streamIndex;
      subtitle_tid = std::thread([this] { SubtitleMain(); });
      return true;
    default:
      return false;
  }
}

// Each kind first aborts its queue so its consumer stops. Audio then releases its device, while
// video and subtitles join their threads. Packets are flushed, and the decoder is freed last under
// TCodecLock. An index that matches no open stream changes nothing.
void TVideoState::StreamComponentClose(int streamIndex) {
  if (!ic || streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams)) return;
  AVStream* st = ic->streams[streamIndex];
  TCodecContextPtr dec;
  if (streamIndex == audio_stream) {
    audioq.Abort();
    audio_dev.reset();
    audioq.Flush();
    swr_ctx.reset();
    swr_src_fmt = -1;
    audio_stream = -1;
    audio_st = nullptr;
    AudioDuration = -1;
    dec = std::move(audio_dec);
  } else if (streamIndex == video_stream) {
    videoq.Abort();
    {
      std::lock_guard lock(pictq.Lock());
      pictq.Cond().notify_all();
    }
    if (video_tid.joinable()) video_tid.join();
    videoq.Flush();
    graph.reset();
    in_video_filter = out_video_filter = nullptr;
    video_stream = -1;
    video_st = nullptr;
    dec = std::move(video_dec);
  } else if (streamIndex == subtitle_stream) {
    subtitleq.Abort();
    // The refresh side sees this and empties subpq.
    subtitle_stream_changed = 1;
    {
      std::lock_guard lock(subpq.Lock());
      subpq.Cond().notify_all();
    }
    if (subtitle_tid.joinable()) subtitle_tid.join();
    subtitleq.Flush();
    subtitle_stream = -1;
    subtitle_st = nullptr;
    dec = std::move(subtitle_dec);
  } else {
    return;
  }
  st->discard = AVDISCARD_ALL;
  TCodecLock lock;
  dec.reset();
}

// The request is stored under seek_lock; a request made before the previous one is handled
// replaces it.
void TVideoState::RequestSeek(int64_t pos, int64_t rel, int flags) {
  std::lock_guard lock(seek_lock);
  seek_pos = pos;
  seek_rel = rel;
  seek_flags = flags;
  seek_req = 1;
  // A video thread waiting for room with a picture from before the seek drops it.
  std::lock_guard qlock(pictq.Lock());
  pictq.Cond().notify_all();
}

// On leaving pause, AdjustForUnpause shifts the video clock and the frame timer under the
// picture-queue lock. It is told whether pausing the read was unsupported (ENOSYS).
void TVideoState::TogglePause() {
  if (paused) {
    TPauseClock c{video_current_pts, video_current_pts_drift};
    {
      std::lock_guard lock(pictq.Lock());
      AdjustForUnpause(c, timer.frame_timer, read_pause_return == AVERROR(ENOSYS), Now());
    }
    video_current_pts = c.video_current_pts;
    video_current_pts_drift = c.video_current_pts_drift;
  }
  paused = !paused;
}

double TVideoState::AudioClock() {
  return AudioClockAt(audio_clock, audio_unplayed, audio_channels, audio_rate);
}

double TVideoState::VideoClock() {
  return VideoClockAt(paused, video_current_pts, video_current_pts_drift, StartTime, Now());
}

// There is no separate external clock; it follows the video clock.
double TVideoState::ExternalClock() {
  return VideoClock();
}

TClockSource TVideoState::Master() const {
  return MasterSource(opt.av_sync_type, audio_st != nullptr, video_st != nullptr);
}

double TVideoState::MasterClock() {
  switch (Master()) {
    case csAudio:
      return AudioClock();
    case csVideo:
      return VideoClock();
    default:
      return ExternalClock();
  }
}

// refresh going from 0 to 1 allows only one refresh event in flight. A failed push resets it so
// the next pass tries again. The thread sleeps rdftspeed ms while audio is shown as a picture of
// an audio stream, and 5 ms otherwise or when rdftspeed is not positive.
void TVideoState::RefreshMain() {
  while (!abort_request) {
    int expected = 0;
    if (refresh.compare_exchange_strong(expected, 1)) {
      if (!Host.PushSDLEvent(TPlayerEvent::Refresh, this)) refresh = 0;
    }
    int ms = (show_audio && audio_st) ? opt.rdftspeed : 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 5));
  }
}

}  // namespace player
