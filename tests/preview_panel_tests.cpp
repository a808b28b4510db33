// The main window's preview area on the offscreen platform with a player that writes down what
// it is asked and hands out a picture of known colours. Saved snapshots are read back by the
// FFmpeg tools.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/PreviewWidgets.h"
#include "app/SkinControls.h"
#include "base/FFmpegLoader.h"
#include "engine/FFmpegVCL.h"
#include "platform/Bitmap.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "tests/support/TestSupport.h"

using app::TPreviewState;
using platform::TIniFile;
using testsupport::DecodePicture;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

constexpr int kFrameWidth = 66;  // even and odd sizes are both worth a look: 66 x 37
constexpr int kFrameHeight = 37;

// Left part red, right part blue, a green block at the top left.
void PaintTestFrame(platform::TBitmap& picture) {
  // kFrameWidth / 2 is 33, so columns 12 to 32 are red below the 12 by 12 green block and columns
  // 33 to 65 are blue. The snapshot test samples (3,3) for green, (20,30) for red and (60,20) for
  // blue, well inside each area.
  picture.SetSize(kFrameWidth, kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      if (x < 12 && y < 12)
        picture.SetPixel(x, y, 0, 255, 0);
      else if (x < kFrameWidth / 2)
        picture.SetPixel(x, y, 255, 0, 0);
      else
        picture.SetPixel(x, y, 0, 0, 255);
    }
}

// Stands in for the real player. Each command the panel sends is appended to Calls as text, so
// tests compare whole sequences, and the flags decide whether loading, opening and video succeed.
// Events holds the callbacks the panel registers; tests call Position and State on it directly to
// act out playback.
struct TFakePlayer : app::IPreviewPlayer {
  std::vector<std::string> Calls;
  app::TPreviewEvents Events;
  bool LibsLoaded = true;
  bool LoadSucceeds = true;
  bool OpenSucceeds = true;
  bool HasVideo = true;
  bool FPlaying = false;
  bool FMute = false;
  // The native handle given to Open; a test compares it with the panel's winId.
  uintptr_t LastHandle = 0;
  std::string LastFile;

  void SetEvents(app::TPreviewEvents events) override { Events = std::move(events); }
  void DetachEvents() override { Events = {}; }
  void UpdateScreenPosition() override { Calls.push_back("update position"); }
  bool AVLibLoaded() const override { return LibsLoaded; }
  bool LoadAVLib(const std::string& folder) override {
    Calls.push_back("load " + folder);
    LibsLoaded = LoadSucceeds;
    return LoadSucceeds;
  }
  std::string LastErrMsg() const override { return "fake failure text"; }
  // On success reports a 60000000 duration, which the readout shows as 00:01:00, together with the
  // frame size, or -1 for both when HasVideo is false. The panel's FileOpen handler writes its
  // picture area into sw and sh, which are kept so tests can compare them with the panel's size.
  bool Open(const std::string& file, uintptr_t handle, bool paused) override {
    Calls.push_back("open " + file + (paused ? " paused" : ""));
    LastHandle = handle;
    LastFile = file;
    // A failed open neither marks playback nor fires FileOpen, so the panel learns of it only from
    // the false return.
    if (!OpenSucceeds) return false;
    FPlaying = true;
    int sw = 0, sh = 0;
    if (Events.FileOpen)
      Events.FileOpen(60000000, HasVideo ? kFrameWidth : -1, HasVideo ? kFrameHeight : -1, sw, sh);
    ScreenWidth = sw;
    ScreenHeight = sh;
    return true;
  }
  // Clearing FPlaying makes Playing() false, which decides whether a later psStop event clears the
  // panel.
  void Stop(bool wait) override {
    Calls.push_back(wait ? "stop wait" : "stop");
    FPlaying = false;
  }
  void Pause() override { Calls.push_back("pause"); }
  void Resume() override { Calls.push_back("resume"); }
  void Seek(int64_t pts, TSeekFlags flags, bool wait) override {
    Calls.push_back("seek " + std::to_string(pts) + (flags.Contains(sfAny) ? " any" : "") +
                    (wait ? " wait" : ""));
  }
  bool Mute() const override { return FMute; }
  void SetMute(bool on) override { FMute = on; }
  bool Playing() const override { return FPlaying; }
  // Paints the test frame only while a file with video is playing; otherwise it hands out an empty
  // picture, which is how "nothing to save" reaches the snapshot code.
  void CurrentFrame(platform::TBitmap& picture) override {
    if (FPlaying && HasVideo)
      PaintTestFrame(picture);
    else
      picture.SetSize(0, 0);
  }
  std::string FileInfoText() const override { return "fake report of " + LastFile; }

  int ScreenWidth = 0;
  int ScreenHeight = 0;
};

