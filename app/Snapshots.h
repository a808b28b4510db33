// Saving a preview picture as a snapshot file: BMP, JPG and PNG through Qt's image writers, GIF
// through the FFmpeg libraries (media/GifWriter.h). A save goes to a temporary file that replaces
// the target only when complete.
#pragma once

#include <QImage>
#include <QString>

#include <string>

#include "platform/Bitmap.h"
#include "presets/SnapshotSettings.h"

namespace app {

// A copy of the bitmap as a Qt image (RGB888).
QImage ImageOfBitmap(const platform::TBitmap& picture);

// False with a reason a user can read in `error`.
bool SaveSnapshot(const platform::TBitmap& picture, const std::string& path,
                  presets::TSnapshotType type, QString& error);

}  // namespace app
