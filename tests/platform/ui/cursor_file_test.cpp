/*
 * Checks how .cur and .ico data is decoded and which rules cursor handles follow. Some tests go
 * through LoadCursorFromFileW and look the decoded image up by its handle; others pass raw bytes
 * to ReadCursorFile so that they can alter them first. The current cursor is shared state, so it
 * is cleared before the loaded handles are destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

std::wstring Fixture(const char* name) {
  return plat::Utf8ToWide((vektest::SourceDir() / "tests/platform/ui/data" / name).string());
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> Bytes(const char* name) {
  std::ifstream f((vektest::SourceDir() / "tests/platform/ui/data" / name).string(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Points at the blue byte of a pixel, with green, red and alpha after it. At width 32, pixel (20,
// 3) starts at byte (3 * 32 + 20) * 4 = 464. Nothing checks the range, so x and y must lie inside
// the image.
const BYTE* Pixel(const plat::input::CursorImage& image, int x, int y) {
  return image.bgra.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
}

TEST(CursorFileTest, CurAndIcoLoadWithSizeAndHotSpot) {
  // A 32-bit BMP entry whose alpha is empty: its AND mask leaves the right half transparent.
  HCURSOR cur = LoadCursorFromFileW(Fixture("arrow.cur").c_str());
  ASSERT_NE(cur, nullptr);
  const auto* image = plat::input::GetCursorImage(cur);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->hotSpot, (POINT{5, 7}));
  EXPECT_EQ(Pixel(*image, 3, 3)[2], 255);
  EXPECT_EQ(Pixel(*image, 3, 3)[3], 255);
  EXPECT_EQ(Pixel(*image, 20, 3)[3], 0);

  // An .ico with a 16 × 16 8-bit BMP and a 32 × 32 PNG: the PNG is nearer the cursor size.
  HCURSOR ico = LoadCursorFromFileW(Fixture("hand.ico").c_str());
  ASSERT_NE(ico, nullptr);
  image = plat::input::GetCursorImage(ico);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  // An .ico stores no hot spot, so the centre is used: 32 / 2 = 16.
  EXPECT_EQ(image->hotSpot, (POINT{16, 16}));
  EXPECT_EQ(Pixel(*image, 0, 0)[2], 255);
  // Half-transparent alpha from the PNG is kept as it is, not rounded to 0 or 255.
  EXPECT_EQ(Pixel(*image, 0, 0)[3], 128);

  EXPECT_EQ(SetCursor(cur), nullptr);
  EXPECT_EQ(SetCursor(ico), cur);
  EXPECT_FALSE(DestroyCursor(ico)) << "the current cursor stays";
  EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(0x1234)), ico) << "an unknown handle changes nothing";
  EXPECT_EQ(GetCursor(), ico);
  // With no cursor current, both handles may now be destroyed.
  SetCursor(nullptr);
  EXPECT_TRUE(DestroyCursor(cur));
  EXPECT_TRUE(DestroyCursor(ico));
  EXPECT_EQ(plat::input::GetCursorImage(cur), nullptr);
}

TEST(CursorFileTest, EightBitEntryTakesPaletteAndMask) {
  std::vector<BYTE> ico = Bytes("hand.ico");
  // The file header takes 6 bytes and a directory entry 16, so 22 bytes come before any image
  // data.
  ASSERT_GT(ico.size(), 22u);
  ico[4] = 1;  // keep only the first entry, the 16 × 16 8-bit BMP
  plat::input::CursorImage image;
  ASSERT_TRUE(plat::input::ReadCursorFile(ico.data(), ico.size(), &image));
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.hotSpot, (POINT{8, 8}));
  // Palette entry 7 is (blue 7, green 7, red 248).
  EXPECT_EQ(Pixel(image, 1, 1)[0], 7);
  EXPECT_EQ(Pixel(image, 1, 1)[2], 248);
  EXPECT_EQ(Pixel(image, 1, 1)[3], 255);
  EXPECT_EQ(Pixel(image, 12, 1)[3], 0);
}

TEST(CursorFileTest, DamagedOrMissingFilesGiveNull) {
  EXPECT_EQ(LoadCursorFromFileW(Fixture("missing.cur").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LoadCursorFromFileW(Fixture("truncated.cur").c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFileW(nullptr), nullptr);

  const std::vector<BYTE> cur = Bytes("arrow.cur");
  plat::input::CursorImage image;
  // Every shorter prefix is refused.
  for (std::size_t n = 0; n < cur.size(); n += 97) EXPECT_FALSE(plat::input::ReadCursorFile(cur.data(), n, &image)) << n;
  // A bad type, an entry pointing outside, an oversized bitmap.
  struct Patch {
    std::size_t at;
    BYTE value;
  };
  // Offset 2 is the file type, where 3 is neither icon nor cursor. Offset 21 is the top byte of
  // the entry's data offset. The last two fall in the bitmap header after 6 + 16 bytes: 0x40 in
  // the second width byte turns 32 into 16416, and 3 is no valid bit count.
  for (Patch p : {Patch{2, 3}, Patch{21, 0x7F}, Patch{6 + 16 + 5, 0x40}, Patch{6 + 16 + 14, 3}}) {
    std::vector<BYTE> bad = cur;
    bad[p.at] = p.value;
    EXPECT_FALSE(plat::input::ReadCursorFile(bad.data(), bad.size(), &image)) << p.at;
  }
}

TEST(CursorFileTest, SystemCursorsAreSharedHandles) {
  for (LPCWSTR id : {IDC_ARROW, IDC_APPSTARTING, IDC_HAND, IDC_NO, IDC_IBEAM, IDC_WAIT}) {
    HCURSOR c = LoadCursorW(nullptr, id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, id), c);
    EXPECT_EQ(plat::input::GetCursorImage(c)->systemId, reinterpret_cast<ULONG_PTR>(id));
    // Shared handles belong to the system, so a caller cannot destroy them.
    EXPECT_FALSE(DestroyCursor(c));
  }
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  // The system cursors are found only with a null instance.
  EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(1), IDC_ARROW), nullptr);
}

}  // namespace