// An engine link that keeps only the preview flag, so the chkPreview box can be observed;
// detaching and stopping do nothing.
struct TQuietEngine : app::TEngineLink {
  TQuietEngine() : TEngineLink(FComponent) {}
  bool FPreview = false;
  bool Preview() const override { return FPreview; }
  void SetPreview(bool on) override { FPreview = on; }
  void DetachEvents() override {}
  void Stop(bool) override {}
  TFFmpegVCL FComponent;
};

// Both the shell and the dialogs. The calls tests inspect are logged in Calls, and the answers for
// the folder, file and save dialogs are set before the action runs. Tests that expect no message
// for the user check that Calls stays empty.
struct TRecorder : platform::IShell, app::IDialogs {
  std::vector<std::string> Calls;
  // An empty optional acts as a cancelled folder dialog.
  std::optional<QString> FolderAnswer;
  QString SaveAnswer;
  bool Open(const std::string& target) override {
    Calls.push_back("open " + target);
    return true;
  }
  bool PlaySoundAsync(const std::string&) override { return true; }
  bool PowerOff() override { return true; }
  std::optional<QString> ChooseFolder(QWidget*, const QString& title, const QString&) override {
    Calls.push_back("folder " + title.toStdString());
    return FolderAnswer;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return FileAnswer; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  void Information(QWidget*, const QString& title, const QString& text) override {
    Calls.push_back("info " + title.toStdString() + ": " + text.toStdString());
  }
  void Warning(QWidget*, const QString&, const QString&) override {}
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override { return {}; }
  QString FileAnswer;
  QString SavePicture(QWidget*, const QString& filter, const QString& suffix) override {
    Calls.push_back("save " + filter.toStdString() + " " + suffix.toStdString());
    return SaveAnswer;
  }
};

class PreviewPanel : public testing::Test {
 protected:
  // Loads the engine libraries once for the whole suite, before any fixture builds the windows.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kEngineLibraries)); }
  void SetUp() override {
    // The recorder is installed before TAppWindows is built and removed only after TearDown
    // destroys the windows.
    platform::SetShell(&FRecorder);
    app::SetDialogs(&FRecorder);
    TForm1Setup setup;
    setup.ProgramFolder = FDir.Path();
    // The settings file, output folder and snapshot folder all live in the temporary directory,
    // and the folder names are non-ASCII.
    setup.SettingsFile = Ini().FileName();
    setup.DefaultOutputFolder = FDir.File("home/Brenvo视频软件/输出");
    setup.DefaultSnapshotFolder = SnapshotDefault();
    FWindows = std::make_unique<TAppWindows>(setup, &FEngine, &FPlayer);
    Main().resize(Main().size());
    Main().show();
  }
  void TearDown() override {
    // The windows are destroyed first, while the recorder is still installed as shell and dialogs.
    FWindows.reset();
    app::SetDialogs(nullptr);
    platform::SetShell(nullptr);
  }

  TForm1& Main() { return FWindows->Form1(); }
  // Builds a new TIniFile over option.ini on each call, so a test reads what the window last wrote
  // there.
  TIniFile Ini() const { return TIniFile(FDir.File("option.ini")); }
  std::string SnapshotDefault() const { return FDir.File("home/Brenvo视频软件/快照"); }
  // "(none)" marks a key the window never wrote.
  std::string Stored(const char* key) const { return Ini().ReadString("SnapShot", key, "(none)"); }
  template <class T>
  T* Find(const char* name) {
    // Searches the whole main window by object name. A missing name is reported under that name
    // and nullptr is returned.
    T* w = Main().findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  TSkinSlider* Slider() { return Find<TSkinSlider>("bsSkinSlider1"); }
  QString LogText() { return Find<QPlainTextEdit>("mmoLog")->toPlainText(); }
  QAction* Item(const char* name) { return Find<QAction>(name); }
  // The first of the four type actions that is checked, or "none".
  QString CheckedType() {
    for (const char* name : {"BMP1", "JPG1", "GIF1", "PNG1"})
      if (Item(name)->isChecked()) return name;
    return "none";
  }
  // Opens a clip the way selecting its row does.
  void OpenPreview(const std::string& file = "/videos/clip.avi") {
    // Sets the file, then clicks button 31; the comment above says this is the same path as
    // selecting the file's row.
    Main().SetPreviewFile(file);
    Main().Button31Click();
  }
  // Adds a generated tone through "添加一个文件"; the add selects its row.
  std::string AddTone(const std::string& name) {
    std::string path = FDir.File(name);
    EXPECT_TRUE(testsupport::MakeTone(path, 1.0)) << name;
    // The recorder's OpenFile returns FileAnswer, so triggering "actAddFile" adds this path
    // without a real dialog.
    FRecorder.FileAnswer = QString::fromStdString(path);
    Find<QAction>("actAddFile")->trigger();
    return path;
  }
  QTreeWidget* List() { return Find<QTreeWidget>("lvFiles"); }
  void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
    // Press and move events carry the left button in the held set; release carries no held button.
    // sendEvent delivers synchronously, so the slider state can be read on the next line.
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }

