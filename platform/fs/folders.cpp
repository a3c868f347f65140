/*
 * Finds the folder of the running executable and the private folders for the program's data,
 * creating the latter on demand. The data root comes from VEK_HOME or else lies under the user's
 * home; each known folder is a fixed name directly below it. Failures come back as an empty path.
 * Nothing is cached, so a changed environment takes effect on the next call.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/text/convert.h"

namespace plat {
namespace {

std::string UserHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, so `found` is tested too. The strings
  // lie in `buffer`, and the return copies the folder out before it goes away.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::string();
}

// A private folder of the system: made 0700 when missing; an existing one keeps its mode.
bool EnsurePrivateFolder(const std::string& native) {
  // Creating first and accepting EEXIST lets two processes start at once without one failing.
  // EEXIST is also given for a plain file, hence the stat below.
  if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return fsdetail::FailErrno(errno, native);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fsdetail::FailErrno(errno, native);
  if (!S_ISDIR(st.st_mode)) return fsdetail::Finish(ERROR_PATH_NOT_FOUND);
  return fsdetail::Finish(ERROR_SUCCESS);
}

}  // namespace

std::wstring ModulePath() {
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      fsdetail::FailErrno(errno, "/proc/self/exe");
      return std::wstring();
    }
    // readlink cuts a long path without an error and adds no terminator. A completely filled
    // buffer may therefore hold a cut path, so it is doubled and read again.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      SetLastError(ERROR_SUCCESS);
      return Utf8ToWide(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ModuleFolder() {
  const std::wstring folder = ParentOf(ModulePath());
  if (folder.empty()) return folder;
  // The root folder already ends in a slash and must not get a second one.
  return folder.back() == L'/' ? folder : folder + L'/';
}

std::wstring VekHome() {
  std::string root;
  if (const char* home = std::getenv("VEK_HOME"); home && *home) {
    root = home;
  } else {
    const std::string user = UserHome();
    if (user.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::wstring();
    }
    root = user + "/.local/share/vek";
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // a trailing separator
  root = absolute.string();
  // Makes only the parents, with the default mode; the root itself is left to EnsurePrivateFolder
  // so that it gets 0700. With a trailing separator still in place, parent_path would be the root
  // itself. `ec` is not tested, because missing parents make the mkdir that follows fail and
  // report it.
  std::filesystem::create_directories(absolute.parent_path(), ec);
  if (!EnsurePrivateFolder(root)) return std::wstring();
  return Utf8ToWide(root);
}

std::wstring KnownFolderPath(KnownFolder folder) {
  const std::wstring root = VekHome();
  if (root.empty()) return root;
  const wchar_t* name = L"temp";
  switch (folder) {
    case KnownFolder::AppData:
      name = L"appdata";
      break;
    case KnownFolder::LocalAppData:
      name = L"localappdata";
      break;
    case KnownFolder::CommonAppData:
      name = L"commonappdata";
      break;
    case KnownFolder::Temp:
      name = L"temp";
      break;
  }
  const std::wstring path = root + L'/' + name;
  // VekHome has already made the root, so a single mkdir is enough here.
  if (!EnsurePrivateFolder(WideToUtf8(path))) return std::wstring();
  return path;
}

}  // namespace plat
