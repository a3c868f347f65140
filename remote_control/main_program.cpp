/*
 * Tells whether the main program runs, chooses the file to start and spawns it. The registry's
 * path wins over the copy beside the library. The file is checked both when chosen and again at
 * the start, since it may change in between.
 */
#include "remote_control/main_program.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/convert.h"
#include "remote_control/identifiers.h"

extern char** environ;

namespace lumo {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // A directory can pass the X_OK test, so S_ISREG is needed as well; stat follows links, so a
  // link to an executable counts.
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool FindProcessByName(const std::string& name) {
  std::vector<plat::ProcessInfo> processes;
  // A failed listing reads as "not running", which sends switchToApplication on to starting the
  // program.
  if (!ListOwnProcesses(processes)) return false;
  const std::wstring wanted = plat::Utf8ToWide(name);
  for (const plat::ProcessInfo& process : processes)
    if (process.name == wanted) return true;
  return false;
}

std::string MainProgramPath(const std::string& libraryFolder) {
  plat::RegKey key;
  std::wstring value;
  if (key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Setup") == ERROR_SUCCESS &&
      key.QueryString(L"PATH", value) == ERROR_SUCCESS) {
    const std::string path = plat::WideToUtf8(value);
    if (IsExecutableFile(path)) return path;
  }
  if (libraryFolder.empty()) return {};
  const std::string beside = libraryFolder + "/" + kMainProgramName;
  return IsExecutableFile(beside) ? beside : std::string();
}

bool StartProgram(const std::string& program) {
  if (!IsExecutableFile(program)) return false;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // Its own process group: a terminal's interrupt for the web view does not end the main program.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own process id its group id.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  // Without a wait the ended child would stay a zombie; waiting on a detached thread keeps the
  // caller from blocking until the program ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace lumo