  TTempDir FDir;
  TRecorder FRecorder;
  TQuietEngine FEngine;
  TFakePlayer FPlayer;
  std::unique_ptr<TAppWindows> FWindows;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controls

TEST_F(PreviewPanel, ControlsAndHiddenControls) {
  EXPECT_EQ(Find<QWidget>("bsSkinPanel3")->property("title").toString(), "视频预览");
  auto* panel = Find<TVideoPanel>("Panel6");
  // A native window gives the panel a winId to hand to the player.
  EXPECT_TRUE(panel->testAttribute(Qt::WA_NativeWindow));
  // No file is open yet, so the player is not drawing into the panel.
  EXPECT_FALSE(panel->PlayerDrawing());
  // clang-format off
  const std::pair<const char*, const char*> hints[] = {
    {"bsSkinButton13", "播放"}, {"bsSkinButton14", "暂停"}, {"bsSkinButton15", "停止"},
    {"bsSkinButton16", "静音"}, {"bsSkinButton20", "静音"}, {"bsSkinButton22", "快照"},
    {"bsSkinButton23", "设置"},
  };
  // clang-format on
  for (auto [name, hint] : hints) EXPECT_EQ(Find<QWidget>(name)->toolTip(), hint) << name;
  // Mute is two buttons with the same hint; only the "mute" one (16) shows until it is clicked.
  EXPECT_TRUE(Find<QWidget>("bsSkinButton16")->isVisible());
  EXPECT_FALSE(Find<QWidget>("bsSkinButton20")->isVisible());
  // SliderState reads "UP" until the slider is pressed, and "Down" while it is held.
  EXPECT_EQ(Main().SliderState(), "UP");

  auto* menu = Find<QMenu>("bsSkinPopupMenu2");
  QStringList captions;
  // Separators appear as "-" so the whole menu compares as one list.
  for (QAction* a : menu->actions()) captions << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(captions, (QStringList{"打开快照目录", "设置快照目录", "-", "快照保存类型"}));
  QStringList types;
  for (QAction* a : Find<QMenu>("N27")->actions()) types << a->objectName() + "=" + a->text();
  EXPECT_EQ(types, (QStringList{"BMP1=BMP文件", "JPG1=JPG文件", "GIF1=GIF文件", "PNG1=PNG文件"}));
  EXPECT_EQ(CheckedType(), "BMP1");

  auto* screens = Find<QComboBox>("cboScreens");
  ASSERT_GT(screens->count(), 0);
  EXPECT_EQ(screens->itemText(0), "Panel6");
  EXPECT_EQ(screens->currentIndex(), 0);
  // These three controls exist but stay hidden.
  for (const char* hidden : {"cboScreens", "btnCapture", "chkPreview"})
    EXPECT_FALSE(Find<QWidget>(hidden)->isVisible()) << hidden;

  auto* preview = Find<QCheckBox>("chkPreview");
  EXPECT_FALSE(preview->isChecked());
  // Clicking the hidden check box still reaches the engine's preview flag.
  preview->click();
  EXPECT_TRUE(FEngine.Preview());
}

// ---------------------------------------------------------------------------------------------
// Opening and playing

TEST_F(PreviewPanel, SelectingOpensPausedIntoThePanel) {
  OpenPreview("/videos/片段.mp4");
  auto* panel = Find<TVideoPanel>("Panel6");
  EXPECT_EQ(FPlayer.Calls.back(), "open /videos/片段.mp4 paused");
  // The handle handed to Open is the panel's native window.
  EXPECT_EQ(FPlayer.LastHandle, static_cast<uintptr_t>(panel->winId()));
  EXPECT_TRUE(panel->PlayerDrawing());
  // The picture area is the panel; the slider runs over its own width in pixels.
  EXPECT_EQ(FPlayer.ScreenWidth, panel->width());
  EXPECT_EQ(FPlayer.ScreenHeight, panel->height());
  // The maximum equals the width, so one slider unit is one pixel: a 200-pixel slider runs from 0
  // to 200.
  EXPECT_EQ(Slider()->maximum(), Slider()->width());
  EXPECT_EQ(Slider()->singleStep(), 5);
  EXPECT_EQ(Slider()->value(), 0);
  EXPECT_EQ(Main().PreviewDuration(), 60000000);
  EXPECT_TRUE(LogText().contains("fake report of /videos/片段.mp4"));
  // The 60000000 duration is logged as 60.000000 seconds.
  EXPECT_TRUE(LogText().contains("duration: 60.000000, frame size: 66x37"));
}

TEST_F(PreviewPanel, LibraryAndOpenFailuresGoToTheLogOnly) {
  FPlayer.LibsLoaded = false;
  FPlayer.LoadSucceeds = false;
  FPlayer.Calls.clear();
  OpenPreview();
  // With the libraries missing, the panel tries to load them from ProgramFolder/LibAV; the load
  // fails, so Open is never called.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"load " + FDir.Path() + "/LibAV"}));
  EXPECT_TRUE(LogText().contains("fake failure text"));

  FPlayer.LoadSucceeds = true;
  FPlayer.OpenSucceeds = false;
  Find<QPlainTextEdit>("mmoLog")->clear();
  OpenPreview();
  EXPECT_EQ(FPlayer.Calls.back(), "open /videos/clip.avi paused");
  EXPECT_TRUE(LogText().contains("fake failure text"));
  EXPECT_FALSE(Find<TVideoPanel>("Panel6")->PlayerDrawing());
  // Neither failure reaches a dialog or the shell.
  EXPECT_TRUE(FRecorder.Calls.empty());
}

TEST_F(PreviewPanel, ButtonsDriveThePlayer) {
  OpenPreview();
  FPlayer.Calls.clear();
  Find<QToolButton>("bsSkinButton13")->click();
  Find<QToolButton>("bsSkinButton14")->click();
  // Stop without a selected row does nothing; with one it reloads the file paused.
  Find<QToolButton>("bsSkinButton15")->click();
  // The first stop click added nothing: only play's "resume" and pause's "pause" were recorded.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"resume", "pause"}));
  std::string tone = AddTone("tone.wav");
  FPlayer.Calls.clear();
  Find<QToolButton>("bsSkinButton15")->click();
  // With a row selected, stop waits for the player, then reopens that row's file paused.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"stop wait", "open " + tone + " paused"}));
}

TEST_F(PreviewPanel, MuteIsATwoButtonToggleKeptAcrossFiles) {
  OpenPreview();
  Find<QToolButton>("bsSkinButton16")->click();
  // Muting hides button 16 and shows button 20.
  EXPECT_TRUE(FPlayer.Mute());
  EXPECT_FALSE(Find<QWidget>("bsSkinButton16")->isVisible());
  EXPECT_TRUE(Find<QWidget>("bsSkinButton20")->isVisible());
  OpenPreview("/videos/other.mkv");
  // The muted state survives opening another file.
  EXPECT_TRUE(FPlayer.Mute());
  Find<QToolButton>("bsSkinButton20")->click();
  EXPECT_FALSE(FPlayer.Mute());
  EXPECT_TRUE(Find<QWidget>("bsSkinButton16")->isVisible());
  EXPECT_FALSE(Find<QWidget>("bsSkinButton20")->isVisible());
}

TEST_F(PreviewPanel, ReleasingTheSliderInTheMiddleSeeksThereAndResumes) {
  // A fixed width of 200 makes the maximum 200, so the value 100 is the midpoint.
  Slider()->setFixedWidth(200);
  QApplication::processEvents();
  OpenPreview();
  ASSERT_EQ(Slider()->maximum(), 200);
  Slider()->setValue(100);
  FPlayer.Calls.clear();

  // Pressing on the handle keeps the value; the release seeks without waiting.
  QStyleOptionSlider option;
  // Builds the style option the slider would draw with, so the handle rectangle, and therefore the
  // click point, matches what the style draws.
  option.initFrom(Slider());
  option.orientation = Qt::Horizontal;
  option.minimum = Slider()->minimum();
  option.maximum = Slider()->maximum();
  option.sliderPosition = option.sliderValue = Slider()->value();
  option.subControls = QStyle::SC_All;
  QPoint handle =
      Slider()
          ->style()
          ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, Slider())
          .center();
  Mouse(Slider(), QEvent::MouseButtonPress, handle);
  EXPECT_EQ(Main().SliderState(), "Down");
  Mouse(Slider(), QEvent::MouseButtonRelease, handle);
  EXPECT_EQ(Main().SliderState(), "UP");
  // The release seeks to 100 / 200 of 60000000, that is 30000000, without " wait", then resumes.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"pause", "pause", "seek 30000000", "resume"}));
}

TEST_F(PreviewPanel, ClickingTheGrooveJumpsThere) {
  Slider()->setFixedWidth(200);
  QApplication::processEvents();
  OpenPreview();
  // x = 190 of 200 is in the groove right of the handle. The exact value reached depends on the
  // style's handle width, hence the lower bound rather than an equality.
  Mouse(Slider(), QEvent::MouseButtonPress, QPoint(190, Slider()->height() / 2));
  Mouse(Slider(), QEvent::MouseButtonRelease, QPoint(190, Slider()->height() / 2));
  EXPECT_GT(Slider()->value(), 170);
  ASSERT_GE(FPlayer.Calls.size(), 2u);
  // The seek is the second-to-last call.
  std::string seek = FPlayer.Calls[FPlayer.Calls.size() - 2];
  ASSERT_EQ(seek.rfind("seek ", 0), 0u) << seek;
  // The seek time is duration × value / 200; a value of 180, for example, gives 54000000.
  EXPECT_EQ(std::stoll(seek.substr(5)), 60000000LL * Slider()->value() / 200);
}

TEST_F(PreviewPanel, PositionMovesTheSliderOnlyWhileItIsNotHeld) {
  Slider()->setFixedWidth(200);
  QApplication::processEvents();
  OpenPreview();
  // 15000000 of 60000000 over 200 pixels gives 50.
  FPlayer.Events.Position(15000000);
  EXPECT_EQ(Slider()->value(), 50);
  // While the slider is held, positions from the player do not move it.
  Main().bsSkinSlider1MouseDown();
  FPlayer.Events.Position(45000000);
  EXPECT_EQ(Slider()->value(), 50);
  Main().bsSkinSlider1MouseUp();
  FPlayer.Events.Position(45000000);
  // After the release the next position moves it again: 45 seconds gives 150.
  EXPECT_EQ(Slider()->value(), 150);
  // A negative position leaves the slider where it is.
  FPlayer.Events.Position(-1);  // no position yet
  EXPECT_EQ(Slider()->value(), 150);
}

TEST_F(PreviewPanel, TheReadoutBesideTheSliderFollowsThePositionAndTheEndRewindsBoth) {
  auto* readout = Find<QLabel>("lblPreviewTime");
  // Before any file is opened, both times read zero.
  EXPECT_EQ(readout->text(), "00:00:00 / 00:00:00");
  // Beside the slider: on its row, to its right, whole.
  Main().show();
  QApplication::processEvents();
  QRect slider = Slider()->geometry(), label = readout->geometry();
  EXPECT_EQ(readout->parentWidget(), Slider()->parentWidget());
  // Left edge at or past the slider's right edge, the slider's centre line within the label's
  // height, and a width that fits the whole text.
  EXPECT_GE(label.left(), slider.right());
  EXPECT_TRUE(label.top() <= slider.center().y() && slider.center().y() <= label.bottom());
  EXPECT_GE(label.width(), readout->sizeHint().width());
  Slider()->setFixedWidth(200);
  QApplication::processEvents();

  OpenPreview();  // 60 seconds
  EXPECT_EQ(readout->text(), "00:00:00 / 00:01:00");
  FPlayer.Events.Position(45500000);
  // 45500000 is shown as 00:00:45, with the half second dropped.
  EXPECT_EQ(readout->text(), "00:00:45 / 00:01:00");
  // Held, the slider shows where it would go; the playing position waits.
  Main().bsSkinSlider1MouseDown();
  Slider()->setValue(100);
  // While the slider is held the readout follows the slider instead: 100 of 200 over 60 seconds is
  // 00:00:30.
  EXPECT_EQ(readout->text(), "00:00:30 / 00:01:00");
  FPlayer.Events.Position(50000000);
  EXPECT_EQ(readout->text(), "00:00:30 / 00:01:00");
  Main().bsSkinSlider1MouseUp();
  FPlayer.Events.Position(59000000);
  // 59000000 × 200 / 60000000 is 196.67, kept as 196.
  EXPECT_EQ(Slider()->value(), 196);
  // The end rewinds: the slider and the readout go back to the start with the picture.
  FPlayer.Events.State(TPreviewState::psEnd);
  // The end sets both the slider and the readout back to zero.
  EXPECT_EQ(Slider()->value(), 0);
  EXPECT_EQ(readout->text(), "00:00:00 / 00:01:00");
}

TEST_F(PreviewPanel, StatesAreLoggedAndTheEndRewindsAndPauses) {
  OpenPreview();
  FPlayer.Calls.clear();
  for (TPreviewState s : {TPreviewState::psPlay, TPreviewState::psPause, TPreviewState::psResume,
                          TPreviewState::psStep, TPreviewState::psEnd})
    FPlayer.Events.State(s);
  // Only the end reaches the player: a seek to 0 with sfAny and no wait, followed by a pause.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"seek 0 any", "pause"}));
  // Each state is logged by name, one per line, in the order fired.
  EXPECT_TRUE(LogText().contains("Play\nPause\nResume\nStep\nEnd")) << LogText().toStdString();
}

TEST_F(PreviewPanel, StopClearsThePanelUnlessANewFileIsPlaying) {
  auto* panel = Find<TVideoPanel>("Panel6");
  OpenPreview();
  ASSERT_TRUE(panel->PlayerDrawing());
  // A stop that belongs to the playback replaced by this one leaves the panel to the player.
  FPlayer.Events.State(TPreviewState::psStop);
  EXPECT_TRUE(panel->PlayerDrawing());
  // Once the fake reports not playing, the same event clears the panel and logs "Stop".
  FPlayer.Stop(true);
  FPlayer.Events.State(TPreviewState::psStop);
  EXPECT_FALSE(panel->PlayerDrawing());
  EXPECT_TRUE(LogText().endsWith("Stop"));
}

TEST_F(PreviewPanel, TheJobListDrivesThePreview) {
  // AddTone needs the ffmpeg tools to make its files.
  if (!testsupport::HaveFFmpegTools()) GTEST_SKIP() << "ffmpeg not installed";
  Slider()->setFixedWidth(200);
  QApplication::processEvents();
  // Each add selects its row, which opens the row's file paused.
  std::string a = AddTone("a.wav");
  std::string b = AddTone("b.wav");
  EXPECT_EQ(FPlayer.LastFile, b);
  EXPECT_EQ(FPlayer.Calls.back(), "open " + b + " paused");
  // Selecting row 0 reopens a and becomes the preview file.
  List()->setCurrentItem(List()->topLevelItem(0));
  EXPECT_EQ(FPlayer.Calls.back(), "open " + a + " paused");
  EXPECT_EQ(Main().PreviewFile(), a);

  // A click that leaves a row selected changes nothing; one beside the rows stops the player.
  FPlayer.Calls.clear();
  // A click that leaves a row selected reopens nothing.
  Main().lvFilesClick();
  EXPECT_TRUE(FPlayer.Calls.empty());
  List()->clearSelection();
  // With no row selected, a click only stops the player, waiting for it.
  Main().lvFilesClick();
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"stop wait"}));

  // Removing a row that leaves others selects the first; removing the last one stops and
  // rewinds the slider, and so does clearing.
  List()->setCurrentItem(List()->topLevelItem(1));
  // 30 seconds of 60 on a 200-pixel slider is 100; the removals below must bring it back to 0.
  FPlayer.Events.Position(30000000);
  ASSERT_EQ(Slider()->value(), 100);
  FPlayer.Calls.clear();
  Find<QAction>("actRemove")->trigger();
  // Removing b while a remains reopens a paused.
  EXPECT_EQ(FPlayer.Calls.back(), "open " + a + " paused");
  FPlayer.Events.Position(30000000);
  FPlayer.Calls.clear();
  Find<QAction>("actRemove")->trigger();
  // Removing the last row stops the player and rewinds the slider.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"stop wait"}));
  EXPECT_EQ(Slider()->value(), 0);

  AddTone("c.wav");
  FPlayer.Events.Position(30000000);
  FPlayer.Calls.clear();
  Find<QAction>("actClear")->trigger();
  // Clearing the list does the same and also empties the preview file.
  EXPECT_EQ(FPlayer.Calls, (std::vector<std::string>{"stop wait"}));
  EXPECT_EQ(Slider()->value(), 0);
  EXPECT_EQ(Main().PreviewFile(), "");
}

