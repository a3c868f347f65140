// City and template-city requests: the request, its reply summary, its stall timer and its
// connection errors with their retries, the cached-only fall-back and the user's question.
#include <string>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/view_switching.h"
#include "city/background_music.h"
#include "city/quad_area_db.h"
#include "platform/ui/afxwin.h"
#include "controller/comm_layer_host.h"
#include "controller/city_entry.h"
#include "controller/city_scene_links.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/stats_posting.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/login_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

namespace {

constexpr int kCityTextMissing = 56;
constexpr int kCityTextNotFound = 97;
constexpr int kCityTextMessageCaption = 125;
constexpr int kCityTextOffline = 72;
// Failures 1 to 4 of a template request post the ordinary request again; failure 5 falls back to
// the cache when not in an online party; the next one puts the question to the user. The city
// request takes its limit from CityRequestLimits instead.
constexpr int kTemplateAttempts = 4;

// The event lives on this stack frame, so handlers must be done with it when DispatchEvent
// returns. Events that are to outlive the call go through PostEvent as a unique_ptr, as further
// down.
void DispatchCityModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

void PostCityEvent(std::int32_t code) {
  CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, VEK_LIST_BOTH);
}

int CityLoginState() {
  return controller::TheCommLayerHost().LoginState();
}

bool FollowingInGroup() { return CommGroupState().Following(); }

// The text itself is the format pattern, so it may hold at most one string placeholder, which
// takes the product name.
CString ProductCaption(int index) {
  CString pattern;
  pattern = CommText(index);
  return plat::Format(pattern.GetString(), kProductName).c_str();
}

// When the loader has no result, both values are put back to 0, so nothing half filled reaches the
// layer.
void CopyLoaderError(CInterfaceCommunicationLayer& layer) {
  std::uint32_t code = 0, detail = 0;
  if (!controller::TheCommLayerHost().LoaderResult(&code, &detail)) code = detail = 0;
  layer.SetLastError(code, detail);
}

// Back to the party's leader, or out of the party, after a refused retry.
void LeaveFollowing() {
  CommGroupDo(CommGroupState().leader ? CommGroupAction::ResumeLeadership : CommGroupAction::Detach);
}

// The attempts again, then once from the cache alone when not in a party; true when one of them
// was posted.
bool RetryCityConnection(CInterfaceCommunicationLayer& layer, int attempt, int attempts, bool forced,
                         std::int32_t againCode, std::int32_t cachedOnlyCode) {
  // The count includes the failure just met: with a limit of 4, attempts 1 to 4 end here.
  if (attempt <= attempts) {
    PostCityEvent(againCode);
    return true;
  }
  // Equality, not a range, makes the cached-only try happen once: with a limit of 4 it is attempt
  // 5, and attempt 6 falls through to the caller's question. An online party skips this step, so
  // there attempt 5 already asks.
  if (attempt == attempts + 1 && !CommGroupState().online) {
    // The loader's result is kept before the cached-only request goes out, so that a later
    // question can still tell why the network tries failed. A forced error leaves the layer's
    // stored code as it is.
    if (!forced) CopyLoaderError(layer);
    PostCityEvent(cachedOnlyCode);
    return true;
  }
  return false;
}

// The Off event follows whatever the answer was; a return added between the two would leave
// listeners believing that a dialog is still open.
bool AskRetryBetweenModalEvents(CInterfaceCommunicationLayer& layer, bool atAirport) {
  DispatchCityModalEvent(HLE_Int_InModalDialogOn);
  const bool retry = layer.AskRetryConnection(atAirport);
  DispatchCityModalEvent(HLE_Int_InModalDialogOff);
  return retry;
}

// Null without a main window; the message box then simply has no owner.
HWND CityMainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

}  // namespace

