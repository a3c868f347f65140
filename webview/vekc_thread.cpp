#include "webview/vekc_thread.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "webview/vekc_sink.h"

extern char** environ;

namespace {

constexpr LONG kPingChallenge = 12;
constexpr std::int64_t kCheckIntervalMs = 1000;
constexpr DWORD kVekcIdleWaitMs = 200;
std::atomic<DWORD> g_registrationTimeoutMs{5000};
std::atomic<int> g_liveWorkers{0};

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class ScopedBstr {
public:
  explicit ScopedBstr(const std::wstring& text)
      : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~ScopedBstr() { SysFreeString(m_text); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return m_text; }

private:
  BSTR m_text;
};

// For whoever compares the renderer with its engine alone: how many sessions it works with.
void NoteSessionsOpen(int count) {
  std::fprintf(stderr, "vek: page renderer sessions open: %d\n", count);
  std::fflush(stderr);
}

}  // namespace

void CVekcThread::SetRegistrationTimeout(DWORD ms) { g_registrationTimeoutMs = ms; }

int CVekcThread::LiveWorkers() { return g_liveWorkers.load(); }

CVekcThread::CVekcThread(std::wstring hostFolder) : m_hostFolder(std::move(hostFolder)) { m_bAutoDelete = FALSE; }

std::shared_ptr<CVekcThread> CVekcThread::Create(std::wstring hostFolder) {
  std::shared_ptr<CVekcThread> thread(new CVekcThread(std::move(hostFolder)));
  if (!thread->CreateThread(CREATE_SUSPENDED)) return nullptr;
  thread->m_self = thread;
  return thread;
}

CVekcThread::~CVekcThread() {
  // Normally released by the worker as it ends; this covers a thread that never ran.
  for (SessionSlot& slot : m_slots)
    if (slot.session) slot.session->Release();
  if (m_app) m_app->Release();
}

BOOL CVekcThread::InitInstance() {
  ++g_liveWorkers;
  if (FAILED(CoInitialize(nullptr))) return FALSE;
  m_comInitialized = true;
  m_lastIdle = NowMs();
  return TRUE;
}

int CVekcThread::ExitInstance() {
  if (m_comInitialized) CoUninitialize();
  m_comInitialized = false;
  --g_liveWorkers;
  return CWinThread::ExitInstance();
}

void CVekcThread::Delete() {
  // The last holder deletes the object: the worker itself unless the client still knows it.
  std::shared_ptr<CVekcThread> self = std::move(m_self);
}

bool CVekcThread::OnWorker() const { return plat::GetCurrentThreadId() == m_nThreadID; }

void CVekcThread::Wake() {
  if (!OnWorker()) plat::PostTask(m_nThreadID, [] {});
}

int CVekcThread::slotCount() const {
  std::scoped_lock lock(m_slotLock);
  return static_cast<int>(m_slots.size());
}

HRESULT CVekcThread::Configure(int sessionCount, const std::wstring& profilePath, Vekra::CVekcCallback* callback) {
  if (profilePath.empty() || sessionCount < 1) return E_INVALIDARG;
  {
    std::scoped_lock lock(m_slotLock);
    m_pendingCount = sessionCount;
    m_pendingPath = profilePath;
    m_pendingCallback = callback;
    m_startPending = true;
  }
  Wake();
  return S_OK;
}

void CVekcThread::SetProxy(const std::wstring& host, int port) {
  {
    std::scoped_lock lock(m_slotLock);
    m_proxyHost = host;
    m_proxyPort = port;
  }
  if (ICacheVekApp* app = TakeApp()) {
    ScopedBstr text(host);
    app->SetProxy(text.get(), port);
    app->Release();
  }
}

void CVekcThread::EndSessions() {
  m_endAsked = true;
  Wake();
}

void CVekcThread::Reconnect() {
  m_reconnectAsked = true;
  Wake();
}

void CVekcThread::Recheck() {
  m_recheckAsked = true;
  Wake();
}

void CVekcThread::SetQuit() {
  m_quit = true;
  Wake();
}

ICacheVekApp* CVekcThread::TakeApp() const {
  std::scoped_lock lock(m_slotLock);
  if (m_app) m_app->AddRef();
  return m_app;
}

ICacheVekSession* CVekcThread::TakeSession(int slotNumber) const {
  std::scoped_lock lock(m_slotLock);
  if (slotNumber < 1 || slotNumber > static_cast<int>(m_slots.size())) return nullptr;
  ICacheVekSession* session = m_slots[slotNumber - 1].session;
  if (session) session->AddRef();
  return session;
}

