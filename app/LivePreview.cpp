#include "app/LivePreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "platform/MainThread.h"

TPreviewForm::TPreviewForm(std::shared_ptr<std::atomic<bool>> closed)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FClosed(std::move(closed)) {
  setObjectName("frmPreview");
  setAttribute(Qt::WA_ShowWithoutActivating);
}

QString TPreviewForm::Caption(int64_t pts) {
  int64_t ms = pts < 0 ? 0 : pts / 1000;
  return QString::asprintf("%.2d:%.2d:%.2d.%.3d", static_cast<int>(ms / 3600000),
                           static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                           static_cast<int>(ms % 1000));
}

void TPreviewForm::ShowPicture(const QImage& picture, int64_t pts) {
  bool first = FPicture.isNull();
  FPicture = picture;
  if (first || size() != picture.size()) setFixedSize(picture.size());
  if (first) {
    if (QScreen* screen = QApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    show();
  }
  setWindowTitle(Caption(pts));
  update();
}

void TPreviewForm::paintEvent(QPaintEvent*) {
  QPainter(this).drawImage(0, 0, FPicture);
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  *FClosed = true;
  event->accept();
}

void TPreviewForm::mousePressEvent(QMouseEvent* event) {
  // Where the window's frame stands from the pointer: move() places the frame.
  if (event->button() == Qt::LeftButton)
    FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewForm::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - FDragOffset);
}

TQtPreviewer::TQtPreviewer() : FClosed(std::make_shared<std::atomic<bool>>(false)) {}

TQtPreviewer::~TQtPreviewer() {
  if (!FForm) return;
  // The converting thread does not wait for the user-interface thread here.
  TPreviewForm* form = FForm;
  if (qApp)
    QMetaObject::invokeMethod(
        qApp, [form] { delete form; }, Qt::QueuedConnection);
}

bool TQtPreviewer::PaintFrame(platform::TBitmap* ABitmap, int, int64_t APTS) {
  if (*FClosed) return false;
  if (!ABitmap || ABitmap->Empty()) return true;
  QImage picture(ABitmap->Bits(), ABitmap->Width(), ABitmap->Height(), ABitmap->Stride(),
                 QImage::Format_BGR888);
  picture = picture.copy();  // the converter reuses its bitmap
  platform::Synchronize([&] {
    if (*FClosed) return;
    if (!FForm) FForm = new TPreviewForm(FClosed);
    FForm->ShowPicture(picture, APTS);
  });
  return true;
}

void InstallLivePreview(bool on) {
  if (on)
    SetPreviewerFactory([] { return std::make_unique<TQtPreviewer>(); });
  else
    SetPreviewerFactory(nullptr);
}
