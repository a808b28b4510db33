// The player component: settings, Open and Stop, pause and seek requests, stream switching,
// the picture copies, and the position and state reports.
#include "media/player/FFPlayer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "media/player/Playback.h"
#include "platform/MainThread.h"

using namespace std::chrono_literals;

namespace player {

namespace {

// The environment values of the driver choices, in enumeration order.
// clang-format off
const char* const kAudioDriverNames[] = {"",  "pulseaudio", "alsa"};
const char* const kVideoDriverNames[] = {"",  "x11",        "x11"};
// clang-format on

// The default choice leaves the variable as the environment has it.
void SetDriverVariable(const char* name, const char* value) {
  // An empty value leaves the variable as the environment has it; otherwise setenv overwrites any
  // existing value.
  if (*value) setenv(name, value, 1);
}

}  // namespace

TCustomPlayer::TCustomPlayer() : FAVProbe(std::make_unique<TAVProbe>()) {
  // The seek and picture events start set, so no waiter blocks while there is no playback.
  ResetPlayback();
}

TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard lock(FHandlerLock);
    // The handlers are cleared before stopping, so none runs during destruction. With no state
    // handler, PostState(psStop) queues peQuit, and that lets the event thread end.
    FOnPosition = nullptr;
    FOnState = nullptr;
  }
  {
    std::lock_guard lock(FHookLock);
    FOnHook = nullptr;
  }
  Stop(true);
}

bool TCustomPlayer::Fail(const std::string& AMsg, bool AKeep) {
  // Fail always returns false, so callers can write return Fail(...). With AKeep false the message
  // is only logged and LastErrMsg keeps its text.
  if (AKeep) FLastErrMsg = AMsg;
  FFLogger().Log(this, llError, AMsg);
  return false;
}

void TCustomPlayer::PipelineReport(TLogLevel ALevel, const std::string& AMsg) {
  FFLogger().Log(this, ALevel, AMsg);
}

void TCustomPlayer::NoteSeekByBytes(bool AByBytes) {
  // Only the automatic value -1 is replaced; an explicit 0 or 1 stays. The first report after a
  // reset wins.
  if (seek_by_bytes < 0) seek_by_bytes = AByBytes ? 1 : 0;
}

bool TCustomPlayer::AVLibLoaded() const {
  return FFLoader().Loaded(kPlayerLibraries);
}

bool TCustomPlayer::LoadAVLib(const std::string& APath) {
  return LoadAVLibs(APath, kPlayerLibraries, FLastErrMsg);
}

void TCustomPlayer::UnloadAVLib() {
  // Playback stops and its threads are joined before the libraries they call are unloaded.
  Stop(true);
  FFLoader().Unload(kPlayerLibraries);
}

// --- Settings.

