/*
 * Shows the options dialog and keeps its choices in the "Options" section of the settings file.
 * The constructor builds the controls and then loads them from the file, writing defaults back for
 * missing or malformed keys. OK writes the controls back to the file and accepts the dialog. The
 * getters read the live controls, not the file. Radio buttons get group ids in the order they are
 * added, starting at 0. Those ids are the digits stored in the file and are cast to TAfterDone and
 * platform::TThreadPriority.
 */
#include "app/Unit5.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/IniFile.h"
#include "presets/AppSettings.h"

namespace {

constexpr const char* kSection = "Options";
// The FLAC list holds the levels 0 to 8 in order, so this value is both the default level and its
// index in the combo box.
constexpr int kDefaultFlacLevel = 5;
const QString kKeepLosslessNote = QStringLiteral(
    "开启时，FLAC、WAV、AIFF 等无损格式的采样率选择框显示“原始”，输出保留原文件的采样率、声道和"
    "采样精度，声音数据与原文件完全一致。");

// The stored value of a choice group: the index of its chosen entry.
QString Digit(int index) {
  return QString::number(index);
}

// "0".."3" as an index, -1 for anything else.
int ChoiceIndex(const std::string& value, int count) {
  // Only a single digit below count passes. With count 9, "7" gives 7, while "9", "10" and "" give
  // -1.
  if (value.size() != 1 || value[0] < '0' || value[0] >= '0' + count) return -1;
  return value[0] - '0';
}

QRadioButton* AddChoice(QButtonGroup* group, QGridLayout* grid, const char* caption,
                        const char* name, int row, int column) {
  auto* button = new QRadioButton(QString::fromUtf8(caption));
  button->setObjectName(name);
  // The new button's id is the number of buttons already in the group: 0 for the first, 1 for the
  // second, and so on. This matches the digits Digit writes and ChoiceIndex reads.
  group->addButton(button, group->buttons().size());
  grid->addWidget(button, row, column);
  return button;
}

}  // namespace

TForm5::TForm5(std::string settingsFile, app::IConversionEngine& engine, QWidget* parent)
    : QDialog(parent), FSettingsFile(std::move(settingsFile)), FEngine(engine) {
  setObjectName("Form5");
  setWindowTitle(QStringLiteral("选项"));
  // Fixed size, a title but no border icons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // BuildControls must run first, because ReadOptions sets the controls it creates.
  BuildControls();
  ReadOptions();
}

