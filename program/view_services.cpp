/*
 * Binds the application's view, menus, main window and screenshots to the controller, the city,
 * the party and the renderer bridge. InstallViewServices fills tables of callbacks and installs
 * two host objects; the application then calls through them, and the answers come from the
 * singletons and globals as they stand at that moment. Where the controller may be absent,
 * HasInstance is asked first, because GetInstance would make one; the call then answers false or
 * does nothing.
 */
#include "program/view_services.h"

#include <algorithm>

#include "app/app_form.h"
#include "app/file_commands.h"
#include "app/menu_hooks.h"
#include "app/screenshots.h"
#include "app/shell_services.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "app/web_view_watch.h"
#include "city/city3d.h"
#include "city/world.h"
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_input.h"
#include "controller/controller_state.h"
#include "controller/demo_handover.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/picture_upload.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/menu_tips.h"
#include "events/stats_manager.h"
#include "if3d/interface_manager.h"
#include "dialogs/my_places.h"
#include "groups/groups.h"
#include "net/login_mgr.h"
#include "program/app_menu_wiring.h"
#include "program/app_places_wiring.h"
#include "program/click_services.h"
#include "program/tooltip_services.h"
#include "webview/bitmap_source_proxy.h"

namespace {


// Catching up with the leader counts as following too. The HasInstance test keeps a mere menu
// query from starting the group session.
bool FollowingInParty() {
  if (!Vekra::CGroups::HasInstance()) return false;
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  return groups->IsFollowerMode() || groups->IsCatchupMode();
}


// The screenshot's hide-and-show of the in-scene windows and the movement buttons.
class ProgramScreenshotHost final : public ScreenshotHost {
public:
  IDirect3DDevice8* ViewDevice() override {
    CAppForm* view = CAppForm::Instance();
    return view ? view->GetDevice() : nullptr;
  }
  bool GroupsShown() override { return C3DInterfaceManager::GetInstance()->IsGroupsWindowOpen(); }
  bool BuddiesShown() override { return C3DInterfaceManager::GetInstance()->IsBuddiesWindowOpen(); }
  // The host only carries out the change: whoever hides a window has to ask GroupsShown or
  // BuddiesShown beforehand to know whether to show it again.
  void ShowGroups(bool show) override {
    C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
    if (show) interfaces->DoShowGroups();
    else interfaces->DoHideGroups();
  }
  void ShowBuddies(bool show) override {
    C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
    if (show) interfaces->DoShowBuddies();
    else interfaces->DoHideBuddies();
  }
  // Acts on the whole set of buttons; which of them were visible before is not remembered here.
  void ShowMovementButtons(bool show) override {
    CUserInterface& buttons = CMainController::GetInstance()->GetUserInterface();
    if (show) buttons.ShowAll();
    else buttons.HideAll();
  }
  // The avatar picture is taken without the creation window's rotation arrows, drawn at once.
  void ShowRotationArrows(bool show) override { C3DInterfaceManager::GetInstance()->DoShowRotationArrows(show); }
  void RenderFrameNow() override {
    if (CAppForm* view = CAppForm::Instance()) view->RenderFrameNow();
  }
  // Out of focus while the picture is taken and saved.
  void SetApplicationFocus(bool active) override {
    if (CAppForm* view = CAppForm::Instance()) view->SetApplicationFocus(active);
  }
  // Only the low eight bits of the item number reach the statistics, so items are told apart only
  // within 0 to 255; 300 would be counted as 44.
  void AddMenuSelect(int item) override { CStatsManager::GetInstance()->AddMenuSelect(static_cast<BYTE>(item)); }
  bool AskSavePath(const CString& extension, const CString& fileName, const CString& filter, CString& path) override {
    CFileDialog dialog(FALSE, extension.GetString(), fileName.GetString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.GetString(), AfxGetMainWnd());
    // On cancel the caller's path is left as it was, so only a true result makes it usable.
    if (dialog.DoModal() != IDOK) return false;
    path = dialog.GetPathName();
    return true;
  }
  std::shared_ptr<Gdiplus::Image> Logo() override { return SkinScreenshotLogo(); }
};

void InstallScreenshotServices() {
  // The service's reply page takes the view's start-in-web-view road.
  GetPictureUploadLinks().openInWebView = StartMainViewInWebView;
  // Static, so that the host outlives this call and can serve screenshots for the rest of the run.
  static ProgramScreenshotHost shots;
  InstallScreenshotHost(shots);
}

}  // namespace

