// The city build, entry and stop sequence: one build step per process event, the entry delay in
// loading ticks, the entry itself, the stop in two phases and the restart in place.
#include "controller/comm_layer_host.h"
#include "controller/city_entry.h"
#include "controller/stats_posting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "city/error_box.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/room_loads.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

// Hooks into the rest of the city. Each is tested before it is called, so an unset hook skips its
// work and mostly counts as success.
CCityBuildLinks CityBuildLinks;
// Stays true until the first entry timers start; that entry uses the universe's own delay.
bool FirstEntryRequest = true;
// Pairs the generation start in DoCreateCity with the stop in DoFinishStopLoading, so neither hook
// runs twice in a row.
bool GenerationStarted = false;
bool CitySplashShown = false;
// Taken from the system tick count, unlike EntryStartClockMs, which uses the process clock. The
// two must not be compared with each other.
std::int64_t CitySplashStampMs = 0;
std::int64_t EntryStartClockMs = 0;
// Sum of the loader's results over the ticks. Placement is finished only when it isn't zero.
std::int32_t EntryTickTotal = 0;
bool ThreeDInterfaceCreated = false;
// Delays the room error box until the stop has finished.
bool RoomLoadFailurePending = false;
std::int32_t EntryCountdown = 0;

void ResetCityEntryState() {
  CityBuildLinks = CCityBuildLinks();
  FirstEntryRequest = true;
  GenerationStarted = false;
  CitySplashShown = false;
  CitySplashStampMs = 0;
  EntryStartClockMs = 0;
  EntryTickTotal = 0;
  ThreeDInterfaceCreated = false;
  RoomLoadFailurePending = false;
  EntryCountdown = 0;
}

// Returns the minimum wait in seconds. A first entry with no configured delay and 3 renderers
// waits 3 * 2 + 4 = 10. A known city with 8000 ms and a loaded share of 0.25 waits 8 * 0.75 = 6.
// An unknown city waits 20.
float CityEntryDelaySeconds(bool firstEntry, std::int32_t firstCityDelayMs, int pageRenderers, bool cityKnown,
                            std::int32_t cityDelayMs, float loadedShare) {
  float delay = 0.0f;
  if (firstEntry) {
    delay = firstCityDelayMs != 0 ? static_cast<float>(firstCityDelayMs) * 0.001f
                                  : static_cast<float>(pageRenderers * 2 + 4);
  } else if (!cityKnown) {
    delay = 20.0f;
  } else {
    delay = cityDelayMs > 0 ? static_cast<float>(cityDelayMs) * 0.001f : 5.0f;
    delay *= 1.0f - loadedShare;
  }
  // Even a fully loaded view, whose share of 1 brings the delay to zero, waits one second.
  return std::max(delay, 1.0f);
}

// Converts elapsed time to loader steps. At 10 a second one step is 100 ms, so 250 ms gives 2. A
// very short or negative time still gives 1, so each counted tick makes progress.
int LoadingTickCount(std::int64_t elapsedMs, std::int32_t perSecond) {
  // Above 1000 a second the step time would be below a millisecond and divide by zero.
  const std::int32_t rate = std::clamp<std::int32_t>(perSecond, 1, 1000);
  const std::int64_t count = elapsedMs / (1000 / rate);
  return static_cast<int>(std::clamp<std::int64_t>(count, 1, 0xFFFF));
}

// The larger horizontal extent picks the depth, and the cell size follows by halving. An extent of
// 20 gives 5 levels and cells of 20 / 32 = 0.625; a height of 5 gives one vertical level.
COctreeLevels ComputeOctreeLevels(float extentX, float extentZ, float height) {
  COctreeLevels result;
  const float g = std::max(extentX, extentZ);
  result.levels = g <= 16.0f ? 4 : g <= 32.0f ? 5 : 6;
  result.cellSize = g / static_cast<float>(1 << result.levels);
  result.verticalLevels = height >= 8.0f ? 2 : height >= 4.0f ? 1 : 0;
  return result;
}

// Counts both ends of the route: length 10 at spacing 3 has 3 whole gaps and so 4 particles. A
// zero length gives 1, while a negative length or a spacing that isn't positive gives 0.
int RouteParticleCount(float length, float spacing) {
  if (spacing <= 0.0f || length < 0.0f) return 0;
  const auto n = static_cast<std::uint16_t>(static_cast<std::uint32_t>(length / spacing));
  return n + 1;
}

void SetCityNameForLanguage(std::map<std::int32_t, CString>& cityNames, std::int32_t language, const CString& name) {
  cityNames[language] = name;
}

