#include "webview/bitmap_source_proxy.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/debug_log.h"
#include "platform/com/registration.h"
#include "platform/fs/fs.h"

#include "webview/heartbeat.h"
#include "webview/suspender_thread.h"
#include "webview/update_timer.h"

namespace {

constexpr int kJoinPolls = 15;
constexpr PRUint32 kJoinPollSeconds = 1;
constexpr PRUint32 kJoinLastWaitSeconds = 5;
constexpr unsigned kOwnEndGraceMs = 1000;

class EndOfSuspendAttemptScheduled final : public Timeable {
public:
  EndOfSuspendAttemptScheduled(BitmapSourceProxy* proxy, int attempt, std::int32_t delayMs)
      : Timeable(delayMs, "EndOfSuspendAttemptScheduled", false), m_proxy(proxy), m_attempt(attempt) {}
  void fire() override { m_proxy->fireSuspendTimeoutReached(m_attempt); }

private:
  BitmapSourceProxy* m_proxy;
  int m_attempt;
};

}  // namespace

BitmapSourceProxy::BitmapSourceProxy()
    : BitmapSourceProxy(*ThreadContext::GetInstance(), *UpdateTimer::GetInstance(), *NetworkLock::GetInstance(),
                        *Context<ThreadContext>::GetInstance()) {}

BitmapSourceProxy::BitmapSourceProxy(ThreadContext& context, UpdateTimer& timer, NetworkLock& network,
                                     Context<ThreadContext>& folders)
    : m_context(context), m_timer(timer), m_network(network), m_folders(folders) {
  m_suspender = std::make_unique<SuspenderThread>(*this, m_context);
  m_timer.SetRegistry(this);
  m_timer.Start();
}

BitmapSourceProxy::~BitmapSourceProxy() {
  m_heartbeat.reset();
  m_suspender.reset();
}

bool BitmapSourceProxy::StartHeartBeat(ClientWatcherInterface* watcher, const std::wstring& commandLineUrl) {
  if (m_initialised || m_heartbeat) return false;
  m_watcher = watcher;
  m_heartbeatOwner = true;
  m_heartbeat = std::make_unique<HeartBeatThrobber>(m_context, this, watcher);
  return m_heartbeat->init(commandLineUrl);
}

void BitmapSourceProxy::StartHeartbeatThread() {
  if (m_heartbeatStarted || !m_heartbeat || !m_heartbeat->owner()) return;
  m_heartbeatStarted = m_heartbeat->Start() == PR_SUCCESS;
}

bool BitmapSourceProxy::init(int rendererCount, ClientImageUpdateListener* imageListener,
                             const wchar_t* webviewFolder, bool useWebview) {
  m_useWebview = useWebview;
  // No developer folders: an unset root is a folder of our own, and the web view has no fallback.
  m_rootFolder = m_folders.rootPath;
  if (m_rootFolder.empty()) {
    m_rootFolder = plat::VekHome() + L"/tmp";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_rootFolder), ec);
  }
  m_webviewFolder = webviewFolder && *webviewFolder ? webviewFolder : m_folders.webviewPath;

  if (!m_webviewFolder.empty()) {
    std::wstring folder = m_webviewFolder;
    if (folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
    const HRESULT hr =
        plat::com::RunLibraryRegistration(folder + L"components/liblumoRemoteControl.so", false, m_registrationTimeoutMs);
    // Only a registration that cannot run or does not end counts; a missing component is noted.
    if (hr == HRESULT_FROM_WIN32(ERROR_TIMEOUT) || hr == E_FAIL) return false;
    CVekDebugLog::GetInstance()->Write("BitmapSourceProxy::init registration %08X", static_cast<unsigned>(hr));
  }
  StartSuspender();
  m_startTime = static_cast<std::int64_t>(std::time(nullptr));

  if (m_initialised) return true;
  m_initialised = true;
  m_rendererCount = rendererCount;
  m_imageListener = imageListener;
  if (!m_heartbeatOwner || !m_heartbeat || !m_heartbeat->owner()) return false;
  StartHeartbeatThread();
  if (rendererCount > 0) return false;  // renderer processes are not built
  m_renderersReady = true;
  return true;
}