// Looks the city up in the universe and hands out its URL and its PublicKey as UTF-8; despite the
// parameter's name, addressText gets that key. Both outputs are optional and stay untouched on
// failure. The user has been told of the failure by the time false comes back, so callers need not
// show a message of their own.
bool CInterfaceCommunicationLayer::ResolveCityServer(std::int32_t cityId, CString* serverBase,
                                                     std::string* addressText) {
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(cityId);
  if (found == cities.end()) {
    DispatchCityModalEvent(HLE_Int_InModalDialogOn);
    CString text;
    text = CommText(kCityTextNotFound);
    (void)MessageBoxW(CityMainWindow(), text, ProductCaption(kCityTextMessageCaption),
                      MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
    DispatchCityModalEvent(HLE_Int_InModalDialogOff);
    return false;
  }
  const CUniverseCity& city = found->second;
  if (city.PublicKey.IsEmpty()) {
    ShowWarningByIndex(kCityTextMissing, 9, 2551);
  } else {
    const std::string narrow = plat::WideToUtf8(city.PublicKey.GetString());
    // The key is checked again after the conversion, as a text that is not empty may still convert
    // to nothing; the second number of the warning tells the two cases apart.
    if (!narrow.empty()) {
      if (serverBase) *serverBase = city.URL;
      if (addressText) *addressText = narrow;
      return true;
    }
    ShowWarningByIndex(kCityTextMissing, 9, 2573);
  }
  LoadFailed = true;
  PostCityEvent(StopLoading);
  return false;
}

// Ends any ride and forgets its destination. It also runs before a controller exists, when there
// are no taxi legs to clear.
void CInterfaceCommunicationLayer::DoResetMovementFlags() {
  TaxiRideActive = false;
  RideFlags.userRide = false;
  TaxiRidePaused = false;
  DestinationQuadId = 0;
  // The map shows the destination and the route: it is drawn afresh without them.
  MapRepaintNow = MapDirty = true;
  if (CMainController::HasInstance()) CMainController::GetInstance()->ClearTaxiLegs();
}

void CInterfaceCommunicationLayer::DoResetCityResources() {
  DoResetMovementFlags();
  EntryTickTotal = 0;
  m_skipNextLoadingTick = false;
  ResetLoadValues();
}

namespace {

void CachedThumbnailStamp(int cityId, LONG* low, LONG* high) {
  controller::TheCommLayerHost().CachedThumbnailStamp(cityId, low, high);
}

}  // namespace

// Takes down the current place before a request. With leaveRoom false the village and the room's
// music, jukebox and image-map areas stay, which is what the template city request needs.
void CInterfaceCommunicationLayer::DoPrepareForNewLoad(bool leaveRoom) {
  if (CMainController::HasInstance()) {
    CMainController* controller = CMainController::GetInstance();
    // Must come before InCity is cleared below: DoLeavePlace reads that flag to decide whether a
    // visit end is to be sent. False means the view stays open, so the visit end is sent and the
    // route's render items are kept.
    controller->DoLeavePlace(false);
    controller->DoResetUserState();
    if (leaveRoom) controller->ReloadVillage();
  }
  DoResetCityResources();
  if (leaveRoom) {
    // The room's music and image-map areas do not outlive it.
    if (Vekra::CMusicMgr::HasInstance()) Vekra::CMusicMgr::GetInstance()->Clear();
    if (CJukeBoxStarter::HasInstance()) CJukeBoxStarter::GetInstance()->Stop();
    if (CQuadAreaMgrDB::HasInstance()) CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  }
  InCity = false;
  ViewRoomModeDisplay = false;
  RoomMode = false;
  controller::TheCommLayerHost().PrepareForNewLoad(leaveRoom);
}

// False comes back just for a login state that does not allow a request yet. Failures that have
// been dealt with, such as too little disk space or an unknown city, return true. With re set, the
// retry count and the stored error survive, which lets DoCityConnectionError count up to its
// limit.
bool CInterfaceCommunicationLayer::DoRequestCity(bool re, bool cachedOnly) {
  const int login = CityLoginState();
  if (login != 7 && login != LS_LoggedIn) {
    // The short wait keeps a caller that tries again at once from spinning.
    plat::Sleep(15);
    return false;
  }
  if (!DoEnsureFreeDiskSpace()) return true;
  SetCacheBypassMode(1);
  if (!re) {
    m_cityRetries = 0;
    m_lastErrorCode = m_lastErrorDetail = 0;
  }
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  events->RemoveEvents(TimerInCityStatsUpdate);
  // RoomMode is read as the argument here, before the call itself sets it to false.
  DoPrepareForNewLoad(RoomMode);
  const std::int32_t cityId = GetLoadingState().CityId();
  CString serverBase;
  std::string address;
  if (!ResolveCityServer(cityId, &serverBase, &address)) {
    PostCityEvent(StopLoading);
    return true;
  }
  LONG stampA = 0, stampB = 0;
  CachedThumbnailStamp(cityId, &stampA, &stampB);
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, static_cast<std::uint32_t>(cityId));

  // Nothing is put between the two parts, so the city's URL has to end with its own separator: a
  // base ending in "/" gives "/server".
  const CString url = plat::Format(L"%sserver", serverBase.GetString()).c_str();
  ResetDownloadProgress();
  // Zero is the baseline of the stall timer: if no byte has arrived by its first tick, the
  // progress still equals it and the tick counts as a connection error.
  m_progressLow = m_progressHigh = 0;
  // One of the three request flags is set at a time; the template request sets them the other way
  // round.
  m_cityRequestActive = true;
  m_templateRequestActive = false;
  m_universeRequestActive = false;
  // The values of the last request move to the previous set before they are overwritten. After a
  // retry of the same city both sets are therefore equal, and the city before is no longer found
  // there.
  m_previousRequestUrl = m_requestUrl;
  m_requestUrl = url;
  m_previousRequestLanguage = m_requestLanguage;
  m_requestLanguage = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  m_previousCityId = m_requestCityId;
  m_requestCityId = cityId;

  const std::wstring key = plat::Utf8ToWide(address);
  {
    // The result of the send is dropped: a request that never gets going shows up as missing
    // progress at the timer started below.
    LONG requestId = 0;
    (void)controller::TheCommLayerHost().SendCityRequest(false, url.GetString(), key, cityId, m_requestLanguage, stampA, stampB, cachedOnly,
                                                       &requestId);
    SetLoadRequestId(requestId);
  }
  LoadingCityId = cityId;
  SetApplicationState(8, false, false, 0);
  FrameCap.waitStepCount = CFrameCapValues::kStepCountReduced;
  // A new series leaves the city before: its statistics go now, to the server that served it.
  if (!re) GetStatsPosting().DoPostPreviousCityStatsOfLayer();

  // Once per run, whichever of the two request kinds comes first. The flag is set even when the
  // setting suppresses the window, so changing the setting later does not bring it up.
  if (!FirstCityRequested) {
    if (CVekSettings::GetInstance()->GetValue(VS_DisableJoiningRandomOnStartup) == 0.0f)
      (void)CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_Int_ShowGroupsWnd), 0);
    FirstCityRequested = true;
  }
  events->PostEvent(TimerCityRequestResourceSummary, true, CityRequestLimits.summaryDelaySeconds,
                    CityRequestLimits.summaryDelaySeconds, VEK_LIST_BOTH);
  if (!re && cityId != kAirportCityId && CVekSettings::GetInstance()->HasFlag(1))
    events->PostDefaultEvent(ChangeInstallerSlide, VEK_LIST_BOTH);
  // Remembered for the reply, which then warns the user that the content comes from the cache.
  m_cityCachedOnly = cachedOnly;
  return true;
}

