// Writes a picture as a GIF file with the FFmpeg libraries the program has loaded: a palette made
// for the picture by the filters "palettegen" and "paletteuse", then the GIF encoder, whose one
// packet is a whole GIF file. Qt has no GIF writer; this keeps GIF free of a further library.
#pragma once

#include <string>

#include "platform/Bitmap.h"

namespace media {

// Saves `picture` to `path` (replaced when it exists; written under a temporary name first, so
// a failed save leaves no partial file). Needs the codec, filter and util libraries loaded.
// False with the reason in `error` on any failure; never throws.
bool SaveBitmapAsGif(const platform::TBitmap& picture, const std::string& path, std::string& error);

}  // namespace media
