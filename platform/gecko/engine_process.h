// The engine's process: started from an argument vector (never a shell line) in a process group of
// its own, so that its helper processes end with it, and killed by the system when the process that
// started it dies, however it dies; its standard error is read for the line that names the remote
// protocol's port and drained afterwards.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::gecko {

// The engine's arguments after the program name. `systemAccess` lets the remote protocol run the
// browser's own privileged script (session_history.h); anyone who reaches the loopback port then
// holds the user's rights, so only a program that needs it asks for it.
std::vector<std::string> EngineArguments(bool headless, const std::string& profileFolder, bool systemAccess = false);
// `base` (NAME=value entries) with the engine's own variables set, replacing earlier values;
// the engine's XDG folders lie under EngineFoldersRoot().
std::vector<std::string> EngineEnvironment(const std::vector<std::string>& base);
// Where the engine keeps what it would keep in the user's home (VEK_HOME/engine), and where its
// downloads go (VEK_HOME/downloads); empty without a home.
std::string EngineFoldersRoot();
std::string EngineDownloadsFolder();
// The port of a line "WebDriver BiDi listening on ws://127.0.0.1:PORT", or 0. Only the loopback
// address counts.
int ParseListeningLine(const std::string& line);

class EngineProcess {
public:
  EngineProcess() = default;
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts `program` (an absolute path) and waits up to `bound` for the listening line; the port.
  [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, std::chrono::milliseconds bound, int& port,
                           std::string& why);
  pid_t Pid() const { return m_pid; }
  // Waits up to `bound` for the engine to end by itself; true when it has (and it is reaped).
  bool WaitExit(std::chrono::milliseconds bound);
  // Ends the engine and every process of its group at once, reaps it and stops the reader.
  void Kill();
  // The last lines the engine wrote on its standard error (for error texts).
  std::string LastOutput() const;

private:
  void ReadOutput(int fd);
  bool Reap(bool block);

  pid_t m_pid = -1;
  bool m_reaped = true;
  std::thread m_reader;
  std::atomic<bool> m_stopReading{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_port = 0;
  bool m_outputEnded = false;
  std::vector<std::string> m_lastLines;
};

}  // namespace plat::gecko
