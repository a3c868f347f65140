// A child process of a chosen name (at most 15 characters, the kernel's limit) with extra
// sleeping threads, for the process-list tests. It is a small python3 program that renames
// itself, starts its threads, says "ready" and waits for its input to close; the destructor
// kills and reaps it. A test process that dies leaves no child behind: the input closes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vektest {

class NamedChild {
public:
  // With `user`, the child runs as that user (and group); only the superuser can ask for it.
  NamedChild(const std::string& name, int extraThreads, std::optional<uid_t> user = std::nullopt) {
    static const char* kScript =
        "import ctypes, sys, threading, time\n"
        "ctypes.CDLL(None).prctl(15, sys.argv[1].encode(), 0, 0, 0)\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    threading.Thread(target=time.sleep, args=(600,), daemon=True).start()\n"
        "print('ready', flush=True)\n"
        "sys.stdin.read()\n";
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    const std::string threads = std::to_string(extraThreads);
    const char* argv[] = {"python3", "-c", kScript, name.c_str(), threads.c_str(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      // Only calls that are safe between fork and exec; the pipes close on exec.
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      if (user && (syscall(SYS_setgid, *user) != 0 || syscall(SYS_setuid, *user) != 0)) _exit(126);
      execvp("python3", const_cast<char* const*>(argv));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_input = toChild[1];
    if (pid < 0) {
      close(fromChild[0]);
      return;
    }
    m_pid = pid;
    // Bounded wait for the whole line "ready"; a child that fails to start closes its output at
    // once. The output stays open while the child lives, so no write of the child can fail.
    m_output = fromChild[0];
    std::string line;
    pollfd wait{m_output, POLLIN, 0};
    char buffer[16];
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 30000) == 1) {
      const ssize_t got = read(m_output, buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    m_ready = line == "ready\n";
  }

  ~NamedChild() {
    if (m_input >= 0) close(m_input);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
  }

  NamedChild(const NamedChild&) = delete;
  NamedChild& operator=(const NamedChild&) = delete;

  bool ready() const { return m_ready; }
  pid_t pid() const { return m_pid; }

private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  bool m_ready = false;
};

// The nice value of a process or thread, field 19 of its stat line (after the name, which may
// hold blanks); -100 when it cannot be read.
inline int NiceOf(const std::string& statPath) {
  std::ifstream in(statPath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -100;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 19 && (fields >> field); ++i)
    if (i == 19) return std::atoi(field.c_str());
  return -100;
}

// A name for a child of this test process that no other process is likely to carry.
inline std::string UniqueChildName(const char* prefix) { return prefix + std::to_string(getpid() % 1000000); }

}  // namespace vektest
