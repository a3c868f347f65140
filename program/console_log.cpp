#include "program/console_log.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Standard output and error each pass through a pipe of their own, so each still reaches its own
// console descriptor.
struct Channel {
  int console = -1;  // the descriptor the program had before the log
  int read = -1;
};

Channel g_channels[2];
int g_file = -1;
int g_wake[2] = {-1, -1};
std::thread g_copier;
bool g_started = false;

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Copies what one channel holds now; false once its writers are all gone.
bool CopyAvailable(Channel& channel) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(channel.read, buffer, sizeof buffer);
    if (got > 0) {
      WriteAll(channel.console, buffer, static_cast<std::size_t>(got));
      WriteAll(g_file, buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got != 0;
  }
}

void Copy() {
  bool open[2] = {true, true};
  for (;;) {
    pollfd fds[3] = {{open[0] ? g_channels[0].read : -1, POLLIN, 0},
                     {open[1] ? g_channels[1].read : -1, POLLIN, 0},
                     {g_wake[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i)
      if (open[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) open[i] = CopyAvailable(g_channels[i]);
    if (fds[2].revents & POLLIN) {
      // The program ends: what is already in the pipes is copied, nothing is waited for.
      for (int i = 0; i < 2; ++i)
        if (open[i]) (void)CopyAvailable(g_channels[i]);
      return;
    }
  }
}

bool OpenChannel(int fd, Channel& channel) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  channel.console = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (channel.console < 0 || ::dup2(ends[1], fd) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  ::close(ends[1]);
  channel.read = ends[0];
  (void)::fcntl(channel.read, F_SETFL, ::fcntl(channel.read, F_GETFL) | O_NONBLOCK);
  return true;
}

}  // namespace

std::string ConsoleLogPath(const std::string& home) { return home + "/logs/vek.log"; }

bool StartConsoleLog(const std::string& home) {
  if (g_started || home.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = ConsoleLogPath(home);
  fs::create_directories(path.parent_path(), ec);
  (void)::chmod(path.parent_path().c_str(), 0700);
  // The run before this one stays readable beside it.
  if (fs::exists(path, ec)) fs::rename(path, path.parent_path() / "vek.previous.log", ec);
  g_file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (g_file < 0) return false;
  if (::pipe2(g_wake, O_CLOEXEC) != 0) {
    ::close(g_file);
    g_file = -1;
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (!OpenChannel(STDOUT_FILENO, g_channels[0]) || !OpenChannel(STDERR_FILENO, g_channels[1])) {
    for (int i = 0; i < 2; ++i)
      if (g_channels[i].console >= 0) (void)::dup2(g_channels[i].console, i + 1);
    return false;
  }
  // A pipe would make standard output wait for a full buffer; each line goes on at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_copier = std::thread(Copy);
  g_started = true;
  std::atexit(StopConsoleLog);
  return true;
}

void StopConsoleLog() {
  if (!g_started) return;
  g_started = false;
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) (void)::dup2(g_channels[i].console, i + 1);
  WriteAll(g_wake[1], "x", 1);
  if (g_copier.joinable()) g_copier.join();
  // The read ends stay open: a child still writing as the program ends gets no broken pipe.
  ::close(g_file);
  g_file = -1;
}

void WriteConsoleLogDirect(const char* text, std::size_t length) {
  if (!g_started) {
    WriteAll(STDERR_FILENO, text, length);
    return;
  }
  WriteAll(g_channels[1].console, text, length);
  WriteAll(g_file, text, length);
}

bool ConsoleDebugLevel() {
  static const bool debug = [] {
    const char* level = std::getenv("VEK_LOG_LEVEL");
    return level != nullptr && ::strcasecmp(level, "debug") == 0;
  }();
  return debug;
}
