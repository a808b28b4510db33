// The player drawing into a real X11 window made by the test (the way a host window hands its
// native handle to Open). Runs on an Xvfb server of its own (or the display in DISPLAY when
// there is no Xvfb).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/FFmpegLoader.h"
#include "media/player/FFPlayer.h"
#include "tests/support/TestSupport.h"

// Xlib last: its macros (Status, None, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// An Xvfb server started for these tests when no display is given.
class TXvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    FPid = fork();
    if (FPid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a line break once it is ready.
    std::string number;
    char c;
    for (;;) {
      ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    FDisplay = ":" + number;
    return true;
  }
  ~TXvfb() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  const std::string& Display() const { return FDisplay; }

 private:
  pid_t FPid = -1;
  std::string FDisplay;
};

// The luma-numbered frames read back from the window's centre pixel (see player_tests.cpp).
int FrameNumberAt(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return -1;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  int r = static_cast<int>((p >> 16) & 0xff);
  return static_cast<int>(std::lround(r * 219.0 / 255.0));
}

int FrameNumberOf(platform::TBitmap* bmp) {
  if (!bmp || bmp->Empty()) return -1;
  uint8_t r, g, b;
  bmp->GetPixel(bmp->Width() / 2, bmp->Height() / 2, r, g, b);
  return static_cast<int>(std::lround(r * 219.0 / 255.0));
}

class PlayerWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A server of our own keeps windows off the developer's desktop; without Xvfb the display
    // in DISPLAY serves.
    xvfb = new TXvfb;
    if (xvfb->Start())
      setenv("DISPLAY", xvfb->Display().c_str(), 1);
    else if (!getenv("DISPLAY"))
      return;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
    dir = new TTempDir;
    setenv("SDL_DISKAUDIOFILE", dir->File("disk.raw").c_str(), 1);
    ASSERT_TRUE(
        FFmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=6,format=yuv420p,"
               "geq=lum='16+N':cb=128:cr=128\" -f lavfi -i "
               "\"sine=frequency=440:sample_rate=44100:duration=6\" -c:v libx264 -qp 0 "
               "-pix_fmt yuv420p -c:a aac " +
               Quote(dir->File("numbered.mp4"))));
    ASSERT_TRUE(MakeTone(dir->File("tone.wav"), 4, 44100, 2, "-c:a pcm_s16le"));
  }
  static void TearDownTestSuite() {
    delete dir;
    delete xvfb;
    dir = nullptr;
    xvfb = nullptr;
  }
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display";
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0,
                                 BlackPixel(display, DefaultScreen(display)));
    XMapWindow(display, window);
    XSync(display, False);
  }
  void TearDown() override {
    player.Stop(true);
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }

  static TXvfb* xvfb;
  static TTempDir* dir;
  Display* display = nullptr;
  Window window = 0;
  TFFPlayer player;
};

TXvfb* PlayerWindowTest::xvfb = nullptr;
TTempDir* PlayerWindowTest::dir = nullptr;

TEST_F(PlayerWindowTest, PicturesMoveInTheHostWindowAndFollowItsSize) {
  ASSERT_TRUE(player.Open(dir->File("numbered.mp4"), window)) << player.LastErrMsg();
  EXPECT_EQ(player.ScreenHandle(), window);
  // The window is filled by the picture (4:3 in 320 × 240).
  ASSERT_TRUE(ServeUntil([&] { return FrameNumberAt(display, window, 160, 120) > 5; }, 5s));
  int first = FrameNumberAt(display, window, 160, 120);
  ServeUntil([] { return false; }, 1s);
  int later = FrameNumberAt(display, window, 160, 120);
  EXPECT_GT(later, first + 15) << FrameNumberOf(player.CurrentFrame());  // 25 a second
  EXPECT_LE(std::abs(later - (FrameNumberAt(display, window, 10, 10))), 2);
  // The host grows its window and tells the player: the picture follows.
  XResizeWindow(display, window, 480, 360);
  XSync(display, False);
  player.UpdateScreenPosition();
  EXPECT_TRUE(ServeUntil([&] { return FrameNumberAt(display, window, 440, 330) > later; }, 3s));
  if (const char* shot = getenv("BRENVO_PLAYER_SCREENSHOT"))
    testsupport::Run(std::string("import -window root ") + Quote(shot));
}

// The window's pixels as 0xRRGGBB, counted: black, white and every other colour.
struct TColours {
  int Black = 0, White = 0, Other = 0;
};
TColours CountColours(Display* d, Window w, int width, int height) {
  TColours c;
  XImage* img = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!img) return c;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(img, x, y) & 0xFFFFFF;
      ++(p == 0 ? c.Black : p == 0xFFFFFF ? c.White : c.Other);
    }
  XDestroyImage(img);
  return c;
}

TEST_F(PlayerWindowTest, AnAudioOnlyFileShowsTheWaveUnlessTheOwnerChoseTheSpectrum) {
  // The default choice: the wave, white on black and nothing else.
  ASSERT_EQ(player.ShowAudio(), saWave);
  ASSERT_TRUE(player.Open(dir->File("tone.wav"), window)) << player.LastErrMsg();
  ASSERT_TRUE(ServeUntil([&] { return CountColours(display, window, 320, 240).White > 500; }, 5s));
  for (int i = 0; i < 5; ++i) {
    TColours wave = CountColours(display, window, 320, 240);
    EXPECT_EQ(wave.Other, 0) << wave.Black << " black, " << wave.White << " white";
    EXPECT_GT(wave.Black, wave.White);
    ServeUntil([] { return false; }, 100ms);
  }
  player.Stop(true);

  // The spectrum draws shades: a playback opened with that choice shows it at once.
  player.SetShowAudio(saRDFT);
  ASSERT_TRUE(player.Open(dir->File("tone.wav"), window)) << player.LastErrMsg();
  EXPECT_TRUE(ServeUntil([&] { return CountColours(display, window, 320, 240).Other > 100; }, 5s));
}

TEST_F(PlayerWindowTest, ARedrawPutsThePausedPictureBackOverForeignPixels) {
  ASSERT_TRUE(player.Open(dir->File("numbered.mp4"), window, true)) << player.LastErrMsg();
  player.Seek(int64_t{4000000}, {}, true);  // a grey picture, frame 100
  ASSERT_TRUE(ServeUntil(
      [&] { return std::abs(FrameNumberAt(display, window, 160, 120) - 100) <= 1; }, 5s));
  int shown = FrameNumberAt(display, window, 160, 120);
  // Another window's pixels land on it (the window system keeps no copy of the picture).
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0xFFFFFF);
  XFillRectangle(display, window, gc, 0, 0, 320, 240);
  XFreeGC(display, gc);
  XSync(display, False);
  ASSERT_EQ(CountColours(display, window, 320, 240).White, 320 * 240);
  player.RedrawScreen();
  EXPECT_TRUE(ServeUntil([&] { return CountColours(display, window, 320, 240).White == 0; }, 3s));
  EXPECT_EQ(FrameNumberAt(display, window, 160, 120), shown);
  EXPECT_EQ(FrameNumberAt(display, window, 10, 10), shown);
}

}  // namespace
