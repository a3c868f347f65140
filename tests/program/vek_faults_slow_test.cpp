// Faults injected into the running `vek` between and during its runs: a start killed inside its
// single-copy check, damaged settings hives and a damaged texture index. Each run's output (the
// boxes it shows are logged there under test) goes to a log in the test's home.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "platform/nspr/shared_memory.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/home_support.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"
#include "webview/heartbeat.h"

// Last: the X headers define names (None, Bool, Status) that others use. The file is compiled on
// its own, outside the suite's unity build.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path FaultHome() { return std::getenv("VEK_HOME"); }

// `vek` with its output appended to `log`; it dies with this test program.
pid_t StartLoggedVek(const fs::path& log) {
  const std::string program = (vektest::BinaryDir() / "program" / "vek").string();
  const pid_t parent = getpid();
  // The frame-rate line, which the tests take as the sign of a running main window, is a debug line.
  std::vector<std::string> environment{"VEK_LOG_LEVEL=debug"};
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "VEK_LOG_LEVEL=", 14) != 0) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) _exit(127);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return pid;
}

bool Ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Ends a running `vek` as the system does at log-out; its exit code.
int Terminate(pid_t pid) {
  ::kill(pid, SIGTERM);
  return vektest::WaitForExitCode(pid, 60s);
}

// The process id the single-copy segment names as its owner; 0 without a segment.
std::int32_t SegmentOwner() {
  namespace CIS = ClientInfoSpace;
  const auto segment = plat::SharedMemory::Open(CIS::kSegmentName, CIS::kSize, 0);
  std::int32_t owner = 0;
  if (segment) std::memcpy(&owner, static_cast<const char*>(segment->data()) + CIS::kOwnerId, sizeof owner);
  return owner;
}

// The single-copy check's semaphore count, read from its file as another process sees it; -1
// while there is none.
int CheckSemaphoreCount() {
  struct SharedSemaphore {
    std::uint32_t magic, size;
    sem_t semaphore;
  };
  const fs::path file = FaultHome() / "run" / (std::string("sem.") + ClientInfoSpace::kSemaphoreName);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  void* memory = ::mmap(nullptr, sizeof(SharedSemaphore), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (memory == MAP_FAILED) return -1;
  int count = -1;
  if (::sem_getvalue(&static_cast<SharedSemaphore*>(memory)->semaphore, &count) != 0) count = -1;
  ::munmap(memory, sizeof(SharedSemaphore));
  return count;
}

bool StartUpLockHeld() {
  CStartupMutex probe;
  return !probe.Acquire(0);
}

std::string Sqlite3(const fs::path& file, const std::string& query) {
  const auto result = vektest::RunChild({"sqlite3", file.string(), query});
  return result.exitCode == 0 ? result.output : "error: " + result.output;
}

TEST(VekFaults, AStartKilledInsideTheSingleCopyCheckLocksNoLaterStartOut) {
  if (vektest::RunUnderXvfb(300)) return;
  const fs::path log = FaultHome() / "vek.log";
  // An owner killed outright leaves its segment behind, the heartbeat standing still.
  const pid_t owner = StartLoggedVek(log);
  ASSERT_TRUE(vektest::WaitUntil([&] { return SegmentOwner() == owner; }, 90s)) << vektest::ReadFile(log);
  Kill(owner);

  // The next start watches that heartbeat for 3 s under the start-up lock; it is killed inside
  // that window: as soon as it is seen holding the check's semaphore, or half-way through.
  const pid_t killed = StartLoggedVek(log);
  ASSERT_TRUE(vektest::WaitUntil([&] { return StartUpLockHeld() || Ended(killed); }, 60s, 1ms));
  (void)vektest::WaitUntil([] { return CheckSemaphoreCount() == 0; }, 1500ms, 1ms);
  ASSERT_TRUE(StartUpLockHeld()) << "the start left its check before it could be killed inside it";
  Kill(killed);

  // A later start owns the single copy and runs until it is ended.
  const pid_t later = StartLoggedVek(log);
  ASSERT_TRUE(vektest::WaitUntil([&] { return SegmentOwner() == later; }, 60s)) << vektest::ReadFile(log);
  EXPECT_EQ(CheckSemaphoreCount(), 1);
  EXPECT_EQ(Terminate(later), 0);
}

struct DamagedHive {
  const char* name;
  plat::Hive hive;
  std::function<std::string(const std::string& sound)> damage;
};

// A damaged hive found at the start is set aside with the time in its name and reported in one
// box; the settings are saved again into a fresh hive (the window's place at the close).
TEST(VekFaults, ADamagedSettingsHiveIsSetAsideReportedAndBegunAnew) {
  if (vektest::RunUnderXvfb(400)) return;
  const DamagedHive cases[] = {
      {"random bytes", plat::Hive::CurrentUser, [](const std::string&) { return std::string(16384, '\x9c'); }},
      {"truncated", plat::Hive::CurrentUser, [](const std::string& sound) { return sound.substr(0, 4096 + 512); }},
      {"one page damaged", plat::Hive::CurrentUser,
       [](const std::string& sound) { return std::string(sound).replace(2 * 4096, 4096, 4096, '\x5a'); }},
      {"machine hive of random bytes", plat::Hive::LocalMachine, [](const std::string&) { return std::string(8192, 'x'); }},
  };
  for (const DamagedHive& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = plat::HiveFile(c.hive);
    fs::remove_all(file.parent_path());
    {
      // Values enough for several pages: the user's own, which the damage takes with it.
      plat::RegKey key;
      ASSERT_EQ(key.Create(c.hive, L"SOFTWARE\\Vek\\Earlier"), ERROR_SUCCESS);
      for (int i = 0; i < 200; ++i) ASSERT_EQ(key.SetString(std::to_wstring(i), std::wstring(100, L'v')), ERROR_SUCCESS);
    }
    plat::CloseRegistryHives();
    const std::string sound = vektest::ReadFile(file);
    ASSERT_GT(sound.size(), 4u * 4096);
    const std::string damaged = c.damage(sound);
    vektest::WriteFile(file, damaged);

    const fs::path log = FaultHome() / (std::string(c.name) + ".log");
    const pid_t vek = StartLoggedVek(log);
    const std::string setAsideName = file.filename().string() + ".damaged-";
    ASSERT_TRUE(vektest::WaitUntil([&] { return vektest::ReadFile(log).find(setAsideName) != std::string::npos; }, 90s))
        << vektest::ReadFile(log);
    EXPECT_EQ(Terminate(vek), 0);
    const std::string output = vektest::ReadFile(log);
    EXPECT_EQ(vektest::CountOccurrences(output, "Vek found damaged files"), 1) << output;

    std::vector<fs::path> setAside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().rfind(setAsideName, 0) == 0) setAside.push_back(entry.path());
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_EQ(vektest::ReadFile(setAside[0]), damaged);
    EXPECT_EQ(Sqlite3(plat::HiveFile(plat::Hive::CurrentUser),
                      "SELECT count(*) FROM reg_value WHERE name IN ('TLPosX','TLPosY');"),
              "2\n");
  }
}

