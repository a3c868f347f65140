// The bridge's outside programs: started by absolute path with an argument vector (never through
// a shell or a search of PATH), and ended only by the pid we got for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace webview {

// Starts `program` (an absolute path) with `args` (args[0] included); the environment is this
// process's own plus `extraEnv` ("NAME=value" entries, replacing an entry of the same name); the
// child starts in `workdir` when it is not empty. -1 when the program cannot be started.
pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {}, const std::string& workdir = {});
// Kills one of our children and reaps it. Does nothing for pid <= 0.
void KillChild(pid_t pid);
// True while the child has not ended (it is reaped when it has).
bool ChildRunning(pid_t pid);
// The folder of the running program, ending in '/'.
std::string ProgramFolder();

}  // namespace webview
