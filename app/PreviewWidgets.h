// The preview area's own widgets: the video panel the player draws into, and the position slider
// that reports the mouse going down and up on it.
#pragma once

#include <QSlider>
#include <QWidget>

// A native child window. While the player draws into it Qt paints nothing there, so the player's
// picture is never painted over; otherwise it is plain black. The window system keeps no copy of
// what the player drew: whenever the window is uncovered, or moved along with a scrolled parent,
// the panel asks for the picture again (Exposed).
class TVideoPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TVideoPanel(QWidget* parent = nullptr);

  void SetPlayerDrawing(bool on);
  bool PlayerDrawing() const { return FPlayerDrawing; }
  QPaintEngine* paintEngine() const override;

 signals:
  void Resized();
  // While the player draws: its picture must be drawn again.
  void Exposed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Watches the panel's window for exposes and its ancestors for moves.
  void Watch();
  void AskRedrawSoon();

  bool FPlayerDrawing = false;
  bool FRedrawAsked = false;
};

// A slider whose groove jumps to the clicked place, and which reports the left mouse button going
// down and coming up after its own handling, so the value is the new one.
class TSkinSlider : public QSlider {
  Q_OBJECT

 public:
  explicit TSkinSlider(QWidget* parent = nullptr);

 signals:
  void MouseDown();
  void MouseUp();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};
