#include "city/generator_manager.h"

#include <chrono>
#include <thread>

#include "core/global_locks.h"
#include "webview/vekc_client.h"

namespace {

// The city's sections of the lock set, always taken in this order; the slot and page-texture
// sections are never held together.
constexpr CGlobalLocks::ESection kGenerationRunLock = CGlobalLocks::kPageImageSlots;
constexpr CGlobalLocks::ESection kPageTableLock = CGlobalLocks::kCityItems;
constexpr CGlobalLocks::ESection kGenerationSlotLock = CGlobalLocks::kCityWorkers;
constexpr CGlobalLocks::ESection kPageTextureLock = CGlobalLocks::kCityQuads;

}  // namespace

CGeneratorManager::CGeneratorManager()
    : m_sleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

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
  request.delay = quad->pageDelay > 0 ? static_cast<std::uint32_t>(quad->pageDelay) : m_quietTimeMs;
  request.maxDelay = quad->pageMaxDelay > 0 ? static_cast<std::uint32_t>(quad->pageMaxDelay) : m_maxTimeMs;
  return SUCCEEDED(Client()->Submit(slotNumber, &request));
}

void CGeneratorManager::OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) {
  if (!result || !request) return;
  PageReady(slotNumber, *result, request->id);
}

void CGeneratorManager::OnAvailabilityChanged(bool available) {
  m_rendererAvailable = available;
  if (available) {
    m_firstAvailability = false;
    PageGeneration::rendererReady = true;
  }
}

void CGeneratorManager::PageReady(int slotNumber, const PageResult& result, std::int32_t quadId) {
  CGlobalLocks& locks = *CGlobalLocks::GetInstance();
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
  int state = data->PageTextureState(key);
  for (int polls = 0; state == kBeingPrepared;) {
    if (polls == kStatePollLimit) return;
    textures.Unlock();
    m_sleep(kStatePollMs);
    ++polls;
    textures.Lock();
    state = data->PageTextureState(key);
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
}