// The texture index is a cache: a damaged one is made anew at the start, not kept with caching
// off for good.
TEST(VekFaults, ADamagedTextureIndexIsMadeAnew) {
  if (vektest::RunUnderXvfb(240)) return;
  const fs::path index = FaultHome() / "commonappdata" / "Vek" / "Cache" / "TDB";
  vektest::WriteFile(index, std::string(16384, '\x9c'));
  const fs::path log = FaultHome() / "vek.log";
  const pid_t vek = StartLoggedVek(log);
  const auto made = [&] {
    return Sqlite3(index, "SELECT count(*) FROM sqlite_master WHERE name = 'texturetable';") == "1\n";
  };
  EXPECT_TRUE(vektest::WaitUntil([&] { return made() || Ended(vek); }, 90s) && made()) << vektest::ReadFile(log);
  EXPECT_EQ(Terminate(vek), 0);
}

// Opens the Preferences from the keyboard (Alt+O, then P) with the pointer over the main window.
void TypePreferencesKeys(Display* display) {
  XTestFakeMotionEvent(display, 0, 500, 300, CurrentTime);
  const auto press = [display](KeySym key, Bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down, CurrentTime);
  };
  press(XK_Alt_L, True);
  press(XK_o, True);
  press(XK_o, False);
  press(XK_Alt_L, False);
  press(XK_p, True);
  press(XK_p, False);
  XFlush(display);
}

// The Preferences opened before the universe came (no service answers here) and the close after
// them leave the user's history as it was.
TEST(VekFaults, PreferencesOpenedBeforeTheUniverseCameLeaveTheHistoryAsItWas) {
  if (vektest::RunUnderXvfb(240)) return;
  const fs::path history = FaultHome() / "appdata" / "Vek" / "MyPlacesHistory.xml";
  const std::string kept = vektest::ReadFile(vektest::FixturePath("dialogs/MyPlacesHistory.xml"));
  ASSERT_FALSE(kept.empty());
  vektest::WriteFile(history, kept);
  const fs::path log = FaultHome() / "vek.log";
  const pid_t vek = StartLoggedVek(log);
  // The main window is up once it reports its frame rate.
  ASSERT_TRUE(vektest::WaitUntil([&] { return vektest::ReadFile(log).find(" fps") != std::string::npos; }, 90s))
      << vektest::ReadFile(log);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    TypePreferencesKeys(display);
    opened = vektest::WaitUntil([&] { return vektest::ReadFile(log).find("dialog Preferences") != std::string::npos; }, 5s);
  }
  XCloseDisplay(display);
  EXPECT_TRUE(opened) << vektest::ReadFile(log);
  EXPECT_EQ(Terminate(vek), 0);
  EXPECT_EQ(vektest::ReadFile(history), kept);
}

}  // namespace