// Takes the middle of the quad's extent on each axis, not the average of its corners: corner x
// values of 0, 0, 10 and 4 give (0 + 10) / 2 = 5, where the average would be 3.5. The order of the
// corners does not matter, and height is ignored.
void QuadCentreXZ(const CCityQuad& quad, float& x, float& z) {
  x = (std::min({quad.topLeft.x, quad.topRight.x, quad.bottomLeft.x, quad.bottomRight.x}) +
       std::max({quad.topLeft.x, quad.topRight.x, quad.bottomLeft.x, quad.bottomRight.x})) / 2;
  z = (std::min({quad.topLeft.z, quad.topRight.z, quad.bottomLeft.z, quad.bottomRight.z}) +
       std::max({quad.topLeft.z, quad.topRight.z, quad.bottomLeft.z, quad.bottomRight.z})) / 2;
}

bool FocusQuadLinkable() {
  return CMainController::HasInstance() && CMainController::GetInstance()->IsFocusQuadLinkable();
}

// Losing the focus makes the controller inactive and brings the panel animations to their end, the
// latter even when there is no controller. Gaining it reverses only the first and marks the input
// for a reset, so the two branches are not mirror images.
void OnMainWindowFocus(bool active) {
  if (!active) {
    if (CMainController::HasInstance()) CMainController::GetInstance()->SetInactive(true);
    FinishUserInterfacePanelAnimations();
    return;
  }
  if (!CMainController::HasInstance()) return;
  CMainController::GetInstance()->SetInactive(false);
  CMainController::GetInstance()->MarkInputForReset();
}

namespace app {

bool ProgramWebViewWatchHost::BridgeStarted() { return BitmapSourceProxy::GetInstance()->renderersReady(); }
void ProgramWebViewWatchHost::NotifyVisible() { (void)BitmapSourceProxy::GetInstance()->VekraIsVisible(); }
bool ProgramWebViewWatchHost::ShowPending() { return WebViewOpenPending; }
// False means either that there is no controller or that it did not show the page; the watch
// cannot tell the two apart.
bool ProgramWebViewWatchHost::ShowWebView() {
  return CMainController::HasInstance() && CMainController::GetInstance()->DoShowWebView();
}
bool ProgramWebViewWatchHost::CanStillShowPage() {
  return CMainController::HasInstance() && CMainController::GetInstance()->CanStillShowPage();
}
bool ProgramWebViewWatchHost::RecheckFocusQuad() {
  return CMainController::HasInstance() && CMainController::GetInstance()->DoRefreshFocusQuadIfFlagged();
}
void ProgramWebViewWatchHost::StepBackFromWall() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->DoBackOffFromFocusQuad(2, 0.0f);
}
void ProgramWebViewWatchHost::KeepPosition() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->KeepPosition();
}
void ProgramWebViewWatchHost::ClearStopFlag() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->ClearStopFlag();
}
void ProgramWebViewWatchHost::ResetInput() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->MarkInputForReset();
}
// Reaches the tooltip manager rather than the controller, so it needs no controller check.
void ProgramWebViewWatchHost::RefreshPartyTooltips() { ShowWaitBoxIfLeaderInWebView(); }
void ProgramWebViewWatchHost::OpenInWebView(const CString& address) {
  if (CMainController::HasInstance()) (void)CMainController::GetInstance()->DoOpenUrlOrCommand(address, nullptr, true);
}

ProgramWebViewWatchHost& TheProgramWebViewWatchHost() {
  static ProgramWebViewWatchHost host;
  return host;
}

}  // namespace app

