// Waitable objects behind HANDLE values (events, threads; other areas add processes), and the
// process's handle table. A HANDLE is a table entry, never a raw pointer, so a closed or foreign
// handle is refused instead of dereferenced.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/base/base.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

namespace plat {

class KernelObject {
public:
  virtual ~KernelObject() = default;
  // Waits up to `timeoutMs` (INFINITE: without end) for the object to be signalled; true when it
  // was. A successful wait resets an auto-reset object.
  virtual bool Wait(DWORD timeoutMs) = 0;
};

// A signal with the event rules: manual reset (stays set, releases every waiter) or auto reset
// (released to one waiter, then clear).
class EventObject : public KernelObject {
public:
  EventObject(bool manualReset, bool initiallySet);
  bool Wait(DWORD timeoutMs) override;
  void Set();
  void Reset();

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const bool m_manualReset;
  bool m_set;
};

// Enters `object` in the handle table; the entry keeps it alive until CloseHandle.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind `h`, or null for a handle that is not open.
std::shared_ptr<KernelObject> ObjectOf(HANDLE h);
// A second handle to the same object, closed on its own; null (ERROR_INVALID_HANDLE) for a bad one.
HANDLE DuplicateHandle(HANDLE h);
bool CloseHandle(HANDLE h);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE) for a handle that is not open.
DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);

}  // namespace plat
