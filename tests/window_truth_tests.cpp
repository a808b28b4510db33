// The window converts exactly what it shows, on the offscreen platform: random sequences of adds,
// selections, selector changes, moves and removals against the real job layer; the rename box
// before commands that change rows; several rows at once; the rows' height and paths.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "cli/CliOptions.h"
#include "jobs/AddJob.h"
#include "jobs/RunTasks.h"
#include "presets/PresetLists.h"
#include "tests/window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windowtest;
using presets::TPresetSelector;

// The selectors' object names by TPresetSelector.
constexpr const char* kSelectorNames[presets::kPresetSelectorCount] = {
    "bsSkinComboBox1", "bsSkinComboBox2",  "bsSkinComboBox9",
    "bsSkinComboBox3", "bsSkinComboBox10", "bsSkinComboBox4"};

// The fields of a record a conversion depends on, as one comparable text.
std::string Describe(const TOutputOptions& o) {
  std::ostringstream s;
  s << "vcodec=" << o.VideoCodec << " preset=" << o.VideoPreset << " acodec=" << o.AudioCodec
    << " ch=" << o.AudioChannels << " ar=" << o.AudioSampleRate << " ab=" << o.AudioBitrate
    << " vol=" << o.AudioVolume << " vb=" << o.VideoBitrate << " r=" << o.FrameRate
    << " s=" << o.FrameSize << " aspect=" << o.FrameAspectRatio << " tag=" << o.VideoTag
    << " vn=" << o.DisableVideo << " target=" << o.TargetType << " norm=" << o.NormType
    << " ext=" << o.FileExt << " format=" << o.FileFormat << " lines=" << o.ExtOptions;
  return s.str();
}

}  // namespace

namespace jobs {
void PrintTo(const TOutputChoice& c, std::ostream* os) {
  *os << presets::FormatCode(c.Format);
  for (const auto& t : c.Texts) *os << " | " << t;
}
}  // namespace jobs

namespace {

class WindowTruth : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(testsupport::HaveFFmpegTools());
    fs::create_directories(FDir.File("in"));
  }

  std::string Tone(const std::string& name, int rate = 44100, int channels = 2) {
    std::string path = FDir.File("in/" + name);
    EXPECT_TRUE(testsupport::MakeTone(path, 0.3, rate, channels, "-c:a pcm_s16le")) << name;
    return path;
  }
  std::string Clip(const std::string& name) {
    std::string path = FDir.File("in/" + name);
    EXPECT_TRUE(testsupport::MakeClip(path, 0.4, "-c:v mpeg4 -c:a pcm_s16le", 640, 360, 25));
    return path;
  }
  TReportListView* List() { return Find<TReportListView>(&Main(), "lvFiles"); }
  QString Cell(int row, jobs::TJobColumn column) { return List()->topLevelItem(row)->text(column); }
  TSkinComboBox* ParameterBox(int s) { return Selector(kSelectorNames[s]); }
  void Trigger(const char* action) { Find<QAction>(&Main(), action)->trigger(); }
  void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  void AddFiles(const std::vector<std::string>& files) {
    FRecorder.FilesAnswer.clear();
    for (const auto& f : files) FRecorder.FilesAnswer << QString::fromStdString(f);
    Trigger("actAddFiles");
  }
  std::string Rows() {
    std::string rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
      rows += (i ? " " : "") + Cell(i, jobs::jcOutput).toStdString();
    return rows;
  }
  // The choice the selectors show.
  jobs::TOutputChoice Shown() {
    jobs::TOutputChoice c{Main().CurrentChoice(), {}};
    for (int s = 0; s < presets::kPresetSelectorCount; ++s)
      c.Texts[s] = ParameterBox(s)->currentText().toStdString();
    return c;
  }
  // What brenvoflac-cli builds for a file with this format and these entries.
  std::string CliRecord(TFFmpegVCL& engine, const std::string& input,
                        const jobs::TOutputChoice& choice) {
    cli::TCliOptions o;
    o.Format = choice.Format;
    o.Parameters = choice.Texts;
    std::string error;
    auto texts = cli::ResolveParameters(o, &error);
    EXPECT_EQ(error, "");
    jobs::TJobList list;
    jobs::TAddSettings settings;
    settings.Choice = {o.Format, texts};
    settings.OutputFolder = FDir.File("cli");
    jobs::TAddResult r = jobs::AddJob(engine, list, input, settings);
    EXPECT_EQ(r.Status, jobs::asAdded) << r.Error;
    engine.ClearTasks();
    return r.Status == jobs::asAdded ? Describe(list.SlotOf(r.Row).Output) : "not added";
  }

  // The selectors show the current row's choice, and every selected row took a format or a
  // parameter just chosen (when its own format lists that entry).
  void ExpectSelectorsShowTheCurrentRow(const std::string& when) {
    int current = List()->SelectedRow();
    if (current < 0) return;
    jobs::TOutputChoice shown = Shown();
    ASSERT_EQ(jobs::RowChoice(Main().Jobs().Row(current)), shown) << when;
    bool formatChange = when.ends_with(" format") || when.ends_with(" category");
    bool parameterChange = when.ends_with(" parameter");
    for (int row : List()->SelectedRows()) {
      auto choice = jobs::RowChoice(Main().Jobs().Row(row));
      ASSERT_TRUE(choice) << when;
      if (formatChange) {
        ASSERT_EQ(*choice, shown) << when << ", row " << row;
      }
      if (parameterChange && choice->Format == shown.Format) {
        ASSERT_EQ(*choice, shown) << when << ", row " << row;
      }
    }
  }

  // Every row: the task the run builds for it equals the record of what the selectors show
  // when it is selected, and what the command line builds for that choice.
  void ExpectEveryRowTrue(TFFmpegVCL& engine, const std::string& when) {
    jobs::TJobList built = Main().Jobs();
    ASSERT_TRUE(jobs::BuildTasksFromRows(engine, built, {FDir.File("out"), {}}).empty()) << when;
    engine.ClearTasks();
    for (int row = 0; row < built.Count(); ++row) {
      Select(row);
      jobs::TOutputChoice shown = Shown();
      std::string task = Describe(built.SlotOf(row).Output);
      ASSERT_EQ(task, Describe(jobs::OutputRecord(shown, {}))) << when << ", row " << row;
      ASSERT_EQ(task, CliRecord(engine, built.Row(row)[jobs::jcInput], shown))
          << when << ", row " << row;
    }
  }
};

