// The start-up mutex that lets one start at a time check for a running instance: an exclusive
// lock on a file of mode 0600 in the per-user run folder, named after the mutex.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// "%s Startup check" filled with "Vek Browser".
inline constexpr const wchar_t* kStartupMutexFormat = L"%s Startup check";
inline constexpr const wchar_t* kStartupMutexProduct = L"Vek Browser";
inline constexpr DWORD kStartupMutexWaitMs = 2000;

class CStartupMutex {
public:
  CStartupMutex() = default;
  ~CStartupMutex() { Release(); }
  CStartupMutex(const CStartupMutex&) = delete;
  CStartupMutex& operator=(const CStartupMutex&) = delete;

  // Waits at most `timeoutMs` for the lock; false on a time-out or when the file cannot be had.
  [[nodiscard]] bool Acquire(DWORD timeoutMs);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

  // The lock file's name: the mutex name with its blanks as underscores.
  static CString FileName();

private:
  int m_fd = -1;
};
