// The main window's run control on the offscreen platform with the real engine component:
// phases and command states, per-row progress, failures, stop, pause, moved rows, the
// after-done actions (through the recording shell) and the live preview window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "app/LivePreview.h"
#include "app/ProgressCell.h"
#include "jobs/RunTasks.h"
#include "presets/AppSettings.h"
#include "presets/Catalogue.h"
#include "tests/window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windowtest;

class RunWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
  }
  // The window with its own engine component.
  void StartWindow() {
    FWindows = std::make_unique<TAppWindows>(Setup(), &FLink, &FPlayer);
    Engine().SetProgressInterval(100);
    // MP3: its outputs take their time (a stop finds them running) and name themselves *.mp3.
    Formats()->SetItemIndex(0);
  }
  TFFmpegVCL& Engine() { return FComponent; }
  // The window's engine: the program's own component, here where the test sees it.
  TFFmpegVCL FComponent;
  app::TEngineLink FLink{FComponent};
  std::string Tone(const std::string& name, double seconds, int frequency = 440) {
    std::string path = FDir.File("in/" + name);
    fs::create_directories(FDir.File("in"));
    EXPECT_TRUE(testsupport::FFmpeg("-f lavfi -i sine=frequency=" + std::to_string(frequency) +
                                    ":duration=" + std::to_string(seconds) + " -ac 2 " +
                                    testsupport::Quote(path)))
        << name;
    return path;
  }
  void Add(const std::vector<std::string>& files) {
    FRecorder.FilesAnswer.clear();
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      FRecorder.FilesAnswer << QString::fromStdString(*it);
    Find<QAction>(&Main(), "actAddFiles")->trigger();
  }
  void AfterDone(const char* choice) { Find<QRadioButton>(&Options(), choice)->click(); }
  void Threads(int n) { Find<QComboBox>(&Options(), "edtThreadCount")->setCurrentIndex(n - 1); }
  void Trigger(const char* action) { Find<QAction>(&Main(), action)->trigger(); }
  // Serves the engine's calls and the window's events until the condition holds.
  template <typename F>
  bool Pump(F cond, int ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      platform::MainThreadCalls().ServePending();
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool PumpToEnd() {
    return Pump([&] { return !Main().RunActive(); });
  }
  TReportListView* List() { return Find<TReportListView>(&Main(), "lvFiles"); }
  std::string Cell(int row, jobs::TJobColumn c) {
    return List()->topLevelItem(row)->text(c).toStdString();
  }
  int Count(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(FRecorder.Calls.begin(), FRecorder.Calls.end(),
                      [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  std::string Out(const std::string& name) { return Main().FileOutPutPath() + "/" + name; }
  std::string StatusText() { return Find<QLabel>(&Main(), "lblStatus")->text().toStdString(); }
  std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& c : FRecorder.Calls)
      if (c.rfind(prefix, 0) == 0) found.push_back(c);
    return found;
  }
  void ExpectCommands(std::initializer_list<std::pair<TForm1::TCommand, bool>> states,
                      const char* phase) {
    for (auto [c, on] : states) EXPECT_EQ(Main().CommandEnabled(c), on) << phase << " " << c;
  }
};

TEST_F(RunWindow, ConvertsEveryRowThroughThePhases) {
  StartWindow();
  Formats()->SetItemIndex(10);  // FLAC
  Add({Tone("a.wav", 1), Tone("b.wav", 2)});
  AfterDone("rbOpenFolder");
  Find<QToolButton>(&Main(), "btnStart")->click();
  ExpectCommands({{TForm1::cmAdd, false},
                  {TForm1::cmRemove, false},
                  {TForm1::cmRename, false},
                  {TForm1::cmClear, false},
                  {TForm1::cmStart, false},
                  {TForm1::cmStop, true},
                  {TForm1::cmPause, true},
                  {TForm1::cmResume, false}},
                 "running");
  EXPECT_FALSE(Formats()->isEnabled());
  EXPECT_FALSE(Selector("bsSkinComboBox3")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&Main(), "btnBrowse")->isEnabled());

  ASSERT_TRUE(PumpToEnd());
  // FLAC is lossless: each output was decoded and checked before it took its name.
  EXPECT_EQ(Cell(0, jobs::jcProgress), jobs::kVerifiedText);
  EXPECT_EQ(Cell(1, jobs::jcProgress), jobs::kVerifiedText);
  EXPECT_EQ(Cell(1, jobs::jcTime), "00:00:02");
  EXPECT_EQ(testsupport::ProbeFacts(Out("b.flac"))["stream.0.codec_name"], "flac");
  EXPECT_NEAR(testsupport::DecodedSeconds(Out("a.flac")), 1.0, 0.05);
  ExpectCommands({{TForm1::cmAdd, false},
                  {TForm1::cmRemove, false},
                  {TForm1::cmRename, false},
                  {TForm1::cmClear, true},
                  {TForm1::cmStart, false},
                  {TForm1::cmStop, false},
                  {TForm1::cmPause, false},
                  {TForm1::cmResume, false}},
                 "ended");
  EXPECT_TRUE(Formats()->isEnabled());
  EXPECT_TRUE(Selector("bsSkinComboBox1")->isEnabled());  // the video selectors too
  EXPECT_EQ(FRecorder.Calls.back(), "open " + Main().FileOutPutPath());
  EXPECT_EQ(Count("warning"), 0);
}