// The template city's counterpart of DoRequestCity, with its own retry count, timer and flags. It
// checks neither login nor disk space, tells the party nothing and leaves LoadingCityId alone.
bool CInterfaceCommunicationLayer::DoRequestVillageTemplateCity(bool re, bool cachedOnly) {
  if (!re) {
    m_templateCityRetries = 0;
    m_lastErrorCode = m_lastErrorDetail = 0;
  }
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  events->RemoveEvents(TimerInCityStatsUpdate);
  DoPrepareForNewLoad(false);
  const std::int32_t cityId = TemplateCityId;
  CString serverBase;
  std::string address;
  if (!ResolveCityServer(cityId, &serverBase, &address)) {
    LoadFailed = true;
    PostCityEvent(StopLoading);
    return true;
  }
  LONG stampA = 0, stampB = 0;
  CachedThumbnailStamp(cityId, &stampA, &stampB);
  const CString url = plat::Format(L"%sserver", serverBase.GetString()).c_str();
  ResetDownloadProgress();
  m_progressLow = m_progressHigh = 0;
  m_cityRequestActive = false;
  m_templateRequestActive = true;
  m_universeRequestActive = false;
  m_previousRequestUrl = m_requestUrl;
  m_requestUrl = url;
  m_previousRequestLanguage = m_requestLanguage;
  m_requestLanguage = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  m_previousCityId = m_requestCityId;
  m_requestCityId = cityId;
  const std::wstring key = plat::Utf8ToWide(address);
  {
    LONG requestId = 0;
    (void)controller::TheCommLayerHost().SendCityRequest(true, url.GetString(), key, cityId, m_requestLanguage, stampA, stampB, cachedOnly,
                                                       &requestId);
    SetLoadRequestId(requestId);
  }
  SetApplicationState(8, false, false, 0);
  events->PostDefaultEvent(TimerTemplateCityRequestResourceSummary, VEK_LIST_BOTH);
  // The test looks at the city being loaded, not at the template's own id.
  if (!re && GetLoadingState().CityId() != kAirportCityId && CVekSettings::GetInstance()->HasFlag(1))
    events->PostDefaultEvent(ChangeInstallerSlide, VEK_LIST_BOTH);
  m_templateCachedOnly = cachedOnly;
  if (!FirstCityRequested) {
    if (CVekSettings::GetInstance()->GetValue(VS_DisableJoiningRandomOnStartup) == 0.0f)
      (void)CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_Int_ShowGroupsWnd), 0);
    FirstCityRequested = true;
  }
  return true;
}

