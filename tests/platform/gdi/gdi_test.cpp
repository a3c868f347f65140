// GDI on cairo and pango: bits in and out in every DIB format, blits, fills, fonts and text.
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/window.h"

namespace {

// A positive height means bottom-up rows and a negative one top-down rows. The fields left at zero
// are valid for BI_RGB.
BITMAPINFO Info(int width, int height, int bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bits);
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// A 4 x 2 bitmap: top row red, green, blue, white; bottom row black, grey 0x80, (8, 16, 24), yellow.
HBITMAP KnownBitmap() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, 4, 2);
  HGDIOBJ old = SelectObject(dc, bm);
  const COLORREF colors[2][4] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)},
                                 {RGB(0, 0, 0), RGB(0x80, 0x80, 0x80), RGB(8, 16, 24), RGB(255, 255, 0)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, colors[y][x]);
  // The bitmap is taken out of the DC before the DC is deleted, so the caller gets one that no DC
  // holds. The caller must delete it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

TEST(GdiBitsTest, GetDIBitsSixteenBitBottomUp) {
  HBITMAP bm = KnownBitmap();
  BITMAPINFO bi = Info(4, 2, 16);
  WORD words[8] = {};
  // A row is 4 pixels of 2 bytes, already a multiple of 4 bytes, so there is no padding and the
  // eight words lie side by side.
  ASSERT_EQ(GetDIBits(nullptr, bm, 0, 2, words, &bi, DIB_RGB_COLORS), 2);
  // X1R5G5B5, bottom row first: black, grey (16,16,16), (1,2,3), yellow (31,31,0); then red,
  // green, blue, white.
  const WORD expected[8] = {0x0000, 0x4210, 0x0443, 0x7FE0, 0x7C00, 0x03E0, 0x001F, 0x7FFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], expected[i]) << i;
  DeleteObject(bm);
}

TEST(GdiBitsTest, EveryDepthAndRowOrderRoundTrips) {
  HBITMAP bm = KnownBitmap();
  for (int bits : {16, 24, 32}) {
    for (int height : {2, -2}) {
      BITMAPINFO bi = Info(4, height, bits);
      // DIB rows are rounded up to 4 bytes. Four pixels take 8, 12 or 16 bytes at 16, 24 and 32
      // bits, and the final factor 2 is the number of rows.
      std::vector<BYTE> data(((4 * bits + 31) / 32) * 4 * 2);
      ASSERT_EQ(GetDIBits(nullptr, bm, 0, 2, data.data(), &bi, DIB_RGB_COLORS), 2);
      HBITMAP copy = CreateCompatibleBitmap(nullptr, 4, 2);
      ASSERT_EQ(SetDIBits(nullptr, copy, 0, 2, data.data(), &bi, DIB_RGB_COLORS), 2);
      std::vector<BYTE> again(data.size());
      ASSERT_EQ(GetDIBits(nullptr, copy, 0, 2, again.data(), &bi, DIB_RGB_COLORS), 2);
      // The bytes are compared, not the colours, because 16 bits already lose the low bits on the
      // first read. Writing those bytes and reading them again must lose nothing more.
      EXPECT_EQ(again, data) << bits << " bits, height " << height;
      DeleteObject(copy);
    }
  }
  // The top-down 24-bit rows start with the top row: red as B, G, R.
  BITMAPINFO bi = Info(4, -2, 24);
  BYTE row[24] = {};
  // One line is requested from a buffer that could hold two rows of 12 bytes, and the return value
  // counts the lines copied.
  ASSERT_EQ(GetDIBits(nullptr, bm, 0, 1, row, &bi, DIB_RGB_COLORS), 1);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 255);
  // The header query.
  BITMAPINFO query{};
  query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer and a bit count of 0, the call fills in the header instead of copying pixels.
  EXPECT_EQ(GetDIBits(nullptr, bm, 0, 2, nullptr, &query, DIB_RGB_COLORS), 2);
  EXPECT_EQ(query.bmiHeader.biWidth, 4);
  EXPECT_EQ(query.bmiHeader.biBitCount, 32);
  // Refused: a width that is not the bitmap's, a compression we do not write.
  BITMAPINFO wrong = Info(3, 2, 32);
  // A refusal shows as zero lines copied.
  EXPECT_EQ(GetDIBits(nullptr, bm, 0, 2, row, &wrong, DIB_RGB_COLORS), 0);
  wrong = Info(4, 2, 32);
  wrong.bmiHeader.biCompression = BI_RLE8;
  EXPECT_EQ(GetDIBits(nullptr, bm, 0, 2, row, &wrong, DIB_RGB_COLORS), 0);
  DeleteObject(bm);
}

