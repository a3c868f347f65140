// The shared image codec: round trips through every encoder, the small formats decoded from
// hand-written bytes, and hostile data refused before anything large is allocated.
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using plat::image::Error;
using plat::image::Format;
using plat::image::Picture;

Picture Sample(UINT width, UINT height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      for (BYTE v : {BYTE(x * 40), BYTE(y * 90), BYTE(200 - x * 10), BYTE(x == 0 ? 255 : 60 + y * 50)}) p.bgra.push_back(v);
    }
  }
  return p;
}

double Psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.bgra.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.bgra[i]) - double(b.bgra[i]);
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST(ImageCodecTest, LosslessFormatsRoundTripWithAndWithoutAlpha) {
  const Picture picture = Sample(5, 3);  // 5 wide: BMP rows at 24 bits need padding
  for (Format format : {Format::Png, Format::Bmp}) {
    for (bool alpha : {true, false}) {
      std::vector<BYTE> data;
      ASSERT_EQ(plat::image::Encode(picture, format, {75, alpha}, &data), Error::None);
      Format sniffed;
      ASSERT_TRUE(plat::image::Sniff(data.data(), data.size(), &sniffed));
      EXPECT_EQ(sniffed, format);
      Picture back;
      ASSERT_EQ(plat::image::Decode(data.data(), data.size(), &back), Error::None);
      ASSERT_EQ(back.width, 5u);
      ASSERT_EQ(back.height, 3u);
      Picture expected = picture;
      if (!alpha) {
        for (std::size_t i = 3; i < expected.bgra.size(); i += 4) expected.bgra[i] = 255;
      }
      EXPECT_EQ(back.bgra, expected.bgra) << "format " << int(format) << " alpha " << alpha;
    }
  }
}

TEST(ImageCodecTest, JpegQualityShowsInSizeAndError) {
  Picture picture;
  picture.width = picture.height = 32;
  for (UINT y = 0; y < 32; ++y) {
    for (UINT x = 0; x < 32; ++x) {
      for (BYTE v : {BYTE(x * 8), BYTE(y * 8), BYTE((x + y) * 4), BYTE(255)}) picture.bgra.push_back(v);
    }
  }
  std::vector<BYTE> high;
  std::vector<BYTE> low;
  ASSERT_EQ(plat::image::Encode(picture, Format::Jpeg, {95, true}, &high), Error::None);
  ASSERT_EQ(plat::image::Encode(picture, Format::Jpeg, {5, true}, &low), Error::None);
  EXPECT_LT(low.size(), high.size());
  Picture back;
  ASSERT_EQ(plat::image::Decode(high.data(), high.size(), &back), Error::None);
  EXPECT_GT(Psnr(picture, back), 35.0);
  for (std::size_t i = 3; i < back.bgra.size(); i += 4) ASSERT_EQ(back.bgra[i], 255);
}

TEST(ImageCodecTest, DecodesTgaAndGifFromHandWrittenBytes) {
  // TGA: uncompressed true colour (type 2), 2 x 1, 32 bits, top-left origin (descriptor 0x28),
  // pixels stored B, G, R, A.
  const std::vector<BYTE> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28,
                                 0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0, 0xFF};
  Picture p;
  ASSERT_EQ(plat::image::Decode(tga.data(), tga.size(), &p), Error::None);
  EXPECT_EQ(p.bgra, (std::vector<BYTE>{0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0, 0xFF}));
  Format format;
  ASSERT_TRUE(plat::image::Sniff(tga.data(), tga.size(), &format));
  EXPECT_EQ(format, Format::Tga);

  // GIF89a, 1 x 1, global table of 2 colours (red, blue), one image whose LZW data (minimum
  // code size 2: clear 4, index 1, end 5) picks blue.
  const std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                 0xFF, 0, 0, 0, 0, 0xFF,
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,
                                 2, 2, 0x4C, 0x01, 0, 0x3B};
  ASSERT_EQ(plat::image::Decode(gif.data(), gif.size(), &p), Error::None);
  ASSERT_EQ(p.width, 1u);
  EXPECT_EQ(p.bgra, (std::vector<BYTE>{0xFF, 0, 0, 0xFF}));
}

