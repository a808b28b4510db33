// The preview player: plays one media file with picture (SDL2, into a host window or a window
// of its own) and sound (SDL2 audio), with pause, step, seek, stream switching, a picture hook
// and events for the opened file, the position and every change of play state.
//
// Operations are called from the main thread. Two threads serve a playback: the play thread
// owns every SDL video and event call and the display; the event thread hands position and
// state events to the handlers (on the main thread by a synchronous call when
// TriggerEventInMainThread is set). The pipeline's own threads live in TPlayback.
//
// Failures never escape: operations return False and keep the text in LastErrMsg; reports go
// to the engine log with the player as sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/AVLibs.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "base/NoTime.h"
#include "media/AVProbe.h"
#include "media/RGBConvertContext.h"
#include "media/player/Display.h"
#include "media/player/PlayEventQueue.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlayerTypes.h"
#include "platform/Bitmap.h"
#include "platform/Event.h"

// The player's library set.
constexpr TLibraries kPlayerLibraries{avCodec, avFilter,   avFormat, avUtil,
                                      swScale, swResample, lbSDL};

namespace player {

class TPlayback;
struct TPlaybackOptions;

class TCustomPlayer : private TPlaybackHost {
 public:
  TCustomPlayer();
  virtual ~TCustomPlayer();
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  // --- Operations.
  // AScreenHandle: the X11 window to draw into, 0 for a window of the player's own.
  bool Open(const std::string& AFileName, uint64_t AScreenHandle, bool APaused = false);
  void Stop(bool AWaitForStop);
  void Pause();
  void Resume();
  void TogglePause();
  void StepToNextFrame();
  void Seek(int64_t APTS, TSeekFlags ASeekFlags = {}, bool AWaitForSeekEnd = false);
  void Seek(double ADelta, TSeekFlags ASeekFlags = {}, bool AWaitForSeekEnd = false);
  // The picture on screen; the bitmap belongs to the player. APTS: microseconds from the
  // start, −1 without video.
  platform::TBitmap* CurrentFrame();
  platform::TBitmap* CurrentFrame(int64_t& APTS);
  void ToggleAudioDisplay();
  // The host calls this whenever its window moves or is resized.
  void UpdateScreenPosition();
  // The host calls this when its window was uncovered or moved along with its parent: the
  // picture last shown (or the audio picture) is drawn again, as the window system keeps no
  // copy of what the player drew.
  void RedrawScreen();

  bool AVLibLoaded() const;
  bool LoadAVLib(const std::string& APath);
  void UnloadAVLib();

