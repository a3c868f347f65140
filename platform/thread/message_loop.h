// The message queue of a thread: tasks and messages posted from any thread, run on the queue's own
// thread while it pumps; idle passes while the queue is empty; thread and window timers; quit
// with an exit code.
//
// Messages are generic (target window, message, two parameters). A message with a target window
// goes to the process's window dispatcher (installed by the window layer); one without goes only
// to the pump's pre-translate handler (a thread's own message handling). Timer due times follow
// the injectable clock, so tests drive timers with a manual clock; blocking waits are real,
// re-checking the clock at least every 50 ms.
//
// Sent messages: a thread may run a call on another thread and wait for its result. Sent calls go
// ahead of posted items; the target thread runs them whenever it pumps (PumpPending, Run and its
// idle passes) and while it waits for a send of its own, so two threads sending to each other do
// not deadlock. A thread's queue of sent calls lives as long as the thread (not its MessageLoop):
// a thread without a loop handles them only while it sends itself or once it runs a loop, and a
// sender waits until then; when the thread ends, every call still waiting fails at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/base.h"
// MSG and the message ids: plain data shared with the window layer.
#include "platform/base/messages.h"

inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

class CWinThread;

namespace plat {

namespace detail {
struct SendQueue;
}  // namespace detail

class MessageLoop {
public:
  using Task = std::function<void()>;
  // Called while the queue is empty with the number of passes since the last message; returns
  // whether it wants another pass before the loop sleeps.
  using IdleHandler = std::function<bool(LONG count)>;
  // Sees each message before dispatch; true means handled (not dispatched).
  using PreTranslate = std::function<bool(MSG& msg)>;

  // The queue of the calling thread; a thread has at most one (std::logic_error otherwise).
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's queue, or null.
  static MessageLoop* Current();
  DWORD ThreadId() const { return m_threadId; }

  // From any thread.
  void PostTask(Task task);
  void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Ends Run once the messages already posted have been handled.
  void Quit(int exitCode);

  // The following only on the queue's own thread (std::logic_error otherwise).

  // Handles what is pending now without blocking: the messages and tasks posted before the call,
  // then each due timer once. False when a quit is pending (left pending for Run).
  bool PumpPending(const PreTranslate& preTranslate = {});
  // Pumps until quit; returns the exit code.
  int Run(const IdleHandler& onIdle = {}, const PreTranslate& preTranslate = {});
  // Blocks up to `timeoutMs` (INFINITE: without end) until something is pending, a timer is due or
  // a quit is requested; true when so.
  bool WaitForWork(DWORD timeoutMs);

  // A thread timer (no window) gets a new id unless `id` names one of this thread's timers, which
  // is then replaced; a window timer is keyed by (window, id). The period is clamped to
  // USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM. An overdue timer fires once, not once per missed period.
  // It calls `proc` when given, else delivers WM_TIMER (wParam = id). Returns the id, 0 on failure.
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);

private:
  friend class ::CWinThread;
  struct Item {
    Task task;  // empty for a message
    MSG msg;
  };
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapseMs;
    TIMERPROC proc;
    std::uint64_t due;
  };

  // A queue registered for a thread that has not started yet; that thread calls MakeCurrent.
  explicit MessageLoop(DWORD threadId);
  void MakeCurrent();
  void RequireOwnThread() const;
  bool TakePosted(Item& item);
  bool TakeQuit(int& exitCode);
  void Deliver(MSG& msg, const PreTranslate& preTranslate);
  void Process(Item& item, const PreTranslate& preTranslate);
  void FireTimer(std::size_t index, const PreTranslate& preTranslate);
  // Index of the earliest timer due at `now`, or -1.
  std::ptrdiff_t DueTimer(std::uint64_t now) const;
  Timer* FindTimer(HWND hwnd, UINT_PTR id);

  const DWORD m_threadId;
  // The thread's sent calls; its lock and signal guard the posted queue too, so one wait sees both.
  const std::shared_ptr<detail::SendQueue> m_sent;
  std::mutex& m_mutex;
  std::condition_variable& m_wake;
  std::deque<Item> m_queue;
  bool m_quit = false;
  int m_quitCode = 0;
  // Touched only on the queue's own thread.
  std::vector<Timer> m_timers;
  UINT_PTR m_lastTimerId = 0;
};

// Ids of this process's threads: never 0, not reused.
DWORD GetCurrentThreadId();

// Post to the queue of thread `threadId`; false (ERROR_INVALID_THREAD_ID) when it has none.
bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
bool PostTask(DWORD threadId, MessageLoop::Task task);
// A message for window `hwnd`, queued on thread `threadId` (the window's own thread).
bool PostWindowMessage(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Quit, timers: on the calling thread's queue; nothing (0 / false) when it has none.
void PostQuitMessage(int exitCode);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Gives the calling thread its queue of sent calls (until the thread ends), so that other threads
// can send to it. Sending and creating a MessageLoop do this by themselves.
void EnsureSendQueue();
// Runs `call` on thread `threadId` as a sent message and returns what it returned; the calling
// thread blocks meanwhile, handling calls sent to itself. On the calling thread's own id the call
// runs directly. Null (ERROR_INVALID_THREAD_ID) when the thread has no send queue or ends before
// running the call; `call` itself returns null when its target is gone.
using SentCall = std::function<std::optional<LRESULT>()>;
std::optional<LRESULT> SendToThread(DWORD threadId, SentCall call);
// Runs the calls other threads have sent to the calling thread and are waiting on, for a thread
// that waits for something without pumping; true when there was any.
bool HandleSentCalls();
// Waits until `ready` holds or `deadline` passes, for a thread that waits for another without
// pumping: the calls sent to it meanwhile are run, and `ready` is asked again after them and
// whenever WakeSentCallWait names the thread. True when `ready` held.
bool WaitHandlingSentCalls(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline);
// Makes thread `threadId`'s WaitHandlingSentCalls ask its condition again; call it after changing
// what the condition reads. Nothing when the thread has no queue of sent calls.
void WakeSentCallWait(DWORD threadId);
// True while the calling thread runs a call sent by another thread (and not a nested call of its own).
bool InSendMessage();
// Releases the sender of the call being handled with `result` now; what the call returns later is
// dropped. False when the thread is not handling another thread's call.
bool ReplyMessage(LRESULT result);

// The window layer's entry for messages that have a target window. Set once at start-up.
using WindowMessageDispatcher = LRESULT (*)(const MSG& msg);
void SetWindowMessageDispatcher(WindowMessageDispatcher dispatcher);
// Work the window layer adds to Run when nothing is sent, posted or due: input gathered from the
// system and WM_PAINT for invalid windows. Returns whether it did something; sets `pollMs` to how
// long the loop may sleep before asking again (INFINITE until woken). Set once at start-up.
using LoopWork = bool (*)(DWORD threadId, DWORD* pollMs);
void SetLoopWork(LoopWork work);

// A timer message with a procedure calls it; a message with a window goes to the dispatcher;
// anything else is dropped.
LRESULT DispatchMessage(const MSG& msg);

namespace detail {
// For thread starters: an id for a thread about to be created, adopted by that thread.
DWORD NewThreadId();
void AdoptThreadId(DWORD id);

// Runs a call of the thread's own (a same-thread send) as not sent by another thread.
class OwnThreadCall {
public:
  OwnThreadCall();
  ~OwnThreadCall();
  OwnThreadCall(const OwnThreadCall&) = delete;
  OwnThreadCall& operator=(const OwnThreadCall&) = delete;

private:
  void* m_outer;
};
}  // namespace detail

}  // namespace plat