bool BitmapSourceProxy::requestShow2dWebBrowser(TwodBrowserListener* requester, const std::wstring& url, RECT) {
  // The 2D web view is not built: while it is to be used the view gets false and stops loading.
  if (!m_renderersReady || m_useWebview) return false;
  m_requester = requester;
  m_vekraVisible = false;
  if (!url.empty()) m_lastUrl = url;
  return true;
}

void BitmapSourceProxy::StartSuspender() {
  if (m_suspenderStarted) return;
  m_suspenderStarted = m_suspender->Start() == PR_SUCCESS;
}

bool BitmapSourceProxy::preSuspend(int) {
  if (!m_context.appRunning) return false;
  const int attempt = ++m_attempt;
  {
    RCEnter enter(&m_suspendLock);
    mTimeOutOnSuspend = false;
    mSucceededInSuspending = false;
  }
  if (!m_suspenderStarted || !m_suspender->RequestSuspend(attempt)) {
    ++m_attempt;
    return false;
  }
  const unsigned bound = m_folders.suspendAttemptMs;
  m_timer.Schedule(new EndOfSuspendAttemptScheduled(this, attempt, static_cast<std::int32_t>(bound)));
  // The timer holds its work back while an earlier suspension holds, so the attempt also ends by
  // itself shortly after its bound: the user-interface thread never waits without end.
  if (!m_suspendSemaphore.try_acquire_for(std::chrono::milliseconds(bound + kOwnEndGraceMs))) {
    fireSuspendTimeoutReached(attempt);
    m_suspendSemaphore.acquire();
  }
  RCEnter enter(&m_suspendLock);
  const bool result = mSucceededInSuspending;
  m_timer.hold = result;
  ++m_attempt;  // late answers for this attempt are stale from now on
  return result;
}

void BitmapSourceProxy::EndSuspend() {
  if (m_context.networkWriteLocked.exchange(false)) m_network.ReleaseWrite();
  m_timer.hold = false;
}

void BitmapSourceProxy::doPreSuspend() {
  m_context.networkWriteLocked = true;
  m_network.AcquireWrite();
}

void BitmapSourceProxy::suspendAttemptDone(int attempt) {
  RCEnter enter(&m_suspendLock);
  if (attempt == m_attempt) {
    // One post per attempt: a timed-out attempt was answered by the timer already.
    if (mTimeOutOnSuspend) {
      EndSuspend();
    } else {
      mSucceededInSuspending = true;
      m_suspendSemaphore.release();
    }
    return;
  }
  // Too late: the lock this suspender has just taken is released at once, whoever cleared the
  // flag meanwhile.
  m_context.networkWriteLocked = false;
  m_network.ReleaseWrite();
  m_timer.hold = false;
}

void BitmapSourceProxy::fireSuspendTimeoutReached(int attempt) {
  RCEnter enter(&m_suspendLock);
  if (attempt != m_attempt || mSucceededInSuspending) return;
  mTimeOutOnSuspend = true;
  m_suspendSemaphore.release();
}

void BitmapSourceProxy::quit() {
  std::call_once(m_quitOnce, [this] {
    m_context.appRunning = false;
    if (m_heartbeat) m_heartbeat->MarkQuitting();
    waitForAllJoinableThreads();
  });
}

void BitmapSourceProxy::addJoinableThread(const void* thread, const std::string& name) {
  std::scoped_lock lock(m_threadsLock);
  m_joinableThreads[thread] = name;
}

void BitmapSourceProxy::removeJoinableThread(const void* thread) {
  std::scoped_lock lock(m_threadsLock);
  m_joinableThreads.erase(thread);
}

std::size_t BitmapSourceProxy::joinableThreadCount() {
  std::scoped_lock lock(m_threadsLock);
  return m_joinableThreads.size();
}

void BitmapSourceProxy::waitForAllJoinableThreads() {
  for (int i = 0; i < kJoinPolls && joinableThreadCount() != 0; ++i)
    RCThread::Sleep(RCInterval::FromSeconds(kJoinPollSeconds));
  if (joinableThreadCount() != 0) RCThread::Sleep(RCInterval::FromSeconds(kJoinLastWaitSeconds));
}