void TCustomPlayer::SetAspectRatio(float AValue) {
  if (AValue == FAspectRatio) return;
  FAspectRatio = AValue;
  // The display is reopened on the play thread through an event, since that thread owns all SDL
  // video calls.
  if (FActive) PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

void TCustomPlayer::SetAudioVolume(TAudioVolume AValue) {
  // The volume is kept within 0..SDL_MIX_MAXVOLUME; for example, 200 becomes 128 and -5 becomes 0.
  FAudioVolume = std::clamp(AValue, 0, SDL_MIX_MAXVOLUME);
}

void TCustomPlayer::SetFullScreen(bool AValue) {
  if (FFullScreen == AValue) return;
  FFullScreen = AValue;
  if (FActive) PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

void TCustomPlayer::SetOnPosition(TPositionEvent AHandler) {
  std::lock_guard lock(FHandlerLock);
  FOnPosition = std::move(AHandler);
}

void TCustomPlayer::SetOnState(TPlayStateEvent AHandler) {
  std::lock_guard lock(FHandlerLock);
  FOnState = std::move(AHandler);
}

void TCustomPlayer::SetOnHook(THookEvent AHandler) {
  std::lock_guard lock(FHookLock);
  FOnHook = std::move(AHandler);
}

void TCustomPlayer::SetFormat(const std::string& AValue) {
  if (!AVLibLoaded()) {
    Fail("libav or libsdl not loaded.");
    return;
  }
  // An empty name leaves fmt null, so it raises the same exception as an unknown name.
  const AVInputFormat* fmt = AValue.empty() ? nullptr : ff::av_find_input_format(AValue.c_str());
  if (!fmt) throw FFmpegException::Fmt("Unknown input format: %s", AValue.c_str());
  FFormat = AValue;
  FInputFormat = fmt;
}

void TCustomPlayer::SetShowAudio(TShowAudio AValue) {
  FShowAudio = AValue;
  std::lock_guard lock(FDataLock);
  TPlayback* is = FActive;
  // Without active audio, or with the display disabled, only the setting is stored.
  if (is && is->Audio().AudioActive() && !FDisableDisplay) {
    is->Audio().Picture().SetMode(AValue);
    PushSDLEvent(TPlayerEvent::ReopenDisplay);
  }
}

void TCustomPlayer::ToggleAudioDisplay() {
  std::lock_guard lock(FDataLock);
  TPlayback* is = FActive;
  if (!is) return;
  TAudioPicture& picture = is->Audio().Picture();
  // The picture cycles through three modes (0, 1, 2, then back to 0), and the stored setting
  // follows the picture.
  picture.SetMode(static_cast<TShowAudio>((picture.Mode() + 1) % 3));
  FShowAudio = picture.Mode();
  PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

int TCustomPlayer::AudioStreamIndex() const {
  TPlayback* is = FActive;
  return is ? is->StreamIndex(AVMEDIA_TYPE_AUDIO) : -1;
}

int TCustomPlayer::VideoStreamIndex() const {
  TPlayback* is = FActive;
  return is ? is->StreamIndex(AVMEDIA_TYPE_VIDEO) : -1;
}

int TCustomPlayer::SubtitleStreamIndex() const {
  TPlayback* is = FActive;
  return is ? is->StreamIndex(AVMEDIA_TYPE_SUBTITLE) : -1;
}

bool TCustomPlayer::Paused() const {
  TPlayback* is = FActive;
  // With no playback the player reports itself paused.
  return !is || is->Paused();
}

bool TCustomPlayer::HookActive() const {
  // FHook is checked first and without the lock, so a disabled hook costs no locking.
  if (!FHook) return false;
  // The const_cast is needed because FHookLock is not mutable, unlike FHandlerLock.
  std::lock_guard lock(const_cast<std::mutex&>(FHookLock));
  return static_cast<bool>(FOnHook);
}

TPlaybackOptions TCustomPlayer::PlaybackOptions(const std::string& AFileName, bool APaused) const {
  TPlaybackOptions o;
  o.FileName = AFileName;
  o.iformat = FInputFormat;
  o.Paused = APaused;
  o.DisableAudio = FDisableAudio;
  // Disabling the display also disables video decoding for the playback.
  o.DisableVideo = FDisableVideo || FDisableDisplay;
  o.DisableDisplay = FDisableDisplay;
  o.FrameWidth = FFrameWidth;
  o.FrameHeight = FFrameHeight;
  o.wanted_stream[AVMEDIA_TYPE_AUDIO] = wanted_audio_stream;
  o.wanted_stream[AVMEDIA_TYPE_VIDEO] = wanted_video_stream;
  o.wanted_stream[AVMEDIA_TYPE_SUBTITLE] = wanted_subtitle_stream;
  o.start_time = start_time;
  o.genpts = genpts;
  o.workaround_bugs = workaround_bugs;
  o.lowres = lowres;
  o.idct_algo = idct_algo;
  o.error_concealment = error_concealment;
  o.fast = fast;
  o.decoder_reorder_pts = decoder_reorder_pts;
  o.framedrop = framedrop;
  o.rdftspeed = rdftspeed;
  o.av_sync_type = av_sync_type;
  o.VideoFilters = FVideoFilters;
  return o;
}

void TCustomPlayer::ResetPlayback() {
  FLastPTS = kNoTime;
  FCurrentPTS = -1;
  Fstep = false;
  // Stream choices, start time, play time, repeat mode and flip last only for one playback, since
  // every close resets them.
  wanted_audio_stream = wanted_video_stream = wanted_subtitle_stream = -1;
  seek_by_bytes = -1;
  start_time = kNoTime;
  FPlayTime = kNoTime;
  FRepeatType = rtStop;
  FVerticalFlip = false;
  // Both events are set so that Seek and DoTogglePause do not wait on a playback that is gone.
  FSeekEvent.Set();
  FPictEvent.Set();
  FSeeking = false;
}

// --- Open and Stop.

bool TCustomPlayer::Open(const std::string& AFileName, uint64_t AScreenHandle, bool APaused) {
  // The playback stays local until both the reader and SDL have started; only then does ownership
  // move to FPlayback.
  std::shared_ptr<TPlayback> playback;  // ours until the player takes it
  try {
    if (!AVLibLoaded()) return Fail("libav or libsdl not loaded.");
    // Any previous playback is stopped and its threads joined before new threads are started.
    Stop(true);
    SetDriverVariable("SDL_AUDIODRIVER", kAudioDriverNames[FAudioDriver]);
    SetDriverVariable("SDL_VIDEODRIVER", kVideoDriverNames[FVideoDriver]);

    // The play thread brings SDL up (and owns every video and event call from then on) while
    // the reader opens the input.
    FSDLReady = 0;
    // The play thread brings SDL up, then waits for FGoEvent. FGo tells it whether to play or to
    // end.
    FGo = false;
    FGoEvent.Reset();
    FStopEvent.Reset();
    FPendingHandle = AScreenHandle;
    FPicturesShown = 0;
    FPicturesDropped = 0;
    FRedrawPending = false;
    FPlayThread = std::thread([this] { PlayThreadMain(); });
    // abandon releases the play thread with FGo false, so it ends without playing, and then joins
    // it.
    auto abandon = [this] {
      FGo = false;
      FGoEvent.Set();
      FPlayThread.join();
    };
    FSeekEvent.Set();
    FPictEvent.Set();
    Fstep = false;
    playback = std::make_shared<TPlayback>(static_cast<TPlaybackHost&>(*this),
                                           PlaybackOptions(AFileName, APaused));
    TPlayback* is = playback.get();
    bool opened = is->Open();
    // This polls until the play thread reports SDL ready (1) or failed (-1), serving pending
    // main-thread calls each millisecond.
    while (FSDLReady == 0) {
      platform::ServePendingIfMain();
      std::this_thread::sleep_for(1ms);
    }
    if (!opened || FSDLReady < 0) {
      // An SDL start failure takes precedence over the reader's error message.
      std::string msg = FSDLReady < 0 ? FSDLError : FLastErrMsg;
      is->Close();
      ResetPlayback();
      abandon();
      return Fail(msg);
    }
    FPlayback = std::move(playback);
    // A non-null FActive marks the player active for every other operation, so it is set only once
    // the playback is fully owned.
    FActive = is;
    FFileName = AFileName;
    FScreenHandle = AScreenHandle;
    FAVProbe->SetFileHandle(is->Input());
    FileOpenNotify();

    // The queue is emptied and the current generation captured, so the new event thread delivers
    // only events of this playback.
    FPlayEvent.Clear();
    FEventThreadDone.Reset();
    uint64_t generation = FEventGeneration;
    FEventThread = std::thread([this, generation] { EventThreadMain(generation); });
    // The go-ahead is given only after the event thread is running.
    FGo = true;
    FGoEvent.Set();
    return true;
  } catch (const std::exception& e) {
    // Nothing is left waiting: a play thread that never got its go-ahead ends now.
    if (FPlayThread.joinable() && !FGo) {
      {
        // ClosePlayback does nothing when FActive was never set; the lock keeps it apart from
        // other playback users.
        std::lock_guard lock(FDataLock);
        ClosePlayback();
      }
      FGoEvent.Set();
      FPlayThread.join();
    }
    // After the move into FPlayback the local pointer is empty, so only a playback that was never
    // handed over is closed here.
    if (playback) playback->Close();
    return Fail(e.what());
  }
}

void TCustomPlayer::FileOpenNotify() {
  auto notify = [this] {
    // The conversion contexts are dropped so the next conversions are set up for the new file's
    // pixel format.
    FRGBContext.reset();
    FHookContext.reset();
    TPlayback* is = FActive;
    if (FOnFileOpen && is) {
      int64_t duration = is->Facts().IsImage2 ? 0 : is->Facts().Duration;
      // -1 by -1 is reported when there is no video stream or its width is unknown.
      int w = -1, h = -1;
      const AVStream* video = is->Video().Stream();
      if (video && video->codecpar->width > 0) {
        w = video->codecpar->width;
        h = video->codecpar->height;
      }
      int sw = FScreenWidth, sh = FScreenHeight;
      // The handler may change the screen size through its references; the new values are kept.
      FOnFileOpen(this, duration, w, h, sw, sh);
      FScreenWidth = sw;
      FScreenHeight = sh;
    }
  };
  // Going through CallHandler runs the handler on the main thread when requested and logs any
  // exception it throws.
  CallHandler(notify);
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  TPlayback* is = FActive;
  if (is) {
    if (is->Paused()) is->TogglePause();
    Fstep = false;
    PushSDLEvent(TPlayerEvent::Quit);
  }
  if (!AWaitForStop) return;
  int attempts = 0;
  // The wait runs in slices of about 100 ms. Each slice that gets the lock counts an attempt and
  // pushes Quit again. After 10 attempts (20 when not reading) the playback is closed from here
  // instead.
  while (FPlayThread.joinable() && !FStopEvent.WaitFor(100ms)) {
    platform::ServePendingIfMain();
    is = FActive;
    // A null FActive means the play thread is already on its way out, so the loop keeps waiting.
    if (!is) continue;  // the play thread is on its way out
    std::unique_lock lock(FDataLock, std::defer_lock);
    if (!lock.try_lock_for(100ms)) continue;
    ++attempts;
    int limit = is->Reading() ? 10 : 20;
    if (attempts <= limit)
      PushSDLEvent(TPlayerEvent::Quit);
    else
      ClosePlayback();
  }
  // The SDL_WasInit pointer is checked because it is null when the library is not loaded.
  JoinThreads();
  if (ff::SDL_WasInit && ff::SDL_WasInit(0)) ShutSDLDown();
}

void TCustomPlayer::JoinThreads() {
  if (FPlayThread.joinable()) {
    FGoEvent.Set();
    FPlayThread.join();
  }
  if (FEventThread.joinable()) {
    // Stop may be called from a handler running on the main thread. The event thread then waits
    // for that handler, so joining it here would deadlock.
    if (FHandlerDepth > 0) {
      // Stopped from one of the event thread's own handlers: it cannot end before the handler
      // returns, so it is joined later.
      ++FEventGeneration;
      // Raising the generation makes that thread end quietly once the handler returns.
      FPlayEvent.Event().Set();
      FOldEventThreads.push_back(std::move(FEventThread));
    } else {
      FEventThreadStop = true;
      FPlayEvent.Event().Set();
      // Main-thread calls are served while waiting, so a handler the event thread is synchronizing
      // can finish.
      platform::WaitServing(FEventThreadDone, 10ms);
      FEventThread.join();
      FEventThreadStop = false;
      ++FEventGeneration;
    }
  }
  // Parked threads are joined only when no handler is still running on the main thread.
  if (FHandlerDepth == 0) {
    for (std::thread& t : FOldEventThreads) t.join();
    FOldEventThreads.clear();
  }
}

void TCustomPlayer::ClosePlayback() {
  // The exchange lets only one caller close the playback; any later or concurrent call gets null
  // and returns.
  TPlayback* is = FActive.exchange(nullptr);
  if (!is) return;
  std::shared_ptr<TPlayback> playback = std::move(FPlayback);
  // The probe is detached before the input it reads is closed.
  if (FAVProbe->FileHandle()) FAVProbe->SetFileHandle(nullptr);
  // Textures belong to the play thread's renderer; elsewhere they go with the renderer.
  if (std::this_thread::get_id() == FPlayThread.get_id())
    is->Pictures().ReleaseTextures();
  else
    is->Pictures().AbandonTextures();
  is->Close();
  ResetPlayback();
}

// --- Pause, step, seek.

void TCustomPlayer::DoTogglePause() {
  // A seek still running after 250 ms is treated as finished.
  if (!FSeekEvent.WaitFor(250ms)) FSeekEvent.Set();
  std::lock_guard lock(FDataLock);
  TPlayback* is = FActive;
  if (!is) return;
  if (!is->Paused()) {
    // When pausing with video, this waits up to 250 ms for the pending picture, then checks
    // FActive again in case the playback closed meanwhile.
    if (is->Video().VideoActive() && !FPictEvent.WaitFor(250ms)) FPictEvent.Set();
    if (FActive != is) return;
  }
  is->TogglePause();
}

void TCustomPlayer::Pause() {
  TPlayback* is = FActive;
  if (!is || is->Paused()) return;
  DoTogglePause();
  Fstep = false;
  PostState(psPause);
}

void TCustomPlayer::Resume() {
  TPlayback* is = FActive;
  if (!is || !is->Paused()) return;
  DoTogglePause();
  Fstep = false;
  PostState(psResume);
}

void TCustomPlayer::TogglePause() {
  TPlayback* is = FActive;
  if (!is) return;
  DoTogglePause();
  Fstep = false;
  // The state is read after the toggle, so the report matches the new state.
  PostState(is->Paused() ? psPause : psResume);
}

void TCustomPlayer::StepToNextFrame() {
  TPlayback* is = FActive;
  if (!is) return;
  if (is->Paused()) DoTogglePause();
  // The exchange posts psStep only for the first request of a step; StepDone pauses the playback
  // again when the pipeline reports it.
  bool was = Fstep.exchange(true);
  if (!was) PostState(psStep);
}

void TCustomPlayer::StepDone() {
  TPlayback* is = FActive;
  if (is && !is->Paused()) is->TogglePause();
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  int64_t target, rel;
  {
    std::lock_guard lock(FDataLock);
    TPlayback* is = FActive;
    if (!is) return;
    if (ASeekFlags.Contains(sfByte)) {
      target = APTS;
      // A byte seek takes the value as a byte position, with no relative part.
      rel = 0;
    } else {
      target = APTS;
      int64_t duration = is->Facts().Duration;
      // Times are in microseconds. The target is clamped to the duration and shifted by the input
      // start; for example, 5000000 with a start of 1400000 seeks to 6400000.
      if (duration > 0 && target > duration) target = duration;
      if (is->Input()->start_time != AV_NOPTS_VALUE) target += is->Input()->start_time;
      // rel is set to 1 when the requested time is at or before zero, and 0 otherwise.
      rel = APTS <= 0 ? 1 : 0;
    }
  }
  SeekRequest(target, rel, ASeekFlags.Mask(), AWaitForSeekEnd);
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  int64_t target, rel;
  {
    std::lock_guard lock(FDataLock);
    TPlayback* is = FActive;
    if (!is) return;
    if (ASeekFlags.Contains(sfByte)) {
      int64_t bitRate = is->Input()->bit_rate;
      // The byte delta is seconds times bit rate over 8, or 180000 bytes a second without a bit
      // rate. For example, 10 s at 1600000 bit/s gives 2000000 bytes.
      rel = bitRate > 0 ? std::llround(ADelta * bitRate / 8.0) : std::llround(ADelta * 180000.0);
      int64_t pos = is->Pictures().CurrentPos();
      if (pos < 0) pos = 0;
      target = pos + rel;
    } else {
      // A time seek starts from the master clock in seconds and converts to microseconds.
      target = std::llround((is->MasterClock() + ADelta) * 1000000.0);
      rel = std::llround(ADelta * 1000000.0);
    }
  }
  SeekRequest(target, rel, ASeekFlags.Mask(), AWaitForSeekEnd);
}

void TCustomPlayer::SeekRequest(int64_t APos, int64_t ARel, int AFlags, bool AWait) {
  bool hasVideo;
  {
    std::lock_guard lock(FDataLock);
    TPlayback* is = FActive;
    // A request made while another is pending is dropped, not queued.
    if (!is || is->Control().seek_req) return;
    FSeeking = true;
    is->Control().seek_paused = is->Paused();
    FSeekEvent.Reset();
    is->RequestSeek(APos, ARel, AFlags);
    hasVideo = is->Video().VideoActive();
  }
  if (!AWait) return;
  // The wait covers the seek and then, with video, the first picture after it, serving main-thread
  // calls in 100 ms slices.
  WaitServing(FSeekEvent, 100);
  if (hasVideo) WaitServing(FPictEvent, 100);
}

void TCustomPlayer::WaitServing(platform::TEvent& AEvent, int ASliceMs) {
  while (!AEvent.WaitFor(std::chrono::milliseconds(ASliceMs))) {
    platform::ServePendingIfMain();
    // The wait returns early once the playback is gone.
    if (!FActive) return;
  }
}

// --- Streams.

void TCustomPlayer::SwitchStream(AVMediaType AType, int AIndex) {
  std::lock_guard lock(FDataLock);
  TPlayback* is = FActive;
  if (!is) return;
  int current = is->StreamIndex(AType);
  if (AIndex == current) return;
  // Subtitles accept -1, which switches them off.
  int lowest = AType == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
  if (current < lowest) {
    Fail("the current stream is not valid.");
    return;
  }
  if (AIndex < lowest || AIndex >= static_cast<int>(is->Input()->nb_streams)) {
    Fail("the stream index is not valid.");
    return;
  }
  if (AType == AVMEDIA_TYPE_SUBTITLE && AIndex == -1) {
    is->StreamComponentClose(current);
    return;
  }
  const AVCodecParameters* par = is->Input()->streams[AIndex]->codecpar;
  if (par->codec_type != AType) {
    Fail("the stream type is not matched.");
    return;
  }
  // An audio stream needs a sample rate and at least one channel.
  if (AType == AVMEDIA_TYPE_AUDIO && (par->sample_rate == 0 || par->ch_layout.nb_channels == 0)) {
    Fail("the audio stream is not invalid.");
    return;
  }
  if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO &&
      par->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    Fail("the stream type is invalid.");
    return;
  }
  // There may be no current stream only for subtitles (-1), so nothing is closed first then.
  if (current >= 0) is->StreamComponentClose(current);
  is->StreamComponentOpen(AIndex);
}

// --- Pictures.

platform::TBitmap* TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

platform::TBitmap* TCustomPlayer::CurrentFrame(int64_t& APTS) {
  // The context is created on first use and kept until the next file opens.
  if (!FRGBContext) FRGBContext = std::make_unique<TRGBConvertContext>();
  APTS = -1;
  TFramePtr frame;
  double pts = 0;
  int w = 0, h = 0;
  int64_t start = 0;
  {
    // Only the frame reference and sizes are taken under the lock; the conversion runs after it is
    // released.
    std::lock_guard lock(FDataLock);
    TPlayback* is = FActive;
    const AVStream* video = is ? is->Video().Stream() : nullptr;
    if (video) {
      w = video->codecpar->width;
      h = video->codecpar->height;
      frame = is->Pictures().ShownFrame(pts);
      start = is->Facts().StartTime;
    }
  }
  FFrameBitmap.SetSize(w, h);
  // Without video the bitmap is 0 by 0 and APTS stays -1.
  if (w <= 0 || h <= 0) return &FFrameBitmap;
  // The bitmap is filled black first, so parts not covered by the converted frame stay black.
  FFrameBitmap.Fill(0, 0, 0);
  // The frame time in seconds becomes microseconds from the start; for example, 12.5 s with a
  // start of 500000 gives 12000000.
  APTS = std::llround(pts * 1000000.0) - start;
  if (!frame) return &FFrameBitmap;
  if (!FRGBContext->Convert(frame->data, frame->linesize, AVPixelFormat(frame->format),
                            frame->width, frame->height)) {
    FFrameBitmap.SetSize(0, 0);
    return &FFrameBitmap;
  }
  const platform::TBitmap* src = FRGBContext->Bitmap();
  int rows = std::min(src->Height(), h);
  // The copy is clipped to the smaller of the two sizes, at 3 bytes per pixel.
  int bytes = std::min(src->Width(), w) * 3;
  for (int y = 0; y < rows; ++y) std::copy_n(src->ScanLine(y), bytes, FFrameBitmap.ScanLine(y));
  return &FFrameBitmap;
}

void TCustomPlayer::PictureHook(AVFrame* AFrame, int64_t APTS) {
  THookEvent handler;
  {
    std::lock_guard lock(FHookLock);
    // The handler is copied under the lock and called outside it.
    handler = FOnHook;
  }
  if (!handler) return;
  if (!FHookContext) FHookContext = std::make_unique<TRGBConvertContext>();
  if (!FHookContext->Convert(AFrame->data, AFrame->linesize, AVPixelFormat(AFrame->format),
                             AFrame->width, AFrame->height)) {
    PipelineReport(llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  platform::TBitmap* bmp = FHookContext->Bitmap();
  try {
    // The bitmap's canvas lock is held while the handler works on it.
    std::lock_guard canvas(bmp->CanvasLock());
    handler(this, bmp, APTS);
  } catch (const std::exception& e) {
    PipelineReport(llError, std::string("Error occurs OnHook: ") + e.what());
    return;
  }
  // The bitmap is converted back into the frame's own format and buffers, so the handler's drawing
  // is what gets played.
  SwsContext* ctx =
      FHookContext->FromRGBContext(bmp->Width(), bmp->Height(), AVPixelFormat(AFrame->format));
  if (!ctx) {
    PipelineReport(llError, "Cannot initialize the fromRGB conversion context");
    return;
  }
  const uint8_t* src[4] = {bmp->Bits(), nullptr, nullptr, nullptr};
  int srcStride[4] = {bmp->Stride(), 0, 0, 0};
  ff::sws_scale(ctx, src, srcStride, 0, bmp->Height(), AFrame->data, AFrame->linesize);
}

// --- Reports.

void TCustomPlayer::PostState(TPlayState AState) {
  FState = AState;
  bool hasHandler;
  {
    std::lock_guard lock(FHandlerLock);
    hasHandler = static_cast<bool>(FOnState);
  }
  // Without a state handler only psStop queues anything: peQuit, which ends the event thread.
  if (hasHandler)
    FPlayEvent.Push(peState, AState);
  else if (AState == psStop)
    FPlayEvent.Push(peQuit, 0);
}

void TCustomPlayer::PositionUpdate(TPlayback& APlayback) {
  const TInputFacts& facts = APlayback.Facts();
  TPlaybackControl& control = APlayback.Control();
  // Image sequences report no position.
  if (facts.IsImage2) return;
  int64_t duration = facts.Duration;
  int64_t p;
  if (APlayback.Video().VideoActive()) {
    // The video clock is preferred, converted to microseconds from the start.
    p = std::llround(APlayback.VideoClock() * 1000000.0) - facts.StartTime;
  } else if (APlayback.Audio().AudioActive()) {
    p = std::llround(APlayback.AudioClock() * 1000000.0) - facts.StartTime;
    int64_t audioDuration = APlayback.Audio().Duration();
    // With audio only, a clock past the audio stream's end but short of the file's is reported as
    // the file's end. For example, audio 59900000, p 59950000 and duration 60000000 give 60000000.
    if (audioDuration > 0 && p >= audioDuration && p < duration) p = duration;
  } else {
    return;
  }
  FCurrentPTS = p;
  if (duration > 0 && p >= duration) {
    p = duration;
    // At the end FLastPTS drops to 0 unless it already holds the duration, so the end position is
    // reported exactly once.
    if (FLastPTS != duration) FLastPTS = 0;
  }
  int64_t last = FLastPTS;
  // A position is queued only the first time or when it has moved more than 10000 µs (10 ms) since
  // the last report.
  if (last == kNoTime || std::llabs(p - last) > 10000) {
    FLastPTS = p;
    bool hasHandler;
    {
      std::lock_guard lock(FHandlerLock);
      hasHandler = static_cast<bool>(FOnPosition);
    }
    if (hasHandler) FPlayEvent.Push(pePosition, p);
  }
  // Devices never post an end state. With video, EventEOF is latched when psEnd is posted.
  if (!facts.IsDevice && !control.EventEOF && control.ReachEOF) {
    if (APlayback.Video().VideoActive()) control.EventEOF = 1;
    PostState(psEnd);
  }
  int64_t playTime = FPlayTime;
  if (playTime != kNoTime) {
    // The play time counts from start_time when one is set; for example, start 10 s and play time
    // 5 s end at 15 s.
    int64_t limit = start_time != kNoTime ? start_time + playTime : playTime;
    if (p >= limit) {
      if (FRepeatType == rtStop)
        Stop(false);
      else if (FRepeatType == rtLoop && !control.seek_req)
        SeekRequestFromPipeline(APlayback);
    }
  }
}

void TCustomPlayer::SeekRequestFromPipeline(TPlayback& APlayback) {
  int64_t target = start_time != kNoTime ? start_time : 0;
  // With no start time the loop goes back to 0, and AVSEEK_FLAG_ANY lets the seek land on any
  // frame.
  int flags = start_time != kNoTime ? 0 : AVSEEK_FLAG_ANY;
  if (APlayback.Input()->start_time != AV_NOPTS_VALUE) target += APlayback.Input()->start_time;
  FSeeking = true;
  APlayback.Control().seek_paused = APlayback.Paused();
  FSeekEvent.Reset();
  // rel is 1 when the target is at or before zero, matching Seek(int64_t).
  APlayback.RequestSeek(target, target <= 0 ? 1 : 0, flags);
}

void TCustomPlayer::UpdateScreenPosition() {
  // Only a host window needs reopening when the host moves or resizes it.
  if (FActive && FScreenHandle) PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

void TCustomPlayer::RedrawScreen() {
  // Exposes come in bursts; one redraw serves them all.
  if (!FActive || FRedrawPending.exchange(true)) return;
  // When the push fails (SDL not up), the flag is cleared so a later expose can request a redraw
  // again.
  if (!PushSDLEvent(TPlayerEvent::Redraw)) FRedrawPending = false;
}

}  // namespace player
