/*
 * Moves the main view between the world, the web page and the map, and builds the status record
 * that tells a party where the user is. Commands do not switch directly: they post ChangeView and
 * ChangeMapZoom events, and the handlers registered by InstallViewSwitchHandlers change the shared
 * globals when those events arrive. A web request passes through three handlers: ChangeView
 * chooses a numbered target, DoGotoWebBrowser turns it into an address, and DoTryGoToUrl opens it
 * or falls back to the world. Work owned by other folders is reached through g_viewServices, where
 * an unset entry is skipped or reads as false, zero or empty.
 */
#include "app/view_switching.h"

#include <cmath>
#include <memory>

#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/view_input.h"
#include "app/main_view_utils.h"
#include "core/group_user_status.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "platform/time/time.h"

using namespace Vekra;

// 4 is none of the CurrentView codes 0 to 3 used below, so before the first switch no real view
// looks like the previous one.
int PreviousView = 4;
bool SubwayMapShown = false;
bool SubwayMapRequested = false;
bool ViewChangePending = false;
bool MapRepaintNow = false;
bool MapDirty = false;
bool MiniMapDirty = false;
bool DistrictBaseStale = false;
int PopupAreaId = 0;
bool WebRequestPending = false;
bool WebRequestNew = false;
int LastWebViewTarget = 0;
int StatusLineState = 0;
int LastStatusState = 0;
// Consumed by RefreshFocusQuadStatus; it stays set while a taxi ride or a missing focus quad keeps
// the new status from being shown.
bool FocusQuadStatusChanged = false;
bool RouteClearRequest = false;
int StatsMapZoomCode = 0;
int StatsMapFromKey = 0;
int StatsMapToKey = 0;
int StatsWebViewEntry = 0;

namespace {

AppViewServices g_viewServices;

// Codes of CurrentView. The map is 2 here but 1 in a ChangeView event, and the web view the other
// way round, so the two sets must not be mixed.
constexpr int kSwitchWorld = 0;
constexpr int kSwitchWebView = 1;
constexpr int kSwitchMap = 2;
constexpr int kSwitchLoading = 3;
// "View" of ChangeView numbers differently from CurrentView.
constexpr int kChangeToWorld = 0;
constexpr int kChangeToMap = 1;
constexpr int kChangeToWeb = 2;
constexpr int kZoomCity = 0;
constexpr int kZoomSubway = 1;
constexpr int kZoomDistrict = 2;
constexpr int kStatusNoPage = 27;
constexpr std::uint32_t kFocusQuadCommandFlag = 0x80;
constexpr std::int64_t kNonWindowQuadDelayMs = 10;

void SwitchPost(std::unique_ptr<CHLEvent> event, const wchar_t* trace, int line, std::int64_t delayMs = 0) {
  CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), trace, line, delayMs);
}

// Every ChangeView carries where the user stands and looks when it is posted.
std::unique_ptr<CHLChangeViewEvent> SwitchChangeView(int view) {
  auto event = std::make_unique<CHLChangeViewEvent>();
  event->SetView(view);
  CVector3 position, lookAt;
  // Without a readable position the event still goes out; the receiving handler moves the user
  // only when it can read both the position and the look-at point.
  if (app::UserPositionAndLookAt(position, lookAt)) {
    event->SetPos(position);
    event->SetLookAt(lookAt);
  }
  return event;
}

// City and subway zooms leave the district out because the handler reads it for the district level
// alone, and there only for types 1 and 2.
void SwitchPostZoom(int zoom, int x, int z, int type, bool withDistrict) {
  auto event = std::make_unique<CHLChangeZoomEvent>();
  event->SetZoom(zoom);
  if (withDistrict) {
    event->SetDistrict(x, z);
    event->SetDistrictType(type);
  }
  SwitchPost(std::move(event), L"ChangeMapZoom", __LINE__);
}

void SwitchRedrawToolbars(bool mainToolbar, bool mapToolbar) {
  if (g_viewServices.redrawToolbars) g_viewServices.redrawToolbars(mainToolbar, mapToolbar);
}