// The choice of a format by its title.
presets::TFormatChoice ChoiceOf(const std::string& title) {
  for (int c = 0; c < presets::kCategoryCount; ++c) {
    const auto& formats = presets::CategoryAt(c)->Formats;
    for (int p = 0; p < static_cast<int>(formats.size()); ++p)
      if (formats[p].Title == title) return {c, p};
  }
  ADD_FAILURE() << title;
  return {};
}

TEST_F(RunWindow, SelectedRowsConvertWhatTheSelectorsShow) {
  StartWindow();
  Formats()->SetItemIndex(0);
  // MP3, whose sample-rate selector shows 44100; every row visited with the selection, as the
  // add and the arrow keys do.
  ASSERT_EQ(Selector("bsSkinComboBox10")->currentText(), "44100");
  std::vector<std::string> inputs = {Tone("a.wav", 1), Tone("b.wav", 1), Tone("c.wav", 1)};
  inputs.push_back(FDir.File("in/low.wav"));
  ASSERT_TRUE(testsupport::MakeTone(inputs.back(), 1, 8000, 1, "-c:a pcm_s16le"));
  inputs.push_back(FDir.File("in/mono.wav"));
  ASSERT_TRUE(testsupport::MakeTone(inputs.back(), 1, 22050, 1, "-c:a pcm_s16le"));
  Add(inputs);
  for (int row : {0, 1, 2, 3, 4, 1}) List()->setCurrentItem(List()->topLevelItem(row));
  Find<QToolButton>(&Main(), "btnStart")->click();
  ASSERT_TRUE(PumpToEnd());
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "low.mp3", "mono.mp3"}) {
    auto facts = testsupport::ProbeFacts(Out(name));
    EXPECT_EQ(facts["stream.0.sample_rate"], "44100") << name;
    EXPECT_EQ(facts["stream.0.channels"], "2") << name;
  }

  // MP4 (AVC): the selectors keep the source's size and show 29.97.
  Trigger("actClear");
  presets::TFormatChoice avc = ChoiceOf("MP4 AVC视频(*.mp4)");
  Categories()->SetItemIndex(avc.Category);
  Formats()->SetItemIndex(avc.Position);
  ASSERT_EQ(Selector("bsSkinComboBox1")->currentText(), "保持原分辨率");
  ASSERT_EQ(Selector("bsSkinComboBox9")->currentText(), "29.97");
  std::string clip = FDir.File("in/clip.mkv");
  ASSERT_TRUE(testsupport::MakeClip(clip, 1, "-c:v mpeg4 -c:a pcm_s16le", 640, 360, 25));
  std::string plain = FDir.File("in/plain.mkv");
  fs::copy_file(clip, plain);
  Add({clip, plain});
  List()->setCurrentItem(List()->topLevelItem(0));
  Find<QToolButton>(&Main(), "btnStart")->click();
  ASSERT_TRUE(PumpToEnd());
  for (const char* name : {"clip.mp4", "plain.mp4"}) {
    auto facts = testsupport::ProbeFacts(Out(name));
    EXPECT_EQ(facts["stream.0.width"] + "x" + facts["stream.0.height"], "640x360") << name;
    std::string rate = facts["stream.0.r_frame_rate"];
    size_t slash = rate.find('/');
    ASSERT_NE(slash, std::string::npos) << name;
    EXPECT_NEAR(std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 29.97, 0.005)
        << name << " " << rate;
  }
}

