// The main window's job list on the offscreen platform: the add commands with the dialogs
// answered by the test, a drop, removing, moving, renaming, selecting and the selectors' edits
// of the selected row. Files are added to a real engine component; media is made by the tests.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/Skins.h"
#include "jobs/JobRow.h"
#include "presets/PresetLists.h"
#include "tests/window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windowtest;
using jobs::TJobColumn;

class JobListWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
  }

  std::string Tone(const std::string& name, double seconds = 1.0) {
    std::string path = FDir.File(name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(testsupport::MakeTone(path, seconds)) << name;
    return path;
  }
  TReportListView* List() { return Find<TReportListView>(&Main(), "lvFiles"); }
  QString Cell(int row, TJobColumn column) { return List()->topLevelItem(row)->text(column); }
  // The shown rows as "file name of the input" words.
  std::string Rows() {
    std::string rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
      rows += (i ? " " : "") + fs::path(Cell(i, jobs::jcInput).toStdString()).filename().string();
    return rows;
  }
  void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  void Trigger(const char* action) { Find<QAction>(&Main(), action)->trigger(); }
  void AddFiles(const std::vector<std::string>& files) {
    FRecorder.FilesAnswer.clear();
    for (const auto& f : files) FRecorder.FilesAnswer << QString::fromStdString(f);
    Trigger("actAddFiles");
  }
  void AddFolder(const std::string& folder) {
    FRecorder.FolderAnswer = QString::fromStdString(folder);
    Trigger("actAddFolder");
  }
  int Count(const std::string& call) {
    return static_cast<int>(std::count(FRecorder.Calls.begin(), FRecorder.Calls.end(), call));
  }
  int LogCount(const QString& text) { return LogText().count(text); }
  TFFmpegVCL& Component() { return FEngine.FComponent; }
};

TEST_F(JobListWindow, OneFileGetsARowAndTheRowCommands) {
  Start();
  std::string wav = Tone("a.wav", 3.0);
  FRecorder.FileAnswer = QString::fromStdString(wav);
  Trigger("actAddFile");

  ASSERT_EQ(Rows(), "a.wav");
  EXPECT_EQ(Cell(0, jobs::jcDuration), "00:00:03");
  EXPECT_EQ(Cell(0, jobs::jcOutput), "a.flac");  // the first start: FLAC
  EXPECT_EQ(Cell(0, jobs::jcSize).toStdString(), jobs::SizeText(testsupport::FileSize(wav)));
  EXPECT_EQ(Cell(0, jobs::jcRowNumber), "1");
  EXPECT_EQ(Cell(0, jobs::jcFormatCode), "110");
  EXPECT_EQ(Component().TasksCount(), 1);
  EXPECT_EQ(List()->SelectedRow(), 0);
  EXPECT_EQ(Main().PreviewFile(), wav);
  EXPECT_TRUE(Find<QWidget>(&Main(), "pnlEmptyList")->isHidden());
  for (auto c :
       {TForm1::cmRemove, TForm1::cmRename, TForm1::cmClear, TForm1::cmStart, TForm1::cmAdd})
    EXPECT_TRUE(Main().CommandEnabled(c)) << c;
  EXPECT_TRUE(LogText().endsWith("\n\n***Can do convert.\n")) << LogText().toStdString();
  EXPECT_EQ(Count("open file 打开文件"), 1);
}

struct TManyCase {
  const char* name;
  std::vector<const char*> chosen;  // "-" marks a file that is gone
  const char* rows;
};
std::ostream& operator<<(std::ostream& os, const TManyCase& c) {
  return os << c.name;
}

class AddMany : public JobListWindow, public testing::WithParamInterface<TManyCase> {};

