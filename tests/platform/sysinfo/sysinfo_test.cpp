/*
 * Tests the system queries inside one process, without starting children. The video adapter tests
 * run against a made-up /sys tree and PCI id list, which the fixture writes to a temporary
 * directory and then hands to the library, so exact texts can be expected. The memory and process
 * tests use the real machine and compare the results with /proc and system calls, with bounds
 * where a figure can change between two readings.
 */
#include "platform/sysinfo/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vektest::WriteFile;

// Reads to the end of the stream instead of asking for the size, since files under /proc report a
// size of zero. A file that cannot be opened gives an empty string, which the process test takes
// as a process that has ended.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SystemVersion, ReportsTen) {
  // Both start values differ from the expected 10 and 0, so the call must write both.
  DWORD major = 0, minor = 7;
  plat::GetSystemVersion(major, minor);
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
}

// A made-up /sys with four cards and a PCI id list.
class FakeHardware : public testing::Test {
protected:
  void SetUp() override {
    const fs::path sys = dir.path() / "sys";
    const fs::path drm = sys / "class" / "drm";
    // An AMD card with its own memory count, its driver module's version and subsystem ids.
    const fs::path amd = drm / "card0" / "device";
    WriteFile(amd / "vendor", "0x1002\n");
    WriteFile(amd / "device", "0x5960\n");
    // The two subsystem ids end up in one field with the device first: 0x1043 and 0x04fb become
    // SUBSYS_04FB1043.
    WriteFile(amd / "subsystem_vendor", "0x1043\n");
    WriteFile(amd / "subsystem_device", "0x04fb\n");
    WriteFile(amd / "revision", "0x01\n");
    WriteFile(amd / "uevent", "DRIVER=amdgpu\nPCI_CLASS=30000\n");
    WriteFile(amd / "mem_info_vram_total", "134217728\n");
    // The path contains the driver name from the uevent file; this links the card to its module
    // version.
    WriteFile(sys / "module" / "amdgpu" / "version", "5.1.2\n");
    // An Intel card without subsystem ids, whose memory is its largest prefetchable window, and
    // whose device the id list does not name.
    const fs::path intel = drm / "card10" / "device";
    WriteFile(intel / "vendor", "0x8086\n");
    WriteFile(intel / "device", "0x3e92\n");
    WriteFile(intel / "uevent", "DRIVER=i915\n");
    // Each row holds start, end and flags, and the end is inclusive: 0xefffffff - 0xe0000000 + 1 =
    // 0x10000000, which is 256 MiB.
    WriteFile(intel / "resource",
              "0x00000000f6000000 0x00000000f6ffffff 0x0000000000040200\n"   // 16 MiB, not prefetchable
              "0x00000000e0000000 0x00000000efffffff 0x000000000014220c\n"   // 256 MiB, prefetchable
              "0x000000000000f000 0x000000000000f03f 0x0000000000040101\n"   // I/O ports
              "0x0000000000000000 0x0000000000000000 0x0000000000000000\n");
    // A device without PCI ids, and one whose vendor file holds no number.
    WriteFile(drm / "card2" / "device" / "uevent", "DRIVER=vc4\n");
    WriteFile(drm / "card3" / "device" / "vendor", "none\n");
    // Names that are not cards.
    WriteFile(drm / "renderD128" / "device" / "vendor", "0x10de\n");
    WriteFile(drm / "card0-HDMI-A-1" / "status", "connected\n");
    WriteFile(drm / "version", "drm 1.1.0 20060810\n");

    // Vendors start at the margin, their devices follow after one tab and subsystems after two.
    // Device 5960 also stands under vendor 1001, so a search that ignores the vendor block would
    // return "Not this one". The entry 3e91 is a near miss for the Intel card's 3e92.
    WriteFile(dir / "pci.ids",
              "# A list in the usual layout\n"
              "1001  Kolter Electronic\n"
              "\t5960  Not this one\n"
              "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
              "\t5940  RV280 [Radeon 9200 PRO] (Secondary)\n"
              "\t5960  RV280 [Radeon 9200 PRO]\n"
              "\t\t1043 04fb  Some board\n"
              "8086  Intel Corporation\n"
              "\t3e91  Some other device\n"
              "\n"
              "C 03  Display controller\n");
    plat::SetHardwareSourcesForTesting(sys.string(), (dir / "pci.ids").string());
  }
  // The sources set in SetUp outlive the fixture object, so they are replaced here before a test
  // that looks at the real machine can run.
  void TearDown() override { plat::SetHardwareSourcesForTesting("", ""); }

  vektest::TempDir dir;
};

