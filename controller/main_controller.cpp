/*
 * Sets up and tears down the controller, resets its per-visit state, measures the machine's memory
 * and sends its network requests. A send method reopens its slot, which closes the previous
 * request and offers the new record to the attached loader, and then passes the handle to the
 * request layer's function. Cities and template cities share one slot, as do statistics posts and
 * data requests, so starting one ends the other. The request layer has to be initialised before a
 * slot opens, and pending requests are cancelled before it shuts down.
 */
#include "controller/main_controller.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>

#include "city/village.h"
#include "city/world.h"
#include "controller/interface_comm_layer.h"
#include "controller/controller_host.h"
#include "controller/startup_work.h"
#include "core/reuse_id.h"
#include "dialogs/history_manager.h"
#include "core/settings.h"
#include "engine/d3d_app.h"
#include "engine/particles.h"
#include "events/stats_manager.h"
#include "if3d/group_chat.h"
#include "net/texture_cache.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/time/time.h"

namespace {

constexpr ULONGLONG kControllerMiB = 1048576ULL;

}  // namespace

CSystemInfoValues& GetSystemInfoValues() {
  static CSystemInfoValues values;
  return values;
}

CMainController::CMainController() : m_currentVillage(std::make_unique<CVillage>()) {
  // Only a raw pointer is handed out; m_currentVillage keeps the ownership, and the destructor
  // withdraws the pointer again.
  SetCurrentVillage(m_currentVillage.get());
  InitRequestLayer();
  m_frameTimer.Tick();
  m_updateTimer.Tick();
  m_waitTimer.Tick();
  controller::TheHost().InitVideoQuads();
  std::srand(static_cast<unsigned>(plat::WallMilliseconds() / 1000));
  // The shared state and the id pool are set before the system work below, because the start-up's
  // reset writes into ControllerShared and a later assignment here would wipe that.
  ControllerShared = CSharedControllerState();
  ControllerIdPool = boost::shared_ptr<CReuseIDManager>(new CReuseIDManager(kIdPoolFirst, kIdPoolCount));
  ShoppingMode = 0;
  PageRenderersToBeStarted = true;
  m_graphicsSettingsChanged = 0;
  // Only exactly 1 raises the priority; a refusal (raising needs privileges here) is ignored.
  if (CVekSettings::GetInstance()->GetValue(VS_AboveNormalPriority) == 1.0f) {
    DWORD error = 0;
    (void)plat::SetProcessPriorityClass(static_cast<DWORD>(::getpid()), ABOVE_NORMAL_PRIORITY_CLASS, error);
  }
  m_renderersStarted = 0;
  m_firstDeviceInitPending = 1;
  m_pendingMoveKind = 2;
  DoSystemWorkAtConstruction();
  RegisterHLListener();
}

CMainController::~CMainController() {
  // The history is written only here and when it is cleared; a test controller writes nothing.
  if (controller::TheSystemWorkHost().WorkAtConstruction() && CHistoryManager::HasInstance()) CHistoryManager::GetInstance()->Save();
  DoSystemWorkAtDestruction();
  m_particleSystem.reset();
  CancelAllPendingRequests();
  ShutdownRequestLayer();
  m_statsPostWatch.Reset();
  // Members are destroyed after this body, so the village still exists while its pointer is
  // withdrawn.
  ReleaseCurrentVillage(m_currentVillage.get());
}

void CMainController::WebviewShown(bool shown) { TwodBrowserOpen = shown; }

bool CMainController::IsTwodBrowserOpen() {
  if (TwodBrowserOpen) TwodBrowserAskedToReturn = true;
  return TwodBrowserOpen;
}

// Keeps one target only: a second call before the pending one is used replaces it.
void CMainController::SetUserTarget(const CVector3& position, const CVector3& lookAt) {
  m_userTargetPosition = position;
  m_userTargetLookAt = lookAt;
  m_userTargetPending = 1;
}