HRESULT CVekcThread::Submit(int slotNumber, const PageRequest* request) {
  if (!request) return E_POINTER;
  {
    std::scoped_lock lock(m_slotLock);
    if (slotNumber < 1 || slotNumber > static_cast<int>(m_slots.size())) return E_INVALIDARG;
    if (m_app && slotNumber > m_openCount) {
      // Asked while the worker opens the sessions (after a start or a reconnect, and from the
      // worker itself as lost pages are resent): the page is taken and loads once its session
      // exists, rather than refused.
      SessionSlot& slot = m_slots[static_cast<std::size_t>(slotNumber - 1)];
      slot.request = *request;
      slot.inUse = true;
      slot.waiting = true;
      m_state = kLoading;
      return S_OK;
    }
  }
  m_state = kLoading;
  ICacheVekSession* session = TakeSession(slotNumber);
  if (!session) return E_FAIL;
  const HRESULT hr = Load(slotNumber, session, *request);
  session->Release();
  return hr;
}

HRESULT CVekcThread::Load(int slotNumber, ICacheVekSession* session, const PageRequest& request) {
  auto setInUse = [&](bool value, const PageRequest* copy) {
    std::scoped_lock lock(m_slotLock);
    if (slotNumber > static_cast<int>(m_slots.size())) return;
    SessionSlot& slot = m_slots[slotNumber - 1];
    if (slot.session != session) return;  // reconnected meanwhile
    if (copy) slot.request = *copy;
    slot.inUse = value;
    slot.waiting = false;
  };

  VARIANT_BOOL loading = VARIANT_FALSE;
  if (SUCCEEDED(session->get_IsLoading(&loading))) {
    if (FAILED(session->StopLoading())) return E_FAIL;
    setInUse(false, nullptr);
  }
  setInUse(true, &request);
  session->SetPageRenderingTimeouts(request.delay, request.maxDelay);
  BSTR url = SysAllocStringLen(request.url.data(), static_cast<UINT>(request.url.size()));
  HRESULT hr = E_OUTOFMEMORY;
  if (url) {
    hr = session->LoadURL(request.width, request.height, url, request.loadingTimeout, static_cast<ULONG>(request.id));
    SysFreeString(url);
  }
  if (FAILED(hr)) setInUse(false, nullptr);
  return hr;
}

void CVekcThread::StopAllSlots() {
  if (m_state != kConnected) return;
  std::vector<ICacheVekSession*> sessions;
  // A running load is reported cancelled by the host from inside StopLoading; one the host did not
  // report (the call failed), and a page still waiting for its session, are reported here, so that
  // their pages do not wait for nothing.
  std::vector<std::pair<int, PageRequest>> unreported;
  {
    std::scoped_lock lock(m_slotLock);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
      SessionSlot& slot = m_slots[i];
      if (slot.session) slot.session->AddRef();
      sessions.push_back(slot.session);
      if (slot.waiting) {
        unreported.emplace_back(static_cast<int>(i) + 1, slot.request);
        slot.inUse = slot.waiting = false;
      }
    }
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (!sessions[i]) continue;
    sessions[i]->StopLoading();
    {
      std::scoped_lock lock(m_slotLock);
      if (i < m_slots.size() && m_slots[i].session == sessions[i]) {
        if (m_slots[i].inUse) unreported.emplace_back(static_cast<int>(i) + 1, m_slots[i].request);
        m_slots[i].inUse = false;
      }
    }
    sessions[i]->Release();
  }
  ReportEnded(unreported, BITMAPBROWSER_E_CANCELLED);
}

std::vector<std::pair<int, PageRequest>> CVekcThread::TakeLoadsUnderWay() {
  std::vector<std::pair<int, PageRequest>> loads;
  std::scoped_lock lock(m_slotLock);
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    if (!m_slots[i].inUse) continue;
    loads.emplace_back(static_cast<int>(i) + 1, m_slots[i].request);
    m_slots[i].inUse = m_slots[i].waiting = false;
  }
  return loads;
}

void CVekcThread::ReportEnded(std::vector<std::pair<int, PageRequest>>& loads, HRESULT status) {
  for (auto& [slotNumber, request] : loads) {
    PageResult result;
    result.httpResponse = 0;
    result.status = status;
    result.loadingId = request.id;
    result.width = request.width;
    result.height = request.height;
    NotifyPage(&result, &request, slotNumber);
  }
}

