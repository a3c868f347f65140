// The program `vek` as a user starts it: on an X server of its own, a second start, closing the
// window, the registration switches checked with the sqlite3 shell, and `tools/run-sample` with
// the test service on the sample data, and a newcomer's runs of it: a walk, a click and a dialog,
// then a quit, twice with one home.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "core/settings.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/service/data_folder.h"
#include "tests/service/data_folder_universe.h"
#include "tests/service/test_service.h"
#include "tests/support/on_screen.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t StartVek(const std::vector<std::string>& args) {
  const std::string program = (vektest::BinaryDir() / "program" / "vek").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child dies with this test program: a test that ctest ends at its time limit must not leave
  // a running browser behind to load the machine for the rest of the suite.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int WaitForExit(pid_t pid, std::chrono::seconds timeout) { return vektest::WaitForExitCode(pid, timeout); }

// Windows come and go while they are listed (the splash screen): such errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay() {
  XSetErrorHandler(IgnoreXErrors);
  return XOpenDisplay(nullptr);
}

std::vector<Window> WindowsNamed(Display* display, const char* name) {
  std::vector<Window> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      XWindowAttributes attributes{};
      if (std::string(title) == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found.push_back(children[i]);
      }
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

DWORD ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<DWORD>(p & 0xFFFFFF);
}

// The controller's clear colour, 0xFF35B1FF, within a step of the 8-bit channels.
bool IsSkyColour(DWORD pixel) {
  constexpr DWORD kSky = 0x35B1FF;
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((kSky >> shift) & 0xFF)) > 2)
      return false;
  }
  return true;
}

