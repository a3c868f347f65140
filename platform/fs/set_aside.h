// A damaged file of the user's is not overwritten: it is renamed beside itself with the time, so a
// fresh one can take its place and whatever is left in it stays for the user. The names set aside
// are kept until the program reports them, all in one message.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

struct SetAsideFile {
  std::filesystem::path file;  // its new name
  std::wstring reason;         // what was found wrong with it, when known
};

// Renames `file` to "<name>.damaged-YYYYMMDD-HHMMSS" (a number added when that is taken), with
// its SQLite journal if it has one, and notes the new name. False when it could not be renamed.
[[nodiscard]] bool SetAsideDamagedFile(const std::filesystem::path& file, std::wstring reason = {});

// The files set aside since the last call; the list is emptied.
std::vector<SetAsideFile> TakeSetAsideFiles();

}  // namespace plat