// The cards are 0, 2, 3 and 10, giving indexes 0 to 3. Sorting the names as text would put card10
// before card2.
TEST_F(FakeHardware, CardsInNumberOrderWithTheirTexts) {
  // The kernel release is the expected driver version for a driver whose module has no version
  // file, as with vc4 and i915 here.
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  const std::wstring kernel = plat::Utf8ToWide(names.release);

  const auto adapters = plat::ListVideoAdapters();
  ASSERT_EQ(adapters.size(), 4u);

  EXPECT_EQ(adapters[0].name, L"RV280 [Radeon 9200 PRO]");
  EXPECT_EQ(adapters[0].adapterCompatibility, L"Advanced Micro Devices, Inc. [AMD/ATI]");
  EXPECT_EQ(adapters[0].pnpDeviceId, L"PCI\\VEN_1002&DEV_5960&SUBSYS_04FB1043&REV_01");
  EXPECT_EQ(adapters[0].infSection, L"amdgpu");
  EXPECT_EQ(adapters[0].driverVersion, L"5.1.2");
  EXPECT_EQ(adapters[0].memoryBytes, 134217728u);

  EXPECT_EQ(adapters[1].infSection, L"vc4");
  EXPECT_EQ(adapters[1].driverVersion, kernel);
  EXPECT_EQ(adapters[1].pnpDeviceId, L"");
  EXPECT_EQ(adapters[1].name, L"");
  EXPECT_EQ(adapters[1].memoryBytes, 0u);

  // card3 has neither a usable vendor number nor a uevent file, yet it stays in the list with
  // empty texts.
  EXPECT_EQ(adapters[2].pnpDeviceId, L"");
  EXPECT_EQ(adapters[2].infSection, L"");
  EXPECT_EQ(adapters[2].driverVersion, L"");

  // Without subsystem and revision files, those parts of the id are left out rather than filled
  // with zeros.
  EXPECT_EQ(adapters[3].pnpDeviceId, L"PCI\\VEN_8086&DEV_3E92");
  EXPECT_EQ(adapters[3].adapterCompatibility, L"Intel Corporation");
  EXPECT_EQ(adapters[3].name, L"");
  EXPECT_EQ(adapters[3].infSection, L"i915");
  EXPECT_EQ(adapters[3].driverVersion, kernel);
  EXPECT_EQ(adapters[3].memoryBytes, 256u * 1024 * 1024);
}

TEST_F(FakeHardware, NoIdListLeavesTheNamesEmpty) {
  // Keeps the tree from SetUp and changes only the list path. The vendor and device names come
  // from the list, while the PCI id string is built from the tree and so survives.
  plat::SetHardwareSourcesForTesting((dir / "sys").string(), (dir / "missing.ids").string());
  const auto adapters = plat::ListVideoAdapters();
  ASSERT_FALSE(adapters.empty());
  EXPECT_EQ(adapters[0].name, L"");
  EXPECT_EQ(adapters[0].adapterCompatibility, L"");
  EXPECT_EQ(adapters[0].pnpDeviceId, L"PCI\\VEN_1002&DEV_5960&SUBSYS_04FB1043&REV_01");
}

TEST(VideoAdapters, ThisMachineGivesPrintableTexts) {
  // A machine without video cards gives an empty list, and the test then passes without checking
  // anything. U+FFFD would show that a text was not decoded properly.
  for (const auto& adapter : plat::ListVideoAdapters())
    for (const std::wstring* text : {&adapter.name, &adapter.driverVersion, &adapter.adapterCompatibility,
                                     &adapter.pnpDeviceId, &adapter.infSection})
      EXPECT_TRUE(std::none_of(text->begin(), text->end(), [](wchar_t c) { return c < 0x20 || c == 0xFFFD; }))
          << plat::WideToUtf8(*text);
}

TEST(Memory, FiguresAgreeWithMeminfo) {
  plat::MemoryStatus status;
  ASSERT_TRUE(plat::GetMemoryStatus(status));
  const std::string meminfo = ReadAll("/proc/meminfo");
  const std::size_t pos = meminfo.find("MemTotal:");
  ASSERT_NE(pos, std::string::npos);
  // The 9 skips "MemTotal:", and strtoull passes over the blanks. The figure is in units of 1024
  // bytes, so 16384 stands for 16777216 bytes.
  EXPECT_EQ(status.totalPhysical, std::strtoull(meminfo.c_str() + pos + 9, nullptr, 10) * 1024);
  EXPECT_GT(status.availablePhysical, 0u);
  EXPECT_LE(status.availablePhysical, status.totalPhysical);
}

TEST(Processes, ListHoldsThisProcessAndOnlyOwnOnes) {
  std::vector<plat::ProcessInfo> processes;
  ASSERT_TRUE(plat::ListOwnProcesses(processes));
  ASSERT_FALSE(processes.empty());
  EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                             [](const auto& a, const auto& b) { return a.processId < b.processId; }));

  const auto self = std::find_if(processes.begin(), processes.end(),
                                 [](const auto& p) { return p.processId == static_cast<DWORD>(getpid()); });
  ASSERT_NE(self, processes.end());
  // The test program's name is longer than the kernel keeps, so this also checks the full name.
  EXPECT_EQ(self->name, fs::read_symlink("/proc/self/exe").filename().wstring());
  EXPECT_EQ(self->parentProcessId, static_cast<DWORD>(getppid()));
  EXPECT_GE(self->threadCount, 1u);
  EXPECT_EQ(self->nice, getpriority(PRIO_PROCESS, 0));
  EXPECT_GT(self->workingSet, 0u);
  // Standard input, output and error account for the three handles.
  EXPECT_GE(self->handleCount, 3u);

  for (const auto& process : processes) {
    const std::string status = ReadAll("/proc/" + std::to_string(process.processId) + "/status");
    if (status.empty()) continue;  // ended since
    // The leading newline ties the match to the start of a line. The 5 below skips newline and
    // label, so that the first number, the real user id, is read.
    const std::size_t uid = status.find("\nUid:");
    ASSERT_NE(uid, std::string::npos);
    EXPECT_EQ(std::strtoul(status.c_str() + uid + 5, nullptr, 10), getuid()) << process.processId;
  }
}

}  // namespace
