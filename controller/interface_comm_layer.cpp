// The communication layer's object, its listener, the application state and the helpers every
// road uses.
#include "controller/interface_comm_layer.h"
#include "controller/comm_layer_host.h"
#include "controller/controller_host.h"
#include "controller/place_categories.h"
#include "controller/room_loads.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "app/app_form.h"
#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/password_dialogs.h"
#include "app/vek_menu.h"
#include "app/view_input.h"
#include "city/city.h"
#include "city/generator_manager.h"
#include "controller/city_entry.h"
#include "controller/city_load.h"
#include "controller/controller_state.h"
#include "controller/demo_handover.h"
#include "controller/main_controller.h"
#include "controller/stats_posting.h"
#include "core/settings.h"
#include "core/url_utils.h"
#include "dialogs/my_places.h"
#include "dialogs/preferences.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/demo_player.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/request_ids.h"
#include "net/request_layer.h"
#include "net/resource_types.h"
#include "net/universe.h"
#include "platform/text/format.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

// Carries out the load, group, menu and recording work asked of one communication layer object.
// High-level events reach it through the listener its constructor registers, and operation codes
// reach it through Handle, once InstallCommunicationLayerServices has put it in front of the
// previous handler. Much of the outgoing work passes through the CommLayerHost, while the
// functions in CommLayerOwn do the same kind of work directly on the groups, the menus and the
// current load. SetApplicationState ties the parts together: it sets the status code, menus,
// toolbar and view flags for each state. The process-wide variables below and the layer's fields
// must start a session together, so ResetCommLayerProcessState resets both.
bool RoomMode = false;
bool LoadFailed = false;
bool FirstCityRequested = false;
bool StartUpStepsDone = false;
bool UniverseReRequestPending = false;
// Zeroed by SetApplicationState in states 1, 3, 4, 5 and 26, so a city id set for a load does not
// outlive the move to one of those states.
std::int32_t LoadingCityId = 0;
std::int32_t InstallerSlideCounter = 1;
// Written by SetCacheBypassMode together with the layer's mode. It is atomic, so other threads may
// read it without a lock.
std::atomic<bool> CacheBypassFlag{false};
bool QuitMarked = false;
std::int32_t TemplateCityId = 0;
bool PageRenderersStarted = false;
CString StartPageAddress;
CCityRequestLimits CityRequestLimits;

namespace {

PreferencesValues g_preferencesValues;

// The event lives on the stack and ends with this call, so a listener must not keep the pointer it
// is given.
void DispatchCommModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

}  // namespace

CCommGroupState CommGroupState() { return controller::TheCommLayerHost().GroupState(); }

void CommGroupDo(CommGroupAction action, std::uint32_t cityId, const CString& location) {
  controller::TheCommLayerHost().GroupAction(action, cityId, location);
}

namespace controller::CommLayerOwn {

CCommGroupState GroupState() {
  CGroups* groups = CGroups::GetInstance();
  CCommGroupState state;
  state.online = groups->IsOnlineInGroup();
  // The tests run in order and the first match wins: 0 for leader, 1 for follower, 3 for catch-up,
  // and 2 when none of the three holds.
  state.mode = groups->IsLeaderMode() ? 0 : groups->IsFollowerMode() ? 1 : groups->IsCatchupMode() ? 3 : 2;
  state.leader = groups->AmILeader();
  state.activeFollowers = groups->CountActiveFollowers();
  state.oldClientFollowers = groups->CountOldClientFollowers();
  return state;
}

// Only SendLocation uses cityId and location; the other actions ignore both arguments.
void GroupAction(CommGroupAction action, std::uint32_t cityId, const CString& location) {
  CGroups* groups = CGroups::GetInstance();
  switch (action) {
    case CommGroupAction::SendLocation: groups->DoSendLocationChange(cityId, location); break;
    case CommGroupAction::Leave: groups->DoLeaveGroup(); break;
    case CommGroupAction::Detach: groups->DoDetach(); break;
    case CommGroupAction::ResumeLeadership: groups->DoResumeLeadership(); break;
  }
}

// The leading :: is needed here and in the next function. Without it the name would resolve to the
// function itself and the call would recurse without end.
void UpdateMenusForLoading(bool idle) { ::UpdateMenusForLoading(idle); }

void RebuildBookmarkMenus() { ::RebuildBookmarkMenus(); }

// The demo menu item follows what the demo handover found, so a caller must ask for the update
// again when that answer changes.
void UpdateDemoMenuItem() { EnableDemoMenuItem(GetDemoHandover().DefaultDemoFound()); }

int LoaderAnnouncedItems() { return ThumbnailsAnnounced(CurrentCityLoadRequest()); }

int LoaderItemsTaken() { return ThumbnailsTaken(CurrentCityLoadRequest()); }

void StartInWebView(const CString& url) { StartMainViewInWebView(url); }

}  // namespace controller::CommLayerOwn

