#include "app/PreviewWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWindow>

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TVideoPanel::SetPlayerDrawing(bool on) {
  if (on == FPlayerDrawing) return;
  FPlayerDrawing = on;
  setAttribute(Qt::WA_PaintOnScreen, on);
  setUpdatesEnabled(!on);
  if (on)
    Watch();
  else
    repaint();
}

void TVideoPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Watch();
}

void TVideoPanel::Watch() {
  // Installing a filter twice keeps one; a parent added later (a scroll area around the window's
  // panels) is picked up at the next showing or playback.
  if (QWindow* window = windowHandle()) window->installEventFilter(this);
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    w->installEventFilter(this);
    if (w->isWindow()) break;
  }
}

bool TVideoPanel::eventFilter(QObject* watched, QEvent* event) {
  if (FPlayerDrawing) {
    if (event->type() == QEvent::Expose && watched == windowHandle())
      emit Exposed();
    else if (event->type() == QEvent::Move && watched != windowHandle())
      AskRedrawSoon();
  }
  return QWidget::eventFilter(watched, event);
}

void TVideoPanel::AskRedrawSoon() {
  // After the move has reached the window system; the expose that follows asks again.
  if (FRedrawAsked) return;
  FRedrawAsked = true;
  QTimer::singleShot(0, this, [this] {
    FRedrawAsked = false;
    if (FPlayerDrawing) emit Exposed();
  });
}

QPaintEngine* TVideoPanel::paintEngine() const {
  return FPlayerDrawing ? nullptr : QWidget::paintEngine();
}

void TVideoPanel::paintEvent(QPaintEvent*) {
  if (FPlayerDrawing) return;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void TVideoPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resized();
}

TSkinSlider::TSkinSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::NoFocus);
}

void TSkinSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QSlider::mousePressEvent(event);
  QStyleOptionSlider option;
  initStyleOption(&option);
  QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  QPoint at = event->position().toPoint();
  if (!handle.contains(at)) {
    // Centre the handle on the click, then let the slider take the handle as if it were pressed.
    QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    int span = groove.width() - handle.width();
    int pos = at.x() - groove.x() - handle.width() / 2;
    setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span, option.upsideDown));
  }
  QSlider::mousePressEvent(event);
  emit MouseDown();
}

void TSkinSlider::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit MouseUp();
}
