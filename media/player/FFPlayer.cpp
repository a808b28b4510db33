// The player component: settings, Open and Stop, pause and seek requests, stream switching,
// the picture copies, and the position and state reports.
#include "media/player/FFPlayer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "media/player/VideoState.h"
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
  if (*value) setenv(name, value, 1);
}

}  // namespace

TCustomPlayer::TCustomPlayer() : FAVProbe(std::make_unique<TAVProbe>()) {
  ResetPlayback();
}

TCustomPlayer::~TCustomPlayer() {
  {
    std::lock_guard lock(FHandlerLock);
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
  if (AKeep) FLastErrMsg = AMsg;
  FFLogger().Log(this, llError, AMsg);
  return false;
}

void TCustomPlayer::PipelineReport(TLogLevel ALevel, const std::string& AMsg) {
  FFLogger().Log(this, ALevel, AMsg);
}

void TCustomPlayer::NoteSeekByBytes(bool AByBytes) {
  if (seek_by_bytes < 0) seek_by_bytes = AByBytes ? 1 : 0;
}

bool TCustomPlayer::AVLibLoaded() const {
  return FFLoader().Loaded(kPlayerLibraries);
}

bool TCustomPlayer::LoadAVLib(const std::string& APath) {
  FFLoader().SetLibraryPath(APath);
  if (FFLoader().Load(kPlayerLibraries)) return true;
  FLastErrMsg = FFLoader().LastErrMsg();
  return false;
}

void TCustomPlayer::UnloadAVLib() {
  Stop(true);
  FFLoader().Unload(kPlayerLibraries);
}

// --- Settings.

void TCustomPlayer::SetAspectRatio(float AValue) {
  if (AValue == FAspectRatio) return;
  FAspectRatio = AValue;
  if (FVideoState) PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

void TCustomPlayer::SetAudioVolume(TAudioVolume AValue) {
  FAudioVolume = std::clamp(AValue, 0, SDL_MIX_MAXVOLUME);
}

void TCustomPlayer::SetFullScreen(bool AValue) {
  if (FFullScreen == AValue) return;
  FFullScreen = AValue;
  if (FVideoState) PushSDLEvent(TPlayerEvent::ReopenDisplay);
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
  const AVInputFormat* fmt = AValue.empty() ? nullptr : ff::av_find_input_format(AValue.c_str());
  if (!fmt) throw FFmpegException::Fmt("Unknown input format: %s", AValue.c_str());
  FFormat = AValue;
  FInputFormat = fmt;
}

void TCustomPlayer::SetShowAudio(TShowAudio AValue) {
  FShowAudio = AValue;
  std::lock_guard lock(FDataLock);
  TVideoState* is = FVideoState;
  if (is && is->audio_st && !FDisableDisplay) {
    is->show_audio = AValue;
    PushSDLEvent(TPlayerEvent::ReopenDisplay);
  }
}

void TCustomPlayer::ToggleAudioDisplay() {
  std::lock_guard lock(FDataLock);
  TVideoState* is = FVideoState;
  if (!is) return;
  is->show_audio = (is->show_audio + 1) % 3;
  FShowAudio = static_cast<TShowAudio>(is->show_audio.load());
  PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

int TCustomPlayer::AudioStreamIndex() const {
  TVideoState* is = FVideoState;
  return is ? is->audio_stream.load() : -1;
}

int TCustomPlayer::VideoStreamIndex() const {
  TVideoState* is = FVideoState;
  return is ? is->video_stream.load() : -1;
}

int TCustomPlayer::SubtitleStreamIndex() const {
  TVideoState* is = FVideoState;
  return is ? is->subtitle_stream.load() : -1;
}

bool TCustomPlayer::Paused() const {
  TVideoState* is = FVideoState;
  return !is || is->paused;
}

bool TCustomPlayer::HookActive() const {
  if (!FHook) return false;
  std::lock_guard lock(const_cast<std::mutex&>(FHookLock));
  return static_cast<bool>(FOnHook);
}

TPlaybackOptions TCustomPlayer::PlaybackOptions(const std::string& AFileName, bool APaused) const {
  TPlaybackOptions o;
  o.FileName = AFileName;
  o.iformat = FInputFormat;
  o.Paused = APaused;
  o.DisableAudio = FDisableAudio;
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
  wanted_audio_stream = wanted_video_stream = wanted_subtitle_stream = -1;
  seek_by_bytes = -1;
  start_time = kNoTime;
  FPlayTime = kNoTime;
  FRepeatType = rtStop;
  FVerticalFlip = false;
  FSeekEvent.Set();
  FPictEvent.Set();
  FSeeking = false;
}

// --- Open and Stop.

bool TCustomPlayer::Open(const std::string& AFileName, uint64_t AScreenHandle, bool APaused) {
  std::shared_ptr<TVideoState> playback;  // ours until the player takes it
  try {
    if (!AVLibLoaded()) return Fail("libav or libsdl not loaded.");
    Stop(true);
    SetDriverVariable("SDL_AUDIODRIVER", kAudioDriverNames[FAudioDriver]);
    SetDriverVariable("SDL_VIDEODRIVER", kVideoDriverNames[FVideoDriver]);

    // The play thread brings SDL up (and owns every video and event call from then on) while
    // the reader opens the input.
    FSDLReady = 0;
    FGo = false;
    FGoEvent.Reset();
    FStopEvent.Reset();
    FPendingHandle = AScreenHandle;
    FPicturesShown = 0;
    FPicturesDropped = 0;
    FRedrawPending = false;
    FPlayThread = std::thread([this] { PlayThreadMain(); });
    auto abandon = [this] {
      FGo = false;
      FGoEvent.Set();
      FPlayThread.join();
    };
    FSeekEvent.Set();
    FPictEvent.Set();
    Fstep = false;
    playback = std::make_shared<TVideoState>(static_cast<TPlaybackHost&>(*this),
                                             PlaybackOptions(AFileName, APaused));
    TVideoState* is = playback.get();
    bool opened = is->Open();
    while (FSDLReady == 0) {
      platform::ServePendingIfMain();
      std::this_thread::sleep_for(1ms);
    }
    if (!opened || FSDLReady < 0) {
      std::string msg = FSDLReady < 0 ? FSDLError : FLastErrMsg;
      is->Close();
      ResetPlayback();
      abandon();
      return Fail(msg);
    }
    FPlayback = std::move(playback);
    FVideoState = is;
    FFileName = AFileName;
    FScreenHandle = AScreenHandle;
    FAVProbe->SetFileHandle(is->ic.get());
    FileOpenNotify();

    FPlayEvent.Clear();
    FEventThreadDone.Reset();
    uint64_t generation = FEventGeneration;
    FEventThread = std::thread([this, generation] { EventThreadMain(generation); });
    FGo = true;
    FGoEvent.Set();
    return true;
  } catch (const std::exception& e) {
    // Nothing is left waiting: a play thread that never got its go-ahead ends now.
    if (FPlayThread.joinable() && !FGo) {
      {
        std::lock_guard lock(FDataLock);
        ClosePlayback();
      }
      FGoEvent.Set();
      FPlayThread.join();
    }
    if (playback) playback->Close();
    return Fail(e.what());
  }
}

void TCustomPlayer::FileOpenNotify() {
  auto notify = [this] {
    FRGBContext.reset();
    FHookContext.reset();
    TVideoState* is = FVideoState;
    if (FOnFileOpen && is) {
      int64_t duration = is->IsImage2 ? 0 : is->Duration;
      int w = -1, h = -1;
      if (is->video_st && is->video_st->codecpar->width > 0) {
        w = is->video_st->codecpar->width;
        h = is->video_st->codecpar->height;
      }
      int sw = FScreenWidth, sh = FScreenHeight;
      FOnFileOpen(this, duration, w, h, sw, sh);
      FScreenWidth = sw;
      FScreenHeight = sh;
    }
  };
  CallHandler(notify);
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  TVideoState* is = FVideoState;
  if (is) {
    if (is->paused) is->TogglePause();
    Fstep = false;
    PushSDLEvent(TPlayerEvent::Quit);
  }
  if (!AWaitForStop) return;
  int attempts = 0;
  while (FPlayThread.joinable() && !FStopEvent.WaitFor(100ms)) {
    platform::ServePendingIfMain();
    is = FVideoState;
    if (!is) continue;  // the play thread is on its way out
    std::unique_lock lock(FDataLock, std::defer_lock);
    if (!lock.try_lock_for(100ms)) continue;
    ++attempts;
    int limit = is->Reading ? 10 : 20;
    if (attempts <= limit)
      PushSDLEvent(TPlayerEvent::Quit);
    else
      ClosePlayback();
  }
  JoinThreads();
  if (ff::SDL_WasInit && ff::SDL_WasInit(0)) ShutSDLDown();
}

void TCustomPlayer::JoinThreads() {
  if (FPlayThread.joinable()) {
    FGoEvent.Set();
    FPlayThread.join();
  }
  if (FEventThread.joinable()) {
    if (FHandlerDepth > 0) {
      // Stopped from one of the event thread's own handlers: it cannot end before the handler
      // returns, so it is joined later.
      ++FEventGeneration;
      FPlayEvent.Event().Set();
      FOldEventThreads.push_back(std::move(FEventThread));
    } else {
      FEventThreadStop = true;
      FPlayEvent.Event().Set();
      platform::WaitServing(FEventThreadDone, 10ms);
      FEventThread.join();
      FEventThreadStop = false;
      ++FEventGeneration;
    }
  }
  if (FHandlerDepth == 0) {
    for (std::thread& t : FOldEventThreads) t.join();
    FOldEventThreads.clear();
  }
}

void TCustomPlayer::ClosePlayback() {
  TVideoState* is = FVideoState.exchange(nullptr);
  if (!is) return;
  std::shared_ptr<TVideoState> playback = std::move(FPlayback);
  if (FAVProbe->FileHandle()) FAVProbe->SetFileHandle(nullptr);
  // Textures belong to the play thread's renderer; elsewhere they go with the renderer.
  if (std::this_thread::get_id() == FPlayThread.get_id())
    is->ReleaseTextures();
  else
    is->AbandonTextures();
  is->Close();
  ResetPlayback();
}

// --- Pause, step, seek.

void TCustomPlayer::DoTogglePause() {
  if (!FSeekEvent.WaitFor(250ms)) FSeekEvent.Set();
  std::lock_guard lock(FDataLock);
  TVideoState* is = FVideoState;
  if (!is) return;
  if (!is->paused) {
    if (is->video_st && !FPictEvent.WaitFor(250ms)) FPictEvent.Set();
    if (FVideoState != is) return;
  }
  is->TogglePause();
}

void TCustomPlayer::Pause() {
  TVideoState* is = FVideoState;
  if (!is || is->paused) return;
  DoTogglePause();
  Fstep = false;
  PostState(psPause);
}

void TCustomPlayer::Resume() {
  TVideoState* is = FVideoState;
  if (!is || !is->paused) return;
  DoTogglePause();
  Fstep = false;
  PostState(psResume);
}

void TCustomPlayer::TogglePause() {
  TVideoState* is = FVideoState;
  if (!is) return;
  DoTogglePause();
  Fstep = false;
  PostState(is->paused ? psPause : psResume);
}

void TCustomPlayer::StepToNextFrame() {
  TVideoState* is = FVideoState;
  if (!is) return;
  if (is->paused) DoTogglePause();
  bool was = Fstep.exchange(true);
  if (!was) PostState(psStep);
}

void TCustomPlayer::StepDone() {
  TVideoState* is = FVideoState;
  if (is && !is->paused) is->TogglePause();
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  int64_t target, rel;
  {
    std::lock_guard lock(FDataLock);
    TVideoState* is = FVideoState;
    if (!is) return;
    if (ASeekFlags.Contains(sfByte)) {
      target = APTS;
      rel = 0;
    } else {
      target = APTS;
      if (is->Duration > 0 && target > is->Duration) target = is->Duration;
      if (is->ic->start_time != AV_NOPTS_VALUE) target += is->ic->start_time;
      rel = APTS <= 0 ? 1 : 0;
    }
  }
  SeekRequest(target, rel, ASeekFlags.Mask(), AWaitForSeekEnd);
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  int64_t target, rel;
  {
    std::lock_guard lock(FDataLock);
    TVideoState* is = FVideoState;
    if (!is) return;
    if (ASeekFlags.Contains(sfByte)) {
      int64_t bitRate = is->ic->bit_rate;
      rel = bitRate > 0 ? std::llround(ADelta * bitRate / 8.0) : std::llround(ADelta * 180000.0);
      int64_t pos = is->video_current_pos;
      if (pos < 0) pos = 0;
      target = pos + rel;
    } else {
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
    TVideoState* is = FVideoState;
    if (!is || is->seek_req) return;
    FSeeking = true;
    is->seek_paused = is->paused.load();
    FSeekEvent.Reset();
    is->RequestSeek(APos, ARel, AFlags);
    hasVideo = is->video_st != nullptr;
  }
  if (!AWait) return;
  WaitServing(FSeekEvent, 100);
  if (hasVideo) WaitServing(FPictEvent, 100);
}

void TCustomPlayer::WaitServing(platform::TEvent& AEvent, int ASliceMs) {
  while (!AEvent.WaitFor(std::chrono::milliseconds(ASliceMs))) {
    platform::ServePendingIfMain();
    if (!FVideoState) return;
  }
}

// --- Streams.

void TCustomPlayer::SwitchStream(AVMediaType AType, int AIndex) {
  std::lock_guard lock(FDataLock);
  TVideoState* is = FVideoState;
  if (!is) return;
  int current = AType == AVMEDIA_TYPE_AUDIO   ? is->audio_stream.load()
                : AType == AVMEDIA_TYPE_VIDEO ? is->video_stream.load()
                                              : is->subtitle_stream.load();
  if (AIndex == current) return;
  int lowest = AType == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
  if (current < lowest) {
    Fail("the current stream is not valid.");
    return;
  }
  if (AIndex < lowest || AIndex >= static_cast<int>(is->ic->nb_streams)) {
    Fail("the stream index is not valid.");
    return;
  }
  if (AType == AVMEDIA_TYPE_SUBTITLE && AIndex == -1) {
    is->StreamComponentClose(current);
    return;
  }
  const AVCodecParameters* par = is->ic->streams[AIndex]->codecpar;
  if (par->codec_type != AType) {
    Fail("the stream type is not matched.");
    return;
  }
  if (AType == AVMEDIA_TYPE_AUDIO && (par->sample_rate == 0 || par->ch_layout.nb_channels == 0)) {
    Fail("the audio stream is not invalid.");
    return;
  }
  if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO &&
      par->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    Fail("the stream type is invalid.");
    return;
  }
  if (current >= 0) is->StreamComponentClose(current);
  is->StreamComponentOpen(AIndex);
}

// --- Pictures.

platform::TBitmap* TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

platform::TBitmap* TCustomPlayer::CurrentFrame(int64_t& APTS) {
  if (!FRGBContext) FRGBContext = std::make_unique<TRGBConvertContext>();
  APTS = -1;
  TFramePtr frame;
  double pts = 0;
  int w = 0, h = 0;
  int64_t start = 0;
  {
    std::lock_guard lock(FDataLock);
    TVideoState* is = FVideoState;
    if (is && is->video_st) {
      w = is->video_st->codecpar->width;
      h = is->video_st->codecpar->height;
      frame = is->ShownFrame(pts);
      start = is->StartTime;
    }
  }
  FFrameBitmap.SetSize(w, h);
  if (w <= 0 || h <= 0) return &FFrameBitmap;
  FFrameBitmap.Fill(0, 0, 0);
  APTS = std::llround(pts * 1000000.0) - start;
  if (!frame) return &FFrameBitmap;
  if (!FRGBContext->Convert(frame->data, frame->linesize, AVPixelFormat(frame->format),
                            frame->width, frame->height)) {
    FFrameBitmap.SetSize(0, 0);
    return &FFrameBitmap;
  }
  const platform::TBitmap* src = FRGBContext->Bitmap();
  int rows = std::min(src->Height(), h);
  int bytes = std::min(src->Width(), w) * 3;
  for (int y = 0; y < rows; ++y) std::copy_n(src->ScanLine(y), bytes, FFrameBitmap.ScanLine(y));
  return &FFrameBitmap;
}

void TCustomPlayer::PictureHook(AVFrame* AFrame, int64_t APTS) {
  THookEvent handler;
  {
    std::lock_guard lock(FHookLock);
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
    std::lock_guard canvas(bmp->CanvasLock());
    handler(this, bmp, APTS);
  } catch (const std::exception& e) {
    PipelineReport(llError, std::string("Error occurs OnHook: ") + e.what());
    return;
  }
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
  if (hasHandler)
    FPlayEvent.Push(peState, AState);
  else if (AState == psStop)
    FPlayEvent.Push(peQuit, 0);
}

void TCustomPlayer::PositionUpdate(TVideoState* is) {
  if (is->IsImage2) return;
  int64_t p;
  if (is->video_st) {
    p = std::llround(is->VideoClock() * 1000000.0) - is->StartTime;
  } else if (is->audio_st) {
    p = std::llround(is->AudioClock() * 1000000.0) - is->StartTime;
    if (is->AudioDuration > 0 && p >= is->AudioDuration && p < is->Duration) p = is->Duration;
  } else {
    return;
  }
  FCurrentPTS = p;
  if (is->Duration > 0 && p >= is->Duration) {
    p = is->Duration;
    if (FLastPTS != is->Duration) FLastPTS = 0;
  }
  int64_t last = FLastPTS;
  if (last == kNoTime || std::llabs(p - last) > 10000) {
    FLastPTS = p;
    bool hasHandler;
    {
      std::lock_guard lock(FHandlerLock);
      hasHandler = static_cast<bool>(FOnPosition);
    }
    if (hasHandler) FPlayEvent.Push(pePosition, p);
  }
  if (!is->IsDevice && !is->EventEOF && is->ReachEOF) {
    if (is->video_st) is->EventEOF = 1;
    PostState(psEnd);
  }
  int64_t playTime = FPlayTime;
  if (playTime != kNoTime) {
    int64_t limit = start_time != kNoTime ? start_time + playTime : playTime;
    if (p >= limit) {
      if (FRepeatType == rtStop)
        Stop(false);
      else if (FRepeatType == rtLoop && !is->seek_req)
        SeekRequestFromPipeline(is);
    }
  }
}

void TCustomPlayer::SeekRequestFromPipeline(TVideoState* is) {
  int64_t target = start_time != kNoTime ? start_time : 0;
  int flags = start_time != kNoTime ? 0 : AVSEEK_FLAG_ANY;
  if (is->ic->start_time != AV_NOPTS_VALUE) target += is->ic->start_time;
  FSeeking = true;
  is->seek_paused = is->paused.load();
  FSeekEvent.Reset();
  is->RequestSeek(target, target <= 0 ? 1 : 0, flags);
}

void TCustomPlayer::UpdateScreenPosition() {
  if (FVideoState && FScreenHandle) PushSDLEvent(TPlayerEvent::ReopenDisplay);
}

void TCustomPlayer::RedrawScreen() {
  // Exposes come in bursts; one redraw serves them all.
  if (!FVideoState || FRedrawPending.exchange(true)) return;
  if (!PushSDLEvent(TPlayerEvent::Redraw)) FRedrawPending = false;
}

}  // namespace player