// Where nothing can open the output folder after a run, the status bar and the log say so.
TEST_F(RunWindow, AnOutputFolderThatCannotBeOpenedIsSaid) {
  StartWindow();
  Add({Tone("a.wav", 0.3)});
  AfterDone("rbOpenFolder");
  FRecorder.OpenAnswer = false;
  Trigger("actStart");
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(FRecorder.Calls.back(), "open " + Main().FileOutPutPath());
  QString said = QStringLiteral("无法打开输出文件夹“%1”：系统中没有可用的文件管理器")
                     .arg(QString::fromStdString(Main().FileOutPutPath()));
  EXPECT_EQ(Main().statusBar()->currentMessage(), said);
  EXPECT_TRUE(LogText().contains(said));
}

TEST_F(RunWindow, UnknownDurationShowsNotAvailableThenDone) {
  StartWindow();
  std::string mkv = FDir.File("in/piped.mkv");
  fs::create_directories(FDir.File("in"));
  ASSERT_TRUE(testsupport::MakeTone(mkv, 2.0, 44100, 2, "-c:a flac -f matroska pipe:1 >"));
  Add({mkv});
  AfterDone("rbDoNothing");
  std::vector<std::string> shown;
  QObject::connect(List(), &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
    if (column == jobs::jcProgress) shown.push_back(item->text(column).toStdString());
  });
  Trigger("actStart");
  ASSERT_TRUE(PumpToEnd());
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "N/A");
  EXPECT_EQ(shown.back(), "100%");
  // "不进行任何操作": the end only restores the controls.
  EXPECT_TRUE(FRecorder.Calls.empty() || FRecorder.Calls.back().rfind("open files", 0) == 0);
}

// The workers hand their progress over without waiting for the window: a run converts to its
// end while the window's thread is busy elsewhere, and the rows show it once it is back.
TEST_F(RunWindow, ProgressNeverHoldsTheWorkersWhileTheWindowIsBusy) {
  StartWindow();
  Formats()->SetItemIndex(10);  // FLAC
  Add({Tone("a.wav", 3), Tone("b.wav", 2)});
  AfterDone("rbDoNothing");
  Threads(2);
  Trigger("actStart");
  // Busy: no event handled, no main-thread call served, until both outputs are complete.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(testsupport::FileExists(Out("a.flac")) && testsupport::FileExists(Out("b.flac"))) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(testsupport::FileExists(Out("a.flac")));
  EXPECT_TRUE(testsupport::FileExists(Out("b.flac")));
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(Cell(0, jobs::jcProgress), jobs::kVerifiedText);
  EXPECT_EQ(Cell(1, jobs::jcProgress), jobs::kVerifiedText);
  EXPECT_EQ(Cell(0, jobs::jcTime), "00:00:03");
}

TEST_F(RunWindow, RowsThatCannotBeConvertedFailAloneWithOneBoxEach) {
  StartWindow();
  Add({Tone("a.wav", 0.5), Tone("gone1.wav", 0.5), Tone("c.wav", 0.5), Tone("gone2.wav", 0.5)});
  fs::remove(FDir.File("in/gone1.wav"));
  fs::remove(FDir.File("in/gone2.wav"));
  AfterDone("rbDoNothing");
  Trigger("actStart");
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(Cell(0, jobs::jcProgress), "100%");
  EXPECT_EQ(Cell(1, jobs::jcProgress), jobs::kFailedText);
  EXPECT_EQ(Cell(2, jobs::jcProgress), "100%");
  EXPECT_EQ(Cell(3, jobs::jcProgress), jobs::kFailedText);
  EXPECT_EQ(Count("warning BrenvoFLAC格式转换器: "), 2);
  EXPECT_TRUE(testsupport::FileExists(Out("c.mp3")));
  EXPECT_EQ(LogText().count("***Cannot do convert, error: "), 2);
}

