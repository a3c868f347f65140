/*
 * Runs per-thread message loops: posted tasks and messages, timers, and calls that one thread
 * sends to another and waits for. A registry maps thread ids to loops and send queues; posting
 * goes through the loop, sending through the send queue, which can exist without a loop. A loop
 * borrows the mutex and condition variable of its thread's send queue, so a single wait notices
 * both kinds of work. A thread blocked in a send still runs the calls sent to it, which lets two
 * threads send to each other. Where the registry mutex and a queue mutex are held together, the
 * registry's is taken first.
 */
#include "platform/thread/message_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

#include "platform/time/time.h"

namespace plat {

namespace detail {

struct SentMessage;

// Shared by the registry, the owning thread, its loop and the messages that reply to it, so the
// mutex and condition variable outlive whichever goes first. The mutex also guards the loop's
// posted items and quit flag.
struct SendQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool closed = false;
  bool adopted = false;  // a running thread holds it and closes it when it ends
};

// One call and its answer, held by both the sender and the target's queue. `replyTo` is the
// sender's own queue, because that is where the sender sleeps.
struct SentMessage {
  SentCall call;
  std::shared_ptr<SendQueue> replyTo;
  // Guarded by replyTo->mutex.
  bool done = false;
  // Empty while `done` is true means that the call threw or the target closed before running it.
  std::optional<LRESULT> result;
};

}  // namespace detail

namespace {

using detail::SendQueue;
using detail::SentMessage;

// How long a blocked queue waits before it looks at the clock again: timers due by an injected
// clock are noticed within this time.
constexpr auto kClockRecheck = std::chrono::milliseconds(50);

// Ids are pre-incremented from 0, so the first is 1 and 0 can mean "no id yet" in t_threadId.
std::atomic<DWORD> g_lastThreadId{0};
thread_local DWORD t_threadId = 0;
thread_local MessageLoop* t_current = nullptr;
std::atomic<WindowMessageDispatcher> g_windowDispatcher{nullptr};

// `loops` holds plain pointers: one is valid only under `mutex`, since the loop's destructor takes
// the same mutex to remove itself.
struct Registry {
  std::mutex mutex;
  std::unordered_map<DWORD, MessageLoop*> loops;
  std::unordered_map<DWORD, std::shared_ptr<detail::SendQueue>> sendQueues;
};

// Never destroyed: threads that outlive main may still post and unregister.
Registry& Loops() {
  static auto* registry = new Registry;
  return *registry;
}

std::uint64_t Now() { return CurrentClock().MonotonicNanos(); }

// Senders pass `create` as false, so an unknown thread id does not leave a queue behind that
// nobody serves.
std::shared_ptr<SendQueue> SendQueueOf(DWORD threadId, bool create) {
  auto& registry = Loops();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.sendQueues.find(threadId);
  if (it != registry.sendQueues.end()) return it->second;
  if (!create) return nullptr;
  return registry.sendQueues.emplace(threadId, std::make_shared<SendQueue>()).first->second;
}

// Releases the sender; a call already answered (ReplyMessage) keeps its first result.
void Complete(SentMessage& message, std::optional<LRESULT> result) {
  {
    std::lock_guard lock(message.replyTo->mutex);
    if (message.done) return;
    message.done = true;
    message.result = result;
  }
  message.replyTo->wake.notify_all();
}

// Leaving the registry first hides the queue from new senders; those already holding it see
// `closed`. The orphans are completed after the queue's lock is released, because Complete locks
// the sender's mutex, and two threads closing with calls from each other could otherwise deadlock.
void CloseSendQueue(DWORD threadId, const std::shared_ptr<SendQueue>& queue) {
  {
    auto& registry = Loops();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.sendQueues.find(threadId);
    if (it != registry.sendQueues.end() && it->second == queue) registry.sendQueues.erase(it);
  }
  std::deque<std::shared_ptr<SentMessage>> orphans;
  {
    std::lock_guard lock(queue->mutex);
    queue->closed = true;
    orphans.swap(queue->sent);
  }
  for (const auto& message : orphans) Complete(*message, std::nullopt);
}

// Set once the thread's own queue has been closed at thread end: nothing more can be sent to or
// from it. Trivially destructible, so it stays readable after the holder below is gone.
thread_local bool t_sendQueueClosed = false;

// Closes the queue when the thread ends. The flag is set first, so code running later in the
// thread's teardown gets null from CurrentSendQueue instead of a new queue.
struct OwnSendQueue {
  std::shared_ptr<SendQueue> queue;
  ~OwnSendQueue() {
    t_sendQueueClosed = true;
    if (queue) CloseSendQueue(t_threadId, queue);
  }
};
thread_local OwnSendQueue t_sendQueue;

// The call this thread is running for another thread, or null.
thread_local SentMessage* t_handling = nullptr;

// The first queue a thread adopts stays its own until the thread ends; later calls change nothing.
// `adopted` tells ~MessageLoop to leave the closing to OwnSendQueue.
void Adopt(const std::shared_ptr<SendQueue>& queue) {
  if (t_sendQueueClosed || t_sendQueue.queue) return;
  t_sendQueue.queue = queue;
  std::lock_guard lock(queue->mutex);
  queue->adopted = true;
}

SendQueue* CurrentSendQueue() {
  if (t_sendQueueClosed) return nullptr;
  if (!t_sendQueue.queue) Adopt(SendQueueOf(GetCurrentThreadId(), true));
  return t_sendQueue.queue.get();
}

// Runs every call waiting in the calling thread's `queue`, including those that arrive meanwhile;
// true when there was any.
bool HandleSent(SendQueue& queue) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> message;
    {
      // The lock covers only the removal. The call itself runs unlocked, so it may post, send, or
      // come back into this function through a nested send, which is why the outer t_handling is
      // saved and restored.
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return any;
      message = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    any = true;
    SentMessage* const outer = t_handling;
    t_handling = message.get();
    std::optional<LRESULT> result;
    try {
      result = message->call();
    } catch (...) {
      t_handling = outer;
      // The sender is released before the exception travels on in this thread; otherwise it would
      // wait forever.
      Complete(*message, std::nullopt);
      throw;
    }
    t_handling = outer;
    Complete(*message, result);
  }
}

}  // namespace