// The caller fills in the zoom code first. The reason becomes 1 only after UpdateMapViewStatsState
// has run, so a reason left by a command, such as 2 from the district commands, is still in place
// during that call and does not carry over to the next change.
void SwitchRecordMapChange() {
  CStatsManager* stats = CStatsManager::GetInstance();
  (void)UpdateMapViewStatsState(stats->State());
  StatsMapChangeReason = 1;
  stats->AddMapChange();
  CVekEventMgr::GetInstance()->PostEvent(SendStatsNowIfReady, false, 0.0f, 0.0f, VEK_LIST_BOTH);
}

// 0 stands for no focus quad, which is also the answer while the service is unset.
int SwitchFocusQuadId() { return g_viewServices.focusQuadId ? g_viewServices.focusQuadId() : 0; }
bool SwitchHasFocusQuadUrl() { return g_viewServices.hasFocusQuadUrl && g_viewServices.hasFocusQuadUrl(); }
bool SwitchTaxiUnderWay() { return g_viewServices.taxiRideUnderWay && g_viewServices.taxiRideUnderWay(); }

void SwitchStat(BYTE code) { CStatsManager::GetInstance()->AddMenuSelect(code); }

}  // namespace

// Replaces the whole set, so an entry that is empty in the new one no longer works even if it was
// filled before.
void SetAppViewServices(AppViewServices services) { g_viewServices = std::move(services); }
const AppViewServices& ViewServices() { return g_viewServices; }

void SetViewActivity(int view) {
  // Returning here keeps PreviousView on the view that was really left; without it a repeated
  // request would make both values equal.
  if (view == CurrentView) return;
  PreviousView = CurrentView;
  CurrentView = view;
  (void)CStatsManager::GetInstance()->SetStatsActivityType(view);
}

// Packs a district into one 16-bit number, with z stepping by the whole part of DistrictWidth.
// With a width of 100, district (3, 2) gives 203. Results outside 0 to 65535 wrap, so (-1, 0)
// gives 65535.
std::uint16_t DistrictKey(int x, int z) {
  const auto width = static_cast<std::uint16_t>(static_cast<int>(DistrictWidth));
  return static_cast<std::uint16_t>(x + z * width);
}

void DoHLSwitchToWebView(int target) {
  auto event = SwitchChangeView(kChangeToWeb);
  event->SetWebViewTarget(target);
  SwitchPost(std::move(event), L"DoHLSwitchToWebView", __LINE__);
}

// A null event, as the menu passes, means the focus quad's own link. With UseQA equal to 1 the
// address comes from QAHref and the focus quad needs no page. Otherwise a quad without a page
// leaves the view as it is: a delayed ShowNonWindowQuad event and the status line answer instead.
void DoHLGoToFocusQuad(const CHLEvent* event) {
  std::int32_t useQA = 0;
  CString qaHref;
  const bool questionLink = event && event->GetParamInt(L"UseQA", &useQA) && useQA == 1;
  if (questionLink) {
    (void)event->GetParamString(L"QAHref", &qaHref);
  } else if (!SwitchHasFocusQuadUrl()) {
    SwitchPost(std::make_unique<CHLEvent>(HLE_Int_ShowNonWindowQuad), L"ShowNonWindowQuad", __LINE__,
               kNonWindowQuadDelayMs);
    StatusLineState = kStatusNoPage;
    return;
  }
  auto change = SwitchChangeView(kChangeToWeb);
  // The quad id travels with the event so that the handler can set the same focus quad before it
  // asks for the page; 0 leaves the handler's own quad in place.
  change->SetQuadId(SwitchFocusQuadId());
  if (questionLink) {
    change->SetWebViewTarget(1);
    change->SetWebViewUrl(qaHref.GetString());
  } else {
    change->SetWebViewTarget(0);
  }
  SwitchPost(std::move(change), L"DoHLGoToFocusQuad", __LINE__);
}

void DoHLSwitchToMapView() {
  if (CurrentView == kSwitchLoading) return;
  SwitchPost(SwitchChangeView(kChangeToMap), L"DoHLSwitchToMapView", __LINE__);
}

