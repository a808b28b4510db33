// Owners of the SDL objects the player creates: one holder per object, each freeing it with
// SDL's own function. Like the library holders, none outlives the loaded SDL library.
#pragma once

#include <memory>
#include <utility>

#include "base/AVLibs.h"

struct TSDLWindowDestroy {
  void operator()(SDL_Window* w) const { ff::SDL_DestroyWindow(w); }
};
using TSDLWindowPtr = std::unique_ptr<SDL_Window, TSDLWindowDestroy>;

// Destroying a renderer destroys its textures too: a texture holder whose renderer went first
// must let go of its texture (release) instead of destroying it.
struct TSDLRendererDestroy {
  void operator()(SDL_Renderer* r) const { ff::SDL_DestroyRenderer(r); }
};
using TSDLRendererPtr = std::unique_ptr<SDL_Renderer, TSDLRendererDestroy>;

struct TSDLTextureDestroy {
  void operator()(SDL_Texture* t) const { ff::SDL_DestroyTexture(t); }
};
using TSDLTexturePtr = std::unique_ptr<SDL_Texture, TSDLTextureDestroy>;

// An opened audio device (SDL_OpenAudioDevice); closing it waits for its callback to return.
class TSDLAudioDevice {
 public:
  TSDLAudioDevice() = default;
  explicit TSDLAudioDevice(SDL_AudioDeviceID id) : FId(id) {}
  ~TSDLAudioDevice() { reset(); }
  TSDLAudioDevice(const TSDLAudioDevice&) = delete;
  TSDLAudioDevice& operator=(const TSDLAudioDevice&) = delete;
  TSDLAudioDevice(TSDLAudioDevice&& other) noexcept : FId(std::exchange(other.FId, 0)) {}
  TSDLAudioDevice& operator=(TSDLAudioDevice&& other) noexcept {
    if (this != &other) {
      reset();
      FId = std::exchange(other.FId, 0);
    }
    return *this;
  }

  SDL_AudioDeviceID get() const { return FId; }
  explicit operator bool() const { return FId != 0; }
  void reset(SDL_AudioDeviceID id = 0) {
    if (FId) ff::SDL_CloseAudioDevice(FId);
    FId = id;
  }

 private:
  SDL_AudioDeviceID FId = 0;
};
