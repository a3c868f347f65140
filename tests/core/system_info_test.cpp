/*
 * Checks the version code table and the video adapter queries. The queries read a made-up sysfs
 * tree and pci.ids file in a temporary folder, so the results do not depend on the machine's own
 * cards. The fixture writes the files and sets the source paths before a test makes its info
 * object.
 */
#include "core/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using vektest::WriteFile;

// The minor number matters for some majors: 5.1 and 5.2 share code 8, but 5.3 gets 10, as do other
// pairs without a code of their own such as 2.0.
TEST(WindowsVersionCode, Table) {
  const struct {
    DWORD major, minor;
    int code;
  } cases[] = {
      {3, 0, 5},  {3, 1, 0},  {3, 51, 10}, {4, 0, 6},  {4, 10, 3}, {4, 90, 4}, {4, 3, 10}, {5, 0, 7},
      {5, 1, 8},  {5, 2, 8},  {5, 3, 10},  {6, 0, 9},  {6, 1, 9},  {6, 3, 9},  {10, 0, 10}, {2, 0, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(GetWindowsVersionCodeOf(c.major, c.minor), c.code) << c.major << "." << c.minor;
  EXPECT_EQ(GetWindowsVersionCode(), 10);
}

// Two PCI cards: the questions take their texts from the first and the memory from the last.
class VideoInfo : public testing::Test {
protected:
  void SetUp() override {
    const auto drm = dir.path() / "sys" / "class" / "drm";
    WriteFile(drm / "card0" / "device" / "vendor", "0x10de\n");
    WriteFile(drm / "card0" / "device" / "device", "0x2504\n");
    WriteFile(drm / "card0" / "device" / "uevent", "DRIVER=nouveau\n");
    // The sizes differ so that the test can tell which card was read: 1024 here, 268435456 (256
    // MiB) on the last card.
    WriteFile(drm / "card0" / "device" / "mem_info_vram_total", "1024\n");
    WriteFile(drm / "card1" / "device" / "vendor", "0x1002\n");
    WriteFile(drm / "card1" / "device" / "device", "0x5960\n");
    WriteFile(drm / "card1" / "device" / "mem_info_vram_total", "268435456\n");
    WriteFile(dir / "pci.ids", "10de  NVIDIA Corporation\n\t2504  GA106 [GeForce RTX 3060]\n");
    Use("sys");
  }
  // Runs before dir is destroyed, so the sources stop naming the folder while it still exists.
  void TearDown() override { plat::SetHardwareSourcesForTesting("", ""); }
  void Use(const std::string& sys) {
    plat::SetHardwareSourcesForTesting((dir.path() / sys).string(), (dir / "pci.ids").string());
  }

  vektest::TempDir dir;
};

TEST_F(VideoInfo, FirstAdapterTextsAndLastAdapterMemory) {
  CWMIVideoInfo info;
  ASSERT_TRUE(info.IsConnected());
  CString name, version, maker, device, section;
  ASSERT_TRUE(info.GetAdapterInfo(name, version, maker, device, section));
  EXPECT_EQ(name, L"GA106 [GeForce RTX 3060]");
  EXPECT_EQ(maker, L"NVIDIA Corporation");
  EXPECT_EQ(device, L"PCI\\VEN_10DE&DEV_2504");
  EXPECT_EQ(section, L"nouveau");
  EXPECT_FALSE(version.IsEmpty());  // the kernel's release
  EXPECT_EQ(info.GetAdapterRAM(), 268435456u);

  info.Release();
  info.Release();
  // After Release the query fails and must not touch its outputs. Releasing twice is allowed.
  name = L"kept";
  EXPECT_FALSE(info.GetAdapterInfo(name, version, maker, device, section));
  EXPECT_EQ(name, L"kept");
  EXPECT_EQ(info.GetAdapterRAM(), 0u);
}

TEST_F(VideoInfo, NoAdapterLeavesTheTextsAlone) {
  Use("nothing-here");
  CWMIVideoInfo info;
  CString name = L"a", version = L"b", maker = L"c", device = L"d", section = L"e";
  // Finding no card is still a successful query, unlike one made after Release, so the result
  // alone does not tell a caller that the texts were filled.
  EXPECT_TRUE(info.GetAdapterInfo(name, version, maker, device, section));
  EXPECT_EQ(name + version + maker + device + section, L"abcde");
  EXPECT_EQ(info.GetAdapterRAM(), 0u);
}

TEST_F(VideoInfo, MemoryAboveFourGigabytesReadsAsTheMostThatFits) {
  // 8589934592 is 2 to the 33rd. Cut to 32 bits it would read as 0, so the value is held at the
  // maximum instead.
  WriteFile(dir.path() / "sys" / "class" / "drm" / "card1" / "device" / "mem_info_vram_total", "8589934592\n");
  EXPECT_EQ(CWMIVideoInfo().GetAdapterRAM(), 0xFFFFFFFFu);
}

}  // namespace