TEST_F(PreviewPanel, WindowAndPanelGeometryReachThePlayer) {
  FPlayer.Calls.clear();
  Main().move(Main().pos() + QPoint(13, 7));
  QApplication::processEvents();
  Find<QWidget>("Panel6")->resize(180, 100);
  QApplication::processEvents();
  // Both a move of the window and a resize of the panel must each reach the player as "update
  // position".
  EXPECT_GE(std::count(FPlayer.Calls.begin(), FPlayer.Calls.end(), "update position"), 2);
}

// ---------------------------------------------------------------------------------------------
// Snapshots

TEST_F(PreviewPanel, FirstSnapshotsWithoutSettingsFile) {
  OpenPreview();
  // Without the settings file, the first snapshot creates the default folder, writes Dir and
  // Picture=BMP, and saves a file.
  fs::remove(Ini().FileName());
  Main().bsSkinButton22Click();
  EXPECT_TRUE(fs::is_directory(SnapshotDefault()));
  EXPECT_EQ(Stored("Dir"), SnapshotDefault());
  EXPECT_EQ(Stored("Picture"), "BMP");
  EXPECT_EQ(CheckedType(), "BMP1");
  Main().bsSkinButton22Click();
  // Names are the clip's base name, an underscore and a counter: two clicks give clip_1 and
  // clip_2, and nothing more.
  EXPECT_TRUE(fs::is_regular_file(SnapshotDefault() + "/clip_1.bmp"));
  EXPECT_TRUE(fs::is_regular_file(SnapshotDefault() + "/clip_2.bmp"));
  EXPECT_FALSE(fs::exists(SnapshotDefault() + "/clip_3.bmp"));
  // Nothing was shown to the user and the shell was not called.
  EXPECT_TRUE(FRecorder.Calls.empty());
}

