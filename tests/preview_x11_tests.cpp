// The preview panel on a real X server: a picture drawn into the panel's native window by SDL
// stays there while the window repaints, and the panel turns black when the player stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/PreviewWidgets.h"
#include "app/SkinControls.h"
#include "base/FFmpegLoader.h"
#include "engine/FFmpegVCL.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbTest.h"

namespace {

// Serves the window until the condition holds; false when the time ran out.
template <typename F>
bool SettleUntil(F cond, int ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::MainThreadCalls().ServePending();
  }
  return true;
}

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

  struct TQuietEngine : app::TEngineLink {
    TQuietEngine() : TEngineLink(FComponent) {}
    bool Preview() const override { return false; }
    void SetPreview(bool) override {}
    void DetachEvents() override {}
    void Stop(bool) override {}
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

// ---------------------------------------------------------------------------------------------
// The window's own player, with files added through the job list.

namespace {

// Answers the open-file dialog with a chosen file; every other dialog is cancelled.
struct TFileAnswer : app::IDialogs {
  QString File;
  std::vector<std::string> Infos;
  std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return File; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  void Information(QWidget*, const QString&, const QString& text) override {
    Infos.push_back(text.toStdString());
  }
  void Warning(QWidget*, const QString&, const QString&) override {}
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override { return {}; }
};

// Close to the colour, per channel (the picture is scaled and converted from YUV).
bool Near(unsigned got, unsigned want) {
  for (int shift : {16, 8, 0}) {
    int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
    if (std::abs(a - b) > 24) return false;
  }
  return true;
}

// Every pixel the screen shows of the widget, counted: black, near the colour, anything else.
struct TPanelPixels {
  int Black = 0, Picture = 0, Foreign = 0;
  unsigned SomeForeign = 0;
};
// Only the part of the widget inside its scrolled parent is looked at.
TPanelPixels PanelPixels(QWidget* w, unsigned picture) {
  QRect part = w->visibleRegion().boundingRect();
  QPoint at = w->mapToGlobal(part.topLeft());
  QImage shot = QApplication::primaryScreen()
                    ->grabWindow(0, at.x(), at.y(), part.width(), part.height())
                    .toImage();
  TPanelPixels seen;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      unsigned p = shot.pixel(x, y) & 0xFFFFFFu;
      if (p == 0) {
        ++seen.Black;
      } else if (picture && Near(p, picture)) {
        ++seen.Picture;
      } else {
        ++seen.Foreign;
        seen.SomeForeign = p;
      }
    }
  return seen;
}

// A plain white window put over the widget and taken away again, as a closed message box or
// file dialog would be (not a dialog itself: dialogs open centred on the main window).
void CoverAndUncover(QWidget* w) {
  QWidget cover(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  QPalette palette = cover.palette();
  palette.setColor(QPalette::Window, Qt::white);
  cover.setPalette(palette);
  cover.setAutoFillBackground(true);
  cover.setGeometry(QRect(w->mapToGlobal(QPoint(-10, -10)), w->size() + QSize(20, 20)));
  cover.show();
  // Shown when the panel's middle is white.
  ASSERT_TRUE(SettleUntil([&] { return Seen(w).Centre == 0xFFFFFFu; }, 3000));
  cover.hide();
  Settle(400);
}

class PreviewPlayerOnX : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::XServerReason().empty())
      GTEST_SKIP() << "no X server: " << testsupport::XServerReason();
    if (!testsupport::HaveFFmpegTools()) GTEST_SKIP() << "ffmpeg not installed";
    // Sound goes to a file, never to a device.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", FDir.File("disk.raw").c_str(), 1);
    app::SetDialogs(&FDialogs);
    TForm1Setup setup;
    setup.ProgramFolder = FDir.Path();
    setup.SettingsFile = FDir.File("option.ini");
    setup.DefaultOutputFolder = FDir.File("out");
    setup.DefaultSnapshotFolder = FDir.File("shots");
    FWindows = std::make_unique<TAppWindows>(setup);  // the window's own engine and player
    Main().move(20, 20);
    Main().show();
    Settle();
  }
  void TearDown() override {
    FWindows.reset();
    app::SetDialogs(nullptr);
  }
  TForm1& Main() { return FWindows->Form1(); }
  TVideoPanel* Panel() { return Main().findChild<TVideoPanel*>("Panel6"); }
  QString Log() { return Main().findChild<QPlainTextEdit*>("mmoLog")->toPlainText(); }
  void Add(const std::string& file) {
    FDialogs.File = QString::fromStdString(file);
    Main().findChild<QAction*>("actAddFile")->trigger();
  }
  TSkinSlider* Slider() { return Main().findChild<TSkinSlider*>("bsSkinSlider1"); }

  testsupport::TTempDir FDir;
  TFileAnswer FDialogs;
  std::unique_ptr<TAppWindows> FWindows;
};

}  // namespace

