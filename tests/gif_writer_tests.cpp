// GIF snapshots written with the FFmpeg libraries, read back by the FFmpeg tools.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/FFmpegLoader.h"
#include "media/GifWriter.h"
#include "tests/support/TestSupport.h"

using testsupport::DecodePicture;
using testsupport::TTempDir;

namespace {

// Left half red, right half blue, a green square in the top-left corner.
void Paint(platform::TBitmap& picture) {
  const int width = picture.Width(), height = picture.Height();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The 8×8 green square is tested first, so it covers the corner of the red half.
      if (x < 8 && y < 8)
        picture.SetPixel(x, y, 0, 255, 0);
      else if (x < width / 2)
        picture.SetPixel(x, y, 255, 0, 0);
      else
        picture.SetPixel(x, y, 0, 0, 255);
    }
}

// Bitmaps hold a lock and cannot be returned by value.
struct TTestPicture {
  platform::TBitmap Bitmap;
  TTestPicture(int width, int height) : Bitmap(width, height) { Paint(Bitmap); }
};

class GifWriter : public ::testing::Test {
 protected:
  // The engine libraries load once for the whole suite, and a failed load stops every test in it.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kEngineLibraries)); }
  void SetUp() override {
    // Each test reads its GIF back with the ffmpeg tools, so without them the test is skipped
    // rather than failed.
    if (!testsupport::HaveFFmpegTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  TTempDir FDir;
};

}  // namespace

TEST_F(GifWriter, PictureOfOddSizeKeepsSizeAndColours) {
  // The 33×17 case probes (2,2) as green, (8,15) as red because 8 < 33/2 = 16, and (31,8) as blue;
  // 64×48 probes (16,46) and (62,24).
  for (auto [w, h] : {std::pair{64, 48}, std::pair{33, 17}}) {
    SCOPED_TRACE(w);
    std::string path = FDir.File("片段_" + std::to_string(w) + ".gif");
    std::string error;
    // The temporary picture lives until the end of this full expression, so it outlasts the save.
    ASSERT_TRUE(media::SaveBitmapAsGif(TTestPicture(w, h).Bitmap, path, error)) << error;
    auto picture = DecodePicture(path);
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.Codec, "gif");
    EXPECT_EQ(picture.Width, w);
    EXPECT_EQ(picture.Height, h);
    EXPECT_EQ(picture.Pixel(2, 2), 0x00FF00u);
    EXPECT_EQ(picture.Pixel(w / 4, h - 2), 0xFF0000u);
    EXPECT_EQ(picture.Pixel(w - 2, h / 2), 0x0000FFu);
    // A successful save leaves no file named after the path plus ".part".
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  }
}

TEST_F(GifWriter, ReplacesAnExistingFile) {
  std::string path = FDir.File("a.gif");
  testsupport::WriteFile(path, "old content");
  std::string error;
  ASSERT_TRUE(media::SaveBitmapAsGif(TTestPicture(16, 16).Bitmap, path, error)) << error;
  EXPECT_EQ(DecodePicture(path).Width, 16);
}

TEST_F(GifWriter, FailuresSayWhyAndLeaveNothing) {
  std::string error;
  // A default-constructed bitmap must fail with a reason, and no file may be created.
  EXPECT_FALSE(media::SaveBitmapAsGif(platform::TBitmap(), FDir.File("empty.gif"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(FDir.File("empty.gif")));

  error.clear();
  std::string path = FDir.File("no-such-folder/a.gif");
  EXPECT_FALSE(media::SaveBitmapAsGif(TTestPicture(16, 16).Bitmap, path, error));
  // The error text has to name the path that could not be written.
  EXPECT_NE(error.find(path), std::string::npos) << error;
}