TEST_F(PreviewPanel, EachTypeWritesItsFormatWithSizeAndColours) {
  if (!testsupport::HaveFFmpegTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  struct TCase {
    const char* Picture;
    const char* File;
    const char* Codec;
    // The largest difference allowed in each of the three colour bytes.
    unsigned Tolerance;  // per channel; JPEG is lossy
  };
  // clang-format off
  const TCase cases[] = {
    {"BMP", "clip_1.bmp", "bmp",   0},
    {"JPG", "clip_1.jpg", "mjpeg", 40},
    {"GIF", "clip_1.gif", "gif",   0},
    {"PNG", "clip_1.png", "png",   0},
  };
  // clang-format on
  OpenPreview();
  // Compares red, green and blue separately. Against 0x00FF00 with a tolerance of 40, 0x10F00A
  // passes because 16, 15 and 10 are each at most 40.
  auto near = [](unsigned got, unsigned want, unsigned tol) {
    for (int shift : {16, 8, 0}) {
      int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
      if (static_cast<unsigned>(std::abs(a - b)) > tol) return false;
    }
    return true;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Picture);
    // Changing the type alone restarts the counter, because numbering counts only files of the
    // current type, so each type writes clip_1.
    Ini().WriteString("SnapShot", "Picture", c.Picture);
    Main().bsSkinButton22Click();
    auto picture = DecodePicture(SnapshotDefault() + "/" + c.File);
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.Codec, c.Codec);
    EXPECT_EQ(picture.Width, kFrameWidth);
    EXPECT_EQ(picture.Height, kFrameHeight);
    // One sample in each painted area; the decoded snapshot must keep the frame's colours and its
    // 66 x 37 size.
    EXPECT_PRED3(near, picture.Pixel(3, 3), 0x00FF00u, c.Tolerance);
    EXPECT_PRED3(near, picture.Pixel(20, 30), 0xFF0000u, c.Tolerance);
    EXPECT_PRED3(near, picture.Pixel(60, 20), 0x0000FFu, c.Tolerance);
    EXPECT_EQ(CheckedType(), QString(c.Picture) + "1");
  }
  EXPECT_TRUE(FRecorder.Calls.empty());
}

