// Named counting semaphores shared by this user's processes, with the timed wait that NSPR's own
// named semaphores lack. A name is a small file in the private runtime folder ($VEK_HOME/run,
// mode 0700; the file 0600) holding a process-shared POSIX semaphore, so another user can
// neither open nor squat on a name. Names are letters, digits, '.', '_' and '-' (not leading '.').
#pragma once

#include <prinrval.h>
#include <prtypes.h>

#include <memory>
#include <string>

namespace plat {

namespace detail {
struct SharedSemaphore;  // what the file holds
}

class NamedSemaphore {
public:
  // flags: PR_SEM_CREATE creates a missing semaphore with `initialCount`; with PR_SEM_EXCL as well
  // an existing one is an error. Null on failure, with the NSPR error set
  // (PR_FILE_NOT_FOUND_ERROR, PR_FILE_EXISTS_ERROR, PR_INVALID_ARGUMENT_ERROR for a bad name or
  // count, PR_NO_ACCESS_RIGHTS_ERROR for a file that is not one of ours).
  static std::unique_ptr<NamedSemaphore> Open(const std::string& name, PRIntn flags, PRUintn initialCount);
  // Removes the name; processes that have it open keep using it.
  static PRStatus Delete(const std::string& name);

  // Closes this process's use of it; the semaphore lives on until deleted.
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  PRStatus Wait();
  // Waits at most `timeout` (NSPR ticks; PR_INTERVAL_NO_WAIT only tries, PR_INTERVAL_NO_TIMEOUT
  // waits without end). PR_FAILURE with PR_IO_TIMEOUT_ERROR when the time ran out.
  PRStatus TimedWait(PRIntervalTime timeout);
  PRStatus Post();

private:
  explicit NamedSemaphore(detail::SharedSemaphore* shared) : m_shared(shared) {}
  detail::SharedSemaphore* m_shared;
};

}  // namespace plat