bool WaitForSkyInViewport(Display* display, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (WindowsNamed(display, " Vek ").size() == 1 && IsSkyColour(ScreenPixel(display, 10, 200)) &&
        !IsSkyColour(ScreenPixel(display, 500, 10)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SendClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

std::string Sqlite(const std::string& hive, const std::string& query) {
  const std::string file = plat::WideToUtf8(plat::VekHome()) + "/registry/" + hive;
  // The browser may be committing to the hive at that moment: the shell waits for it.
  const std::string command = "sqlite3 -cmd '.timeout 10000' '" + file + "' \"" + query + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(VekProgram, ShowsItsWindowRendersRefusesASecondCopyAndClosesWithZero) {
  if (vektest::RunUnderXvfb(180)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  const pid_t first = StartVek({});
  ASSERT_GT(first, 0);

  // The main window comes up at (0, 0): caption band above, the viewport below drawn by the main
  // controller, in its sky colour while no city is loaded.
  std::vector<Window> shown;
  ASSERT_TRUE(WaitForSkyInViewport(display, std::chrono::seconds(60)))
      << std::hex << ScreenPixel(display, 10, 200) << " " << ScreenPixel(display, 500, 10);

  // A second start hands its argument over and ends with -1 after its pause, showing nothing.
  const auto before = Clock::now();
  const pid_t second = StartVek({"https://a/b"});
  ASSERT_GT(second, 0);
  bool secondWindow = false;
  int secondCode = -1;
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
    if (WindowsNamed(display, " Vek ").size() > 1) secondWindow = true;
    int status = 0;
    if (waitpid(second, &status, WNOHANG) == second) {
      secondCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(secondCode, 255);
  EXPECT_GE(Clock::now() - before, std::chrono::seconds(1));
  EXPECT_FALSE(secondWindow);

  // Closing the window ends the program with 0; it kept the window's place in the user's hive.
  shown = WindowsNamed(display, " Vek ");
  ASSERT_EQ(shown.size(), 1u);
  SendClose(display, shown[0]);
  EXPECT_EQ(WaitForExit(first, std::chrono::seconds(40)), 0);
  EXPECT_EQ(Sqlite("current_user.db", "SELECT count(*) FROM reg_value WHERE name IN ('TLPosX','TLPosY');"), "2");
  XCloseDisplay(display);
}

// A termination signal closes the program as its close box does: status 0, the window's place kept.
TEST(VekProgram, ATerminationSignalClosesItWithZero) {
  if (vektest::RunUnderXvfb(120)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  const pid_t vek = StartVek({});
  ASSERT_GT(vek, 0);
  ASSERT_TRUE(WaitForSkyInViewport(display, std::chrono::seconds(60)));
  ASSERT_EQ(::kill(vek, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(vek, std::chrono::seconds(40)), 0);
  EXPECT_EQ(Sqlite("current_user.db", "SELECT count(*) FROM reg_value WHERE name IN ('TLPosX','TLPosY');"), "2");
  XCloseDisplay(display);
}

// Some 20 s after start a wait inside the frame step pumps messages: a termination signal then
// closes the window inside the step, which must not go on with the deleted view and its device.
TEST(VekProgram, ATerminationSignalLaterInTheRunClosesItWithZero) {
  if (vektest::RunUnderXvfb(150)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  const auto started = Clock::now();
  const pid_t vek = StartVek({});
  ASSERT_GT(vek, 0);
  ASSERT_TRUE(WaitForSkyInViewport(display, std::chrono::seconds(60)));
  std::this_thread::sleep_until(started + std::chrono::seconds(22));
  ASSERT_EQ(::kill(vek, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(vek, std::chrono::seconds(40)), 0);
  XCloseDisplay(display);
}

TEST(VekProgram, WhileTheStartUpMutexIsHeldASecondStartGivesUp) {
  if (vektest::RunUnderXvfb(120)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  CStartupMutex held;
  ASSERT_TRUE(held.Acquire(0));
  const auto before = Clock::now();
  const pid_t vek = StartVek({});
  ASSERT_GT(vek, 0);
  bool window = false;
  int code = -1;
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
    if (!WindowsNamed(display, " Vek ").empty()) window = true;
    int status = 0;
    if (waitpid(vek, &status, WNOHANG) == vek) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // 2000 ms for the mutex, then a pause of 1000 ms.
  EXPECT_EQ(code, 255);
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(3000));
  EXPECT_FALSE(window);
  XCloseDisplay(display);
}

TEST(VekProgram, RegistrationSwitchesWriteAndRemoveTheAppIdKeys) {
  if (vektest::RunUnderXvfb(120)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  const std::string kAppIdKey = "AppID\\{66DDA2FF-901F-45D4-9465-7FC70B4DD126}";
  const std::string kExeKey = "AppID\\VekClientDx8.EXE";

  EXPECT_EQ(WaitForExit(StartVek({"/RegServer"}), std::chrono::seconds(30)), 0);
  EXPECT_TRUE(WindowsNamed(display, " Vek ").empty());
  EXPECT_EQ(Sqlite("classes_root.db", "SELECT count(*) FROM reg_key WHERE path IN ('" + kAppIdKey + "','" +
                                          kExeKey + "');"),
            "2");
  EXPECT_EQ(Sqlite("classes_root.db",
                   "SELECT count(*) FROM reg_value WHERE key='" + kExeKey + "' AND name='AppID' AND type=1;"),
            "1");
  EXPECT_EQ(Sqlite("classes_root.db", "SELECT count(*) FROM reg_value WHERE key='" + kAppIdKey + "' AND name='';"),
            "1");

  EXPECT_EQ(WaitForExit(StartVek({"/UnregServer"}), std::chrono::seconds(30)), 0);
  EXPECT_TRUE(WindowsNamed(display, " Vek ").empty());
  EXPECT_EQ(Sqlite("classes_root.db", "SELECT count(*) FROM reg_key WHERE path IN ('" + kAppIdKey + "','" +
                                          kExeKey + "');"),
            "0");
  EXPECT_EQ(Sqlite("classes_root.db", "SELECT count(*) FROM reg_key WHERE path='AppID';"), "1");
  XCloseDisplay(display);
}

bool PortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// What python3's urllib gets for a path of the service: the status and the body's length.
std::string FetchWithPython(int port, const std::string& path) {
  const std::string command =
      "python3 -c 'import sys, urllib.request as u; r = u.urlopen(sys.argv[1], timeout=20); "
      "print(r.status, len(r.read()))' http://127.0.0.1:" +
      std::to_string(port) + path + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// `make run`'s tool: the service on the sample data and the browser with a home of the run's own;
// closing the window ends both, and the user's own home stays untouched.
TEST(VekProgram, RunSampleStartsTheServiceAndTheBrowserAndEndsBothWhenTheWindowCloses) {
  if (vektest::RunUnderXvfb(240)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  vektest::TempDir dir;
  const std::filesystem::path userHome = dir / "user";
  const std::filesystem::path vekHome = dir / "run-home";
  std::filesystem::create_directories(userHome);

  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string tool = (vektest::SourceDir() / "tools" / "run-sample").string();
  const std::string build = vektest::BinaryDir().string();
  const std::string home = vekHome.string();
  std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(tool.c_str()),
                          const_cast<char*>("--build"), const_cast<char*>(build.c_str()),
                          const_cast<char*>("--home"),  const_cast<char*>(home.c_str()), nullptr};
  std::vector<std::string> environment{"HOME=" + userHome.string()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("VEK_HOME=", 0) != 0) environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t runner = 0;
  ASSERT_EQ(posix_spawnp(&runner, "python3", &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // A failed check still ends the run: the tool stops the browser and the service on SIGTERM.
  struct RunEnder {
    pid_t pid;
    ~RunEnder() {
      if (::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, SIGTERM) == 0) WaitForExit(pid, std::chrono::seconds(30));
    }
  } ender{runner};

  // Its first line names the service's port.
  std::string line;
  char c = 0;
  while (::read(output[0], &c, 1) == 1 && c != '\n') line += c;
  const auto colon = line.find("127.0.0.1:");
  ASSERT_NE(colon, std::string::npos) << line;
  const int port = std::atoi(line.c_str() + colon + 10);
  ASSERT_GT(port, 0) << line;
  EXPECT_EQ(FetchWithPython(port, "/effects/textured_fog.fx"),
            "200 " + std::to_string(std::filesystem::file_size(vektest::SourceDir() / "data/sample/effects/textured_fog.fx")));

  ASSERT_TRUE(WaitForSkyInViewport(display, std::chrono::seconds(90))) << std::hex << ScreenPixel(display, 10, 200);
  // The browser's home holds the service's address, read back with the sqlite3 shell.
  const std::string hive = (vekHome / "registry" / "local_machine.db").string();
  const auto machineValue = [&](const std::string& name) {
    std::string out;
    const std::string command = "sqlite3 '" + hive + "' \"SELECT data FROM reg_value WHERE key='SOFTWARE\\\\Vek\\\\Vek Browser' AND name='" + name + "';\" 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(machineValue("UniverseHost"), "127.0.0.1");
  EXPECT_EQ(machineValue("UniversePort"), std::to_string(port));
  EXPECT_EQ(machineValue("RegistrationServer"), "http://127.0.0.1:" + std::to_string(port));

  const std::vector<Window> shown = WindowsNamed(display, " Vek ");
  ASSERT_EQ(shown.size(), 1u);
  SendClose(display, shown[0]);
  EXPECT_EQ(WaitForExit(runner, std::chrono::seconds(30)), 0);
  EXPECT_FALSE(PortAnswers(port));
  EXPECT_TRUE(WindowsNamed(display, " Vek ").empty());
  EXPECT_FALSE(std::filesystem::exists(userHome / ".local/share/vek"));
  EXPECT_TRUE(std::filesystem::exists(vekHome / "registry" / "current_user.db"));
  ::close(output[0]);
  XCloseDisplay(display);
}

// The sample data's account, as the service logs it in.
std::string SampleAccountLine(const std::string& key) {
  std::FILE* file = std::fopen((vektest::SourceDir() / "data/sample/account.txt").c_str(), "r");
  std::string value;
  char buffer[256];
  while (file && std::fgets(buffer, sizeof buffer, file)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind(key + "=", 0) == 0) value = line.substr(key.size() + 1);
  }
  if (file) std::fclose(file);
  return value;
}

bool Served(const vektest::TestService& service, const std::string& path, const std::string& queryPart = "") {
  for (const vektest::ServiceRequest& request : service.Requests())
    if (request.path == path && request.query.find(queryPart) != std::string::npos) return true;
  return false;
}

// The program on the sample data: after start-up the communication layer asks the universe
// server, the universe's reply starts the login of the stored sample account, which ends logged
// in (state 8: the service's user id stored) and its server time is stored; closing the window
// ends the program with 0.
TEST(VekProgram, OnTheSampleDataTheUniverseReplyStartsTheLoginOfTheSampleAccount) {
  if (vektest::RunUnderXvfb(240)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  const std::filesystem::path sample = vektest::SourceDir() / "data" / "sample";
  vektest::TestService service;
  (void)vektest::AddDataFolder(service, sample);
  const std::shared_ptr<vektest::ResourceServerSetup> universeServer = vektest::AddDataFolderUniverse(service, sample);
  ASSERT_NE(universeServer, nullptr);
  universeServer->checkpointTime = 1'765'000'000'123LL;

  // The service's addresses in the machine hive, the account in the user's settings (its
  // password protected as the browser keeps it); the browser reads both from the same home.
  {
    plat::RegKey machine;
    ASSERT_EQ(machine.Create(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);
    ASSERT_EQ(machine.SetString(L"UniverseHost", L"127.0.0.1"), ERROR_SUCCESS);
    ASSERT_EQ(machine.SetString(L"UniversePort", std::to_wstring(service.Port())), ERROR_SUCCESS);
    ASSERT_EQ(machine.SetString(L"RegistrationServer", plat::Utf8ToWide(service.Url(""))), ERROR_SUCCESS);
    // No key is built in: the sample service signs with the sample pair.
    std::string key = vektest::ReadFile(vektest::SourceDir() / "data/sample/keys/sample_public_spki.hex");
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    ASSERT_EQ(machine.SetString(L"ServerPublicKey", plat::Utf8ToWide(key)), ERROR_SUCCESS);
  }
  const std::string uid = SampleAccountLine("uid");
  ASSERT_FALSE(uid.empty());
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser | CVekSettings::kLocalMachine);
  settings->SetText(VS_REmail, CString(plat::Utf8ToWide(SampleAccountLine("email")).c_str()));
  settings->SetText(VS_RPassword, CString(plat::Utf8ToWide(SampleAccountLine("password")).c_str()));
  ASSERT_TRUE(settings->SaveAllSettings(false));
  const auto storedUid = [] { return Sqlite("current_user.db", "SELECT data FROM reg_value WHERE name='RUID';"); };
  ASSERT_NE(storedUid(), uid);

  const pid_t vek = StartVek({});
  ASSERT_GT(vek, 0);
  bool loggedIn = false;
  for (auto end = Clock::now() + std::chrono::seconds(150); Clock::now() < end && !loggedIn;) {
    loggedIn = Served(service, "/register", "action=login") && storedUid() == uid;
    if (!loggedIn) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(loggedIn) << storedUid();
  // The reply's server time is kept for the age checks of the next runs.
  EXPECT_EQ(Sqlite("local_machine.db", "SELECT data FROM reg_value WHERE name='LastFromServer';"), "1765000000123");
  // The universe request came first, at the universe server's path.
  const std::vector<vektest::ServiceRequest> requests = service.Requests();
  std::size_t universe = requests.size(), login = requests.size();
  for (std::size_t i = requests.size(); i-- > 0;) {
    if (requests[i].path == vektest::kUniverseServerPath) universe = i;
    if (requests[i].path == "/register") login = i;
  }
  ASSERT_LT(login, requests.size());
  EXPECT_LT(universe, login);

  const std::vector<Window> shown = WindowsNamed(display, " Vek ");
  ASSERT_EQ(shown.size(), 1u);
  SendClose(display, shown[0]);
  EXPECT_EQ(WaitForExit(vek, std::chrono::seconds(15)), 0);
  XCloseDisplay(display);
}

// ---- a newcomer's runs ----

bool SampleRunProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "program/vekwebview", "renderer_host/vekc",
                              "tests/service/vek-test-service", "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// `tools/run-sample` with the given home and a user home of its own; its output in `log`.
pid_t StartSampleRun(const std::filesystem::path& home, const std::filesystem::path& userHome,
                     const std::filesystem::path& log) {
  const std::string tool = (vektest::SourceDir() / "tools" / "run-sample").string();
  const std::string command = "exec python3 '" + tool + "' --build '" + vektest::BinaryDir().string() +
                              "' --home '" + home.string() + "' > '" + log.string() + "' 2>&1";
  std::vector<std::string> environment{"HOME=" + userHome.string()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The suite's own settings (dialogs answered unseen) are not a user's.
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("VEK_HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
        entry.rfind("VEK_TEST=", 0) != 0)
      environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t runner = 0;
  if (posix_spawnp(&runner, "sh", nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) return 0;
  return runner;
}

// The groups of the first match of `pattern` in the log once it appears; empty when it does not.
std::vector<std::string> WaitForLogLine(const std::filesystem::path& log, const std::regex& pattern,
                                        std::chrono::seconds limit) {
  std::vector<std::string> groups;
  (void)vektest::WaitUntil(
      [&] {
        const std::string text = vektest::ReadFile(log);
        std::smatch match;
        if (!std::regex_search(text, match, pattern)) return false;
        for (const auto& group : match) groups.push_back(group.str());
        return true;
      },
      limit, std::chrono::milliseconds(250));
  return groups;
}

void PressKey(Display* display, KeySym key, std::chrono::milliseconds held) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(held);
  XTestFakeKeyEvent(display, code, False, 0);
  XFlush(display);
}

void LeftClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(std::filesystem::relative(it->path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

int SampleServicePort(const std::string& log) {
  std::smatch match;
  static const std::regex line(R"(test service on 127\.0\.0\.1:(\d+))");
  return std::regex_search(log, match, line) ? std::stoi(match[1].str()) : 0;
}

// Two runs with one home, as `make run` twice: each enters the city (the second against a service
// on another port), is used (a click that carries the user, the walking keys, the About box opened
// from the Help menu and closed) and closed by its window's close box with 0. The first stays in the city past the statistics
// interval (60 s after the first tick, itself 60 s after the entry), so a statistics post is in
// flight or made at the quit. The console's lines are in the home's log, without the debug
// frame-rate line, and nothing is written into the user's home.
TEST(VekProgram, TwoSampleRunsOfOneHomeEnterTheCityAndEndWithZeroAfterUse) {
  if (!SampleRunProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(900)) return;
  Display* display = OpenDisplay();
  ASSERT_NE(display, nullptr);
  vektest::XScreen screen;
  ASSERT_TRUE(screen.Open());
  vektest::TempDir dir;
  const std::filesystem::path home = dir / "run-home";
  const std::filesystem::path user = dir / "user";
  std::filesystem::create_directories(user);
  int ports[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    const std::filesystem::path log = dir / ("run" + std::to_string(run) + ".log");
    const pid_t runner = StartSampleRun(home, user, log);
    ASSERT_NE(runner, 0);
    struct RunEnder {
      pid_t pid;
      ~RunEnder() {
        if (::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, SIGTERM) == 0) WaitForExit(pid, std::chrono::seconds(60));
      }
    } ender{runner};
    const std::vector<std::string> entered =
        WaitForLogLine(log, std::regex(R"(vek: city (\d+) entered)"), std::chrono::seconds(240));
    ASSERT_FALSE(entered.empty()) << "run " << run << " never entered the city\n" << vektest::ReadFile(log);
    // The court shows once the first page is on a wall; the loading screen may cover it until then.
    ASSERT_FALSE(WaitForLogLine(log, std::regex("first page bitmap"), std::chrono::seconds(180)).empty())
        << vektest::ReadFile(log);
    ports[run] = SampleServicePort(vektest::ReadFile(log));
    std::vector<Window> shown;
    ASSERT_TRUE(vektest::WaitUntil([&] { return (shown = WindowsNamed(display, " Vek ")).size() == 1; }));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, shown[0], DefaultRootWindow(display), 0, 0, &x, &y, &child);

    // A click on the floor, which carries the user there, the walking keys and the About box.
    LeftClickAt(display, x + 500, y + 600);
    PressKey(display, XK_Up, std::chrono::milliseconds(1500));
    PressKey(display, XK_Left, std::chrono::milliseconds(500));
    const std::optional<vektest::ScreenWindow> main = screen.Named(" Vek ");
    ASSERT_TRUE(main.has_value());
    EXPECT_TRUE(vektest::OpenAndCloseAbout(screen, *main)) << "run " << run << "\n" << vektest::ReadFile(log);
    if (run == 0) {
      // The statistics interval is the behaviour here: the first post goes 120 s after the entry.
      std::this_thread::sleep_for(std::chrono::seconds(130));
      LeftClickAt(display, x + 500, y + 600);
    }
    PressKey(display, XK_Down, std::chrono::milliseconds(500));

    SendClose(display, shown[0]);
    EXPECT_EQ(WaitForExit(runner, std::chrono::seconds(120)), 0) << "run " << run << "\n" << vektest::ReadFile(log);

    const std::string kept = vektest::ReadFile(home / "logs" / "vek.log");
    EXPECT_NE(kept.find("vek: city " + entered[1] + " entered"), std::string::npos) << kept;
    EXPECT_EQ(kept.find(" fps\n"), std::string::npos) << kept;
    EXPECT_EQ(Listing(user), std::vector<std::string>{}) << "run " << run;
  }
  EXPECT_NE(ports[0], 0);
  EXPECT_NE(ports[0], ports[1]) << "the second run's service listened on the first one's port";
  XCloseDisplay(display);
}

}  // namespace