bool CVekcThread::AllSessionsAlive() {
  ICacheVekApp* app = TakeApp();
  if (!app) return false;
  LONG challenge = kPingChallenge;
  const HRESULT hr = app->Ping(&challenge);
  app->Release();
  if (FAILED(hr) || challenge != kPingChallenge + 1) return false;
  std::scoped_lock lock(m_slotLock);
  if (m_slots.empty() || m_openCount < 1) return false;
  for (int i = 0; i < m_openCount; ++i)
    if (!m_slots[static_cast<std::size_t>(i)].session) return false;
  return true;
}

void CVekcThread::ReleaseAll() {
  bool haveSlots = false;
  {
    std::scoped_lock lock(m_slotLock);
    haveSlots = !m_slots.empty();
  }
  if (haveSlots) StopAllSlots();
  std::vector<SessionSlot> slots;
  ICacheVekApp* app = nullptr;
  {
    std::scoped_lock lock(m_slotLock);
    slots.swap(m_slots);
    app = m_app;
    m_app = nullptr;
    m_openCount = 0;
  }
  for (SessionSlot& slot : slots)
    if (slot.session) slot.session->Release();
  if (app) app->Release();
}

HRESULT CVekcThread::Connect() {
  if (ICacheVekApp* connected = TakeApp()) {
    connected->Release();
    ReleaseAll();
  }
  std::wstring path, proxyHost;
  int proxyPort = 0, count = 0;
  {
    std::scoped_lock lock(m_slotLock);
    path = m_activePath;
    proxyHost = m_proxyHost;
    proxyPort = m_proxyPort;
    count = m_activeCount;
  }
  // The host's interfaces are marshalled by their descriptions, which this side needs as well.
  vekc::RegisterInterfaces();
  ICacheVekApp* app = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_CacheVekApp, nullptr, CLSCTX_ALL, IID_ICacheVekApp,
                                reinterpret_cast<void**>(&app));
  if (FAILED(hr) || !app) return FAILED(hr) ? hr : E_FAIL;
  {
    ScopedBstr pathText(path);
    ScopedBstr hostText(proxyHost);
    app->SetProviderPath(userProfile, pathText.get());
    app->SetProxy(hostText.get(), proxyPort);
  }

  // Only the first session is opened here: pages can be asked of it while the worker opens the
  // others, one per pass (the host makes them one after another anyway).
  ICacheVekSession* first = nullptr;
  hr = OpenSession(app, 1, first);
  if (FAILED(hr)) {
    app->Release();
    return hr;
  }
  std::vector<SessionSlot> slots(static_cast<std::size_t>(count));
  slots[0].session = first;
  std::scoped_lock lock(m_slotLock);
  m_app = app;
  m_slots = std::move(slots);
  m_openCount = 1;
  if (count == 1) NoteSessionsOpen(1);
  return S_OK;
}

HRESULT CVekcThread::OpenSession(ICacheVekApp* app, int slotNumber, ICacheVekSession*& session) {
  session = nullptr;
  HRESULT hr = app->CreateSession(&session);
  if (FAILED(hr) || !session) {
    session = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
  }
  auto* sink = new (std::nothrow) CVekcSink(m_self, slotNumber);
  if (!sink) {
    session->Release();
    session = nullptr;
    return E_OUTOFMEMORY;
  }
  hr = session->put_Callback(sink);
  sink->Release();  // the session holds it now
  if (FAILED(hr)) {
    session->Release();
    session = nullptr;
  }
  return hr;
}

