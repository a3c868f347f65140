// The host's keys in the classes hive: AppID, the two ProgIDs, the class with its LocalServer32,
// and the type library's TypeLib key.
#pragma once

#include <string>

#include "platform/base/base.h"

namespace vekc {

// `module`: the full path of the host program.
HRESULT RegisterServer(const std::wstring& module);
HRESULT UnregisterServer(const std::wstring& module);

// What the command line asks for: a registration, an unregistration, or to serve.
enum class CommandLineAction { Serve, Register, Unregister };
// Switches start with "-" or "/"; "UnregServer" and "RegServer" are compared without case.
CommandLineAction ParseCommandLine(int argc, char** argv);

}  // namespace vekc
