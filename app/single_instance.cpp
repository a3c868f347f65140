/*
 * Keeps an exclusive flock for as long as the descriptor stays open, so the kernel drops the lock
 * even when the process dies without calling Release.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/nspr/run_folder.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/time/time.h"

CString CStartupMutex::FileName() {
  CString name = plat::Format(kStartupMutexFormat, kStartupMutexProduct).c_str();
  // Gives "Vek_Browser_Startup_check".
  name.Replace(L' ', L'_');
  return name;
}

bool CStartupMutex::Acquire(DWORD timeoutMs) {
  if (m_fd >= 0) return true;
  const std::string folder = plat::detail::RunFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + plat::WideToUtf8(FileName().GetString());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const DWORD start = plat::TickCount();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      m_fd = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Tested after an attempt, so a timeout of 0 still tries once.
    if (plat::TickCount() - start >= timeoutMs) break;
    plat::Sleep(10);
  }
  ::close(fd);
  return false;
}

// The file stays: with it deleted, one process could lock the old file and another a new one of
// the same name.
void CStartupMutex::Release() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
}