void TForm5::BuildControls() {
  auto* afterDoneBox = new QGroupBox(QStringLiteral("转换工作完成后"), this);
  auto* afterDoneGrid = new QGridLayout(afterDoneBox);
  FAfterDone = new QButtonGroup(this);
  // These checked states are only the starting picture; ReadOptions then sets every group from the
  // file.
  AddChoice(FAfterDone, afterDoneGrid, "自动打开输出文件夹", "rbOpenFolder", 0, 0)
      ->setChecked(true);
  AddChoice(FAfterDone, afterDoneGrid, "自动关闭计算机", "rbShutDown", 0, 1);
  AddChoice(FAfterDone, afterDoneGrid, " 播放提示音乐", "rbPlaySound", 1, 0);
  AddChoice(FAfterDone, afterDoneGrid, "不进行任何操作", "rbDoNothing", 1, 1);

  auto* existingBox = new QGroupBox(QStringLiteral("如果输出文件存在时"), this);
  auto* existingGrid = new QGridLayout(existingBox);
  FExisting = new QButtonGroup(this);
  AddChoice(FExisting, existingGrid, "直接覆盖输出文件", "rbOverwrite", 0, 0);
  AddChoice(FExisting, existingGrid, "自动重命名输出文件", "rbRename", 0, 1)->setChecked(true);

  auto* paramsBox = new QGroupBox(QStringLiteral("转换参数"), this);
  auto* params = new QGridLayout(paramsBox);
  auto* threadLabel =
      new QLabel(QStringLiteral("程序最大运行线程数--（同时进行转换的文件个数）"), paramsBox);
  edtThreadCount = new QComboBox(paramsBox);
  edtThreadCount->setObjectName("edtThreadCount");
  edtThreadCount->setEditable(false);
  // The entries are "1" to "19", so entry i shows thread count i+1. ReadOptions matches them by
  // text, not by index.
  for (int i = 1; i <= 19; ++i) edtThreadCount->addItem(QString::number(i));
  edtThreadCount->setCurrentIndex(0);
  edtThreadCount->setFixedWidth(70);
  chkMultiThread =
      new QCheckBox(QStringLiteral("启用多线程模式   （同时进行转换的视频个数）"), paramsBox);
  chkMultiThread->setObjectName("chkMultiThread");
  chkMultiThread->setChecked(true);
  // The box stays hidden but checked, so ThreadCount and WriteOptions use the thread combo.
  // MultiThreadClick only runs on a user click, which a hidden box cannot get.
  chkMultiThread->setVisible(false);
  chkLivePreview = new QCheckBox(QStringLiteral("转换时进行实时视频预览"), paramsBox);
  chkLivePreview->setObjectName("chkLivePreview");
  params->addWidget(threadLabel, 0, 0);
  params->addWidget(edtThreadCount, 0, 1);
  params->addWidget(chkMultiThread, 1, 0, 1, 2);
  params->addWidget(chkLivePreview, 2, 0, 1, 2);
  chkKeepLossless = new QCheckBox(QStringLiteral("无损格式保留原始采样率和声道"), paramsBox);
  chkKeepLossless->setObjectName("chkKeepLossless");
  params->addWidget(chkKeepLossless, 3, 0, 1, 2);
  auto* keepNote = new QLabel(kKeepLosslessNote, paramsBox);
  keepNote->setObjectName("lblKeepLossless");
  keepNote->setWordWrap(true);
  keepNote->setIndent(20);
  params->addWidget(keepNote, 4, 0, 1, 2);
  auto* levelLabel =
      new QLabel(QStringLiteral("FLAC 压缩级别（0-8，只改变文件大小和速度）"), paramsBox);
  edtFlacLevel = new QComboBox(paramsBox);
  edtFlacLevel->setObjectName("edtFlacLevel");
  for (int i = 0; i <= 8; ++i) edtFlacLevel->addItem(QString::number(i));
  edtFlacLevel->setCurrentIndex(kDefaultFlacLevel);
  edtFlacLevel->setFixedWidth(70);
  params->addWidget(levelLabel, 5, 0);
  params->addWidget(edtFlacLevel, 5, 1);
  chkReplayGain = new QCheckBox(QStringLiteral("写入回放增益标签"), paramsBox);
  chkReplayGain->setObjectName("chkReplayGain");
  chkReplayGain->setToolTip(QStringLiteral(
      "测量每个输出的响度，写入 ReplayGain 标签（同一 CUE 表或同一目录的文件另写专辑增益）"));
  params->addWidget(chkReplayGain, 6, 0, 1, 2);
  chkVerifyLossless = new QCheckBox(QStringLiteral("转换后校验无损输出"), paramsBox);
  chkVerifyLossless->setObjectName("chkVerifyLossless");
  chkVerifyLossless->setToolTip(
      QStringLiteral("无损输出写完后重新解码，与编码前的采样比对，一致才保存"));
  params->addWidget(chkVerifyLossless, 7, 0, 1, 2);
  connect(chkMultiThread, &QCheckBox::clicked, this, &TForm5::MultiThreadClick);
  // A toggle reaches the engine at once, not only on OK. This includes the setChecked calls
  // ReadOptions makes while loading.
  connect(chkLivePreview, &QCheckBox::toggled, this, [this](bool on) { FEngine.SetPreview(on); });

  auto* priorityBox = new QGroupBox(QStringLiteral("转换时CPU利用方式"), this);
  auto* priorityGrid = new QGridLayout(priorityBox);
  FPriority = new QButtonGroup(this);
  AddChoice(FPriority, priorityGrid, "系统空闲时进行", "rbIdle", 0, 0);
  AddChoice(FPriority, priorityGrid, "最低优先级进行", "rbLowest", 0, 1);
  AddChoice(FPriority, priorityGrid, "较低优先级进行", "rbLower", 1, 0);
  AddChoice(FPriority, priorityGrid, "正常优先级进行", "rbNormal", 1, 1)->setChecked(true);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("btnCancel");
  connect(ok, &QPushButton::clicked, this, &TForm5::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  // The choices scroll where the screen is too small for the whole dialog; the buttons stay.
  auto* choices = new QWidget;
  auto* choicesLayout = new QVBoxLayout(choices);
  choicesLayout->setContentsMargins(0, 0, 0, 0);
  for (QGroupBox* box : {afterDoneBox, existingBox, paramsBox, priorityBox})
    choicesLayout->addWidget(box);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("scrOptions");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(choices);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll, 1);
  layout->addLayout(buttons);
  // The outer size is fixed; the scroll area absorbs any shortage of room for the groups.
  setFixedSize(440, 580);
}