TEST_F(PreviewPlayerOnX, SelectedVideoShowsPausedPlaysToTheEndAndSnapshots) {
  std::string clip = FDir.File("clip.mkv");
  ASSERT_TRUE(testsupport::FFmpeg(
      "-f lavfi -i \"color=c=0x2040E0:s=320x240:r=25:d=2\" -f lavfi -i "
      "\"sine=frequency=440:sample_rate=44100:duration=2\" -c:v mpeg4 -q:v 2 -pix_fmt yuv420p "
      "-c:a pcm_s16le " +
      testsupport::Quote(clip)));
  Add(clip);
  ASSERT_EQ(Main().PreviewFile(), clip);

  // Opened paused on its first picture, drawn into the panel and left there by Qt.
  ASSERT_TRUE(SettleUntil([&] { return Near(Seen(Panel()).Centre, 0x2040E0); }))
      << std::hex << Seen(Panel()).Centre << "\n"
      << Log().toStdString();
  EXPECT_TRUE(Panel()->PlayerDrawing());
  EXPECT_EQ(Main().PreviewDuration(), 2000000);
  EXPECT_TRUE(Log().contains("frame size: 320x240"));
  Main().repaint();
  Settle(200);
  EXPECT_TRUE(Near(Seen(Panel()).Centre, 0x2040E0));

  // The snapshot is the picture on screen at the video's own size.
  Main().bsSkinButton22Click();
  auto picture = testsupport::DecodePicture(FDir.File("shots/clip_1.bmp"));
  ASSERT_FALSE(picture.Empty());
  EXPECT_EQ(picture.Width, 320);
  EXPECT_EQ(picture.Height, 240);
  EXPECT_TRUE(Near(picture.Pixel(160, 120), 0x2040E0)) << std::hex << picture.Pixel(160, 120);

  // Played to the end, it rewinds and waits paused.
  Main().findChild<QToolButton*>("bsSkinButton13")->click();
  ASSERT_TRUE(SettleUntil([&] { return Log().contains("End"); })) << Log().toStdString();
  EXPECT_TRUE(SettleUntil([&] {
    QString log = Log();
    qsizetype end = log.lastIndexOf("\nEnd\n");
    return end >= 0 && log.indexOf("\nPause", end) > end;
  })) << Log().toStdString();
  // Rewound: playing again runs the whole clip before its next end.
  QElapsedTimer again;
  again.start();
  Main().findChild<QToolButton*>("bsSkinButton13")->click();
  EXPECT_TRUE(SettleUntil([&] { return Log().count("\nEnd\n") >= 2; })) << Log().toStdString();
  EXPECT_GT(again.elapsed(), 1200);

  // An audio-only file: the audio picture, and a snapshot saves nothing.
  std::string tone = FDir.File("tone.wav");
  ASSERT_TRUE(testsupport::MakeTone(tone, 2.0));
  Add(tone);
  ASSERT_EQ(Main().PreviewFile(), tone);
  ASSERT_TRUE(SettleUntil([&] { return Log().contains("frame size: -1x-1"); }));
  Main().bsSkinButton22Click();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.File("shots")),
                          std::filesystem::directory_iterator()),
            1);

  // Clearing the list stops the player and leaves the panel black.
  Main().findChild<QAction*>("actClear")->trigger();
  EXPECT_FALSE(Panel()->PlayerDrawing());
  EXPECT_TRUE(SettleUntil([&] { return Seen(Panel()).Centre == 0; }));
  EXPECT_EQ(Seen(Panel()).TopLeft, 0u);
  EXPECT_TRUE(FDialogs.Infos.empty());
}

