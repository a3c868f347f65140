// A child process for the component's end-to-end tests: an argument vector, its standard input and
// output through pipes, killed and reaped when the object ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Start passes this on, so the child inherits the test's environment as it stands at the call.
extern char** environ;

namespace rctest {

class Child {
public:
  Child() = default;
  ~Child() {
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
    // Wait sets m_reaped once it has collected the process. The system may then give that number
    // to another process, so it must not be signalled here.
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Start(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the test's own ends out of the child. If the child held the write end of
    // its own input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so 0 and 1 survive the exec. Standard
    // error stays the test's.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    // From here only the child may hold its ends: with out[1] still open in the test, ReadLine
    // could not see the output end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    if (rc != 0) m_pid = -1;
    return rc == 0;
  }

  pid_t pid() const { return m_pid; }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(m_in, text.data(), text.size());
  }
  void CloseInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }

  // The next line of output within `limit`, running `pump` meanwhile; empty at its end or timeout.
  std::string ReadLine(std::chrono::milliseconds limit, const std::function<void()>& pump = {}) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Buffered lines are returned even past the deadline. One read may bring several: from
      // "ready\nended\n" this call returns "ready" and keeps "ended\n" for the next.
      const std::size_t newline = m_buffer.find('\n');
      if (newline != std::string::npos) {
        std::string line = m_buffer.substr(0, newline);
        m_buffer.erase(0, newline + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() > until) return {};
      if (pump) pump();
      pollfd p{m_out, POLLIN, 0};
      // Waiting at most 20 ms at a time lets `pump` run again while the child is silent.
      if (::poll(&p, 1, 20) > 0) {
        char chunk[256];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0) return {};
        m_buffer.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

  // The exit status once it has ended within `limit` (running `pump` meanwhile), or -1.
  int Wait(std::chrono::milliseconds limit, const std::function<void()>& pump = {}) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        // A death by signal is reported as a shell does it: SIGKILL, number 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (pump) pump();
      ::usleep(10000);
    }
    return -1;
  }

private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
};

}  // namespace rctest
