/*
 * Shares a counting semaphore between processes by mapping the same small file into each of them.
 * Open first tries to map an existing file and, if allowed, otherwise builds one under a temporary
 * name and links it into place. The waits and Post then work directly on the mapped memory, with
 * no file descriptor kept. Failures are reported through NSPR's error code.
 */
#include "platform/nspr/named_semaphore.h"

#include <fcntl.h>
#include <prerror.h>
#include <pripcsem.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/nspr/run_folder.h"

namespace plat {

// The file's exact layout, mapped by each process that opens the name. Programs that share a name
// must agree on it, which the magic and size fields check.
struct detail::SharedSemaphore {
  std::uint32_t magic;
  std::uint32_t size;
  sem_t semaphore;
};

namespace {

using Shared = detail::SharedSemaphore;

constexpr std::uint32_t kMagic = 0x56534D31;  // "VSM1"

// Returns nullptr by its own type, so one call serves both the functions that return a raw pointer
// and those that return a unique_ptr.
std::nullptr_t Fail(PRErrorCode code, int osError = 0) {
  PR_SetError(code, osError);
  return nullptr;
}

std::string PathOf(const std::string& folder, const std::string& name) { return folder + "/sem." + name; }

// Maps an open file that must hold one of our semaphores.
Shared* MapExisting(int fd) {
  struct stat st {};
  // The size must be checked before mapping: touching a mapped page that lies wholly past the end
  // of the file raises SIGBUS.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size != static_cast<off_t>(sizeof(Shared))) {
    return Fail(PR_NO_ACCESS_RIGHTS_ERROR);
  }
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return Fail(detail::NsprErrorFromErrno(errno), errno);
  auto* shared = static_cast<Shared*>(memory);
  if (shared->magic != kMagic || shared->size != sizeof(Shared)) {
    ::munmap(memory, sizeof(Shared));
    return Fail(PR_NO_ACCESS_RIGHTS_ERROR);
  }
  return shared;
}

// Builds a semaphore in a fresh file and links it under `path` only when complete, so no process
// ever opens a half-made one. EEXIST in `error` when another process made the name first.
Shared* CreateAt(const std::string& folder, const std::string& path, PRUintn initialCount,
                                 int& error) {
  std::string temp = folder + "/.sem-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  Shared* shared = nullptr;
  error = 0;
  if (::ftruncate(fd, sizeof(Shared)) != 0) {
    error = errno;
  } else if (void* memory =
                 ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             memory == MAP_FAILED) {
    error = errno;
  } else {
    shared = static_cast<Shared*>(memory);
    if (::sem_init(&shared->semaphore, /*pshared=*/1, initialCount) != 0) {
      error = errno;
    } else {
      shared->magic = kMagic;
      shared->size = sizeof(Shared);
      // link fails with EEXIST when the name is taken, where rename would replace the other
      // process's semaphore. The mapping stays valid after the temporary name is removed and the
      // descriptor closed.
      if (::link(temp.c_str(), path.c_str()) != 0) error = errno;
    }
    if (error != 0) {
      ::munmap(memory, sizeof(Shared));
      shared = nullptr;
    }
  }
  ::unlink(temp.c_str());
  ::close(fd);
  return shared;
}

// Turns a relative wait into an absolute time, carrying whole seconds out of the nanoseconds. With
// 900,000,000 ns on the clock and a wait of 1,300,000 us, nanos is 1,200,000,000, so the deadline
// is two seconds on with tv_nsec 200,000,000.
timespec MonotonicDeadline(PRIntervalTime timeout) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t micros = PR_IntervalToMicroseconds(timeout);
  std::uint64_t nanos = static_cast<std::uint64_t>(now.tv_nsec) + (micros % 1'000'000) * 1000;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(micros / 1'000'000 + nanos / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  return deadline;
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::Open(const std::string& name, PRIntn flags, PRUintn initialCount) {
  if (!detail::IsValidRunName(name) || initialCount > static_cast<PRUintn>(SEM_VALUE_MAX)) {
    return Fail(PR_INVALID_ARGUMENT_ERROR);
  }
  const std::string folder = detail::RunFolder();
  if (folder.empty()) return nullptr;
  const std::string path = PathOf(folder, name);
  const bool create = (flags & PR_SEM_CREATE) != 0;
  const bool exclusive = create && (flags & PR_SEM_EXCL) != 0;

  // A name deleted or created by another process between two steps sends us round again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      Shared* shared = exclusive ? Fail(PR_FILE_EXISTS_ERROR) : MapExisting(fd);
      ::close(fd);
      return shared ? std::unique_ptr<NamedSemaphore>(new NamedSemaphore(shared)) : nullptr;
    }
    // Only a missing name goes on to creation. A symbolic link, refused by O_NOFOLLOW, ends here
    // with an error.
    if (errno != ENOENT) return Fail(detail::NsprErrorFromErrno(errno), errno);
    if (!create) return Fail(PR_FILE_NOT_FOUND_ERROR);
    int error = 0;
    if (Shared* shared = CreateAt(folder, path, initialCount, error)) {
      return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(shared));
    }
    // EEXIST means another process linked the name after our open failed, so the next round opens
    // that one, and its count stands instead of initialCount.
    if (error != EEXIST) return Fail(detail::NsprErrorFromErrno(error), error);
    if (exclusive) return Fail(PR_FILE_EXISTS_ERROR);
  }
  return Fail(PR_FILE_EXISTS_ERROR);
}

