/*
 * Keeps waitable objects in one process-wide table and gives out the table's keys as HANDLE
 * values. Waiting and duplicating look the handle up first and go on with a shared pointer, so the
 * table's lock is not held while a thread blocks. Closing, duplicating or waiting on an unknown
 * handle fails with ERROR_INVALID_HANDLE.
 */
#include "platform/thread/handle.h"

#include <chrono>
#include <unordered_map>

namespace plat {
namespace {

class HandleTable {
public:
  HANDLE Add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(m_mutex);
    m_next += 4;  // never 0, never INVALID_HANDLE_VALUE, never reused
    m_objects.emplace(m_next, std::move(object));
    return reinterpret_cast<HANDLE>(m_next);
  }
  std::shared_ptr<KernelObject> Find(HANDLE h) {
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == m_objects.end() ? nullptr : it->second;
  }
  // Locals are destroyed in reverse order, so the lock is released before `last` drops its
  // reference; an object whose destructor closes another handle would otherwise block on this
  // mutex.
  bool Remove(HANDLE h) {
    std::shared_ptr<KernelObject> last;  // destroyed outside the lock
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == m_objects.end()) return false;
    last = std::move(it->second);
    m_objects.erase(it);
    return true;
  }

private:
  std::mutex m_mutex;
  std::uintptr_t m_next = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> m_objects;
};

// Never destroyed: threads that outlive main may still close their handles.
HandleTable& Table() {
  static auto* table = new HandleTable;
  return *table;
}

}  // namespace

EventObject::EventObject(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

// The predicate is checked before blocking and again on timeout, so a timeout of 0 just polls. An
// auto-reset event is cleared under the lock that saw it set: of three waiters woken by one Set,
// the first clears it and the others wait on.
bool EventObject::Wait(DWORD timeoutMs) {
  std::unique_lock lock(m_mutex);
  const auto isSet = [this] { return m_set; };
  if (timeoutMs == INFINITE) {
    m_changed.wait(lock, isSet);
  } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  if (!m_manualReset) m_set = false;
  return true;
}

void EventObject::Set() {
  {
    std::lock_guard lock(m_mutex);
    m_set = true;
  }
  m_changed.notify_all();
}

void EventObject::Reset() {
  std::lock_guard lock(m_mutex);
  m_set = false;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object) { return Table().Add(std::move(object)); }

std::shared_ptr<KernelObject> ObjectOf(HANDLE h) { return Table().Find(h); }

HANDLE DuplicateHandle(HANDLE h) {
  auto object = ObjectOf(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return NewHandle(std::move(object));
}

bool CloseHandle(HANDLE h) {
  if (Table().Remove(h)) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// The local shared pointer keeps the object alive if another thread closes the handle during the
// wait.
DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
  const auto object = ObjectOf(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace plat