CString ChoosePlaceName(bool village, CString* villageName, std::map<std::int32_t, CString>& cityNames,
                        std::int32_t language) {
  if (village) {
    // The default text is written back through the pointer, so the caller's empty village name is
    // filled in as well.
    if (villageName && villageName->IsEmpty()) *villageName = CommText(1);
    return villageName ? *villageName : CommText(1);
  }
  const auto found = cityNames.find(language);
  if (found == cityNames.end()) {
    const CString none(L"No City Name Set.");
    // The placeholder is stored under language 1, whichever language was asked for, so it also
    // changes the caller's map.
    SetCityNameForLanguage(cityNames, 1, none);
    return none;
  }
  // An entry that exists but is empty gets the default text and is left empty in the map.
  return found->second.IsEmpty() ? CommText(121) : found->second;
}

namespace {

void PostEntryEvent(std::int32_t code) {
  CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, VEK_LIST_BOTH);
}

bool EntryQueued(std::int32_t code) {
  return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
}

void DispatchEntryModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

std::int64_t EntryClockMs() { return static_cast<std::int64_t>(plat::ProcessClock()); }

}  // namespace

// Runs one numbered step and reports whether the build may go on. Steps outside 0 to 7 count as
// done. Step 0 needs a bounding box and step 1 needs the graphics pointer in data.
bool CMainController::RunCityBuildStep(int step, void* data) {
  if (step < 0 || step > 7) return true;
  if (step == 0 && CityBuildLinks.computeBoundingBox && !CityBuildLinks.computeBoundingBox()) {
    PostEntryEvent(StopLoading);
    return false;
  }
  if (step == 1 && !data) return false;
  if (CityBuildLinks.cityStep && !CityBuildLinks.cityStep(step, data)) return false;
  // Set only after the last step's hook has succeeded.
  if (step == 7) ThreeDInterfaceCreated = true;
  return true;
}

namespace {

// The loaded city passes its check (else the data box with `minor`) and the user enters it;
// otherwise the load stops.
bool LoadedCityAccepted(int minor) {
  if (CityBuildLinks.cityValid && !CityBuildLinks.cityValid()) {
    ShowErrorBox(56, 9, minor);
    // Set before the stop is queued, so the failure is already recorded when StopLoading is
    // handled.
    LoadFailed = true;
    PostEntryEvent(StopLoading);
    return false;
  }
  // The modal events bracket the question, so listeners know a dialog is open. The Off event must
  // follow on both answers, which is why the answer is kept and tested afterwards.
  DispatchEntryModalEvent(HLE_Int_InModalDialogOn);
  const bool entered = controller::TheCommLayerHost().ConfirmCityWarning();
  DispatchEntryModalEvent(HLE_Int_InModalDialogOff);
  if (!entered) PostEntryEvent(StopLoading);
  return entered;
}

}  // namespace

bool CInterfaceCommunicationLayer::DoCityLoaded() {
  // A refused city still returns true: the event was handled, and LoadedCityAccepted has already
  // queued the stop.
  if (!LoadedCityAccepted(2604)) return true;
  CStatsPosting::PostStatsTimer(VEK_LIST_BOTH);
  PostEntryEvent(Verified_City);
  PostEntryEvent(CreateCity);
  return true;
}

bool CInterfaceCommunicationLayer::DoTemplateCityLoaded() {
  if (LoadedCityAccepted(2662)) PostEntryEvent(TemplateCreateCity);
  return true;
}

void CInterfaceCommunicationLayer::DoCreateRoomCity() {
  // Room mode is set and the room built before the shared creation path starts generation.
  RoomMode = true;
  controller::TheCommLayerHost().BuildRoom();
  DoCreateCity();
}

void CInterfaceCommunicationLayer::DoCreateCity() {
  // A repeated create event skips the generation start but still queues the texture cache step.
  if (!GenerationStarted) {
    GenerationStarted = true;
    if (CityBuildLinks.startGeneration) CityBuildLinks.startGeneration();
  }
  PostEntryEvent(CC_Start_TextureCache);
}

bool CInterfaceCommunicationLayer::DoStartTextureCache() {
  // On failure nothing more is queued from here, so the build chain ends with this false result.
  if (CityBuildLinks.startTextureCache && !CityBuildLinks.startTextureCache()) return false;
  PostEntryEvent(CC_Init3D);
  return true;
}

