// The main window on one virtual screen, run once per screen size and scaling (the test's
// environment gives QT_SCALE_FACTOR and the offscreen platform's screen): it opens fully on the
// available area and centred, at its designed size where that fits and fitted (scrolling) where
// it does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/LivePreview.h"
#include "app/Unit5.h"
#include "app/WindowFit.h"
#include "platform/Bitmap.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr QSize kDesigned(920, 660);

// `frame` is the window's outer rectangle.
void ExpectFullyOnScreenAndCentred(const QRect& frame, const QRect& available) {
  EXPECT_TRUE(available.contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_LE(std::abs((frame.left() - available.left()) - (available.right() - frame.right())), 1);
  EXPECT_LE(std::abs((frame.top() - available.top()) - (available.bottom() - frame.bottom())), 1);
}

// The program's windows with their settings in `dir`.
TForm1Setup SetupIn(const testsupport::TTempDir& dir) {
  TForm1Setup setup;
  setup.ProgramFolder = dir.Path();
  setup.SettingsFile = dir.File("option.ini");
  setup.DefaultOutputFolder = dir.File("输出");
  return setup;
}

// Shows the main window and waits until it has been placed again for its frame.
void ShowAndSettle(TForm1& main) {
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QTest::qWait(300);
}

TEST(WindowFit, OpensOnScreenCentredAndFitted) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0;
  // The platform's screen in device pixels, divided by the scaling, is what the window works in.
  ASSERT_TRUE(qEnvironmentVariableIsSet("BRENVO_SCREEN_WIDTH"));
  EXPECT_NEAR(available.width() * scale, qEnvironmentVariable("BRENVO_SCREEN_WIDTH").toInt(), 1);

  testsupport::TTempDir dir;
  TAppWindows windows(SetupIn(dir));
  TForm1& main = windows.Form1();

  const QMargins frame = app::kAssumedFrame;
  const bool fits = kDesigned.width() + frame.left() + frame.right() <= available.width() &&
                    kDesigned.height() + frame.top() + frame.bottom() <= available.height();
  auto check = [&](const char* when, const QRect& outer) {
    SCOPED_TRACE(when);
    ExpectFullyOnScreenAndCentred(outer, available);
    EXPECT_EQ(main.minimumSize(), main.maximumSize());  // a fixed size, as designed
    if (fits) {
      EXPECT_EQ(main.size(), kDesigned);
      EXPECT_EQ(qobject_cast<QScrollArea*>(main.centralWidget()), nullptr);
    } else {
      EXPECT_LT(main.width() * main.height(), kDesigned.width() * kDesigned.height());
      // The panels scroll inside the smaller window, and every control is still there.
      auto* scroll = qobject_cast<QScrollArea*>(main.centralWidget());
      ASSERT_NE(scroll, nullptr);
      EXPECT_NE(main.findChild<QWidget*>("lvFiles"), nullptr);
      EXPECT_NE(main.findChild<QWidget*>("bsSkinPanel3"), nullptr);
    }
  };
  // Before the window manager frames it, the window's place is that of the frame it will draw
  // (QWidget::move places the frame), with room left for that frame.
  check("before showing", QRect(main.pos(), main.size().grownBy(frame)));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QTest::qWait(300);  // the window is placed again once the frame is known
  check("shown", main.frameGeometry());
}

// The dialogs of the program on the same screen: inside the available area with their buttons,
// centred on the main window as far as the screen allows.
TEST(WindowFit, DialogsFitTheScreenAndCentreOnTheWindow) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  testsupport::TTempDir dir;
  TAppWindows windows(SetupIn(dir));
  TForm1& main = windows.Form1();
  ASSERT_NO_FATAL_FAILURE(ShowAndSettle(main));

  struct TDialogCase {
    const char* name;
    QDialog* dialog;
    int buttons;  // at least this many push buttons
  };
  std::unique_ptr<QDialog> open(app::NewOpenFileDialog(&main, QStringLiteral("打开文件"),
                                                       QStringLiteral("音频|*.mp3;*.wav|"), true));
  std::unique_ptr<QDialog> folder(
      app::NewFolderDialog(&main, QStringLiteral("选择输出目录"), dir.Path().c_str()));
  std::unique_ptr<QDialog> box(app::NewMessageBox(&main, false, QStringLiteral("提示"),
                                                  QStringLiteral("请先选择您需要删除的项目！")));
  for (QDialog* d : {open.get(), folder.get()})
    static_cast<QFileDialog*>(d)->setOption(QFileDialog::DontUseNativeDialog);
  const TDialogCase cases[] = {
      {"options", &windows.Form5(), 2},
      {"open files", open.get(), 2},
      {"folder", folder.get(), 2},
      {"message", box.get(), 1},
  };
  const QRect owner = main.frameGeometry();
  for (const TDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.dialog));
    QTest::qWait(250);  // placed once more when its frame is known
    QRect outer = c.dialog->frameGeometry();
    EXPECT_TRUE(available.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    // Centred on the main window, unless the screen's edge is in the way.
    int dx = std::abs(outer.center().x() - owner.center().x());
    int dy = std::abs(outer.center().y() - owner.center().y());
    if (outer.left() > available.left() && outer.right() < available.right()) {
      EXPECT_LE(dx, 1);
    }
    if (outer.top() > available.top() && outer.bottom() < available.bottom()) {
      EXPECT_LE(dy, 1);
    }
    // The push buttons ("确定", "取消", "打开", ...) are whole on the screen.
    int buttons = 0;
    for (QPushButton* button : c.dialog->findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      ++buttons;
      QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(available.contains(onScreen)) << button->text().toStdString();
      EXPECT_TRUE(c.dialog->geometry().contains(onScreen)) << button->text().toStdString();
    }
    EXPECT_GE(buttons, c.buttons);
    c.dialog->hide();
  }
  // The options still all there, scrolling where the dialog had to be made smaller.
  auto* scroll = windows.Form5().findChild<QScrollArea*>("scrOptions");
  ASSERT_NE(scroll, nullptr);
  EXPECT_NE(scroll->widget()->findChild<QWidget*>("rbNormal"), nullptr);
}

