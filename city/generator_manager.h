// The city's page generator manager: it starts the page-renderer client, turns a quad's page into
// a request for it, and applies the finished pages to the city's page-texture records.
//
// The page data (generation slots, page-texture records, the failed-page map, the frame-rate wake)
// is reached through PageData, which the city registers at start-up; without it finished pages are
// dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/singleton.h"
#include "webview/vekc_callback.h"

class CVekcClient;

// The process-wide flags of page generation.
namespace PageGeneration {
// Finished pages are dropped while it is clear.
inline std::atomic<bool> generationRunning{false};
// The city worker picks quads only while it is set; set when the host becomes available.
inline std::atomic<bool> rendererReady{false};
// Set before a picture is applied to a page texture.
inline std::atomic<bool> texturesChanged{false};
// Set while the bitmap source proxy reports to the city.
inline std::atomic<bool> proxyActive{false};
// A page-texture record left the being-prepared state: wakes a finished page waiting for it.
void PreparedStateChanged();
}  // namespace PageGeneration

// Waits for the page-renderer client to stop and detaches the city from the bitmap source proxy.
void ResetPageGeneration();
// Cancels every open request (after winding page generation down when `wait` is set).
void StopCityRequests(bool wait);

class CGeneratorManager : public Vekra::CVekcCallback, public CTVekSingleton<CGeneratorManager> {
public:
  // Page-texture record states.
  enum PageState : int { kBeingPrepared = 2, kBeingFilled = 5, kDone = 6, kNoRecord = 22 };

  // What the page-ready handler needs of the city. Each call is made with the matching lock of
  // CGlobalLocks held by the handler.
  class PageData {
  public:
    virtual ~PageData() = default;
    // Under the generation-slot lock: whether results for the slot (1-based) are to be dropped.
    virtual bool IsSlotCancelled(int slotNumber) = 0;
    // The rest under the page-texture lock, except ApplyPageResult and RaiseFrameUpdate.
    virtual std::uint32_t FindPageTextureKey(int quadId) = 0;  // 0: none
    // State 0 to 4, the record belongs to `quadId`, and neither dropped flag is set.
    virtual bool IsStillWaiting(std::uint32_t key, int quadId) = 0;
    virtual int PageTextureState(std::uint32_t key) = 0;  // kNoRecord without a record
    virtual void SetPageTextureState(std::uint32_t key, int state) = 0;
    // Copies the picture into the quad's page texture (no lock held); true on success.
    virtual bool ApplyPageResult(std::uint32_t key, const PageResult& result) = 0;
    virtual void AddFailedPage(int quadId) = 0;
    virtual void RaiseFrameUpdate() = 0;
    // The renderer has answered the request of the slot (1-based) for the quad, whatever became of
    // the page: the slot may take the next one. Called under the city lock, after the result was
    // handled.
    virtual void PageRequestEnded(int slotNumber, std::int32_t quadId) {
      (void)slotNumber;
      (void)quadId;
    }
  };

  // What a request reads of a quad.
  struct QuadPage {
    std::int32_t quadId = 0;
    std::wstring pageUrl;
    std::int32_t pageWidth = 0;
    std::int32_t pageHeight = 0;
    std::int32_t pageDelay = 0;     // ms; 0 or less: the default
    std::int32_t pageMaxDelay = 0;  // ms; 0 or less: the default
  };

  // How long a finished page waits for its record to leave the being-prepared state.
  static constexpr unsigned kPreparedWaitMs = 5000;
  // How often a page the renderer lost without an answer of the server is asked for again.
  static constexpr int kPageRetries = 3;

  // The client's stop and restart controls; the program's client unless a test sets another.
  class ClientControl {
  public:
    virtual ~ClientControl() = default;
    virtual void Poll() = 0;
    virtual void Stop() = 0;
    virtual bool IsStopped() = 0;
    virtual void Shutdown() = 0;  // lets the client end by its state
    virtual void Close() = 0;
    virtual void Restart() = 0;
  };

  static constexpr int kStopWaitLimit = 121;
  static constexpr unsigned kStopWaitMs = 1000;

