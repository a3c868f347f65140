/*
 * Turns flags raised elsewhere into view changes, one pass for each call of DoWebViewWatch. An
 * address to open and a window to restore are handled in any view; the rest waits until
 * WebViewOpen is set. While it is set, a call acts on a failure, else on a return, else on a
 * request to hide. A return clears the open state first, lets DoReturnFromWebView choose the next
 * view from the return kind, and then deals with the window, the focus and the bridge.
 */
#include "app/web_view_watch.h"

#include <mutex>
#include <utility>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/cursors.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/splash.h"
#include "app/vek_menu.h"
#include "app/view_switching.h"
#include "app/main_view_utils.h"
#include "core/settings.h"
#include "events/demo_input.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"

namespace {

void StopUserMovement() {
  (void)app::CL(CLOp::StopUserMovement);
  app::TheWebViewWatchHost().ClearStopFlag();
}

void TellBridgeVisible() {
  app::WebViewWatchHost& host = app::TheWebViewWatchHost();
  if (host.BridgeStarted()) host.NotifyVisible();
}

}  // namespace

// Kind 0 is the return that leads to the 3D view in a city. With no page open, a replayed return
// asks for nothing.
void ResetWebViewStateForDemo() {
  if (WebViewOpen.load()) RequestReturnFromWebView(0);
}

void CAppForm::DoWebViewWatch() {
  // The start page that answered, or a command's second address: taken once, whatever the view.
  if (StartInWebViewFlag) {
    StartInWebViewFlag = false;
    const CString address = StartInWebViewAddress;
    StartInWebViewAddress.Empty();
    if (!address.IsEmpty()) app::TheWebViewWatchHost().OpenInWebView(address);
  }
  // The exchange reads and clears in one step, so a flag raised by another thread in between is
  // not lost.
  if (MainWindowShownAgain.exchange(false)) {
    RestoreMainWindow();
    TellBridgeVisible();
  }
  if (!WebViewOpen.load()) return;
  SetCursorIndex(kCursorWebView);
  if (CurrentView != 1) {
    SetViewActivity(1);
    ViewChangePending = true;
  }
  // The switch is only half done until the page is handed to the web view that shows it.
  if (app::TheWebViewWatchHost().ShowPending() && !app::TheWebViewWatchHost().ShowWebView())
    PostProcessEvent(Vekra::StopLoading);
  // A failure is acted on once: held, it would stop the load every frame and hide every later return.
  if (WebViewOpenFailed.exchange(false)) {
    if (!app::TheWebViewWatchHost().CanStillShowPage()) PostProcessEvent(Vekra::StopLoading);
  } else if (WebViewReturnRequested.load()) {
    MainViewHidden = false;
    WebViewOpen = false;
    WebViewReturnRequested = false;
    if (WebViewInputResetOnReturn.exchange(false)) app::TheWebViewWatchHost().ResetInput();
    StatusLineState = 0;
    // The recorder takes the return with the next frame's input.
    DemoInput().returnFromWebView = DemoInput().returnFromWebViewConfirmed = true;
    DoReturnFromWebView(WebViewReturnKind.load());
    int x = 0, y = 0;
    if (WebViewLastPosition(x, y)) {
      CVekSettings* settings = CVekSettings::GetInstance();
      settings->SetValue(VS_TLPosX, static_cast<float>(x));
      settings->SetValue(VS_TLPosY, static_cast<float>(y));
    }
    CWnd* main = AfxGetMainWnd();
    if (main && main->IsIconic() && UserFollowsLeader()) {
      main->ShowWindow(SW_SHOWMINIMIZED);
    } else {
      if (Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_RedrawBringWindowToFront) > 0) {
        (void)Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_RedrawBringWindowToFront);
        ShowLoadingScreen();
      }
      RestoreMainWindow();
    }
    Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
    events->RemoveEvents(Vekra::BringWindowToFront);
    if (m_viewport) ::SetFocus(m_viewport);
    TellBridgeVisible();
    CStatsManager::GetInstance()->AddExitWebview();
    if (events->FindEvent(Vekra::RequestVillageFile, nullptr, nullptr, Vekra::VEK_LIST_BOTH)) StopUserMovement();
  } else if (WebViewHideRequested.exchange(false)) {
    // A failure handled in this call leaves the hide request raised, because its exchange is then
    // not reached.
    MainViewHidden = true;
    EndSplash();
    if (CWnd* main = AfxGetMainWnd()) main->ShowWindow(SW_HIDE);
  }
}

// Outside a city the kind changes only the exit code, and view 3 follows. In a city, kind 4
// records code 2 and switches to the map city, while an unlisted kind switches no view.
void CAppForm::DoReturnFromWebView(int kind) {
  {
    StatsState& stats = CStatsManager::GetInstance()->State();
    // The block releases the lock before the view switches below, which would otherwise run while
    // holding it.
    std::scoped_lock guard(stats.lock);
    stats.webExitCode2 = kind <= 1 ? 1 : 2;
  }
  if (InCity) {
    switch (kind) {
      case 0:
        DoEnter3DView();
        // With no option set, the focus quad is re-checked and a user who follows nobody steps
        // back. Keeping the position alone calls KeepPosition; with the second option as well,
        // neither happens.
        if (!WebViewReturnKeepsPosition.load()) {
          if (app::TheWebViewWatchHost().RecheckFocusQuad()) CVekMenu::EnableRefreshWall(false);
          if (!UserFollowsLeader()) app::TheWebViewWatchHost().StepBackFromWall();
        } else if (!WebViewReturnSecondOption.load()) {
          app::TheWebViewWatchHost().KeepPosition();
        }
        break;
      case 1:
        DoEnter3DView();
        StopUserMovement();
        break;
      case 2: DoHLSwitchToUserDistrict(); break;
      case 3: DoHLSwitchToDestinationDistrict(); break;
      case 4: DoHLSwitchToMapCity(); break;
      case 5: DoHLSwitchToTubeStation(); break;
      default: break;
    }
    app::TheWebViewWatchHost().RefreshPartyTooltips();
  } else {
    ViewChangePending = true;
    SetViewActivity(3);
    SetInterfaceScreenState(1, 0, 0);
  }
  // Both options hold for one return; left set, they would also change the next one.
  WebViewReturnKeepsPosition = false;
  WebViewReturnSecondOption = false;
  LastWebViewTarget = 15;
}