// The status bar and the title follow the run: count, elapsed time and estimate while it
// runs, the summary when it ends.
TEST_F(RunWindow, StatusBarAndTitleFollowTheRun) {
  StartWindow();
  Add({Tone("a.wav", 1), Tone("b.flac", 300)});
  AfterDone("rbDoNothing");
  EXPECT_EQ(StatusText(), "准备就绪");
  Trigger("actStart");
  EXPECT_EQ(StatusText().rfind("正在转换 1 / 2 · 已用 00:00:0", 0), 0u) << StatusText();
  ASSERT_TRUE(Pump([&] { return Cell(0, jobs::jcProgress) == "100%"; }));
  ASSERT_TRUE(Pump([&] { return StatusText().find("剩余约") != std::string::npos; }));
  EXPECT_EQ(StatusText().rfind("正在转换 2 / 2 · 已用 ", 0), 0u) << StatusText();
  EXPECT_TRUE(
      QRegularExpression("^[0-9]+% - BrenvoFLAC格式转换器$").match(Main().windowTitle()).hasMatch())
      << Main().windowTitle().toStdString();
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(StatusText(), "完成：2 个成功，0 个失败");
  EXPECT_EQ(Main().windowTitle().toStdString(), "BrenvoFLAC格式转换器");
}

// Each failure box names the file and says why in Chinese, the library's words after; the
// first three come one at a time, the later ones as one list at the end. A failed row says
// "失败" and carries the reason as its tip.
TEST_F(RunWindow, FailuresNameTheFileAndLaterOnesComeAsOneList) {
  StartWindow();
  std::vector<std::string> files = {Tone("ok.wav", 0.3)};
  for (int i = 1; i <= 5; ++i) files.push_back(Tone("gone" + std::to_string(i) + ".wav", 0.3));
  Add(files);
  for (int i = 1; i <= 5; ++i) fs::remove(files[i]);
  AfterDone("rbDoNothing");
  Trigger("actStart");
  ASSERT_TRUE(PumpToEnd());
  std::vector<std::string> boxes = CallsStartingWith("warning BrenvoFLAC格式转换器: ");
  ASSERT_EQ(boxes.size(), 4u);
  // The rows' files are gone: their tasks cannot be made when the run starts.
  auto reason = [&](int i) {
    return "文件或文件夹不存在（" + files[i] + ": No such file or directory）";
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(boxes[i],
              "warning BrenvoFLAC格式转换器: 文件：" + files[i + 1] + "\n原因：" + reason(i + 1));
  EXPECT_EQ(boxes[3], "warning BrenvoFLAC格式转换器: 另有 2 个文件转换失败：\n" + files[4] + "：" +
                          reason(4) + "\n" + files[5] + "：" + reason(5));
  EXPECT_EQ(StatusText(), "完成：1 个成功，5 个失败");
  EXPECT_EQ(Cell(1, jobs::jcProgress), "失败");
  EXPECT_EQ(List()->topLevelItem(1)->toolTip(jobs::jcProgress).toStdString(), reason(1));
}

// Files refused at add are named in one box with their reasons, not only in the log.
TEST_F(RunWindow, AnAddThatRefusesFilesSaysWhichAndWhy) {
  StartWindow();
  fs::create_directories(FDir.File("in"));
  testsupport::WriteFile(FDir.File("in/notes.wav"), "not a sound");
  testsupport::WriteFile(FDir.File("in/empty.mp3"), "");
  Add({FDir.File("in/notes.wav"), Tone("good.wav", 0.3), FDir.File("in/empty.mp3")});
  std::vector<std::string> boxes = CallsStartingWith("info 提示: ");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].find("info 提示: 以下文件没有添加：\n"), 0u) << boxes[0];
  for (const char* name : {"in/notes.wav：", "in/empty.mp3："})
    EXPECT_NE(boxes[0].find(FDir.File(name)), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("文件已损坏或格式无法识别（"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find("good.wav"), std::string::npos);
  EXPECT_EQ(List()->topLevelItemCount(), 1);
}

