// The program as a desktop program: Qt's Chinese translations, the files of its command line,
// its shortcuts, the resting status text, readable skins, write failures shown once, and the
// window's size and place on screens of every scaling.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppWindows.h"
#include "app/CommandLineFiles.h"
#include "app/Dialogs.h"
#include "app/Shortcuts.h"
#include "app/SkinControls.h"
#include "app/Skins.h"
#include "app/StatusText.h"
#include "app/Translations.h"
#include "app/WriteFailures.h"
#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TTempDir;
using testsupport::WriteFile;

// ---------------------------------------------------------------------------------------------
// Translations

TEST(Translations, StandardDialogsSpeakChinese) {
  // An empty path is passed; the assertion's message names the catalogue the test needs.
  ASSERT_TRUE(app::LoadQtTranslations(QString())) << "qtbase_zh_CN.qm is not installed";
  // clang-format off
  const struct { const char* context; const char* source; } texts[] = {
    {"QFileDialog",       "Look in:"},
    {"QFileDialog",       "&Choose"},
    {"QFileDialog",       "Directory:"},
    {"QPlatformTheme",    "Cancel"},
    {"QPlatformTheme",    "OK"},
    {"QWidgetTextControl", "&Copy"},
    {"QLineEdit",         "Select All"},
  };
  // clang-format on
  for (const auto& t : texts) {
    // Text identical to its source means no translation was found for it.
    QString shown = QCoreApplication::translate(t.context, t.source);
    EXPECT_NE(shown, QString::fromLatin1(t.source)) << t.context << " " << t.source;
  }
  // A button box made now shows Chinese captions.
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // Standard buttons take their captions from the loaded translation, here "取消" (Cancel).
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "取消");
}

// ---------------------------------------------------------------------------------------------
// Command line

struct TArgumentsCase {
  const char* name;
  // The program's name is added before these by the test itself.
  QStringList arguments;  // after the program's own name
  QStringList files;      // relative ones are under the current folder
};
// Lets googletest print a case by its name.
std::ostream& operator<<(std::ostream& os, const TArgumentsCase& c) {
  return os << c.name;
}

class CommandLine : public testing::TestWithParam<TArgumentsCase> {};