DWORD detail::NewThreadId() { return ++g_lastThreadId; }

// Must come before the thread's first use of its id: a queue already registered under an earlier
// id stays under that one.
void detail::AdoptThreadId(DWORD id) { t_threadId = id; }

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = detail::NewThreadId();
  return t_threadId;
}

// The delegated constructor completes the object, so if MakeCurrent throws, the destructor still
// runs and removes the registry entry.
MessageLoop::MessageLoop() : MessageLoop(GetCurrentThreadId()) { MakeCurrent(); }

// Can run before the target thread starts, so that posts and sends already find a queue. `m_sent`
// has to be initialized before `m_mutex` and `m_wake`, which refer into it. Registering comes
// last, because other threads may post as soon as the entry exists.
MessageLoop::MessageLoop(DWORD threadId)
    : m_threadId(threadId),
      m_sent(SendQueueOf(threadId, true)),
      m_mutex(m_sent->mutex),
      m_wake(m_sent->wake) {
  auto& registry = Loops();
  std::lock_guard lock(registry.mutex);
  if (!registry.loops.emplace(threadId, this).second) throw std::logic_error("the thread already has a message queue");
}

// Removal waits for any post in progress, since PostToThread holds the registry mutex while it
// posts. After that no other thread can reach this loop through the registry.
MessageLoop::~MessageLoop() {
  {
    auto& registry = Loops();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.loops.find(m_threadId);
    if (it != registry.loops.end() && it->second == this) registry.loops.erase(it);
  }
  if (t_current == this) t_current = nullptr;
  bool adopted;
  {
    std::lock_guard lock(m_mutex);
    adopted = m_sent->adopted;
  }
  // A thread that never started cannot answer: its senders must not wait for it.
  if (!adopted) CloseSendQueue(m_threadId, m_sent);
}

