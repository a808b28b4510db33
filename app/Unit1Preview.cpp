// The main window's preview area "视频预览": the video panel the player draws into, the position
// slider, play, pause, stop, mute and the snapshots with their menu.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <functional>

#include "app/AppIcons.h"
#include "app/Dialogs.h"
#include "app/PreviewWidgets.h"
#include "app/SkinControls.h"
#include "app/Snapshots.h"
#include "app/Unit1.h"
#include "jobs/JobRow.h"
#include "platform/Bitmap.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/WriteFailure.h"
#include "presets/AppSettings.h"

using presets::TSnapshotType;

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Hands a left-button press on a control to a handler; the press goes no further.
class TLeftPressFilter : public QObject {
 public:
  TLeftPressFilter(QObject* parent, std::function<void()> handler)
      : QObject(parent), FHandler(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      FHandler();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> FHandler;
};

// Play, pause and stop drawn here: the desktop themes draw them pale, which reads as disabled.
enum TTransport { tpPlay, tpPause, tpStop };
QIcon TransportIcon(TTransport kind) {
  QPixmap pixmap(36, 36);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  switch (kind) {
    case tpPlay:
      p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(31, 18), QPointF(9, 31)}));
      break;
    case tpPause:
      p.drawRoundedRect(QRectF(8, 6, 7, 24), 1.5, 1.5);
      p.drawRoundedRect(QRectF(21, 6, 7, 24), 1.5, 1.5);
      break;
    case tpStop:
      p.drawRoundedRect(QRectF(7, 7, 22, 22), 2, 2);
      break;
  }
  return QIcon(pixmap);
}

TPictureButton* NewPreviewButton(QWidget* parent, const char* name, const char* hint,
                                 const QIcon& icon) {
  auto* button = new TPictureButton(parent);
  button->setObjectName(name);
  button->setToolTip(QString::fromUtf8(hint));
  button->setIconSize(QSize(18, 18));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->SetPictures(icon);
  return button;
}