TEST_F(WindowTruth, RandomEditsKeepEveryRowsTaskWhatItsSelectorsShow) {
  fs::create_directories(FDir.File("out"));
  fs::create_directories(FDir.File("cli"));
  const std::vector<std::string> files = {Tone("cd.wav"), Tone("low.wav", 8000, 1),
                                          Tone("mono.wav", 22050, 1), Clip("clip.mkv")};
  Start();
  TFFmpegVCL checker;
  ASSERT_TRUE(checker.LoadAVLib("")) << checker.LastErrMsg();
  std::mt19937 random(2611);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::string log;
  for (int step = 0; step < 300; ++step) {
    int rows = List()->topLevelItemCount();
    int op = pick(10);
    if (rows == 0 || (op == 0 && rows < 6)) {
      AddFiles({files[pick(static_cast<int>(files.size()))]});
      log += " add";
    } else if (op <= 2) {
      Select(pick(rows));
      log += " select";
    } else if (op == 3) {
      List()->selectionModel()->select(List()->model()->index(pick(rows), 0),
                                       QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
      log += " ctrl-click";
    } else if (op == 4) {
      Categories()->SetItemIndex(pick(presets::kCategoryCount));
      log += " category";
    } else if (op == 5) {
      Formats()->SetItemIndex(pick(Formats()->count()));
      log += " format";
    } else if (op == 6) {
      TSkinComboBox* box = ParameterBox(pick(presets::kPresetSelectorCount));
      if (box->isEnabled()) box->setCurrentIndex(pick(box->count()));
      log += " parameter";
    } else if (op == 7) {
      Trigger(pick(2) ? "actMoveUp" : "actMoveDown");
      log += " move";
    } else if (op == 8 && rows > 2) {
      Trigger("actRemove");
      log += " remove";
    } else {
      ExpectEveryRowTrue(checker, "step " + std::to_string(step) + ":" + log);
      if (HasFatalFailure()) return;
    }
    ExpectSelectorsShowTheCurrentRow("step " + std::to_string(step) + ":" + log);
    if (HasFatalFailure()) return;
  }
  ExpectEveryRowTrue(checker, "the end:" + log);
  // Two rows never write one file.
  std::set<QString> names;
  for (int i = 0; i < List()->topLevelItemCount(); ++i)
    EXPECT_TRUE(names.insert(Cell(i, jobs::jcOutput)).second) << Rows();
}

TEST_F(WindowTruth, RenameIsCommittedBeforeACommandChangesTheRows) {
  struct TCase {
    const char* command;
    const char* rows;  // output names afterwards, in list order
  };
  // clang-format off
  const TCase cases[] = {
    {"actMoveDown", "a.mp3 c.mp3 renamed.mp3"},
    {"actMoveUp",   "renamed.mp3 a.mp3 c.mp3"},
    {"actRemove",   "a.mp3 c.mp3"},
    {"actClear",    ""},
  };
  // clang-format on
  std::vector<std::string> files = {Tone("a.wav"), Tone("b.wav"), Tone("c.wav")};
  for (const auto& c : cases) {
    Start();
    Formats()->SetItemIndex(0);                // MP3
    AddFiles({files[2], files[1], files[0]});  // rows a, b, c
    ASSERT_EQ(Rows(), "a.mp3 b.mp3 c.mp3");
    Select(1);
    Trigger("actRename");
    auto* box = Find<QLineEdit>(&Main(), "edt");
    ASSERT_FALSE(box->isHidden());
    box->setText(c.command == std::string("actRemove") ? "gone" : "renamed");
    // The picture buttons and menu entries take no focus: the box still has it.
    Trigger(c.command);
    EXPECT_TRUE(box->isHidden()) << c.command;
    EXPECT_EQ(Rows(), c.rows) << c.command;
    // The focus change that follows renames nothing more.
    Main().edtExit();
    EXPECT_EQ(Rows(), c.rows) << c.command;
    FWindows.reset();
  }
  // A format change while renaming: the typed name is kept, with the new format's extension.
  Start();
  Formats()->SetItemIndex(0);
  AddFiles({files[1], files[0]});
  Select(0);
  Trigger("actRename");
  Find<QLineEdit>(&Main(), "edt")->setText("renamed");
  Formats()->SetItemIndex(10);  // FLAC
  EXPECT_EQ(Rows(), "renamed.flac b.mp3");
}

TEST_F(WindowTruth, SeveralSelectedRowsTakeAChoiceTogether) {
  std::vector<std::string> files = {Tone("a.wav"), Tone("b.wav"), Tone("c.wav"), Tone("d.wav")};
  fs::create_directories(FDir.File("home/Brenvo视频软件/输出"));
  Start();
  Formats()->SetItemIndex(0);                          // MP3
  AddFiles({files[3], files[2], files[1], files[0]});  // rows a, b, c, d
  ASSERT_EQ(Rows(), "a.mp3 b.mp3 c.mp3 d.mp3");
  // An existing a.flac is never replaced by a format change.
  testsupport::WriteFile(Main().FileOutPutPath() + "/a.flac", "mine");

  // Ctrl+A, then FLAC: every row converts to FLAC with the entries shown.
  List()->setFocus();
  List()->selectAll();
  EXPECT_EQ(List()->SelectedRows().size(), 4u);
  Formats()->SetItemIndex(10);
  EXPECT_EQ(Rows(), "a_1.flac b.flac c.flac d.flac");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Cell(i, jobs::jcFormatCode), "110") << i;
  // A parameter: every selected row.
  auto* bitrate = ParameterBox(presets::psAudioBitrate);
  bitrate->setCurrentIndex(bitrate->findText("256 kbps"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Cell(i, jobs::jcAudioBitrate), "256000") << i;

  // Rows b and c as a block: down, then up twice (the second time nothing moves).
  List()->SelectRows({1, 2}, 2);
  EXPECT_EQ(Main().PreviewFile(), files[2]);  // the preview follows the current row
  Trigger("actMoveDown");
  EXPECT_EQ(Rows(), "a_1.flac d.flac b.flac c.flac");
  EXPECT_EQ(List()->SelectedRows(), (std::vector<int>{2, 3}));
  EXPECT_EQ(List()->SelectedRow(), 3);
  Trigger("actMoveUp");
  Trigger("actMoveUp");
  EXPECT_EQ(Rows(), "b.flac c.flac a_1.flac d.flac");
  Trigger("actMoveUp");
  EXPECT_EQ(Rows(), "b.flac c.flac a_1.flac d.flac");

  // A single row takes a format alone; the selectors show the current row.
  Select(3);
  EXPECT_EQ(List()->SelectedRows(), (std::vector<int>{3}));
  Formats()->SetItemIndex(0);
  EXPECT_EQ(Rows(), "b.flac c.flac a_1.flac d.mp3");
  Select(0);
  EXPECT_EQ(Formats()->ItemIndex(), 10);
  EXPECT_EQ(bitrate->currentText(), "256 kbps");

  // 删除 removes every selected row and their tasks.
  List()->SelectRows({0, 2}, 0);
  Trigger("actRemove");
  EXPECT_EQ(Rows(), "c.flac d.mp3");
  EXPECT_EQ(FEngine.FComponent.TasksCount(), 2);
  EXPECT_EQ(Cell(0, jobs::jcRowNumber), "1");
  EXPECT_EQ(Cell(1, jobs::jcRowNumber), "2");
  EXPECT_EQ(testsupport::ReadFile(Main().FileOutPutPath() + "/a.flac"), "mine");
}

TEST_F(WindowTruth, RowsFitChineseTextAfterAnAsciiFirstRow) {
  Start();
  Main().resize(1000, 700);
  Main().show();
  AddFiles({Tone("zzz.wav"), Tone("视频样本.wav"), Tone("abc.wav")});
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  ASSERT_EQ(Cell(0, jobs::jcInput).toStdString(), FDir.File("in/abc.wav"));
  QFontMetrics metrics(List()->font());
  int glyphs = metrics.boundingRect(QStringLiteral("视频样本100%")).height();
  for (int i = 0; i < 3; ++i)
    EXPECT_GE(List()->visualItemRect(List()->topLevelItem(i)).height(), glyphs) << i;
  // The path whole in the tooltip; the visible columns fill the list's width.
  EXPECT_EQ(List()->topLevelItem(1)->toolTip(jobs::jcInput).toStdString(),
            FDir.File("in/视频样本.wav"));
  int width = 0;
  for (int c = 0; c < List()->columnCount(); ++c)
    if (!List()->isColumnHidden(c)) width += List()->columnWidth(c);
  EXPECT_EQ(width, List()->viewport()->width());
}

}  // namespace