TEST(GdiBitsTest, DibSectionBitsFollowDrawingAndKeepTheFourthByte) {
  BITMAPINFO bi = Info(3, 2, 32);  // bottom-up
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  // Rows are 3 DWORDs with no padding and the bottom one comes first, so pixel (x, y) is px[(1 -
  // y) * 3 + x]. The DWORD holds red above green above blue, while a COLORREF has red in its
  // lowest byte.
  auto* px = static_cast<DWORD*>(bits);
  for (int i = 0; i < 6; ++i) px[i] = 0x7F000000u;  // the owner's alpha
  px[0] = 0x7F0000FFu;  // bottom-left blue, written by the caller
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
  // The right and bottom edges are exclusive, so the fill covers (1, 0) and (2, 0), which are
  // px[4] and px[5]. Their top byte must stay 0x7F, as GDI fills write colour only.
  RECT r{1, 0, 3, 1};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  // The top row is the second in memory.
  EXPECT_EQ(px[4], 0x7FFF0000u);
  EXPECT_EQ(px[5], 0x7FFF0000u);
  EXPECT_EQ(px[3], 0x7F000000u);
  EXPECT_EQ(px[0], 0x7F0000FFu);
  DIBSECTION ds{};
  // The size passed in decides which structure is filled: the whole DIBSECTION here, only its
  // BITMAP part below.
  ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, 2);
  BITMAP b{};
  ASSERT_EQ(GetObjectW(dib, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.bmWidth, 3);
  EXPECT_EQ(b.bmBitsPixel, 32);
  DeleteDC(dc);
  DeleteObject(red);
  DeleteObject(dib);
  // It is the depth of 8 bits that is refused here; the compression is still BI_RGB. The failed
  // call must also clear the caller's pointer, which still held the address from the first
  // section.
  BITMAPINFO rle = Info(3, 2, 8);
  EXPECT_EQ(CreateDIBSection(nullptr, &rle, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
}

TEST(GdiDrawTest, BlitsFillsAndRasterOperations) {
  HDC src = CreateCompatibleDC(nullptr);
  HDC dst = CreateCompatibleDC(nullptr);
  HBITMAP a = CreateCompatibleBitmap(src, 4, 4);
  HBITMAP b = CreateCompatibleBitmap(dst, 6, 6);
  SelectObject(src, a);
  SelectObject(dst, b);
  RECT all{0, 0, 4, 4};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(src, &all, green);
  SetPixel(src, 3, 3, RGB(1, 2, 3));
  ASSERT_TRUE(PatBlt(dst, 0, 0, 6, 6, WHITENESS));
  // The copy is shifted by (1, 1), so the marked source pixel (3, 3) lands on (4, 4), and row and
  // column 5 keep the white from PatBlt.
  ASSERT_TRUE(BitBlt(dst, 1, 1, 4, 4, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dst, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dst, 1, 1), RGB(0, 200, 0));
  EXPECT_EQ(GetPixel(dst, 4, 4), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dst, 5, 5), RGB(255, 255, 255));
  // DSTINVERT works on the destination alone, so a null source is allowed. Inverting (0, 200, 0)
  // gives (255, 55, 255).
  ASSERT_TRUE(BitBlt(dst, 0, 0, 6, 6, nullptr, 0, 0, DSTINVERT));
  EXPECT_EQ(GetPixel(dst, 1, 1), RGB(255, 55, 255));
  ASSERT_TRUE(BitBlt(dst, 2, 0, 3, 3, dst, 0, 0, SRCCOPY));  // overlapping copy within one DC
  // The copy moves everything two columns to the right, so this pixel takes the value of (1, 1).
  EXPECT_EQ(GetPixel(dst, 3, 1), RGB(255, 55, 255));
  EXPECT_FALSE(BitBlt(dst, 0, 0, 1, 1, src, 0, 0, 0x00AA0029));  // an operation we do not have
  // Unlike DSTINVERT, SRCCOPY needs a source, so a null one fails.
  EXPECT_FALSE(BitBlt(dst, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  // A bitmap goes into one memory DC only as the selected bitmap; windows DCs refuse it.
  EXPECT_EQ(SelectObject(src, HBITMAP{}), nullptr);
  DeleteDC(src);
  DeleteDC(dst);
  // The DCs are deleted first so that the bitmap is no longer selected anywhere. After the first
  // delete the handle is dead, and a second delete reports failure.
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_FALSE(DeleteObject(a));
  DeleteObject(b);
  DeleteObject(green);
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST(GdiDrawTest, WindowDcDrawsIntoTheWindowSurface) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"GdiTestWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"GdiTestWindow", L"", WS_POPUP, 0, 0, 20, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(WindowFromDC(dc), hwnd);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 20);
  RECT r{2, 3, 5, 4};
  // A system colour index plus one can stand in for a brush handle. The one is added so that index
  // 0 does not look like a null brush.
  FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  auto surface = plat::GetWindowSurface(hwnd);
  ASSERT_EQ(surface->width, 20);
  // The surface is stored top-down with 20 pixels a row, so (2, 3) is element 62. The mask drops
  // the top byte, which is not part of the colour. Column 5 is the exclusive right edge and stays
  // unpainted.
  EXPECT_EQ(surface->pixels[3 * 20 + 2] & 0xFFFFFF, 0x0078D7u);
  EXPECT_EQ(surface->pixels[3 * 20 + 5] & 0xFFFFFF, 0u);
  DestroyWindow(hwnd);
  EXPECT_EQ(GetDC(hwnd), nullptr);
  // The class can be unregistered only once its last window is destroyed.
  UnregisterClassW(L"GdiTestWindow", nullptr);
}

// A negative height sets the character height without internal leading. The caller owns the font
// and should delete it after the DC that has it selected.
HFONT GdiFont(int height, BYTE quality = DEFAULT_QUALITY) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     quality, DEFAULT_PITCH | FF_SWISS, L"DejaVu Sans");
}

TEST(GdiTextTest, ExtentsAreAdditiveAndSized) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = GdiFont(-12);
  SelectObject(dc, font);
  SIZE vek{}, ab{}, a{}, b{}, www{}, iii{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, L"Vek", 3, &vek));
  // The height is that of the font's line, not of the ink, so it may exceed the 12 asked for. For
  // the same reason the empty text below has no width but the full height.
  EXPECT_GE(vek.cy, 12);
  EXPECT_LE(vek.cy, 15);
  GetTextExtentPoint32W(dc, L"ab", 2, &ab);
  GetTextExtentPoint32W(dc, L"a", 1, &a);
  GetTextExtentPoint32W(dc, L"b", 1, &b);
  // One pixel is allowed for rounding, since each text is rounded to whole pixels on its own.
  EXPECT_NEAR(ab.cx, a.cx + b.cx, 1);
  GetTextExtentPoint32W(dc, L"WWW", 3, &www);
  GetTextExtentPoint32W(dc, L"iii", 3, &iii);
  EXPECT_GT(www.cx, iii.cx);
  SIZE empty{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, L"", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, vek.cy);
  // A positive height is the cell height.
  HFONT cell = GdiFont(20);
  SelectObject(dc, cell);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_NEAR(tm.tmHeight, 20, 1);
  DeleteDC(dc);
  DeleteObject(font);
  DeleteObject(cell);
}