void DoHLSwitchToMapCity() {
  if (CurrentView == kSwitchLoading) return;
  SwitchStat(7);
  StatsTaxiOrigin = 3;
  // Two events are posted: the first opens the map, the second sets its level. With the map
  // already open the ChangeView handler returns early, and the zoom event still does its part.
  SwitchPost(SwitchChangeView(kChangeToMap), L"DoHLSwitchToMapCity", __LINE__);
  SwitchPostZoom(kZoomCity, 0, 0, 0, false);
}

// Type 0 makes the zoom handler ignore the district sent and use offset 0, so the map opens on the
// district where the handling side's user stands. The menu command checks for the loading view
// before it calls this.
void DoHLSwitchToUserDistrict() {
  SwitchPost(SwitchChangeView(kChangeToMap), L"DoHLSwitchToUserDistrict", __LINE__);
  SwitchPostZoom(kZoomDistrict, UserDistrictX(), UserDistrictZ(), 0, true);
}

// Does nothing without a destination or when its centre cannot be found. The centre is divided by
// the district size to get column and row: with a width of 100, x = 250 lies in column 2. Type 1
// makes the zoom handler use that district.
void DoHLSwitchToDestinationDistrict() {
  if (DestinationQuadId == 0) return;
  float x = 0.0f, z = 0.0f;
  if (!g_viewServices.quadCentre || !g_viewServices.quadCentre(DestinationQuadId, x, z)) return;
  SwitchPost(SwitchChangeView(kChangeToMap), L"DoHLSwitchToDestinationDistrict", __LINE__);
  SwitchPostZoom(kZoomDistrict, static_cast<int>(x / DistrictWidth), static_cast<int>(z / DistrictDepth), 1, true);
}

void DoHLSwitchToTubeStation() {
  if (CurrentView == kSwitchLoading) return;
  StatsTaxiOrigin = 4;
  StatsMapChangeReason = 0;
  SwitchPost(SwitchChangeView(kChangeToMap), L"DoHLSwitchToTubeStation", __LINE__);
  SwitchPostZoom(kZoomSubway, 0, 0, 0, false);
}

void DoProcessHLEvent_ChangeView(CHLEvent* event) {
  if (!event || event->GetId() != HLE_ChangeView) return;
  auto cancel = std::make_unique<CHLCancelTooltipEvent>();
  cancel->SetTooltipType(16);
  SwitchPost(std::move(cancel), L"ChangeView", __LINE__);

  const CHLChangeViewEvent change(*event);
  std::int32_t view = 0;
  (void)change.GetView(&view);
  CVector3 position, lookAt;
  // A local event carries this user's own position from the time of posting, so applying it could
  // pull the user back. An event from elsewhere moves the user before the view changes.
  if (event->GetOrigin() != HLE_ORIGIN_LOCAL && change.GetPos(&position) && change.GetLookAt(&lookAt) &&
      g_viewServices.moveUserTo) {
    g_viewServices.moveUserTo(position, lookAt);
  }

  if (view == kChangeToWorld) {
    DoEnter3DView();
  } else if (view == kChangeToMap) {
    if (CurrentView == kSwitchMap) return;
    SetViewActivity(kSwitchMap);
    SwitchRedrawToolbars(true, true);
    StatsTaxiOrigin = 3;
    if (StatsRecorded()) {
      // The same codes as in the ChangeMapZoom handler: 4 for the user's district, 7 for the whole
      // city.
      StatsMapZoomCode = DistrictMapShown ? 4 : 7;
      SwitchRecordMapChange();
    }
    ViewChangePending = true;
  } else if (view == kChangeToWeb) {
    std::int32_t quadId = 0;
    (void)change.GetQuadId(&quadId);
    CString url;
    (void)change.GetWebViewUrl(&url);
    std::int32_t target = 0;
    const bool hasTarget = change.GetWebViewTarget(&target);
    int chosen = 0;
    // Targets other than 0 and 1 do not involve the focus quad. An address turns them into 11,
    // except 14, which keeps its number: target 2 with an address becomes 11, target 12 without
    // one stays 12.
    if (hasTarget && target != 0 && target != 1) {
      chosen = (target != 14 && !url.IsEmpty()) ? 11 : target;
    } else if (!hasTarget && quadId == 0) {
      // With neither a target nor a quad, the address alone decides: 11 if there is one, 4 if not.
      chosen = url.IsEmpty() ? 4 : 11;
    } else {
      chosen = hasTarget ? target : 0;
      // The quad must be set before the page is asked for, because SwitchHasFocusQuadUrl answers
      // for the current focus quad. An event with a quad but no target is treated as target 0.
      if (quadId != 0 && g_viewServices.setFocusQuad) (void)g_viewServices.setFocusQuad(quadId);
      const bool hasPage = SwitchHasFocusQuadUrl();
      if (chosen == 1 || (chosen == 0 && hasPage)) {
        WebRequestPending = true;
        WebRequestNew = true;
      }
      // Target 0 without a page becomes 4 and raises no web request flags here; target 1 goes on
      // without this check.
      if (chosen == 0 && !hasPage) chosen = 4;
    }
    auto go = std::make_unique<CHLGoToWebBrowser>();
    go->SetUrl(url.GetString());
    go->SetEnumGoToWebBrowser(chosen);
    CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(go), L"ChangeView", __LINE__);
  }
}

