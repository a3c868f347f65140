/*
 * Implements the toolbar buttons as small commands that hold almost no state of their own. Each
 * question or click takes a fresh snapshot of the program through ToolbarContext and decides from
 * it. Clicks raise high-level events, either dispatched at once or posted to the queue, and most
 * also record an action code. Buttons under the history drop-down share one base class that
 * answers for them while it is open and otherwise asks the button itself.
 */
#include "controller/toolbar_commands.h"

#include <memory>

#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/place_categories.h"
#include "controller/quad_movement.h"
#include "controller/system/applied_settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/interface_manager.h"

CToolbarCommandLinks ToolbarCommandLinks;

namespace {

constexpr int kInCityState = 26;
constexpr int kDropDownOpen = 3;
// A number of history entries, unrelated to the input mode above that has the same value.
constexpr int kDropDownHidesAbove = 3;
constexpr int kWebEntryStatsKind = 2;

// The code is recorded before the dispatch, so handlers already see it. The event stays owned here
// and is destroyed on return.
void ToolbarNow(int id, int code) {
  LastToolbarAction = code;
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
}

// Hands ownership of the event to the queue. A negative code leaves the last recorded action as it
// was.
void ToolbarQueued(int id, int code) {
  if (code >= 0) LastToolbarAction = code;
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(id), 0);
}

bool ToolbarInCityView(const CToolbarContext& c) { return c.inCity && c.applicationState == kInCityState; }

// The speed buttons' second look: no speed change from here.
bool ToolbarSpeedBlocked(const CToolbarContext& c) {
  return c.follower || !c.inCity || c.requestStarting || c.applicationState != kInCityState;
}

// Hidden outside a city, second look at the limit. Zoom in passes 1 and zoom out passes 0, so at
// level 1 zoom in is dimmed and zoom out is normal.
int ToolbarMapZoomState(const CToolbarContext& c, int levelAtLimit) {
  if (c.applicationState != kInCityState) return 2;
  return c.mapZoomLevel == levelAtLimit ? 1 : 0;
}

// The same rule, but the button is also hidden unless the map view (2) is showing.
int ToolbarMapViewZoomState(const CToolbarContext& c, int levelAtLimit) {
  if (c.applicationState != kInCityState || c.viewType != 2) return 2;
  return c.mapZoomLevel == levelAtLimit ? 1 : 0;
}

}  // namespace

CToolbarContext ToolbarContext() {
  CToolbarContext c;
  c.inCity = InCity;
  c.applicationState = controller::TheHost().ApplicationState();
  c.speedLevel = SpeedLevel;
  c.hasFocusQuad = FocusQuad != nullptr;
  // Without a manager both window flags keep their default of false.
  if (C3DInterfaceManager* manager = C3DInterfaceManager::GetInstance()) {
    c.groupsWindowOpen = manager->IsGroupsWindowOpen();
    c.buddiesWindowOpen = manager->IsBuddiesWindowOpen();
  }
  // Runs last, so the linked values win over those set above.
  if (ToolbarCommandLinks.fill) ToolbarCommandLinks.fill(c);
  return c;
}

// While the drop-down is open the button's own state is not asked: 4 history entries hide it, 3
// give the second look.
int CCoveredCommand::GetState() {
  const CToolbarContext c = ToolbarContext();
  if (c.inputMode == kDropDownOpen) return c.historyCount > kDropDownHidesAbove ? 2 : 1;
  return StateUncovered(c);
}

bool CCoveredCommand::IsAvailable() { return ToolbarContext().inputMode != kDropDownOpen; }

// The event depends on where the user is: state 1 has its own, a city view another. Elsewhere the
// click returns early and leaves the statistics kind untouched.
int CWebViewWindow::DoAction() {
  const CToolbarContext c = ToolbarContext();
  if (c.applicationState == 1)
    ToolbarNow(Vekra::HLE_Int_GotoWebView_ReadyToLoadCity, 13);
  else if (ToolbarInCityView(c))
    ToolbarNow(Vekra::HLE_Int_GotoWebView_WebTab, 14);
  else
    return 0;
  StatsActionKind = kWebEntryStatsKind;
  return 0;
}

int CRefreshWindow::DoAction() {
  if (ToolbarContext().hasFocusQuad) ToolbarQueued(Vekra::HLE_RefreshFocusQuad, 6);
  return 0;
}

// Besides the city conditions, the map view and an unset refreshable flag also block it.
int CRefreshWindow::StateUncovered(const CToolbarContext& c) {
  const bool blocked = c.follower || !c.inCity || c.requestStarting || c.applicationState != kInCityState ||
                       c.viewType == 2 || m_refreshable == 0;
  return blocked ? 1 : 0;
}

int CGotoAirport::DoAction() {
  ToolbarNow(Vekra::PickActionForAirportButton, 28);
  return 0;
}

// Normal in state 1 and in states 9 to 26; a follower gets the second look in any state.
int CGotoAirport::StateUncovered(const CToolbarContext& c) {
  if (c.follower) return 1;
  const int s = c.applicationState;
  return s == 1 || (s >= 9 && s <= kInCityState) ? 0 : 1;
}

int CStopLoadingCity::DoAction() {
  // The link's work must come before the stop event is queued.
  if (ToolbarCommandLinks.stopLoadingWork) ToolbarCommandLinks.stopLoadingWork();
  ToolbarQueued(Vekra::HLE_StopLoading, 3);
  return 0;
}

// Second look in the states listed here, which include being in the city (26); any other state
// leaves the button normal.
int CStopLoadingCity::StateUncovered(const CToolbarContext& c) {
  const int s = c.applicationState;
  return s == kInCityState || s == 0 || s == 1 || s == 6 || s == 7 ? 1 : 0;
}