// The lookup's result is dropped, so a caller cannot tell a failed lookup from a text that was
// found.
CString CommText(int index) {
  CString text;
  (void)LoadStringByIndex(index, text);
  return text;
}

PreferencesValues& GetPreferencesValues() { return g_preferencesValues; }

// Only stores what the preferences should show; nothing is opened here. Exactly one of the two
// modes is set: true gives proxyMode, false gives lowDiskMode.
void AskPreferencesAdvancedTab(bool proxy) {
  g_preferencesValues.openOnAdvanced = true;
  g_preferencesValues.proxyMode = proxy;
  g_preferencesValues.lowDiskMode = !proxy;
}

// Progress is a running count of reply notifications, not a percentage. DoStallCheck only asks
// whether it has changed since the last look.
std::int64_t DownloadProgress() { return GetReplyNotificationCount(); }
void ResetDownloadProgress() { ResetReplyNotificationCount(); }

void ResetCommLayerProcessState() {
  RoomMode = false;
  LoadFailed = false;
  FirstCityRequested = false;
  StartUpStepsDone = false;
  UniverseReRequestPending = false;
  LoadingCityId = 0;
  InstallerSlideCounter = 1;
  // Must be cleared along with the layer's own mode, which ResetFields does below. If the mode
  // kept an old value of 1, a later SetCacheBypassMode(1) would return early and leave this flag
  // false.
  CacheBypassFlag = false;
  QuitMarked = false;
  PreferencesRestartNeeded = false;
  PreferencesApplied = false;
  TemplateCityId = 0;
  PageRenderersStarted = false;
  StartPageAddress.Empty();
  PendingRecorderMode = 0;
  CityRequestLimits = CCityRequestLimits();
  g_preferencesValues = PreferencesValues();
  // The pointer is null once the layer has been destroyed; the process-wide values above are reset
  // in either case.
  if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->ResetFields();
}

// Fetching the instance during static initialisation makes sure the layer exists, and with it the
// event listener, before anything here is used. The destructor nulls the pointer, so users test it
// first.
CInterfaceCommunicationLayer* g_interfaceCommunicationLayer = CInterfaceCommunicationLayer::GetInstance();

CInterfaceCommunicationLayer::CInterfaceCommunicationLayer() {
  // The listener is a static function that finds the layer through the global pointer, so the
  // registration itself holds no pointer to this object.
  CHLEventsMgr::GetInstance()->AddListenerForAll(&CInterfaceCommunicationLayer::OnHLEvent, false);
}

CInterfaceCommunicationLayer::~CInterfaceCommunicationLayer() {
  // The listener is not removed here. Nulling the pointer is what makes OnHLEvent ignore events
  // that arrive after the layer is gone.
  if (g_interfaceCommunicationLayer == this) g_interfaceCommunicationLayer = nullptr;
}

void CInterfaceCommunicationLayer::ResetFields() {
  m_universeRetries = m_cityRetries = m_templateCityRetries = 0;
  m_lastErrorCode = m_lastErrorDetail = 0;
  m_requestLanguage = m_previousRequestLanguage = 0;
  m_requestCityId = m_previousCityId = 0;
  // The sequence starts at 1, unlike the counters around it, which start at 0.
  m_statsSequence = 1;
  m_statsBlock = m_statsExtraBlock = nullptr;
  m_statsCityId = 0;
  m_universeCachedOnly = m_cityCachedOnly = m_templateCachedOnly = false;
  m_cityRequestActive = m_templateRequestActive = m_universeRequestActive = false;
  m_skipNextLoadingTick = false;
  m_progressLow = m_progressHigh = 0;
  m_requestUrl.Empty();
  m_previousRequestUrl.Empty();
  m_cacheBypassMode = 0;
  ResetLoadValues();
  m_pendingSearchText.Empty();
  m_pendingSearch = false;
}

void CInterfaceCommunicationLayer::OnHLEvent(CHLEvent* event) {
  if (CInterfaceCommunicationLayer* layer = g_interfaceCommunicationLayer) layer->DoProcessHLEvent(event);
}