bool CInterfaceCommunicationLayer::DoCityBuildStep(int step) {
  void* graphics = nullptr;
  if (step == 1 && CityBuildLinks.stepGraphics) graphics = CityBuildLinks.stepGraphics();
  const bool done = CMainController::GetInstance()->RunCityBuildStep(step, graphics);
  // Each step queues its successor by number, so the step events must stay consecutive after
  // CC_Init3D. Step 0 posts CC_Init3D + 1 and step 7 posts CC_Init3D + 8. A failed step queues the
  // stop instead.
  PostEntryEvent(done ? CC_Init3D + step + 1 : StopLoading);
  return done;
}

// Begins the wait before entry: the user is placed and entry loading is switched on, then the
// first TimerInDelayUpdate is queued, from which DoInDelayUpdate keeps the ticks going.
bool CInterfaceCommunicationLayer::DoSetInCityDelay() {
  InCity = true;
  if (CityBuildLinks.placeUserAtCityStart) CityBuildLinks.placeUserAtCityStart();
  SetApplicationState(25, false, false, 0);
  controller::TheCommLayerHost().SetApplicationFocus(true);
  EntryCountdown = kEntryCountdownStart;
  if (CityBuildLinks.setEntryLoading) CityBuildLinks.setEntryLoading(true);
  CVekEventMgr::GetInstance()->PostDefaultEvent(TimerInDelayUpdate, VEK_LIST_BOTH);
  return true;
}

void CInterfaceCommunicationLayer::DoStartCityEntryTimers() {
  CUniverse* universe = CUniverse::GetInstance();
  // Read before it is cleared, since the delay below depends on whether this is the first entry.
  const bool first = FirstEntryRequest;
  FirstEntryRequest = false;
  const std::int32_t cityId = controller::TheHost().CurrentCityId();
  const auto& cities = universe->GetCities();
  const auto city = cities.find(cityId);
  const bool known = city != cities.end();
  float share = 0.0f;
  // Pages already loaded ahead of the user shorten the wait by their share.
  if (!first && known)
    share = CMainController::GetInstance()->LoadedShareAhead(city->second.CityEntryDelaySelectionDistance,
                                                             city->second.CityEntryDelaySelectionRadius);
  const int renderers = controller::TheCommLayerHost().PageRendererCount();
  const float delay = CityEntryDelaySeconds(first, universe->GetHeader().FirstCityEntryDelay, renderers, known,
                                            known ? city->second.CityEntryDelay : 0, share);
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // The minimum timer holds back an early entry; DoInDelayUpdate reads what is left of it. The
  // maximum timer ends a load that takes too long, through DoMaxCityInDelayWait.
  events->PostEvent(TimerMinCityInDelayWait, true, delay, delay, VEK_LIST_BOTH);
  events->PostDefaultEvent(TimerMaxCityInDelayWait, VEK_LIST_BOTH);
  // The first loading tick measures its elapsed time from here.
  EntryStartClockMs = EntryClockMs();
}

// Does the loader work due since the last tick and returns true once the loader is idle. Without a
// loaderIdle hook the loading counts as done at once.
bool CInterfaceCommunicationLayer::DoLoadingTick() {
  const std::int64_t now = EntryClockMs();
  const std::int64_t elapsed = now - EntryStartClockMs;
  EntryStartClockMs = now;
  CUniverseHeader& header = CUniverse::GetInstance()->GetHeader();
  // The default is written into the header itself, so later readers see 10 as well.
  if (header.ThumbnailProcessingPerSecond == 0) header.ThumbnailProcessingPerSecond = 10;
  int count = 0;
  if (m_skipNextLoadingTick) {
    // The skipped tick runs no loader steps, yet the clock has already restarted above, so its
    // time isn't made up on the next tick.
    m_skipNextLoadingTick = false;
  } else {
    count = LoadingTickCount(elapsed, header.ThumbnailProcessingPerSecond);
  }
  if (count != 0 && CityBuildLinks.loaderSteps) EntryTickTotal += CityBuildLinks.loaderSteps(count);
  const bool done = !CityBuildLinks.loaderIdle || CityBuildLinks.loaderIdle();
  if (done && CityBuildLinks.setEntryLoading) CityBuildLinks.setEntryLoading(false);
  if (done && EntryTickTotal != 0) {
    if (CityBuildLinks.finishPlacement) CityBuildLinks.finishPlacement();
    // The thumbnails the ticks placed leave their temporary files behind.
    if (CMainController::HasInstance()) CMainController::GetInstance()->DeleteTtvFiles();
  }
  return done;
}