// Refused in the loading view. If the world is already shown the controls are not entered again,
// but the rest still runs, so the subway map and the map offsets are reset either way.
void DoEnter3DView() {
  if (CurrentView == kSwitchLoading) return;
  if (CurrentView != kSwitchWorld) {
    SetViewActivity(kSwitchWorld);
    if (CAppForm* view = CAppForm::Instance()) view->EnterWorldControls();
  }
  // Status 28 gives way only when LastStatusState is one of the codes listed. The line is then
  // cleared, and the focus quad's status returns unless a taxi ride is under way.
  if (StatusLineState == 28) {
    switch (LastStatusState) {
      case 5: case 7: case 8: case 9: case 10: case 28:
        StatusLineState = 0;
        if (SwitchFocusQuadId() != 0 && !SwitchTaxiUnderWay() && g_viewServices.showFocusQuadStatus)
          (void)g_viewServices.showFocusQuadStatus();
        break;
      default: break;
    }
  }
  ViewChangePending = true;
  SubwayMapShown = false;
  // The offsets count districts from the user's own, so zero brings the map back to where the user
  // stands.
  MapDistrictOffsetX = 0;
  MapDistrictOffsetZ = 0;
  SwitchRedrawToolbars(true, true);
}

// Sets the map level, then the offset of the shown district from the user's. Offsets start at 0,
// so a city, subway or type 0 district zoom drops any earlier scrolling. An unknown level changes
// no map flags of its own but still resets the offsets, asks for a repaint and counts as code 7.
void DoProcessHLEvent_ChangeMapZoom(CHLEvent* event) {
  if (!event || event->GetId() != HLE_ChangeMapZoom) return;
  const CHLChangeZoomEvent zoom(*event);
  const int ux = UserDistrictX();
  const int uz = UserDistrictZ();
  const int nx = CityDistrictColumns();
  const int nz = CityDistrictRows();
  std::int32_t level = 0;
  (void)zoom.GetZoom(&level);
  int code = 7;
  int ox = 0, oz = 0;
  switch (level) {
    case kZoomCity:
      DistrictMapShown = false;
      SubwayMapShown = false;
      MiniMapDirty = true;
      break;
    case kZoomSubway:
      DistrictMapShown = false;
      // The subway map is only requested here; SubwayMapShown is not set by this handler.
      SubwayMapRequested = true;
      RouteClearRequest = true;
      code = 3;
      MiniMapDirty = true;
      break;
    case kZoomDistrict: {
      SubwayMapShown = false;
      DistrictMapShown = true;
      DistrictBaseStale = true;
      std::int32_t type = 0;
      (void)zoom.GetDistrictType(&type);
      // Statistics code by district type: type 1 gives 5, type 2 gives 6, anything else 4.
      code = type == 1 ? 5 : type == 2 ? 6 : 4;
      if (type == 1 || type == 2) {
        std::uint16_t dx = 0, dz = 0;
        (void)zoom.GetDistrictX(&dx);
        (void)zoom.GetDistrictY(&dz);
        int x = dx, z = dz;
        // Keeps the district inside the city; the unsigned fields rule out negative values, so the
        // upper edge is enough. With 10 columns and the user in column 3, a requested 12 becomes 9
        // and the offset 6. A column or row count of 0 switches the limit off.
        if (nx > 0 && x >= nx) x = nx - 1;
        if (nz > 0 && z >= nz) z = nz - 1;
        ox = static_cast<std::int16_t>(x - ux);
        oz = static_cast<std::int16_t>(z - uz);
      }
      break;
    }
    default: break;
  }
  MapRepaintNow = true;
  MapDirty = true;
  ViewChangePending = true;
  PopupAreaId = 0;
  // Must be computed before the offsets are overwritten below. With the user in column 5 and the
  // offset going from 2 to 0, the old key uses column 7 and the new one column 5.
  const std::uint16_t before = DistrictKey(ux + MapDistrictOffsetX, uz + MapDistrictOffsetZ);
  const std::uint16_t after = DistrictKey(ux + ox, uz + oz);
  MapDistrictOffsetX = static_cast<std::int16_t>(ox);
  MapDistrictOffsetZ = static_cast<std::int16_t>(oz);
  if (level == kZoomDistrict) UpdateMapArrowAvailability();
  if (StatsRecorded()) {
    StatsMapZoomCode = code;
    StatsMapFromKey = before;
    StatsMapToKey = after;
    SwitchRecordMapChange();
  }
  SwitchRedrawToolbars(true, true);
}