bool CVekcThread::OpenNextSession() {
  ICacheVekApp* app = nullptr;
  int slotNumber = 0;
  {
    std::scoped_lock lock(m_slotLock);
    if (!m_app || m_openCount >= static_cast<int>(m_slots.size())) return false;
    app = m_app;
    app->AddRef();
    slotNumber = m_openCount + 1;
  }
  ICacheVekSession* session = nullptr;
  const HRESULT hr = OpenSession(app, slotNumber, session);
  app->Release();
  bool more = false;
  ICacheVekSession* held = nullptr;  // for a load that waited for this session
  PageRequest waiting;
  {
    std::scoped_lock lock(m_slotLock);
    // Released or reconnected meanwhile: the session belongs to no connection.
    if (SUCCEEDED(hr) && m_app == app && m_openCount + 1 == slotNumber) {
      SessionSlot& slot = m_slots[static_cast<std::size_t>(slotNumber - 1)];
      slot.session = session;
      m_openCount = slotNumber;
      more = m_openCount < static_cast<int>(m_slots.size());
      if (slot.waiting) {
        waiting = slot.request;
        held = session;
        held->AddRef();
      }
      session = nullptr;
    }
  }
  if (session) session->Release();
  if (held) {
    const HRESULT loaded = Load(slotNumber, held, waiting);
    if (FAILED(loaded)) {
      {
        std::scoped_lock lock(m_slotLock);
        SessionSlot* slot = slotNumber <= static_cast<int>(m_slots.size()) ? &m_slots[slotNumber - 1] : nullptr;
        if (slot && slot->session == held) slot->inUse = slot->waiting = false;
      }
      // Refused by the host: the page hears so, as a load refused when asked for would.
      PageResult result;
      result.status = loaded;
      result.loadingId = waiting.id;
      result.width = waiting.width;
      result.height = waiting.height;
      NotifyPage(&result, &waiting, slotNumber);
    }
    held->Release();
  }
  if (SUCCEEDED(hr) && !more) NoteSessionsOpen(slotNumber);
  if (FAILED(hr)) {
    // A host that died meanwhile is connected again, as between loads.
    if (!AllSessionsAlive()) {
      DoReconnect();
      return false;
    }
    // A host that cannot make every session asked of it is given up, as when the start fails.
    // Unavailable first: the loads reported lost are kept for the next connection, not resent
    // into this one as it goes.
    m_state = kReleasing;
    NotifyAvailability(false);
    ReportLostLoads();
    m_state = kIdle;
    return false;
  }
  return more;
}

void CVekcThread::RegisterServer() {
  // An installed program runs the host beside itself; a build marked as not installed
  // ("IsInstallBuild" 0) lets the system's search find it.
  bool installed = true;
  plat::RegKey key;
  DWORD value = 1;
  if (key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser") == ERROR_SUCCESS &&
      key.QueryDword(L"IsInstallBuild", value) == ERROR_SUCCESS && value == 0)
    installed = false;
  const std::string program = installed ? plat::WideToUtf8(m_hostFolder) + "vekc" : std::string("vekc");
  std::string argument = "/RegServer";
  char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = installed ? ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ)
                                : ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (spawned != 0) return;
  const std::int64_t until = NowMs() + g_registrationTimeoutMs.load();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() >= until) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CVekcThread::NotifyAvailability(bool available) {
  {
    std::scoped_lock lock(m_callbackLock);
    if (m_detached) return;
    ++m_callbacksRunning;
  }
  Vekra::CVekcCallback* callback = nullptr;
  {
    std::scoped_lock lock(m_slotLock);
    callback = m_activeCallback;
  }
  if (callback) callback->OnAvailabilityChanged(available);
  std::scoped_lock lock(m_callbackLock);
  --m_callbacksRunning;
  m_callbackDone.notify_all();
}

void CVekcThread::NotifyPage(PageResult* result, PageRequest* request, int slotNumber) {
  {
    std::scoped_lock lock(m_callbackLock);
    if (m_detached) return;
    ++m_callbacksRunning;
  }
  Vekra::CVekcCallback* callback = nullptr;
  {
    std::scoped_lock lock(m_slotLock);
    callback = m_activeCallback;
  }
  if (callback) callback->OnPageLoaded(result, request, slotNumber);
  std::scoped_lock lock(m_callbackLock);
  --m_callbacksRunning;
  m_callbackDone.notify_all();
}

void CVekcThread::DetachCallback() {
  {
    std::scoped_lock lock(m_slotLock);
    m_activeCallback = nullptr;
    m_pendingCallback = nullptr;
  }
  std::unique_lock lock(m_callbackLock);
  m_detached = true;
  m_callbackDone.wait(lock, [this] { return m_callbacksRunning == 0; });
}

void CVekcThread::DisconnectHost() {
  ICacheVekApp* app = TakeApp();
  if (!app) return;
  plat::com::DisconnectProxy(app);
  app->Release();
}

void CVekcThread::RequestedSize(int slotNumber, LONG& width, LONG& height) const {
  width = height = 0;
  std::scoped_lock lock(m_slotLock);
  if (slotNumber < 1 || slotNumber > static_cast<int>(m_slots.size())) return;
  width = m_slots[slotNumber - 1].request.width;
  height = m_slots[slotNumber - 1].request.height;
}

void CVekcThread::Completion(std::int32_t httpResponse, HRESULT status, HBITMAP bitmap, int slotNumber,
                             std::int32_t loadingId) {
  PageRequest request;
  {
    std::scoped_lock lock(m_slotLock);
    if (slotNumber < 1 || slotNumber > static_cast<int>(m_slots.size())) return;
    SessionSlot& slot = m_slots[slotNumber - 1];
    request = slot.request;
    slot.inUse = false;
    int loadingState = kLoading;
    if (!m_slots[0].inUse) m_state.compare_exchange_strong(loadingState, kConnected);
  }
  PageResult result;
  result.httpResponse = httpResponse;
  result.status = status;
  result.picture = bitmap;
  result.loadingId = loadingId;
  result.width = request.width;
  result.height = request.height;
  NotifyPage(&result, &request, slotNumber);
}