bool CInterfaceCommunicationLayer::DoCityReplyResourceSummary() {
  TakeAnnouncedLoadItems();
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // The summary has arrived, so the stall timer goes first; left running, it could still report a
  // connection error for a request that was answered.
  events->RemoveEvents(TimerCityRequestResourceSummary);
  if (m_cityCachedOnly) ShowModalWarningBox(ProductCaption(kCityTextMessageCaption), kCityTextOffline);
  const auto progress = static_cast<std::uint64_t>(DownloadProgress());
  // The 64-bit count is kept as two halves: 5,000,000,000 becomes low 705,032,704 and high 1. It
  // is the fresh baseline for the data check started below.
  m_progressLow = static_cast<std::uint32_t>(progress);
  m_progressHigh = static_cast<std::uint32_t>(progress >> 32);
  events->PostDefaultEvent(TimerInDelayUpdateOnDataCheck, VEK_LIST_BOTH);
  return true;
}

bool CInterfaceCommunicationLayer::DoTemplateCityReplyResourceSummary() {
  TakeAnnouncedLoadItems();
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  events->RemoveEvents(TimerTemplateCityRequestResourceSummary);
  if (m_templateCachedOnly) ShowModalWarningBox(ProductCaption(kCityTextMessageCaption), kCityTextOffline);
  const auto progress = static_cast<std::uint64_t>(DownloadProgress());
  m_progressLow = static_cast<std::uint32_t>(progress);
  m_progressHigh = static_cast<std::uint32_t>(progress >> 32);
  events->PostDefaultEvent(TimerInDelayUpdateOnDataCheck, VEK_LIST_BOTH);
  return true;
}

// A tick without new bytes since the last one means a stalled request. With counts of 0, 120,000
// and 120,000 at the start and the next two ticks, the first tick passes and the second posts the
// connection error.
bool CInterfaceCommunicationLayer::DoCityRequestTimer() {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // A reply already waiting in the queue settles the matter; its handler removes this timer.
  if (events->FindEvent(CityReplyResourceSummary, nullptr, nullptr, VEK_LIST_BOTH)) return true;
  const auto progress = static_cast<std::uint64_t>(DownloadProgress());
  const auto low = static_cast<std::uint32_t>(progress);
  const auto high = static_cast<std::uint32_t>(progress >> 32);
  // Both halves must match: the low half alone could repeat after exactly 4 GB.
  if (low == m_progressLow && high == m_progressHigh) {
    PostCityEvent(CityConnectionError);
    return true;
  }
  m_progressLow = low;
  m_progressHigh = high;
  // The universe may have set its own delay for this timer.
  events->PostEvent(TimerCityRequestResourceSummary, true, CityRequestLimits.summaryDelaySeconds,
                    CityRequestLimits.summaryDelaySeconds, VEK_LIST_PENDING);
  return true;
}

