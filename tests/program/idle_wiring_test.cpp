// What the idle user's checks and the view's start address read through the links the program
// installs: the view's load, the party's mode, the 3D interface's windows, the group's interval,
// the view's demo check, and the start-in-web-view address handed to the controller.
#include <gtest/gtest.h>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "controller/command_urls.h"
#include "controller/demo_handover.h"
#include "controller/inactivity.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/picture_upload.h"
#include "controller/quad_tooltip.h"
#include "core/settings.h"
#include "groups/groups.h"
#include "if3d/interface_manager.h"
#include "net/universe.h"
#include "platform/ui/afxwin.h"
#include "program/comm_layer_host.h"
#include "program/idle_wiring.h"
#include "program/program_hooks.h"

namespace {

TEST(IdleWiring, TheIdleChecksReadTheViewThePartyAndTheGroupSettings) {
  ResetShellState();
  InstallProgramHooks();

  for (bool active : {true, false}) {
    GetLoadingState().SetActive(active);
    EXPECT_EQ(controller::TheProgramInactivityHost().LoadActive(), active);
  }

  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  const struct {
    bool inGroup;
    Vekra::GroupMode mode;
    bool follows;
  } parties[] = {{false, Vekra::Mode_Follower, false},
                 {true, Vekra::Mode_Follower, true},
                 {true, Vekra::Mode_Catchup, true},
                 {true, Vekra::Mode_Leader, false}};
  for (const auto& party : parties) {
    SCOPED_TRACE(static_cast<int>(party.mode));
    groups.m_inGroup = party.inGroup;
    groups.m_ownMode = party.mode;
    EXPECT_EQ(controller::TheProgramInactivityHost().FollowerOrCatchup(), party.follows);
  }
  groups.m_inGroup = false;

  // The group setting, read at each use: the universe's value once it names one.
  CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
  EXPECT_EQ(controller::TheProgramInactivityHost().UserPositionIntervalMs(), 250);
  CUniverse::GetInstance()->GetGroupsParams().SetParam(L"UserPositionInterval", L"400");
  EXPECT_EQ(controller::TheProgramInactivityHost().UserPositionIntervalMs(), 400);
  CUniverse::GetInstance()->GetGroupsParams().SetDefaults();

  // Neither check runs while the avatar or options windows cover the scene.
  C3DInterfaceManager& interfaces = *C3DInterfaceManager::GetInstance();
  EXPECT_FALSE(controller::TheProgramInactivityHost().ModalInterfaceWindowOpen());
  interfaces.DoOpenAvatarCreateWindow();
  ASSERT_TRUE(interfaces.IsAvatarCreateWindowOpen());
  EXPECT_TRUE(controller::TheProgramInactivityHost().ModalInterfaceWindowOpen());
  EXPECT_TRUE(controller::TheProgramQuadTooltipHost().BlockingWindowOpen());
  interfaces.DoCloseAvatarCreateWindow(true, false);
  EXPECT_FALSE(controller::TheProgramQuadTooltipHost().BlockingWindowOpen());

  EXPECT_EQ(controller::TheProgramQuadTooltipHost().ViewingState(), CMainController::GetInstance()->GetUserInterface().GetViewingState());
  Vekra::CGroups::DestroyInstance();
  CUniverse::DestroyInstance();
}

// The view's demo check hands the communication layer's answer to the inactivity check: without
// a demo file named none is offered, whatever was known before.
TEST(IdleWiring, TheViewsDemoCheckDecidesWhetherTheDemoIsOffered) {
  ResetShellState();
  InstallProgramHooks();
  CVekSettings& settings = *CVekSettings::GetInstance();
  const CString saved = settings.GetText(VS_DefaultDemoFile);
  settings.ClearText(VS_DefaultDemoFile);
  DefaultDemoAvailable = true;
  // As the view asks after a stopped load or at a city's entry.
  app::CheckDefaultDemo();
  EXPECT_FALSE(DefaultDemoAvailable);
  EXPECT_EQ(DefaultDemoAvailable, GetDemoHandover().DefaultDemoFound());
  settings.SetText(VS_DefaultDemoFile, saved);
}

class TestApp : public CWinApp {};

// The start page that answered, a command's second address or the service's reply to an upload:
// the view's next watch opens it in the web view, once.
TEST(IdleWiring, TheStartInWebViewAddressIsOpenedInTheWebViewOnce) {
  ResetShellState();
  InstallProgramHooks();
  (void)CMainController::GetInstance();  // the program's controller opens the address
  TestApp app;
  auto* view = new CAppForm;
  ASSERT_TRUE(GetPictureUploadLinks().openInWebView);
  const struct {
    void (*hand)(const CString&);
    const wchar_t* address;
  } rows[] = {
      {[](const CString& a) { controller::TheProgramCommLayerHost().StartInWebView(a); }, L"http://127.0.0.1/start.html"},
      {[](const CString& a) { GetPictureUploadLinks().openInWebView(a); }, L"http://127.0.0.1/shot.html"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(plat::WideToUtf8(row.address));
    WebViewOpen = false;
    WebViewTargetUrl.Empty();
    row.hand(CString(row.address));
    EXPECT_TRUE(StartInWebViewFlag);
    view->DoWebViewWatch();
    EXPECT_FALSE(StartInWebViewFlag);
    EXPECT_TRUE(StartInWebViewAddress.IsEmpty());
    EXPECT_TRUE(WebViewOpen);
    EXPECT_EQ(WebViewTargetUrl, CString(row.address));
    // Taken once: a later watch opens nothing again.
    WebViewTargetUrl.Empty();
    view->DoWebViewWatch();
    EXPECT_TRUE(WebViewTargetUrl.IsEmpty());
  }
  WebViewOpen = false;
  WebViewOpenPending = false;
  delete view;
}

}  // namespace