// Call this on the thread that will pump the loop: it binds both the loop and its send queue to
// the calling thread.
void MessageLoop::MakeCurrent() {
  if (t_current) throw std::logic_error("the thread already has a message queue");
  t_current = this;
  Adopt(m_sent);
}

MessageLoop* MessageLoop::Current() { return t_current; }

void MessageLoop::RequireOwnThread() const {
  if (t_current != this) throw std::logic_error("a message queue is pumped only by its own thread");
}

void MessageLoop::PostTask(Task task) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Item{std::move(task), MSG{}});
  }
  m_wake.notify_one();
}

void MessageLoop::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{hwnd, message, wParam, lParam, TickCount(), POINT{}};
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Item{Task{}, msg});
  }
  m_wake.notify_one();
}

// Quit is a flag, not a queue entry, so Run takes it only once the posted items are gone: after
// Quit(3) and then PostTask, the task still runs before Run returns 3. A second Quit before that
// replaces the code.
void MessageLoop::Quit(int exitCode) {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_quitCode = exitCode;
  }
  m_wake.notify_one();
}

bool MessageLoop::TakePosted(Item& item) {
  std::lock_guard lock(m_mutex);
  if (m_queue.empty()) return false;
  item = std::move(m_queue.front());
  m_queue.pop_front();
  return true;
}

// Clearing the flag ends one Run only; the loop can be run again afterwards.
bool MessageLoop::TakeQuit(int& exitCode) {
  std::lock_guard lock(m_mutex);
  if (!m_quit) return false;
  m_quit = false;
  exitCode = m_quitCode;
  return true;
}

void MessageLoop::Deliver(MSG& msg, const PreTranslate& preTranslate) {
  if (preTranslate && preTranslate(msg)) return;
  DispatchMessage(msg);
}

void MessageLoop::Process(Item& item, const PreTranslate& preTranslate) {
  if (item.task) {
    item.task();
    item.task = nullptr;  // captures go now, not at the next item
  } else {
    Deliver(item.msg, preTranslate);
  }
}

// Returns the index of the timer that has been due longest, or -1 for none. With now = 100 and due
// times 90, 70 and 120 the result is 1; on a tie the lower index wins.
std::ptrdiff_t MessageLoop::DueTimer(std::uint64_t now) const {
  std::ptrdiff_t best = -1;
  for (std::size_t i = 0; i < m_timers.size(); ++i) {
    if (m_timers[i].due <= now && (best < 0 || m_timers[i].due < m_timers[static_cast<std::size_t>(best)].due)) {
      best = static_cast<std::ptrdiff_t>(i);
    }
  }
  return best;
}

// The new due time is stored before delivery, so a handler that pumps messages does not fire the
// same timer again at once, and one that resets the timer is not overwritten. A 100 ms timer
// served 250 ms late fires next 100 ms from now.
void MessageLoop::FireTimer(std::size_t index, const PreTranslate& preTranslate) {
  Timer& timer = m_timers[index];
  // The next period counts from now: missed periods are not made up.
  timer.due = Now() + std::uint64_t{timer.elapseMs} * 1'000'000ULL;
  MSG msg{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), TickCount(), POINT{}};
  Deliver(msg, preTranslate);  // may set or kill timers: `timer` is not used after this
}