void DoGotoWebBrowser(CHLEvent* event) {
  if (!event || event->GetId() != GoToWebBrowser) return;
  CString url;
  (void)event->GetParamString(L"Url", &url);
  // Stays 2 when the event carries no target, so the address in the event is used as it is.
  std::int32_t target = 2;
  (void)event->GetParamInt(L"EnumGoToWebBrowser", &target);
  switch (target) {
    // The targets for fixed pages replace whatever address came with the event.
    case 5: case 12: url = kSupportPageUrl; break;
    case 6: url = kFaqPageUrl; break;
    case 8: url = kForumPageUrl; break;
    case 10: url = g_viewServices.takePendingPageUrl ? g_viewServices.takePendingPageUrl() : CString(); break;
    case 0: case 1: case 2: case 3: case 4: case 11: case 14: break;
    default: return;  // 7, 9, 13 and others are no targets
  }
  auto request = std::make_unique<CHLDoTryGoToUrl>();
  request->SetUrl(url.GetString());
  // From here on the target number survives only as flags: 0 asks for the focus quad's page, 1 for
  // its image area, 14 forces the web view. The other accepted targets are opened by address
  // alone.
  request->SetUseFocusQuad(target == 0);
  request->SetUseFocusQuadImageArea(target == 1);
  request->SetForceToWebview(target == 14);
  CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(request), L"DoGotoWebBrowser", __LINE__);
  // For targets 0 and 1 the ChangeView handler has already set these flags. For the rest, the
  // request counts as new when no page is open, or when the service that knows is unset.
  if (target >= 2) {
    WebRequestPending = true;
    WebRequestNew = !(g_viewServices.pageOpen && g_viewServices.pageOpen());
  }
  LastWebViewTarget = target;
}

