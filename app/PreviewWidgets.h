// The preview area's own widgets: the video panel the player draws into, and the position slider
// that reports the mouse going down and up on it.
#pragma once

#include <QSlider>
#include <QWidget>

// A native child window. While the player draws into it Qt paints nothing there, so the player's
// picture is never painted over; otherwise it is plain black.
class TVideoPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TVideoPanel(QWidget* parent = nullptr);

  void SetPlayerDrawing(bool on);
  bool PlayerDrawing() const { return FPlayerDrawing; }
  QPaintEngine* paintEngine() const override;

 signals:
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool FPlayerDrawing = false;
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
