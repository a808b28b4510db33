/*
 * Writes a preview bitmap to a file. BMP, JPG and PNG go through a QImageWriter into a QSaveFile,
 * while GIF is handed to media::SaveBitmapAsGif. Every failure returns false with readable text in
 * `error`.
 */
#include "app/Snapshots.h"

#include <QImageWriter>
#include <QSaveFile>

#include "media/GifWriter.h"

namespace app {

namespace {

// Qt's writer per type; GIF has none.
const char* QtFormat(presets::TSnapshotType type) {
  // GIF has no Qt writer here, so it falls through to nullptr; SaveSnapshot handles GIF before
  // this function is ever reached.
  switch (type) {
    case presets::stBMP:
      return "bmp";
    case presets::stJPG:
      return "jpeg";
    case presets::stPNG:
      return "png";
    case presets::stGIF:
      break;
  }
  return nullptr;
}

}  // namespace

QImage ImageOfBitmap(const platform::TBitmap& picture) {
  if (picture.Empty()) return {};
  // This QImage wraps the bitmap's own bytes as BGR rows of the given stride. convertToFormat
  // builds a new RGB888 image, so the result does not point into the bitmap.
  QImage bgr(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(),
             QImage::Format_BGR888);
  return bgr.convertToFormat(QImage::Format_RGB888);
}

bool SaveSnapshot(const platform::TBitmap& picture, const std::string& path,
                  presets::TSnapshotType type, QString& error) {
  if (picture.Empty()) {
    error = QStringLiteral("没有可保存的画面");
    return false;
  }
  if (type == presets::stGIF) {
    std::string reason;
    if (media::SaveBitmapAsGif(picture, path, reason)) return true;
    error = QString::fromStdString(reason);
    return false;
  }
  // QSaveFile writes to a temporary file. cancelWriting after a failed write makes sure commit
  // never replaces the target, and commit can still fail while renaming.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  QImageWriter writer(&file, QtFormat(type));
  if (!writer.write(ImageOfBitmap(picture))) {
    error = writer.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace app