int CIncreaseSpeed::DoAction() {
  ToolbarNow(Vekra::HLE_Int_IncreaseSpeed, 16);
  return 0;
}

// Level 3 is the top speed for this button, as 0 is the bottom for its counterpart below.
int CIncreaseSpeed::StateUncovered(const CToolbarContext& c) {
  return ToolbarSpeedBlocked(c) || c.speedLevel == 3 ? 1 : 0;
}

int CDecreaseSpeed::DoAction() {
  ToolbarNow(Vekra::HLE_Int_DecreaseSpeed, 17);
  return 0;
}

int CDecreaseSpeed::StateUncovered(const CToolbarContext& c) {
  return ToolbarSpeedBlocked(c) || c.speedLevel == 0 ? 1 : 0;
}

int CSearch::DoAction() {
  ToolbarNow(Vekra::HLE_Int_Search, 22);
  return 0;
}

int CSearch::GetState() {
  const CToolbarContext c = ToolbarContext();
  if (c.applicationState != kInCityState) return 2;
  return c.follower ? 1 : 0;
}

// Reacts only from the 3D view (0); from the web or map view the click does nothing.
int CMapTitle::DoAction() {
  const CToolbarContext c = ToolbarContext();
  if (ToolbarInCityView(c) && c.viewType == 0) ToolbarNow(Vekra::HLE_Int_SwitchToMapView, 19);
  return 0;
}

int CMapTitle::GetState() { return ToolbarContext().applicationState == kInCityState ? 0 : 2; }

// The click is inherited from CMapTitle, so it too switches to the map only from the 3D view.
int CMiniMap::GetState() { return ToolbarContext().viewType != 0 ? 1 : 0; }

int CZoomIn::DoAction() {
  if (ToolbarInCityView(ToolbarContext())) ToolbarNow(Vekra::HLE_Int_MapZoomIn, 20);
  return 0;
}

int CZoomIn::GetState() { return ToolbarMapZoomState(ToolbarContext(), 1); }

int CZoomOut::DoAction() {
  if (ToolbarInCityView(ToolbarContext())) ToolbarNow(Vekra::HLE_Int_MapZoomOut, 21);
  return 0;
}

int CZoomOut::GetState() { return ToolbarMapZoomState(ToolbarContext(), 0); }

// Does not look at the view type; the button is hidden by its state unless the map view is
// showing.
int C3DViewWindow::DoAction() {
  if (ToolbarInCityView(ToolbarContext())) ToolbarNow(Vekra::HLE_Int_SwitchToVekView, 15);
  return 0;
}

int C3DViewWindow::GetState() {
  const CToolbarContext c = ToolbarContext();
  return ToolbarInCityView(c) && !c.requestStarting && c.viewType == 2 ? 0 : 2;
}

// Passes -1, so opening the window does not replace the last recorded action.
int CToggleGroups::DoAction() {
  ToolbarQueued(Vekra::HLE_Int_ShowGroupsWnd, -1);
  return 0;
}

int CHistoryDropDownToggle::DoAction() {
  ToolbarNow(Vekra::HistoryDropDownToggle, 29);
  return 0;
}

// Stays normal outside a city, unlike the search button, which is hidden there.
int CHistoryDropDownToggle::GetState() {
  const CToolbarContext c = ToolbarContext();
  if (c.applicationState != kInCityState) return 0;
  return c.follower ? 1 : 0;
}

int CToggleBuddies::DoAction() {
  ToolbarQueued(Vekra::HLE_Int_ShowBuddiesWnd, -1);
  return 0;
}

// Checks the conditions on the click itself, because this tab's state is always normal and never
// shows that it is blocked.
int CTab3D::DoAction() {
  const CToolbarContext c = ToolbarContext();
  if (ToolbarInCityView(c) && !c.requestStarting && c.viewType != 0) ToolbarNow(Vekra::HLE_Int_SwitchToVekView, 15);
  return 0;
}

int CView3D::DoAction() {
  if (ToolbarContext().viewType != 0) ToolbarNow(Vekra::HLE_Int_SwitchToVekView, 15);
  return 0;
}

// Second look when the switch is impossible or the 3D view is already showing.
int CView3D::GetState() {
  const CToolbarContext c = ToolbarContext();
  return !c.inCity || c.requestStarting || c.applicationState != kInCityState || c.viewType == 0 ? 1 : 0;
}

int CViewMap::DoAction() {
  if (ToolbarContext().viewType != 2) ToolbarNow(Vekra::HLE_Int_SwitchToMapView, 19);
  return 0;
}

int CViewMap::GetState() {
  const CToolbarContext c = ToolbarContext();
  return !c.inCity || c.requestStarting || c.applicationState != kInCityState || c.viewType == 2 ? 1 : 0;
}

// Shows the second look while a load target is pending; the click is the one inherited from
// CWebViewWindow.
int CViewWeb::GetState() { return ToolbarContext().loadActive ? 1 : 0; }

// Raises the same event and code as CZoomIn but without its city check.
int CMapViewZoomIn::DoAction() {
  ToolbarNow(Vekra::HLE_Int_MapZoomIn, 20);
  return 0;
}

int CMapViewZoomIn::GetState() { return ToolbarMapViewZoomState(ToolbarContext(), 1); }

int CMapViewZoomOut::DoAction() {
  ToolbarNow(Vekra::HLE_Int_MapZoomOut, 21);
  return 0;
}

int CMapViewZoomOut::GetState() { return ToolbarMapViewZoomState(ToolbarContext(), 0); }