namespace {

// A "0"/"1" key; a missing or broken one is written back with its default.
bool ReadSwitch(const platform::TIniFile& ini, const char* key, bool fallback) {
  const char* text = fallback ? "1" : "0";
  // With count 2 only "0" and "1" pass. "1" gives true; "yes" gives -1, so the fallback text is
  // stored and returned.
  int value = ChoiceIndex(presets::ReadSetting(ini, kSection, key, text), 2);
  if (value < 0) {
    ini.WriteString(kSection, key, text);
    return fallback;
  }
  return value == 1;
}

}  // namespace

void TForm5::ReadOptions() {
  platform::TIniFile ini(FSettingsFile);
  // With no settings file yet, every key gets its default and the controls are set to match,
  // without reading anything.
  if (!std::filesystem::exists(FSettingsFile)) {
    ini.WriteString(kSection, "Thread_Count", "0");
    ini.WriteString(kSection, "After_Done", "0");
    ini.WriteString(kSection, "Show_Preview", "0");
    ini.WriteString(kSection, "Thread_Priority", "3");
    ini.WriteString(kSection, "Overwrite_File", "1");
    ini.WriteString(kSection, "Keep_Lossless_Source", "1");
    ini.WriteString(kSection, "Flac_Level", std::to_string(kDefaultFlacLevel));
    ini.WriteString(kSection, "ReplayGain", "0");
    ini.WriteString(kSection, "Verify_Lossless", "1");
    edtThreadCount->setCurrentIndex(0);
    chkKeepLossless->setChecked(true);
    edtFlacLevel->setCurrentIndex(kDefaultFlacLevel);
    chkReplayGain->setChecked(false);
    chkVerifyLossless->setChecked(true);
    FAfterDone->button(adOpenFolder)->setChecked(true);
    chkLivePreview->setChecked(false);
    FPriority->button(platform::tpNormal)->setChecked(true);
    // Id 1 is the second button added to this group, the rename choice.
    FExisting->button(1)->setChecked(true);
    return;
  }

  // "0" means no count was chosen: one thread. A stored count of 2 to 19 shows that entry.
  int count = edtThreadCount->findText(
      QString::fromStdString(presets::ReadSetting(ini, kSection, "Thread_Count", "0")));
  // findText compares the stored text with the entries "1" to "19". "0" or any other text misses,
  // giving -1, and the first entry is shown. Unlike the other keys, a bad value here is not
  // written back.
  edtThreadCount->setCurrentIndex(count >= 0 ? count : 0);

  int afterDone = ChoiceIndex(presets::ReadSetting(ini, kSection, "After_Done", "0"), 4);
  if (afterDone < 0) {
    ini.WriteString(kSection, "After_Done", "0");
    afterDone = adOpenFolder;
  }
  // ChoiceIndex with count 4 keeps the id within the four buttons, so button() finds one.
  FAfterDone->button(afterDone)->setChecked(true);

  int priority = ChoiceIndex(presets::ReadSetting(ini, kSection, "Thread_Priority", "3"), 4);
  if (priority < 0) {
    ini.WriteString(kSection, "Thread_Priority", "3");
    priority = platform::tpNormal;
  }
  FPriority->button(priority)->setChecked(true);

  int existing = ChoiceIndex(presets::ReadSetting(ini, kSection, "Overwrite_File", "1"), 2);
  if (existing < 0) {
    ini.WriteString(kSection, "Overwrite_File", "1");
    existing = 1;
  }
  FExisting->button(existing)->setChecked(true);

  int preview = ChoiceIndex(presets::ReadSetting(ini, kSection, "Show_Preview", "0"), 2);
  if (preview < 0) {
    ini.WriteString(kSection, "Show_Preview", "0");
    preview = 0;
  }
  chkLivePreview->setChecked(preview == 1);

  int keep = ChoiceIndex(presets::ReadSetting(ini, kSection, "Keep_Lossless_Source", "1"), 2);
  if (keep < 0) {
    ini.WriteString(kSection, "Keep_Lossless_Source", "1");
    keep = 1;
  }
  chkKeepLossless->setChecked(keep == 1);

  // Count 9 accepts "0" to "8". A value like "12" is rejected and replaced with the default level.
  int level = ChoiceIndex(presets::ReadSetting(ini, kSection, "Flac_Level", "5"), 9);
  if (level < 0) {
    ini.WriteString(kSection, "Flac_Level", std::to_string(kDefaultFlacLevel));
    level = kDefaultFlacLevel;
  }
  edtFlacLevel->setCurrentIndex(level);
  chkReplayGain->setChecked(ReadSwitch(ini, "ReplayGain", false));
  chkVerifyLossless->setChecked(ReadSwitch(ini, "Verify_Lossless", true));
}