TEST_F(RunWindow, StopWithShutDownPowersOffOnceAndKeepsTheRowsProgress) {
  StartWindow();
  // Long enough that the stop finds them running: the workers never wait for the window.
  Add({Tone("long1.wav", 300), Tone("long2.wav", 300)});
  AfterDone("rbShutDown");
  Trigger("actStart");
  ASSERT_TRUE(Pump([&] { return !Cell(0, jobs::jcProgress).empty(); }));
  Find<QToolButton>(&Main(), "btnStop")->click();
  ExpectCommands({{TForm1::cmStop, false}}, "stopped");
  EXPECT_TRUE(Find<QToolButton>(&Main(), "btnStart")->isEnabled());
  EXPECT_FALSE(Find<QAction>(&Main(), "actStart")->isEnabled());
  EXPECT_TRUE(Formats()->isEnabled());
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(StatusText(), "已停止");
  EXPECT_EQ(Count("poweroff"), 1);
  EXPECT_NE(Cell(0, jobs::jcProgress), "100%");
  // The stopped outputs are incomplete: none takes its name, none stays as a temporary file.
  EXPECT_TRUE(fs::is_empty(Main().FileOutPutPath()));
  EXPECT_EQ(Count("warning"), 0);
  EXPECT_TRUE(Main().CommandEnabled(TForm1::cmClear));

  // Started again from the toolbar: every row converts anew.
  AfterDone("rbPlaySound");
  fs::create_directories(FDir.File("sounds"));
  testsupport::WriteFile(FDir.File("sounds/ring001.wav"), "RIFF");
  Find<QToolButton>(&Main(), "btnStart")->click();
  ASSERT_TRUE(Pump([&] { return !Main().RunActive(); }, 60000));
  EXPECT_EQ(Cell(0, jobs::jcProgress), "100%");
  EXPECT_EQ(Cell(1, jobs::jcProgress), "100%");
  EXPECT_EQ(FRecorder.Calls.back(), "sound " + FDir.File("sounds/ring001.wav"));
  EXPECT_EQ(Count("poweroff"), 1);
}

TEST_F(RunWindow, PauseAndResumeSwapAtTheirPlace) {
  StartWindow();
  // Five minutes: its conversion takes seconds, so a pause that does nothing shows in the check.
  Add({Tone("long.flac", 300)});
  AfterDone("rbDoNothing");
  Trigger("actStart");
  ASSERT_TRUE(Pump([&] { return !Cell(0, jobs::jcTime).empty(); }));
  Find<QToolButton>(&Main(), "btnPause")->click();
  EXPECT_EQ(StatusText(), "已暂停");
  EXPECT_FALSE(Main().PauseInFront());
  ExpectCommands({{TForm1::cmPause, false}, {TForm1::cmResume, true}, {TForm1::cmStop, true}},
                 "paused");
  // Nothing moves while paused.
  Pump([] { return false; }, 300);
  std::string progress = Cell(0, jobs::jcTime);
  Pump([] { return false; }, 400);
  EXPECT_EQ(Cell(0, jobs::jcTime), progress);
  EXPECT_NE(Cell(0, jobs::jcProgress), "100%");  // the check came before the end
  Trigger("actResume");
  EXPECT_TRUE(Main().PauseInFront());
  ExpectCommands({{TForm1::cmPause, true}, {TForm1::cmResume, false}}, "resumed");
  ASSERT_TRUE(PumpToEnd());
  EXPECT_EQ(Cell(0, jobs::jcProgress), "100%");
}

TEST_F(RunWindow, ClosingDuringARunDoesNoAfterDoneAction) {
  StartWindow();
  Add({Tone("long.wav", 300)});
  AfterDone("rbOpenFolder");
  Trigger("actStart");
  ASSERT_TRUE(Pump([&] { return !Cell(0, jobs::jcProgress).empty(); }));
  FRecorder.Calls.clear();
  Trigger("actExit");
  EXPECT_FALSE(Main().Running());
  Pump([] { return false; }, 300);
  EXPECT_TRUE(FRecorder.Calls.empty());
  EXPECT_TRUE(fs::is_empty(Main().FileOutPutPath()));  // no half file under a final name
}

TEST_F(RunWindow, MovedRowsShowTheirOwnFilesProgress) {
  StartWindow();
  Add({Tone("one.wav", 1), Tone("six.wav", 6)});
  AfterDone("rbDoNothing");
  Threads(2);
  List()->setCurrentItem(List()->topLevelItem(1));
  Trigger("actMoveUp");  // six.wav first
  Trigger("actStart");
  Trigger("actPause");
  // Moved during the run.
  List()->setCurrentItem(List()->topLevelItem(0));
  Trigger("actMoveDown");
  Trigger("actResume");
  ASSERT_TRUE(PumpToEnd());
  for (int row = 0; row < 2; ++row) {
    bool six = Cell(row, jobs::jcInput).find("six.wav") != std::string::npos;
    EXPECT_EQ(Cell(row, jobs::jcTime), six ? "00:00:06" : "00:00:01") << row;
    EXPECT_EQ(Cell(row, jobs::jcProgress), "100%") << row;
  }
  EXPECT_NEAR(testsupport::DecodedSeconds(Out("six.mp3")), 6.0, 0.1);
}

