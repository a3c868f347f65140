/*
 * Connects the main program with the renderer processes and the web view, and owns the helper
 * objects that talk to them. After StartHeartBeat, init starts the suspender and then either the
 * spawner, whose success is completed in renderersSpawned, or with no renderers the message client
 * directly; both ways end in markRenderersReady, for which show requests wait. A suspension is one
 * numbered attempt, settled under m_suspendLock between the waiting caller, the suspender and the
 * timer. Threads started through StartRegistered are listed until they end, and quit clears
 * appRunning and waits a limited time for that list to empty.
 */
#include "webview/bitmap_source_proxy.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/debug_log.h"
#include "platform/com/registration.h"
#include "platform/fs/fs.h"

#include "webview/client_utilities.h"
#include "webview/heartbeat.h"
#include "webview/main_view_link.h"
#include "webview/suspender_thread.h"
#include "webview/update_timer.h"

namespace {

// How long a quit waits for the bridge's threads to end: 15 s, then a last 5 s.
constexpr std::chrono::seconds kJoinWait{20};
// Extra time that preSuspend gives the timer to end an attempt before it does so itself. With a
// bound of 3000 ms the caller would step in after 4000 ms.
constexpr unsigned kOwnEndGraceMs = 1000;

// Carries the number of the attempt it was made for, so that firing late, after the attempt was
// settled, has no effect in fireSuspendTimeoutReached. It keeps a plain pointer, so the proxy must
// still exist when it fires.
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

BitmapSourceProxy::BitmapSourceProxy() : BitmapSourceProxy(*ThreadContext::GetInstance()) {}

// The context is made before the timer (arguments of one call have no fixed order), so it goes on
// the exit list first and is destroyed after the timer, whose thread reads it until it is joined.
BitmapSourceProxy::BitmapSourceProxy(ThreadContext& context)
    : BitmapSourceProxy(context, *UpdateTimer::GetInstance(), *NetworkLock::GetInstance(),
                        *Context<ThreadContext>::GetInstance()) {}

BitmapSourceProxy::BitmapSourceProxy(ThreadContext& context, UpdateTimer& timer, NetworkLock& network,
                                     Context<ThreadContext>& folders)
    : m_context(context), m_timer(timer), m_network(network), m_folders(folders) {
  CClientUtilities::GetInstance();  // created here, before any bridge thread can ask for it
  m_ipc = std::make_unique<LumoIPCClient>(m_context, this);
  m_suspender = std::make_unique<SuspenderThread>(*this, m_context);
  m_spawner = std::make_unique<CacheVekSpawner>(m_context, this);
  // Ends through Release in the destructor, not through delete, hence no unique_ptr like its
  // neighbours.
  m_lumo = new CLumoApplication(m_context, this);
  // The registry is set before the thread starts, so the timer knows it from its first moment on.
  m_timer.SetRegistry(this);
  StartRegistered(this, m_timer, &m_timer, "UpdateTimer");
}

// Takes the helpers down in an order fixed by hand instead of leaving it to the order of the
// members. The bounded wait for the listed threads is not here but in quit.
BitmapSourceProxy::~BitmapSourceProxy() {
  m_lumo->shutdown();
  m_lumo->Release();
  m_spawner.reset();
  m_heartbeat.reset();
  m_ipc.reset();
  m_suspender.reset();
}

// Has to come before init, which gives up without a heartbeat that is the owner. A second call, or
// one after init, is refused. The thread does not start here but in StartHeartbeatThread.
bool BitmapSourceProxy::StartHeartBeat(ClientWatcherInterface* watcher, const std::wstring& commandLineUrl) {
  if (m_initialised || m_heartbeat) return false;
  m_watcher = watcher;
  m_heartbeatOwner = true;
  m_heartbeat = std::make_unique<HeartBeatThrobber>(m_context, this, watcher);
  return m_heartbeat->init(commandLineUrl);
}

// The flag is set only if the start succeeded, so a later call may try again; once it runs,
// further calls do nothing.
void BitmapSourceProxy::StartHeartbeatThread() {
  if (m_heartbeatStarted || !m_heartbeat || !m_heartbeat->owner()) return;
  m_heartbeatStarted = StartRegistered(this, *m_heartbeat, m_heartbeat.get(), "HeartBeatThrobber") == PR_SUCCESS;
}

// The first part, up to the m_initialised test, runs on each call: folders, component
// registration, suspender and web view. The rest runs once, and a repeated call that gets that far
// answers true without touching the renderers.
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
  // A null or empty argument falls back to the configured path. If that is empty too, the
  // registration below is skipped.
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
  m_ipc->setStartTime(m_startTime);
  m_lumo->setWebviewFolder(m_webviewFolder);
  if (m_useWebview) m_lumo->init(this);