void CMainController::DoResetUserState() {
  if (CGroupChat::HasInstance()) CGroupChat::GetInstance()->DoMakeOpaque();
  m_keyDown.fill(0);
  m_keyHeld.fill(0.0f);
  m_deviceObjectsValid = 1;
  m_activitySeen = 0;
  m_routeDistance = m_taxiStartDelay = m_taxiTurnElapsed = m_taxiTurnDuration = 0.0f;
  m_deviceFlags = 0;
  m_fpsSampleTime = m_fpsWindowStart = m_fpsFrameCount = 0;
  m_activeSeconds = 0.1f;
  m_activeFrames = 0.0f;
  m_focusQuadId = m_pendingMoveQuad = m_idleSleep = 0;
  FocusQuad = nullptr;
  m_taxiDestination = nullptr;
  m_missingCellReported = false;
  m_lastOctreeCell = 0xFFFFFFFFu;
  m_viewRotation = CMatrix3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
  m_probeRotation = m_viewRotation;
  m_unthrottledTime = 0.0f;
  CFrameRate::GetInstance()->SetActiveTime(0.0f);
  m_actionKeyCooldown = 0.0f;
  m_placeName.Empty();
  m_secondPlaceText.Empty();
  m_routePointCount = m_rideSegmentCount = m_routeSegmentShown = 0;
  m_pickRay[0] = m_pickRay[1] = CVector3();
  ControllerShared.focusChanged = false;
  ControllerShared.clickReady = true;
  ControllerShared.movementKeyPressed = false;
  ControllerShared.arrivalPending = false;
  controller::TheHost().SetStatusMessage(16);
  controller::TheHost().SetStatusMessageLastDrawn(28);
  CStatsManager::GetInstance()->RestartClocks();
  ControllerShared.tourRunning = false;
  ControllerShared.tourStep = 0;
  ControllerShared.tourTime = 0.0f;
  // A ride, glide or walk under way ends here, not in the next place. The start-up's reset runs
  // inside the construction, before the program's controller exists and before anything moves.
  if (HasInstance() && GetInstance() == this) DoStopUserMovement();
  // The ride flags are cleared after the stop above, which therefore still finds them as the ride
  // left them.
  TaxiRideActive = false;
  TaxiRidePaused = false;
  TaxiState = 5;
  // Cleared, not replaced: the render list may still hold the system.
  if (m_particleSystem)
    m_particleSystem->Clear();
  else
    m_particleSystem = boost::shared_ptr<C3DParticleSystem>(new C3DParticleSystem());
}

// Amounts are stored in KiB, so byte counts are shifted by 10: 8388608 bytes become 8192. When a
// system query fails, the values it would have supplied keep their previous contents.
void CMainController::DoUpdateMemoryStatus() {
  CSystemInfoValues& info = GetSystemInfoValues();
  plat::MemoryStatus memory;
  if (plat::GetMemoryStatus(memory)) {
    info.totalPhysicalKB = memory.totalPhysical >> 10;
    info.availablePhysicalKB = memory.availablePhysical >> 10;
  }
  struct sysinfo system {};
  if (::sysinfo(&system) == 0) {
    // The swap counts are in units of mem_unit bytes, with 0 taken as 1. For example, 524288 units
    // of 4096 bytes are 2147483648 bytes, or 2097152 KiB. Widening before the multiplication keeps
    // a narrower field type from overflowing.
    const ULONGLONG unit = system.mem_unit ? system.mem_unit : 1;
    // The page file is the swap; virtual memory is what can be committed: memory and swap.
    info.totalPageFileKB = (static_cast<ULONGLONG>(system.totalswap) * unit) >> 10;
    info.availablePageFileKB = (static_cast<ULONGLONG>(system.freeswap) * unit) >> 10;
    info.totalVirtualKB = info.totalPhysicalKB + info.totalPageFileKB;
    info.availableVirtualKB = info.availablePhysicalKB + info.availablePageFileKB;
  }
}

void CMainController::DoApplyTextureCacheLimits() {
  // Outside a city neither the cache nor its limits are touched, so changed settings take effect
  // only through a later call made inside one.
  if (!InCity) return;
  TextureCache* cache = TextureCache::GetInstance();
  (void)cache->Clear(false, nullptr);
  const CVekSettings* settings = CVekSettings::GetInstance();
  // The settings are in MiB and the cache takes bytes: 500 becomes 524288000. The cast comes
  // before the multiplication, so a fraction is dropped and 1.9 counts as 1 MiB.
  cache->SetSizeBound(static_cast<ULONGLONG>(settings->GetValue(VS_CacheSizeLimit)) * kControllerMiB);
  cache->SetReduction(static_cast<ULONGLONG>(settings->GetValue(VS_CacheSizeReduction)) * kControllerMiB);
}

void CMainController::DoReleaseWorldEntries() {
  C3DWorld* world = C3DWorld::GetInstance();
  // The result of each removal is ignored, so an entry that is already gone does not keep the
  // others from being removed.
  for (std::uint32_t id : m_worldEntries) (void)world->RemoveRecord(id);
}

// ---- request slots ----

LONG CMainController::Reopen(LONG& slot, bool) {
  // The watch holds the data slot's record, which the close frees.
  if (&slot == &m_data) m_statsPostWatch.Reset();
  if (slot) CloseRequestHandle(slot, true);
  CRequestRecord* record = nullptr;
  // A failed creation leaves 0 in the slot, and the loader is not told. The unnamed flag is not
  // read: an attached loader receives the new record whichever slot opened it.
  slot = CreateRequestHandle(&record);
  if (slot && m_loadRequests != nullptr) m_loadRequests->AttachLoadRequest(record);
  return slot;
}

