/*
 * Wraps the POSIX calls that start, poll and kill a child process, plus a lookup of this program's
 * own folder through /proc. SpawnChild hands back a pid that the caller keeps and later passes to
 * ChildRunning or KillChild. Both of those reap an ended child, so the pid means nothing
 * afterwards.
 */
#include "webview/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace webview {

pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, const std::string& workdir) {
  if (program.empty() || program.front() != '/' || ::access(program.c_str(), X_OK) != 0) return -1;
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    // The '=' stays in the name, so an inherited "LANG=C" is compared as "LANG=" and an extra
    // "LANGUAGE=en" does not displace it.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnv)
      if (extra.compare(0, name.size(), name) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());

  // The pointers borrow from args, program and env, which must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void KillChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool ChildRunning(pid_t pid) {
  if (pid <= 0) return false;
  int status = 0;
  // With WNOHANG, 0 means the child still runs. An ended child gives its pid once and -1 on later
  // calls, both read as not running.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "/";
  return self.parent_path().string() + "/";
}

}  // namespace webview