// Sizes measured once are kept: a kept size must answer only for the font and text it was
// measured with, however often the same label is measured again.
TEST(GdiTextTest, ExtentsFollowTheSelectedFontAcrossRepeatedMeasures) {
  HDC dc = CreateCompatibleDC(nullptr);
  const std::wstring text = L"Favorites Help";
  // The font is selected anew on each call, so a size kept for the previously selected font would
  // show up as a wrong answer.
  const auto measure = [&](HFONT font) {
    SelectObject(dc, font);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
    return size;
  };
  HFONT base = GdiFont(-12);
  const SIZE first = measure(base);
  HFONT bold = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"DejaVu Sans");
  HFONT larger = GdiFont(-20);
  HFONT serif = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_ROMAN, L"DejaVu Serif");
  // Each font changes one thing against the base: the weight, the height, or the face with its
  // family.
  const struct {
    const char* name;
    HFONT font;
  } others[] = {{"bold", bold}, {"larger", larger}, {"another face", serif}};
  for (const auto& other : others) {
    const SIZE size = measure(other.font);
    // If a kept size ignored the font, or the property that differs here, this width would equal
    // the first one.
    EXPECT_NE(size.cx, first.cx) << other.name;
    // Measured again, the same font gives what it gave.
    const SIZE again = measure(other.font);
    EXPECT_EQ(again.cx, size.cx) << other.name;
    EXPECT_EQ(again.cy, size.cy) << other.name;
  }
  EXPECT_GT(measure(larger).cy, first.cy);
  const SIZE back = measure(base);
  EXPECT_EQ(back.cx, first.cx);
  EXPECT_EQ(back.cy, first.cy);
  // A prefix of the same label is a text of its own.
  SIZE prefix{};
  // The pointer is the same and only the length differs: the first 9 characters are "Favorites". A
  // size kept without regard to length would give the width of the whole label.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), 9, &prefix));
  EXPECT_LT(prefix.cx, first.cx);
  DeleteDC(dc);
  for (HFONT f : {base, bold, larger, serif}) DeleteObject(f);
}

