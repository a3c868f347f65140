/*
 * Keeps one renderer worker going and filters what it reports before the single listener hears it.
 * Start makes or reuses a worker and configures it; the worker then calls back through the two
 * overrides, which move the state and forward the news. Submit needs kReady and a live worker,
 * while Watch must be called regularly to replace a dead worker or finish a Stop. The state is
 * atomic, the rest is guarded by m_lock, and the lock is dropped before calls to the listener and
 * into the worker, except while a new worker is being set up.
 */
#include "webview/vekc_client.h"

#include "platform/fs/fs.h"
#include "platform/thread/handle.h"
#include "webview/vekc_thread.h"

namespace {

constexpr DWORD kStopGraceMs = 200;

}  // namespace

CVekcClient::CVekcClient() : m_hostFolder(plat::ModuleFolder()) {}

CVekcClient::~CVekcClient() {
  // The workers are taken out under the lock but ended without it: DetachCallback waits for
  // callbacks under way, and those take the same lock.
  std::vector<std::shared_ptr<CVekcThread>> threads;
  {
    std::scoped_lock lock(m_lock);
    threads = std::move(m_abandoned);
    threads.push_back(std::move(m_thread));
    threads.push_back(std::move(m_stopping));
    if (m_handle) plat::CloseHandle(m_handle);
    m_handle = nullptr;
  }
  for (const auto& thread : threads) {
    if (!thread) continue;
    thread->EndSessions();
    thread->SetQuit();
    // Calls waiting on the host fail at once, so the callbacks under way end soon.
    thread->DisconnectHost();
    thread->DetachCallback();
  }
}

void CVekcClient::SetHostFolder(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  std::scoped_lock lock(m_lock);
  m_hostFolder = std::move(folder);
}

// Needs m_lock held. The duplicated handle is asked, not the worker object; true can still go with
// a null m_thread, because Stop moves the worker to m_stopping and keeps the handle.
bool CVekcClient::AliveLocked() {
  if (m_handle) {
    DWORD code = 0;
    if (plat::GetExitCodeThread(m_handle, &code) && code == STILL_ACTIVE) return true;
    plat::CloseHandle(m_handle);
    m_handle = nullptr;
  }
  m_thread.reset();
  return false;
}

bool CVekcClient::IsThreadAlive() {
  std::scoped_lock lock(m_lock);
  return AliveLocked();
}

std::shared_ptr<CVekcThread> CVekcClient::LiveThread() {
  std::scoped_lock lock(m_lock);
  return AliveLocked() ? m_thread : nullptr;
}

void CVekcClient::NotifyListener(bool available) {
  Vekra::CVekcCallback* listener = nullptr;
  {
    std::scoped_lock lock(m_lock);
    listener = m_listener;
  }
  if (listener) listener->OnAvailabilityChanged(available);
}

bool CVekcClient::Start(int sessionCount, const std::wstring& profilePath, Vekra::CVekcCallback* listener) {
  std::shared_ptr<CVekcThread> thread, ending;
  {
    std::scoped_lock lock(m_lock);
    if (!m_thread && m_handle) {
      // The handle is that of a worker a stop told to quit, still ending: it is left to end by
      // itself, and a new worker takes over (refusing here would leave the renderer down, as
      // nothing starts it again).
      ending = std::move(m_stopping);
      plat::CloseHandle(m_handle);
      m_handle = nullptr;
    }
    if (!AliveLocked()) {
      std::shared_ptr<CVekcThread> made = CVekcThread::Create(m_hostFolder);
      if (!made) {
        m_state = kUnavailable;
        return false;
      }
      // The worker was created suspended, so its handle is duplicated and its proxy stored before
      // any of its code runs.
      m_handle = plat::DuplicateHandle(made->m_hThread);
      made->SetProxy(m_proxyHost, m_proxyPort);
      made->ResumeThread();
      m_thread = std::move(made);
    }
    if (!AliveLocked() || !m_thread) {
      m_state = kUnavailable;
      return false;
    }
    m_sessionCount = sessionCount;
    m_profilePath = profilePath;
    m_listener = listener;
    // Set before Configure wakes the worker: set afterwards, it could overwrite a kReady already
    // reported.
    m_state = kStarted;
    thread = m_thread;
  }
  // Whatever it waits for in the host fails at once, so it lets go of the host soon.
  if (ending) ending->DisconnectHost();
  if (FAILED(thread->Configure(sessionCount, profilePath, this))) {
    m_state = kUnavailable;
    return false;
  }
  return true;
}

void CVekcClient::Restart() {
  int count = 0;
  std::wstring path;
  Vekra::CVekcCallback* listener = nullptr;
  {
    std::scoped_lock lock(m_lock);
    count = m_sessionCount;
    path = m_profilePath;
    listener = m_listener;
  }
  Start(count, path, listener);
}

HRESULT CVekcClient::Submit(int slotNumber, PageRequest* request) {
  if (m_state != kReady) return E_FAIL;
  if (std::shared_ptr<CVekcThread> thread = LiveThread()) return thread->Submit(slotNumber, request);
  if (m_state != kClosed) {
    // A dead worker is replaced, but this page is still refused: the new worker must connect
    // first.
    m_state = kNotStarted;
    NotifyListener(false);
    Restart();
  }
  return E_FAIL;
}