// Handles what is ready without blocking; false means quit. The number of posted items is fixed at
// the start, so a handler that keeps posting cannot hold the caller here; its new items wait for
// the next pump.
bool MessageLoop::PumpPending(const PreTranslate& preTranslate) {
  RequireOwnThread();
  std::size_t pending;
  {
    std::lock_guard lock(m_mutex);
    pending = m_queue.size();
  }
  Item item;
  HandleSent(*m_sent);
  for (; pending > 0 && TakePosted(item); --pending) {
    HandleSent(*m_sent);
    if (!item.task && item.msg.message == WM_QUIT) {
      // The message becomes the quit flag so that the Run further up the stack ends as well. For
      // the same reason the check after the loop reads the flag without clearing it.
      Quit(static_cast<int>(item.msg.wParam));
      return false;
    }
    Process(item, preTranslate);
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_quit) return false;
  }
  const std::uint64_t now = Now();
  // Keys are collected instead of pointers or indexes, because handlers may add or remove timers
  // and so move the elements. A fired timer's due time passes `now`, so it is not served twice in
  // one pump.
  std::vector<std::pair<HWND, UINT_PTR>> due;
  for (const Timer& timer : m_timers) {
    if (timer.due <= now) due.emplace_back(timer.hwnd, timer.id);
  }
  for (const auto& [hwnd, id] : due) {
    // A procedure run before may have killed or reset it.
    const Timer* timer = FindTimer(hwnd, id);
    if (timer && timer->due <= now) FireTimer(static_cast<std::size_t>(timer - m_timers.data()), preTranslate);
  }
  return true;
}

namespace {
std::atomic<LoopWork> g_loopWork{nullptr};

bool RunLoopWork(DWORD threadId, DWORD* pollMs) {
  // Loaded once, so a change by SetLoopWork between the test and the call cannot turn the pointer
  // null.
  const LoopWork work = g_loopWork.load();
  return work && work(threadId, pollMs);
}
}  // namespace

void SetLoopWork(LoopWork work) { g_loopWork = work; }

// Each pass does one kind of work and starts again from the top: sent calls, posted items, quit,
// timers, loop work, idle, then sleep. A steady stream of posts therefore delays timers and idle
// work. Handled work resets the idle count and enables idle passes again.
int MessageLoop::Run(const IdleHandler& onIdle, const PreTranslate& preTranslate) {
  RequireOwnThread();
  LONG idleCount = 0;
  bool idle = static_cast<bool>(onIdle);
  Item item;
  int exitCode = 0;
  for (;;) {
    if (HandleSent(*m_sent)) {
      // handled like a message: the idle passes start again
    } else if (TakePosted(item)) {
      if (!item.task && item.msg.message == WM_QUIT) return static_cast<int>(item.msg.wParam);
      Process(item, preTranslate);
    } else if (TakeQuit(exitCode)) {
      return exitCode;
    } else if (const auto index = DueTimer(Now()); index >= 0) {
      FireTimer(static_cast<std::size_t>(index), preTranslate);
    } else if (DWORD poll = INFINITE; RunLoopWork(m_threadId, &poll)) {
      // input or a paint: a message like any other
    } else if (idle) {
      // Once the handler returns false, idle calls stop until something else has been handled;
      // `continue` skips the reset below.
      idle = onIdle(idleCount++);
      continue;
    } else {
      // `poll` is INFINITE unless the loop work changed it. The result is not needed: after a
      // timeout the next pass asks the loop work again.
      WaitForWork(poll);
      continue;
    }
    idleCount = 0;
    idle = static_cast<bool>(onIdle);
  }
}

// Returns true when there is something to handle and false when the timeout ran out. Sent calls,
// posts and quit share `m_mutex`, so none can slip in between the check and the sleep. Spurious
// wake-ups just go round the loop.
bool MessageLoop::WaitForWork(DWORD timeoutMs) {
  RequireOwnThread();
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_queue.empty() || m_quit || !m_sent->sent.empty()) return true;
    bool bounded = false;
    std::chrono::nanoseconds wait{0};
    if (!m_timers.empty()) {
      const std::uint64_t now = Now();
      std::uint64_t next = m_timers.front().due;
      for (const Timer& timer : m_timers) next = std::min(next, timer.due);
      if (next <= now) return true;
      // The shortest limit wins: a timer due in 200 ms gives a wait of 50 ms, and with 30 ms of
      // the timeout left it becomes 30 ms.
      wait = std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(next - now), kClockRecheck);
      bounded = true;
    }
    if (timeoutMs != INFINITE) {
      const auto left = deadline - steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      wait = bounded ? std::min<std::chrono::nanoseconds>(wait, left) : std::chrono::nanoseconds(left);
      bounded = true;
    }
    if (bounded) {
      m_wake.wait_for(lock, wait);
    } else {
      m_wake.wait(lock);
    }
  }
}