PRStatus NamedSemaphore::Delete(const std::string& name) {
  if (!detail::IsValidRunName(name)) {
    PR_SetError(PR_INVALID_ARGUMENT_ERROR, 0);
    return PR_FAILURE;
  }
  const std::string folder = detail::RunFolder();
  if (folder.empty()) return PR_FAILURE;
  // Once the name is gone, creating it again makes a separate semaphore, unconnected to the one
  // still mapped elsewhere.
  if (::unlink(PathOf(folder, name).c_str()) != 0) {
    PR_SetError(detail::NsprErrorFromErrno(errno), errno);
    return PR_FAILURE;
  }
  return PR_SUCCESS;
}

// Only unmaps: sem_destroy here would break the semaphore for other processes still using it.
NamedSemaphore::~NamedSemaphore() { ::munmap(m_shared, sizeof(Shared)); }

PRStatus NamedSemaphore::Wait() {
  while (::sem_wait(&m_shared->semaphore) != 0) {
    if (errno != EINTR) {
      PR_SetError(detail::NsprErrorFromErrno(errno), errno);
      return PR_FAILURE;
    }
  }
  return PR_SUCCESS;
}

PRStatus NamedSemaphore::TimedWait(PRIntervalTime timeout) {
  if (timeout == PR_INTERVAL_NO_TIMEOUT) return Wait();
  int result;
  if (timeout == PR_INTERVAL_NO_WAIT) {
    while ((result = ::sem_trywait(&m_shared->semaphore)) != 0 && errno == EINTR) {
    }
  } else {
    // The deadline is fixed once, before the loop, so restarts after signals do not lengthen the
    // wait.
    const timespec deadline = MonotonicDeadline(timeout);
    while ((result = ::sem_clockwait(&m_shared->semaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
  }
  if (result == 0) return PR_SUCCESS;
  // sem_trywait reports a zero count as EAGAIN and sem_clockwait a passed deadline as ETIMEDOUT;
  // callers see one time-out error for both.
  if (errno == EAGAIN || errno == ETIMEDOUT) {
    PR_SetError(PR_IO_TIMEOUT_ERROR, 0);
  } else {
    PR_SetError(detail::NsprErrorFromErrno(errno), errno);
  }
  return PR_FAILURE;
}

PRStatus NamedSemaphore::Post() {
  if (::sem_post(&m_shared->semaphore) != 0) {
    PR_SetError(errno == EOVERFLOW ? PR_INSUFFICIENT_RESOURCES_ERROR : detail::NsprErrorFromErrno(errno), errno);
    return PR_FAILURE;
  }
  return PR_SUCCESS;
}

}  // namespace plat
