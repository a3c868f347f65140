#include "program/click_services.h"

#include <algorithm>
#include <cmath>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/cursors.h"
#include "app/keyboard_input.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_pick.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "city/city3d.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "controller/city_scene_links.h"
#include "controller/focus_detection.h"
#include "controller/controller_input.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "controller/picking.h"
#include "controller/user_interface.h"
#include "controller/quad_tooltip.h"
#include "engine/vector_d3dx.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "if3d/group_chat.h"
#include "platform/input/input.h"
#include "program/app_map_wiring.h"
#include "program/main_view_wiring.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "webview/bitmap_source_proxy.h"

bool ViewportCursor(POINT* screen, POINT* client) {
  CAppForm* view = CAppForm::Instance();
  if (view == nullptr || view->ViewportWindow() == nullptr || !::GetCursorPos(screen)) return false;
  *client = *screen;
  return ::ScreenToClient(view->ViewportWindow(), client) != FALSE;
}

namespace {

// The picks' reach along the ray, and the distance limit handed to the octree.
constexpr float kPickLength = 1000.0f;
constexpr float kPickDistanceLimit = 999999.0f;

CClickRouteState CurrentRouteState() {
  CClickRouteState state;
  state.webViewOpen = WebViewOpen.load();
  if (Vekra::CGroups::HasInstance()) {
    const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
    state.inputBlockedByParty = groups->IsFollowerMode() || groups->IsCatchupMode();
  }
  state.currentView = CurrentView;
  state.viewChangePending = ViewChangePending;
  state.avatarWindowShown =
      C3DInterfaceManager::HasInstance() && C3DInterfaceManager::GetInstance()->IsAvatarWindowShown();
  return state;
}


bool SceneReady() { return InCity && C3DCity::Current() != nullptr; }

// The ray through a point of the view from the world camera, over the frame's back buffer.
bool ViewPickRay(int x, int y, CVector3* origin, CVector3* direction) {
  CAppForm* view = CAppForm::Instance();
  if (view == nullptr || !C3DWorld::HasInstance()) return false;
  const D3DSURFACE_DESC& buffer = view->GetBackBufferDesc();
  const C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  return ComputePickRay(x, y, static_cast<int>(buffer.Width), static_cast<int>(buffer.Height), camera.m_projection,
                        camera.m_view, direction, origin);
}

// The nearest scene item on the segment and, when it is one of the city's quads, that quad.
CPickResult ViewPickSegment(const CVector3& from, const CVector3& to) {
  CPickResult result;
  if (!C3DWorld::HasInstance()) return result;
  C3DObject* object = nullptr;
  D3DXVECTOR3 hit;
  float distance = kPickDistanceLimit;
  C3DWorld::GetInstance()->GetOctree().QuerySegment(&object, ToD3DX(from), ToD3DX(to), &hit, &distance);
  if (object == nullptr) return result;
  result.itemHit = true;
  if (C3DCity* city = C3DCity::Current()) result.quad = QuadOfSceneObject(*city, object);
  return result;
}

bool SegmentFree(const CVector3& from, const CVector3& to) { return !ViewPickSegment(from, to).itemHit; }

}  // namespace

