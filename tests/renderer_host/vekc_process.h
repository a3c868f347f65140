// A copy of the built vekc in a test folder (so that its program folder, where relative provider
// paths and default profiles go, is the test's own), its registration, and the processes it runs.
#pragma once

#include <fcntl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/text/convert.h"
#include "renderer_host/interface/interfaces.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace hosttest {

using Clock = std::chrono::steady_clock;

// Runs `argv` (no shell) and returns its exit code, -1 when it could not run.
inline int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of `args` (no shell).
inline std::string ProgramOutput(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return out;
}

// Processes whose program file is `exe`.
inline std::set<pid_t> ProcessesOf(const std::filesystem::path& exe) {
  std::set<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (!ec && target == exe) pids.insert(std::stoi(name));
  }
  return pids;
}

// Processes whose command line mentions `text`.
inline std::set<pid_t> ProcessesMentioning(const std::string& text) {
  std::set<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read (ESRCH): it is not one of them.
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (line.find(text) != std::string::npos && std::stoi(name) != ::getpid()) pids.insert(std::stoi(name));
  }
  return pids;
}

inline bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits up to `limit` for `pid` to end; the time it took, or nothing.
inline std::optional<std::chrono::milliseconds> WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    // A child of ours would linger as a zombie; vekc is started by COM in this process.
    ::waitpid(pid, nullptr, WNOHANG);
    if (Gone(pid)) return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

class VekcCopy {
public:
  VekcCopy() {
    std::filesystem::create_directories(m_dir / "bin");
    std::filesystem::copy_file(vektest::BinaryDir() / "renderer_host/vekc", exe());
  }
  std::filesystem::path exe() const { return m_dir / "bin/vekc"; }
  std::filesystem::path folder() const { return m_dir / "bin"; }
  const vektest::TempDir& dir() const { return m_dir; }
  int Run(const std::string& argument) const { return RunProgram({exe().string(), argument}); }

private:
  vektest::TempDir m_dir{"vekc-test-"};
};

inline ICacheVekApp* CreateApp() {
  ICacheVekApp* app = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_CacheVekApp, nullptr, CLSCTX_LOCAL_SERVER, IID_ICacheVekApp,
                             reinterpret_cast<void**>(&app)),
            S_OK);
  return app;
}

class Bstr {
public:
  explicit Bstr(const wchar_t* text) : m_text(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(m_text); }
  operator BSTR() const { return m_text; }

private:
  BSTR m_text;
};

}  // namespace hosttest
