// The preview panel on a real X server: a picture drawn into the panel's native window by SDL
// stays there while the window repaints, and the panel turns black when the player stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include "app/AppWindows.h"
#include "app/PreviewWidgets.h"
#include "base/FFmpegLoader.h"
#include "engine/FFmpegVCL.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbTest.h"

namespace {

void Settle(int ms = 300) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::MainThreadCalls().ServePending();
  }
}

// What the screen shows of the widget, as 0xRRGGBB at its centre and near its corners.
struct TSeen {
  unsigned Centre, TopLeft, BottomRight;
};
TSeen Seen(QWidget* w) {
  QPoint at = w->mapToGlobal(QPoint(0, 0));
  QImage shot = QApplication::primaryScreen()
                    ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
                    .toImage();
  auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFFu; };
  return {rgb(shot.width() / 2, shot.height() / 2), rgb(4, 4),
          rgb(shot.width() - 5, shot.height() - 5)};
}

class PreviewOnX : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::XServerReason().empty())
      GTEST_SKIP() << "no X server: " << testsupport::XServerReason();
    TForm1Setup setup;
    setup.ProgramFolder = FDir.Path();
    setup.SettingsFile = FDir.File("option.ini");
    setup.DefaultOutputFolder = FDir.File("out");
    setup.DefaultSnapshotFolder = FDir.File("shots");
    FWindows = std::make_unique<TAppWindows>(setup, &FEngine, &FPlayer);
    Main().move(20, 20);
    Main().show();
    Settle();
  }
  void TearDown() override { FWindows.reset(); }
  TForm1& Main() { return FWindows->Form1(); }
  TVideoPanel* Panel() { return Main().findChild<TVideoPanel*>("Panel6"); }

  struct TQuietEngine : app::IConversionEngine {
    bool Preview() const override { return false; }
    void SetPreview(bool) override {}
    void DetachEvents() override {}
    void Stop(bool) override {}
    TFFmpegVCL& Component() override { return FComponent; }
    TFFmpegVCL FComponent;
  } FEngine;
  app::TIdlePlayer FPlayer;
  testsupport::TTempDir FDir;
  std::unique_ptr<TAppWindows> FWindows;
};

}  // namespace

TEST_F(PreviewOnX, QtNeverPaintsOverThePlayerAndClearsWhenItStops) {
  ASSERT_TRUE(FFLoader().Load(lbSDL)) << FFLoader().LastErrMsg();
  TVideoPanel* panel = Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Seen(panel).Centre, 0x000000u);

  // What the player does with the handle it is given: an SDL window on it, filled with red.
  panel->SetPlayerDrawing(true);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(ff::SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << ff::SDL_GetError();
  SDL_Window* window = ff::SDL_CreateWindowFrom(reinterpret_cast<void*>(panel->winId()));
  ASSERT_NE(window, nullptr) << ff::SDL_GetError();
  SDL_Renderer* renderer = ff::SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << ff::SDL_GetError();
  ff::SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
  ff::SDL_RenderClear(renderer);
  ff::SDL_RenderPresent(renderer);
  Settle();
  TSeen drawn = Seen(panel);
  EXPECT_EQ(drawn.Centre, 0xFF0000u);
  EXPECT_EQ(drawn.TopLeft, 0xFF0000u);
  EXPECT_EQ(drawn.BottomRight, 0xFF0000u);

  // The whole window repaints (a skin change, an uncovered window): the picture stays.
  Main().repaint();
  Main().findChild<QGroupBox*>("bsSkinPanel3")->repaint();
  panel->update();
  Settle();
  EXPECT_EQ(Seen(panel).Centre, 0xFF0000u);

  ff::SDL_DestroyRenderer(renderer);
  ff::SDL_DestroyWindow(window);
  ff::SDL_QuitSubSystem(SDL_INIT_VIDEO);

  // The player stopped: its last picture goes.
  Main().FFPlayerState(app::TPreviewState::psStop);
  Settle();
  TSeen cleared = Seen(panel);
  EXPECT_EQ(cleared.Centre, 0x000000u);
  EXPECT_EQ(cleared.TopLeft, 0x000000u);
  EXPECT_EQ(cleared.BottomRight, 0x000000u);
}
