/*
 * Sends a small picture through the PNG writer and reader and compares all its bytes, then checks
 * that both refuse input they cannot use and that a refused write leaves no file.
 */
#include "platform/d3d8/png_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using plat::d3d8::RgbaImage;

TEST(PngFileTest, WritesAndReadsBackEveryByte) {
  vektest::TempDir dir;
  RgbaImage picture{3, 2, {}};
  // 3 x 2 pixels of 4 bytes make 24; the largest value is 23 * 11 = 253, so no value wraps or
  // repeats.
  for (int i = 0; i < 24; ++i) picture.pixels.push_back(static_cast<BYTE>(i * 11));
  ASSERT_TRUE(plat::d3d8::WritePng((dir / "round.png").string(), picture));
  RgbaImage read;
  ASSERT_TRUE(plat::d3d8::ReadPng((dir / "round.png").string(), &read));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(read.pixels, picture.pixels);
}

TEST(PngFileTest, RefusesWhatIsNotAPicture) {
  vektest::TempDir dir;
  RgbaImage image;
  EXPECT_FALSE(plat::d3d8::ReadPng((dir / "missing.png").string(), &image));
  vektest::WriteFile(dir / "text.png", "not a picture at all");
  EXPECT_FALSE(plat::d3d8::ReadPng((dir / "text.png").string(), &image));
  // A picture cut short after its header.
  RgbaImage small{2, 2, std::vector<BYTE>(16, 0x7F)};
  ASSERT_TRUE(plat::d3d8::WritePng((dir / "cut.png").string(), small));
  const std::string bytes = vektest::ReadFile(dir / "cut.png");
  // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep the header whole and
  // stop 7 bytes into the next chunk.
  vektest::WriteFile(dir / "cut.png", bytes.substr(0, 40));
  EXPECT_FALSE(plat::d3d8::ReadPng((dir / "cut.png").string(), &image));
  // Nothing is written for an empty or inconsistent picture.
  EXPECT_FALSE(plat::d3d8::WritePng((dir / "empty.png").string(), RgbaImage{}));
  // A 4x4 picture needs 64 bytes of pixels, not 8.
  EXPECT_FALSE(plat::d3d8::WritePng((dir / "short.png").string(), RgbaImage{4, 4, std::vector<BYTE>(8, 0)}));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

}  // namespace