QIcon Themed(const char* name, QChar fallback) {
  return appicons::ThemeIcon(name, fallback);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

QGroupBox* TForm1::BuildPreviewPanel() {
  bsSkinPanel3 = new QGroupBox(QStringLiteral("视频预览"), this);
  bsSkinPanel3->setObjectName("bsSkinPanel3");
  auto* layout = new QVBoxLayout(bsSkinPanel3);
  layout->setSpacing(3);
  Panel6 = new TVideoPanel(bsSkinPanel3);
  Panel6->setObjectName("Panel6");
  Panel6->setMinimumSize(200, 124);
  layout->addWidget(Panel6, 1);

  bsSkinSlider1 = new TSkinSlider(bsSkinPanel3);
  bsSkinSlider1->setObjectName("bsSkinSlider1");
  bsSkinSlider1->setSingleStep(5);
  lblPreviewTime = new QLabel(bsSkinPanel3);
  lblPreviewTime->setObjectName("lblPreviewTime");
  QFont small = lblPreviewTime->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  lblPreviewTime->setFont(small);
  auto* position = new QHBoxLayout;
  position->setSpacing(4);
  position->addWidget(bsSkinSlider1, 1);
  position->addWidget(lblPreviewTime);
  layout->addLayout(position);

  // clang-format off
  bsSkinButton13 = NewPreviewButton(bsSkinPanel3, "bsSkinButton13", "播放", TransportIcon(tpPlay));
  bsSkinButton14 = NewPreviewButton(bsSkinPanel3, "bsSkinButton14", "暂停", TransportIcon(tpPause));
  bsSkinButton15 = NewPreviewButton(bsSkinPanel3, "bsSkinButton15", "停止", TransportIcon(tpStop));
  bsSkinButton16 = NewPreviewButton(bsSkinPanel3, "bsSkinButton16", "静音", Themed("audio-volume-high", 'V'));
  bsSkinButton20 = NewPreviewButton(bsSkinPanel3, "bsSkinButton20", "静音", Themed("audio-volume-muted", 'M'));
  bsSkinButton22 = NewPreviewButton(bsSkinPanel3, "bsSkinButton22", "快照", Themed("camera-photo", 'S'));
  bsSkinButton23 = NewPreviewButton(bsSkinPanel3, "bsSkinButton23", "设置", Themed("preferences-system", '*'));
  // clang-format on
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(1);
  for (TPictureButton* b :
       {bsSkinButton13, bsSkinButton14, bsSkinButton15, bsSkinButton16, bsSkinButton20})
    buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(bsSkinButton22);
  buttons->addWidget(bsSkinButton23);
  layout->addLayout(buttons);
  // The mute-off button takes the mute-on button's place while muted.
  bsSkinButton20->hide();
  ShowPreviewTime(0);

  BuildSnapshotMenu();
  return bsSkinPanel3;
}

void TForm1::BuildSnapshotMenu() {
  bsSkinPopupMenu2 = new QMenu(this);
  bsSkinPopupMenu2->setObjectName("bsSkinPopupMenu2");
  MenuItem1 = bsSkinPopupMenu2->addAction(QStringLiteral("打开快照目录"));
  MenuItem1->setObjectName("MenuItem1");
  MenuItem2 = bsSkinPopupMenu2->addAction(QStringLiteral("设置快照目录"));
  MenuItem2->setObjectName("MenuItem2");
  MenuItem3 = bsSkinPopupMenu2->addSeparator();
  MenuItem3->setObjectName("MenuItem3");
  N27 = bsSkinPopupMenu2->addMenu(QStringLiteral("快照保存类型"));
  N27->setObjectName("N27");
  FSnapshotTypes = new QActionGroup(this);
  FSnapshotTypes->setExclusive(true);
  for (int t = 0; t < presets::kSnapshotTypeCount; ++t) {
    const auto& info = presets::SnapshotTypeInfo(static_cast<TSnapshotType>(t));
    QAction* item = N27->addAction(QString::fromUtf8(info.Caption));
    item->setObjectName(info.MenuName);
    item->setCheckable(true);
    FSnapshotTypes->addAction(item);
    FSnapshotTypeItems[t] = item;
  }
  FSnapshotTypeItems[presets::stBMP]->setChecked(true);
}

void TForm1::BuildHiddenControls() {
  // Controls that take part without being seen: parented to the window, never shown.
  cboScreens = new QComboBox(this);
  cboScreens->setObjectName("cboScreens");
  btnCapture = new QPushButton(QStringLiteral("Capture"), this);
  btnCapture->setObjectName("btnCapture");
  chkPreview = new QCheckBox(QStringLiteral("Preview"), this);
  chkPreview->setObjectName("chkPreview");
  for (QWidget* w : std::initializer_list<QWidget*>{cboScreens, btnCapture, chkPreview}) {
    w->setGeometry(-1000, -1000, 80, 24);
    w->setFocusPolicy(Qt::NoFocus);
    w->hide();
  }
  connect(btnCapture, &QPushButton::clicked, this, &TForm1::btnCaptureClick);
  connect(chkPreview, &QCheckBox::clicked, this, &TForm1::chkPreviewClick);
}

void TForm1::FillScreenList() {
  // "Panel6" first, then the window's own controls in tab order.
  cboScreens->clear();
  cboScreens->addItem(QStringLiteral("Panel6"));
  QWidget* central = centralWidget();
  for (QWidget* w = central->nextInFocusChain(); w && w != central; w = w->nextInFocusChain())
    if (w->parentWidget() == central && !w->objectName().isEmpty())
      cboScreens->addItem(w->objectName());
  cboScreens->setCurrentIndex(0);
}

void TForm1::ConnectPreview() {
  connect(bsSkinButton13, &QToolButton::clicked, this, &TForm1::bsSkinButton13Click);
  connect(bsSkinButton14, &QToolButton::clicked, this, &TForm1::bsSkinButton14Click);
  connect(bsSkinButton15, &QToolButton::clicked, this, &TForm1::bsSkinButton15Click);
  connect(bsSkinButton16, &QToolButton::clicked, this, &TForm1::bsSkinButton16Click);
  connect(bsSkinButton20, &QToolButton::clicked, this, &TForm1::bsSkinButton20Click);
  connect(bsSkinButton22, &QToolButton::clicked, this, &TForm1::bsSkinButton22Click);
  connect(bsSkinSlider1, &TSkinSlider::MouseDown, this, &TForm1::bsSkinSlider1MouseDown);
  connect(bsSkinSlider1, &TSkinSlider::MouseUp, this, &TForm1::bsSkinSlider1MouseUp);
  // While the slider is held the readout shows where it would go.
  connect(bsSkinSlider1, &QSlider::valueChanged, this, [this](int value) {
    if (bsSkinSlider1_down_UP != QStringLiteral("UP") && bsSkinSlider1->maximum() > 0)
      ShowPreviewTime(FDuration * value / bsSkinSlider1->maximum());
  });
  // The settings button opens its menu on the press, at the mouse; from the keyboard under the
  // button.
  bsSkinButton23->installEventFilter(new TLeftPressFilter(bsSkinButton23, [this] {
    bsSkinButton23Click();
    bsSkinPopupMenu2->popup(QCursor::pos());
  }));
  connect(bsSkinButton23, &QToolButton::clicked, this, [this] {
    bsSkinButton23Click();
    bsSkinPopupMenu2->popup(bsSkinButton23->mapToGlobal(QPoint(0, bsSkinButton23->height())));
  });
  connect(MenuItem1, &QAction::triggered, this, &TForm1::MenuItem1Click);
  connect(MenuItem2, &QAction::triggered, this, &TForm1::MenuItem2Click);
  for (int t = 0; t < presets::kSnapshotTypeCount; ++t)
    connect(FSnapshotTypeItems[t], &QAction::triggered, this,
            [this, t] { SnapshotTypeClick(static_cast<TSnapshotType>(t)); });
  connect(Panel6, &TVideoPanel::Resized, this, [this] { FPlayer->UpdateScreenPosition(); });
  connect(Panel6, &TVideoPanel::Exposed, this, [this] { FPlayer->RedrawScreen(); });

  app::TPreviewEvents events;
  events.FileOpen = [this](int64_t duration, int fw, int fh, int& sw, int& sh) {
    FFPlayerFileOpen(duration, fw, fh, sw, sh);
  };
  events.Position = [this](int64_t pts) { FFPlayerPosition(pts); };
  events.State = [this](app::TPreviewState state) { FFPlayerState(state); };
  FPlayer->SetEvents(std::move(events));
}

// ---------------------------------------------------------------------------------------------
// Playing

uintptr_t TForm1::PreviewHandle() {
  // The render target is the control named by the screen list's first entry.
  FScreenControl = findChild<QWidget*>(cboScreens->itemText(0));
  if (!FScreenControl) FScreenControl = Panel6;
  return static_cast<uintptr_t>(FScreenControl->winId());
}

void TForm1::Button31Click() {
  if (!FPlayer->AVLibLoaded() && !FPlayer->LoadAVLib(FSetup.ProgramFolder + "/LibAV")) {
    AppendLog(Q(FPlayer->LastErrMsg()));
    return;
  }
  uintptr_t handle = PreviewHandle();
  if (!FPlayer->Open(T_Movie_PLayer_FileName, handle, true)) AppendLog(Q(FPlayer->LastErrMsg()));
}

// The job list's side: the selected row's file plays paused; a click beside the rows, removing
// the last row and clearing the list stop the player.
void TForm1::PreviewRowFile(const std::string& file) {
  T_Movie_PLayer_FileName = file;
  Button31Click();
}

void TForm1::StopPreview() {
  FPlayer->Stop(true);
  T_Movie_PLayer_FileName.clear();
}

void TForm1::ResetPreviewSlider() {
  bsSkinSlider1->setValue(0);
  FDuration = 0;
  ShowPreviewTime(0);
}

void TForm1::ShowPreviewTime(int64_t position) {
  auto text = [](int64_t us) { return Q(jobs::SecToDate(us > 0 ? us / 1000000 : 0)); };
  lblPreviewTime->setText(text(position) + QStringLiteral(" / ") + text(FDuration));
}

void TForm1::bsSkinButton13Click() {
  FPlayer->Resume();
  FocusJobList();
}

void TForm1::bsSkinButton14Click() {
  FPlayer->Pause();
  FocusJobList();
}

void TForm1::bsSkinButton15Click() {
  try {
    if (SelectedRow() >= 0) {
      FPlayer->Stop(true);
      if (!FPlayer->Open(T_Movie_PLayer_FileName, PreviewHandle(), true))
        AppendLog(Q(FPlayer->LastErrMsg()));
    }
    FocusJobList();
  } catch (...) {
    FPlayer->Stop(true);
  }
}

void TForm1::bsSkinButton16Click() {
  FPlayer->SetMute(true);
  bsSkinButton20->show();
  bsSkinButton16->hide();
}

void TForm1::bsSkinButton20Click() {
  FPlayer->SetMute(false);
  bsSkinButton16->show();
  bsSkinButton20->hide();
}

void TForm1::bsSkinSlider1MouseDown() {
  bsSkinSlider1_down_UP = QStringLiteral("Down");
  FPlayer->Pause();
}

void TForm1::bsSkinSlider1MouseUp() {
  FPlayer->Pause();
  // Without a known length there is nowhere to go.
  if (FDuration > 0 && bsSkinSlider1->maximum() > 0) {
    int64_t target = FDuration * bsSkinSlider1->value() / bsSkinSlider1->maximum();
    FPlayer->Seek(target, {}, false);
  }
  FPlayer->Resume();
  bsSkinSlider1_down_UP = QStringLiteral("UP");
}

void TForm1::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                              int& screenHeight) {
  AppendLog(Q(FPlayer->FileInfoText()));
  AppendLog(QString::asprintf("duration: %f, frame size: %dx%d", duration / 1000000.0, frameWidth,
                              frameHeight));
  // The picture fills the panel (in device pixels).
  QSize area;
  if (FScreenControl)
    area = FScreenControl->size() * FScreenControl->devicePixelRatioF();
  else if (QScreen* desktop = screen())
    area = desktop->size() * desktop->devicePixelRatio();
  screenWidth = area.width();
  screenHeight = area.height();
  FDuration = duration;
  bsSkinSlider1->setSingleStep(5);
  bsSkinSlider1->setMaximum(bsSkinSlider1->width());
  bsSkinSlider1->setValue(0);
  ShowPreviewTime(0);
  // From here until the playback stops the player alone draws into the panel.
  Panel6->SetPlayerDrawing(true);
}

