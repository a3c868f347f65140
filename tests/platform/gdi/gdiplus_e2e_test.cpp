// GDI+ image files read back by an independent reader (Python's zlib and struct, no imaging
// library): straight-alpha pixels saved as PNG and BMP come back as written.
#include "platform/gdi/gdiplus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/platform/d3d8/run_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace Gdiplus;

TEST(GdiplusFileCheckTest, SavedPngAndBmpReadByAnIndependentReader) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  const std::string script = (vektest::SourceDir() / "tests/platform/image/image_check.py").string();
  vektest::TempDir dir;
  // 3 x 2, straight alpha.
  const ARGB pixels[2][3] = {{0x80FF0000, 0xFF00FF00, 0xC0123456}, {0xFFFFFFFF, 0x80808080, 0xFF000000}};
  Bitmap b(3, 2, PixelFormat32bppARGB);
  BitmapData data;
  ASSERT_EQ(b.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) static_cast<ARGB*>(static_cast<void*>(static_cast<BYTE*>(data.Scan0) + data.Stride * y))[x] = pixels[y][x];
  ASSERT_EQ(b.UnlockBits(&data), Ok);
  for (const auto& [name, clsid] : {std::pair{"out.png", &CLSID_VekPngEncoder}, std::pair{"out.bmp", &CLSID_VekBmpEncoder}}) {
    const std::filesystem::path path = dir / name;
    ASSERT_EQ(b.Save(path.wstring().c_str(), clsid), Ok);
    const d3d8gltest::Finished read = d3d8gltest::RunProcess({"python3", script, path.string()}, {}, {});
    ASSERT_EQ(read.status, 0) << read.output;
    // "3 2" then a line a row of "b,g,r,a"; colours within one unit of premultiplied rounding.
    std::istringstream lines(read.output);
    int width = 0, height = 0;
    lines >> width >> height;
    ASSERT_EQ(width, 3) << read.output;
    ASSERT_EQ(height, 2) << read.output;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        int c[4];
        char comma;
        lines >> c[0] >> comma >> c[1] >> comma >> c[2] >> comma >> c[3];
        const ARGB p = pixels[y][x];
        EXPECT_EQ(c[3], int(p >> 24)) << name << " " << x << "," << y;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], int((p >> (8 * i)) & 0xFF), 1) << name << " " << x << "," << y;
      }
    }
  }
  GdiplusShutdown(token);
}

}  // namespace
