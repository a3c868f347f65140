// The picture stream byte by byte, read back with python3's struct module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/com/shared_stream.h"
#include "renderer_host/picture_stream.h"
#include "tests/renderer_host/host_test_support.h"
#include "tests/support/test_support.h"

namespace {

using hosttest::PythonHeader;
using hosttest::StreamBytes;

// Paints the bitmap blue with a single red row at the top, so that the two colours show which way
// up the rows lie in the stream.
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
  // DeleteObject fails on a bitmap that is still selected into a device context, so the old one
  // goes back first.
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
  // A row takes 400 * 4 = 1600 bytes and 300 rows take 480000; the 48 bytes before them make
  // 480048. The second 0 is the sum of six unsigned header fields, so it proves that they are all
  // zero.
  EXPECT_EQ(PythonHeader(bytes, dir / "picture.bin"), "480048 40 400 300 1 32 0 0 480000\n");
  ASSERT_EQ(bytes.size(), 480048u);
  // The first row in the stream is the bottom one (blue); the last is the top one (red).
  EXPECT_EQ(bytes[48 + 0], 255);
  EXPECT_EQ(bytes[48 + 2], 0);
  // The last row begins at 48 + 478400 = 478448. Blue is the first byte of a pixel and red the
  // third.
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
  // 401 pixels of 2 bytes are 802 bytes, rounded up to 804. Seven such rows give the 5628 picture
  // bytes below; unpadded they would be 5614.
  EXPECT_EQ(vekc::PictureStride(401, 16), 804u);

  IStream* stream = nullptr;
  ASSERT_EQ(vekc::MakePictureStream(bitmap, &stream), S_OK);
  const std::vector<BYTE> bytes = StreamBytes(stream);
  stream->Release();
  DeleteObject(bitmap);

  vektest::TempDir dir;
  EXPECT_EQ(PythonHeader(bytes, dir / "picture.bin"), "5676 40 401 7 1 16 0 0 5628\n");
}

TEST(PictureStream, PictureOf5By3IsHeaderAndBottomUpRowsInSharedMemory) {
  plat::gecko::Picture picture;
  picture.width = 5;
  picture.height = 3;
  // Blue holds the pixel's index and green the index plus 100, so a byte in the stream can be
  // traced back to its pixel.
  for (int i = 0; i < 15; ++i) picture.bgra.insert(picture.bgra.end(), {BYTE(i), BYTE(i + 100), 7, 255});
  IStream* stream = nullptr;
  ASSERT_EQ(vekc::MakePictureStream(picture, &stream), S_OK);
  // Made to cross to the client as its memory, read from the start.
  int fd = -1;
  // The position starts at 1 so that the 0 expected below must have been written by the call.
  std::uint64_t size = 0, position = 1;
  EXPECT_EQ(plat::com::detail::ShareStream(stream, 1u << 20, fd, size, position), S_OK);
  EXPECT_EQ(position, 0u);
  if (fd >= 0) ::close(fd);
  const std::vector<BYTE> bytes = StreamBytes(stream);
  stream->Release();

  vektest::TempDir dir;
  EXPECT_EQ(PythonHeader(bytes, dir / "picture.bin"), "108 40 5 3 1 32 0 0 60\n");
  ASSERT_EQ(bytes.size(), 108u);
  // Row 2 (pixels 10..14) first, row 0 last.
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 5; ++x) {
      // For the first pixel in the stream, row 0 and x 0, this gives 2 * 5 + 0 = 10, the left
      // pixel of the picture's bottom row.
      const int pixel = (2 - row) * 5 + x;
      const std::size_t at = 48 + static_cast<std::size_t>(row) * 20 + static_cast<std::size_t>(x) * 4;
      EXPECT_EQ(bytes[at], pixel);
      EXPECT_EQ(bytes[at + 1], pixel + 100);
    }

  // 59 bytes no longer match 5 * 3 * 4 = 60, and such a picture must be refused, as must an empty
  // one.
  plat::gecko::Picture torn = picture;
  torn.bgra.pop_back();
  for (const plat::gecko::Picture& bad : {plat::gecko::Picture{}, torn}) {
    // The non-null start value shows that a failure clears the out pointer and does not just leave
    // it alone.
    stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(vekc::MakePictureStream(bad, &stream), E_FAIL);
    EXPECT_EQ(stream, nullptr);
  }
  EXPECT_EQ(vekc::MakePictureStream(picture, nullptr), E_FAIL);
}

TEST(PictureStream, MissingBitmapOrOutPointerFails) {
  IStream* stream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(vekc::MakePictureStream(nullptr, &stream), E_FAIL);
  // The bitmap is valid, which leaves the null out pointer as the only cause of the failure.
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  EXPECT_EQ(vekc::MakePictureStream(bitmap, nullptr), E_FAIL);
  DeleteObject(bitmap);
}

}  // namespace