// Repeats the loading tick about every 0.1 seconds until the loader is idle, then schedules
// EnterCity for when both the splash and the minimum wait are over.
bool CInterfaceCommunicationLayer::DoInDelayUpdate() {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  if (!DoLoadingTick()) {
    events->PostEvent(TimerInDelayUpdate, true, 0.1f, 0.1f, VEK_LIST_BOTH);
    PostEntryEvent(InCityLoadDelaySleep);
    return true;
  }
  // Loading is finished, so the stalled-download check and the slow-connection timeout must not
  // fire any more.
  events->RemoveEvents(TimerInDelayUpdateOnDataCheck);
  events->RemoveEvents(TimerMaxCityInDelayWait);
  float splashRemaining = 0.0f;
  if (CitySplashShown) {
    CitySplashShown = false;
    const std::int64_t since = static_cast<std::int64_t>(plat::TickCount64()) - CitySplashStampMs;
    // The splash stays for at least 2 seconds: shown 1500 ms ago, it leaves 0.5 seconds to wait.
    splashRemaining = since >= 2000 ? 0.0f : static_cast<float>(2000 - since) / 1000.0f;
  }
  float minRemaining = 0.0f, minTotal = 0.0f;
  const bool minQueued = events->FindEvent(TimerMinCityInDelayWait, &minRemaining, &minTotal, VEK_LIST_BOTH);
  if (minQueued) events->RemoveEvents(TimerMinCityInDelayWait);
  // The longer remainder wins. With 3.2 seconds left of the minimum and 0.5 of the splash, entry
  // comes in 3.2 and keeps the minimum timer's total; if the splash wins, the total is passed as
  // -1.
  const bool minLarger = minQueued && minRemaining > splashRemaining;
  const float delay = minLarger ? minRemaining : splashRemaining;
  events->PostEvent(EnterCity, true, delay, minLarger ? minTotal : -1.0f, VEK_LIST_BOTH);
  return true;
}

// Watches for a stalled download. If progress equals the value saved by the last check, the active
// request is marked failed and its error event posted; otherwise the new value is saved and
// another check is queued.
bool CInterfaceCommunicationLayer::DoInDelayDataCheck() {
  if (CityBuildLinks.dataComplete && CityBuildLinks.dataComplete()) return true;
  const auto progress = static_cast<std::uint64_t>(DownloadProgress());
  const auto low = static_cast<std::uint32_t>(progress);
  const auto high = static_cast<std::uint32_t>(progress >> 32);
  if (low == m_progressLow && high == m_progressHigh) {
    m_lastErrorCode = kDownloadFailure;
    // At most one error is posted, in the order city, template, universe. Clearing the request
    // flag keeps a later check from reporting the same request again.
    if (m_cityRequestActive) {
      m_cityRequestActive = false;
      PostEntryEvent(ForcedCityConnectionError);
    } else if (m_templateRequestActive) {
      m_templateRequestActive = false;
      PostEntryEvent(ForcedTemplateCityConnectionError);
    } else if (m_universeRequestActive) {
      m_universeRequestActive = false;
      PostEntryEvent(UniverseConnectionError);
    }
    return true;
  }
  m_progressLow = low;
  m_progressHigh = high;
  CVekEventMgr::GetInstance()->PostDefaultEvent(TimerInDelayUpdateOnDataCheck, VEK_LIST_PENDING);
  return true;
}