namespace controller {

int ProgramQuadMoveHost::NearestItems(const CVector3& point, float radius, CNearItem items[3]) {
  return FindNearestItems(point, radius, items);
}
bool ProgramQuadMoveHost::FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId) {
  return QuadMoveOwn::FindNearestWindow(quad, point, windowId);
}
bool ProgramQuadMoveHost::IsWindowOfQuad(int windowId, std::int32_t quadId) {
  return QuadMoveOwn::IsWindowOfQuad(windowId, quadId);
}
bool ProgramQuadMoveHost::FindPath(int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) {
  return QuadMoveOwn::FindPath(C3DCity::Current(), start, end, points, windows);
}
// Both the way to the foot of the wall and the way to the point in front of it are free.
bool ProgramQuadMoveHost::IsQuadFrontReachable(const CVector3& from, CCityQuad* quad, float distance) {
  if (quad == nullptr) return false;
  const CVector3 base((quad->bottomLeft.x + quad->bottomRight.x) / 2, 0.0f,
                      (quad->bottomLeft.z + quad->bottomRight.z) / 2);
  return SegmentFree(from, base) && SegmentFree(from, base + quad->normal * distance);
}
bool ProgramQuadMoveHost::BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows,
                                        int count) {
  return QuadMoveOwn::BuildTaxiLegs(points, windows, count);
}
void ProgramQuadMoveHost::ClearParticles() { QuadMoveOwn::ClearParticles(); }
bool ProgramQuadMoveHost::QuadInfo(CCityQuad* quad, CMoveQuadInfo& info) {
  if (quad == nullptr) return false;
  info = MoveQuadInfoOf(*quad);
  return true;
}
void ProgramQuadMoveHost::SetApproachTarget(const CVector3* point) {
  QuadMoveOwn::SetApproachTarget(C3DCity::Current(), point);
}
// The generator slot of the quad farthest from this quad's centre gives way when none is free.
bool ProgramQuadMoveHost::MakeRoomForPage(CCityQuad* quad) {
  C3DCity* city = C3DCity::Current();
  if (city == nullptr || quad == nullptr) return false;
  const CVector3 centre = MoveQuadInfoOf(*quad).centre;
  const float target[3] = {centre.x, centre.y, centre.z};
  return city->MakeRoomForFocusQuad(target, quad->quadId);
}
// Loaded, and its page not yet in a texture (the item's flag bit 1).
bool ProgramQuadMoveHost::QuadItemReady(CCityQuad* quad) {
  CSkinInfo* skin = nullptr;
  return quad != nullptr && quad->skinId != 0 && FindLoadedCityItem(quad->skinId, skin) && skin != nullptr &&
         (skin->flags & kSkinFlagInTexture) == 0;
}
void ProgramQuadMoveHost::RegeneratePage(CCityQuad* quad) {
  C3DCity* city = C3DCity::Current();
  if (city != nullptr && quad != nullptr) (void)city->RegenerateQuadPage(quad->quadId);
}
void ProgramQuadMoveHost::AdvanceCityTimers(float seconds) {
  if (C3DCity* city = C3DCity::Current()) city->AdvanceUpdateTimers(seconds);
}
std::int32_t ProgramQuadMoveHost::StartQuadId() { return TheHost().StartQuadId(); }
void ProgramQuadMoveHost::StatusMessage(int message, const CString& name) {
  QuadMoveOwn::StatusMessage(message, name);
}
void ProgramQuadMoveHost::LeaveStatusMessage(int message) { QuadMoveOwn::LeaveStatusMessage(message); }
// The selection reads FocusQuad, as the movement sets it before it asks.
void ProgramQuadMoveHost::RecordQuadSelectStart(CCityQuad*) { QuadMoveOwn::RecordQuadSelectStart(); }
void ProgramQuadMoveHost::RecordTaxiStart(CCityQuad* quad, const CVector3& centre) {
  QuadMoveOwn::RecordTaxiStart(quad, centre);
}
void ProgramQuadMoveHost::RecordTaxiEnd(CCityQuad* quad) { QuadMoveOwn::RecordTaxiEnd(quad); }
void ProgramQuadMoveHost::RecordWallSelect(std::int32_t statsWallId) {
  CStatsManager::GetInstance()->AddWallSelect(statsWallId);
}
bool ProgramQuadMoveHost::AvatarWindowOpen() {
  return C3DInterfaceManager::HasInstance() && C3DInterfaceManager::GetInstance()->IsAvatarWindowShown();
}
// The flag the view also sets when it gains the focus; clicks wait until it has redrawn.
void ProgramQuadMoveHost::SetRepaintRequest() { RedrawNeeded = true; }
bool ProgramQuadMoveHost::SceneReadyForInput() { return SceneReady(); }
bool ProgramQuadMoveHost::CursorPoint(int* x, int* y) {
  POINT screen{}, client{};
  if (!ViewportCursor(&screen, &client)) return false;
  *x = client.x;
  *y = client.y;
  return true;
}
bool ProgramQuadMoveHost::PickRay(int x, int y, CVector3* origin, CVector3* direction) {
  return ViewPickRay(x, y, origin, direction);
}
CPickResult ProgramQuadMoveHost::PickSegment(const CVector3& from, const CVector3& to) {
  return ViewPickSegment(from, to);
}
int ProgramQuadMoveHost::GroundHit(const CVector3& from, const CVector3& to, CVector3* point) {
  C3DCity* city = C3DCity::Current();
  return city ? GroundHitOf(city->groundExtent(), from, to, point) : -1;
}
bool ProgramQuadMoveHost::QuadHitInfo(CCityQuad* quad, bool stats, int x, int y, CQuadLinkHit* link) {
  return QuadHitInfoAtPoint(quad, stats, x, y, link);
}
void ProgramQuadMoveHost::CancelTooltip() { CQuadTooltip::GetInstance()->DoCancel(); }
void ProgramQuadMoveHost::OpenCityMap() { QuadMoveOwn::OpenCityMap(); }
void ProgramQuadMoveHost::ClearRawKeys() { GetKeyboardInput().Clear(); }
bool ProgramQuadMoveHost::LoadInProgress() { return GetLoadingState().IsActive(); }
int ProgramQuadMoveHost::ViewType() { return CurrentView; }
// The renderers are started before the bridge, which therefore spawns none: it runs once they are
// ready.
bool ProgramQuadMoveHost::BridgeRunning() { return BitmapSourceProxy::GetInstance()->renderersReady(); }
void ProgramQuadMoveHost::StopQuadVideo() { CityScene::StopVideo(); }
void ProgramQuadMoveHost::RecordEnterWebview() { QuadMoveOwn::RecordEnterWebview(); }
void ProgramQuadMoveHost::PostStopLoading() {
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::StopLoading, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
}
// The page opens in the outside web view over the main window.
bool ProgramQuadMoveHost::ShowWebBrowser(const CString& address, const RECT& window) {
  return BitmapSourceProxy::GetInstance()->requestShow2dWebBrowser(CMainController::GetInstance(),
                                                                     address.GetString(), window);
}
RECT ProgramQuadMoveHost::MainWindowRect() {
  RECT rect{};
  if (CWnd* main = AfxGetMainWnd()) main->GetWindowRect(&rect);
  return rect;
}

