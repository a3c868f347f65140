// The thumbnail cache file as python3's struct module reads it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "tests/city/thumbnail_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Returns what the command prints. A pipe that cannot be opened gives an empty string, which then
// fails the caller's comparison; the exit status is not looked at.
std::string ThumbRunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  pclose(pipe);
  return output;
}

TEST(ThumbnailE2eTest, PythonReadsTheFileAsWritten) {
  vektest::TempDir dir;
  CSkinTable::GetInstance()->Clear();
  // Three items but only two images, so the header's item count (3) and record count (2) differ
  // and cannot be mixed up.
  thumbtest::AddThumbnailItems({3, 4, 12});
  thumbtest::FakeThumbnailTextures textures;
  textures.images = {{3, "PNGthree"}, {12, "PNGtwelve!"}};
  CThumbnailCache cache(textures);
  cache.SetFolder(dir.path().wstring());
  cache.SetCityId(5);
  cache.primaryFileOnly = true;
  // Carries no image and only raises the newest stamp. The value needs more than 32 bits, so a
  // truncated stamp would show.
  cache.ApplyThumbnailResource(99, 0x123456789LL, nullptr, 0);
  ASSERT_TRUE(cache.SaveThumbnails());

  const std::filesystem::path file = dir / "thumbnails_5.ctp";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Reads at fixed little-endian offsets without padding: version at 0, total size at 8, stamp at
  // 16, record count at 24, item count at 36, records from 40. Each record is a 16-byte header
  // followed by its payload.
  const std::string script =
      "import struct,sys,os\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "v,=struct.unpack_from('<H',d,0);size,stamp,count=struct.unpack_from('<QqI',d,8)\n"
      "items,=struct.unpack_from('<I',d,36)\n"
      "print(v,size==os.path.getsize(sys.argv[1]),hex(stamp),count,items,d[2:8]==bytes(6),d[28:36]==bytes(8))\n"
      "o=40\n"
      "while o<len(d):\n"
      "  lo,hi,q,n=struct.unpack_from('<IIiI',d,o);o+=16\n"
      "  print(q,(hi<<32)|lo,d[o:o+n].decode());o+=n\n";
  const std::filesystem::path scriptFile = dir / "read.py";
  vektest::WriteFile(scriptFile, script);
  EXPECT_EQ(ThumbRunCommand("python3 " + scriptFile.string() + " " + file.string()),
            "10015 True 0x123456789 2 3 True True\n"
            "3 3000 PNGthree\n"
            "12 12000 PNGtwelve!\n");
  CSkinTable::GetInstance()->Clear();
}

}  // namespace