  // --- Settings.
  float AspectRatio() const override { return FAspectRatio; }
  void SetAspectRatio(float AValue);
  TAudioDriver AudioDriver() const { return FAudioDriver; }
  void SetAudioDriver(TAudioDriver AValue) { FAudioDriver = AValue; }
  TAudioVolume AudioVolume() const override { return FAudioVolume; }
  void SetAudioVolume(TAudioVolume AValue);
  bool DisableAudio() const { return FDisableAudio; }
  void SetDisableAudio(bool AValue) { FDisableAudio = AValue; }
  bool DisableVideo() const { return FDisableVideo; }
  void SetDisableVideo(bool AValue) { FDisableVideo = AValue; }
  bool DisableDisplay() const { return FDisableDisplay; }
  void SetDisableDisplay(bool AValue) { FDisableDisplay = AValue; }
  bool Mute() const override { return FMute; }
  void SetMute(bool AValue) { FMute = AValue; }
  int FrameWidth() const { return FFrameWidth; }
  void SetFrameWidth(int AValue) { FFrameWidth = AValue; }
  int FrameHeight() const { return FFrameHeight; }
  void SetFrameHeight(int AValue) { FFrameHeight = AValue; }
  bool Hook() const { return FHook; }
  void SetHook(bool AValue) { FHook = AValue; }
  int ScreenWidth() const { return FScreenWidth; }
  void SetScreenWidth(int AValue) { FScreenWidth = AValue; }
  int ScreenHeight() const { return FScreenHeight; }
  void SetScreenHeight(int AValue) { FScreenHeight = AValue; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  TVideoDriver VideoDriver() const { return FVideoDriver; }
  void SetVideoDriver(TVideoDriver AValue) { FVideoDriver = AValue; }
  const std::string& About() const { return FAbout; }
  void SetAbout(const std::string& AValue) { FAbout = AValue; }
  std::string Version() const { return "2.3"; }

  void SetOnFileOpen(TFileOpenEvent AHandler) { FOnFileOpen = std::move(AHandler); }
  void SetOnPosition(TPositionEvent AHandler);
  void SetOnState(TPlayStateEvent AHandler);
  void SetOnHook(THookEvent AHandler);

  const std::string& Format() const { return FFormat; }
  // Raises FFmpegException "Unknown input format: %s" for a name the library does not know.
  void SetFormat(const std::string& AValue);
  const std::string& FileName() const { return FFileName; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  uint64_t ScreenHandle() const { return FScreenHandle; }
  bool FullScreen() const { return FFullScreen; }
  void SetFullScreen(bool AValue);
  int AudioStreamIndex() const;
  void SetAudioStreamIndex(int AValue) { SwitchStream(AVMEDIA_TYPE_AUDIO, AValue); }
  int VideoStreamIndex() const;
  void SetVideoStreamIndex(int AValue) { SwitchStream(AVMEDIA_TYPE_VIDEO, AValue); }
  int SubtitleStreamIndex() const;
  void SetSubtitleStreamIndex(int AValue) { SwitchStream(AVMEDIA_TYPE_SUBTITLE, AValue); }
  TAVProbe* AVProbe() const { return FAVProbe.get(); }
  int64_t CurrentPTS() const { return FCurrentPTS; }
  bool Paused() const;
  TPlayState PlayState() const { return FState; }
  int64_t PlayTime() const { return FPlayTime; }
  void SetPlayTime(int64_t AValue) { FPlayTime = AValue; }
  TRepeatType RepeatType() const { return FRepeatType; }
  void SetRepeatType(TRepeatType AValue) { FRepeatType = AValue; }
  bool Seeking() const override { return FSeeking; }
  TShowAudio ShowAudio() const override { return FShowAudio; }
  void SetShowAudio(TShowAudio AValue);
  bool VerticalFlip() const override { return FVerticalFlip; }
  void SetVerticalFlip(bool AValue) { FVerticalFlip = AValue; }
  const std::string& VideoFilters() const { return FVideoFilters; }
  void SetVideoFilters(const std::string& AValue) { FVideoFilters = AValue; }

  // Decoder and playback options, handed to the next playback.
  int wanted_audio_stream = -1, wanted_video_stream = -1, wanted_subtitle_stream = -1;
  int seek_by_bytes = -1;
  int64_t start_time = kNoTime;
  int workaround_bugs = 1;
  bool fast = false;
  bool genpts = false;
  int decoder_reorder_pts = -1;
  int framedrop = 1;
  int rdftspeed = 20;
  int lowres = 0;
  int idct_algo = 0;
  int error_concealment = 3;
  Tav_sync_type av_sync_type = AV_SYNC_AUDIO_MASTER;

  // Pictures shown and dropped (late, or skipped before filtering) since the last Open.
  int64_t PicturesShown() const { return FPicturesShown; }
  int64_t PicturesDropped() const { return FPicturesDropped; }

  // The pipeline's view of the player (any of its threads).
  void CountPicture(bool AShown) override { ++(AShown ? FPicturesShown : FPicturesDropped); }
  void PipelineSetLastErrMsg(const std::string& AMsg) override { FLastErrMsg = AMsg; }
  void PipelineReport(TLogLevel ALevel, const std::string& AMsg) override;
  void NoteSeekByBytes(bool AByBytes) override;
  void PositionUpdate(TPlayback& APlayback) override;
  void PostState(TPlayState AState) override;
  void PictureHook(AVFrame* AFrame, int64_t APTS) override;
  bool HookActive() const override;
  platform::TEvent& SeekEvent() override { return FSeekEvent; }
  platform::TEvent& PictEvent() override { return FPictEvent; }
  void ClearSeeking() override { FSeeking = false; }
  // The reader opens the sound device only once the play thread has SDL up.
  bool WaitSDLReady() const override;
  bool Stepping() const override { return Fstep; }
  void StepDone() override;
  TDisplay& Display() override { return FDisplay; }
  bool OpenDisplaySurface(int APictureWidth, int APictureHeight, bool AForce) override;
  // False while SDL is not up (before the play thread starts it, after it shuts it down).
  bool PushSDLEvent(TPlayerEvent AEvent, void* AData = nullptr) override;

 protected:
  // Play thread.
  void PlayThreadMain();
  bool InitSDL();
  void ShutSDLDown();
  void EventLoop();
  // True when the loop ends.
  bool HandleSDLEvent(const SDL_Event& ev);
  // Event thread.
  void EventThreadMain(uint64_t AGeneration);
  void CallHandler(const std::function<void()>& fn);

  void ResetPlayback();
  // Closes the playback: detaches the probe, ends the pipeline and frees it.
  void ClosePlayback();
  void DoTogglePause();
  void SeekRequest(int64_t APos, int64_t ARel, int AFlags, bool AWait);
  // The play-time loop: back to the start, from a pipeline thread.
  void SeekRequestFromPipeline(TPlayback& APlayback);
  void SwitchStream(AVMediaType AType, int AIndex);
  void FileOpenNotify();
  void WaitServing(platform::TEvent& AEvent, int ASliceMs);
  void JoinThreads();
  bool Fail(const std::string& AMsg, bool AKeep = true);
  TPlaybackOptions PlaybackOptions(const std::string& AFileName, bool APaused) const;

  // Settings.
  float FAspectRatio = 0;
  TAudioDriver FAudioDriver = adDefault;
  std::atomic<int> FAudioVolume{SDL_MIX_MAXVOLUME};
  bool FDisableAudio = false, FDisableVideo = false, FDisableDisplay = false;
  std::atomic<bool> FMute{false};
  int FFrameWidth = 0, FFrameHeight = 0;
  std::atomic<bool> FHook{false};
  int FScreenWidth = 0, FScreenHeight = 0;
  bool FTriggerEventInMainThread = true;
  TVideoDriver FVideoDriver = vdDefault;
  std::string FAbout;
  std::string FFormat;
  const AVInputFormat* FInputFormat = nullptr;
  std::string FFileName;
  std::string FLastErrMsg;
  uint64_t FScreenHandle = 0;
  std::atomic<bool> FFullScreen{false};
  std::unique_ptr<TAVProbe> FAVProbe;
  std::atomic<int64_t> FCurrentPTS{-1};
  std::atomic<int64_t> FPicturesShown{0}, FPicturesDropped{0};
  std::atomic<int64_t> FLastPTS{kNoTime};
  std::atomic<TPlayState> FState{psStop};
  std::atomic<int64_t> FPlayTime{kNoTime};
  TRepeatType FRepeatType = rtStop;
  std::atomic<bool> FSeeking{false};
  std::atomic<bool> Fstep{false};
  TShowAudio FShowAudio = saWave;
  std::atomic<bool> FVerticalFlip{false};
  std::string FVideoFilters;
  int FDesktopWidth = 0, FDesktopHeight = 0;

  // Handlers; a setter waits for a running call of the same kind.
  TFileOpenEvent FOnFileOpen;
  TPositionEvent FOnPosition;
  TPlayStateEvent FOnState;
  THookEvent FOnHook;
  mutable std::mutex FHandlerLock;
  std::mutex FHookLock;

  // Playback and synchronisation.
  // The playback, shared with its reader; FActive is the lock-free view of it, cleared
  // first when it closes.
  std::shared_ptr<TPlayback> FPlayback;
  std::atomic<TPlayback*> FActive{nullptr};
  std::recursive_timed_mutex FDataLock;
  platform::TEvent FSeekEvent{true}, FPictEvent{true}, FStopEvent{true};
  TPlayEvent FPlayEvent;
  std::unique_ptr<TRGBConvertContext> FRGBContext, FHookContext;
  platform::TBitmap FFrameBitmap;
  TDisplay FDisplay;

  // Play thread start-up: 0 waiting, 1 SDL ready, −1 failed; then the go-ahead.
  std::thread FPlayThread, FEventThread;
  std::atomic<int> FSDLReady{0};
  std::string FSDLError;
  platform::TEvent FGoEvent{false};
  platform::TEvent FWakeEvent{false};  // set by every push of a pipeline event
  std::mutex FSDLLock;                 // SDL start and shut-down against event pushes
  bool FSDLActive = false;             // guarded by FSDLLock
  std::atomic<bool> FGo{false};
  platform::TEvent FEventThreadDone{true};
  std::atomic<bool> FEventThreadStop{false};
  std::atomic<uint64_t> FEventGeneration{0};
  std::atomic<int> FHandlerDepth{0};  // handlers running on the main thread
  std::vector<std::thread> FOldEventThreads;
  uint64_t FPendingHandle = 0;
  std::atomic<bool> FRedrawPending{false};  // a redraw event waits for the play thread
};

}  // namespace player

class TFFPlayer : public player::TCustomPlayer {
 public:
  TFFPlayer() = default;
};
