// Finding and starting the main program from the web view.
#pragma once

#include <string>

namespace lumo {

// True when a process of this user has exactly this name (case-sensitive).
bool FindProcessByName(const std::string& name);

// The main program to start: the "PATH" value of the setup key when it names an executable file by
// absolute path, else "vek" in `libraryFolder`. Empty when neither is an executable file.
std::string MainProgramPath(const std::string& libraryFolder);

// Starts `program` (an absolute path) with only its name as argument, never through a shell, and
// reaps it when it ends. False when it could not be started.
bool StartProgram(const std::string& program);

}  // namespace lumo
