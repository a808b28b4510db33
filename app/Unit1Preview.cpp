// The main window's side of the preview area "视频预览": its widgets built (the video panel the
// player draws into, the position slider, play, pause, stop, mute, the snapshots' button and
// menu) and wired to the preview controller (app/PreviewController.h), and the handlers that
// forward to it.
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
#include <QVBoxLayout>

#include <functional>

#include "app/AppIcons.h"
#include "app/PreviewController.h"
#include "app/PreviewWidgets.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"

using presets::TSnapshotType;

namespace {

// Hands a left-button press on a control to a handler; the press goes no further.
class TLeftPressFilter : public QObject {
 public:
  // The filter is parented to the watched control, so it is deleted along with that control.
  TLeftPressFilter(QObject* parent, std::function<void()> handler)
      : QObject(parent), FHandler(std::move(handler)) {}

 protected:
  // Only a left-button press is taken. Right presses, releases and all other events pass on.
  // Because the press is consumed, the button never sees a full press and release, so its clicked
  // signal fires only from the keyboard.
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
// Drawn at 36×36 and shown at the buttons' 18×18 icon size. The stop square spans 7 to 29, leaving
// a 7-pixel margin on each side. The pause bars start at x 8 and x 21, so they are 7 wide with a
// 6-pixel gap between them. The play triangle's tip sits at y 18, halfway down.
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

// Preview buttons take no keyboard focus. Clicking them leaves the focus where it was.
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
  // The video panel gets stretch 1, so it takes all the spare height. Its minimum is 200×124.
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
  // Arrow keys move the slider 5 units at a time.
  bsSkinSlider1->setSingleStep(5);
  lblPreviewTime = new QLabel(bsSkinPanel3);
  lblPreviewTime->setObjectName("lblPreviewTime");
  QFont small = lblPreviewTime->font();
  // The time label uses 85% of the default point size; for example, 10 pt becomes 8.5 pt.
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
  // Both mute buttons carry the tooltip "静音". Button16 mutes, and button20, shown only while
  // muted, unmutes.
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
  // The stretch keeps play, pause, stop and the mute buttons on the left and pushes the snapshot
  // and settings buttons to the right edge.
  buttons->addStretch(1);
  buttons->addWidget(bsSkinButton22);
  buttons->addWidget(bsSkinButton23);
  layout->addLayout(buttons);
  // The mute-off button takes the mute-on button's place while muted.
  bsSkinButton20->hide();

  // The snapshot menu must exist before ConnectPreview connects its items.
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
  // One checkable item per snapshot type, in enum order. The array index equals the enum value,
  // which ConnectPreview relies on when it maps an item back to its type. The exclusive group
  // keeps exactly one item checked.
  for (int t = 0; t < presets::kSnapshotTypeCount; ++t) {
    const auto& info = presets::SnapshotTypeInfo(static_cast<TSnapshotType>(t));
    QAction* item = N27->addAction(QString::fromUtf8(info.Caption));
    item->setObjectName(info.MenuName);
    item->setCheckable(true);
    FSnapshotTypes->addAction(item);
    FSnapshotTypeItems[t] = item;
  }
  // BMP is checked until the controller marks the stored type, which it does each time the menu
  // opens.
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
    // The controls sit off-screen, hidden and out of the tab order. They can still be driven
    // through their signals.
    w->setGeometry(-1000, -1000, 80, 24);
    w->setFocusPolicy(Qt::NoFocus);
    w->hide();
  }
}

// Needs the central widget in place: centralWidget() is dereferenced without a check.
void TForm1::FillScreenList() {
  // "Panel6" first, then the window's own controls in tab order.
  cboScreens->clear();
  cboScreens->addItem(QStringLiteral("Panel6"));
  QWidget* central = centralWidget();
  // The focus chain is circular. The walk stops on returning to the central widget, or on a null
  // link. Only direct children of the central widget with an object name are listed.
  for (QWidget* w = central->nextInFocusChain(); w && w != central; w = w->nextInFocusChain())
    if (w->parentWidget() == central && !w->objectName().isEmpty())
      cboScreens->addItem(w->objectName());
  cboScreens->setCurrentIndex(0);
}