// Translates events into targets for the loading state or into calls. A null event and an id
// without a case are ignored, and the event stays the caller's.
void CInterfaceCommunicationLayer::DoProcessHLEvent(CHLEvent* event) {
  if (!event) return;
  switch (event->GetId()) {
    case HLE_RequestCity: {
      std::int32_t cityId = 0;
      // An event without a CityId is dropped before the tooltips or the loading state are touched.
      if (!event->GetParamInt(L"CityId", &cityId)) return;
      if (CommGroupState().Following()) controller::TheCommLayerHost().HideGroupTooltips();
      GetLoadingState().SetType1CityId(cityId);
      return;
    }
    case HLE_RequestVillage: {
      CHLRequestVillageEvent request(*event);
      CString url;
      (void)request.GetVillageUrl(&url);
      bool callingAppIgnore = false;
      (void)request.GetCallingAppIgnore(&callingAppIgnore);
      // Origin 0 counts as local. A local event marked to be ignored by the calling application
      // stops here, while the same mark on an event from elsewhere has no effect.
      const bool local = event->GetOrigin() == 0;
      if (callingAppIgnore && local) return;
      // While the user is online in a group, an address from elsewhere must be an http address,
      // and it is sent to the group before it becomes the load target. Local events and users
      // outside a group go straight to the loading state.
      if (CommGroupState().online && !local) {
        if (!IsHttpUrl(url)) return;
        CommGroupDo(CommGroupAction::SendLocation, 0, url);
        GetLoadingState().SetType3Url(url);
        return;
      }
      GetLoadingState().SetType3Url(url);
      return;
    }
    case HLE_PlayDefaultDemo:
      // The demo is posted to the event manager rather than started here, so it does not begin
      // inside the dispatch of this event.
      CVekEventMgr::GetInstance()->PostEvent(PlayDefaultDemo, true, 0.4f, 0.4f, VEK_LIST_BOTH);
      return;
    case HLE_PlayDemoNum: {
      std::int32_t demoId = 0;
      if (event->GetParamInt(L"DemoId", &demoId)) (void)GetDemoHandover().DoPlayDemoNum(demoId);
      return;
    }
    case HLE_ExitApp:
      // Only a local event may end the program; an exit event from any other origin is ignored.
      if (event->GetOrigin() == 0) DoQuitApplication();
      return;
    case HLE_Int_GotoAirport: DoHLGoToAirport(); return;
    case HLE_Int_RequestVillageFile: {
      CString url;
      if (event->GetParamString(L"VillageUrl", &url)) GetLoadingState().SetType3Url(url);
      return;
    }
    case WebviewOpenFromLookup: DoWebviewOpenFromLookup(event); return;
    default: return;
  }
}

// Does nothing when the mode is unchanged or no request manager exists. In the second case the
// mode is not stored either, so the same call can still take effect later. Going from 2 to 1
// stores the new mode while the flag stays true, since any non-zero mode sets it.
void CInterfaceCommunicationLayer::SetCacheBypassMode(int mode) {
  if (mode == m_cacheBypassMode || !GetRequestResMan()) return;
  // One process-wide flag stands for the option and its two announcements.
  CacheBypassFlag = mode != 0;
  m_cacheBypassMode = mode;
}

void CInterfaceCommunicationLayer::UpdateMenuState(int a, int b) {
  controller::TheCommLayerHost().UpdateMenuState(a, b);
}

void CInterfaceCommunicationLayer::UpdateMenusForState(int state) {
  // State 0 (no universe yet) offers what a running load does: no Open, Stop loading.
  CVekMenu::GetInstance()->UpdateFileAndOptions(state != 0, CommGroupState().Following());
  controller::TheCommLayerHost().MarkToolbarDirty();
}

// Pairs each resource code with the count at the same index and returns the first thumbnail entry.
// With codes 3 and 7, counts 10 and 40, and 7 as the thumbnail code, the result is 40. No request,
// no summary, no matching entry and a negative count all give 0.
int ThumbnailsAnnounced(CLoadRequest* request) {
  std::vector<LONG> codes, counts;
  if (!request || !request->ResourceSummary(codes, counts)) return 0;
  const LONG code = GetResourceTypeCode(CInterfaceCommunicationLayer::kThumbnailResourceType);
  for (std::size_t i = 0; i < codes.size() && i < counts.size(); ++i)
    if (codes[i] == code) return static_cast<int>(std::max<LONG>(0, counts[i]));
  return 0;
}

// An item counts as taken once it has arrived and left the queue: 30 arrived with 12 still queued
// gives 18. The two numbers are read one after the other, so the difference is held at 0 or above.
int ThumbnailsTaken(CLoadRequest* request) {
  if (!request) return 0;
  const LONG arrived = request->ArrivedCount(CInterfaceCommunicationLayer::kThumbnailResourceType);
  const auto queued = static_cast<LONG>(request->QueueLength(CInterfaceCommunicationLayer::kThumbnailResourceType));
  return static_cast<int>(std::max<LONG>(0, arrived - queued));
}

