// The play thread: brings SDL up for a playback, then runs the SDL event loop that allocates
// picture textures, runs the refresh step, follows window changes and closes the playback on
// quit. Every SDL video and event call of the player happens here.
#include <chrono>
#include <thread>

#include "base/FFmpegException.h"
#include "media/player/FFPlayer.h"
#include "media/player/Playback.h"

namespace player {

namespace {
// The first of the player's registered SDL events; registered once per process.
std::atomic<uint32_t> gEventBase{0};

uint32_t EventType(TPlayerEvent e) {
  return gEventBase + static_cast<uint32_t>(e);
}
}  // namespace

bool TCustomPlayer::PushSDLEvent(TPlayerEvent AEvent, void* AData) {
  // SDL's event queue exists only between its start and its shut-down on the play thread.
  std::lock_guard lock(FSDLLock);
  uint32_t base = gEventBase;
  if (!base || !FSDLActive) return false;
  SDL_Event ev{};
  ev.type = EventType(AEvent);
  ev.user.data1 = AData;
  if (ff::SDL_PushEvent(&ev) != 1) return false;
  FWakeEvent.Set();
  return true;
}

void TCustomPlayer::ShutSDLDown() {
  std::lock_guard lock(FSDLLock);
  FSDLActive = false;
  ff::SDL_Quit();
}

bool TCustomPlayer::WaitSDLReady() const {
  while (FSDLReady == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return FSDLReady > 0;
}

bool TCustomPlayer::InitSDL() {
  uint64_t handle = FPendingHandle;
  auto fail = [&](const std::string& msg) {
    FSDLError = msg;
    FDisplay.Close();
    ShutSDLDown();
    return false;
  };
  auto initFailed = [&] {
    return fail(StrFmt("Could not initialize SDL with ScreenHandle(%u): %s",
                       static_cast<unsigned>(handle), ff::SDL_GetError()));
  };
  ff::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  Uint32 flags = SDL_INIT_TIMER | SDL_INIT_EVENTS | (FDisableDisplay ? 0 : SDL_INIT_VIDEO);
  int initialised;
  {
    // The pipeline may push its events as soon as SDL is active; by then the event states are
    // set, as ignoring a type drops the events of that type already queued.
    std::lock_guard lock(FSDLLock);
    initialised = ff::SDL_Init(flags);
    if (initialised == 0 && !gEventBase) {
      uint32_t base = ff::SDL_RegisterEvents(static_cast<int>(TPlayerEvent::Count));
      if (base != static_cast<uint32_t>(-1)) gEventBase = base;
    }
    if (initialised == 0) {
      ff::SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
      ff::SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
      // The first registered events begin at the plain user event: then it is one of ours.
      if (gEventBase != SDL_USEREVENT) ff::SDL_EventState(SDL_USEREVENT, SDL_IGNORE);
    }
    FSDLActive = initialised == 0;
  }
  if (initialised < 0) return initFailed();
  if (!gEventBase) return fail("SDL_RegisterEvents() failed");
  // Without a usable sound device the picture still plays.
  if (ff::SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
    FFLogger().Log(this, llWarning, std::string("SDL audio: ") + ff::SDL_GetError());
  // A host window gets its renderer at once, while the first picture is being decoded.
  if (handle && !FDisableDisplay &&
      (!FDisplay.Attach(handle) || !FDisplay.OpenSurface(0, 0, FFullScreen, false)))
    return initFailed();
  if (handle) {
    const char* a = ff::SDL_GetCurrentAudioDriver();
    const char* v = ff::SDL_GetCurrentVideoDriver();
    FFLogger().LogFmt(this, llDebug, "using audio driver: %s", a ? a : "");
    FFLogger().LogFmt(this, llDebug, "using video driver: %s", v ? v : "");
  }
  if (!FDisableDisplay) {
    SDL_DisplayMode mode{};
    if (ff::SDL_GetDesktopDisplayMode(0, &mode) != 0) return fail("SDL_GetVideoInfo() failed");
    FDesktopWidth = mode.w;
    FDesktopHeight = mode.h;
  }
  return true;
}

void TCustomPlayer::PlayThreadMain() {
  if (!InitSDL()) {
    FSDLReady = -1;
    FStopEvent.Set();
    return;
  }
  FSDLReady = 1;
  FGoEvent.Wait();
  if (FGo) {
    PostState(psPlay);
    try {
      EventLoop();
    } catch (const std::exception& e) {
      FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
      std::lock_guard lock(FDataLock);
      ClosePlayback();
    }
  }
  FDisplay.Close();
  ShutSDLDown();
  if (FGo) PostState(psStop);
  FStopEvent.Set();
}

// SDL's own wait does not wake for events pushed from other threads with every video driver
// (X11 sleeps in its connection), so the loop polls and sleeps on its own wake-up event, which
// every push sets; window-system events are picked up within 10 ms.
void TCustomPlayer::EventLoop() {
  for (;;) {
    SDL_Event ev;
    FWakeEvent.Reset();
    bool got = ff::SDL_PollEvent(&ev) == 1;
    if (!got) FWakeEvent.WaitFor(std::chrono::milliseconds(10));
    std::lock_guard lock(FDataLock);
    if (!FActive) return;
    if (got && HandleSDLEvent(ev)) return;
  }
}

bool TCustomPlayer::OpenDisplaySurface(int APictureWidth, int APictureHeight, bool AForce) {
  if (FDisableDisplay) return false;
  int w = 640, h = 480;
  if (FFullScreen && FDesktopWidth > 0) {
    w = FDesktopWidth;
    h = FDesktopHeight;
  } else if (FScreenWidth > 0 && FScreenHeight > 0) {
    w = FScreenWidth;
    h = FScreenHeight;
  } else if (APictureWidth > 0) {
    w = APictureWidth & ~1;
    h = APictureHeight & ~1;
  }
  if (!FDisplay.OpenSurface(w, h, FFullScreen, AForce)) {
    static bool reported = false;
    if (!reported) FFLogger().Log(this, llError, "SDL: could not set video mode.");
    reported = true;
    return false;
  }
  return true;
}

// True when the loop ends.
bool TCustomPlayer::HandleSDLEvent(const SDL_Event& ev) {
  TPlayback* is = FActive;
  if (ev.type == SDL_QUIT || ev.type == EventType(TPlayerEvent::Quit)) {
    ClosePlayback();
    return true;
  }
  if (ev.type == SDL_WINDOWEVENT) {
    switch (ev.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        FDisplay.Resized(ev.window.data1, ev.window.data2);
        FScreenWidth = FDisplay.Width();
        FScreenHeight = FDisplay.Height();
        is->Pictures().SetArea(FScreenWidth, FScreenHeight);
        is->Pictures().RefreshStep(false);
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        is->Pictures().Redisplay();
        break;
      default:
        break;
    }
    return false;
  }
  if (ev.type == EventType(TPlayerEvent::AllocatePicture)) {
    is->Pictures().OpenSurface(false);
    is->Pictures().AllocatePicture();
  } else if (ev.type == EventType(TPlayerEvent::Refresh)) {
    is->Pictures().RefreshStep(true);
    is->Pictures().RefreshDone();
  } else if (ev.type == EventType(TPlayerEvent::Redraw)) {
    FRedrawPending = false;
    is->Pictures().Redisplay();
  } else if (ev.type == EventType(TPlayerEvent::ReopenDisplay)) {
    FDisplay.ClearSpectrum();
    if (FScreenHandle && FDisplay.Opened()) {
      is->Pictures().DropTextures();
      FDisplay.Reattach();
      is->Pictures().OpenSurface(false);
      is->Pictures().RestoreTextures();
    } else {
      is->Pictures().OpenSurface(true);
    }
    is->Pictures().RefreshStep(false);
  }
  return false;
}

}  // namespace player