// The pointer refers into `m_timers` and is invalid once a timer is added or removed.
MessageLoop::Timer* MessageLoop::FindTimer(HWND hwnd, UINT_PTR id) {
  const auto it = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return it == m_timers.end() ? nullptr : &*it;
}

// An existing timer with the same window and id is replaced in place. Without a window, an id that
// matches no timer is ignored and a fresh one is returned, so callers must keep the return value.
// An elapse of 0 is raised to USER_TIMER_MINIMUM.
UINT_PTR MessageLoop::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  RequireOwnThread();
  elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const std::uint64_t due = Now() + std::uint64_t{elapseMs} * 1'000'000ULL;
  if (Timer* existing = (hwnd || id) ? FindTimer(hwnd, id) : nullptr) {
    *existing = Timer{hwnd, id, elapseMs, proc, due};
    return id;
  }
  if (!hwnd) {
    // Skips 0 after a wrap-around, and ids still in use by windowless timers.
    do {
      ++m_lastTimerId;
    } while (m_lastTimerId == 0 || FindTimer(nullptr, m_lastTimerId));
    id = m_lastTimerId;
  }
  m_timers.push_back(Timer{hwnd, id, elapseMs, proc, due});
  return id;
}

bool MessageLoop::KillTimer(HWND hwnd, UINT_PTR id) {
  RequireOwnThread();
  const Timer* timer = FindTimer(hwnd, id);
  if (!timer) return false;
  m_timers.erase(m_timers.begin() + (timer - m_timers.data()));
  return true;
}

namespace {

// Runs `post` on the queue of `threadId` while the registry keeps that queue alive.
template <class Post>
bool PostToThread(DWORD threadId, Post&& post) {
  auto& registry = Loops();
  // Held while `post` locks the loop's own mutex, so code holding a queue mutex must not call in
  // here.
  std::lock_guard lock(registry.mutex);
  const auto it = registry.loops.find(threadId);
  if (it == registry.loops.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  post(*it->second);
  return true;
}

}  // namespace

bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostToThread(threadId, [&](MessageLoop& loop) { loop.PostMessage(nullptr, message, wParam, lParam); });
}

bool PostWindowMessage(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostToThread(threadId, [&](MessageLoop& loop) { loop.PostMessage(hwnd, message, wParam, lParam); });
}

// If the thread has no loop, the task is destroyed without running.
bool PostTask(DWORD threadId, MessageLoop::Task task) {
  return PostToThread(threadId, [&](MessageLoop& loop) { loop.PostTask(std::move(task)); });
}

void PostQuitMessage(int exitCode) {
  if (MessageLoop* loop = MessageLoop::Current()) loop->Quit(exitCode);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  MessageLoop* loop = MessageLoop::Current();
  return loop ? loop->SetTimer(hwnd, id, elapseMs, proc) : 0;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  MessageLoop* loop = MessageLoop::Current();
  return loop && loop->KillTimer(hwnd, id);
}

// Makes the calling thread reachable for SendToThread even if it has no message loop; it must then
// run the calls itself, for example through HandleSentCalls.
void EnsureSendQueue() { (void)CurrentSendQueue(); }