namespace {

int AnnouncedLoadItems() { return controller::TheCommLayerHost().LoaderAnnouncedItems(); }

int TakenLoadItems() { return controller::TheCommLayerHost().LoaderItemsTaken(); }

}  // namespace

// Fixes the total for this load. LoadItemsLoaded measures against this stored number, so it
// reports 0 until this has run.
void CInterfaceCommunicationLayer::TakeAnnouncedLoadItems() {
  m_loadItemsToLoad = AnnouncedLoadItems();
}

int CInterfaceCommunicationLayer::LoadItemsLoaded() const {
  // Besides covering a load with no items, this keeps the clamp valid, because its upper bound
  // must not be below 0. With a total of 40 and 45 items taken, the result is 40.
  if (m_loadItemsToLoad <= 0) return 0;
  return std::clamp(TakenLoadItems(), 0, m_loadItemsToLoad);
}

// The best progress so far belongs to the previous request. Left in place, it would hold the new
// request's progress at the old value.
void CInterfaceCommunicationLayer::SetLoadRequestId(LONG requestId) {
  m_loadRequestId = requestId;
  m_loadRequestPermille = 0;
}

// Returns thousandths, rounded to the nearest, and never goes back for the same request. A ratio
// of 0.4567 gives 457; if the next reading is 0.3, the answer stays 457. An id of 0 means there is
// no request and gives 0.
int CInterfaceCommunicationLayer::LoadRequestProgress() {
  if (m_loadRequestId == 0) return 0;
  const float ratio = RIdMgr::GetInstance()->GetState(m_loadRequestId)->GetRatio();
  const int permille = static_cast<int>(std::clamp(ratio, 0.0f, 1.0f) * 1000.0f + 0.5f);
  m_loadRequestPermille = std::max(m_loadRequestPermille, permille);
  return m_loadRequestPermille;
}

void CInterfaceCommunicationLayer::ResetLoadValues() {
  m_loadItemsToLoad = 0;
  m_loadMayFinish = false;
  m_loadRequestId = 0;
  m_loadRequestPermille = 0;
}

// There is one slot, so a second search replaces one that was not taken. The separate flag lets an
// empty text still count as a pending search.
void CInterfaceCommunicationLayer::SetPendingSearch(const CString& text) {
  m_pendingSearchText = text;
  m_pendingSearch = true;
}

// Hands the search over once: the flag and the text are cleared, and the next call returns false
// and leaves the caller's text as it was.
bool CInterfaceCommunicationLayer::TakePendingSearch(CString& text) {
  if (!m_pendingSearch) return false;
  m_pendingSearch = false;
  text = m_pendingSearchText;
  m_pendingSearchText.Empty();
  return true;
}

namespace {

void RebuildCommBookmarkMenus() { controller::TheCommLayerHost().RebuildBookmarkMenus(); }

void UpdateCommDemoMenuItem() { controller::TheCommLayerHost().UpdateDemoMenuItem(); }

void FlushCommStatsActivity() { (void)CStatsManager::GetInstance()->FlushPendingEvent(); }

void UpdateCommMenusForLoading(bool idle) { controller::TheCommLayerHost().UpdateMenusForLoading(idle); }

bool CurrentCityIsAirport() {
  return controller::TheHost().CurrentCityId() == CInterfaceCommunicationLayer::kAirportCityId;
}

}  // namespace

// Both refresh entries are overwritten, not merged, so a true value from an earlier call is lost
// if the view has not read it yet.
void SetMainViewStateFlags(bool resultFlag, bool setPendingFlags) {
  ViewStateChanged = true;
  ViewPendingRefresh[0] = resultFlag;
  ViewPendingRefresh[1] = setPendingFlags;
}

// Only records the request. The address is stored before the flag, so the flag is never set with
// an old address behind it.
void StartMainViewInWebView(const CString& url) {
  StartInWebViewAddress = url;
  StartInWebViewFlag = true;
}

void TakeUniverseIntoCity() { CCity::TakeUniverse(); }

void DoStartPendingRecording() {
  const std::int32_t mode = PendingRecorderMode;
  if (mode == 0) return;
  // Cleared before anything starts, so one request is carried out once even if the start fails.
  PendingRecorderMode = 0;
  RecorderMode = mode;
  // Takes the file name from the settings and uses the fallback when the setting is empty.
  const auto file = [](EVekSetting index, const wchar_t* fallback) {
    const CString name = CVekSettings::GetInstance()->GetText(index);
    return name.IsEmpty() ? CString(fallback) : name;
  };
  if (mode == 1) {
    SetPlaybackDisplayFlags();
    GetDemoRecorder().StartRecording(file(VS_RecFile, kDefaultRecFile).GetString());
    return;
  }
  // Reached by every mode but 1, which records and has returned already. A mode other than 2 stops
  // after this step, with RecorderMode still holding it.
  DeleteStopRecordingItem();
  if (mode != 2) return;
  SetPlaybackDisplayFlags();
  // Keys come from the recording while it plays.
  GetKeyboardInput().SetLiveInput(false);
  if (GetPlayBack().LoadRecording(file(VS_PlayFile, kDefaultPlayFile).GetString())) return;
  // The recording could not be loaded, so each step taken for playback is undone. Without
  // restoring live input, the keyboard would stay cut off with no recording to supply the keys.
  GetPlayBack().Stop();
  ResetPlaybackDisplayFlags();
  GetKeyboardInput().SetLiveInput(true);
  RecorderMode = 0;
}