void CAppForm::DoTryGoToUrl(CHLEvent* event) {
  if (!event || event->GetId() != Vekra::DoTryGoToUrl) return;
  const CHLDoTryGoToUrl request(*event);
  CString url;
  (void)request.GetUrl(&url);
  // An address of the service that needs a login waits for it; a pattern that does not compile
  // matches nothing.
  const CString pattern = CUniverse::GetInstance()->GetGeneralParams().GetStringParam(GUP_AutoLoginMatch);
  // The whole event is handed over to be run after the login, and returning here leaves the view
  // untouched until then. An unset loggedIn service counts as not logged in.
  if (!pattern.IsEmpty() && RegexMatch(url.GetString(), pattern.GetString()) &&
      !(g_viewServices.loggedIn && g_viewServices.loggedIn())) {
    if (g_viewServices.executeAfterLogin) g_viewServices.executeAfterLogin(*event);
    return;
  }
  // The web view is entered before the address is tried; every answer but 0 leaves it again below.
  if (CurrentView != kSwitchWebView) SetViewActivity(kSwitchWebView);
  if (g_viewServices.hideDialog) g_viewServices.hideDialog(0);
  ViewChangePending = true;
  SubwayMapShown = false;
  {
    StatsState& state = CStatsManager::GetInstance()->State();
    // taxiSource is written under the lock of the statistics state, and the block ends the lock
    // before the address is opened.
    std::scoped_lock guard(state.lock);
    state.taxiSource = 0;
  }

  bool useQuad = false, useImageArea = false, force = false;
  (void)request.GetUseFocusQuad(&useQuad);
  (void)request.GetUseFocusQuadImageArea(&useImageArea);
  (void)request.GetForceToWebview(&force);
  CString result;
  // Answer 0 keeps the web view, 2 means that result names a place to go to, and values above 2
  // mark the focus quad. Any other answer just returns to the world. Without the openAddress
  // service the 3 set here stands.
  int answer = 3;
  if (g_viewServices.openAddress) {
    // The image area wins when both flags are set; kind 0 uses the address alone.
    const int kind = useImageArea ? 2 : useQuad ? 1 : 0;
    answer = g_viewServices.openAddress(kind, url, force, result);
  }
  if (answer == 0) {
    if ((useQuad || useImageArea) && g_viewServices.focusQuadVisited) g_viewServices.focusQuadVisited();
    WebRequestPending = false;
    WebRequestNew = true;
    return;
  }
  if (g_viewServices.clearPendingPage) g_viewServices.clearPendingPage();
  // The fallback is the world, not the view the request came from. Asked for from the map, a
  // failed request ends with CurrentView 0 and PreviousView 1, the web view entered above.
  SetViewActivity(kSwitchWorld);
  if (answer == 2) {
    if (CGroups::GetInstance()->IsActive() && g_viewServices.showPartyWarning) g_viewServices.showPartyWarning();
    app::DoHLGotoVillage(result, 0);
    if (g_viewServices.roomLoadStarted) g_viewServices.roomLoadStarted();
  } else if (answer > 2) {
    if (SwitchFocusQuadId() != 0 && g_viewServices.addFocusQuadFlags)
      g_viewServices.addFocusQuadFlags(kFocusQuadCommandFlag);
  }
}

// Returns true when the status line was changed. Nothing happens outside a city, without a pending
// change or during a taxi ride, and the pending flag then waits for a later call.
bool RefreshFocusQuadStatus() {
  if (!InCity || !FocusQuadStatusChanged || SwitchTaxiUnderWay()) return false;
  if (SwitchFocusQuadId() != 0) {
    // Cleared before the service is asked, so a status that could not be shown is not tried again
    // until the flag is set anew.
    FocusQuadStatusChanged = false;
    return g_viewServices.showFocusQuadStatus && g_viewServices.showFocusQuadStatus();
  }
  // Without a focus quad the line is cleared, but the flag stays set so that a quad found later
  // still gets its status.
  if (CurrentView == kSwitchWorld && LastStatusState != 0) {
    StatusLineState = 0;
    return true;
  }
  return false;
}