TEST_F(PreviewPanel, UnknownTypeSavesBmpAndRepairsTheSetting) {
  OpenPreview();
  // Lowercase "png" is not a recognised type, so the snapshot is saved as BMP and the setting is
  // rewritten to "BMP".
  Ini().WriteString("SnapShot", "Picture", "png");
  Main().bsSkinButton22Click();
  EXPECT_TRUE(fs::is_regular_file(SnapshotDefault() + "/clip_1.bmp"));
  EXPECT_FALSE(fs::exists(SnapshotDefault() + "/clip_1.png"));
  EXPECT_EQ(Stored("Picture"), "BMP");
  EXPECT_EQ(CheckedType(), "BMP1");
}

TEST_F(PreviewPanel, NextNumberCountsOnlyTheCurrentType) {
  OpenPreview();
  fs::create_directories(SnapshotDefault());
  // An existing JPG file takes number 1, so the next JPG becomes clip_2 and the old file's
  // contents stay untouched.
  WriteFile(SnapshotDefault() + "/clip_1.jpg", "taken");
  Ini().WriteString("SnapShot", "Picture", "JPG");
  Main().bsSkinButton22Click();
  EXPECT_TRUE(fs::is_regular_file(SnapshotDefault() + "/clip_2.jpg"));
  EXPECT_EQ(testsupport::ReadFile(SnapshotDefault() + "/clip_1.jpg"), "taken");
  EXPECT_FALSE(fs::exists(SnapshotDefault() + "/clip_1.png"));
}

