// Runs a program with a changed environment and collects what it prints, with a bounded life.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace d3d8gltest {

struct Finished {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `argv` with the environment changed by `set` ("NAME=value") and `unset`, feeds it
// `input`, and collects what it prints. Children are wrapped in `timeout`, so none outlives
// two minutes.
inline Finished RunProcess(std::vector<std::string> argv, const std::vector<std::string>& set, const std::vector<std::string>& unset,
             const std::string& input = "") {
  argv.insert(argv.begin(), {"timeout", "-k", "5", "120"});
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool drop = false;
    for (const std::string& gone : unset) drop = drop || gone == name;
    for (const std::string& changed : set) drop = drop || changed.substr(0, changed.find('=')) == name;
    if (!drop) environment.push_back(text);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);

  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    dup2(fromChild[1], 2);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  // The inputs here are small enough for the pipe; write all, then read to the end.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(toChild[1]);
  Finished finished;
  char buffer[4096];
  for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;) finished.output.append(buffer, n);
  close(fromChild[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

}  // namespace d3d8gltest
