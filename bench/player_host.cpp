// A small host for the preview player: an X11 window of the given size (as a desktop window
// hands its native handle to the player), a file played for a number of seconds, and the
// player's figures printed on exit.
//
//   player_host FILE SECONDS WIDTHxHEIGHT [--paused]
//
// Prints "first_picture_ms=... shown=... dropped=...". With --paused the file is opened paused
// and the host ends once the first picture is on screen.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/FFmpegLoader.h"
#include "media/player/FFPlayer.h"
#include "platform/MainThread.h"

#include <X11/Xlib.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: player_host FILE SECONDS WIDTHxHEIGHT [--paused]\n");
    return 2;
  }
  std::string file = argv[1];
  double seconds = std::atof(argv[2]);
  int w = 0, h = 0;
  if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2) return 2;
  bool paused = argc > 4 && std::strcmp(argv[4], "--paused") == 0;

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0,
                                      BlackPixel(display, DefaultScreen(display)));
  XMapWindow(display, window);
  XSync(display, False);

  if (!FFLoader().Load(kPlayerLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  int rc = 0;
  {
    TFFPlayer player;
    auto start = std::chrono::steady_clock::now();
    if (!player.Open(file, window, paused)) {
      std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
      return 1;
    }
    double firstMs = -1;
    auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      platform::MainThreadCalls().ServePending();
      if (firstMs < 0 && player.PicturesShown() > 0) {
        firstMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (paused) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("first_picture_ms=%.1f shown=%lld dropped=%lld\n", firstMs,
                static_cast<long long>(player.PicturesShown()),
                static_cast<long long>(player.PicturesDropped()));
    player.Stop(true);
    if (firstMs < 0) rc = 1;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return rc;
}
