// PNG files checked by an independent reader and writer (Python's zlib, no imaging library).
#include "platform/d3d8/png_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/platform/d3d8/run_process.h"
#include "tests/support/test_support.h"

namespace d3d8gltest {
namespace {

using plat::d3d8::RgbaImage;

// Our PNG writer against an independent reader, and our reader against an independent writer
// that uses every row filter.
TEST(PngFileCheckTest, AgreesWithAnIndependentReaderAndWriter) {
  const std::string script = (vektest::SourceDir() / "tests/platform/d3d8/png_check.py").string();
  vektest::TempDir dir;
  RgbaImage picture;
  picture.width = 7;
  picture.height = 5;
  for (UINT y = 0; y < picture.height; ++y) {
    for (UINT x = 0; x < picture.width; ++x) {
      // Every channel follows its own formula, so swapped channels or rows show up. Pixel (6, 4)
      // is 216, 240, 408 & 0xFF = 152, and 195.
      for (BYTE v : {BYTE(x * 36), BYTE(y * 60), BYTE((x * y * 17) & 0xFF), BYTE(255 - x * 10)}) picture.pixels.push_back(v);
    }
  }
  // The text form both sides share is a size line, then one line per row with pixels as r,g,b,a.
  // Pixel (1, 1) reads 36,60,17,245. The comparison is exact, down to spaces and line ends.
  std::ostringstream text;
  text << picture.width << " " << picture.height << "\n";
  for (UINT y = 0; y < picture.height; ++y) {
    for (UINT x = 0; x < picture.width; ++x) {
      const BYTE* p = picture.At(x, y);
      text << (x == 0 ? "" : " ") << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    }
    text << "\n";
  }

  const std::string ours = (dir / "ours.png").string();
  ASSERT_TRUE(plat::d3d8::WritePng(ours, picture));
  const Finished decoded = RunProcess({"python3", script, "decode", ours}, {}, {});
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  // The collected output includes standard error, so a stray warning from the script would also
  // fail this.
  EXPECT_EQ(decoded.output, text.str());

  const std::string theirs = (dir / "theirs.png").string();
  // The size line is cut off because the encoder gets the size as arguments; the literal 7 and 5
  // below must follow picture.width and picture.height.
  const std::string rows = text.str().substr(text.str().find('\n') + 1);
  const Finished encoded = RunProcess({"python3", script, "encode", theirs, "7", "5"}, {}, {}, rows);
  ASSERT_EQ(encoded.status, 0) << encoded.output;
  RgbaImage read;
  ASSERT_TRUE(plat::d3d8::ReadPng(theirs, &read));
  EXPECT_EQ(read.width, picture.width);
  EXPECT_EQ(read.height, picture.height);
  EXPECT_EQ(read.pixels, picture.pixels);
}

}  // namespace
}  // namespace d3d8gltest