// The central switch for a new state. A state without a case still stores MainViewState, updates
// the toolbar and, unless keepFlags is set, writes the view flags with a false result. The last
// argument matters only in state 26, where it goes to DoFinishCityEntry.
void CInterfaceCommunicationLayer::SetApplicationState(int state, bool setPendingFlags, bool keepFlags, int arg) {
  MainViewState = state;
  controller::CommLayerHost& host = controller::TheCommLayerHost();
  host.ToolbarUpdateBackground(state);
  // Cleared for every state first; states 25 and 26 set it again if the current city is the
  // airport, so leaving those states needs no step of its own.
  host.ToolbarSetAtAirport(false);
  bool result = false;
  switch (state) {
    case 0:
      StatusCode = 14;
      UpdateMenuState(0, 0);
      break;
    case 1:
      StatusCode = 15;
      UpdateMenuState(0, 1);
      RebuildCommBookmarkMenus();
      LoadingCityId = 0;
      UpdateCommDemoMenuItem();
      host.RepaintWebTab();
      result = true;
      break;
    case 2:
      StatusCode = 15;
      UpdateCommMenusForLoading(false);
      FlushCommStatsActivity();
      break;
    case 3:
      LoadingCityId = 0;
      StatusCode = 18;
      // Returns instead of breaking, so the view flags keep their earlier values whatever
      // keepFlags says.
      return;
    case 4:
    case 5:
      StatusCode = 18;
      UpdateMenuState(0, 1);
      RebuildCommBookmarkMenus();
      FlushCommStatsActivity();
      LoadingCityId = 0;
      UpdateCommDemoMenuItem();
      result = true;
      break;
    case 6:
      UpdateCommMenusForLoading(false);
      // Runs after the general loading update, so its choice for having no universe is applied
      // last.
      UpdateMenusForState(0);
      StatusCode = 16;
      result = true;
      break;
    case 7: StatusCode = 17; break;
    case 8:
      UpdateCommMenusForLoading(false);
      StatusCode = 18;
      break;
    case 9: StatusCode = 19; break;
    case 25:
      DoStartCityEntryTimers();
      // The tick total starts at 0 for each city entry, so time from an earlier entry does not
      // count towards this one.
      EntryTickTotal = 0;
      host.ToolbarSetAtAirport(CurrentCityIsAirport());
      StatusCode = 22;
      // The wait count starts from the setting for the entry; state 26 later restores the frame
      // capping.
      FrameCap.waitStepCount = FrameCap.settingStepCount;
      break;
    case 26: {
      StatusCode = 0;
      CurrentView = 0;
      LoadingCityId = 0;
      host.ToolbarSetAtAirport(CurrentCityIsAirport());
      CVekSettings* settings = CVekSettings::GetInstance();
      if (settings->HasFlag(1)) {
        // The flag is taken out by subtraction, which is right only because HasFlag has just
        // confirmed it: 5 becomes 4, but taking 1 from 4 would give 3 and spoil the other flags.
        // In the airport the flag stays set, so the next city still finds it.
        if (!CurrentCityIsAirport()) settings->SetValue(VS_Flags, settings->GetValue(VS_Flags) - 1.0f);
        (void)settings->SaveAllSettings(true);
        InstallerSlideCounter = 1;
      }
      // The controller is used only if it already exists, so finishing a city entry does not
      // create one.
      if (CMainController::HasInstance()) {
        CMainController::GetInstance()->RestoreFrameCapping();
        // The new load stopped the user and locked the keys; the city shown in the 3D view takes
        // them again, as a change to the 3D view does.
        CMainController::GetInstance()->ClearStopFlag();
      }
      EntryCountdown = 0;
      if (CityBuildLinks.setEntryLoading) CityBuildLinks.setEntryLoading(false);
      host.RepaintWebTab();
      DoFinishCityEntry(arg);
      result = true;
      break;
    }
    default: break;
  }
  if (!keepFlags) SetMainViewStateFlags(result, setPendingFlags);
}