// Fills the record from the current globals. The ground plane is x and z, so the record's Y fields
// hold z. The look-at point is position plus direction: standing at (10, 20) and facing (0, 1)
// gives (10, 21).
void BuildOwnStatus(CGroupUserStatus& status) {
  status.posX = UserPosition.x;
  status.posY = UserPosition.z;
  status.lookAtX = UserPosition.x + UserDirection.x;
  status.lookAtY = UserPosition.z + UserDirection.z;
  const CLoadingState& loading = GetLoadingState();
  // In any other main view state the user counts as loading, even when no load is active.
  const bool shown = MainViewState == 1 || MainViewState == 2 || MainViewState == 3 || MainViewState == 26;
  if (loading.IsActive() || !shown) {
    // A load by city id already reports the city being loaded; for other kinds of load 0 is sent.
    status.cityId = loading.Type() == CLoadingState::kCityId ? loading.CityId() : 0;
    status.loading = true;
  } else {
    status.cityId = InCity ? app::CurrentCityId() : 0;
    status.loading = false;
  }
  // Comes after both branches because it overrides either city id.
  if (g_viewServices.noCity && g_viewServices.noCity()) status.cityId = 0;
  status.quadId = SwitchFocusQuadId();
  // The record has its own view codes: loading is 4 here, and the map splits into 2 for the
  // subway, 64 for a district and 3 for the city. The subway is tested first, so it wins if both
  // map flags are set.
  switch (CurrentView) {
    case kSwitchWorld: status.view = 0; break;
    case kSwitchWebView: status.view = 1; break;
    case kSwitchLoading: status.view = 4; break;
    case kSwitchMap:
      if (SubwayMapShown) {
        status.view = 2;
      } else if (DistrictMapShown) {
        status.view = 64;
        status.zoomIndex = DistrictKey(MapDistrictOffsetX, MapDistrictOffsetZ);
      } else {
        status.view = 3;
      }
      break;
    default: break;
  }
  // Without the userHidden service the mark is set, as for a user who is not hidden.
  status.statusMark = !(g_viewServices.userHidden && g_viewServices.userHidden());
  float x = 0.0f, z = 0.0f;
  // The record's third pair carries the position of the last user-position event.
  if (g_viewServices.lastReportedPosition && g_viewServices.lastReportedPosition(x, z)) {
    status.velocityX = x;
    status.velocityY = z;
  }
  status.adult = CVekSettings::GetInstance()->IsAdult();
}

void DoSendStatusPacket() {
  CGroupUserStatus status;
  BuildOwnStatus(status);
  CGroups::GetInstance()->SendStatusPacket(status);
}

void PushPartyStatus() {
  // HasInstance is tested first, so GetInstance is not called while there is no groups object.
  if (!CGroups::HasInstance() || !CGroups::GetInstance()->IsOnlineInGroup()) return;
  // Queued status events are dropped because the packet sent next already carries the current
  // state.
  CHLEventsMgr::GetInstance()->CancelEvents(HLE_Int_SendStatusPacket);
  DoSendStatusPacket();
}

void DoAnswerUserStatusRequest() {
  CGroupUserStatus status;
  BuildOwnStatus(status);
  CHLRequestResult::GetInstance()->SetUserStatus(status, plat::WallMilliseconds());
}

// Returns true for a command that belongs here even when it is refused, for instance while
// loading; false tells the caller that the command is not one of these. MenuOptionCode does not
// act at once: the frame's input step copies it, and DoRouteClick performs the option and clears
// it.
bool DoViewMenuCommand(UINT command) {
  const bool loading = CurrentView == kSwitchLoading;
  switch (command) {
    case kCmd3DView:
      SwitchStat(4);
      DoHLSwitchToVekWorld();
      return true;
    case kCmdLastViewed:
      StatsWebViewEntry = 1;
      DoHLSwitchToWebView(2);
      return true;
    case kCmdStraightAhead:
      // Checked before the call so that the menu does nothing without a page, where
      // DoHLGoToFocusQuad would change the status line.
      if (!SwitchHasFocusQuadUrl()) return true;
      StatsWebViewEntry = 0;
      DoHLGoToFocusQuad(nullptr);
      return true;
    case kCmdMapCity: DoHLSwitchToMapCity(); return true;
    case kCmdCurrentDistrict:
      if (loading) return true;
      MenuOptionCode = 9;
      DoHLSwitchToUserDistrict();
      StatsMapChangeReason = 2;
      SwitchStat(8);
      return true;
    case kCmdDestinationDistrict:
      if (loading) return true;
      MenuOptionCode = 10;
      DoHLSwitchToDestinationDistrict();
      SwitchStat(9);
      StatsMapChangeReason = 2;
      return true;
    case kCmdSubwayMap:
      // With the subway map already shown the command is neither repeated nor counted.
      if (loading || SubwayMapShown) return true;
      SwitchStat(10);
      MenuOptionCode = 11;
      DoHLSwitchToTubeStation();
      return true;
    case kCmdHelp: DoHLSwitchToWebView(12); return true;
    case kCmdSupport: DoHLSwitchToWebView(5); return true;
    case kCmdFaq: DoHLSwitchToWebView(6); return true;
    case kCmdForum: DoHLSwitchToWebView(8); return true;
    case kCmdTakeTour:
      SwitchStat(20);
      MenuOptionCode = 1;
      SwitchPost(std::make_unique<CHLEvent>(HLE_StartTour), L"TakeTour", __LINE__);
      return true;
    case kCmdMainGateway:
      SwitchStat(21);
      MenuOptionCode = 7;
      DoHLTaxiToArrivalPoint();
      return true;
    case kCmdStartingPlaces:
      SwitchStat(23);
      MenuOptionCode = 2;
      (void)app::CL(CLOp::GotoDefaultCity);
      return true;
    case kCmdNearestSubway:
      SwitchStat(22);
      MenuOptionCode = 8;
      DoHLTaxiToNearestTube();
      return true;
    default: return false;
  }
}