TEST(ImageCodecTest, HostileDataIsRefused) {
  std::vector<BYTE> png;
  ASSERT_EQ(plat::image::Encode(Sample(5, 3), Format::Png, {}, &png), Error::None);
  const std::vector<BYTE> truncated(png.begin(), png.begin() + png.size() / 2);

  // A BMP whose header claims 100000 x 100000 at 24 bits, with no pixels behind it.
  std::vector<BYTE> bmp;
  ASSERT_EQ(plat::image::Encode(Sample(1, 1), Format::Bmp, {75, false}, &bmp), Error::None);
  bmp.resize(54);
  for (int at : {18, 22}) {
    bmp[at] = 0xA0;
    bmp[at + 1] = 0x86;
    bmp[at + 2] = 0x01;
    bmp[at + 3] = 0;
  }

  // A JPEG: start of image, then an APP0 marker whose segment is followed by garbage.
  std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 200; ++i) jpeg.push_back(static_cast<BYTE>(i * 37 + 11));

  // A PNG header claiming 20000 x 10 (above the side limit), and one claiming 16000 x 16000
  // (within each side, above the byte limit).
  auto pngOfSize = [&](DWORD w, DWORD h) {
    std::vector<BYTE> copy = png;
    for (int i = 0; i < 4; ++i) {
      copy[16 + i] = static_cast<BYTE>(w >> (24 - 8 * i));
      copy[20 + i] = static_cast<BYTE>(h >> (24 - 8 * i));
    }
    // The IHDR chunk's CRC-32 (of its type and 13 data bytes, at 12..28) follows it at 29.
    DWORD crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
      crc ^= copy[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) copy[29 + i] = static_cast<BYTE>(crc >> (24 - 8 * i));
    return copy;
  };

  // Headers that claim far more pixels than their files could hold: an uncompressed TGA of
  // 8192 x 4136 in 31 bytes, a BMP of 4000 x 4000 without its rows, a PNG of 16000 x 4000 in a
  // few dozen bytes.
  const std::vector<BYTE> thinTga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x28, 0x10, 32, 0x28,
                                     1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::vector<BYTE> thinBmp = bmp;
  for (int at : {18, 22}) {
    thinBmp[at] = 0xA0;
    thinBmp[at + 1] = 0x0F;
    thinBmp[at + 2] = 0;
  }

  // A text chunk after IHDR whose length claims 1 GiB.
  std::vector<BYTE> longChunk(png.begin(), png.begin() + 33);
  const std::string claim("\x40\0\0\0tEXta=b", 11);
  longChunk.insert(longChunk.end(), claim.begin(), claim.end());
  longChunk.insert(longChunk.end(), png.begin() + 33, png.end());

  const struct {
    const char* name;
    std::vector<BYTE> data;
    Error expected;
  } cases[] = {
      {"chunk longer than the file", longChunk, Error::Unreadable},
      {"thin tga", thinTga, Error::Unreadable},
      {"thin bmp", thinBmp, Error::Unreadable},
      {"thin png", pngOfSize(16000, 4000), Error::Unreadable},
      {"empty", {}, Error::Unreadable},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}, Error::Unreadable},
      {"truncated png", truncated, Error::Unreadable},
      {"huge bmp", bmp, Error::TooLarge},
      {"jpeg garbage", jpeg, Error::Unreadable},
      {"png too wide", pngOfSize(20000, 10), Error::TooLarge},
      {"png too many bytes", pngOfSize(16000, 16000), Error::TooLarge},
  };
  for (const auto& c : cases) {
    Picture p;
    EXPECT_EQ(plat::image::Decode(c.data.data(), c.data.size(), &p), c.expected) << c.name;
    EXPECT_TRUE(p.bgra.empty()) << c.name;
  }
}

// Inputs the fuzzer found: a JPEG whose Huffman tables once sent a decoder reading far outside
// its buffers, a 31-byte TGA that once cost a 135 MB picture, a 2 x 2 PNG whose compressed data
// once inflated without end.
TEST(ImageCodecTest, FuzzerFindingsEndInAnError) {
  for (const char* name : {"bad_huffman.jpg", "thin.tga", "endless_inflate.png"}) {
    const std::string bytes =
        vektest::ReadFile(vektest::SourceDir() / "tests/fuzz/corpus/image_decode" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    Picture p;
    EXPECT_EQ(plat::image::Decode(bytes.data(), bytes.size(), &p), Error::Unreadable) << name;
  }
}

TEST(ImageCodecTest, FilesMissingOrWritten) {
  vektest::TempDir dir;
  Picture p;
  EXPECT_EQ(plat::image::DecodeFile((dir / "missing.png").string(), &p), Error::FileNotFound);
  const Picture picture = Sample(2, 2);
  EXPECT_EQ(plat::image::EncodeFile(picture, Format::Png, {}, (dir / "no-folder" / "x.png").string()), Error::WriteFailed);
  ASSERT_EQ(plat::image::EncodeFile(picture, Format::Png, {}, (dir / "x.png").string()), Error::None);
  ASSERT_EQ(plat::image::DecodeFile((dir / "x.png").string(), &p), Error::None);
  EXPECT_EQ(p.bgra, picture.bgra);
  std::vector<BYTE> data;
  EXPECT_EQ(plat::image::Encode(Picture{}, Format::Png, {}, &data), Error::EncodeFailed);
  EXPECT_EQ(plat::image::Encode(picture, Format::Gif, {}, &data), Error::EncodeFailed);
}

}  // namespace
