/*
 * Turns errno values into NSPR errors and settles where named objects may live. Callers check a
 * name first, then ask for the folder and join the two themselves; an empty folder means that the
 * NSPR error already tells why.
 */
#include "platform/nspr/run_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace plat::detail {

PRErrorCode NsprErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return PR_FILE_NOT_FOUND_ERROR;
    case EEXIST: return PR_FILE_EXISTS_ERROR;
    case EACCES:
    case EPERM:
    case ELOOP: return PR_NO_ACCESS_RIGHTS_ERROR;
    case ENOMEM:
    case ENOSPC: return PR_INSUFFICIENT_RESOURCES_ERROR;
    default: return PR_UNKNOWN_ERROR;
  }
}

bool IsValidRunName(const std::string& name) {
  constexpr std::size_t kMaxName = 200;
  if (name.empty() || name.size() > kMaxName || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string RunFolder() {
  const std::wstring home = VekHome();
  if (home.empty()) {
    PR_SetError(PR_NO_ACCESS_RIGHTS_ERROR, 0);
    return {};
  }
  std::string folder = WideToUtf8(home) + "/run";
  // EEXIST is the usual result after the first run; whatever bears the name is then judged below.
  // Just the last level is made, so the home itself must exist.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    PR_SetError(NsprErrorFromErrno(errno), errno);
    return {};
  }
  struct stat st {};
  // lstat does not follow a link, so a symbolic link named run is refused. A mode of 0750 is
  // refused too, as 0750 & 077 = 050.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    PR_SetError(PR_NO_ACCESS_RIGHTS_ERROR, 0);
    return {};
  }
  return folder;
}

}  // namespace plat::detail