  if (m_initialised) return true;
  m_initialised = true;
  m_rendererCount = rendererCount;
  m_imageListener = imageListener;
  if (!m_heartbeatOwner || !m_heartbeat || !m_heartbeat->owner()) return false;
  StartHeartbeatThread();
  if (rendererCount > 0) {
    if (!m_ipc->createServerDetails(rendererCount)) return false;
    m_records = std::make_unique<RendererRecord[]>(static_cast<std::size_t>(rendererCount));
    for (int i = 0; i < rendererCount; ++i) m_records[i].index = i;
  } else {
    // A negative count is stored as 0, so the later tests for 0 cover it as well.
    m_rendererCount = 0;
  }
  // Must come before the spawner starts, or it could end renderers of this very run.
  CClientUtilities::GetInstance()->KillRenderers();
  // Image messages arrive at DoUpdateImages of this object, which passes on just the awaited ones.
  // The listener is set before any reader starts, so no early message finds it missing.
  m_ipc->setImageListener(this);
  if (m_useWebview) m_heartbeat->setWebviewListener(this);
  if (m_rendererCount > 0) {
    m_spawner->configure(this, m_rendererCount, m_rootFolder, m_rendererProgram, false);
    StartRegistered(this, *m_spawner, m_spawner.get(), "WebviewSpawner");
  } else {
    // Without renderers there is nothing to spawn, so readers and client start here and the proxy
    // is ready at once. In the other branch renderersSpawned does the same after the spawner
    // reports success.
    m_ipc->startReaders();
    StartRegistered(this, *m_ipc, m_ipc.get(), "LumoIPCClient");
    markRenderersReady();
  }
  return true;
}

void BitmapSourceProxy::markRenderersReady() {
  {
    // The flag changes under the lock; otherwise a waiter that has just tested it and is about to
    // sleep could miss the notification.
    std::scoped_lock lock(m_readyLock);
    m_renderersReady = true;
  }
  m_readyChanged.notify_all();
}

// Blocks the caller for at most 99 waits of one second. It ends early when the renderers are ready
// or when quit clears appRunning, and answers true only in the first case.
bool BitmapSourceProxy::waitForRenderersReady() {
  constexpr int kReadySteps = 99;
  std::unique_lock lock(m_readyLock);
  m_showWaiting = true;
  const auto settled = [this] { return m_renderersReady || !m_context.appRunning; };
  for (int step = 0; step < kReadySteps && !settled(); ++step) m_readyChanged.wait_for(lock, std::chrono::seconds(1), settled);
  m_showWaiting = false;
  return m_renderersReady;
}

bool BitmapSourceProxy::startRenderers(int count, const std::wstring& rootPath, const std::wstring& exeName,
                                       bool debug) {
  return m_ipc->startServers(count, rootPath, exeName, debug);
}

// After a failed spawn the ready flag stays down, so show requests run into their time limit.
// appRunning is tested again before each step because quit may come from another thread in
// between.
void BitmapSourceProxy::renderersSpawned(bool ok) {
  m_spawnSucceeded = ok;
  if (!ok) return;
  if (m_context.appRunning) m_ipc->startReaders();
  if (m_context.appRunning) StartRegistered(this, *m_ipc, m_ipc.get(), "LumoIPCClient");
  if (!m_context.appRunning) return;
  // Has to precede the two sends: both return at once while m_renderersReady is false.
  markRenderersReady();
  sendInitValues();
  sendProxySettings();
}

// Sends a renderer its start value only if that is above 0. The pause of one second follows even
// if no message went out.
void BitmapSourceProxy::sendInitValues() {
  if (!m_renderersReady || !m_context.appRunning || m_rendererCount == 0) return;
  for (int i = 0; i < m_rendererCount; ++i) {
    const std::int32_t value = m_records[i].initValue;
    if (value > 0) m_ipc->sendIPCMessage(i, &value, LumoMsg_InitValue, 4, false);
  }
  RCThread::Sleep(RCInterval::FromSeconds(1));
}

