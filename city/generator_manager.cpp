#include "city/generator_manager.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/global_locks.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cstring.h"
#include "net/request_layer.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/vekc_client.h"

namespace {

// The city's sections of the lock set, always taken in this order; the slot and page-texture
// sections are never held together.
constexpr CGlobalLocks::ESection kGenerationRunLock = CGlobalLocks::kPageImageSlots;
constexpr CGlobalLocks::ESection kPageTableLock = CGlobalLocks::kCityItems;
constexpr CGlobalLocks::ESection kGenerationSlotLock = CGlobalLocks::kCityWorkers;
constexpr CGlobalLocks::ESection kPageTextureLock = CGlobalLocks::kCityQuads;

// The program's client behind the stop controls.
class ProgramClientControl final : public CGeneratorManager::ClientControl {
public:
  explicit ProgramClientControl(std::function<CVekcClient*()> client) : m_client(std::move(client)) {}
  void Poll() override { m_client()->Watch(); }
  void Stop() override { m_client()->Stop(); }
  bool IsStopped() override { return m_client()->IsStopped(); }
  void Shutdown() override { m_client()->Watch(); }
  void Close() override { m_client()->Close(); }
  void Restart() override { m_client()->Recheck(); }

private:
  std::function<CVekcClient*()> m_client;
};

// Changes of page-texture records out of the being-prepared state, for the page-ready handler.
struct PreparedStateSignal {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<std::uint64_t> changes{0};

  // False when `giveUpAt` passed without a change since `seen`.
  bool WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point giveUpAt) {
    std::unique_lock hold(lock);
    return changed.wait_until(hold, giveUpAt, [&] { return changes.load() != seen; });
  }
};

PreparedStateSignal& StateSignal() {
  static PreparedStateSignal signal;
  return signal;
}

}  // namespace

void PageGeneration::PreparedStateChanged() {
  PreparedStateSignal& signal = StateSignal();
  {
    std::scoped_lock hold(signal.lock);
    ++signal.changes;
  }
  signal.changed.notify_all();
}

CGeneratorManager::CGeneratorManager()
    : m_sleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

CGeneratorManager::~CGeneratorManager() {
  // A test's client control may be gone by now; only the program's own client is waited for.
  if (!m_control && !m_client && CVekcClient::HasInstance()) WaitForClientStop();
}

CGeneratorManager::ClientControl& CGeneratorManager::Control() {
  if (m_control) return *m_control;
  if (!m_defaultControl) m_defaultControl = std::make_unique<ProgramClientControl>([this] { return Client(); });
  return *m_defaultControl;
}

void CGeneratorManager::Init(std::uint32_t quietTimeMs, std::uint32_t maxTimeMs) {
  m_pageLimits = PageLimits(quietTimeMs ? quietTimeMs : 2000, maxTimeMs ? maxTimeMs : 3000);
}

void CGeneratorManager::StopGeneration() {
  m_stopped = true;
  Control().Close();
}

void CGeneratorManager::ResumeGeneration() {
  if (!m_stopped.exchange(false)) return;
  Control().Restart();
}

void CGeneratorManager::ShutdownClient() { Control().Shutdown(); }

void CGeneratorManager::WaitForClientStop() {
  ClientControl& control = Control();
  control.Poll();
  control.Stop();
  for (int sleeps = 0; m_rendererAvailable && sleeps < kStopWaitLimit; ++sleeps) {
    if (control.IsStopped()) return;
    m_sleep(kStopWaitMs);
    control.Shutdown();
  }
}

void CGeneratorManager::SetRendererHostPriority() {
  // Only the program's own host: another program's process of that name is none of its business.
  std::vector<plat::ProcessInfo> processes;
  if (!plat::ListOwnProcesses(processes)) return;
  const CString hostName(L"Vekc");
  const DWORD self = static_cast<DWORD>(getpid());
  for (const plat::ProcessInfo& process : processes) {
    if (process.parentProcessId != self || hostName.CompareNoCase(process.name.c_str()) != 0) continue;
    DWORD error = 0;
    (void)plat::SetProcessPriorityClass(process.processId, BELOW_NORMAL_PRIORITY_CLASS, error);
    return;
  }
}

CVekcClient* CGeneratorManager::Client() { return m_client ? m_client : CVekcClient::GetInstance(); }

bool CGeneratorManager::StartRenderer(int sessionCount, const std::wstring& path) {
  m_started = Client()->Start(sessionCount > 0 ? sessionCount : 1, path, this);
  return m_started;
}

bool CGeneratorManager::RequestPageTexture(int slotNumber, int loadingTimeout, const QuadPage* quad) {
  if (!quad || quad->pageUrl.empty() || loadingTimeout <= 0) return false;
  PageRequest request;
  request.id = quad->quadId;
  request.url = quad->pageUrl;
  request.width = quad->pageWidth;
  request.height = quad->pageHeight;
  request.loadingTimeout = static_cast<std::uint32_t>(loadingTimeout);
  const std::uint64_t limits = m_pageLimits.load();
  request.delay = quad->pageDelay > 0 ? static_cast<std::uint32_t>(quad->pageDelay)
                                      : static_cast<std::uint32_t>(limits >> 32);
  request.maxDelay = quad->pageMaxDelay > 0 ? static_cast<std::uint32_t>(quad->pageMaxDelay)
                                            : static_cast<std::uint32_t>(limits);
  return SUCCEEDED(Client()->Submit(slotNumber, &request));
}

