// Named shared memory for this user's processes: a name is a file "shm.<name>" of the given size
// in the private runtime folder ($VEK_HOME/run, mode 0700; the file 0600), mapped by every process
// that opens it. Another user can neither open nor squat on a name. Names follow the named
// semaphores' rules (letters, digits, '.', '_' and '-', not leading '.').
#pragma once

#include <prshm.h>
#include <prtypes.h>

#include <cstddef>
#include <memory>
#include <string>

namespace plat {

class SharedMemory {
public:
  // flags: PR_SHM_CREATE makes a missing segment (zero-filled, complete before any other process
  // can see its name); with PR_SHM_EXCL as well an existing one is an error. Null on failure,
  // with the NSPR error set: PR_FILE_NOT_FOUND_ERROR, PR_FILE_EXISTS_ERROR,
  // PR_INVALID_ARGUMENT_ERROR for a bad name or a size of 0, PR_NO_ACCESS_RIGHTS_ERROR for a
  // file that is not one of ours or has another size.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, std::size_t size, PRIntn flags);
  // Removes the name; processes that have it mapped keep using it.
  static PRStatus Delete(const std::string& name);
  // The file behind a name (for checks of its mode).
  static std::string PathOf(const std::string& name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return m_data; }
  std::size_t size() const { return m_size; }

private:
  SharedMemory(void* data, std::size_t size) : m_data(data), m_size(size) {}
  void* m_data;
  std::size_t m_size;
};

}  // namespace plat
