#include "app/WindowFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace app {

namespace {

QScreen* ScreenOf(QWidget* window) {
  QScreen* screen = window->screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

QMargins FrameOf(QWidget* window) {
  QRect frame = window->frameGeometry(), inner = window->geometry();
  QMargins real(inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom());
  // Before the window manager has framed the window both rectangles are the same.
  return real.isNull() && !window->isVisible() ? kAssumedFrame : real;
}

// Lets the panels scroll inside a window smaller than they were designed for.
void MakeCentralScrollable(QMainWindow* window) {
  if (qobject_cast<QScrollArea*>(window->centralWidget())) return;
  QWidget* inner = window->takeCentralWidget();
  if (!inner) return;
  auto* scroll = new QScrollArea(window);
  scroll->setObjectName("scrCentral");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(inner);
  window->setCentralWidget(scroll);
}

void Place(QMainWindow* window, QSize designed) {
  QScreen* screen = ScreenOf(window);
  if (!screen) {
    window->setFixedSize(designed);
    return;
  }
  QRect available = screen->availableGeometry();
  QMargins frame = FrameOf(window);
  QSize size = FittedSize(designed, available.size(), frame);
  if (size != designed) MakeCentralScrollable(window);
  window->setFixedSize(size);
  window->move(CentredPosition(size, available, frame));
}

// Centres the window once more when it is first shown, with its real frame.
class TRefitOnShow : public QObject {
 public:
  TRefitOnShow(QMainWindow* window, QSize designed) : QObject(window), FDesigned(designed) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      watched->removeEventFilter(this);
      auto* window = static_cast<QMainWindow*>(watched);
      // The window manager frames the window shortly after it is mapped.
      QTimer::singleShot(150, window, [window, designed = FDesigned] { Place(window, designed); });
    }
    return false;
  }

 private:
  QSize FDesigned;
};

QWidget* OwnerOf(QWidget* dialog) {
  if (QWidget* parent = dialog->parentWidget()) return parent->window();
  QWidget* active = QApplication::activeWindow();
  return active && active != dialog ? active : nullptr;
}

// Fits every dialog as it is shown, and once more when its frame is known (and after dialogs
// such as message boxes have sized themselves in their own show handling).
class TDialogFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    FitDialog(dialog);
    QPointer<QDialog> later(dialog);
    for (int ms : {0, 150})
      QTimer::singleShot(ms, dialog, [later] {
        if (later && later->isVisible()) FitDialog(later);
      });
    return false;
  }
};

}  // namespace

QSize FittedSize(QSize designed, QSize available, QMargins frame) {
  int width = available.width() - frame.left() - frame.right();
  int height = available.height() - frame.top() - frame.bottom();
  return {std::max(1, std::min(designed.width(), width)),
          std::max(1, std::min(designed.height(), height))};
}

QPoint CentredPosition(QSize size, const QRect& available, QMargins frame) {
  int outerWidth = size.width() + frame.left() + frame.right();
  int outerHeight = size.height() + frame.top() + frame.bottom();
  int left = available.left() + (available.width() - outerWidth) / 2;
  int top = available.top() + (available.height() - outerHeight) / 2;
  // The title bar stays reachable whatever happens.
  left = std::max(left, available.left());
  top = std::max(top, available.top());
  return {left, top};
}

void FitToScreen(QMainWindow* window, QSize designed) {
  Place(window, designed);
  new TRefitOnShow(window, designed);
}

}  // namespace app

namespace app {

QPoint CentredOn(QSize size, const QRect& owner, const QRect& available, QMargins frame) {
  int outerWidth = size.width() + frame.left() + frame.right();
  int outerHeight = size.height() + frame.top() + frame.bottom();
  QPoint centre = owner.isValid() ? owner.center() : available.center();
  int left = centre.x() - outerWidth / 2;
  int top = centre.y() - outerHeight / 2;
  // Inside the available area; where the dialog is larger, its title bar stays reachable.
  left = std::max(available.left(), std::min(left, available.right() + 1 - outerWidth));
  top = std::max(available.top(), std::min(top, available.bottom() + 1 - outerHeight));
  return {left, top};
}

void FitDialog(QWidget* dialog) {
  QWidget* owner = OwnerOf(dialog);
  QScreen* screen = owner ? owner->screen() : dialog->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect available = screen->availableGeometry();
  QMargins frame = FrameOf(dialog);
  QSize size = dialog->size();
  QSize fitted = FittedSize(size, available.size(), frame);
  if (fitted != size) {
    if (dialog->minimumSize() == dialog->maximumSize()) {
      dialog->setFixedSize(fitted);
    } else {
      dialog->setMinimumSize(dialog->minimumSize().boundedTo(fitted));
      dialog->resize(fitted);
    }
  }
  dialog->move(
      CentredOn(dialog->size(), owner ? owner->frameGeometry() : QRect(), available, frame));
}

void InstallDialogFit() {
  static QPointer<TDialogFit> installed;
  if (installed || !qApp) return;
  installed = new TDialogFit(qApp);
  qApp->installEventFilter(installed);
}

}  // namespace app
