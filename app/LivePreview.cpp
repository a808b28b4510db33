/*
 * Shows a running conversion's frames in a small tool window on the user-interface thread. The
 * converter calls TQtPreviewer::PaintFrame on its own thread, which copies the bitmap into a
 * QImage and, through platform::Synchronize, creates the TPreviewForm on the first picture and
 * hands it each picture. The form sizes itself with PreviewPictureSize and places itself with
 * PreviewWindowPlace when the first picture comes or the picture size changes. A shared atomic
 * flag, set by the form's closeEvent, makes later PaintFrame calls return false; the previewer's
 * destructor queues the form's deletion onto the application's event loop.
 */
#include "app/LivePreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/WindowFit.h"
#include "platform/MainThread.h"

TPreviewForm::TPreviewForm(std::shared_ptr<std::atomic<bool>> closed)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FClosed(std::move(closed)) {
  setObjectName("frmPreview");
  setAttribute(Qt::WA_ShowWithoutActivating);
}

QString TPreviewForm::Caption(int64_t pts) {
  // Negative times show as zero. Example: 3723456789 µs gives 3723456 ms, shown as "01:02:03.456".
  int64_t ms = pts < 0 ? 0 : pts / 1000;
  return QString::asprintf("%.2d:%.2d:%.2d.%.3d", static_cast<int>(ms / 3600000),
                           static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                           static_cast<int>(ms % 1000));
}

QSize PreviewPictureSize(QSize picture, QSize available) {
  // At least 1 each way, so scaling never targets a zero size. Example: 1920×1080 in 1600×900
  // gives half 800×450, and the picture is scaled to 800×450; a picture already within half is
  // returned unchanged.
  QSize half(std::max(1, available.width() / 2), std::max(1, available.height() / 2));
  if (picture.isEmpty() || (picture.width() <= half.width() && picture.height() <= half.height()))
    return picture;
  QSize fitted = picture.scaled(half, Qt::KeepAspectRatio);
  return fitted.expandedTo(QSize(1, 1));
}

QPoint PreviewWindowPlace(QSize size, const QRect& main, const QRect& available, QMargins frame) {
  int outerWidth = size.width() + frame.left() + frame.right();
  int outerHeight = size.height() + frame.top() + frame.bottom();
  // The frame positions that put the window flush with the available area's right and bottom
  // edges.
  int right = available.left() + available.width() - outerWidth;
  int bottom = available.top() + available.height() - outerHeight;
  // Level with the main window's top, raised so the bottom stays on screen, but never above the
  // available top.
  int top = std::max(available.top(), std::min(main.top(), bottom));
  // QRect::right() is left + width − 1, so +1 is the first column past the main frame.
  if (main.isValid() && main.right() + 1 <= right) return {main.right() + 1, top};
  if (main.isValid() && main.left() - outerWidth >= available.left())
    return {main.left() - outerWidth, top};
  // The max keeps a window larger than the area at its top left corner.
  return {std::max(available.left(), right), std::max(available.top(), bottom)};
}

namespace {

// The program's main window, when one is up.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

void TPreviewForm::Fit(QSize picture) {
  QWidget* main = MainWindow();
  QScreen* screen = main ? main->screen() : QApplication::primaryScreen();
  if (!screen) {
    setFixedSize(picture);
    return;
  }
  QRect available = screen->availableGeometry();
  setFixedSize(PreviewPictureSize(picture, available.size()));
  move(PreviewWindowPlace(size(), main ? main->frameGeometry() : QRect(), available,
                          app::kAssumedFrame));
}

void TPreviewForm::ShowPicture(const QImage& picture, int64_t pts) {
  bool first = FPicture.isNull();
  // Refitting only on the first picture or a size change keeps a window the user dragged where it
  // is.
  bool resized = !first && FPicture.size() != picture.size();
  FPicture = picture;
  if (first || resized) Fit(picture.size());
  if (first) show();
  setWindowTitle(Caption(pts));
  update();
}

void TPreviewForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), FPicture);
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
  // The QImage wraps the bitmap's bytes without copying them.
  QImage picture(ABitmap->Bits(), ABitmap->Width(), ABitmap->Height(), ABitmap->Stride(),
                 QImage::Format_BGR888);
  picture = picture.copy();  // the converter reuses its bitmap
  platform::Synchronize([&] {
    // Checked again here: the window may have been closed after the check above.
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
