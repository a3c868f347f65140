#include "platform/gecko/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::gecko {

namespace {

constexpr std::size_t kKeptLines = 20;
constexpr std::size_t kMaxLine = 4096;

}  // namespace

std::vector<std::string> EngineArguments(bool headless, const std::string& profileFolder) {
  std::vector<std::string> args;
  if (headless) args.emplace_back("--headless");
  args.insert(args.end(), {"--no-remote", "--profile", profileFolder, "--remote-debugging-port", "0"});
  return args;
}

std::vector<std::string> EngineEnvironment(const std::vector<std::string>& base) {
  // The engine paints once a page's load event has run; pages and helpers know they run for us;
  // a crash starts no reporter that would reach out.
  static const char* const kOwn[] = {"MOZ_FORCE_PAINT_AFTER_ONLOAD=1", "CVekAPP=1", "MOZ_CRASHREPORTER_DISABLE=1"};
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    bool replaced = false;
    for (const char* own : kOwn) {
      const std::string_view name(own, std::strchr(own, '=') - own + 1);
      if (entry.compare(0, name.size(), name) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), std::begin(kOwn), std::end(kOwn));
  return env;
}

int ParseListeningLine(const std::string& line) {
  static const std::string kPrefix = "WebDriver BiDi listening on ws://127.0.0.1:";
  const auto at = line.find(kPrefix);
  if (at == std::string::npos) return 0;
  int port = 0;
  std::size_t i = at + kPrefix.size();
  std::size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6; ++i, ++digits) {
    port = port * 10 + (line[i] - '0');
  }
  if (digits == 0 || port <= 0 || port > 65535) return 0;
  if (i < line.size() && line[i] != '/' && line[i] != ' ' && line[i] != '\r') return 0;
  return port;
}

EngineProcess::~EngineProcess() { Kill(); }

bool EngineProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, std::chrono::milliseconds bound, int& port,
                          std::string& why) {
  port = 0;
  if (program.empty() || program[0] != '/') {
    why = "engine program must be an absolute path";
    return false;
  }
  if (::access(program.c_str(), X_OK) != 0) {
    why = "engine program not found: " + program;
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = "cannot make a pipe";
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    why = std::string("cannot start the engine: ") + std::strerror(spawned);
    return false;
  }
  m_pid = pid;
  m_reaped = false;
  m_stopReading = false;
  m_reader = std::thread([this, fd = fds[0]] { ReadOutput(fd); });

  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, bound, [this] { return m_port != 0 || m_outputEnded; });
  if (m_port == 0) {
    const bool ended = m_outputEnded;
    lock.unlock();
    why = ended ? "engine ended before its remote protocol listened" : "engine did not announce its port in time";
    const std::string output = LastOutput();
    if (!output.empty()) why += " (" + output + ")";
    Kill();
    return false;
  }
  port = m_port;
  return true;
}

void EngineProcess::ReadOutput(int fd) {
  std::string line;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (m_stopReading) break;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() < kMaxLine) line += buffer[i];
        continue;
      }
      std::scoped_lock lock(m_mutex);
      if (m_port == 0) m_port = ParseListeningLine(line);
      m_lastLines.push_back(std::move(line));
      if (m_lastLines.size() > kKeptLines) m_lastLines.erase(m_lastLines.begin());
      line.clear();
      m_changed.notify_all();
    }
  }
  ::close(fd);
  std::scoped_lock lock(m_mutex);
  m_outputEnded = true;
  m_changed.notify_all();
}

bool EngineProcess::Reap(bool block) {
  if (m_reaped || m_pid <= 0) return true;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return false;
    m_reaped = true;  // reaped now, or no longer our child
    return true;
  }
}

bool EngineProcess::WaitExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void EngineProcess::Kill() {
  if (m_pid > 0) {
    // The group holds the helpers the engine started; they would outlive a killed parent.
    ::kill(-m_pid, SIGKILL);
    if (!m_reaped) ::kill(m_pid, SIGKILL);
    Reap(true);
    m_pid = -1;  // never signal a number the system may give to another process
  }
  m_stopReading = true;
  if (m_reader.joinable()) m_reader.join();
}

std::string EngineProcess::LastOutput() const {
  std::scoped_lock lock(m_mutex);
  std::string text;
  for (const std::string& line : m_lastLines) {
    if (!text.empty()) text += " | ";
    text += line;
  }
  return text;
}

}  // namespace plat::gecko