// The live preview of a converted 1280 x 720 video on the same screen: its picture within half
// the screen, its aspect kept, the window on the screen and beside the main window where there
// is room.
TEST(WindowFit, LivePreviewFitsHalfTheScreenBesideTheWindow) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  testsupport::TTempDir dir;
  TAppWindows windows(SetupIn(dir));
  TForm1& main = windows.Form1();
  ASSERT_NO_FATAL_FAILURE(ShowAndSettle(main));

  platform::TBitmap picture;
  picture.SetSize(1280, 720);
  TQtPreviewer previewer;
  ASSERT_TRUE(previewer.PaintFrame(&picture, 1, 40000));
  TPreviewForm* form = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TPreviewForm*>(w)) form = f;
  ASSERT_NE(form, nullptr);
  QSize size = form->size();
  EXPECT_LE(size.width(), available.width() / 2);
  EXPECT_LE(size.height(), available.height() / 2);
  EXPECT_NEAR(size.width() * 720.0 / 1280.0, size.height(), 1.0);
  EXPECT_TRUE(size.width() == available.width() / 2 || size.height() == available.height() / 2);
  if (available.size() == QSize(1366, 768)) {
    EXPECT_EQ(size, QSize(682, 384));
  }
  QRect outer(form->pos(), size.grownBy(app::kAssumedFrame));
  EXPECT_TRUE(available.contains(outer))
      << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
  const QRect mainFrame = main.frameGeometry();
  bool room = mainFrame.right() + outer.width() <= available.right() ||
              mainFrame.left() - outer.width() >= available.left();
  if (room) {
    EXPECT_FALSE(outer.intersects(mainFrame));
  }
}

TEST(WindowFit, SizeAndPlaceRules) {
  const QMargins frame(4, 30, 4, 4);
  // clang-format off
  const struct { QSize available; QSize size; QPoint place; } cases[] = {
    {{1366, 900}, {920, 660}, {219, 103}},
    {{1024, 768}, {920, 660}, {48, 37}},
    {{819, 614},  {811, 580}, {0, 0}},     // 1024x768 at 125 %
    {{512, 384},  {504, 350}, {0, 0}},     // 1024x768 at 200 %
  };
  // clang-format on
  for (const auto& c : cases) {
    QSize size = app::FittedSize({920, 660}, c.available, frame);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(app::CentredPosition(size, QRect(QPoint(0, 0), c.available), frame), c.place);
  }
  // A screen not at the origin (the second of two).
  EXPECT_EQ(app::CentredPosition({920, 660}, QRect(1366, 20, 1024, 768), frame),
            QPoint(1366 + 48, 20 + 37));

  // Dialogs: centred on their owner's frame, moved inside the screen where they would leave it.
  const QRect screen(0, 0, 1024, 768);
  // clang-format off
  const struct { QSize size; QRect owner; QPoint place; } dialogs[] = {
    {{440, 448},  {48, 37, 928, 694},   {287, 142}},  // the options dialog on the main window
    {{440, 448},  {600, 300, 928, 694}, {576, 286}},  // an owner off to the bottom right
    {{440, 448},  {-400, -50, 928, 694}, {0, 55}},    // an owner partly off to the left
    {{1200, 900}, {48, 37, 928, 694},   {0, 0}},      // larger than the screen: its title shows
    {{440, 448},  {},                   {287, 142}},  // no owner: the screen's middle
  };
  // clang-format on
  for (const auto& d : dialogs)
    EXPECT_EQ(app::CentredOn(d.size, d.owner, screen, frame), d.place)
        << d.owner.x() << "," << d.owner.y();

  // The live preview's picture: within half the available area, never enlarged.
  // clang-format off
  const struct { QSize picture; QSize available; QSize size; } pictures[] = {
    {{1280, 720}, {1366, 768},  {682, 384}},
    {{1280, 720}, {1366, 740},  {657, 370}},  // a panel takes some of the screen
    {{1920, 1080}, {1024, 768}, {512, 288}},
    {{720, 1280}, {1366, 768},  {216, 384}},  // upright video
    {{160, 120},  {1366, 768},  {160, 120}},
    {{1280, 720}, {512, 384},   {256, 144}},  // 1024 x 768 at 200 %
  };
  // clang-format on
  for (const auto& p : pictures)
    EXPECT_EQ(PreviewPictureSize(p.picture, p.available), p.size) << p.picture.width();

  // Its window: right of the main window, else left of it, else the bottom right corner.
  // clang-format off
  const struct { QSize size; QRect main; QRect available; QPoint place; } places[] = {
    {{320, 180}, {0, 0, 928, 694},     {0, 0, 1366, 768}, {928, 0}},
    {{320, 180}, {438, 37, 928, 694},  {0, 0, 1366, 768}, {110, 37}},
    {{682, 384}, {219, 37, 928, 694},  {0, 0, 1366, 768}, {676, 350}},
    {{320, 180}, {0, 700, 928, 694},   {0, 0, 1366, 768}, {928, 554}},  // kept on the screen
    {{320, 180}, {},                   {0, 0, 1366, 768}, {1038, 554}},
  };
  // clang-format on
  for (const auto& p : places)
    EXPECT_EQ(PreviewWindowPlace(p.size, p.main, p.available, frame), p.place)
        << p.main.x() << "," << p.main.y();
}

}  // namespace