void TForm1::ConnectPreview() {
  using app::TPreviewController;
  TPreviewController* preview = FPreview.get();
  connect(bsSkinButton13, &QToolButton::clicked, preview, &TPreviewController::Play);
  connect(bsSkinButton14, &QToolButton::clicked, preview, &TPreviewController::Pause);
  // The stop button is wired to Rewind.
  connect(bsSkinButton15, &QToolButton::clicked, preview, &TPreviewController::Rewind);
  connect(bsSkinButton16, &QToolButton::clicked, preview, &TPreviewController::Mute);
  connect(bsSkinButton20, &QToolButton::clicked, preview, &TPreviewController::Unmute);
  connect(bsSkinButton22, &QToolButton::clicked, preview, &TPreviewController::TakeSnapshot);
  connect(bsSkinSlider1, &TSkinSlider::MouseDown, preview, &TPreviewController::SliderDown);
  connect(bsSkinSlider1, &TSkinSlider::MouseUp, preview, &TPreviewController::SliderUp);
  // valueChanged also fires when the controller itself moves the slider, not only on a drag.
  connect(bsSkinSlider1, &QSlider::valueChanged, preview, &TPreviewController::SliderMoved);
  // The settings button opens its menu on the press, at the mouse; from the keyboard under the
  // button.
  bsSkinButton23->installEventFilter(new TLeftPressFilter(bsSkinButton23, [this] {
    FPreview->ShowSnapshotType();
    bsSkinPopupMenu2->popup(QCursor::pos());
  }));
  connect(bsSkinButton23, &QToolButton::clicked, this, [this] {
    FPreview->ShowSnapshotType();
    // A keyboard click opens the menu at the button's bottom-left corner, which is (0, height)
    // mapped to screen coordinates.
    bsSkinPopupMenu2->popup(bsSkinButton23->mapToGlobal(QPoint(0, bsSkinButton23->height())));
  });
  connect(MenuItem1, &QAction::triggered, preview, &TPreviewController::OpenSnapshotFolder);
  connect(MenuItem2, &QAction::triggered, preview, &TPreviewController::ChooseSnapshotFolder);
  for (int t = 0; t < presets::kSnapshotTypeCount; ++t)
    connect(FSnapshotTypeItems[t], &QAction::triggered, preview,
            [preview, t] { preview->SetSnapshotType(static_cast<TSnapshotType>(t)); });
  connect(btnCapture, &QPushButton::clicked, preview, &TPreviewController::CaptureToFile);
  connect(chkPreview, &QCheckBox::clicked, preview, &TPreviewController::LivePreviewClicked);
  // The player draws into Panel6. A resize moves its picture, and an expose repaints it.
  connect(Panel6, &TVideoPanel::Resized, this, [this] { FPlayer->UpdateScreenPosition(); });
  connect(Panel6, &TVideoPanel::Exposed, this, [this] { FPlayer->RedrawScreen(); });
  // The player's events are attached only after the controls are wired.
  FPreview->AttachPlayerEvents();
}

// ---------------------------------------------------------------------------------------------
// Forwards

const std::string& TForm1::PreviewFile() const {
  return FPreview->File();
}

void TForm1::SetPreviewFile(const std::string& fileName) {
  FPreview->SetFile(fileName);
}

int64_t TForm1::PreviewDuration() const {
  return FPreview->Duration();
}

const QString& TForm1::SliderState() const {
  return FPreview->SliderState();
}

void TForm1::Button31Click() {
  FPreview->OpenPaused();
}

void TForm1::bsSkinButton13Click() {
  FPreview->Play();
}

void TForm1::bsSkinButton14Click() {
  FPreview->Pause();
}

void TForm1::bsSkinButton15Click() {
  FPreview->Rewind();
}

void TForm1::bsSkinButton16Click() {
  FPreview->Mute();
}

void TForm1::bsSkinButton20Click() {
  FPreview->Unmute();
}

void TForm1::bsSkinSlider1MouseDown() {
  FPreview->SliderDown();
}

void TForm1::bsSkinSlider1MouseUp() {
  FPreview->SliderUp();
}

void TForm1::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                              int& screenHeight) {
  // screenWidth and screenHeight are passed by reference, so the size the controller sets goes
  // back to the player's caller.
  FPreview->FileOpened(duration, frameWidth, frameHeight, screenWidth, screenHeight);
}

void TForm1::FFPlayerPosition(int64_t pts) {
  FPreview->PositionChanged(pts);
}

void TForm1::FFPlayerState(app::TPreviewState state) {
  FPreview->StateChanged(state);
}

void TForm1::bsSkinButton22Click() {
  FPreview->TakeSnapshot();
}

void TForm1::bsSkinButton23Click() {
  // Unlike the button itself, this handler only marks the snapshot type and does not open the
  // menu.
  FPreview->ShowSnapshotType();
}

void TForm1::SnapshotTypeClick(TSnapshotType type) {
  FPreview->SetSnapshotType(type);
}

void TForm1::MenuItem1Click() {
  FPreview->OpenSnapshotFolder();
}

void TForm1::MenuItem2Click() {
  FPreview->ChooseSnapshotFolder();
}

void TForm1::btnCaptureClick() {
  FPreview->CaptureToFile();
}

void TForm1::chkPreviewClick() {
  FPreview->LivePreviewClicked();
}
