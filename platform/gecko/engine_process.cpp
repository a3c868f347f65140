#include "platform/gecko/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace plat::gecko {

namespace {

constexpr std::size_t kKeptLines = 20;
constexpr std::size_t kMaxLine = 4096;

// What the forked child needs, prepared before the fork: the child may only make
// async-signal-safe calls until it has become the engine.
struct Launch {
  const char* program;
  char* const* argv;
  char* const* envp;
  int errorOut;  // becomes the engine's standard error
  pid_t pid = -1;
  int error = 0;  // errno of a failed fork or exec
  bool done = false;
};

// Closes every descriptor from `first` on but `keep`, which reports a failed exec and closes at a
// good one.
void CloseFrom(int first, int keep) {
  const auto closeRange = [](unsigned from, unsigned to) {
    if (::close_range(from, to, 0) == 0) return;
    rlimit limit{};
    const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
    for (unsigned fd = from; fd <= to && fd < top; ++fd) ::close(static_cast<int>(fd));
  };
  if (keep < first) {
    closeRange(static_cast<unsigned>(first), ~0U);
    return;
  }
  if (keep > first) closeRange(static_cast<unsigned>(first), static_cast<unsigned>(keep) - 1);
  closeRange(static_cast<unsigned>(keep) + 1, ~0U);
}

bool OpenAs(const char* path, int flags, int target) {
  const int fd = ::open(path, flags);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

[[noreturn]] void BecomeEngine(const Launch& l, pid_t parent, int report) {
  // The engine dies with its starter, even one killed outright, so no engine is left holding
  // the profile. A starter that died before the prctl sends no signal, hence the check after it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  ::setpgid(0, 0);
  bool ready = OpenAs("/dev/null", O_RDONLY, 0) && OpenAs("/dev/null", O_WRONLY, 1);
  if (ready && l.errorOut == 2) {
    ready = ::fcntl(2, F_SETFD, 0) == 0;
  } else if (ready) {
    ready = ::dup2(l.errorOut, 2) == 2;
  }
  if (ready) {
    CloseFrom(3, report);
    // No handler of the starter may run here; the engine gets these at their defaults and an
    // empty mask.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      const bool forced = sig == SIGPIPE || sig == SIGTERM || sig == SIGINT;
      if (forced || old.sa_handler != SIG_IGN) ::sigaction(sig, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(l.program, l.argv, l.envp);
  }
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Forks every engine from one thread that lives as long as the process: the kernel sends the
// death signal when the forking thread ends, not its process, so a start made from a short-lived
// thread would otherwise take the engine down with that thread.
class Launcher {
public:
  static Launcher& Get() {
    static std::mutex guard;
    static Launcher* launcher = nullptr;
    std::scoped_lock lock(guard);
    // A forked copy of this process has no launcher thread; it makes its own.
    if (!launcher || launcher->m_owner != ::getpid()) {
      launcher = new Launcher;  // never destroyed: its thread runs until the process ends
      std::thread([l = launcher] { l->Serve(); }).detach();
    }
    return *launcher;
  }

  void Run(Launch& launch) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&launch);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return launch.done; });
  }

private:
  [[noreturn]] void Serve() {
    for (;;) {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_queue.empty(); });
      Launch* launch = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      Fork(*launch);
      lock.lock();
      launch->done = true;
      m_changed.notify_all();
    }
  }

  static void Fork(Launch& l) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      l.error = errno;
      return;
    }
    const pid_t parent = ::getpid();
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) BecomeEngine(l, parent, report[1]);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
      ::close(report[0]);
      l.error = forkError;
      return;
    }
    ::setpgid(pid, pid);  // also here, so the group exists before Start returns; fails once exec'd
    // The report pipe closes at the exec; an errno on it is a start that failed.
    int error = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      l.error = error;
      return;
    }
    l.pid = pid;
  }

  pid_t m_owner = ::getpid();
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Launch*> m_queue;
};

}  // namespace

std::vector<std::string> EngineArguments(bool headless, const std::string& profileFolder, bool systemAccess) {
  std::vector<std::string> args;
  if (headless) args.emplace_back("--headless");
  args.insert(args.end(), {"--no-remote", "--profile", profileFolder, "--remote-debugging-port", "0"});
  if (systemAccess) args.emplace_back("--remote-allow-system-access");
  return args;
}

std::vector<std::string> EngineEnvironment(const std::vector<std::string>& base) {
  // The engine paints once a page's load event has run; pages and helpers know they run for us;
  // a crash starts no reporter that would reach out.
  std::vector<std::string> own = {"MOZ_FORCE_PAINT_AFTER_ONLOAD=1", "CVekAPP=1", "MOZ_CRASHREPORTER_DISABLE=1"};
  // The engine keeps its settings, caches and data under the program's home, never the user's.
  const std::string folders = EngineFoldersRoot();
  if (!folders.empty()) {
    static const char* const kFolders[][2] = {
        {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}};
    for (const auto& [variable, folder] : kFolders) own.push_back(std::string(variable) + "=" + folders + "/" + folder);
  }
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    bool replaced = false;
    for (const std::string& mine : own)
      if (entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

std::string EngineFoldersRoot() {
  const std::wstring home = plat::VekHome();
  return home.empty() ? std::string() : plat::WideToUtf8(home) + "/engine";
}

std::string EngineDownloadsFolder() {
  const std::wstring home = plat::VekHome();
  return home.empty() ? std::string() : plat::WideToUtf8(home) + "/downloads";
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

  Launch launch{program.c_str(), argv.data(), envp.data(), fds[1]};
  Launcher::Get().Run(launch);
  ::close(fds[1]);
  if (launch.error != 0) {
    ::close(fds[0]);
    why = std::string("cannot start the engine: ") + std::strerror(launch.error);
    return false;
  }
  const pid_t pid = launch.pid;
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