TEST_F(PreviewPanel, NoPictureSavesNothing) {
  FPlayer.HasVideo = false;  // an audio-only file
  OpenPreview("/music/song.flac");
  Main().bsSkinButton22Click();
  // For audio only, the folder is still created but nothing is written to it.
  EXPECT_TRUE(fs::is_directory(SnapshotDefault()));
  EXPECT_TRUE(fs::is_empty(SnapshotDefault()));
  FPlayer.HasVideo = true;
  // After the stop, CurrentFrame gives an empty picture, so the click saves nothing again.
  FPlayer.Stop(true);  // no file at all
  Main().bsSkinButton22Click();
  EXPECT_TRUE(fs::is_empty(SnapshotDefault()));
  EXPECT_TRUE(FRecorder.Calls.empty());
}

TEST_F(PreviewPanel, AConfiguredFolderThatCannotBeMadeIsReportedOnce) {
  OpenPreview();
  // A regular file named blocker makes the folder blocker/shots impossible to create.
  WriteFile(FDir.File("blocker"), "");
  Ini().WriteString("SnapShot", "Dir", FDir.File("blocker/shots"));
  Main().bsSkinButton22Click();
  // Flushes the queued write failures and processes events so that their report appears before the
  // count is checked.
  FWindows->WriteFailures().Flush();
  QApplication::processEvents();
  ASSERT_EQ(FRecorder.Calls.size(), 1u);
  // One information box titled 提示 that names the failing folder; the stored setting is kept as it
  // is.
  EXPECT_EQ(FRecorder.Calls[0].rfind("info 提示: ", 0), 0u) << FRecorder.Calls[0];
  EXPECT_NE(FRecorder.Calls[0].find(FDir.File("blocker/shots")), std::string::npos)
      << FRecorder.Calls[0];
  EXPECT_EQ(Stored("Dir"), FDir.File("blocker/shots"));
  EXPECT_FALSE(fs::exists(FDir.File("blocker/shots")));
}