void CGeneratorManager::OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) {
  if (!result || !request) return;
  // A page the server refused stays blank on its wall; the line tells why.
  if (result->httpResponse >= 400 && FAILED(result->status))
    std::fprintf(stderr, "vek: page of quad %d not shown: the server answered %d (status 0x%08X)\n",
                 static_cast<int>(request->id), static_cast<int>(result->httpResponse),
                 static_cast<unsigned>(result->status));
  // Lost on its way (the renderer or its engine died): the slot stays the page's and the request
  // goes to the renderer again once it is available.
  if (result->httpResponse == 0 && FAILED(result->status) && slotNumber != 0) {
    bool again = false;
    {
      std::scoped_lock lock(m_retryLock);
      again = ++m_pageRetries[request->id] <= kPageRetries;
      if (again) m_lostPages.emplace_back(slotNumber, *request);
    }
    std::fprintf(stderr, "vek: page of quad %d lost by the renderer (status 0x%08X)%s\n",
                 static_cast<int>(request->id), static_cast<unsigned>(result->status),
                 again ? "; asked for again" : "");
    if (again) {
      if (m_rendererAvailable) ResubmitLostPages();
      return;
    }
  }
  PageReady(slotNumber, *result, request->id);
  if (slotNumber == 0) return;
  // The city goes under this lock; its slot is free again once the renderer has answered.
  CSingleLock city(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kPageImageSlots), TRUE);
  if (PageData* data = m_pageData.load()) data->PageRequestEnded(slotNumber, request->id);
}

void CGeneratorManager::OnAvailabilityChanged(bool available) {
  m_rendererAvailable = available;
  if (available) {
    if (m_firstAvailability.exchange(false) && m_lowerHostPriority) m_lowerHostPriority();
    PageGeneration::rendererReady = true;
  }
  if (m_availabilityListener) m_availabilityListener(available);
  if (available) ResubmitLostPages();
}

void CGeneratorManager::ResubmitLostPages() {
  std::vector<std::pair<int, PageRequest>> lost;
  {
    std::scoped_lock lock(m_retryLock);
    lost.swap(m_lostPages);
  }
  for (auto& [slotNumber, request] : lost) {
    if (SUCCEEDED(Client()->Submit(slotNumber, &request))) continue;
    // Not taken: it counts as lost again, until its retries are spent.
    PageResult failed;
    failed.status = E_FAIL;
    failed.loadingId = request.id;
    OnPageLoaded(&failed, &request, slotNumber);
  }
}

void CGeneratorManager::PageReady(int slotNumber, const PageResult& result, std::int32_t quadId) {
  CGlobalLocks& locks = *CGlobalLocks::GetInstance();
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_preparedWaitMs.load());
  for (;;) {
    CSingleLock run(&locks.Section(kGenerationRunLock), TRUE);
    if (slotNumber == 0 || !PageGeneration::generationRunning) return;
    CSingleLock table(&locks.Section(kPageTableLock), TRUE);
    PageData* data = m_pageData.load();
    if (quadId == 0 || !data) return;
    {
      CSingleLock slots(&locks.Section(kGenerationSlotLock), TRUE);
      if (data->IsSlotCancelled(slotNumber)) return;
    }
    CSingleLock textures(&locks.Section(kPageTextureLock), TRUE);
    const std::uint32_t key = data->FindPageTextureKey(quadId);
    if (key == 0 || !data->IsStillWaiting(key, quadId)) return;
    if (result.status != S_OK && result.status != S_FALSE) {
      data->AddFailedPage(quadId);
      return;
    }
    // Taken before the state is read, so that a change between the two still ends the wait.
    const std::uint64_t seen = StateSignal().changes;
    const int state = data->PageTextureState(key);
    if (state == kBeingPrepared) {
      // The worker preparing the record says when it is done; no lock of the set is held while
      // it is waited for, and everything is checked again afterwards.
      textures.Unlock();
      table.Unlock();
      run.Unlock();
      if (!StateSignal().WaitForChange(seen, giveUpAt)) return;
      continue;
    }
    if (state < 0 || state > 4) return;
    PageGeneration::texturesChanged = true;
    data->SetPageTextureState(key, kBeingFilled);
    textures.Unlock();
    const bool applied = data->ApplyPageResult(key, result);
    {
      CSingleLock again(&locks.Section(kPageTextureLock), TRUE);
      data->SetPageTextureState(key, applied ? kDone : 0);
    }
    data->RaiseFrameUpdate();
    return;
  }
}

void ResetPageGeneration() {
  CGeneratorManager::GetInstance()->WaitForClientStop();
  if (!PageGeneration::proxyActive.exchange(false)) return;
  BitmapSourceProxy::GetInstance()->set(nullptr);
}

void StopCityRequests(bool wait) {
  if (wait) ResetPageGeneration();
  CancelAllPendingRequests();
}
