// Helpers for tests of what lives under VEK_HOME: a fresh home per test, the bytes and modes of
// the files in it, and a second process that works on the same home.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace vektest {

// Points VEK_HOME at a new empty folder for the scope's lifetime.
class ScopedHome {
public:
  ScopedHome() : m_old(std::getenv("VEK_HOME") ? std::getenv("VEK_HOME") : "") {
    ::setenv("VEK_HOME", m_dir.path().c_str(), 1);
  }
  ~ScopedHome() {
    plat::CloseRegistryHives();
    ::setenv("VEK_HOME", m_old.c_str(), 1);
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const std::filesystem::path& path() const { return m_dir.path(); }

private:
  std::string m_old;
  TempDir m_dir{"vek-home-"};
};

// Every regular file below `root` with its bytes.
inline std::vector<std::pair<std::filesystem::path, std::string>> FilesUnder(const std::filesystem::path& root) {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.emplace_back(entry.path(), ReadFile(entry.path()));
  return files;
}

// The permission bits of a file (0600, say).
inline unsigned FileMode(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

// Runs another program as a child of the test, with the test's environment, and collects what it
// prints. A child that outlives the limit is killed, so no test waits forever on one.

struct ChildResult {
  int exitCode = -1;  // -1 when the child could not start, was killed or timed out
  std::string output;  // stdout and stderr together
};

inline ChildResult RunChild(const std::vector<std::string>& args,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
  ChildResult result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0) continue;
    char buf[4096];
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n > 0) result.output.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  // A child may close its output and still run: it gets the rest of the limit to end.
  int status = 0;
  bool reaped = false;
  while (!timedOut && !reaped) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid)
      reaped = true;
    else if (w < 0 && errno != EINTR)
      break;
    else if (std::chrono::steady_clock::now() >= deadline)
      timedOut = true;
    else
      ::usleep(10'000);
  }
  if (!reaped) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace vektest