void CInterfaceCommunicationLayer::DoQuitApplication() {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // Queued events are removed first, so no waiting load step is left to run while the program
  // closes.
  for (std::int32_t code = 0; code < VekEventCodeCount; ++code)
    if (code != None) events->RemoveEvents(code);
  if (CWnd* main = AfxGetMainWnd()) {
    main->ShowWindow(SW_HIDE);
    // The close message is posted, not sent, so it is handled after this function has returned.
    // The generation and the requests are therefore stopped before the window closes. Without a
    // main window those steps still run.
    main->PostMessage(WM_CLOSE);
  }
  controller::TheCommLayerHost().StopGeneration();
  controller::TheCommLayerHost().StopCityRequests();
  // The room reader's last thread still writes into the village and the parser's singletons:
  // it must end before the exit destroys them, not at static destruction.
  (void)WaitForRoomReader(kCommandDocumentWaitMs);
}

void CInterfaceCommunicationLayer::ShowModalWarningBox(const CString& caption, int textIndex) {
  const CString text = CommText(textIndex);
  // The On and Off events bracket the message box, which blocks until it is answered. Each On must
  // be followed by its Off, or listeners would go on believing that a dialog is open.
  DispatchCommModalEvent(HLE_Int_InModalDialogOn);
  (void)MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST);
  DispatchCommModalEvent(HLE_Int_InModalDialogOff);
}

// Returns whether the user may leave the city. Only ShoppingMode 1 asks; OK resets the mode to 0,
// so the next call does not ask again, while Cancel leaves it as it was.
bool CInterfaceCommunicationLayer::ConfirmExitShoppingMode() {
  if (ShoppingMode != 1) return true;
  DispatchCommModalEvent(HLE_Int_InModalDialogOn);
  const int answer = MessageBoxW(nullptr, L"Leaving this city will exit shopping mode", L"Vek Warning",
                                 MB_OKCANCEL | MB_SYSTEMMODAL | MB_ICONWARNING);
  // Sent before the answer is examined, so the Cancel path closes the pair as well.
  DispatchCommModalEvent(HLE_Int_InModalDialogOff);
  if (answer != IDOK) return false;
  ShoppingMode = 0;
  return true;
}

void CInterfaceCommunicationLayer::AppendConnectionErrorText(std::uint32_t code, CString& text) {
  // The user reads the shell's names for the request errors (the debug names are not theirs).
  AppendRequestErrorText(text, static_cast<HRESULT>(code));
}

// Tells a slow download from a dead one at each timer tick. If the count has moved since the last
// tick, the new value is stored and the timer is posted again; if not, the failure event is posted
// and the timer is not renewed. After ResetFields the stored count is 0, so a first check that
// still reads 0 is a failure.
void CInterfaceCommunicationLayer::DoStallCheck(std::int32_t timerCode, std::int32_t replyCode,
                                                std::int32_t failureCode) {
  CVekEventMgr* events = CVekEventMgr::GetInstance();
  // A reply already waiting in either list settles the request, so neither the timer nor the
  // failure is posted.
  if (events->FindEvent(replyCode, nullptr, nullptr, VEK_LIST_BOTH)) return;
  const auto progress = static_cast<std::uint64_t>(DownloadProgress());
  // The 64-bit count is kept in two halves and both are compared. A count going from 5 to
  // 4294967301 leaves the low half at 5 and changes only the high half from 0 to 1.
  const auto low = static_cast<std::uint32_t>(progress);
  const auto high = static_cast<std::uint32_t>(progress >> 32);
  if (low == m_progressLow && high == m_progressHigh) {
    events->PostEvent(failureCode, false, 0.0f, 0.0f, VEK_LIST_BOTH);
    return;
  }
  m_progressLow = low;
  m_progressHigh = high;
  events->PostDefaultEvent(timerCode, VEK_LIST_PENDING);
}

