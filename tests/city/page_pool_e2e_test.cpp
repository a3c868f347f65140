// Page records checked by outside tools: the bitmap header as python3 reads it, and the renderer
// host's priority as the system reports it (only the program's own child is lowered).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "city/generator_manager.h"
#include "city/page_pool.h"
#include "city/skin_table.h"
#include "tests/support/test_support.h"

namespace {

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char line[256];
  while (fgets(line, sizeof line, pipe)) out += line;
  pclose(pipe);
  return out;
}

TEST(PagePoolE2eTest, BitmapHeaderReadsBackWithPython) {
  CSkinInfo skin;
  skin.width = 800;
  skin.height = 512;
  CGenerateQuadSlot slot;
  slot.item = &skin;
  WriteBitmapHeader(&slot);
  WriteBitmapHeader(nullptr);
  vektest::TempDir dir;
  const auto file = dir / "page.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(slot.buffer.get()), kPageBufferBytes);
  }
  const std::string script =
      "import struct,sys;d=open(sys.argv[1],'rb').read();"
      "print(d[:2].decode(),*struct.unpack_from('<IHHIIiiHHI',d,2),struct.unpack_from('<I',d,1048630)[0])";
  EXPECT_EQ(RunCommand("python3 -c \"" + script + "\" " + file.string()),
            "BM 1048630 0 0 54 40 800 512 1 16 0 1048630\n");
}

int NiceOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  return std::stoi(field);
}

TEST(PagePoolE2eTest, OnlyTheFirstAvailabilityLowersTheHost) {
  vektest::TempDir dir;
  const auto host = dir / "vekc";
  std::filesystem::copy_file("/bin/sleep", host);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Under `nice` the suite itself may already run at the host's lowered value: the host then
    // starts at the usual one where it may, so that lowering it shows.
    errno = 0;
    if (getpriority(PRIO_PROCESS, 0) >= 10 && errno == 0) (void)setpriority(PRIO_PROCESS, 0, 0);
    execl(host.c_str(), "vekc", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The manager finds its host by name, which the child takes once it has run exec.
  const auto comm = "/proc/" + std::to_string(child) + "/comm";
  EXPECT_TRUE(vektest::WaitUntil([&] {
    std::ifstream in(comm);
    std::string name;
    return std::getline(in, name) && name == "vekc";
  }));
  const int base = NiceOf(child);
  if (base >= 10) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    GTEST_SKIP() << "runs at nice " << base << " without the right to start its host below 10";
  }

  CGeneratorManager manager;
  manager.OnAvailabilityChanged(false);
  EXPECT_EQ(NiceOf(child), base);
  manager.OnAvailabilityChanged(true);
  EXPECT_EQ(NiceOf(child), 10);
  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(child), base), 0);
  manager.OnAvailabilityChanged(true);
  EXPECT_EQ(NiceOf(child), base);
  manager.OnAvailabilityChanged(false);

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