// Connects the event ids to the functions above. It has to run before the posted events arrive,
// since the commands here rely on these handlers for the actual switch.
void InstallViewSwitchHandlers() {
  SetMainViewHLHandler(HLE_ChangeView, [](CHLEvent* event) { DoProcessHLEvent_ChangeView(event); });
  SetMainViewHLHandler(HLE_ChangeMapZoom, [](CHLEvent* event) { DoProcessHLEvent_ChangeMapZoom(event); });
  SetMainViewHLHandler(HLE_Int_SwitchToVekView, [](CHLEvent*) { DoHLSwitchToVekWorld(); });
  SetMainViewHLHandler(HLE_Int_SwitchToMapView, [](CHLEvent*) { DoHLSwitchToMapView(); });
  SetMainViewHLHandler(HLE_Int_GoToFocusQuad, [](CHLEvent* event) { DoHLGoToFocusQuad(event); });
  SetMainViewHLHandler(HLE_Int_GotoWebView_ReadyToLoadCity, [](CHLEvent*) { DoHLSwitchToWebView(4); });
  SetMainViewHLHandler(HLE_Int_GotoWebView_WebTab, [](CHLEvent*) { DoHLSwitchToWebView(3); });
  SetMainViewHLHandler(HLE_Int_SendStatusPacket, [](CHLEvent*) { DoSendStatusPacket(); });
  SetMainViewHLHandler(HLE_Int_Request_UserStatus, [](CHLEvent*) { DoAnswerUserStatusRequest(); });
  SetMainViewHLHandler(GoToWebBrowser, [](CHLEvent* event) { DoGotoWebBrowser(event); });
  // The timer only raises the flag; DoCheckIfSignalMousePosition reads the pointer and sends the
  // signal when it next runs.
  SetMainViewHLHandler(HLE_Int_Timer_MousePosition, [](CHLEvent*) { MouseSignalRequest = true; });
  SetMainViewHLHandler(HLE_DrawGoByTaxiBtn, [](CHLEvent* event) {
    // A missing coordinate stays 0, and the button is drawn all the same.
    std::int32_t x = 0, y = 0;
    (void)event->GetParamInt(L"StunTaxiX", &x);
    (void)event->GetParamInt(L"StunTaxiY", &y);
    DoDrawGoByTaxiButton(x, y);
  });
  SetMainViewHLHandler(Vekra::DoTryGoToUrl, [](CHLEvent* event) { CAppForm::DoTryGoToUrl(event); });
}

// Puts the globals defined at the top back to their starting values. CurrentView, the map offsets,
// DistrictMapShown and the installed services are not touched, so a caller that needs them fresh
// must reset them separately.
void ResetViewSwitchState() {
  PreviousView = 4;
  SubwayMapShown = SubwayMapRequested = false;
  ViewChangePending = MapRepaintNow = MapDirty = MiniMapDirty = DistrictBaseStale = false;
  PopupAreaId = 0;
  WebRequestPending = WebRequestNew = false;
  LastWebViewTarget = 0;
  StatusLineState = LastStatusState = 0;
  FocusQuadStatusChanged = false;
  RouteClearRequest = false;
  StatsMapZoomCode = StatsMapFromKey = StatsMapToKey = StatsWebViewEntry = 0;
}