void BitmapSourceProxy::sendProxySettings() {
  if (!m_renderersReady || !m_context.appRunning || m_rendererCount == 0) return;
  for (int i = 0; i < m_rendererCount; ++i) {
    const auto bytes = m_ipc->proxySetting(i).Bytes();
    m_ipc->sendIPCMessage(i, bytes.data(), LumoMsg_ProxySetting, static_cast<std::int32_t>(bytes.size()), false);
  }
  RCThread::Sleep(RCInterval::FromSeconds(1));
}

// May be called at any time. Before the renderers are ready sendProxySettings returns at once and
// the setting is just stored; renderersSpawned sends it later.
bool BitmapSourceProxy::SetProxy(const std::wstring& host, int port, bool useProxy) {
  // A host that is too long is refused as a whole, since a shortened name would point to a
  // different host.
  if (host.size() > 510) return false;
  ProxySettingMsg setting;
  // The message holds 16-bit units while wchar_t can be wider. A character above 0xFFFF does not
  // fit and becomes the replacement character 0xFFFD; it is not split into two units.
  for (std::size_t i = 0; i < host.size(); ++i)
    setting.host[i] = host[i] > 0xFFFF ? 0xFFFD : static_cast<std::uint16_t>(host[i]);
  // The field is signed, so ports above 32767 turn negative with the same 16 bits: 40000 is stored
  // as -25536.
  setting.port = static_cast<std::int16_t>(port);
  setting.useProxy = useProxy ? 1 : 0;
  setting.notSet = 0;
  m_ipc->setProxySetting(setting);
  sendProxySettings();
  return true;
}

bool BitmapSourceProxy::SetProxyFromAddress(int a, int b, int c, int d, int port, bool useProxy) {
  const std::wstring host = std::to_wstring(a) + L"." + std::to_wstring(b) + L"." + std::to_wstring(c) + L"." +
                            std::to_wstring(d);
  return SetProxy(host, port, useProxy);
}

// Null for an index out of range and also before init has made the records, so callers must test
// the result.
RendererRecord* BitmapSourceProxy::rendererRecord(int index) {
  return index >= 0 && index < m_rendererCount && m_records ? &m_records[index] : nullptr;
}

// Handles one image message. The length is tested before any field is read, and the fields are
// copied with memcpy because the payload need not be aligned for 32-bit access.
void BitmapSourceProxy::DoUpdateImages(const unsigned char* payload, std::size_t length) {
  if (!m_imageListener || !payload || length < RenderedImageInfo::kMinLength) return;
  std::int32_t index = 0, complete = 0, imageId = 0;
  std::memcpy(&index, payload + RenderedImageInfo::kSourceIndex, 4);
  std::memcpy(&complete, payload + RenderedImageInfo::kComplete, 4);
  std::memcpy(&imageId, payload + RenderedImageInfo::kImageId, 4);
  RendererRecord* record = rendererRecord(index);
  if (!record) return;
  std::scoped_lock lock(m_imageLock);
  // An answer counts only if the record still waits for this very image; one for an earlier
  // request is dropped. m_imageLock is held through the listener's call, so the awaited quad
  // cannot be changed meanwhile by code that takes the same lock.
  if (!record->awaitedQuad || record->awaitedQuadId != imageId) return;
  m_imageListener->OnImageUpdate(record->awaitedQuad, complete == 1 ? payload : nullptr, 0, 0, record->width,
                                 record->height, complete == 1, complete);
}

// False means only that the renderers did not become ready. Once they are, the answer is true even
// if no page could be shown; that outcome goes to the openFailed hook. The call can block for as
// long as waitForRenderersReady does.
bool BitmapSourceProxy::requestShow2dWebBrowser(TwodBrowserListener* requester, const std::wstring& url, RECT rect) {
  const WebViewMainViewHooks hooks = GetWebViewMainViewHooks();
  if (!waitForRenderersReady()) {
    if (hooks.openFailed) hooks.openFailed(true);
    return false;
  }
  m_requester = requester;
  m_vekraVisible = false;
  // An empty address keeps the previous one, which returnToRequester later hands back to the
  // requester.
  if (!url.empty()) {
    std::scoped_lock lock(m_urlLock);
    m_lastUrl = url;
  }
  bool shown = false;
  if (m_useWebview) {
    m_webviewRequested = true;
    // Without the web view's object nothing was loaded or placed, though loadUri answers true.
    shown = m_lumo->loadUri(url, &rect, requester) && m_lumo->attached();
  }
  if (hooks.openFailed) hooks.openFailed(!shown);
  return true;
}

