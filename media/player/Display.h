// The picture area of the player on SDL2: a window made from the host's native window (or one
// SDL opens itself, captioned "FFPlayer"), its renderer, and the drawing helpers. Every call
// happens on the play thread.
#pragma once

#include <cstdint>

#include "base/AVLibs.h"
#include "base/SDLHolders.h"

namespace player {

class TDisplay {
 public:
  TDisplay() = default;
  ~TDisplay() { Close(); }
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  // Binds to the host window (0: none yet; a window is created at the first Open).
  bool Attach(uint64_t nativeWindow);
  // Makes sure there is a window and a renderer of this size (a window of the host keeps its
  // own size). False when SDL refuses.
  bool OpenSurface(int w, int h, bool fullScreen, bool force);
  void Close();
  // Binds to the host window afresh, so SDL reads its current size (SDL does not follow the
  // size of a window it did not create). Every texture of the old renderer is gone.
  bool Reattach();

  bool Opened() const { return FRenderer != nullptr; }
  SDL_Renderer* Renderer() const { return FRenderer.get(); }
  SDL_Window* Window() const { return FWindow.get(); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool OwnWindow() const { return FOwnWindow; }
  // The host window's current size, when there is one.
  bool HostSize(int& w, int& h) const;
  // Follows a size change of the window (after a resize event).
  void Resized(int w, int h);

  void FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b);
  // Writes one column (ARGB, top to bottom) of the spectrum picture and shows the picture.
  void DrawSpectrumColumn(int column, const uint32_t* pixels, int x, int y, int w, int h);
  void ClearSpectrum();
  void Present();

 private:
  bool CreateRenderer();
  // Declared in the order SDL needs them: the texture goes before its renderer, the renderer
  // before its window.
  TSDLWindowPtr FWindow;
  TSDLRendererPtr FRenderer;
  TSDLTexturePtr FSpectrum;
  int FSpectrumW = 0, FSpectrumH = 0;
  bool FOwnWindow = false;
  bool FFullScreen = false;
  uint64_t FHandle = 0;
  int FWidth = 0, FHeight = 0;
};

}  // namespace player