  CGeneratorManager();
  ~CGeneratorManager() override;
  CGeneratorManager(const CGeneratorManager&) = delete;
  CGeneratorManager& operator=(const CGeneratorManager&) = delete;

  // Starts the client with `sessionCount` sessions (0 counts as 1) and the host's profile folder.
  bool StartRenderer(int sessionCount, const std::wstring& path);
  // On the city worker: true when the client took the request for `slotNumber` (1-based).
  bool RequestPageTexture(int slotNumber, int loadingTimeout, const QuadPage* quad);

  void OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) override;
  void OnAvailabilityChanged(bool available) override;

  // Default per-page limits; 0 keeps 2000 and 3000 ms.
  void Init(std::uint32_t quietTimeMs, std::uint32_t maxTimeMs);
  void StopGeneration();
  void ResumeGeneration();
  void ShutdownClient();
  // Asks the client to stop and, while the renderer was available, waits up to about two minutes.
  void WaitForClientStop();
  // Gives the renderer host process below-normal priority; the outcome does not matter.
  static void SetRendererHostPriority();
  // Called with the renderer's availability after the manager has recorded it.
  void SetAvailabilityListener(std::function<void(bool available)> listener) {
    m_availabilityListener = std::move(listener);
  }
  void SetClientControl(ClientControl* control) { m_control = control; }
  // Tests: another action than lowering the real host's priority.
  void SetHostPriorityAction(std::function<void()> action) { m_lowerHostPriority = std::move(action); }
  bool stopped() const { return m_stopped; }

  void SetPageData(PageData* data) { m_pageData.store(data); }
  // Tests: another client than the program's, another sleep than the real one.
  void SetClient(CVekcClient* client) { m_client = client; }
  void SetSleep(std::function<void(unsigned ms)> sleep) { m_sleep = std::move(sleep); }
  // Tests: a shorter wait for a record being prepared.
  void SetPreparedWait(unsigned ms) { m_preparedWaitMs = ms; }

  bool started() const { return m_started; }
  bool firstAvailability() const { return m_firstAvailability; }
  bool rendererAvailable() const { return m_rendererAvailable; }
  std::uint32_t quietTimeMs() const { return static_cast<std::uint32_t>(m_pageLimits.load() >> 32); }
  std::uint32_t maxTimeMs() const { return static_cast<std::uint32_t>(m_pageLimits.load()); }

private:
  void PageReady(int slotNumber, const PageResult& result, std::int32_t quadId);
  CVekcClient* Client();
  ClientControl& Control();

  std::atomic<bool> m_started{false};
  std::atomic<bool> m_firstAvailability{true};
  std::atomic<bool> m_rendererAvailable{false};
  // The quiet time (high half) and the longest time (low half) of a page, in ms: written on the
  // user-interface thread and read by the city worker, always as one pair.
  static constexpr std::uint64_t PageLimits(std::uint32_t quietMs, std::uint32_t maxMs) {
    return std::uint64_t{quietMs} << 32 | maxMs;
  }
  std::atomic<std::uint64_t> m_pageLimits{PageLimits(2000, 3000)};
  std::atomic<PageData*> m_pageData{nullptr};
  CVekcClient* m_client = nullptr;
  std::function<void(unsigned ms)> m_sleep;
  std::atomic<unsigned> m_preparedWaitMs{kPreparedWaitMs};
  std::atomic<bool> m_stopped{false};
  // Requests the renderer lost without an answer of the server, by slot: sent again once it is
  // available, each page kPageRetries times at most.
  void ResubmitLostPages();
  std::mutex m_retryLock;
  std::map<std::int32_t, int> m_pageRetries;
  std::vector<std::pair<int, PageRequest>> m_lostPages;
  ClientControl* m_control = nullptr;
  std::unique_ptr<ClientControl> m_defaultControl;
  std::function<void(bool available)> m_availabilityListener;
  std::function<void()> m_lowerHostPriority = &CGeneratorManager::SetRendererHostPriority;
};
