// PNG and BMP files of the shared codec read back by an independent reader (Python's zlib and
// struct, no imaging library).
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/platform/d3d8/run_process.h"
#include "tests/support/test_support.h"

namespace {

using d3d8gltest::Finished;
using d3d8gltest::RunProcess;
using plat::image::Error;
using plat::image::Format;
using plat::image::Picture;

// Writes the text that the Python script is expected to print, so the two must agree to the
// character: a size line, then one line per row. Channels keep their order in memory. Without
// alpha the fourth value is 255, as a reader would report for opaque pixels.
std::string Describe(const Picture& p, bool alpha) {
  std::ostringstream text;
  text << p.width << " " << p.height << "\n";
  for (UINT y = 0; y < p.height; ++y) {
    for (UINT x = 0; x < p.width; ++x) {
      const BYTE* px = p.Row(y) + x * 4;
      text << (x ? " " : "") << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << "," << (alpha ? int(px[3]) : 255);
    }
    text << "\n";
  }
  return text.str();
}

TEST(ImageFileCheckTest, PngAndBmpReadByAnIndependentReader) {
  const std::string script = (vektest::SourceDir() / "tests/platform/image/image_check.py").string();
  vektest::TempDir dir;
  Picture p;
  p.width = 7;  // odd, so 24-bit BMP rows are padded
  p.height = 3;
  for (UINT i = 0; i < p.width * p.height; ++i) {
    // Each channel has its own formula, so swapped channels or rows show. Pixel 20 is 220, 115, 68
    // (580 modulo 256), 243.
    for (BYTE v : {BYTE(i * 11), BYTE(255 - i * 7), BYTE(i * 29), BYTE(i * 12 + 3)}) p.bgra.push_back(v);
  }
  for (Format format : {Format::Png, Format::Bmp}) {
    for (bool alpha : {true, false}) {
      const std::string path = (dir / "out").string();
      // Every round overwrites the same path, which has no extension, so the format comes from the
      // argument alone.
      ASSERT_EQ(plat::image::EncodeFile(p, format, {75, alpha}, path), Error::None);
      const Finished read = RunProcess({"python3", script, path}, {}, {});
      // Checked first, so a crash of the script shows its own output instead of a text mismatch.
      ASSERT_EQ(read.status, 0) << read.output;
      EXPECT_EQ(read.output, Describe(p, alpha)) << "format " << int(format) << " alpha " << alpha;
    }
  }
}

}  // namespace
