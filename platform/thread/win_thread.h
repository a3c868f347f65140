// The framework's thread: a worker function, or a thread with a message queue whose InitInstance,
// Run (the pump with idle passes), OnIdle and ExitInstance a subclass overrides.
//
// No thread is ever killed: a thread ends when its function returns or its queue is told to quit,
// and its owner waits on m_hThread with a time-out. Priorities are applied as nice values of the
// thread, best effort: a priority the process may not take is kept as asked and never fails.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/base/base.h"
#include "platform/thread/handle.h"
#include "platform/thread/message_loop.h"

class CWnd;

using AFX_THREADPROC = UINT (*)(LPVOID);

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;

class CWinThread;

namespace plat::detail {
struct ThreadState;
// Starts `thread` (suspended first, so the priority is in place before it runs); deletes it and
// returns null on failure.
CWinThread* BeginThread(CWinThread* thread, int nPriority, UINT nStackSize, DWORD dwCreateFlags);
}  // namespace plat::detail

class CWinThread {
public:
  // A thread with a message queue (subclasses override InitInstance, which fails by default).
  CWinThread();
  // A worker: the thread runs `pfnThreadProc(pParam)`; its result is the exit code.
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread (held before InitInstance or the worker function while suspended). A
  // thread with a queue can be posted and sent to as soon as this returns.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0);
  // Lets a suspended thread run; returns the previous suspend count (1 or 0).
  DWORD ResumeThread();
  int GetThreadPriority() const;
  BOOL SetThreadPriority(int nPriority);
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  virtual BOOL InitInstance();
  // Pumps the thread's queue with OnIdle passes until quit; returns ExitInstance().
  virtual int Run();
  // TRUE asks for another idle pass before the thread sleeps; the count restarts after a message.
  virtual BOOL OnIdle(LONG lCount);
  // Sees every message of the thread's queue before dispatch; thread messages (no window) are
  // handled only here. TRUE when handled.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Returns the thread's exit code: by default the code given to the quit.
  virtual int ExitInstance();
  // Called when the thread ends: deletes the object when m_bAutoDelete is set.
  virtual void Delete();

  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  // Signalled when the thread has ended; closed by the destructor (duplicate it to keep it longer).
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  MSG m_msgCur{};

private:
  static void* ThreadMain(void* start);

  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  std::shared_ptr<plat::detail::ThreadState> m_state;
};

// Creates and starts a worker thread; the object deletes itself when the thread ends. Null on
// failure.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0);

// Creates a `T` (a CWinThread with a queue) and starts its thread. Null on failure.
template <class T>
T* AfxBeginThread(int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0, DWORD dwCreateFlags = 0) {
  static_assert(std::is_base_of_v<CWinThread, T>);
  return static_cast<T*>(plat::detail::BeginThread(new T, nPriority, nStackSize, dwCreateFlags));
}

namespace plat {
// STILL_ACTIVE while the thread runs, then its exit code. False for a handle that is not a thread's.
bool GetExitCodeThread(HANDLE hThread, DWORD* exitCode);
// Gives the calling thread one of the THREAD_PRIORITY_ values (best effort, as SetThreadPriority);
// false for any other value. For threads this framework did not start.
bool SetCurrentThreadPriority(int nPriority);
}  // namespace plat