void CVekcClient::SetProxy(const wchar_t* host, int port) {
  std::shared_ptr<CVekcThread> thread;
  {
    std::scoped_lock lock(m_lock);
    m_proxyHost = host ? host : L"";
    m_proxyPort = port;
    if (AliveLocked()) thread = m_thread;
  }
  if (thread) thread->SetProxy(host ? host : L"", port);
}

void CVekcClient::Retry() {
  if (m_state == kClosed) return;
  m_state = kNotStarted;
  NotifyListener(false);
  Restart();
}

void CVekcClient::CancelLoads() {
  if (m_state != kReady) return;
  if (std::shared_ptr<CVekcThread> thread = LiveThread()) {
    if (thread->state() != CVekcThread::kConnected) return;
    if (thread->AllSessionsAlive())
      thread->StopAllSlots();
    else
      thread->Reconnect();
    return;
  }
  Retry();
}

void CVekcClient::Stop() {
  // Set first, so that whatever the ending worker reports about availability is ignored.
  m_state = kStopping;
  std::shared_ptr<CVekcThread> thread;
  {
    std::scoped_lock lock(m_lock);
    if (AliveLocked() && m_thread) {
      thread = std::move(m_thread);
      m_stopping = thread;
    } else {
      if (m_handle) plat::CloseHandle(m_handle);
      m_handle = nullptr;
      m_thread.reset();
      m_state = kStopped;
    }
  }
  if (thread) {
    thread->EndSessions();
    thread->SetQuit();
  }
}

bool CVekcClient::IsStopped() {
  if (m_state != kStopped && !IsThreadAlive()) m_state = kStopped;
  return m_state == kStopped;
}

void CVekcClient::Watch() {
  switch (m_state.load()) {
    case kStarted:
    case kReady:
    case kUnavailable:
    case kRechecking:
      if (!IsThreadAlive()) Retry();
      return;
    case kStopping:
      break;
    default:
      return;
  }
  HANDLE handle = nullptr;
  {
    std::scoped_lock lock(m_lock);
    if (!AliveLocked()) {
      m_stopping.reset();
      m_state = kStopped;
      return;
    }
    // Own duplicate, since the wait runs without the lock and a Start meanwhile may close
    // m_handle.
    handle = plat::DuplicateHandle(m_handle);
  }
  const bool ended = plat::WaitForSingleObject(handle, kStopGraceMs) == WAIT_OBJECT_0;
  plat::CloseHandle(handle);
  if (ended) return;  // the next Watch finds it ended
  std::shared_ptr<CVekcThread> abandoned;
  {
    std::scoped_lock lock(m_lock);
    abandoned = std::move(m_stopping);
    if (abandoned) m_abandoned.push_back(abandoned);
    if (m_handle) plat::CloseHandle(m_handle);
    // With no handle left, the next Watch sees no live worker and moves kStopping to kStopped.
    m_handle = nullptr;
    m_thread.reset();
  }
  // It ends by itself once the calls it waits for fail.
  if (abandoned) abandoned->DisconnectHost();
}

void CVekcClient::Close() {
  if (IsThreadAlive() && m_state == kReady) CancelLoads();
  int s = m_state.load();
  // A failed exchange reloads s, so the loop ends as soon as another thread has moved to a state
  // such as kStopping, which Close must not overwrite.
  while ((s == kStarted || s == kReady || s == kUnavailable) && !m_state.compare_exchange_weak(s, kClosed)) {
  }
}

void CVekcClient::Recheck() {
  if (std::shared_ptr<CVekcThread> thread = LiveThread()) {
    // Left in kClosed, the state would make OnAvailabilityChanged drop the worker's answer, so it
    // changes before the question is put.
    m_state = kRechecking;
    thread->Recheck();
    return;
  }
  Retry();
}

void CVekcClient::OnAvailabilityChanged(bool available) {
  const int s = m_state.load();
  // A worker being stopped has nothing to say about the next one.
  if (s == kClosed || s == kStopping || s == kStopped) return;
  if (available) {
    std::shared_ptr<CVekcThread> thread = LiveThread();
    // The claim is tested by a fresh ping of the host; if that fails the listener hears false.
    if (thread && thread->AllSessionsAlive()) {
      m_state = kReady;
    } else {
      m_state = kUnavailable;
      available = false;
    }
  } else {
    int ready = kReady;
    // Only kReady falls back: the false a worker reports as it begins connecting leaves kStarted
    // or kRechecking in place.
    m_state.compare_exchange_strong(ready, kUnavailable);
  }
  NotifyListener(available);
}

void CVekcClient::OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) {
  if (m_state == kClosed) return;
  // A copy is altered, so the caller's result keeps its picture.
  PageResult passed = *result;
  if (passed.status >= 0 && (!passed.picture || passed.httpResponse == 0)) {
    // A page without a picture, or a picture without an answer from the server: the host is not
    // to be trusted, and the page failed.
    const bool reconnect = !passed.picture ? passed.httpResponse == 200 : true;
    // Success with code 200 and no picture reconnects and goes on as E_FAIL with code 0; with 404
    // and no picture nothing reconnects and 404 is kept.
    if (reconnect) {
      if (std::shared_ptr<CVekcThread> thread = LiveThread()) thread->Reconnect();
      passed.httpResponse = 0;
    }
    passed.status = E_FAIL;
    passed.picture = nullptr;
  }
  Vekra::CVekcCallback* listener = nullptr;
  {
    std::scoped_lock lock(m_lock);
    listener = m_listener;
  }
  if (listener) listener->OnPageLoaded(&passed, request, slotNumber);
}
