// The picture stream byte by byte, read back with python3's struct module.
#include <gtest/gtest.h>

#include <cstring>

#include "renderer_host/picture_stream.h"
#include "tests/renderer_host/host_test_support.h"
#include "tests/support/test_support.h"

namespace {

using hosttest::PythonHeader;
using hosttest::StreamBytes;

TEST(PictureStream, ScreenBitmapOf400By300IsHeaderAndBottomUpRows) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 400, 300};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(memory, &all, blue);
  RECT topRow{0, 0, 400, 1};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(memory, &topRow, red);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  IStream* stream = nullptr;
  ASSERT_EQ(vekc::MakePictureStream(bitmap, &stream), S_OK);
  ASSERT_NE(stream, nullptr);
  const std::vector<BYTE> bytes = StreamBytes(stream);
  stream->Release();
  DeleteObject(bitmap);
  DeleteObject(blue);
  DeleteObject(red);

  vektest::TempDir dir;
  EXPECT_EQ(PythonHeader(bytes, dir / "picture.bin"), "480048 40 400 300 1 32 0 0 480000\n");
  ASSERT_EQ(bytes.size(), 480048u);
  // The first row in the stream is the bottom one (blue); the last is the top one (red).
  EXPECT_EQ(bytes[48 + 0], 255);
  EXPECT_EQ(bytes[48 + 2], 0);
  const std::size_t lastRow = 48 + 299 * 1600;
  EXPECT_EQ(bytes[lastRow + 0], 0);
  EXPECT_EQ(bytes[lastRow + 2], 255);
}

TEST(PictureStream, SixteenBitBitmapRowsArePaddedToFourBytes) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 401;
  info.bmiHeader.biHeight = 7;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(vekc::PictureStride(401, 16), 804u);

  IStream* stream = nullptr;
  ASSERT_EQ(vekc::MakePictureStream(bitmap, &stream), S_OK);
  const std::vector<BYTE> bytes = StreamBytes(stream);
  stream->Release();
  DeleteObject(bitmap);

  vektest::TempDir dir;
  EXPECT_EQ(PythonHeader(bytes, dir / "picture.bin"), "5676 40 401 7 1 16 0 0 5628\n");
}

TEST(PictureStream, MissingBitmapOrOutPointerFails) {
  IStream* stream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(vekc::MakePictureStream(nullptr, &stream), E_FAIL);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  EXPECT_EQ(vekc::MakePictureStream(bitmap, nullptr), E_FAIL);
  DeleteObject(bitmap);
}

}  // namespace
