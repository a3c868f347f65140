/*
 * Backs each named segment with a file in the run folder and maps that file shared. Open checks
 * the name and size, then creates, opens, or tries one after the other as the flags ask; the
 * returned object owns the mapping and unmaps it at its end. Failures leave an NSPR error, and
 * Open reads that error back to learn whether a second round is worthwhile.
 */
#include "platform/nspr/shared_memory.h"

#include <fcntl.h>
#include <prerror.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/nspr/run_folder.h"

namespace plat {
namespace {

void* MapFd(int fd, std::size_t size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    PR_SetError(detail::NsprErrorFromErrno(errno), errno);
    return nullptr;
  }
  return memory;
}

// A zero-filled file of `size` bytes linked under `path` only once complete. EEXIST in `error`
// when another process made the name first.
void* CreateAt(const std::string& folder, const std::string& path, std::size_t size, int& error) {
  // The temporary file sits in the same folder because link cannot cross file systems. Its leading
  // dot keeps it apart from the "shm." names.
  std::string temp = folder + "/.shm-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  void* memory = nullptr;
  error = 0;
  // ftruncate grows the empty file to its full size, and the added bytes read as zero.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    error = errno;
  } else if (memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0); memory == MAP_FAILED) {
    error = errno;
    memory = nullptr;
  } else if (::link(temp.c_str(), path.c_str()) != 0) {
    // link does not replace an existing name, so the loser of a race gets EEXIST here. errno is
    // saved before munmap can change it.
    error = errno;
    ::munmap(memory, size);
    memory = nullptr;
  }
  ::unlink(temp.c_str());
  ::close(fd);
  // The mapping stays valid after the descriptor is closed and the temporary name is gone.
  return memory;
}

void* OpenAt(const std::string& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    PR_SetError(detail::NsprErrorFromErrno(errno), errno);
    return nullptr;
  }
  struct stat st {};
  void* memory = nullptr;
  // The checks use the opened descriptor, so the file judged is the file mapped. The size must
  // match exactly: touching mapped pages beyond the file's end would raise SIGBUS.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(size)) {
    PR_SetError(PR_NO_ACCESS_RIGHTS_ERROR, 0);
  } else {
    memory = MapFd(fd, size);
  }
  ::close(fd);
  return memory;
}

}  // namespace

std::string SharedMemory::PathOf(const std::string& name) {
  const std::string folder = detail::RunFolder();
  return folder.empty() ? std::string() : folder + "/shm." + name;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, std::size_t size, PRIntn flags) {
  if (!detail::IsValidRunName(name) || size == 0) {
    PR_SetError(PR_INVALID_ARGUMENT_ERROR, 0);
    return nullptr;
  }
  const std::string folder = detail::RunFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/shm." + name;
  // Round one may find the name taken and then gone; round two creates it. If that happens twice,
  // the caller gets null with the not-found error from OpenAt.
  for (int round = 0; round < 2; ++round) {
    if (flags & PR_SHM_CREATE) {
      int error = 0;
      if (void* memory = CreateAt(folder, path, size, error))
        return std::unique_ptr<SharedMemory>(new SharedMemory(memory, size));
      // CreateAt reports through error alone, so the NSPR error is set here, once it is clear that
      // no open will follow.
      if (error != EEXIST || (flags & PR_SHM_EXCL)) {
        PR_SetError(detail::NsprErrorFromErrno(error), error);
        return nullptr;
      }
    }
    if (void* memory = OpenAt(path, size)) return std::unique_ptr<SharedMemory>(new SharedMemory(memory, size));
    // Removed between our two tries: make it again.
    if (!(flags & PR_SHM_CREATE) || PR_GetError() != PR_FILE_NOT_FOUND_ERROR) return nullptr;
  }
  return nullptr;
}

PRStatus SharedMemory::Delete(const std::string& name) {
  if (!detail::IsValidRunName(name)) {
    PR_SetError(PR_INVALID_ARGUMENT_ERROR, 0);
    return PR_FAILURE;
  }
  const std::string folder = detail::RunFolder();
  if (folder.empty()) return PR_FAILURE;
  if (::unlink((folder + "/shm." + name).c_str()) != 0) {
    PR_SetError(detail::NsprErrorFromErrno(errno), errno);
    return PR_FAILURE;
  }
  return PR_SUCCESS;
}

SharedMemory::~SharedMemory() { ::munmap(m_data, m_size); }

}  // namespace plat