void InstallViewServices() {
  // Starts from a copy of the services already installed and replaces only the members named
  // below, so those set elsewhere survive when the whole table is put back.
  AppViewServices view = ViewServices();
  view.focusQuadId = [] {
    const CCityQuad* quad = FocusQuad;
    // An id of 0 stands for no focus quad.
    return quad ? quad->quadId : 0;
  };
  view.hasFocusQuadUrl = [] { return CMainController::HasInstance() && CMainController::GetInstance()->HasFocusQuadUrl(); };
  view.openAddress = OpenAddressForView;
  view.setFocusQuad = [](int quadId) {
    CCityQuad* quad = controller::TheHost().FindQuad(quadId);
    // An unknown id leaves the present focus quad in place, and the caller learns of it by the
    // false result.
    if (quad == nullptr) return false;
    FocusQuad = quad;
    return true;
  };
  view.quadCentre = [](int quadId, float& x, float& z) {
    C3DCity* city = C3DCity::Current();
    const CCityQuad* quad = city ? city->FindQuad(quadId) : nullptr;
    // With no city or no such quad, x and z are not written.
    if (quad == nullptr) return false;
    QuadCentreXZ(*quad, x, z);
    return true;
  };
  view.taxiRideUnderWay = [] { return TaxiRideActive; };
  view.noCity = [] { return C3DCity::Current() == nullptr; };
  view.pageOpen = [] { return TwodBrowserOpen; };
  // A join, rejoin or auto-login address made while logged out runs once the login completes.
  view.loggedIn = [] { return CLoginMgr::GetInstance()->GetLoginState() == LS_LoggedIn; };
  // The event is copied because the caller keeps its own, while the pending one has to last until
  // the login completes, which may be after this call has returned.
  view.executeAfterLogin = [](const Vekra::CHLEvent& event) {
    (void)CLoginMgr::GetInstance()->ExecuteAfterLogin(ToPendingHLEvent(std::make_unique<Vekra::CHLEvent>(event)));
  };
  view.hideDialog = [](int kind) { CDialogsMgr::GetInstance()->DoHideDialog(kind); };
  // A ChangeView replayed or made by a party agent carries where the user stood: the user goes there.
  view.moveUserTo = [](const CVector3& position, const CVector3& lookAt) {
    CMainController::GetInstance()->SetUserTarget(position, lookAt, false);
  };
  view.showFocusQuadStatus = [] {
    return CMainController::HasInstance() && CMainController::GetInstance()->DoUpdateFocusStatusText();
  };
  // The video graph's notices (a clip's end, an abort) reach the world's video player.
  view.videoGraphEvents = [] {
    // A notice that comes when no world exists is dropped rather than making a world for it.
    if (C3DWorld::HasInstance()) C3DWorld::GetInstance()->GetVideoPlayer().OnGraphNotify();
  };
  view.roomLoadStarted = [] { RoomLoadStarted = true; };
  view.addFocusQuadFlags = [](std::uint32_t flags) {
    // Flags are added to those already set, never cleared: 0x1 with 0x4 added becomes 0x5. Without
    // a focus quad the request is lost.
    if (CCityQuad* quad = FocusQuad) quad->flags |= flags;
  };
  SetAppViewServices(std::move(view));

  // Copied and completed like the view's table, so menu services set earlier are kept.
  AppMenuServices menu = MenuServices();
  menu.updateMenuState = UpdateMainMenuState;
  menu.following = FollowingInParty;
  menu.focusQuadLinkable = FocusQuadLinkable;
  menu.rebuildBookmarkMenus = RebuildBookmarkMenus;
  menu.defaultDemoAvailable = [] { return GetDemoHandover().DefaultDemoFound(); };
  // "Bookmark this room" is offered while a room is shown.
  menu.inRoom = [] {
    CString room;
    // The address itself is thrown away; only whether there is one counts.
    return app::CurrentRoomUrl(room);
  };
  SetAppMenuServices(std::move(menu));

  // Unlike the two tables above, this one starts from its defaults, so a hook installed earlier
  // and not set again here would be lost.
  AppHookServices hooks;
  hooks.menuTipText = [](UINT item) {
    CString text;
    // An empty text tells the caller that the item has no bookmark tip.
    return GetBookmarkMenuTip(item, text) ? text : CString();
  };
  hooks.bridgeStarted = [] { return BitmapSourceProxy::GetInstance()->renderersReady(); };
  // A suspension holds the bridge's network until the machine resumes.
  hooks.preSuspend = [](int reason) { return BitmapSourceProxy::GetInstance()->preSuspend(reason); };
  hooks.endSuspend = [] { BitmapSourceProxy::GetInstance()->EndSuspend(); };
  hooks.mainWindowMoved = FollowMainWindow;
  hooks.closeTooltips = CloseAllTooltips;
  SetAppHookServices(std::move(hooks));

  app::InstallWebViewWatchHost(app::TheProgramWebViewWatchHost());

  InstallScreenshotServices();
}
