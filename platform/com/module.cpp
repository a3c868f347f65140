/*
 * Keeps a process-wide lock count and runs a monitor thread that posts WM_QUIT to a given thread
 * once the count has stayed at 0 long enough. Lock and unlock calls go through Adjust, which wakes
 * waiters; the monitor polls the count in short waits so it also notices its own stop flag.
 */
#include <strings.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/com/com.h"
#include "platform/thread/message_loop.h"

namespace plat::com {

namespace {

struct ModuleState {
  std::mutex lock;
  std::condition_variable changed;
  ULONG count = 0;
  // Never decreases, so a lock taken and released between two looks at count still shows.
  std::uint64_t taken = 0;  // locks ever taken
};

ModuleState& Module() {
  // Never deleted, so threads still running at process exit can use it.
  static auto* state = new ModuleState;
  return *state;
}

ULONG Adjust(int delta) {
  ModuleState& m = Module();
  std::scoped_lock lock(m.lock);
  // A surplus unlock leaves 0 in place; subtracting would wrap the unsigned count.
  if (delta < 0 && m.count == 0) return 0;
  m.count = static_cast<ULONG>(static_cast<long>(m.count) + delta);
  if (delta > 0) ++m.taken;
  m.changed.notify_all();
  return m.count;
}

std::uint64_t LocksTaken() {
  ModuleState& m = Module();
  std::scoped_lock lock(m.lock);
  return m.taken;
}

}  // namespace

ULONG ModuleLockCount() {
  ModuleState& m = Module();
  std::scoped_lock lock(m.lock);
  return m.count;
}
ULONG LockModule() { return Adjust(+1); }
ULONG UnlockModule() { return Adjust(-1); }

// Returns at once if the count already differs from seen; after a timeout the result equals seen.
ULONG WaitModuleLockChange(ULONG seen, DWORD timeoutMs) {
  ModuleState& m = Module();
  std::unique_lock lock(m.lock);
  m.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m.count != seen; });
  return m.count;
}

struct ShutdownMonitor::State {
  std::mutex lock;
  std::condition_variable stop;
  bool stopping = false;
  std::thread thread;
};

ShutdownMonitor::ShutdownMonitor(DWORD threadId, DWORD delayMs, DWORD unusedMs) : m_state(new State) {
  State* s = m_state;
  // A client may come and go before the thread first looks: what was taken since now counts.
  const std::uint64_t takenBefore = LocksTaken();
  // Locks held before construction are already part of takenBefore, so they need this separate
  // flag.
  const bool lockedBefore = ModuleLockCount() > 0;
  s->thread = std::thread([s, threadId, delayMs, unusedMs, takenBefore, lockedBefore] {
    bool wasLocked = lockedBefore;
    const auto unusedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(unusedMs);
    for (;;) {
      {
        std::unique_lock lock(s->lock);
        if (s->stopping) return;
      }
      ULONG count = ModuleLockCount();
      if (LocksTaken() != takenBefore) wasLocked = true;
      if (count > 0) {
        wasLocked = true;
        // The destructor does not signal this wait, so the 100 ms limit bounds how long a stop
        // goes unnoticed.
        WaitModuleLockChange(count, 100);
        continue;
      }
      if (!wasLocked) {
        if (std::chrono::steady_clock::now() >= unusedUntil) {
          plat::PostThreadMessage(threadId, WM_QUIT, 0, 0);
          return;
        }
        WaitModuleLockChange(0, 100);
        continue;
      }
      // At 0: wait the delay unless a new lock comes meanwhile.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
      bool relocked = false;
      while (std::chrono::steady_clock::now() < until) {
        {
          std::unique_lock lock(s->lock);
          if (s->stopping) return;
        }
        // Waits in 50 ms slices: with delayMs 120 and no new lock, three slices run and the quit
        // comes after about 150 ms.
        if (WaitModuleLockChange(0, 50) != 0) {
          relocked = true;
          break;
        }
      }
      if (relocked) continue;
      plat::PostThreadMessage(threadId, WM_QUIT, 0, 0);
      return;
    }
  });
}

ShutdownMonitor::~ShutdownMonitor() {
  {
    std::scoped_lock lock(m_state->lock);
    m_state->stopping = true;
  }
  // The thread uses the state through a raw pointer, so it must end before the delete.
  m_state->thread.join();
  delete m_state;
}

bool StartedForEmbedding(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a && (a[0] == '-' || a[0] == '/') && ::strcasecmp(a + 1, "Embedding") == 0) return true;
  }
  return false;
}

}  // namespace plat::com

ULONG CoAddRefServerProcess() { return plat::com::LockModule(); }
ULONG CoReleaseServerProcess() { return plat::com::UnlockModule(); }
