// The live preview of a running conversion: a small always-on-top tool window beside the main
// window, whose client area is the picture (made smaller to fit half the screen) and whose
// caption is the picture's time. The converter paints
// through TQtPreviewer on its own thread; the window lives on the user-interface thread.
#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <memory>

#include "media/Previewer.h"

// The picture's size in the window: within half the available area each way, its aspect kept,
// never enlarged.
QSize PreviewPictureSize(QSize picture, QSize available);
// Where the window's frame goes: beside the main window's frame `main` (right of it, else left of
// it) where the available area has room, level with its top; otherwise the available area's
// bottom right corner. `frame` is the window frame around `size`.
QPoint PreviewWindowPlace(QSize size, const QRect& main, const QRect& available, QMargins frame);

// The window. Closing it tells its previewer to stop; dragging the picture moves it.
class TPreviewForm : public QWidget {
 public:
  explicit TPreviewForm(std::shared_ptr<std::atomic<bool>> closed);
  void ShowPicture(const QImage& picture, int64_t pts);
  // "%.2d:%.2d:%.2d.%.3d" of a time in microseconds.
  static QString Caption(int64_t pts);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Size and place for pictures of this size.
  void Fit(QSize picture);

  std::shared_ptr<std::atomic<bool>> FClosed;
  QImage FPicture;
  QPoint FDragOffset;
};

class TQtPreviewer : public TPreviewer {
 public:
  TQtPreviewer();
  // Hands the window to the user-interface thread to be destroyed there.
  ~TQtPreviewer() override;
  // Blocks the converting thread until the picture is shown; false once the user closed the
  // window.
  bool PaintFrame(platform::TBitmap* ABitmap, int AFrameNumber, int64_t APTS) override;

 private:
  std::shared_ptr<std::atomic<bool>> FClosed;
  TPreviewForm* FForm = nullptr;  // created on the first picture, on the user-interface thread
};

// Lets every conversion preview through a TQtPreviewer (nullptr-safe to call at exit).
void InstallLivePreview(bool on);