TEST_F(PreviewPlayerOnX, AWindowTakenAwayLeavesTheIdleBlackAndThePausedPicture) {
  // Nothing plays: Qt's black.
  ASSERT_NO_FATAL_FAILURE(CoverAndUncover(Panel()));
  TPanelPixels idle = PanelPixels(Panel(), 0);
  EXPECT_EQ(idle.Foreign, 0) << std::hex << idle.SomeForeign;

  // A paused picture: the player draws it again.
  std::string clip = FDir.File("clip.mkv");
  ASSERT_TRUE(testsupport::FFmpeg(
      "-f lavfi -i \"color=c=0x2040E0:s=320x240:r=25:d=2\" -c:v mpeg4 -q:v 2 -pix_fmt yuv420p " +
      testsupport::Quote(clip)));
  Add(clip);
  ASSERT_TRUE(SettleUntil([&] { return Near(Seen(Panel()).Centre, 0x2040E0); }))
      << std::hex << Seen(Panel()).Centre << "\n"
      << Log().toStdString();
  Settle(300);
  TPanelPixels before = PanelPixels(Panel(), 0x2040E0);
  ASSERT_EQ(before.Foreign, 0) << std::hex << before.SomeForeign;
  ASSERT_NO_FATAL_FAILURE(CoverAndUncover(Panel()));
  TPanelPixels after = PanelPixels(Panel(), 0x2040E0);
  EXPECT_EQ(after.Foreign, 0) << std::hex << after.SomeForeign;
  EXPECT_NEAR(after.Picture, before.Picture, before.Picture / 50);
}

// Run with the window scaled to twice its size on the 1024 × 768 server, where its panels scroll
// (see tests/CMakeLists.txt); at other scales there is nothing to scroll.
TEST_F(PreviewPlayerOnX, ThePanelScrolledIntoViewShowsThePausedPicture) {
  auto* scroll = Main().findChild<QScrollArea*>("scrCentral");
  if (!scroll) GTEST_SKIP() << "the window's panels do not scroll at this scale";
  std::string clip = FDir.File("clip.mkv");
  ASSERT_TRUE(testsupport::FFmpeg(
      "-f lavfi -i \"color=c=0x2040E0:s=320x240:r=25:d=2\" -c:v mpeg4 -q:v 2 -pix_fmt yuv420p " +
      testsupport::Quote(clip)));
  Add(clip);
  ASSERT_TRUE(SettleUntil([&] { return Main().Player().Playing(); }));
  Settle(500);
  // Scrolled step by step from the top left until the panel is in view, as a user would.
  for (int step = 1; step <= 4; ++step) {
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum() * step / 4);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() * step / 4);
    Settle(150);
  }
  Settle(400);
  QRect visible = Panel()->visibleRegion().boundingRect();
  ASSERT_GT(visible.width() * visible.height(), Panel()->width() * Panel()->height() / 2);
  TPanelPixels seen = PanelPixels(Panel(), 0x2040E0);
  EXPECT_EQ(seen.Foreign, 0) << std::hex << seen.SomeForeign;
  EXPECT_GT(seen.Picture, seen.Black);
}
