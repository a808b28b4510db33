/*
 * Manages the SDL window, renderer and spectrum texture behind the player's picture. Attach adopts
 * a host native window through SDL_CreateWindowFrom, and OpenSurface creates an owned window when
 * none is bound. OpenSurface then builds a renderer, trying accelerated first and falling back to
 * software. The spectrum is one streaming texture that is kept and reused until the requested size
 * changes. Close releases the texture, renderer and window in that order. FWidth and FHeight
 * follow the renderer's output size whenever there is a renderer.
 */
#include "media/player/Display.h"

#include <vector>

namespace player {

bool TDisplay::Attach(uint64_t nativeWindow) {
  // Closing first releases the old texture and renderer before the window they were made for is
  // replaced.
  Close();
  FHandle = nativeWindow;
  // With handle 0 the display stays windowless until OpenSurface creates an owned window; FHandle
  // stays 0, so Reattach refuses.
  if (nativeWindow == 0) return true;
  FWindow.reset(ff::SDL_CreateWindowFrom(reinterpret_cast<const void*>(nativeWindow)));
  if (!FWindow) return false;
  FOwnWindow = false;
  ff::SDL_GetWindowSize(FWindow.get(), &FWidth, &FHeight);
  return true;
}

bool TDisplay::Reattach() {
  if (FOwnWindow || !FHandle) return false;
  uint64_t handle = FHandle;
  bool fullScreen = FFullScreen;
  if (!Attach(handle)) return false;
  // Attach has just read the host window's current size into FWidth and FHeight, so the surface
  // reopens at that size with the saved full-screen mode.
  return OpenSurface(FWidth, FHeight, fullScreen, true);
}

bool TDisplay::HostSize(int& w, int& h) const {
  if (!FWindow || FOwnWindow) return false;
  ff::SDL_GetWindowSize(FWindow.get(), &w, &h);
  return true;
}

bool TDisplay::CreateRenderer() {
  FRenderer.reset(ff::SDL_CreateRenderer(FWindow.get(), -1, SDL_RENDERER_ACCELERATED));
  if (!FRenderer) FRenderer.reset(ff::SDL_CreateRenderer(FWindow.get(), -1, SDL_RENDERER_SOFTWARE));
  return FRenderer != nullptr;
}

bool TDisplay::OpenSurface(int w, int h, bool fullScreen, bool force) {
  // A host window ignores the requested size, so only a missing renderer, force or a full-screen
  // change makes work. For example, an owned 640x480 window asked for 640x480 in the same mode
  // returns at once.
  if (FRenderer && !force && (!FOwnWindow || (w == FWidth && h == FHeight)) &&
      fullScreen == FFullScreen)
    return true;
  if (!FWindow) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    FWindow.reset(ff::SDL_CreateWindow("FFPlayer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       w, h, flags));
    if (!FWindow) return false;
    FOwnWindow = true;
  } else if (FOwnWindow) {
    ff::SDL_SetWindowFullscreen(FWindow.get(), fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // The size is only set when windowed; desktop full screen sizes the window itself.
    if (!fullScreen) ff::SDL_SetWindowSize(FWindow.get(), w, h);
  }
  FFullScreen = fullScreen;
  if (!FRenderer && !CreateRenderer()) return false;
  if (FOwnWindow) ff::SDL_ShowWindow(FWindow.get());
  // The stored size is the renderer's real output, which for a host window can differ from w and
  // h.
  ff::SDL_GetRendererOutputSize(FRenderer.get(), &FWidth, &FHeight);
  return true;
}

void TDisplay::Resized(int w, int h) {
  FWidth = w;
  FHeight = h;
  if (FRenderer) ff::SDL_GetRendererOutputSize(FRenderer.get(), &FWidth, &FHeight);
}

void TDisplay::Close() {
  ClearSpectrum();
  FRenderer.reset();
  FWindow.reset();
  FOwnWindow = false;
  FWidth = FHeight = 0;
}

void TDisplay::FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  if (!FRenderer || w <= 0 || h <= 0) return;
  SDL_Rect rect{x, y, w, h};
  ff::SDL_SetRenderDrawColor(FRenderer.get(), r, g, b, 255);
  ff::SDL_RenderFillRect(FRenderer.get(), &rect);
}

void TDisplay::ClearSpectrum() {
  FSpectrum.reset();
  FSpectrumW = FSpectrumH = 0;
}

void TDisplay::DrawSpectrumColumn(int column, const uint32_t* pixels, int x, int y, int w, int h) {
  if (!FRenderer || w <= 0 || h <= 0) return;
  // A new texture is filled with opaque black (ARGB 0xff000000, pitch w*4 bytes), so columns not
  // yet written show black.
  if (!FSpectrum || FSpectrumW != w || FSpectrumH != h) {
    ClearSpectrum();
    FSpectrum.reset(ff::SDL_CreateTexture(FRenderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, w, h));
    if (!FSpectrum) return;
    FSpectrumW = w;
    FSpectrumH = h;
    std::vector<uint32_t> black(static_cast<size_t>(w) * h, 0xff000000u);
    ff::SDL_UpdateTexture(FSpectrum.get(), nullptr, black.data(), w * 4);
  }
  SDL_Rect col{column, 0, 1, h};
  // The pitch is 4 because the column is one pixel wide: each source row is one uint32_t.
  ff::SDL_UpdateTexture(FSpectrum.get(), &col, pixels, 4);
  SDL_Rect dst{x, y, w, h};
  ff::SDL_RenderCopy(FRenderer.get(), FSpectrum.get(), nullptr, &dst);
  ff::SDL_RenderPresent(FRenderer.get());
}

void TDisplay::Present() {
  if (FRenderer) ff::SDL_RenderPresent(FRenderer.get());
}

}  // namespace player
