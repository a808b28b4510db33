// The live preview of a running conversion: a small always-on-top tool window, centred, whose
// client area is the picture and whose caption is the picture's time. The converter paints
// through TQtPreviewer on its own thread; the window lives on the user-interface thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>

#include "media/Previewer.h"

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