ProgramQuadMoveHost& TheProgramQuadMoveHost() {
  static ProgramQuadMoveHost host;
  return host;
}

}  // namespace controller

bool PickSegmentFree(const CVector3& from, const CVector3& to) { return SegmentFree(from, to); }

bool HoverPickAt(int x, int y, bool* hit, CCityQuad** quad, bool* clickable, int* kind) {
  CVector3 origin, direction;
  if (!ViewPickRay(x, y, &origin, &direction)) return false;
  const CPickResult pick = ViewPickSegment(origin, origin + direction * kPickLength);
  *hit = pick.itemHit;
  *quad = pick.quad;
  const CMoveQuadInfo info = pick.quad ? MoveQuadInfoOf(*pick.quad) : CMoveQuadInfo{};
  *clickable = pick.quad != nullptr && info.clickable;
  *kind = info.kind;
  return true;
}

bool ClickReachesController(std::uint16_t button, const CClickRouteState& state) {
  if (state.webViewOpen || state.inputBlockedByParty) return false;
  if (state.currentView != 0 || state.viewChangePending) return false;
  // The in-scene avatar screens take the left button for themselves.
  if (button == kClickRight) return true;
  return button == kClickLeft && !state.avatarWindowShown;
}

void NotifyViewportClicks() {
  CAppForm* view = CAppForm::Instance();
  HWND viewport = view ? view->ViewportWindow() : nullptr;
  if (viewport == nullptr) return;
  ::SetWindowLongPtrW(viewport, GWL_STYLE, ::GetWindowLongPtrW(viewport, GWL_STYLE) | SS_NOTIFY);
}

CMoveQuadInfo MoveQuadInfoOf(const CCityQuad& quad) {
  CMoveQuadInfo info;
  info.id = quad.quadId;
  info.kind = quad.kind;
  // Scenery and signage are display walls: the pick stops there, nothing moves.
  info.clickable = quad.kind == kQuadKindWindow || quad.kind == kQuadKindGateway;
  info.refreshOnReturn = (quad.flags & kQuadFlagRefreshOnReturn) != 0;
  info.name = quad.displayName;
  info.hasUrl = !quad.url.IsEmpty();
  info.url = quad.url;
  info.areaId = quad.quadAreaId;
  info.centre = (quad.topLeft + quad.topRight + quad.bottomLeft + quad.bottomRight) * 0.25f;
  return info;
}

QuadLinkInfo QuadLinkInfoOf(const CCityQuad& quad) {
  QuadLinkInfo info;
  info.exists = true;
  info.flags = static_cast<int>(quad.flags);
  // A window carries a page; a gateway leads on by its address.
  info.kind = quad.kind == kQuadKindWindow ? 1 : 0;
  info.link = quad.url;
  // Its caption or its address is the link's text.
  info.hasLinkText = !quad.label.IsEmpty() || !quad.url.IsEmpty();
  VekCommandData command;
  info.isCommandUrl = ParseVekCommand(quad.url, &command);
  CQuadAreaMgr* areas = nullptr;
  info.hasAreas = quad.quadAreaId > 0 &&
                  CQuadAreaMgrDB::GetInstance()->GetManagers().Get(static_cast<unsigned>(quad.quadAreaId), areas) &&
                  areas->GetAreas().GetCount() > 0;
  return info;
}

CCityQuad* QuadOfSceneObject(C3DCity& city, const C3DObject* object) {
  if (object == nullptr) return nullptr;
  for (const auto& [id, quad] : city.GetQuads()) {
    const CQuadSceneRecord* scene = city.FindQuadScene(id);
    if (scene != nullptr && scene->object.lock().get() == object) return quad.get();
  }
  return nullptr;
}