// Must name the same operations as the switch in Handle. One listed only there would never reach
// the layer through the installed handler; one listed only here would return false without the
// previous handler being asked.
bool CInterfaceCommunicationLayer::Handles(CLOp op) {
  switch (op) {
    case CLOp::DoRequestUniverse:
    case CLOp::DoUniverseLoaded:
    case CLOp::ConnectionMessagePending:
    case CLOp::DoUniverseRequestTimeout:
    case CLOp::DoUniverseConnectionError:
    case CLOp::DoUniverseConnectionErrorSetProxy:
    case CLOp::DoRequestCity:
    case CLOp::DoCityReply:
    case CLOp::DoCityRequestTimeout:
    case CLOp::DoCityConnectionError:
    case CLOp::DoRequestVillageTemplateCity:
    case CLOp::DoTemplateCityReply:
    case CLOp::DoTemplateCityRequestTimeout:
    case CLOp::DoTemplateCityConnectionError:
    case CLOp::DoChangeInstallerSlide:
    case CLOp::DoUniverseErrorAtStart:
    case CLOp::DoTestStartupWebPage:
    case CLOp::DoTestStartupWebPageTimeout:
    case CLOp::DoStartupWebPageResponding:
    case CLOp::DoStartupWebPageFailed:
    case CLOp::SetInterfaceScreenState:
    case CLOp::DoRequestLoad:
    case CLOp::DoRequestVillageFile:
    case CLOp::DoVillageFileLoading:
    case CLOp::DoRequestVillageURL:
    case CLOp::DoVillageRequestTimeout:
    case CLOp::DoVillageConnectionError:
    case CLOp::DoVillageLoaded:
    case CLOp::DoPreRequestVillageTemplateCity:
    case CLOp::DoTryVekCommand:
    case CLOp::DoCityLoadedNoThumbnails:
    case CLOp::DoCreateCity:
    case CLOp::DoTemplateCityLoadedNoThumbnails:
    case CLOp::DoCreateTemplateCity:
    case CLOp::DoStartTextureCacheStep:
    case CLOp::DoCityBuildStep:
    case CLOp::DoSetInCityDelay:
    case CLOp::DoInDelayUpdate:
    case CLOp::DoInDelayUpdateOnDataCheck:
    case CLOp::DoMaxCityInDelayWait:
    case CLOp::DoCityEntered:
    case CLOp::DoStopLoading:
    case CLOp::DoFinishStopLoading:
    case CLOp::DoCityRestart:
    case CLOp::InCityLoadDelayMs:
    case CLOp::DoInCityStatsTimer:
    case CLOp::DoSendStatsNowIfReady:
    case CLOp::DoPostStatsFailed:
    case CLOp::DoPostStatsCompleted:
    case CLOp::DoCityRefreshLoadEnd:
    case CLOp::LoadItemsToLoad:
    case CLOp::LoadItemsLoaded:
    case CLOp::LoadRequestProgress:
    case CLOp::SetLoadMayFinish:
    case CLOp::GotoDefaultCity:
    case CLOp::ReloadCurrentCity:
    case CLOp::GoToAirport: return true;
    default: return false;
  }
}

