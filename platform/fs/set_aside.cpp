/*
 * Renames a damaged file to a time-stamped name beside it and records it in a list shared by the
 * whole process. TakeSetAsideFiles hands that list over and leaves it empty, so a file is reported
 * once. Both functions reach the list under g_setAsideLock, which is taken only after the renaming
 * is done.
 */
#include "platform/fs/set_aside.h"

#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace plat {
namespace {

std::mutex g_setAsideLock;
std::vector<SetAsideFile>& SetAsideFiles() {
  // Allocated once and never destroyed, so the list stays usable while other static objects are
  // torn down at exit.
  static auto* const files = new std::vector<SetAsideFile>;
  return *files;
}

std::string SetAsideStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

bool SetAsideDamagedFile(const std::filesystem::path& file, std::wstring reason) {
  const std::string base = file.string() + ".damaged-" + SetAsideStamp();
  std::filesystem::path target = base;
  std::error_code error;
  // The stamp is only exact to the second, so a second file of that name within it gets "-2".
  for (int n = 2; std::filesystem::exists(target, error) && n < 100; ++n) target = base + "-" + std::to_string(n);
  std::filesystem::rename(file, target, error);
  if (error) return false;
  // An SQLite journal beside it belongs to the old file: left there it would be played into the new.
  const std::filesystem::path journal = file.string() + "-journal";
  if (std::filesystem::exists(journal, error)) std::filesystem::rename(journal, target.string() + "-journal", error);
  std::scoped_lock lock(g_setAsideLock);
  SetAsideFiles().push_back({target, std::move(reason)});
  return true;
}

std::vector<SetAsideFile> TakeSetAsideFiles() {
  std::scoped_lock lock(g_setAsideLock);
  std::vector<SetAsideFile> files;
  files.swap(SetAsideFiles());
  return files;
}

}  // namespace plat