bool BitmapSourceProxy::webviewRequested() const {
  // A web view still starting shows its window before any page is handed to it, unplaced.
  return m_webviewRequested && !(m_lumo && m_lumo->waitingForWebview());
}

// From here on the end of the web view counts as the end of the program: MozillaIsDying acts only
// while the flag is false. VekraIsVisible and returnToRequester set it again once the user is
// back.
void BitmapSourceProxy::WebviewIsVisible() {
  mIgnoreWebviewDying = false;
  if (const auto hide = GetWebViewMainViewHooks().hideMainWindow) hide();
}

bool BitmapSourceProxy::VekraIsVisible() {
  mIgnoreWebviewDying = true;
  // Back in the city: a web-view window that shows from now on (a web view started late) is hidden.
  m_webviewRequested = false;
  const bool hidden = CClientUtilities::GetInstance()->ShowWebview(false, false);
  m_vekraVisible = true;
  return hidden;
}

bool BitmapSourceProxy::MozillaIsDying() {
  if (mIgnoreWebviewDying) return false;
  CClientUtilities::GetInstance()->KillWebview();
  if (m_watcher) m_watcher->BringToFront();
  quit();
  return true;
}

void BitmapSourceProxy::MozillaIsExiting() {
  m_webviewExitTime = static_cast<std::int64_t>(std::time(nullptr));
  m_webviewExiting = true;
  CClientUtilities::GetInstance()->CountWebviewWindows();
}

// Hands control back to whoever asked for the web view. Without withRect the rectangle stays all
// zero and the main window is just shown again.
void BitmapSourceProxy::returnToRequester(int code, bool withRect) {
  const WebViewMainViewHooks hooks = GetWebViewMainViewHooks();
  RECT rect{};
  if (withRect) {
    CClientUtilities* utilities = CClientUtilities::GetInstance();
    // The main window comes back where the web view was; unknown when its window is gone.
    if (utilities->WindowRect(utilities->FindMainWindow(CClientUtilities::kWebviewName), &rect) && hooks.returnedFrom)
      hooks.returnedFrom(rect);
  } else if (hooks.mainWindowShownAgain) {
    hooks.mainWindowShownAgain();
  }
  mIgnoreWebviewDying = true;
  std::wstring url;
  {
    // The address is copied under the lock and the lock dropped before the callback, so the
    // requester may ask for a new page from inside it.
    std::scoped_lock lock(m_urlLock);
    url = m_lastUrl;
  }
  if (m_requester) m_requester->DoReturnToVekBrowser(code, url.c_str(), &rect);
}

// The dying case wins over the second instance: (true, true) gives 6, (false, true) gives 1 and
// (false, false) gives 0. A dying web view is not asked for its window's place.
void BitmapSourceProxy::DoReturnToVekBrowser(bool dies, bool secondInstance) {
  returnToRequester(dies ? 6 : (secondInstance ? 1 : 0), !dies);
}

void BitmapSourceProxy::ReturnToVekWorld() { returnToRequester(4, true); }

void BitmapSourceProxy::StartSuspender() {
  if (m_suspenderStarted) return;
  m_suspenderStarted = StartRegistered(this, *m_suspender, m_suspender.get(), "SuspenderThread") == PR_SUCCESS;
}

// Tries to suspend and waits for the outcome. True leaves the timer on hold, and the network write
// lock taken for the suspension stays held until EndSuspend. The number rises at the start and
// again at the end: a first attempt runs as 1 and leaves 2 behind, so an answer for 1 that comes
// later matches nothing, and the next attempt is 3.
bool BitmapSourceProxy::preSuspend(int) {
  if (!m_context.appRunning) return false;
  int attempt = 0;
  {
    // With its flags: an answer for the new number always finds them fresh.
    RCEnter enter(&m_suspendLock);
    attempt = ++m_attempt;
    mTimeOutOnSuspend = false;
    mSucceededInSuspending = false;
  }
  if (!m_suspenderStarted || !m_suspender->RequestSuspend(attempt)) {
    // A refused request uses up its number too, so nothing can be credited to it afterwards.
    ++m_attempt;
    return false;
  }
  const unsigned bound = m_folders.suspendAttemptMs;
  m_timer.Schedule(new EndOfSuspendAttemptScheduled(this, attempt, static_cast<std::int32_t>(bound)));
  // The timer holds its work back while an earlier suspension holds, so the attempt also ends by
  // itself shortly after its bound: the user-interface thread never waits without end.
  if (!m_suspendSemaphore.try_acquire_for(std::chrono::milliseconds(bound + kOwnEndGraceMs))) {
    // Either this call posts, or the suspender or timer has posted in the meantime. In both cases
    // exactly one post is there, so the acquire below returns and leaves the semaphore at zero for
    // the next attempt.
    fireSuspendTimeoutReached(attempt);
    m_suspendSemaphore.acquire();
  }
  RCEnter enter(&m_suspendLock);
  const bool result = mSucceededInSuspending;
  m_timer.SetHold(result);
  ++m_attempt;  // late answers for this attempt are stale from now on
  return result;
}

