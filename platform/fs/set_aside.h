// A damaged file of the user's is not overwritten: it is renamed beside itself with the time, so a
// fresh one can take its place and whatever is left in it stays for the user. The names set aside
// are kept until the program reports them, all in one message.
#pragma once

#include <filesystem>
#include <vector>

namespace plat {

// Renames `file` to "<name>.damaged-YYYYMMDD-HHMMSS" (a number added when that is taken), with
// its SQLite journal if it has one, and notes the new name. False when it could not be renamed.
[[nodiscard]] bool SetAsideDamagedFile(const std::filesystem::path& file);

// The files set aside since the last call (their new names); the list is emptied.
std::vector<std::filesystem::path> TakeSetAsideFiles();

}  // namespace plat