TEST_P(AddMany, TakesTheChosenFilesFromTheLast) {
  Start();
  std::vector<std::string> files;
  for (const char* f : GetParam().chosen)
    files.push_back(std::string(f) == "-" ? FDir.File("gone.wav") : Tone(f, 0.3));
  AddFiles(files);
  EXPECT_EQ(Rows(), GetParam().rows);
  EXPECT_EQ(Component().TasksCount(), List()->topLevelItemCount());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, AddMany, testing::Values(
    TManyCase{"reverse_order",     {"a.wav", "b.wav", "c.wav"}, "c.wav b.wav a.wav"},
    TManyCase{"gone_file_ends",    {"a.wav", "-", "c.wav"},     "c.wav"},
    TManyCase{"gone_first_adds_nothing", {"-", "b.wav"},        ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(JobListWindow, FolderOfTextFilesAddsNothingAndSaysSo) {
  Start();
  fs::create_directories(FDir.File("texts"));
  for (const char* name : {"a.txt", "b.txt", "说明.txt"})
    testsupport::WriteFile(FDir.File(std::string("texts/") + name), "just text\n");
  AddFolder(FDir.File("texts"));
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(LogCount("***File load error: "), 3);
  EXPECT_EQ(Count("info 提示: 在该目录没有发现可以用的视频或音频文件！"), 1);
  EXPECT_FALSE(Main().CommandEnabled(TForm1::cmStart));
  EXPECT_FALSE(Find<QWidget>(&Main(), "pnlEmptyList")->isHidden());
}

TEST_F(JobListWindow, MixedFolderAddsItsMediaFilesFromTheLast) {
  Start();
  Tone("mixed/b.wav", 0.3);
  Tone("mixed/音乐.wav", 0.3);
  ASSERT_TRUE(testsupport::MakeClip(FDir.File("mixed/a.avi"), 0.4, "-c:v mpeg4 -c:a mp2"));
  testsupport::WriteFile(FDir.File("mixed/notes.txt"), "x");  // the folder exists by now
  Tone("mixed/sub/deeper.wav", 0.3);                          // subfolders are not entered
  AddFolder(FDir.File("mixed"));
  EXPECT_EQ(Rows(), "音乐.wav b.wav a.avi");
  EXPECT_EQ(LogCount("***File load error: "), 1);
  EXPECT_EQ(Count("info 提示: 在该目录没有发现可以用的视频或音频文件！"), 0);
  EXPECT_EQ(List()->SelectedRow(), 2);
  EXPECT_EQ(Cell(0, jobs::jcOutput), "音乐.flac");  // the first start: FLAC
}

TEST_F(JobListWindow, RemovingTheMiddleRowRenumbersAndRemovesItsTask) {
  Start();
  AddFiles({Tone("c.wav", 0.3), Tone("b.wav", 0.3), Tone("a.wav", 0.3)});
  ASSERT_EQ(Rows(), "a.wav b.wav c.wav");

  Select(1);
  Find<QToolButton>(&Main(), "btnRemove")->click();
  EXPECT_EQ(Rows(), "a.wav c.wav");
  EXPECT_EQ(Cell(0, jobs::jcRowNumber), "1");
  EXPECT_EQ(Cell(1, jobs::jcRowNumber), "2");
  ASSERT_EQ(Component().TasksCount(), 2);
  EXPECT_EQ(Component().TaskProbe(1, 0)->FileName(), FDir.File("c.wav"));
  EXPECT_EQ(List()->SelectedRow(), 0);
  EXPECT_EQ(Main().Jobs().Slots().Status(1), jobs::ssRemoved);

  // Without a selection: the box, nothing removed.
  List()->clearSelection();
  Trigger("actRemove");
  EXPECT_EQ(Count("info 提示: 请先选择您需要删除的项目！"), 1);
  EXPECT_EQ(Rows(), "a.wav c.wav");

  // The last rows: the list is empty again, the preview stops.
  for (int i = 0; i < 2; ++i) {
    Select(0);
    Trigger("actRemove");
  }
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(Component().TasksCount(), 0);
  EXPECT_EQ(Main().PreviewFile(), "");
  EXPECT_FALSE(Find<QWidget>(&Main(), "pnlEmptyList")->isHidden());
  for (auto c : {TForm1::cmRemove, TForm1::cmRename, TForm1::cmClear, TForm1::cmStart})
    EXPECT_FALSE(Main().CommandEnabled(c)) << c;
}

TEST_F(JobListWindow, ClearingFreesEverySlot) {
  Start();
  AddFiles({Tone("b.wav", 0.3), Tone("a.wav", 0.3)});
  Main().SetCommandEnabled(TForm1::cmAdd, false);  // as after a run
  Find<QToolButton>(&Main(), "btnClear")->click();
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(Component().TasksCount(), 0);
  EXPECT_EQ(Main().Jobs().Slots().Count(), 0);
  EXPECT_TRUE(Main().CommandEnabled(TForm1::cmAdd));
  EXPECT_FALSE(Main().CommandEnabled(TForm1::cmClear));
  EXPECT_EQ(Main().PreviewFile(), "");
  AddFiles({FDir.File("a.wav")});
  EXPECT_EQ(Main().Jobs().Row(0).Slot, 0);
}

TEST_F(JobListWindow, MovingExchangesRowsAndSlotsButNotAtTheEnds) {
  Start();
  AddFiles({Tone("c.wav", 0.3), Tone("b.wav", 0.3), Tone("a.wav", 0.3)});
  struct TStep {
    int select;
    const char* action;
    const char* rows;
    int selected;
  };
  // clang-format off
  const TStep steps[] = {
    {0, "actMoveUp",   "a.wav b.wav c.wav", 0},
    {2, "actMoveDown", "a.wav b.wav c.wav", 2},
    {0, "actMoveDown", "b.wav a.wav c.wav", 1},
    {2, "actMoveUp",   "b.wav c.wav a.wav", 1},
  };
  // clang-format on
  for (const auto& s : steps) {
    Select(s.select);
    Trigger(s.action);
    EXPECT_EQ(Rows(), s.rows) << s.action << s.select;
    EXPECT_EQ(List()->SelectedRow(), s.selected) << s.action << s.select;
  }
  // Each row keeps its own task number and slot.
  for (int i = 0; i < 3; ++i) {
    const jobs::TJobRow& row = Main().Jobs().Row(i);
    EXPECT_EQ(Component().TaskProbe(row.RowNumber() - 1, 0)->FileName(), row[jobs::jcInput]);
    EXPECT_EQ(Main().Jobs().SlotOf(i).Input.FileName, row[jobs::jcInput]);
  }
}

TEST_F(JobListWindow, RenameInPlace) {
  Start();
  Formats()->SetItemIndex(10);  // FLAC
  AddFiles({Tone("song.wav", 0.3)});
  ASSERT_EQ(Cell(0, jobs::jcOutput), "song.flac");
  auto* box = Find<QLineEdit>(&Main(), "edt");

  // No selection: the box; a double click without a row does nothing.
  List()->clearSelection();
  Trigger("actRename");
  EXPECT_EQ(Count("info 提示: 请先选中您需要重命名的项目！"), 1);
  EXPECT_TRUE(box->isHidden());

  Select(0);
  Trigger("actRename");
  ASSERT_FALSE(box->isHidden());
  EXPECT_EQ(box->text(), "song");
  // Over the "输出文件" cell.
  EXPECT_EQ(box->x(), List()->header()->sectionViewportPosition(jobs::jcOutput) + 2);
  EXPECT_EQ(box->width(), List()->columnWidth(jobs::jcOutput));

  box->setText("");
  Main().edtExit();
  EXPECT_FALSE(box->isHidden());
  EXPECT_EQ(Cell(0, jobs::jcOutput), "song.flac");

  box->setText("movie");
  Main().edtExit();
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(Cell(0, jobs::jcOutput), "movie.flac");
  EXPECT_EQ(Main().Jobs().SlotOf(0).Output.FileName, Main().FileOutPutPath() + "/movie.flac");

  // Escape keeps the name.
  Trigger("actRename");
  box->setText("other");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(box, &escape);
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(Cell(0, jobs::jcOutput), "movie.flac");
}

// A window destroyed with the rename box open and focused: the box loses the focus while the
// widgets are taken down, when the window's own state is gone; nothing may handle that loss
// then (the sanitizer build sees a read of the freed output folder otherwise).
TEST_F(JobListWindow, DestroyingTheWindowWithTheRenameBoxOpenHandlesNothingMore) {
  Start();
  Main().show();
  Main().activateWindow();
  QApplication::processEvents();
  AddFiles({Tone("song.wav", 0.3)});
  Select(0);
  Trigger("actRename");
  auto* box = Find<QLineEdit>(&Main(), "edt");
  box->setText("renamed");
  QApplication::processEvents();
  ASSERT_TRUE(box->hasFocus());
  FWindows.reset();
}

TEST_F(JobListWindow, SelectingRestoresTheRowsSettingsAndEditsOnlyThatRow) {
  Start();
  Formats()->SetItemIndex(0);                          // MP3
  AddFiles({Tone("b.wav", 0.3), Tone("a.wav", 0.3)});  // rows a, b; b selected
  auto* audioRate = Selector("bsSkinComboBox3");
  QString bBefore = Cell(1, jobs::jcAudioBitrate);
  QString bIndexes = Cell(1, jobs::jcSelectorIndexes);

  Select(0);
  audioRate->setCurrentIndex(audioRate->findText("256 kbps"));  // a user's pick
  EXPECT_EQ(Cell(0, jobs::jcAudioBitrate), "256000");
  EXPECT_EQ(Cell(0, jobs::jcSelectorIndexes).mid(4, 2).toInt(), audioRate->currentIndex());
  EXPECT_EQ(Cell(1, jobs::jcAudioBitrate), bBefore);
  EXPECT_EQ(Cell(1, jobs::jcSelectorIndexes), bIndexes);

  // Row b shows its own choice, row a its pick again.
  Select(1);
  EXPECT_EQ(audioRate->currentText(), "128 kbps");
  Select(0);
  EXPECT_EQ(audioRate->currentText(), "256 kbps");
  EXPECT_EQ(Cell(0, jobs::jcAudioBitrate), "256000");

  // A format change of row a: its name, code and data; row b keeps its own.
  Formats()->SetItemIndex(10);
  EXPECT_EQ(Cell(0, jobs::jcOutput), "a.flac");
  EXPECT_EQ(Cell(0, jobs::jcFormatCode), "110");
  EXPECT_EQ(Cell(0, jobs::jcAudioCodec), "flac");
  EXPECT_EQ(Cell(0, jobs::jcDisableVideo), "True");
  EXPECT_EQ(Cell(1, jobs::jcOutput), "b.mp3");
  EXPECT_EQ(Cell(1, jobs::jcFormatCode), "100");
  Select(1);
  EXPECT_EQ(Formats()->ItemIndex(), 0);
  Select(0);
  EXPECT_EQ(Formats()->ItemIndex(), 10);
  EXPECT_EQ(Categories()->ItemIndex(), 0);
}

TEST_F(JobListWindow, AnAddLeavesTheSelectedRowsPicksAlone) {
  Start();
  AddFiles({Tone("a.wav", 0.3)});
  auto* audioRate = Selector("bsSkinComboBox3");
  audioRate->setCurrentIndex(audioRate->findText("256 kbps"));
  ASSERT_EQ(Cell(0, jobs::jcAudioBitrate), "256000");
  AddFiles({Tone("b.wav", 0.3)});
  EXPECT_EQ(Cell(0, jobs::jcAudioBitrate), "256000");
  // The new file took the selectors' choice.
  EXPECT_EQ(Cell(1, jobs::jcAudioBitrate), "256000");
}

QMimeData* UrlsOf(const std::vector<std::string>& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  mime->setUrls(urls);
  return mime;
}

TEST_F(JobListWindow, DroppedFilesAndFoldersAreAdded) {
  Start();
  std::string x = Tone("x.wav", 0.3), y = Tone("y.wav", 0.3);
  Tone("drop/a.wav", 0.3);
  Tone("drop/b.wav", 0.3);
  std::unique_ptr<QMimeData> mime(UrlsOf({y, x, FDir.File("drop")}));
  QPoint at(20, 120);
  QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Main(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Main(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(Rows(), "y.wav x.wav b.wav a.wav");

  // Refused while the add commands are off (a run).
  Main().SetCommandEnabled(TForm1::cmAdd, false);
  QDragEnterEvent refused(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Main(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  QDropEvent ignored(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Main(), &ignored);
  EXPECT_EQ(List()->topLevelItemCount(), 4);
}

TEST_F(JobListWindow, LongAddShowsProgressAndCancelKeepsTheRowsSoFar) {
  Start();
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
    Tone(std::string("many/") + name, 0.3);
  Main().SetAddProgressDelay(0);
  QString label;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = Main().findChild<QProgressDialog*>("dlgAddProgress");
    if (!dialog || !dialog->isVisible() || dialog->value() < 1) return;
    label = dialog->labelText();
    dialog->cancel();
  });
  poll.start(0);
  AddFolder(FDir.File("many"));
  poll.stop();
  // Cancelled before the second file: the first one stays, no box.
  EXPECT_EQ(Rows(), "d.wav");
  EXPECT_TRUE(label.startsWith("正在添加文件…  2 / 4\n")) << label.toStdString();
  EXPECT_TRUE(label.endsWith("c.wav")) << label.toStdString();
  EXPECT_EQ(Count("info 提示: 在该目录没有发现可以用的视频或音频文件！"), 0);
  EXPECT_TRUE(Main().CommandEnabled(TForm1::cmAdd));
}

// An engine whose tasks are made only when the test lets them: an add whose opening takes long.
struct TSlowAddEngine : app::TEngineLink {
  struct TSlowVCL : TFFmpegVCL {
    std::atomic<bool> Release{false}, Waiting{false};
    std::atomic<int> Made{0};
    std::thread::id MadeOn;

   protected:
    std::unique_ptr<TFFmpeg> CreateTask(int maxFiles) override {
      MadeOn = std::this_thread::get_id();
      ++Made;
      Waiting = true;
      for (int i = 0; i < 20000 && !Release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Waiting = false;
      return TFFmpegVCL::CreateTask(maxFiles);
    }
  };
  TSlowAddEngine() : TEngineLink(FSlow) {}
  TSlowVCL FSlow;
};

// A file is opened off the window's thread: while its opening takes long the window keeps
// handling events, the add's dialog is up and its cancel ends the add after that file.
TEST_F(JobListWindow, AFileIsAddedOffTheWindowsThreadWhileTheDialogTakesACancel) {
  TSlowAddEngine slow;
  FWindows = std::make_unique<TAppWindows>(Setup(), &slow, &FPlayer);
  for (const char* name : {"a.wav", "b.wav"}) Tone(std::string("slow/") + name, 0.3);
  Main().SetAddProgressDelay(0);
  bool shownWhileOpening = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = Main().findChild<QProgressDialog*>("dlgAddProgress");
    if (!slow.FSlow.Waiting || !dialog || !dialog->isVisible()) return;
    shownWhileOpening = true;
    dialog->cancel();
    slow.FSlow.Release = true;
  });
  poll.start(1);
  AddFolder(FDir.File("slow"));
  poll.stop();
  EXPECT_TRUE(shownWhileOpening);
  EXPECT_NE(slow.FSlow.MadeOn, std::this_thread::get_id());
  // The file under way was the last one: b.wav (a folder adds from its last file) at most.
  EXPECT_EQ(slow.FSlow.Made, 1);
  EXPECT_TRUE(Rows() == "b.wav" || Rows().empty()) << Rows();
  EXPECT_EQ(Count("info 提示: 在该目录没有发现可以用的视频或音频文件！"), 0);
  for (const std::string& call : FRecorder.Calls)
    EXPECT_EQ(call.find("没有添加"), std::string::npos);
  EXPECT_TRUE(Main().CommandEnabled(TForm1::cmAdd));
  FWindows.reset();
}

TEST_F(JobListWindow, MissingLibrariesStopTheAddWithABoxAndTheNextAddTriesAgain) {
  Start();
  std::string wav = Tone("a.wav", 0.3);
  Component().UnloadAVLib();
  // A library in the program's "LibAV" folder that lacks its entry points.
  fs::create_directories(FDir.File("LibAV"));
  fs::copy_file(FAKELIB_DIR "/libavutil.so.57", FDir.File("LibAV/libavutil.so.57"));
  AddFiles({wav});
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(Count("open files 打开文件"), 0);
  ASSERT_EQ(FRecorder.Calls.size(), 1u);
  EXPECT_EQ(FRecorder.Calls[0].rfind("info 提示: 无法加载媒体库 libavutil.so.57", 0), 0u)
      << FRecorder.Calls[0];
  EXPECT_TRUE(LogText().contains("libavutil.so.57")) << LogText().toStdString();

  fs::remove_all(FDir.File("LibAV"));
  AddFiles({wav});
  EXPECT_EQ(Rows(), "a.wav");
}

TEST_F(JobListWindow, HiddenColumnsStayHiddenInEverySkinAndSize) {
  Start();
  for (int skin = 0; skin < app::SkinCount(); ++skin) {
    app::ApplySkin(skin);
    Main().resize(Main().width() + 40, Main().height() + 30);
    for (int c = 0; c < jobs::kJobColumnCount; ++c) {
      bool hidden = jobs::JobColumns()[c].Width == 0;
      EXPECT_EQ(List()->isColumnHidden(c), hidden) << skin << " " << c;
      if (!hidden) {
        EXPECT_EQ(List()->header()->sectionResizeMode(c), QHeaderView::Interactive) << c;
      }
    }
  }
  app::ApplySkin(0);
}

}  // namespace