bool CInterfaceCommunicationLayer::DoTemplateCityRequestTimer() {
  DoStallCheck(TimerTemplateCityRequestResourceSummary, TemplateCityReplyResourceSummary, TemplateCityConnectionError);
  return true;
}

bool CInterfaceCommunicationLayer::AskRetryConnection(bool atAirport) {
  int index = atAirport ? 234 : 235;
  // Someone following in a party gets other wording, since refusing also ends the following: 232
  // at the airport and 233 elsewhere, in place of 234 and 235.
  if (FollowingInGroup()) index = atAirport ? 232 : 233;
  CString text;
  text = CommText(index);
  // A stored error takes precedence over the loader's present result and is used up here, so the
  // next question does not show it again.
  if (m_lastErrorCode != 0) {
    AppendConnectionErrorText(m_lastErrorCode, text);
    m_lastErrorCode = m_lastErrorDetail = 0;
  } else {
    std::uint32_t code = 0, detail = 0;
    (void)controller::TheCommLayerHost().LoaderResult(&code, &detail);
    AppendConnectionErrorText(code, text);
  }
  // Anything but Retry, including a box that could not be shown, counts as a refusal.
  return MessageBoxW(nullptr, text, L"Vek Error", MB_RETRYCANCEL | MB_ICONQUESTION | MB_SYSTEMMODAL) == IDRETRY;
}

// Automatic retries come first. Once they are used up, loading is stopped before the question is
// asked, and a refusal leads to the airport.
bool CInterfaceCommunicationLayer::DoCityConnectionError(bool forced) {
  CVekEventMgr::GetInstance()->RemoveEvents(TimerCityRequestResourceSummary);
  if (RetryCityConnection(*this, ++m_cityRetries, CityRequestLimits.attempts, forced, ReRequestCityLoad,
                          ReRequestCityUseCachedResourceCPSOnly))
    return true;
  // Read before the dialog and before LeaveFollowing, either of which may change the party's
  // state; the last branch needs the value from the time of the error.
  const bool online = CommGroupState().online;
  m_cityRetries = 0;
  LoadFailed = true;
  PostCityEvent(StopLoading);
  const bool atAirport = m_requestCityId == kAirportCityId;
  if (AskRetryBetweenModalEvents(*this, atAirport)) {
    // Unlike the template's retry, this posts no request event; it names the city again in the
    // loading state.
    GetLoadingState().SetType1CityId(m_requestCityId);
    return true;
  }
  if (FollowingInGroup()) LeaveFollowing();
  // When the airport itself failed there is nowhere else to go, so an online party is just sent
  // location 0.
  if (!atAirport) {
    (void)DoHLGotoCity(kAirportCityId);
  } else if (online) {
    CommGroupDo(CommGroupAction::SendLocation, 0);
  }
  return true;
}

// Works like DoCityConnectionError, but asks while the load still stands: LoadFailed and
// StopLoading come only after a refusal by someone who is not following.
bool CInterfaceCommunicationLayer::DoTemplateCityConnectionError(bool forced) {
  CVekEventMgr::GetInstance()->RemoveEvents(TimerTemplateCityRequestResourceSummary);
  if (RetryCityConnection(*this, ++m_templateCityRetries, kTemplateAttempts, forced, ReRequestVillageTemplateCityLoad,
                          ReRequestVillageTemplateCityUseCachedResourceCPSOnly))
    return true;
  if (AskRetryBetweenModalEvents(*this, false)) {
    // The count starts over, so accepting gives a full new series of attempts.
    m_templateCityRetries = 0;
    PostCityEvent(ReRequestVillageTemplateCityLoad);
    return true;
  }
  if (FollowingInGroup()) {
    LeaveFollowing();
    (void)CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_Int_GoToAirportIfInBadState), 0);
    return true;
  }
  LoadFailed = true;
  PostCityEvent(StopLoading);
  return true;
}