int GroundHitOf(const CGroundExtent& ground, const CVector3& from, const CVector3& to, CVector3* point) {
  if (ground.width <= 0.0f || ground.depth <= 0.0f) return -1;
  // Only a segment that crosses height 0 meets the ground.
  if ((from.y > 0.0f) == (to.y > 0.0f) || from.y == to.y) return 0;
  const float t = from.y / (from.y - to.y);
  const CVector3 hit = from + (to - from) * t;
  if (std::fabs(hit.x - ground.centreX) > ground.width / 2 || std::fabs(hit.z - ground.centreZ) > ground.depth / 2)
    return 0;
  *point = CVector3(hit.x, 0.0f, hit.z);
  return 1;
}

namespace {

// The cursor: the controller's part of the place under the pointer. One pick per frame answers the
// panels, the focus quad, a media link and the floor; the in-scene windows are the interface's.
void InstallCursorServices() {
  AppCursorServices cursor;
  cursor.describe = [](CursorSituation& situation) {
    if (!CMainController::HasInstance()) return;
    const CPointerPick pick = CMainController::GetInstance()->PickUnderPointer();
    situation.overControllerPanel = pick.overPanel;
    situation.focusQuadUnderMouse = pick.focusQuad && FocusQuad != nullptr;
    situation.videoQuadUnderMouse = pick.mediaLink;
    situation.floorWalkable = pick.walkableFloor;
  };
  // The movement buttons' area is the controller's state (6 none); their viewing state (1 standing
  // before the focus quad) its mode.
  cursor.controllerState = [] {
    return CMainController::HasInstance() ? CMainController::GetInstance()->GetUserInterface().GetArea()
                                          : CUserInterface::kAreaNone;
  };
  cursor.controllerMode = [] {
    return CMainController::HasInstance() ? CMainController::GetInstance()->GetUserInterface().GetViewingState() : 0;
  };
  cursor.controllerKeepsPosition = [] {
    return CMainController::HasInstance() && !CMainController::GetInstance()->GetViewpoint().moved;
  };
  cursor.movementCursor = [] {
    return CMainController::HasInstance() ? CMainController::GetInstance()->GetMovementCursor() : kCursorUnchanged;
  };
  cursor.focusQuadLink = [](QuadLinkInfo& info) {
    if (FocusQuad == nullptr) return false;
    info = QuadLinkInfoOf(*FocusQuad);
    return true;
  };
  cursor.setPartyChatOpaque = [](bool opaque) {
    CGroupChat* chat = CGroupChat::GetInstance();
    if (opaque) chat->DoMakeOpaque();
    else chat->DoMakeTransparent();
  };
  cursor.interfaceWindowShown = [](int number) {
    return C3DInterfaceManager::HasInstance() &&
           C3DInterfaceManager::GetInstance()->IsInterfaceWindowShownByNumber(number);
  };
  cursor.textFieldUnderMouse = [](int number) {
    return C3DInterfaceManager::HasInstance() &&
           C3DInterfaceManager::GetInstance()->IsTextFieldUnderMouseInWindow(number);
  };
  cursor.setInterfaceControllerState6 = [](bool inState6) {
    if (IF3D::CManager::HasInstance()) IF3D::CManager::GetInstance()->SetControllerInState6(inState6);
  };
  cursor.overMapControl = PointerOverMapControl;
  SetAppCursorServices(std::move(cursor));
}

}  // namespace

void InstallClickServices() {
  AppClickServices clicks;
  // The main view's router has already sent map, search-box and legend clicks their way; what it
  // hands on reaches the controller, which reads the pointer itself.
  clicks.actOnMouseClick = [](int button) {
    const std::uint16_t routed = button == 1 ? kClickRight : kClickLeft;
    if (ClickReachesController(routed, CurrentRouteState())) CMainController::GetInstance()->DoActOnMouseClick(button == 1);
  };
  // The avatar window, or the mouse over an interface dialog of kind 6, keeps clicks from the view.
  clicks.interfaceHoldsClicks = [] {
    return (C3DInterfaceManager::HasInstance() && C3DInterfaceManager::GetInstance()->IsAvatarWindowShown()) ||
           GetInterfaceDialogOfKind(6, nullptr);
  };
  clicks.legendClick = ClickMapLegend;
  clicks.clearStopFlag = [] { CMainController::GetInstance()->ClearStopFlag(); };
  clicks.viewShown = [](int view) {
    CMainController* controller = CMainController::GetInstance();
    if (view == 0) controller->OnEnter3DView();
    else if (view == 1) controller->OnEnterWebView();
    else if (view == 2) controller->OnEnterMapView();
  };
  clicks.redrawMainToolbar = RedrawMainToolbar;
  // The map's jump places the user at the quad, facing it.
  clicks.jumpToQuad = [](int quadId) {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoMoveViewpointToQuad(quadId, true);
  };
  SetAppClickServices(std::move(clicks));
  SetClickRouter(RouteLeftClick);
  controller::InstallQuadMoveHost(controller::TheProgramQuadMoveHost());
  InstallCursorServices();
}