bool TForm5::WriteOptions() {
  platform::TIniFile ini(FSettingsFile);
  bool ok = true;
  // The write happens before the && test, so a failed key does not stop the later keys from being
  // written. ok only records that at least one write failed.
  auto write = [&](const char* key, const QString& value) {
    ok = ini.WriteString(kSection, key, value.toStdString()) && ok;
  };
  // Thread_Count is saved only while the hidden multi-thread box is checked.
  if (chkMultiThread->isChecked()) write("Thread_Count", edtThreadCount->currentText());
  // checkedId is -1 when no button in the group is checked; the stored key is then left as it was.
  if (FAfterDone->checkedId() >= 0) write("After_Done", Digit(FAfterDone->checkedId()));
  write("Show_Preview", chkLivePreview->isChecked() ? "1" : "0");
  if (FPriority->checkedId() >= 0) write("Thread_Priority", Digit(FPriority->checkedId()));
  if (FExisting->checkedId() >= 0) write("Overwrite_File", Digit(FExisting->checkedId()));
  write("Keep_Lossless_Source", chkKeepLossless->isChecked() ? "1" : "0");
  // The combo index is the level itself, as the list runs from 0 to 8.
  write("Flac_Level", Digit(edtFlacLevel->currentIndex()));
  write("ReplayGain", chkReplayGain->isChecked() ? "1" : "0");
  write("Verify_Lossless", chkVerifyLossless->isChecked() ? "1" : "0");
  return ok;
}

void TForm5::OkClick() {
  // A key that could not be stored is shown by the write-failure box, naming file and reason.
  WriteOptions();
  accept();
}

void TForm5::MultiThreadClick() {
  edtThreadCount->setEnabled(chkMultiThread->isChecked());
}

TForm5::TAfterDone TForm5::AfterDone() const {
  int id = FAfterDone->checkedId();
  // If no button is checked, the result is adNothing.
  return id >= 0 ? static_cast<TAfterDone>(id) : adNothing;
}

bool TForm5::OverwriteFiles() const {
  // Id 0 is the first button added, the overwrite choice. Anything else, including nothing
  // checked, means rename.
  return FExisting->checkedId() == 0;
}

bool TForm5::MultiThread() const {
  return chkMultiThread->isChecked();
}

QString TForm5::ThreadCountText() const {
  return edtThreadCount->currentText();
}

int TForm5::ThreadCount() const {
  if (!chkMultiThread->isChecked()) return 1;
  bool ok = false;
  int n = edtThreadCount->currentText().toInt(&ok);
  // Text "4" gives 4. An unparsable or non-positive text falls back to one thread.
  return ok && n > 0 ? n : 1;
}

bool TForm5::LivePreview() const {
  return chkLivePreview->isChecked();
}

platform::TThreadPriority TForm5::Priority() const {
  int id = FPriority->checkedId();
  // If no button is checked, normal priority is used.
  return id >= 0 ? static_cast<platform::TThreadPriority>(id) : platform::tpNormal;
}

bool TForm5::KeepLosslessSource() const {
  return chkKeepLossless->isChecked();
}

int TForm5::FlacLevel() const {
  return edtFlacLevel->currentIndex();
}

bool TForm5::ReplayGain() const {
  return chkReplayGain->isChecked();
}

bool TForm5::VerifyLossless() const {
  return chkVerifyLossless->isChecked();
}
