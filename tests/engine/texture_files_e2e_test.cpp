/*
 * Saves a compressed, mip-mapped material to memory, writes the bytes to disk and lets a separate
 * python3 process parse them, so the DDS layout is judged by code outside the engine.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/material.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/run_process.h"
#include "tests/support/test_support.h"

namespace {

class TextureBytesTest : public d3d8test::DeviceTest {
protected:
  void TearDown() override {
    // The temporary names are global and would otherwise carry over into the next test.
    ClearTextureTempNames();
    d3d8test::DeviceTest::TearDown();
  }
  vektest::TempDir tmp;
};

// The texture cache keeps what SaveToMemory hands back; python3 reads its DDS header on its own.
TEST_F(TextureBytesTest, SaveToMemoryBytesAreADdsFilePythonReads) {
  SetTextureTempFolder((tmp.path() / "t").wstring().c_str());
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 64, 32, D3DFMT_R5G6B5, true), S_OK);
  ASSERT_EQ(material.GenerateMipMaps(device, 3), S_OK);
  ASSERT_EQ(material.ConvertToCompressed(device, 0), S_OK);
  C3DMemoryImage image;
  ASSERT_EQ(material.SaveToMemory(&image), S_OK);
  vektest::WriteFile(tmp / "copy.dds", std::string(reinterpret_cast<char*>(image.data), image.size));
  // SaveToMemory hands over an array that the caller must free.
  delete[] image.data;

  // Offset 4 skips the magic, and 76 is where the pixel format block starts.
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "size,flags,h,w,pitch,depth,mips=struct.unpack_from('<7I',d,4)\n"
      "pfsize,pfflags,fourcc=struct.unpack_from('<II4s',d,76)\n"
      "print(d[:4].decode(),size,w,h,mips,pfsize,fourcc.decode(),len(d))\n";
  const d3d8gltest::Finished run =
      d3d8gltest::RunProcess({"python3", "-c", script, (tmp / "copy.dds").string()}, {}, {});
  ASSERT_EQ(run.status, 0) << run.output;
  // Three DXT1 levels: 64 x 32, 32 x 16 and 16 x 8 in 8-byte blocks of 4 x 4.
  EXPECT_EQ(run.output, "DDS  124 64 32 3 32 DXT1 " + std::to_string(128 + 1024 + 256 + 64) + "\n");
}

}  // namespace