void CVekcThread::ProcessStart() {
  m_state = kConnecting;
  NotifyAvailability(false);
  // A start over a connection drops its sessions with their loads: those end for the callback
  // that asked for them, as a lost host's do, before the new start takes over.
  std::vector<std::pair<int, PageRequest>> dropped = TakeLoadsUnderWay();
  ReleaseAll();
  ReportEnded(dropped, RPC_E_DISCONNECTED);
  {
    std::scoped_lock lock(m_slotLock);
    m_activeCount = m_pendingCount;
    m_activePath = std::move(m_pendingPath);
    m_activeCallback = m_pendingCallback;
    m_pendingCount = 0;
    m_pendingPath.clear();
    m_pendingCallback = nullptr;
    m_startPending = false;
  }
  {
    // A callback detached meanwhile stays detached.
    std::scoped_lock lock(m_callbackLock);
    if (m_detached) {
      std::scoped_lock slots(m_slotLock);
      m_activeCallback = nullptr;
    }
  }
  HRESULT hr = m_quit ? E_ABORT : Connect();
  if (FAILED(hr) && !m_quit) {
    RegisterServer();
    ReleaseAll();
    hr = Connect();
  }
  if (FAILED(hr)) {
    m_state = kReleasing;
    ReleaseAll();
    NotifyAvailability(false);
    m_state = kIdle;
    return;
  }
  if (AllSessionsAlive()) {
    m_state = kConnected;
    NotifyAvailability(true);
  } else {
    m_state = kReleasing;
    ReleaseAll();
    NotifyAvailability(false);
    m_state = kIdle;
  }
}

void CVekcThread::ReportLostLoads() {
  // The loads the lost host had under way never complete: each ends here as failed without an
  // HTTP answer, so that the page is asked for again once the host is back.
  std::vector<std::pair<int, PageRequest>> lost = TakeLoadsUnderWay();
  ReleaseAll();
  ReportEnded(lost, RPC_E_DISCONNECTED);
}

void CVekcThread::DoReconnect() {
  m_state = kConnecting;
  NotifyAvailability(false);
  ReportLostLoads();
  if (!m_quit && SUCCEEDED(Connect()) && AllSessionsAlive()) {
    m_state = kConnected;
    NotifyAvailability(true);
  } else {
    m_state = kReleasing;
    ReleaseAll();
    m_state = kIdle;
  }
}

void CVekcThread::DoRecheck() {
  if (!AllSessionsAlive())
    DoReconnect();
  else
    NotifyAvailability(true);
}

void CVekcThread::DoEndSessions() {
  m_state = kReleasing;
  ReleaseAll();
  m_state = kIdle;
}

void CVekcThread::EndThread() {
  DoEndSessions();
  if (plat::MessageLoop* loop = plat::MessageLoop::Current()) loop->Quit(0);
}

BOOL CVekcThread::OnIdle(LONG) {
  if (m_quit) {
    EndThread();
    return FALSE;
  }
  const std::int64_t now = NowMs();
  m_lastIdle = now;
  if (m_endAsked.exchange(false)) DoEndSessions();
  bool startPending = false;
  {
    std::scoped_lock lock(m_slotLock);
    startPending = m_startPending;
  }
  if (startPending) {
    m_lastCheck = now;
    m_reconnectAsked = false;
    m_recheckAsked = false;
    ProcessStart();
  } else if (m_reconnectAsked.exchange(false)) {
    m_recheckAsked = false;
    DoReconnect();
  } else if (m_recheckAsked.exchange(false)) {
    DoRecheck();
  } else if (OpenNextSession()) {
    return TRUE;  // the next one at once, after what the host sent meanwhile
  } else if (now - m_lastCheck > kCheckIntervalMs) {
    m_lastCheck = now;
    // A host that died between loads is noticed here too, not only at the next load.
    const int state = m_state;
    if ((state == kLoading || state == kConnected) && !AllSessionsAlive()) DoReconnect();
  }
  if (!m_quit)
    if (plat::MessageLoop* loop = plat::MessageLoop::Current()) loop->WaitForWork(kVekcIdleWaitMs);
  if (m_quit) {
    EndThread();
    return FALSE;
  }
  return TRUE;
}