bool CInterfaceCommunicationLayer::DoMaxCityInDelayWait() {
  if (CityBuildLinks.dataComplete && CityBuildLinks.dataComplete()) return true;
  const CCommGroupState group = CommGroupState();
  // The group is released or resumed before the message box, because that call blocks until the
  // user answers.
  if (group.online) {
    CommGroupDo(group.leader ? CommGroupAction::ResumeLeadership : CommGroupAction::Detach);
    controller::TheCommLayerHost().UpdateMenusForLoading(!GetLoadingState().IsActive());
  }
  DispatchEntryModalEvent(HLE_Int_InModalDialogOn);
  (void)MessageBoxW(nullptr, L"Your internet connection appears to be too slow.", L"Vek Error",
                    MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
  DispatchEntryModalEvent(HLE_Int_InModalDialogOff);
  // Queued only after the box is closed, so the stop begins once the user has seen the reason.
  PostEntryEvent(StopLoading);
  return true;
}

void CInterfaceCommunicationLayer::DoCityEntered() {
  // Errors and loading state from the load are cleared before the application state changes and
  // the view is entered.
  m_lastErrorCode = m_lastErrorDetail = 0;
  GetLoadingState().Reset();
  SetApplicationState(26, false, false, 0);
  if (CityBuildLinks.enterCityView) CityBuildLinks.enterCityView();
  DispatchEntryModalEvent(HistoryDropDownRefresh);
  // With the first page line, tells a watcher (tools/run-sample) that pages are now on the screen.
  plat::Clock& clock = plat::CurrentClock();
  const std::uint64_t now = clock.MonotonicNanos();
  std::fprintf(stderr, "vek: city %d entered at monotonic %.3f s, %.3f s after start\n",
               static_cast<int>(controller::TheHost().CurrentCityId()),
               static_cast<double>(now) / 1e9, static_cast<double>(now - clock.ProcessStartNanos()) / 1e9);
  std::fflush(stderr);
}

void CInterfaceCommunicationLayer::DoFinishCityEntry(int arg) {
  // A command URL's ride to a quad: the controller rides there from where the entry put the user.
  if (PendingTaxiPath) {
    CMainController* controller = CMainController::GetInstance();
    // The target must be set before the move is continued, since DoContinuePendingMove gets no
    // quad id of its own.
    controller->SetPendingTargetQuad(PendingTaxiPathQuadId);
    (void)controller->DoContinuePendingMove(0);
    PendingTaxiPath = false;
    PendingTaxiPathQuadId = 0;
  }
  if (CityBuildLinks.finishPlaceLoad) CityBuildLinks.finishPlaceLoad(arg != 0);
  // The start position and pending load data served this entry only; left in place, they would
  // carry over to the next one.
  ClearPendingLoadData();
  CityStartMode = kCityStartDefault;
  CityStartEye = CityStartDirection = CVector3();
}

// First phase of a stop. If another load is already queued, it returns early and keeps the pending
// data and start position; otherwise it resets them and moves the current request into the
// previous one.
bool CInterfaceCommunicationLayer::DoStopLoading() {
  CurrentView = 3;
  static constexpr std::int32_t kLoads[] = {RequestCityLoad,
                                            RequestLoad,
                                            CityRestart,
                                            ReRequestCityLoad,
                                            ReRequestCityUseCachedResourceCPSOnly,
                                            ReRequestVillageTemplateCityLoad,
                                            ReRequestVillageTemplateCityUseCachedResourceCPSOnly};
  if (std::any_of(std::begin(kLoads), std::end(kLoads), EntryQueued)) {
    SetApplicationState(8, false, true, 0);
    if (InCity) SetMainViewStateFlags(true, true);
    return true;
  }
  ClearPendingLoadData();
  CityStartEye = CityStartDirection = CVector3();
  CityStartMode = kCityStartDefault;
  PendingTaxiPath = false;
  if (MainViewState != 1) {
    SetApplicationState(1, true, false, 0);
    GetLoadingState().SetFailed(m_requestCityId);
  }
  // The request is copied before it is cleared. The language goes back to the user's setting
  // rather than to zero.
  m_previousRequestUrl = m_requestUrl;
  m_requestUrl.Empty();
  m_previousRequestLanguage = m_requestLanguage;
  m_requestLanguage = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  m_previousCityId = m_requestCityId;
  m_requestCityId = 0;
  // Called after the shift, so m_previousCityId already holds the city being left.
  controller::TheRoomLoadHost().PostPreviousCityStats();
  return true;
}

// Second phase of a stop. While the loader can't stop yet, it sleeps briefly and returns false
// with nothing changed, so it can simply be called again.
bool CInterfaceCommunicationLayer::DoFinishStopLoading() {
  if (CityBuildLinks.loaderCanStop && !CityBuildLinks.loaderCanStop()) {
    plat::Sleep(25);
    return false;
  }
  // A stop during the entry delay ends the entry ticks that would have cleared it.
  if (CityBuildLinks.setEntryLoading) CityBuildLinks.setEntryLoading(false);
  GetLoadingState().EndLoad();
  if (GenerationStarted) {
    GenerationStarted = false;
    if (CityBuildLinks.stopGeneration) CityBuildLinks.stopGeneration();
  }
  SetCacheBypassMode(1);
  CitySplashShown = false;
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // When the event being handled is a village template retry, DoPrepareForNewLoad receives false
  // instead of true.
  const bool templateRetry = events->IsCurrent(ReRequestVillageTemplateCityLoad) ||
                             events->IsCurrent(ReRequestVillageTemplateCityUseCachedResourceCPSOnly);
  DoPrepareForNewLoad(!templateRetry);
  if (RoomLoadFailurePending) {
    // Cleared before the box is shown, so the failure is reported once.
    RoomLoadFailurePending = false;
    ShowErrorBox(62, 9, 2331);
  }
  return true;
}

// Restarts in place: the menus go to their loading state first, then the view and the application
// state are reset without passing through the stop phases here.
bool CInterfaceCommunicationLayer::DoCityRestart() {
  controller::TheCommLayerHost().UpdateMenusForLoading(true);
  CurrentView = 0;
  SetApplicationState(26, true, true, 1);
  return true;
}