bool BitmapSourceProxy::SuspenderIdle() const { return m_suspender && m_suspender->Idle(); }

// The exchange lets just the caller that finds the flag set release the lock, so a second call, or
// one with nothing suspended, does not release it again.
void BitmapSourceProxy::EndSuspend() {
  if (m_context.networkWriteLocked.exchange(false)) m_network.ReleaseWrite();
  m_timer.SetHold(false);
}

// Waits until the write lock is free. The matching release is in EndSuspend or, for a late
// attempt, at the end of suspendAttemptDone.
void BitmapSourceProxy::doPreSuspend() {
  m_context.networkWriteLocked = true;
  m_network.AcquireWrite();
}

// The suspender's answer has three outcomes. In time, it marks success and wakes preSuspend. After
// the timeout but before preSuspend has raised the number, EndSuspend undoes the suspension. With
// the number already raised, the lock is released directly.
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
  m_timer.SetHold(false);
}

void BitmapSourceProxy::fireSuspendTimeoutReached(int attempt) {
  RCEnter enter(&m_suspendLock);
  // The timer and the waiting thread may both end the attempt: only the first posts.
  if (attempt != m_attempt || mSucceededInSuspending || mTimeOutOnSuspend) return;
  mTimeOutOnSuspend = true;
  m_suspendSemaphore.release();
}

// Runs once. Other threads that call it meanwhile wait in call_once until the first call is done;
// a nested call from inside the same run would never return.
void BitmapSourceProxy::quit() {
  std::call_once(m_quitOnce, [this] {
    {
      // A show request waiting for the renderers gives up: the program is ending.
      std::scoped_lock lock(m_readyLock);
      m_context.appRunning = false;
    }
    m_readyChanged.notify_all();
    if (m_heartbeat) m_heartbeat->MarkQuitting();
    // The client is told to quit only if the renderers were spawned; with none, or after a failed
    // spawn, this step is left out.
    if (m_spawnSucceeded) m_ipc->quit();
    CClientUtilities::GetInstance()->KillWebview();
    waitForAllJoinableThreads();
  });
}

void BitmapSourceProxy::addJoinableThread(const void* thread, const std::string& name) {
  std::scoped_lock lock(m_threadsLock);
  m_joinableThreads[thread] = name;
}

// The thread is listed before it starts, since it may end and take itself off the list before
// Start returns; added afterwards, it would stay listed and hold up quit. A failed start is taken
// off again.
PRStatus BitmapSourceProxy::StartRegistered(BitmapSourceProxy* registry, RCThread& thread, const void* key,
                                            const std::string& name) {
  // The key must be the same pointer value that is later given to removeJoinableThread. For an
  // object with several bases its address as an RCThread can differ.
  if (registry) registry->addJoinableThread(key, name);
  const PRStatus status = thread.Start();
  if (status != PR_SUCCESS && registry) registry->removeJoinableThread(key);
  return status;
}

// Wakes quit when the last entry goes. A key that is not listed is simply ignored.
void BitmapSourceProxy::removeJoinableThread(const void* thread) {
  std::scoped_lock lock(m_threadsLock);
  m_joinableThreads.erase(thread);
  if (m_joinableThreads.empty()) m_threadsEnded.notify_all();
}

std::size_t BitmapSourceProxy::joinableThreadCount() {
  std::scoped_lock lock(m_threadsLock);
  return m_joinableThreads.size();
}

// Returns after kJoinWait even if threads are still listed, so one that hangs cannot keep the
// program from ending.
void BitmapSourceProxy::waitForAllJoinableThreads() {
  std::unique_lock lock(m_threadsLock);
  m_threadsEnded.wait_for(lock, kJoinWait, [this] { return m_joinableThreads.empty(); });
}