// The slot is passed by reference so that its address can identify the data slot and its handle
// can be zeroed, which keeps a closed handle from being used again.
void CMainController::Close(LONG& slot, bool resetsLoader) {
  if (&slot == &m_data) m_statsPostWatch.Reset();
  CloseRequestHandle(slot, true);
  slot = 0;
  if (resetsLoader && m_loadRequests != nullptr) m_loadRequests->ResetLoadRequest();
}
bool CMainController::SendCitySlotRequest(RequestKind kind, const std::wstring& address, const std::wstring& key,
                                          LONG param1, LONG param2, LONG typeValue1, LONG typeValue2,
                                          bool cacheOnly, LONG* requestId) {
  const LONG handle = Reopen(m_city, true);
  // Only a city's own request starts the statistics' wait; a template city's does not.
  if (kind == RK_City) m_lastCityRequestTime = plat::TickCount();
  // The universe's CityRequestTotalTimeout bounds the whole request.
  const bool sent = ::SendResourceRequest(handle, kind, address, key, param1, param2, nullptr, 0, typeValue1,
                                          typeValue2, 0, cacheOnly, nullptr, CityRequestLimits.timeoutSeconds);
  // Read after the send, and looked up by handle because the record may not exist; the caller then
  // gets request id 0.
  if (requestId) *requestId = FindRequestRecord(handle) ? FindRequestRecord(handle)->RequestId() : 0;
  return sent;
}

bool CMainController::SendCityRequest(const std::wstring& address, const std::wstring& key, LONG param1,
                                      LONG param2, LONG typeValue1, LONG typeValue2, bool cacheOnly,
                                      LONG* requestId) {
  return SendCitySlotRequest(RK_City, address, key, param1, param2, typeValue1, typeValue2, cacheOnly, requestId);
}

bool CMainController::SendTemplateCityRequest(const std::wstring& address, const std::wstring& key, LONG param1,
                                              LONG param2, LONG typeValue1, LONG typeValue2, bool cacheOnly,
                                              LONG* requestId) {
  return SendCitySlotRequest(RK_TemplateCity, address, key, param1, param2, typeValue1, typeValue2, cacheOnly,
                             requestId);
}

// Sends on the data slot but also passes the city slot's handle along. Reopening drops the watch
// on an earlier post, and the new one is watched only when a nonzero sequence came back and its
// record is found. The time stamp is the one a city request sets, so a post restarts the same
// wait.
LONG CMainController::SendStatsPost(const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  const LONG handle = Reopen(m_data, false);
  m_lastCityRequestTime = plat::TickCount();
  const LONG sequence = ::SendStatsPost(m_city, handle, body, bodyLength, extraValue);
  // The frame's watch reports the post's end; until then no other post is sent.
  if (sequence != 0)
    if (const CRequestRecord* record = FindRequestRecord(handle)) m_statsPostWatch.Watch(record);
  return sequence;
}

// Uses the data slot too: a statistics post still under way is closed and its watch reset, so
// callers must be ready to lose it.
bool CMainController::SendDataRequest(const std::wstring& address, LONG param1, LONG param2, LONG sequence,
                                      const BYTE* body, ULONG bodyLength, LONGLONG extraValue) {
  return ::SendDataRequest(Reopen(m_data, false), address, param1, param2, sequence, body, bodyLength, extraValue);
}

bool CMainController::SendVillageRequest(const std::wstring& url) {
  return ::SendVillageRequest(Reopen(m_village, true), url);
}

bool CMainController::SendTestPageRequest(const std::wstring& url) {
  return ::SendTestPageRequest(Reopen(m_testPage, false), url);
}

// Separators or ".." refuse the whole extension, while other unwanted characters are merely
// dropped. With the folder "cache", ".png" gives "cache/post_screenshot.png" and "jp-g" ends in
// "jpg", but "../png" gives an empty path, as does an extension with nothing left.
std::wstring CMainController::ScreenshotPath(const std::wstring& cacheFolder, const std::wstring& extension) {
  if (cacheFolder.empty() || extension.find_first_of(L"/\\") != std::wstring::npos ||
      extension.find(L"..") != std::wstring::npos)
    return {};
  std::wstring plain;
  for (wchar_t c : extension)
    if (c < 0x80 && std::iswalnum(static_cast<wint_t>(c))) plain.push_back(c);
  if (plain.empty()) return {};
  std::wstring path = cacheFolder;
  if (path.back() != L'/' && path.back() != L'\\') path.push_back(L'/');
  return path + L"post_screenshot." + plain;
}

LONG CMainController::SendScreenshotUpload(const std::wstring& url, const std::wstring& extension) {
  const std::wstring path =
      ScreenshotPath(CVekSettings::GetInstance()->GetText(VS_CachePath).str(), extension);
  // Checked before the slot is reopened, so a refused extension leaves an upload already under way
  // untouched.
  if (path.empty()) return -1;
  return ::SendScreenshotUpload(Reopen(m_upload, true), url, path);
}

// The true flag also makes the loader forget its open request. The data and test page slots pass
// false, so closing them does not disturb a load.
void CMainController::CloseCityRequest() { Close(m_city, true); }
void CMainController::CloseVillageRequest() { Close(m_village, true); }
void CMainController::CloseUniverseRequest() { Close(m_universe, true); }
void CMainController::CloseUploadRequest() { Close(m_upload, true); }
void CMainController::CloseDataRequest() { Close(m_data, false); }
void CMainController::CloseTestPageRequest() { Close(m_testPage, false); }