TEST_F(RunWindow, ThreadListBoundsTheFilesConvertedAtOnce) {
  StartWindow();
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(Tone("f" + std::to_string(i) + ".wav", 20, 300 + i));
  Add(files);
  AfterDone("rbDoNothing");
  Threads(3);
  Trigger("actStart");
  // A row is converting between its first progress and its end.
  int most = 0;
  ASSERT_TRUE(Pump(
      [&] {
        int now = 0;
        for (int r = 0; r < 5; ++r) {
          std::string p = Cell(r, jobs::jcProgress);
          if (!p.empty() && p != "100%") ++now;
        }
        most = std::max(most, now);
        return !Main().RunActive();
      },
      60000));
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 2);
}

TEST_F(RunWindow, LivePreviewShowsTheConvertedPictures) {
  StartWindow();
  fs::create_directories(FDir.File("in"));
  std::string clip = FDir.File("in/clip.mkv");
  ASSERT_TRUE(testsupport::MakeClip(clip, 3, "-c:v mpeg4 -c:a pcm_s16le", 160, 120));
  Categories()->SetItemIndex(4);  // classic video: the first format keeps the source's size
  Add({clip});
  AfterDone("rbDoNothing");
  Find<QCheckBox>(&Options(), "chkLivePreview")->click();
  Trigger("actStart");
  QString caption;
  QSize size;
  Qt::WindowFlags flags;
  ASSERT_TRUE(Pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TPreviewForm*>(w); f && f->isVisible()) {
        caption = f->windowTitle();
        size = f->size();
        flags = f->windowFlags();
      }
    return !Main().RunActive();
  }));
  ASSERT_FALSE(caption.isEmpty()) << "no preview window";
  EXPECT_TRUE(caption.contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")))
      << caption.toStdString();
  EXPECT_EQ(size, QSize(160, 120));
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::Tool);
  // Destroyed with its run, on this thread.
  ASSERT_TRUE(Pump(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (dynamic_cast<TPreviewForm*>(w)) return false;
        return true;
      },
      5000));
}

TEST(LivePreviewWindow, PaintsUntilTheUserClosesItAndMovesWithThePicture) {
  platform::TBitmap bitmap;
  bitmap.SetSize(64, 48);
  bitmap.SetPixel(0, 0, 255, 0, 0);
  auto previewer = std::make_unique<TQtPreviewer>();
  ASSERT_TRUE(previewer->PaintFrame(&bitmap, 1, 1'500'000));
  TPreviewForm* form = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TPreviewForm*>(w)) form = f;
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "00:00:01.500");
  EXPECT_EQ(form->size(), QSize(64, 48));
  EXPECT_EQ(form->grab().toImage().pixelColor(0, 0), QColor(255, 0, 0));
  // Dragged by its picture.
  QPoint before = form->pos();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), form->mapToGlobal(QPointF(10, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), form->mapToGlobal(QPointF(40, 30)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form, &move);
  EXPECT_EQ(form->pos() - before, QPoint(30, 20));
  // Closed by the user: no more pictures for this previewer.
  form->close();
  EXPECT_FALSE(previewer->PaintFrame(&bitmap, 2, 1'600'000));
  EXPECT_EQ(form->windowTitle(), "00:00:01.500");
  previewer.reset();  // the window goes on this thread's next turn
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(dynamic_cast<TPreviewForm*>(w), nullptr);
}