TEST(GdiTextTest, FontKeepsEveryLogFontField) {
  // Starting from zeros gives the part of the face name behind its terminator known bytes, which
  // the memcmp below compares too.
  LOGFONTW lf{};
  lf.lfHeight = -17;
  lf.lfWidth = 5;
  lf.lfEscapement = 900;
  lf.lfOrientation = 450;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = 2;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
  std::wcscpy(lf.lfFaceName, L"Microsoft Sans Serif");
  HFONT font = CreateFontIndirectW(&lf);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
  LOGFONTA narrow{};
  ASSERT_EQ(GetObjectA(font, sizeof narrow, &narrow), static_cast<int>(sizeof narrow));
  EXPECT_STREQ(narrow.lfFaceName, "Microsoft Sans Serif");
  EXPECT_EQ(narrow.lfEscapement, 900);
  // A null buffer asks for the size that is needed.
  EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  DeleteObject(font);
}

TEST(GdiTextTest, NonAntialiasedTextHasOnlyTextAndBackgroundPixels) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, 60, 20);
  SelectObject(dc, bm);
  HFONT font = GdiFont(-14, NONANTIALIASED_QUALITY);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(200, 30, 40));
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  ASSERT_TRUE(TextOutW(dc, 2, 2, L"Vek&g", 5));
  std::set<COLORREF> seen;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) seen.insert(GetPixel(dc, x, y));
  EXPECT_TRUE(seen.count(RGB(200, 30, 40)));
  // Black is allowed because the opaque background covers only the text's own box, and the rest of
  // the bitmap keeps its initial zeros. A fourth colour would be a blend at a glyph's edge, which
  // this quality must not produce.
  for (COLORREF c : seen) EXPECT_TRUE(c == RGB(200, 30, 40) || c == RGB(255, 255, 255) || c == 0) << std::hex << c;
  DeleteDC(dc);
  DeleteObject(bm);
  DeleteObject(font);
}

// The page-bitmap hand-over measures on its own thread while the UI thread draws.
TEST(GdiTextTest, FontsAreMadeAndMeasuredOnManyThreadsAtOnce) {
  // Each call makes its own DC and font, so the threads share only what the library keeps
  // internally.
  auto measure = [](int height, SIZE* out) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = GdiFont(height);
    SelectObject(dc, font);
    GetTextExtentPoint32W(dc, L"Vek threads", 11, out);
    DeleteDC(dc);
    DeleteObject(font);
  };
  SIZE expected[4];
  // The expected sizes for heights -10, -12, -14 and -16 are measured on one thread before the
  // others start.
  for (int i = 0; i < 4; ++i) measure(-10 - 2 * i, &expected[i]);
  std::vector<std::thread> threads;
  SIZE got[4][20];
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread writes only its own row of got, so no lock is needed.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20; ++n) measure(-10 - 2 * i, &got[i][n]);
    });
  }
  // The results may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i)
    for (int n = 0; n < 20; ++n) EXPECT_EQ(got[i][n], expected[i]) << i;
}

TEST(GdiTextTest, MulDivRoundsAsWindowsDoes) {
  // Halves round away from zero: 5 * 1 / 2 is 2.5 and gives 3, and -5 gives -3. A zero divisor and
  // a result too large for an int both give -1.
  const struct {
    int n, num, den, expected;
  } cases[] = {{12, 96, 72, 16}, {-9, 96, 72, -12}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {1, 1, 0, -1}, {0x7FFFFFFF, 2, 1, -1}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}

}  // namespace
