// A return from the web view through what the program installs: the bridge's news of the web
// view's place, the main view's watch, the main window and the party's wait box.
#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/main_view_state.h"
#include "app/menu_hooks.h"
#include "core/settings.h"
#include "dialogs/tooltips_mgr.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "platform/ui/afxwin.h"
#include "program/program_hooks.h"
#include "program/tooltip_services.h"
#include "webview/main_view_link.h"

namespace {

class TestApp : public CWinApp {};

// The party's answers as a follower whose leader went into the web view sees them (the behaviour
// agent marks that from the leader's packets).
bool g_followed = false;
void FollowIntoWebView(bool followed) {
  g_followed = followed;
  Vekra::TooltipPartyQueries queries;
  queries.inParty = [] { return g_followed; };
  queries.ownMode = []() -> int { return g_followed ? Vekra::Mode_Follower : Vekra::Mode_Leader; };
  queries.isFollowedIntoWebView = [] { return g_followed; };
  Vekra::SetTooltipPartyQueries(queries);
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = followed;
  groups.m_ownMode = followed ? Vekra::Mode_Follower : Vekra::Mode_Leader;
}

TEST(WebViewReturn, TheMainWindowComesBackWhereTheWebViewWasAndAFollowerWaits) {
  ResetShellState();
  InstallProgramHooks();
  TestApp app;
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
  app.m_pMainWnd = frame;
  // As the start-up does: the main window's moves reach the tooltips, which sit on it.
  ASSERT_TRUE(MenuLoopHook().HookWindow(frame->GetSafeHwnd()));
  CreateMainTooltipBox(frame);
  Vekra::CTooltipsMgr& tooltips = *Vekra::CTooltipsMgr::GetInstance();
  auto* view = new CAppForm;
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float savedX = settings.GetValue(VS_TLPosX), savedY = settings.GetValue(VS_TLPosY);

  const struct {
    RECT webView;
    bool follower;
    int x, y;  // where the main window comes back
  } rows[] = {
      {{300, 120, 1100, 720}, true, 300, 120},
      // Off every screen: brought back to the edge, as the controller's own return does.
      {{5000, -900, 5800, 0}, false, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    FollowIntoWebView(row.follower);
    InCity = true;
    WebViewOpen = true;
    // The bridge's order: the web view's place, then the controller's return request.
    const WebViewMainViewHooks hooks = GetWebViewMainViewHooks();
    ASSERT_TRUE(hooks.returnedFrom);
    hooks.returnedFrom(row.webView);
    RequestReturnFromWebView(0);

    view->DoWebViewWatch();

    EXPECT_FALSE(WebViewOpen);
    EXPECT_EQ(settings.GetValue(VS_TLPosX), static_cast<float>(row.x));
    EXPECT_EQ(settings.GetValue(VS_TLPosY), static_cast<float>(row.y));
    RECT main{};
    frame->GetWindowRect(&main);
    EXPECT_EQ(main.left, row.x);
    EXPECT_EQ(main.top, row.y);
    EXPECT_EQ(main.right - main.left, 1024);
    EXPECT_EQ(main.bottom - main.top, 721);
    EXPECT_TRUE(frame->IsWindowVisible());

    // The follower's wait box, centred on the main window in its new place; nobody else's.
    EXPECT_EQ(tooltips.IsShown(4), row.follower);
    if (row.follower) {
      RECT box{};
      ASSERT_TRUE(::GetWindowRect(tooltips.WaitBox(), &box));
      EXPECT_TRUE(::IsWindowVisible(tooltips.WaitBox()));
      EXPECT_EQ(box.left, row.x + 512 - (box.right - box.left) / 2);
      EXPECT_EQ(box.top, row.y + 721 / 3);
      tooltips.HideTooltip(4);
    }
  }

  delete view;
  tooltips.HideAll(true);
  Vekra::CTooltipsMgr::DestroyInstance();
  InstallTooltipPartyQueries();
  (void)MenuLoopHook().Unhook();
  frame->DestroyWindow();
  Vekra::CGroups::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  settings.SetValue(VS_TLPosX, savedX);
  settings.SetValue(VS_TLPosY, savedY);
  ResetShellState();
}

}  // namespace