bool CInterfaceCommunicationLayer::Handle(CLOp op, int argument, int* value) {
  // One number carries two answers for the request operations: 0 is a first request, any other
  // value a repeat, and 2 a repeat from the cache only. So 2 sets both re and cachedOnly, while 1
  // sets re alone.
  const bool re = argument != 0;
  const bool cachedOnly = argument == 2;
  switch (op) {
    case CLOp::DoRequestUniverse: return DoRequestUniverse(re, cachedOnly);
    case CLOp::DoInCityStatsTimer: GetStatsPosting().DoStatsTimer(); return true;
    case CLOp::DoSendStatsNowIfReady: return GetStatsPosting().DoSendStatsNowIfReady();
    case CLOp::DoPostStatsFailed: GetStatsPosting().DoPostStatsFailed(); return true;
    case CLOp::DoPostStatsCompleted: GetStatsPosting().DoPostStatsCompleted(); return true;
    case CLOp::DoCityRefreshLoadEnd: GetStatsPosting().DoCityRefreshLoadDone(re); return true;
    case CLOp::DoUniverseLoaded: return DoUniverseLoaded();
    // A question rather than an action: the return value is the answer, not a sign that the
    // operation was handled.
    case CLOp::ConnectionMessagePending: return m_universeCachedOnly;
    case CLOp::DoUniverseRequestTimeout: return DoUniverseRequestTimer();
    case CLOp::DoUniverseConnectionError: return DoUniverseConnectionError();
    case CLOp::DoUniverseConnectionErrorSetProxy: return DoUniverseConnectionErrorSetProxy();
    case CLOp::DoRequestCity: return DoRequestCity(re, cachedOnly);
    case CLOp::DoCityReply: return DoCityReplyResourceSummary();
    case CLOp::DoCityRequestTimeout: return DoCityRequestTimer();
    case CLOp::DoCityConnectionError: return DoCityConnectionError(argument != 0);
    case CLOp::DoRequestVillageTemplateCity: return DoRequestVillageTemplateCity(re, cachedOnly);
    case CLOp::DoTemplateCityReply: return DoTemplateCityReplyResourceSummary();
    case CLOp::DoTemplateCityRequestTimeout: return DoTemplateCityRequestTimer();
    case CLOp::DoTemplateCityConnectionError: return DoTemplateCityConnectionError(argument != 0);
    case CLOp::DoChangeInstallerSlide: return DoChangeInstallerSlide();
    case CLOp::DoUniverseErrorAtStart: DoShowUniverseConnectionError(); return true;
    case CLOp::DoTestStartupWebPage: DoTestStartupWebPage(); return true;
    case CLOp::DoTestStartupWebPageTimeout: DoTestStartupWebPageTimer(); return true;
    case CLOp::DoStartupWebPageResponding: DoRespondingTestStartupWebPage(); return true;
    case CLOp::DoStartupWebPageFailed: DoCannotConnectTestStartupWebPage(); return true;
    // The view stored the state already; the layer does the rest.
    case CLOp::SetInterfaceScreenState: SetApplicationState(argument, false, false, 0); return true;
    case CLOp::DoRequestLoad: return DoRequestLoad();
    case CLOp::DoRequestVillageFile: return DoRequestVillageFile();
    case CLOp::DoVillageFileLoading: return DoVillageFileLoading();
    case CLOp::DoRequestVillageURL: return DoRequestVillageURL();
    case CLOp::DoVillageRequestTimeout: return DoVillageRequestTimer();
    case CLOp::DoVillageConnectionError: return DoVillageConnectionError();
    case CLOp::DoVillageLoaded: return DoVillageLoaded();
    case CLOp::DoPreRequestVillageTemplateCity: return DoPreRequestVillageTemplateCity();
    case CLOp::DoTryVekCommand: return DoTryPendingVekCommand();
    case CLOp::DoCityLoadedNoThumbnails: return DoCityLoaded();
    case CLOp::DoCreateCity: DoCreateCity(); return true;
    case CLOp::DoTemplateCityLoadedNoThumbnails: return DoTemplateCityLoaded();
    case CLOp::DoCreateTemplateCity: DoCreateRoomCity(); return true;
    case CLOp::DoStartTextureCacheStep: return DoStartTextureCache();
    case CLOp::DoCityBuildStep: return DoCityBuildStep(argument);
    case CLOp::DoSetInCityDelay: return DoSetInCityDelay();
    case CLOp::DoInDelayUpdate: return DoInDelayUpdate();
    case CLOp::DoInDelayUpdateOnDataCheck: return DoInDelayDataCheck();
    case CLOp::DoMaxCityInDelayWait: return DoMaxCityInDelayWait();
    case CLOp::DoCityEntered: DoCityEntered(); return true;
    case CLOp::DoStopLoading: return DoStopLoading();
    case CLOp::DoFinishStopLoading: return DoFinishStopLoading();
    case CLOp::DoCityRestart: return DoCityRestart();
    case CLOp::InCityLoadDelayMs: {
      const std::int32_t sleep = CUniverse::GetInstance()->GetHeader().ThumbnailProcessingSleep;
      // A zero in the universe header counts as not set and gives 25 milliseconds; a header value
      // of 40 is passed on as 40. A caller may pass null for value here and in the progress
      // operations below, and then gets only the true result.
      if (value) *value = sleep != 0 ? sleep : 25;
      return true;
    }
    case CLOp::LoadItemsToLoad:
      if (value) *value = LoadItemsToLoad();
      return true;
    case CLOp::LoadItemsLoaded:
      if (value) *value = LoadItemsLoaded();
      return true;
    case CLOp::LoadRequestProgress:
      if (value) *value = LoadRequestProgress();
      return true;
    case CLOp::SetLoadMayFinish: SetLoadMayFinish(); return true;
    case CLOp::GotoDefaultCity: return DoHLGotoDefaultCity();
    case CLOp::ReloadCurrentCity: return DoHLReloadCurrentCity();
    case CLOp::GoToAirport: DoHLGoToAirport(); return true;
    default: return false;
  }
}

// Starts from the services already installed, so the members not replaced here are kept. The layer
// must be added after the handler it falls back to, because only the one present now is captured.
void InstallCommunicationLayerServices() {
  AppCommunicationServices services = CommunicationServices();
  std::function<bool(CLOp, int, int*)> previous = services.handle;
  services.handle = [previous](CLOp op, int argument, int* value) {
    if (CInterfaceCommunicationLayer::Handles(op) && g_interfaceCommunicationLayer)
      return g_interfaceCommunicationLayer->Handle(op, argument, value);
    // Operations the layer does not know go to the earlier handler, and so do its own once the
    // layer has been destroyed. With no earlier handler the answer is false.
    return previous ? previous(op, argument, value) : false;
  };
  services.doQuitApplication = [] {
    if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->DoQuitApplication();
  };
  SetAppCommunicationServices(std::move(services));
  // A place category city that is already set is kept; the scene's city is only the default.
  if (!GetPlaceCategoryCity()) SetPlaceCategoryCity(&ScenePlaceCategoryCity());
}
