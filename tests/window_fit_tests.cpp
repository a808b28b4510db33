// The main window on one virtual screen, run once per screen size and scaling (the test's
// environment gives QT_SCALE_FACTOR and the offscreen platform's screen): it opens fully on the
// available area and centred, at its designed size where that fits and fitted (scrolling) where
// it does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>

#include "app/AppWindows.h"
#include "app/WindowFit.h"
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
  TForm1Setup setup;
  setup.ProgramFolder = dir.Path();
  setup.SettingsFile = dir.File("option.ini");
  setup.DefaultOutputFolder = dir.File("输出");
  TAppWindows windows(setup);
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
}

}  // namespace
