// GDI+ on cairo and pango: straight-alpha pixels at every edge, a drawn scene against a reference
// picture, text measured where it is drawn, image files and the encoder list.
#include "platform/gdi/gdiplus.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace {

using namespace Gdiplus;

// Startup runs before each test and shutdown after it. Bitmaps, brushes and Graphics that are
// locals of a test body are destroyed before TearDown, so they are gone by the time the token is
// shut down.
class GdiplusTest : public ::testing::Test {
protected:
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Ok);
  }
  void TearDown() override {
    // The hidden list is set through a free function and would outlive the test that set it.
    // Clearing it here also covers a test that an ASSERT ended early.
    plat::gdi::SetHiddenEncodersForTest({});
    GdiplusShutdown(m_token);
  }
  ULONG_PTR m_token = 0;
};

// A function that returns a value cannot use ASSERT, so a failed GetPixel is recorded, the default
// Color's value comes back and the caller's own comparison still runs.
ARGB PixelOf(Bitmap& b, int x, int y) {
  Color c;
  EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
  return c.GetValue();
}

TEST_F(GdiplusTest, StraightAlphaSurvivesLockBitsAndPixels) {
  Bitmap b(3, 2, PixelFormat32bppARGB);
  ASSERT_EQ(b.GetLastStatus(), Ok);
  // Row by row, three pixels each. The alphas run from opaque through half and quarter down to 1
  // and 0, to show where colour precision is lost.
  const ARGB written[6] = {0x80FF0000, 0x00000000, 0xFF00FF00, 0x400000FF, 0xC0123456, 0x01FFFFFF};
  BitmapData data;
  Rect all(0, 0, 3, 2);
  ASSERT_EQ(b.LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  // The refused second lock is handed the same `data` that the writes below go through, so a
  // failing LockBits has to leave it as the first lock filled it.
  EXPECT_EQ(b.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
  {
    Graphics g(&b);  // no drawing into locked bits
    EXPECT_EQ(g.Clear(Color(255, 1, 2, 3)), WrongState);
    EXPECT_EQ(g.GetLastStatus(), WrongState);
  }
  // Rows are stepped by Stride, which counts bytes, before the cast to pixels. Pixel (1, 1) takes
  // written[1 * 3 + 1], which is 0xC0123456.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) static_cast<ARGB*>(static_cast<void*>(static_cast<BYTE*>(data.Scan0) + data.Stride * y))[x] = written[y * 3 + x];
  ASSERT_EQ(b.UnlockBits(&data), Ok);
  EXPECT_EQ(b.UnlockBits(&data), WrongState);
  // Reading the status also resets it, so the WrongState left by the second unlock does not linger
  // into the next part.
  b.GetLastStatus();

  ASSERT_EQ(b.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  for (int i = 0; i < 6; ++i) {
    // Here the stride is turned into whole pixels instead: i = 4 gives row 1 and column 1, four
    // bytes per pixel.
    const ARGB got = static_cast<const ARGB*>(data.Scan0)[(i / 3) * (data.Stride / 4) + i % 3];
    const ARGB want = written[i];
    EXPECT_EQ(got >> 24, want >> 24) << i;
    if ((want >> 24) >= 0x40) {  // below that the colour is too thin to survive premultiplying
      // Premultiplying rounds, hence the tolerance of 1. At alpha 0xC0 a channel of 0x12 (18) is
      // stored as 18 * 192 / 255, about 14, and comes back as 14 * 255 / 192, about 19.
      for (int shift : {0, 8, 16}) EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 1) << i << " shift " << shift;
    }
  }
  b.UnlockBits(&data);
  EXPECT_EQ(PixelOf(b, 0, 0), 0x80FF0000u);

  // A 24-bit view of a sub-rectangle, written back: alpha becomes opaque.
  Rect part(1, 1, 2, 1);
  ASSERT_EQ(b.LockBits(&part, ImageLockModeRead | ImageLockModeWrite, PixelFormat24bppRGB, &data), Ok);
  EXPECT_EQ(data.Width, 2u);
  auto* row = static_cast<BYTE*>(data.Scan0);
  EXPECT_EQ(row[0], 0x56);  // (1, 1) is 0xC0123456: B, G, R
  // Bytes 0 to 2 are pixel (1, 1) and bytes 3 to 5 are pixel (2, 1). Writing 9, 8, 7 in B, G, R
  // order must read back as 0xFF070809, with the old alpha of 0x01 replaced.
  row[3] = 9;
  row[4] = 8;
  row[5] = 7;
  ASSERT_EQ(b.UnlockBits(&data), Ok);
  EXPECT_EQ(PixelOf(b, 2, 1), 0xFF070809u);
  EXPECT_NEAR(int(PixelOf(b, 1, 1) & 0xFF), 0x56, 1);

  // Refused: a rectangle outside, an unknown format.
  Rect outside(2, 1, 2, 2);
  // The rectangle starts inside but reaches x 4 and y 3 in a 3 x 2 bitmap. It is refused as a
  // whole, not cut down to the part that fits.
  EXPECT_EQ(b.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
  EXPECT_EQ(b.LockBits(nullptr, ImageLockModeRead, 0x00030101, &data), InvalidParameter);
  // The first call returns the stored error and resets it, which the second call proves. A status
  // therefore has to be kept by whoever reads it first.
  EXPECT_EQ(b.GetLastStatus(), InvalidParameter);
  EXPECT_EQ(b.GetLastStatus(), Ok);
}

// Saves into a memory stream that starts empty and copies the result out. `params` may stay null
// for encoders that need no settings. A failed Save is recorded, but the bytes written so far are
// still returned.
std::vector<BYTE> Encode(Image& image, const CLSID& clsid, const EncoderParameters* params = nullptr) {
  IStream* stream = SHCreateMemStream(nullptr, 0);
  EXPECT_EQ(image.Save(stream, &clsid, params), Ok);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // Seeking to the end reports the length through `end`. The seek back to the start is needed
  // because Read continues from the current position and would otherwise find nothing.
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes(static_cast<std::size_t>(end.QuadPart));
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Release();
  return bytes;
}

// The caller owns the returned bitmap, also when decoding failed, and the tests hold it in a
// unique_ptr. This function's reference to the stream is released before the bitmap is used, so
// the bitmap must not count on the caller keeping the stream.
Bitmap* Decode(const std::vector<BYTE>& bytes) {
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  Bitmap* b = Bitmap::FromStream(stream);
  stream->Release();
  return b;
}

TEST_F(GdiplusTest, EncoderListAndItsTestHook) {
  UINT count = 0, size = 0;
  ASSERT_EQ(GetImageEncodersSize(&count, &size), Ok);
  ASSERT_EQ(count, 3u);
  // `size` is in bytes while `count` is in entries, so the buffer is raw bytes viewed as an array
  // of ImageCodecInfo.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  ASSERT_EQ(GetImageEncoders(count, size, codecs), Ok);
  std::vector<std::wstring> mimes;
  for (UINT i = 0; i < count; ++i) mimes.push_back(codecs[i].MimeType);
  EXPECT_EQ(mimes, (std::vector<std::wstring>{L"image/bmp", L"image/jpeg", L"image/png"}));
  // One byte less than the reported size must be refused rather than filled in part.
  EXPECT_EQ(GetImageEncoders(count, size - 1, codecs), InvalidParameter);

  plat::gdi::SetHiddenEncodersForTest({L"image/png", L"image/bmp"});
  // Count and size are asked for again because hiding encoders changes both, and GetImageEncoders
  // is given the pair.
  ASSERT_EQ(GetImageEncodersSize(&count, &size), Ok);
  ASSERT_EQ(count, 1u);
  // One struct stands in for the whole buffer here, which relies on the size reported for a single
  // encoder being no more than sizeof(ImageCodecInfo).
  ImageCodecInfo only;
  ASSERT_EQ(GetImageEncoders(count, size, &only), Ok);
  EXPECT_STREQ(only.MimeType, L"image/jpeg");
  // A hidden encoder cannot be used by its CLSID either.
  Bitmap b(2, 2, PixelFormat32bppARGB);
  IStream* stream = SHCreateMemStream(nullptr, 0);
  EXPECT_EQ(b.Save(stream, &CLSID_VekPngEncoder), UnknownImageFormat);
  stream->Release();
}

// Compares B, G and R and leaves alpha out. `b` must be at least as large as `a`, since the loops
// run over the size of `a`. A mean squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30,
// so a result above 30 means a typical error of about 8 levels or less.
double Psnr(Bitmap& a, Bitmap& b) {
  double sum = 0;
  int n = 0;
  for (UINT y = 0; y < a.GetHeight(); ++y) {
    for (UINT x = 0; x < a.GetWidth(); ++x) {
      const ARGB p = PixelOf(a, x, y), q = PixelOf(b, x, y);
      for (int shift : {0, 8, 16}) {
        const double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
        sum += d * d;
        ++n;
      }
    }
  }
  // Equal pictures would divide by zero, so they get 99, a value above the threshold used here. An
  // empty picture also takes this path, with a sum of 0.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST_F(GdiplusTest, ImagesRoundTripThroughEveryEncoder) {
  Bitmap b(24, 16, PixelFormat32bppARGB);
  // The left half is opaque and the right half has alpha 128. The factors keep each channel within
  // a byte: at most 230 for red and 225 for green, and 200 down to 85 for blue.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) b.SetPixel(x, y, Color(BYTE(x < 12 ? 255 : 128), BYTE(x * 10), BYTE(y * 15), BYTE(200 - x * 5)));
  // Both formats have to bring alpha back exactly. The decoded pixels are compared with what `b`
  // returns, not with the colours passed to SetPixel, so rounding in `b` itself does not count
  // against the encoder.
  for (const CLSID* clsid : {&CLSID_VekPngEncoder, &CLSID_VekBmpEncoder}) {
    std::unique_ptr<Bitmap> back(Decode(Encode(b, *clsid)));
    ASSERT_EQ(back->GetLastStatus(), Ok);
    EXPECT_EQ(back->GetPixelFormat(), PixelFormat32bppARGB);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(PixelOf(*back, x, y), PixelOf(b, x, y)) << x << "," << y;
  }
  // Through a file, and as an Image.
  vektest::TempDir dir;
  const std::wstring path = (dir / "round.png").wstring();
  ASSERT_EQ(b.Save(path.c_str(), &CLSID_VekPngEncoder), Ok);
  std::unique_ptr<Image> image(Image::FromFile(path.c_str()));
  ASSERT_EQ(image->GetLastStatus(), Ok);
  EXPECT_EQ(image->GetWidth(), 24u);
  EXPECT_EQ(image->GetPixelFormat(), PixelFormat32bppARGB);
  Bitmap fromFile(path.c_str());
  // x 20 lies in the half with alpha 128, so this also checks that translucency survives the path
  // through a file.
  EXPECT_EQ(PixelOf(fromFile, 20, 10), PixelOf(b, 20, 10));

  // JPEG at quality 90 comes back close, at quality 10 smaller.
  ULONG quality = 90;
  EncoderParameters params;
  params.Count = 1;
  params.Parameter[0].Guid = EncoderQuality;
  params.Parameter[0].Type = EncoderParameterValueTypeLong;
  params.Parameter[0].NumberOfValues = 1;
  // Value holds the address of `quality`, not a copy. Assigning 10 and then 101 to the variable
  // below changes what the next Save reads, and the variable has to live as long as `params` is
  // used.
  params.Parameter[0].Value = &quality;
  // The JPEG part uses a 24-bit source, so there is no alpha to lose, and the decoded bitmap must
  // report the same 24-bit format.
  Bitmap opaque(24, 16, PixelFormat24bppRGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) opaque.SetPixel(x, y, Color(BYTE(x * 10), BYTE(y * 15), BYTE(128)));
  const std::vector<BYTE> high = Encode(opaque, CLSID_VekJpegEncoder, &params);
  quality = 10;
  const std::vector<BYTE> low = Encode(opaque, CLSID_VekJpegEncoder, &params);
  EXPECT_LT(low.size(), high.size());
  std::unique_ptr<Bitmap> back(Decode(high));
  ASSERT_EQ(back->GetLastStatus(), Ok);
  EXPECT_EQ(back->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_GT(Psnr(opaque, *back), 30.0);
  // One past the top of the 0 to 100 quality scale must be refused, not clamped.
  quality = 101;
  IStream* stream = SHCreateMemStream(nullptr, 0);
  EXPECT_EQ(opaque.Save(stream, &CLSID_VekJpegEncoder, &params), InvalidParameter);
  stream->Release();
}

TEST_F(GdiplusTest, HostileOrMissingFilesGiveAStatus) {
  vektest::TempDir dir;
  Bitmap small(5, 3, PixelFormat32bppARGB);
  std::vector<BYTE> png = Encode(small, CLSID_VekPngEncoder);
  // The first half still holds the PNG signature, so the data is recognised as PNG and then ends
  // too early.
  png.resize(png.size() / 2);
  std::vector<BYTE> bmp = Encode(small, CLSID_VekBmpEncoder);
  // 54 bytes cover the 14-byte file header and the 40 bytes of a basic info header. The size
  // fields stay in place and no pixel data follows.
  bmp.resize(54);
  for (int at : {18, 22}) {  // width and height: 100000
    // The fields are little-endian: A0 86 01 00 reads as 0x000186A0. Both sides at that size would
    // need 40 GB at four bytes per pixel, so a decoder has to refuse before it allocates.
    bmp[at] = 0xA0;
    bmp[at + 1] = 0x86;
    bmp[at + 2] = 0x01;
    bmp[at + 3] = 0;
  }
  // These 20 bytes are a well-formed start: the start marker and one complete JFIF segment. The
  // 300 bytes after it follow a fixed formula, so each run feeds the decoder the same garbage.
  std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 300; ++i) jpeg.push_back(static_cast<BYTE>(i * 73 + 5));
  // Each sample goes through both ways in, a file and a stream, since the two constructors could
  // report failures differently.
  for (const auto& [name, bytes] : {std::pair{"truncated.png", png}, std::pair{"huge.bmp", bmp}, std::pair{"garbage.jpg", jpeg}}) {
    vektest::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
    Bitmap fromFile((dir / name).wstring().c_str());
    EXPECT_NE(fromFile.GetLastStatus(), Ok) << name;
    EXPECT_EQ(fromFile.GetWidth(), 0u);
    std::unique_ptr<Bitmap> fromStream(Decode(bytes));
    EXPECT_NE(fromStream->GetLastStatus(), Ok) << name;
  }
  Bitmap missing((dir / "missing.png").wstring().c_str());
  // A file that cannot be opened has a status of its own, while for damaged content the loop above
  // asks only for something other than Ok.
  EXPECT_EQ(missing.GetLastStatus(), Win32Error);
  std::unique_ptr<Image> image(Image::FromFile((dir / "missing.png").wstring().c_str()));
  EXPECT_EQ(image->GetLastStatus(), Win32Error);
  EXPECT_EQ(small.Save((dir / "no-folder" / "x.png").wstring().c_str(), &CLSID_VekPngEncoder), Win32Error);
  // 20000 x 10 pixels take only 800 KB, so the refusal has to come from the length of the side and
  // not from the memory needed.
  Bitmap tooBig(20000, 10, PixelFormat32bppARGB);
  EXPECT_EQ(tooBig.GetLastStatus(), InvalidParameter);
}

// Matches when every channel of every pixel is within `tolerance`, except at most `outliers` pixels.
void ExpectMatchesReference(Bitmap& b, const std::string& name, int tolerance, int outliers) {
  const std::filesystem::path reference = vektest::SourceDir() / "tests/platform/gdi" / name;
  plat::image::Picture picture;
  // With the variable set, the reference is overwritten with the present picture before it is
  // read, so that run compares the bitmap with itself. The new file has to be looked at by eye
  // before it is kept.
  if (std::getenv("VEK_UPDATE_REFERENCES")) {
    std::unique_ptr<Image> copy(b.Clone());
    ASSERT_EQ(copy->Save(reference.wstring().c_str(), &CLSID_VekPngEncoder), Ok);
  }
  ASSERT_EQ(plat::image::DecodeFile(reference.string(), &picture), plat::image::Error::None) << reference;
  // Equal sizes must be established first, because the loops below index both pictures with the
  // same coordinates.
  ASSERT_EQ(picture.width, b.GetWidth());
  ASSERT_EQ(picture.height, b.GetHeight());
  int bad = 0;
  for (UINT y = 0; y < picture.height; ++y) {
    for (UINT x = 0; x < picture.width; ++x) {
      // The decoded row holds four bytes per pixel in B, G, R, A order. That matches an ARGB value
      // read from its low byte up, so c = 0 compares blue and c = 3 alpha.
      const BYTE* p = picture.Row(y) + x * 4;
      const ARGB q = PixelOf(b, x, y);
      bool off = false;
      for (int c = 0; c < 4; ++c) off = off || std::abs(int(p[c]) - int((q >> (8 * c)) & 0xFF)) > tolerance;
      // `off` adds 0 or 1, so a pixel counts once however many of its channels are out.
      bad += off;
    }
  }
  EXPECT_LE(bad, outliers);
}

// Shapes are drawn onto one bitmap in turn, with exact pixel checks after most of them. A broken
// rule thus fails at its own step, before the comparison of the whole picture at the end.
TEST_F(GdiplusTest, SceneMatchesItsReference) {
  Bitmap b(48, 40, PixelFormat32bppARGB);
  Graphics g(&b);
  ASSERT_EQ(g.Clear(Color(255, 240, 240, 240)), Ok);
  SolidBrush blue(Color(255, 30, 60, 200));
  ASSERT_EQ(g.FillRectangle(&blue, 2, 2, 12, 8), Ok);
  // Exactly the pixels of the rectangle, whole coordinates being pixel centres.
  EXPECT_EQ(PixelOf(b, 2, 2), 0xFF1E3CC8u);
  // The last pixel covered is (2 + 12 - 1, 2 + 8 - 1) = (13, 9). The right and bottom edges are
  // exclusive, as the next two checks show.
  EXPECT_EQ(PixelOf(b, 13, 9), 0xFF1E3CC8u);
  EXPECT_EQ(PixelOf(b, 14, 9), 0xFFF0F0F0u);
  EXPECT_EQ(PixelOf(b, 13, 10), 0xFFF0F0F0u);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  SolidBrush red(Color(200, 220, 30, 30));
  ASSERT_EQ(g.FillEllipse(&red, 18.0f, 2.0f, 14.0f, 10.0f), Ok);
  GraphicsPath path;
  path.AddLine(34.0f, 14.0f, 34.0f, 4.0f);
  // The box gives a circle about (40, 8) with radius 6. The arc starts at (34, 8), passes the top
  // at y 2 and ends at (46, 8), and CloseFigure then runs straight back to (34, 14).
  path.AddArc(34.0f, 2.0f, 12.0f, 12.0f, 180.0f, 180.0f);
  path.CloseFigure();
  LinearGradientBrush gradient(PointF(34, 0), PointF(46, 0), Color(255, 0, 160, 0), Color(255, 0, 40, 120));
  ASSERT_EQ(g.FillPath(&gradient, &path), Ok);
  // The arc from 180 degrees sweeping 180 runs clockwise over the top: a dome, not a bowl.
  EXPECT_NE(PixelOf(b, 40, 3), 0xFFF0F0F0u);
  // At x 40 the closing edge is at y 11, so row 13 stays background. An arc swept the other way
  // would reach down to y 14 and colour it.
  EXPECT_EQ(PixelOf(b, 40, 13), 0xFFF0F0F0u);
  Pen pen(Color(255, 0, 0, 0), 2.0f);
  // Antialiasing goes off again so that the line has hard edges and its rows can be compared
  // exactly.
  g.SetSmoothingMode(SmoothingModeNone);
  ASSERT_EQ(g.DrawLine(&pen, 2, 16, 46, 16), Ok);
  EXPECT_EQ(PixelOf(b, 20, 15), 0xFF000000u);  // a 2-pixel pen at y 16 covers rows 15 and 16
  EXPECT_EQ(PixelOf(b, 20, 16), 0xFF000000u);
  EXPECT_EQ(PixelOf(b, 20, 17), 0xFFF0F0F0u);
  Bitmap tiny(4, 4, PixelFormat32bppARGB);
  // A checkerboard: pixels with an even x + y are 0xFF3C005A and those with an odd sum 0xFFFFC800,
  // so a shift by one source pixel shows as the wrong colour.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) tiny.SetPixel(x, y, (x + y) % 2 ? Color(255, 255, 200, 0) : Color(255, 60, 0, 90));
  // Nearest neighbour keeps source pixels as flat 4 x 4 blocks. (6, 20) is 4 pixels in and shows
  // source (1, 0), and (17, 35) is 15 in on both axes and shows source (3, 3).
  g.SetInterpolationMode(InterpolationModeNearestNeighbor);
  ASSERT_EQ(g.DrawImage(&tiny, 2, 20, 16, 16), Ok);
  EXPECT_EQ(PixelOf(b, 2, 20), 0xFF3C005Au);
  EXPECT_EQ(PixelOf(b, 6, 20), 0xFFFFC800u);
  EXPECT_EQ(PixelOf(b, 17, 35), 0xFF3C005Au);
  // Only the middle 2 x 2 source pixels are drawn, again as 4 x 4 blocks: (20, 20) shows source
  // (1, 1) and (24, 20) shows source (2, 1).
  ASSERT_EQ(g.DrawImage(&tiny, RectF(20, 20, 8, 8), 1, 1, 2, 2, UnitPixel), Ok);
  EXPECT_EQ(PixelOf(b, 20, 20), 0xFF3C005Au);
  EXPECT_EQ(PixelOf(b, 24, 20), 0xFFFFC800u);
  g.TranslateTransform(30, 20);
  g.SetClip(Rect(0, 0, 10, 10));
  g.TranslateTransform(5, 5);  // the clip stays where it was set
  SolidBrush green(Color(255, 0, 150, 60));
  // The origin is now (35, 25), so the rectangle runs from (15, 5) far past the bitmap. What
  // limits it is the clip, fixed at x 30 to 39 and y 20 to 29 when it was set.
  ASSERT_EQ(g.FillRectangle(&green, -20, -20, 100, 100), Ok);
  EXPECT_EQ(PixelOf(b, 30, 20), 0xFF00963Cu);
  EXPECT_EQ(PixelOf(b, 39, 29), 0xFF00963Cu);
  EXPECT_NE(PixelOf(b, 40, 29), 0xFF00963Cu);
  EXPECT_NE(PixelOf(b, 29, 20), 0xFF00963Cu);
  // Both resets are needed: the clip would cut away the next rectangle, and the old translation
  // would combine with the scale.
  g.ResetClip();
  g.ResetTransform();
  g.ScaleTransform(2, 2);
  ASSERT_EQ(g.FillRectangle(&blue, 20, 18, 2, 1), Ok);  // 4 x 2 pixels at (40, 36)
  EXPECT_EQ(PixelOf(b, 40, 36), 0xFF1E3CC8u);
  EXPECT_EQ(PixelOf(b, 43, 37), 0xFF1E3CC8u);
  EXPECT_NE(PixelOf(b, 44, 37), 0xFF1E3CC8u);
  // Up to 6 pixels may differ by more than 8 in some channel. That leaves room for antialiased
  // edges, which the exact checks above do not cover.
  ExpectMatchesReference(b, "scene_reference.png", 8, 6);
}

TEST_F(GdiplusTest, RotationTurnsClockwiseAboutTheOrigin) {
  Bitmap b(40, 40);
  Graphics g(&b);
  g.Clear(Color(0xFFFFFFFF));
  SolidBrush red(Color(0xFFFF0000));
  // A 10 x 2 bar along x, turned a quarter clockwise (prepended) and moved to (20, 10)
  // (appended): it runs down from (20, 10) on the left of x 20.
  ASSERT_EQ(g.RotateTransform(90, MatrixOrderPrepend), Ok);
  // Turning maps (x, y) to (-y, x), and the appended move makes that (20 - y, 10 + x), so the bar
  // covers x 18 to 19 and y 10 to 19. With the move applied first, the bar's corner would land at
  // (-10, 20), off the bitmap.
  ASSERT_EQ(g.TranslateTransform(20, 10, MatrixOrderAppend), Ok);
  ASSERT_EQ(g.FillRectangle(&red, 0, 0, 10, 2), Ok);
  EXPECT_EQ(PixelOf(b, 19, 11), 0xFFFF0000u);
  EXPECT_EQ(PixelOf(b, 18, 18), 0xFFFF0000u);
  // The misses each rule out a wrong result: (21, 11) is on the other side of the axis, (25, 10)
  // lies where an unturned bar would be, and (19, 21) is past the bar's end.
  EXPECT_EQ(PixelOf(b, 21, 11), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(b, 25, 10), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(b, 19, 21), 0xFFFFFFFFu);
  EXPECT_EQ(g.RotateTransform(std::numeric_limits<REAL>::infinity()), InvalidParameter);
}

// Pixels that differ from the background, as a list of points.
std::vector<Point> Ink(Bitmap& b, ARGB background) {
  std::vector<Point> ink;
  for (UINT y = 0; y < b.GetHeight(); ++y)
    for (UINT x = 0; x < b.GetWidth(); ++x)
      if (PixelOf(b, x, y) != background) ink.emplace_back(x, y);
  return ink;
}

// Measures and draws with the same arguments and then looks for the ink. It must lie in the
// measured box, and each third of the box's width must hold some, so a box much wider than its
// text fails as well.
TEST_F(GdiplusTest, DrawStringStaysInsideWhatMeasureStringSays) {
  Bitmap b(160, 60, PixelFormat32bppARGB);
  Graphics g(&b);
  Font font(L"DejaVu Sans", 14.0f, FontStyleRegular, UnitPixel);
  ASSERT_EQ(font.GetLastStatus(), Ok);
  SolidBrush black(Color(255, 0, 0, 0));
  // A layout of size 0 only anchors the text at its corner, while the other two align it within a
  // real rectangle. The last text adds an accent above and descenders below.
  const struct {
    const WCHAR* text;
    StringAlignment align;
    StringAlignment lineAlign;
    RectF layout;
  } cases[] = {
      {L"Vek draws glyphs", StringAlignmentNear, StringAlignmentNear, RectF(3, 4, 0, 0)},
      {L"Wide MMM world", StringAlignmentCenter, StringAlignmentCenter, RectF(0, 0, 160, 60)},
      {L"g\u00e9ographie jQ", StringAlignmentFar, StringAlignmentFar, RectF(5, 5, 150, 50)},
  };
  for (const auto& c : cases) {
    g.Clear(Color(255, 255, 255, 255));
    StringFormat format;
    format.SetAlignment(c.align);
    format.SetLineAlignment(c.lineAlign);
    RectF box;
    ASSERT_EQ(g.MeasureString(c.text, -1, &font, c.layout, &format, &box), Ok);
    ASSERT_EQ(g.DrawString(c.text, -1, &font, c.layout, &format, &black), Ok);
    const std::vector<Point> ink = Ink(b, 0xFFFFFFFF);
    ASSERT_FALSE(ink.empty()) << c.text;
    int thirds[3] = {0, 0, 0};
    for (const Point& p : ink) {
      // A pixel spans from p.X to p.X + 1, so these four checks accept one that merely touches the
      // box edge, as antialiasing produces.
      EXPECT_GE(p.X + 1, box.X) << c.text;
      EXPECT_LE(p.X, box.GetRight()) << c.text;
      EXPECT_GE(p.Y + 1, box.Y) << c.text;
      EXPECT_LE(p.Y, box.GetBottom()) << c.text;
      // Sorts by the pixel's centre: in a box at x 3 and 120 wide, pixel 50 gives 47.5 * 3 / 120 =
      // 1.19, the middle third. The clamp takes in edge pixels whose centre is just outside the
      // box.
      const int third = std::clamp(int((p.X + 0.5f - box.X) * 3 / box.Width), 0, 2);
      ++thirds[third];
    }
    for (int t = 0; t < 3; ++t) EXPECT_GT(thirds[t], 0) << c.text << " third " << t;
  }
}

TEST_F(GdiplusTest, FontsUnitsFormatsAndHints) {
  Bitmap b(200, 40, PixelFormat32bppARGB);
  Graphics g(&b);
  RectF points, pixels;
  Font pt(L"DejaVu Sans", 12.0f, FontStyleRegular, UnitPoint);  // 16 px at 96 dpi
  Font px(L"DejaVu Sans", 16.0f, FontStyleRegular, UnitPixel);
  ASSERT_EQ(g.MeasureString(L"Vek", -1, &pt, PointF(0, 0), &points), Ok);
  ASSERT_EQ(g.MeasureString(L"Vek", -1, &px, PointF(0, 0), &pixels), Ok);
  EXPECT_NEAR(points.Width, pixels.Width, 0.5);
  EXPECT_NEAR(points.Height, pixels.Height, 0.5);
  Font bold(L"DejaVu Sans", 16.0f, FontStyleBold, UnitPixel);
  RectF wide;
  g.MeasureString(L"Vek", -1, &bold, PointF(0, 0), &wide);
  // A style that never reached the font choice would measure the same as the regular face.
  EXPECT_GT(wide.Width, pixels.Width);

  // From a LOGFONTA: a negative height is the em size in pixels.
  LOGFONTA lf{};
  lf.lfHeight = -16;
  lf.lfWeight = FW_NORMAL;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  // The zeroed struct leaves the other fields at their defaults. The result has to measure like
  // the 16 pixel font above, which ties the LOGFONTA path to the same size rule.
  Font fromLog(nullptr, &lf);
  ASSERT_EQ(fromLog.GetLastStatus(), Ok);
  RectF logBox;
  g.MeasureString(L"Vek", -1, &fromLog, PointF(0, 0), &logBox);
  EXPECT_NEAR(logBox.Width, pixels.Width, 0.5);
  Font none(L"", 10.0f);
  EXPECT_EQ(none.GetLastStatus(), InvalidParameter);

  // Ellipsis trimming with no wrapping keeps to the width; without it the text is wider.
  const WCHAR* longText = L"A rather long line of text that will not fit";
  StringFormat clipped(StringFormatFlagsNoWrap);
  clipped.SetTrimming(StringTrimmingEllipsisCharacter);
  RectF full, trimmed;
  // Measured from a point there is no width to keep to, so this is the natural length that shows
  // the 100 pixel limit below really cuts something.
  g.MeasureString(longText, -1, &px, PointF(0, 0), nullptr, &full);
  g.MeasureString(longText, -1, &px, RectF(0, 0, 100, 40), &clipped, &trimmed);
  EXPECT_GT(full.Width, 150);
  EXPECT_LE(trimmed.Width, 100.5f);
  INT lines = 0;
  RectF wrapped;
  // With no format the text wraps at width 100, and the height of 0 does not stop further lines
  // from being counted.
  g.MeasureString(longText, -1, &px, RectF(0, 0, 100, 0), nullptr, &wrapped, nullptr, &lines);
  EXPECT_GT(lines, 1);

  // Single-bit text hints draw only fully on or off pixels.
  g.Clear(Color(255, 255, 255, 255));
  g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixelGridFit);
  SolidBrush ink(Color(255, 10, 90, 200));
  ASSERT_EQ(g.DrawString(L"Vek & g", -1, &px, PointF(2, 2), &ink), Ok);
  int on = 0;
  for (UINT y = 0; y < 40; ++y)
    for (UINT x = 0; x < 200; ++x) {
      const ARGB p = PixelOf(b, x, y);
      // 0xFF0A5AC8 is the brush colour (10, 90, 200). Any blend of it with white would mean
      // antialiasing was still on. ASSERT stops at the first such pixel instead of reporting
      // thousands.
      ASSERT_TRUE(p == 0xFFFFFFFF || p == 0xFF0A5AC8) << std::hex << p;
      on += p != 0xFFFFFFFF;
    }
  // A blank bitmap would pass the loop above, so some ink is required.
  EXPECT_GT(on, 20);
}

TEST_F(GdiplusTest, GraphicsOnAnHdcAndBitmapsFromHbitmaps) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 8;
  // A negative height makes the DIB top-down: row 0 comes first in `bits`, and pixel (x, y) is at
  // index y * 8 + x.
  bi.bmiHeader.biHeight = -4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  {
    // The inner scope destroys the Graphics before the DIB's memory is read directly, so drawing
    // is finished by then.
    Graphics g(dc);
    SolidBrush orange(Color(255, 255, 128, 0));
    ASSERT_EQ(g.FillRectangle(&orange, 2, 1, 3, 2), Ok);
  }
  const auto* px = static_cast<const DWORD*>(bits);
  // The fill covers x 2 to 4 and y 1 to 2, so index 1 * 8 + 2 is inside and 1 * 8 + 5 is the first
  // pixel past it. The mask drops the top byte, which is not a colour in a 32-bit DIB.
  EXPECT_EQ(px[1 * 8 + 2] & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(px[1 * 8 + 5] & 0xFFFFFF, 0u);
  std::unique_ptr<Bitmap> copy(Bitmap::FromHBITMAP(dib, nullptr));
  ASSERT_EQ(copy->GetLastStatus(), Ok);
  // The format has no alpha, so GetPixel must report the pixel as opaque whatever the fourth byte
  // holds.
  EXPECT_EQ(copy->GetPixelFormat(), PixelFormat32bppRGB);
  EXPECT_EQ(PixelOf(*copy, 4, 2), 0xFFFF8000u);

  Bitmap translucent(2, 1, PixelFormat32bppARGB);
  translucent.SetPixel(0, 0, Color(128, 255, 0, 0));
  HBITMAP composed = nullptr;
  ASSERT_EQ(translucent.GetHBITMAP(Color(255, 0, 0, 255), &composed), Ok);
  HDC other = CreateCompatibleDC(nullptr);
  SelectObject(other, composed);
  const COLORREF mixed = GetPixel(other, 0, 0);
  // Red at alpha 128 over blue gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127. The
  // pixel that was not set is transparent and shows the background alone.
  EXPECT_NEAR(GetRValue(mixed), 128, 2);
  EXPECT_NEAR(GetBValue(mixed), 127, 2);
  EXPECT_EQ(GetPixel(other, 1, 0), RGB(0, 0, 255));
  // The DCs go before the bitmaps, because the bitmaps are still selected into them and GDI does
  // not allow deleting a selected bitmap.
  DeleteDC(other);
  DeleteObject(composed);
  DeleteDC(dc);
  DeleteObject(dib);
  // The cast picks the HDC constructor, since a bare nullptr could match other overloads.
  Graphics broken(static_cast<HDC>(nullptr));
  EXPECT_EQ(broken.GetLastStatus(), InvalidParameter);
}

}  // namespace
