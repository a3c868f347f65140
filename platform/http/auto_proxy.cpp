/*
 * Starts a separate evaluator program for a proxy script and collects what it prints on standard
 * output. RunProxyScript takes the evaluator path and time limit from process-wide settings,
 * spawns the child with a pipe as its output, and reads until end of file or the deadline. Reap
 * then collects the child, and its exit code decides whether the text counts as an answer.
 */
#include "platform/http/auto_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace plat {
namespace {

constexpr std::size_t kMaxAnswer = 64u << 10;

std::mutex g_mutex;
std::string g_evaluator;
std::chrono::milliseconds g_timeLimit{1000};

class Pipe {
public:
  Pipe() {
    if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool Ok() const { return m_fds[0] >= 0; }
  int Read() const { return m_fds[0]; }
  int Write() const { return m_fds[1]; }
  void CloseRead() { Close(m_fds[0]); }
  void CloseWrite() { Close(m_fds[1]); }

private:
  // Resetting the caller's descriptor to -1 makes a second close do nothing, so the destructor can
  // run after an explicit CloseWrite.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int m_fds[2];
};

// Waits for the child; kills it first when `kill` is set. True when it exited with code 0.
bool Reap(pid_t pid, bool kill) {
  // The parameter hides the system call's name, hence the `::`. A killed child is still waited
  // for, so no zombie remains.
  if (kill) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return !kill && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void SetProxyScriptEvaluator(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_evaluator = path;
}

std::string ProxyScriptEvaluator() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_evaluator.empty()) return g_evaluator;
  }
  return WideToUtf8(ModuleFolder()) + "vek-pac-eval";
}

void SetProxyScriptTimeLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(g_mutex);
  g_timeLimit = limit;
}

std::chrono::milliseconds ProxyScriptTimeLimit() {
  std::lock_guard lock(g_mutex);
  return g_timeLimit;
}

bool RunProxyScript(const std::string& scriptPath, const std::string& url, const std::string& host,
                    std::string& answer, std::chrono::milliseconds limit) {
  if (limit <= std::chrono::milliseconds::zero()) limit = ProxyScriptTimeLimit();
  const std::string program = ProxyScriptEvaluator();
  if (::access(program.c_str(), X_OK) != 0) return false;
  Pipe out;
  if (!out.Ok()) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Must come after the dup2, which needs the pipe's original descriptor still open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> args = {program, scriptPath, url, host};
  std::vector<char*> argv;
  // These pointers refer into `args`, which must not change until the spawn is done.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Only the time zone, which the script's date and time tests read.
  std::string tz;
  std::vector<char*> envp;
  if (const char* value = std::getenv("TZ")) {
    tz = std::string("TZ=") + value;
    envp.push_back(tz.data());
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read loop would never see end of file.
  out.CloseWrite();
  if (spawned != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A poll that times out or is interrupted comes back here, where the remaining time is
    // computed afresh.
    if (left <= 0) return Reap(pid, true);
    pollfd p{out.Read(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return Reap(pid, true);
    if (ready <= 0) continue;
    const ssize_t n = ::read(out.Read(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Text past the cap is read and dropped, so the child does not block on a full pipe. With
    // 65,000 bytes held and 4,096 read, 536 are kept.
    if (text.size() < kMaxAnswer) text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxAnswer - text.size()));
  }
  // Its output is closed: the evaluator is ending.
  if (!Reap(pid, false) || text.empty()) return false;
  answer = std::move(text);
  return true;
}

}  // namespace plat
