/*
 * Checks the way from the engine's encoded screenshot to pixels: strict base64, PNG decoding to
 * BGRA at an expected size, and the limit on encoded bytes. The PNGs are made here with libpng,
 * and each pixel's colour is derived from its position, so swapped channels or axes show up. The
 * tests are independent of each other.
 */
#include "platform/gecko/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace plat::gecko;

// A width x height RGBA PNG whose pixel (x, y) is (x, y, 200, 255).
std::string MakePng(int width, int height) {
  // The width is widened before multiplying, so the product is computed in size_t rather than int.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 200;
      p[3] = 255;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second writes, and sets
  // size to the bytes really used.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(EnginePicture, DecodesBase64Strictly) {
  // Rejected are lengths that are not a multiple of four, padding anywhere but at the end, more
  // than two padding signs, and characters outside the alphabet, white space included.
  const struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"", true, ""},           {"TWFu", true, "Man"},   {"TWE=", true, "Ma"},   {"TQ==", true, "M"},
      {"TWFuTQ==", true, "ManM"}, {"TQ=", false, ""},   {"TQ=a", false, ""},    {"T===", false, ""},
      {"TW Fu", false, ""},     {"TQ==TWFu", false, ""}, {"TW\nu", false, ""},  {"TWF*", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeBase64(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST(EnginePicture, DecodesAPngOfTheExpectedSizeToBgra) {
  const std::string png = MakePng(40, 30);
  Picture picture;
  std::string why;
  ASSERT_TRUE(DecodePng(png, 40, 30, picture, why)) << why;
  ASSERT_EQ(picture.bgra.size(), 40u * 30u * 4u);
  // x and y differ, so mixing them up would show: the RGBA pixel (7, 21, 200, 255) must come out
  // as 200, 21, 7, 255.
  const std::uint8_t* p = picture.At(7, 21);
  EXPECT_EQ(p[0], 200);  // blue first
  EXPECT_EQ(p[1], 21);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(p[3], 255);
}

TEST(EnginePicture, RefusesOtherSizesAndBrokenData) {
  const std::string png = MakePng(40, 30);
  Picture picture;
  std::string why;
  EXPECT_FALSE(DecodePng(png, 40, 31, picture, why));
  EXPECT_EQ(why, "picture is 40 x 30, expected 40 x 31");
  EXPECT_TRUE(picture.bgra.empty());
  EXPECT_FALSE(DecodePng(png.substr(0, png.size() / 2), 40, 30, picture, why));
  EXPECT_FALSE(DecodePng("not a png at all", 40, 30, picture, why));
  // The data is a valid PNG here; it is the expected size that is refused, at zero and at one
  // above the largest side.
  EXPECT_FALSE(DecodePng(png, 0, 30, picture, why));
  EXPECT_EQ(why, "picture size out of range");
  EXPECT_FALSE(DecodePng(png, kMaxPictureSide + 1, 30, picture, why));
}

TEST(EnginePicture, BoundsTheEncodedSizeByThePicture) {
  EXPECT_EQ(MaxEncodedPictureBytes(0, 10), 0u);
  EXPECT_EQ(MaxEncodedPictureBytes(10, kMaxPictureSide + 1), 0u);
  // A small picture leaves room for an uncompressed PNG of it, but far less than the frame cap.
  const std::size_t small = MaxEncodedPictureBytes(400, 300);
  // 400 x 300 x 4 is 480,000 bytes, and base64 turns 3 bytes into 4, which makes 640,000. The
  // limit must be above that and below 4 MiB.
  EXPECT_GT(small, 400u * 300u * 4u * 4u / 3u);
  EXPECT_LT(small, 4u << 20);
  // At the largest size the limit is exactly 64 MiB.
  EXPECT_EQ(MaxEncodedPictureBytes(kMaxPictureSide, kMaxPictureSide), 64u << 20);
}

}  // namespace