void TForm1::FFPlayerPosition(int64_t pts) {
  if (bsSkinSlider1_down_UP != QStringLiteral("UP")) return;
  if (pts >= 0 && FDuration > 0)
    bsSkinSlider1->setValue(static_cast<int>(bsSkinSlider1->maximum() * pts / FDuration));
  if (pts >= 0) ShowPreviewTime(pts);
}

void TForm1::FFPlayerState(app::TPreviewState state) {
  AppendLog(QString::fromUtf8(app::PreviewStateName(state)));
  switch (state) {
    case app::TPreviewState::psStop:
      // The last picture goes; a playback opened meanwhile keeps the panel.
      if (!FPlayer->Playing()) Panel6->SetPlayerDrawing(false);
      break;
    case app::TPreviewState::psEnd:
      FPlayer->Seek(0, {sfAny}, false);
      FPlayer->Pause();
      // The slider goes back to the start with the picture.
      if (bsSkinSlider1_down_UP == QStringLiteral("UP")) {
        bsSkinSlider1->setValue(0);
        ShowPreviewTime(0);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Snapshots

presets::TSnapshotFolder TForm1::SnapshotFolder() {
  std::string def = FSetup.DefaultSnapshotFolder.empty() ? presets::DefaultSnapshotFolder()
                                                         : FSetup.DefaultSnapshotFolder;
  return presets::ReadSnapshotFolder(platform::TIniFile(FSetup.SettingsFile), def);
}

void TForm1::CheckSnapshotType(TSnapshotType type) {
  FSnapshotTypeItems[type]->setChecked(true);
}

void TForm1::bsSkinButton22Click() {
  platform::TBitmap picture;
  FPlayer->CurrentFrame(picture);
  presets::TSnapshotFolder folder = SnapshotFolder();
  TSnapshotType type = presets::ReadSnapshotType(platform::TIniFile(FSetup.SettingsFile));
  CheckSnapshotType(type);
  if (picture.Empty()) return;

  // A folder that cannot be made has been reported already; the file is not tried then.
  if (!folder.Made) return;
  std::string path = presets::NextSnapshotFile(folder.Folder, T_Movie_PLayer_FileName, type);
  QString error;
  if (!app::SaveSnapshot(picture, path, type, error)) {
    LogMessage(QStringLiteral("***Snapshot error: ") + error);
    platform::ReportWriteFailure(path, error.toStdString());
    return;
  }
  statusBar()->showMessage(QStringLiteral("快照已保存：%1").arg(Q(path)), 5000);
}

void TForm1::bsSkinButton23Click() {
  CheckSnapshotType(presets::ReadSnapshotType(platform::TIniFile(FSetup.SettingsFile)));
}

void TForm1::SnapshotTypeClick(TSnapshotType type) {
  presets::WriteSnapshotType(platform::TIniFile(FSetup.SettingsFile), type);
  CheckSnapshotType(type);
}

void TForm1::MenuItem1Click() {
  platform::Shell().Open(SnapshotFolder().Folder);
}

void TForm1::MenuItem2Click() {
  // Starts where the snapshots go now; reading it here repairs nothing.
  QString current = Q(platform::TIniFile(FSetup.SettingsFile)
                          .ReadString(presets::kSnapShotSection, presets::kSnapShotDirKey, ""));
  auto folder = app::Dialogs().ChooseFolder(this, QStringLiteral("选择输出目录"), current);
  if (folder)
    presets::WriteSnapshotFolder(platform::TIniFile(FSetup.SettingsFile), folder->toStdString());
}

void TForm1::btnCaptureClick() {
  platform::TBitmap picture;
  FPlayer->CurrentFrame(picture);
  if (picture.Empty()) return;
  QString name = app::Dialogs().SavePicture(
      this, QStringLiteral("Bitmaps (*.bmp)|*.bmp|JPEG Image File |*.jpg;*.jpeg"),
      QStringLiteral("bmp"));
  if (name.isEmpty()) return;
  TSnapshotType type = name.endsWith(".bmp", Qt::CaseInsensitive) ? presets::stBMP : presets::stJPG;
  QString error;
  if (!app::SaveSnapshot(picture, name.toStdString(), type, error))
    platform::ReportWriteFailure(name.toStdString(), error.toStdString());
}

void TForm1::chkPreviewClick() {
  FEngine->SetPreview(chkPreview->isChecked());
}