TEST(PreviewCaption, HoursMinutesSecondsMilliseconds) {
  EXPECT_EQ(TPreviewForm::Caption(0), "00:00:00.000");
  EXPECT_EQ(TPreviewForm::Caption(3'725'042'000), "01:02:05.042");
  EXPECT_EQ(TPreviewForm::Caption(-5), "00:00:00.000");
}

}  // namespace

namespace {

TEST(ProgressCell, BarBehindTheTextInTheSkinsColours) {
  struct TCase {
    const char* text;
    int percent;
  };
  // clang-format off
  const TCase cases[] = {
    {"0%", 0}, {"37%", 37}, {"100%", 100}, {"250%", 100}, {"N/A", 0}, {"", 0}, {"失败", 100},
    {"已校验", 100},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(TProgressCellDelegate::Percent(QString::fromUtf8(c.text)), c.percent) << c.text;

  TReportListView list;
  list.SetColumns({{"a", 200}});
  list.setItemDelegateForColumn(0, new TProgressCellDelegate(&list));
  list.resize(260, 120);
  for (const char* text : {"50%", "50%"}) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    list.addTopLevelItem(item);
  }
  list.topLevelItem(1)->setData(0, TProgressCellDelegate::kFailedRole, true);
  QImage shot = list.viewport()->grab().toImage();
  auto colourAt = [&](int row, double across) {
    QRect r = list.visualItemRect(list.topLevelItem(row));
    return shot.pixelColor(r.left() + static_cast<int>(r.width() * across), r.top() + 4);
  };
  QColor error = TProgressCellDelegate::ErrorColour(list.palette());
  // Half the bar filled, in the highlight colour for a running row and red for a failed one.
  EXPECT_NE(colourAt(0, 0.1), colourAt(0, 0.9));
  EXPECT_GT(colourAt(1, 0.1).red(), colourAt(1, 0.1).blue() + 60);
  EXPECT_GT(error.red(), error.blue());
  EXPECT_GT(colourAt(0, 0.1).blue(), colourAt(0, 0.1).red());
}

TEST(DoneSound, TheBuildPutsAChimeNextToTheProgram) {
  std::string wav = presets::ExecutableFolder() + "/sounds/ring001.wav";
  ASSERT_TRUE(testsupport::FileExists(wav));
  EXPECT_LT(testsupport::FileSize(wav), 200 * 1024);
  auto facts = testsupport::ProbeFacts(wav);
  EXPECT_EQ(facts["stream.0.codec_name"], "pcm_s16le");
  double seconds = std::atof(facts["format.duration"].c_str());
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 3.0);
  std::string out;
  testsupport::Run(std::string(BRENVO_FFMPEG_TOOL) + " -hide_banner -i " + testsupport::Quote(wav) +
                       " -af volumedetect -f null - 2>&1",
                   &out);
  EXPECT_NE(out.find("max_volume: -"), std::string::npos) << out;  // audible, not clipped
  EXPECT_EQ(out.find("max_volume: -inf"), std::string::npos) << out;
}

}  // namespace

namespace {

// Random sequences of start, pause, resume, stop and row moves on ten short files: the run
// always ends, and every row ends with "100%" or its last progress text; a row at "100%" shows
// the position its own file reached (the files last n + 0.5 seconds, so a progress landing on
// another file's row shows). BRENVO_STRESS_SEQUENCES sets how many (4 by default; 100 under
// TSan by hand).
TEST_F(RunWindow, StressRandomCommandsDuringRuns) {
  const char* env = std::getenv("BRENVO_STRESS_SEQUENCES");
  const int sequences = env ? std::atoi(env) : 4;
  StartWindow();
  std::map<std::string, int> seconds;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(Tone("s" + std::to_string(i) + ".wav", i + 1.5, 300 + 20 * i));
    seconds[fs::path(files.back()).filename().string()] = i + 1;
  }
  Add(files);
  AfterDone("rbDoNothing");
  std::mt19937 random(20261212);
  const QRegularExpression progressText("^(|N/A|\\d+%)$");
  for (int seq = 0; seq < sequences; ++seq) {
    Threads(1 + random() % 4);
    Trigger("actStart");
    for (int step = random() % 12; step > 0; --step) {
      switch (random() % 6) {
        case 0:
          Trigger("actPause");
          break;
        case 1:
          Trigger("actResume");
          break;
        case 2:
          Find<QToolButton>(&Main(), "btnStop")->click();
          break;
        case 3:
          if (Find<QToolButton>(&Main(), "btnStart")->isEnabled())
            Find<QToolButton>(&Main(), "btnStart")->click();
          break;
        default:
          List()->setCurrentItem(List()->topLevelItem(random() % 10));
          Trigger(random() % 2 ? "actMoveUp" : "actMoveDown");
      }
      Pump([] { return false; }, random() % 40);
    }
    if (Main().CommandEnabled(TForm1::cmResume)) Trigger("actResume");
    ASSERT_TRUE(PumpToEnd()) << "sequence " << seq;
    for (int row = 0; row < 10; ++row) {
      std::string progress = Cell(row, jobs::jcProgress);
      ASSERT_TRUE(QString::fromStdString(progress).contains(progressText)) << progress;
      if (progress != "100%") continue;
      std::string name = fs::path(Cell(row, jobs::jcInput)).filename().string();
      EXPECT_EQ(Cell(row, jobs::jcTime), jobs::SecToDate(seconds[name])) << name << " " << seq;
    }
    Trigger("actClear");
    Add(files);
  }
}

}  // namespace