TEST_P(CommandLine, FilesAmongTheArguments) {
  const auto& c = GetParam();
  QStringList expected;
  for (const QString& f : c.files)
    expected << (f.startsWith('/') ? f : QDir::currentPath() + "/" + f);
  // The first element stands for the program's own name. In the cases, "./b.wav" becomes "b.wav",
  // file URLs are percent-decoded, remote URLs and options are dropped, names after "--" are kept
  // even when they start with '-', and ".." is resolved.
  EXPECT_EQ(app::CommandLineFiles(QStringList{"BrenvoFLAC"} + c.arguments), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::Values(
    TArgumentsCase{"none",              {},                                    {}},
    TArgumentsCase{"absolute",          {"/m/a.mp3", "/m/b c.wav"},            {"/m/a.mp3", "/m/b c.wav"}},
    TArgumentsCase{"relative",          {"歌/a.flac", "./b.wav"},              {"歌/a.flac", "b.wav"}},
    TArgumentsCase{"file_address",      {"file:///m/%E6%AD%8C.mp3"},           {"/m/歌.mp3"}},
    TArgumentsCase{"remote_address",    {"https://example.org/a.mp3"},         {}},
    TArgumentsCase{"options_skipped",   {"-v", "--x", "/m/a.mp3"},             {"/m/a.mp3"}},
    TArgumentsCase{"after_double_dash", {"--", "-odd.mp3", "/m/a.mp3"},        {"-odd.mp3", "/m/a.mp3"}},
    TArgumentsCase{"dot_segments",      {"/m/x/../a.mp3"},                     {"/m/a.mp3"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(CommandLine, KeptFilesReachTheJobListOnce) {
  std::vector<QStringList> delivered;
  // With no hook installed yet, the files wait as pending.
  app::KeepCommandLineFiles({"/m/a.mp3"});
  EXPECT_EQ(app::PendingCommandLineFiles(), QStringList{"/m/a.mp3"});
  // Installing a hook delivers the pending files at once and empties the pending list.
  app::OnCommandLineFiles([&](const QStringList& files) { delivered.push_back(files); });
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], QStringList{"/m/a.mp3"});
  EXPECT_TRUE(app::PendingCommandLineFiles().isEmpty());
  // Files kept later go straight to the installed hook; nothing is delivered twice.
  app::KeepCommandLineFiles({"/m/b.wav", "/m/c.wav"});
  // An empty list delivers nothing, so the count stays at two.
  app::KeepCommandLineFiles({});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1], (QStringList{"/m/b.wav", "/m/c.wav"}));
  // The hook captures a local vector by reference, so it is removed before that vector is
  // destroyed.
  app::OnCommandLineFiles(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Skins

TEST(Skins, EveryTextReadableInEveryState) {
  for (int skin = 0; skin < app::SkinCount(); ++skin) {
    auto inks = app::SkinInks(skin);
    // Each skin must describe at least 15 text-on-background pairs.
    ASSERT_GE(inks.size(), 15u);
    for (const auto& ink : inks) {
      // 4.5:1 is the minimum contrast these tests require for every text.
      double ratio = app::ContrastRatio(ink.Text, ink.Background);
      EXPECT_GE(ratio, 4.5) << app::SkinNames()[skin].toStdString() << " / " << ink.Where << ": "
                            << ink.Text.name().toStdString() << " on "
                            << ink.Background.name().toStdString();
    }
  }
  // The formula itself: black on white is 21:1, a colour on itself 1:1.
  EXPECT_NEAR(app::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(app::ContrastRatio(QColor(0x777777), QColor(0x777777)), 1.0, 1e-9);
  // #767676 on white gives about 4.54, just above the 4.5 limit.
  EXPECT_NEAR(app::ContrastRatio(QColor(0x767676), Qt::white), 4.54, 0.01);
}

// The colour of a rendered picture that stands out most from its most common colour, and the
// ratio between the two: what a reader sees of the text on its background.
double RenderedContrast(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
  // The most common colour is taken as the background.
  QRgb background = 0;
  int most = 0;
  for (auto [colour, n] : counts)
    if (n > most) most = n, background = colour;
  double best = 1;
  for (auto [colour, n] : counts)
    if (n >= 3) best = std::max(best, app::ContrastRatio(QColor(colour), QColor(background)));
  return best;
}

struct TToolState {
  const char* name;
  // A captureless lambda converts to this plain function pointer.
  void (*set)(QToolButton*);
};

TEST(Skins, ToolbarButtonLabelsStandOutWhenRendered) {
  // clang-format off
  const TToolState states[] = {
    {"normal",   [](QToolButton*) {}},
    {"hover",    [](QToolButton* b) { b->setAttribute(Qt::WA_UnderMouse); }},
    {"pressed",  [](QToolButton* b) { b->setDown(true); }},
    {"disabled", [](QToolButton* b) { b->setEnabled(false); }},
    {"checked",  [](QToolButton* b) { b->setCheckable(true); b->setChecked(true); }},
  };
  // clang-format on
  for (int skin = 0; skin < app::SkinCount(); ++skin) {
    // Each skin is applied globally before its buttons are drawn.
    app::ApplySkin(skin);
    for (const auto& state : states) {
      // A new window for each state, so the states never add up on one button.
      QMainWindow window;
      QToolBar* bar = window.addToolBar("bar");
      auto* button = new QToolButton(bar);
      button->setText("删除选择");
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      bar->addWidget(button);
      window.show();
      state.set(button);
      // The button draws over the bar: grab both, where the button lies.
      QImage image = bar->grab(button->geometry().adjusted(3, 3, -3, -3)).toImage();
      // Anti-aliasing softens the edges of glyphs; their cores keep the text colour.
      EXPECT_GE(RenderedContrast(image), 4.5)
          << app::SkinNames()[skin].toStdString() << " / " << state.name;
    }
  }
  // Restores the first skin for the tests that follow.
  app::ApplySkin(0);
}

TEST(Skins, ChooserShowsItsWholeTitle) {
  // The display name becomes part of the chooser's title, so a long name is needed to test its
  // width.
  QGuiApplication::setApplicationDisplayName("BrenvoFLAC格式转换器");
  std::unique_ptr<QDialog> chooser(app::NewSkinChooser(nullptr, app::SkinNames(), 1));
  QFont titleFont = chooser->font();
  titleFont.setBold(true);
  // The title is measured in bold, with the "软件皮肤 — " prefix.
  int needed = QFontMetrics(titleFont).horizontalAdvance("软件皮肤 — BrenvoFLAC格式转换器");
  // At least 60 pixels beyond the text, so the title is not cut off.
  EXPECT_GT(chooser->width(), needed + 60);
  // The display name is cleared for the tests that follow.
  QGuiApplication::setApplicationDisplayName(QString());
}

// ---------------------------------------------------------------------------------------------
// Main window: shortcuts, status text, format tip, write failures

struct TRecordingDialogs : app::IDialogs {
  // One line of text per box shown, in order; warnings are marked with a "warning" prefix.
  std::vector<std::string> Boxes;
  std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  void Information(QWidget*, const QString& title, const QString& text) override {
    Boxes.push_back(title.toStdString() + ": " + text.toStdString());
  }
  void Warning(QWidget*, const QString& caption, const QString& text) override {
    Boxes.push_back("warning " + caption.toStdString() + ": " + text.toStdString());
  }
  // Always picks the first skin, without showing anything.
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override { return 0; }
};

class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    // The recording dialogs are installed before the window is built, so every box the window
    // opens is recorded.
    app::SetDialogs(&FDialogs);
    TForm1Setup setup;
    setup.ProgramFolder = FDir.Path();
    setup.SettingsFile = FDir.File("option.ini");
    setup.DefaultOutputFolder = FDir.File("输出");
    // Settings and the output folder live in the temporary folder, not in the user's files.
    FWindows = std::make_unique<TAppWindows>(setup);
  }
  void TearDown() override {
    // The window is destroyed while the recording dialogs are still installed.
    FWindows.reset();
    app::SetDialogs(nullptr);
  }
  TForm1& Main() { return FWindows->Form1(); }
  // Looks up the action by object name; it returns null if there is none.
  QAction* Action(const char* name) { return Main().findChild<QAction*>(name); }

  TTempDir FDir;
  TRecordingDialogs FDialogs;
  std::unique_ptr<TAppWindows> FWindows;
};

TEST_F(MainWindow, ShortcutsTriggerTheirMenuEntriesWhenAvailable) {
  Main().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
  Main().activateWindow();
  // clang-format off
  const struct { const char* action; QKeyCombination keys; } cases[] = {
    {"actAddFiles",  Qt::CTRL | Qt::Key_O},
    {"actAddFolder", Qt::CTRL | Qt::SHIFT | Qt::Key_O},
    {"actRemove",    QKeyCombination(Qt::Key_Delete)},
    {"actStart",     Qt::CTRL | Qt::Key_Return},
    {"actStart",     Qt::CTRL | Qt::Key_Enter},
    {"actStop",      QKeyCombination(Qt::Key_Escape)},
  };
  // clang-format on
  for (TForm1::TCommand c : {TForm1::cmRemove, TForm1::cmStart, TForm1::cmStop})
    Main().SetCommandEnabled(c, true);
  // The captions are read before the loop and compared at the end.
  const QString captions = Action("actAddFiles")->text() + Action("actStop")->text();
  for (const auto& c : cases) {
    QAction* action = Action(c.action);
    ASSERT_NE(action, nullptr) << c.action;
    int triggered = 0;
    auto connection = QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    // Each key press must trigger its entry exactly once.
    QTest::keyClick(&Main(), c.keys.key(), c.keys.keyboardModifiers());
    EXPECT_EQ(triggered, 1) << c.action;
    // A disabled entry's shortcut does nothing.
    action->setEnabled(false);
    // With the entry disabled, the same key must leave the count unchanged.
    QTest::keyClick(&Main(), c.keys.key(), c.keys.keyboardModifiers());
    EXPECT_EQ(triggered, 1) << c.action;
    action->setEnabled(true);
    QObject::disconnect(connection);
  }
  EXPECT_EQ(captions, "添加多个文件停止转换");
  EXPECT_TRUE(app::BindMainShortcuts(&Main()).empty());
}

TEST_F(MainWindow, ReadyTextComesBackAfterPassingMessages) {
  auto* ready = Main().findChild<QLabel*>("lblStatus");
  ASSERT_NE(ready, nullptr);
  Main().show();
  EXPECT_EQ(ready->text(), "准备就绪");
  EXPECT_TRUE(ready->isVisible());
  // Hovering a menu entry shows its tip, leaving it clears the tip.
  QStatusTipEvent tip("添加一个文件");
  QCoreApplication::sendEvent(&Main(), &tip);
  EXPECT_EQ(Main().statusBar()->currentMessage(), "添加一个文件");
  // An empty tip clears the message.
  QStatusTipEvent none{QString()};
  QCoreApplication::sendEvent(&Main(), &none);
  // Once the message is gone, the ready label shows again with its text unchanged.
  EXPECT_TRUE(ready->isVisible());
  EXPECT_EQ(ready->text(), "准备就绪");
}

TEST_F(MainWindow, FormatBoxTipHoldsTheWholeDescription) {
  auto* formats = Main().findChild<TOfficeComboBox*>("bsSkinOfficeComboBox1");
  ASSERT_NE(formats, nullptr);
  // The first and last entries stand for the whole list.
  for (int i : {0, formats->count() - 1}) {
    formats->SetItemIndex(i);
    // The tip joins the entry's title and description with a newline.
    EXPECT_EQ(formats->toolTip(), formats->ItemTitle(i) + "\n" + formats->ItemDescription(i));
  }
}

TEST(WriteFailures, FailuresOfOneActionMakeOneBox) {
  TRecordingDialogs dialogs;
  app::SetDialogs(&dialogs);
  {
    // While this object lives, write failures are gathered and shown as boxes.
    app::TWriteFailureBoxes boxes;
    TTempDir dir;
    // "plain" is a file, so nothing can be written under "plain/".
    WriteFile(dir.File("plain"), "x");
    platform::TIniFile ini(dir.File("plain/option.ini"));
    EXPECT_FALSE(ini.WriteString("Skin", "SetSkin", "1"));
    // A second failure on the same file appears only once in the box.
    EXPECT_FALSE(ini.WriteString("Skin", "SetSkin", "2"));
    platform::ReportWriteFailure("/快照", EACCES);
    // Boxes are shown from the event loop, after the action that failed.
    EXPECT_TRUE(dialogs.Boxes.empty());  // not in the middle of the action
    QCoreApplication::processEvents();
    // Every failure of one action goes into a single box, each with its reason.
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0], "提示: 以下文件或文件夹无法写入：\n\n" +
                                    dir.File("plain/option.ini") +
                                    "\n原因：路径中有一项不是文件夹\n\n/快照\n原因：没有写入权限");
    // The next action's failure is shown again.
    EXPECT_FALSE(ini.WriteString("Skin", "SetSkin", "3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.Boxes.size(), 2u);
  }
  // Without the boxes a failure goes nowhere.
  platform::ReportWriteFailure("/x", EROFS);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs.Boxes.size(), 2u);
  app::SetDialogs(nullptr);
}

}  // namespace