// Blocks until the target has answered or closed. On the caller's own thread the call runs
// directly, since queueing it would mean waiting for oneself, and its exceptions reach the caller;
// an exception on another thread comes back only as an empty result.
std::optional<LRESULT> SendToThread(DWORD threadId, SentCall call) {
  if (threadId == GetCurrentThreadId()) {
    detail::OwnThreadCall own;
    return call();
  }
  SendQueue* const self = CurrentSendQueue();
  const std::shared_ptr<SendQueue> target = SendQueueOf(threadId, false);
  if (!self || !target) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return std::nullopt;
  }
  // Shared ownership lets the target finish with the message even if this function is left early
  // by an exception from a nested call.
  auto message = std::make_shared<SentMessage>();
  message->call = std::move(call);
  message->replyTo = t_sendQueue.queue;
  {
    // The closed test and the push share one lock with CloseSendQueue, so a message is either
    // refused here or completed there, never left in a dead queue.
    std::lock_guard lock(target->mutex);
    if (target->closed) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return std::nullopt;
    }
    target->sent.push_back(message);
  }
  target->wake.notify_all();
  for (;;) {
    {
      std::unique_lock lock(self->mutex);
      // `self` is the message's `replyTo`, so `done` is read under the same mutex that Complete
      // writes it under.
      self->wake.wait(lock, [&] { return message->done || !self->sent.empty(); });
      if (message->done) {
        if (!message->result) SetLastError(ERROR_INVALID_THREAD_ID);
        return message->result;
      }
    }
    // Whoever we wait for may be waiting for us.
    HandleSent(*self);
  }
}

bool HandleSentCalls() {
  SendQueue* const self = CurrentSendQueue();
  return self && HandleSent(*self);
}

// Returns what `ready` last said, so false means the deadline passed. `ready` runs with this
// thread's queue mutex held and must not post or send to this thread's queue. Calls already
// waiting are run before returning, even past the deadline.
bool WaitHandlingSentCalls(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline) {
  SendQueue* const self = CurrentSendQueue();
  if (!self) return ready();
  for (;;) {
    {
      std::unique_lock lock(self->mutex);
      // `ready` is read under the lock WakeSentCallWait takes, so a change made before the wake is
      // never missed.
      const bool woken = self->wake.wait_until(lock, deadline, [&] { return ready() || !self->sent.empty(); });
      if (self->sent.empty()) return woken;
    }
    HandleSent(*self);
  }
}

// Change the state that `ready` reads before calling this. Taking the mutex for a moment ensures
// the waiter is either asleep, and gets the notification, or has yet to test `ready`.
void WakeSentCallWait(DWORD threadId) {
  const std::shared_ptr<SendQueue> queue = SendQueueOf(threadId, false);
  if (!queue) return;
  { std::lock_guard lock(queue->mutex); }
  queue->wake.notify_all();
}

bool InSendMessage() { return t_handling != nullptr; }

// Frees the sender while the call goes on running; the value the call returns later is dropped by
// Complete. A second reply also returns true but changes nothing.
bool ReplyMessage(LRESULT result) {
  if (!t_handling) return false;
  Complete(*t_handling, result);
  return true;
}

// Hides the outer sent call while a thread calls itself, so InSendMessage is false inside and
// ReplyMessage cannot answer the outer sender by mistake. The destructor restores it, also after
// an exception.
detail::OwnThreadCall::OwnThreadCall() : m_outer(t_handling) { t_handling = nullptr; }

detail::OwnThreadCall::~OwnThreadCall() { t_handling = static_cast<SentMessage*>(m_outer); }

void SetWindowMessageDispatcher(WindowMessageDispatcher dispatcher) { g_windowDispatcher = dispatcher; }

// A timer with a procedure calls it directly and bypasses the window dispatcher. A message with no
// window, or one arriving before a dispatcher is set, is dropped with result 0.
LRESULT DispatchMessage(const MSG& msg) {
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, TickCount());
    return 0;
  }
  if (msg.hwnd) {
    if (const WindowMessageDispatcher dispatcher = g_windowDispatcher.load()) return dispatcher(msg);
  }
  return 0;
}

}  // namespace plat