TEST_F(PreviewPanel, TypeMenuWritesAndChecks) {
  for (const char* name : {"JPG1", "GIF1", "PNG1", "BMP1"}) {
    Item(name)->trigger();
    // The first three letters of the action name are what gets stored: JPG1 stores JPG.
    EXPECT_EQ(Stored("Picture"), std::string(name, 3));
    EXPECT_EQ(CheckedType(), name);
  }
  // The settings button re-reads the stored type before its menu shows.
  // clang-format off
  const std::pair<const char*, const char*> reread[] = {
    {"GIF", "GIF1"}, {"PNG", "PNG1"}, {"JPG", "JPG1"}, {"", "BMP1"}, {"jpeg", "BMP1"},
  };
  // clang-format on
  for (auto [stored, checked] : reread) {
    // Button 23 re-reads the setting: an empty or unknown value checks BMP1, and the last case
    // leaves "BMP" stored.
    Ini().WriteString("SnapShot", "Picture", stored);
    Main().bsSkinButton23Click();
    EXPECT_EQ(CheckedType(), checked) << stored;
  }
  EXPECT_EQ(Stored("Picture"), "BMP");
}

TEST_F(PreviewPanel, SnapshotFolderMenuOpensAndChooses) {
  // Opening the folder creates the default folder and stores it before asking the shell to open
  // it.
  Main().MenuItem1Click();
  EXPECT_TRUE(fs::is_directory(SnapshotDefault()));
  EXPECT_EQ(Stored("Dir"), SnapshotDefault());
  ASSERT_EQ(FRecorder.Calls.size(), 1u);
  EXPECT_EQ(FRecorder.Calls[0], "open " + SnapshotDefault());

  FRecorder.FolderAnswer = QString::fromStdString(FDir.File("missing"));
  // A chosen folder that does not exist is ignored, and so is a cancelled dialog; only an existing
  // folder is stored.
  Main().MenuItem2Click();
  EXPECT_EQ(Stored("Dir"), SnapshotDefault());
  FRecorder.FolderAnswer.reset();
  Main().MenuItem2Click();
  EXPECT_EQ(Stored("Dir"), SnapshotDefault());
  FRecorder.FolderAnswer = QString::fromStdString(FDir.Path());
  Main().MenuItem2Click();
  EXPECT_EQ(Stored("Dir"), FDir.Path());
  EXPECT_EQ(FRecorder.Calls.back(), "folder 选择输出目录");
}

TEST_F(PreviewPanel, CaptureSavesThroughTheDialog) {
  OpenPreview();
  FRecorder.SaveAnswer = QString::fromStdString(FDir.File("frame.BMP"));
  Find<QPushButton>("btnCapture")->click();
  // The recorder logs the filter string, with its pipe-separated parts, followed by the default
  // suffix bmp.
  EXPECT_EQ(FRecorder.Calls.back(), "save Bitmaps (*.bmp)|*.bmp|JPEG Image File |*.jpg;*.jpeg bmp");
  FRecorder.SaveAnswer = QString::fromStdString(FDir.File("frame.jpeg"));
  Find<QPushButton>("btnCapture")->click();
  // The case of the extension does not matter: ".BMP" decodes as bmp and ".jpeg" as mjpeg.
  if (testsupport::HaveFFmpegTools()) {
    EXPECT_EQ(DecodePicture(FDir.File("frame.BMP")).Codec, "bmp");
    EXPECT_EQ(DecodePicture(FDir.File("frame.jpeg")).Codec, "mjpeg");
  }
}
