/*
 * Checks that the program's wiring joins separately built parts: party events to chat and
 * tooltips, history to its drop-down, application state to toolbar and web tab, upload events to
 * their box. A test runs the install function, then calls the installed service, hook or handler
 * as the program would, and reads the result from the real manager, window or a recording stub.
 * Much of the state is process-wide: singletons, service tables and plain globals. The fixture
 * resets some of it, and tests put back the rest themselves, so a new test must undo what it sets.
 */
#include "program/comm_layer_host.h"
#include "program/main_view_wiring.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/history_drop_down.h"
#include "app/app_services.h"
#include "app/screenshot_upload.h"
#include "app/main_view_state.h"
#include "app/party_chat.h"
#include "app/party_commands.h"
#include "app/party_handlers.h"
#include "controller/command_urls.h"
#include "controller/interface_comm_layer.h"
#include "controller/controller_state.h"
#include "controller/vek_toolbars.h"
#include "controller/web_tab_ctrl.h"
#include "core/settings.h"
#include "dialogs/toolbar_2d.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/test_support.h"
#include "dialogs/history_manager.h"
#include "dialogs/other_dialogs.h"
#include "dialogs/tooltips_mgr.h"
#include "if3d/interface_manager.h"
#include "program/interface_wiring.h"
#include "events/hl_event.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "platform/gdi/gdiplus.h"

namespace {

// Global so that the chat service's lambda, which captures nothing, can write to it; SetUp empties
// it so lines from an earlier test are not counted.
std::vector<CString> g_mainViewChatLines;
int g_dropDownRefreshes = 0;

// A plain function, since the events manager is given its address as listener; the count therefore
// lives in a global.
void CountDropDownRefresh(Vekra::CHLEvent*) { ++g_dropDownRefreshes; }

// Makes the event with its type only. The caller owns it and adds the parameters that the type
// needs, as the chat test does before sending it.
std::unique_ptr<Vekra::CHLEvent> PartyNotification(std::int32_t type) {
  auto event = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_UserGroupNotification);
  (void)event->AddParamInt(L"NotifyType", type);
  return event;
}

// Clears the two recorders before a test and drops the shared managers after it, so each test
// begins with an empty history and without the listeners of the one before. The party handler
// services are not reset here: a test that installs them clears them at its end.
class MainViewWiring : public testing::Test {
protected:
  void SetUp() override {
    g_mainViewChatLines.clear();
    g_dropDownRefreshes = 0;
  }
  void TearDown() override {
    SetAppPartyChatServices({});
    // Unhooked before the managers go, so nothing done to the history during the teardown can call
    // into the wiring.
    SetHistoryChangedHook(nullptr);
    CHistoryManager::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::CGroups::DestroyInstance();
  }
};

// The party's chat notification reaches the main view's handler and the event listeners: one line
// in all (the program no longer answers it itself).
TEST_F(MainViewWiring, OneChatNotificationMakesOneChatLine) {
  InstallMainViewWiring();
  InstallInterfaceWiring();
  InstallPartyHandlers();
  AppPartyChatServices chat;
  chat.addGroupChatLine = [](const CString& line) { g_mainViewChatLines.push_back(line); };
  SetAppPartyChatServices(std::move(chat));

  auto line = PartyNotification(Vekra::NotifyType_NewChatMessage);
  (void)line->AddParamInt(L"FromId", 7);
  (void)line->AddParamInt(L"ToId", -6);
  (void)line->AddParamInt(L"WhisperState", 0);
  (void)line->AddParamString(L"TxtMsg", L"hello there");
  // The event takes both routes by hand: first to the listeners, then to the main view's handler
  // looked up by event id. Two lines would mean that both routes write the chat, none that neither
  // does.
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(line.get());
  const MainViewHLHandler* mainView = FindMainViewHLHandler(Vekra::HLE_Int_UserGroupNotification);
  ASSERT_NE(mainView, nullptr);
  (*mainView)(line.get());
  // An assertion that stops the test, because the next check reads element 0.
  ASSERT_EQ(g_mainViewChatLines.size(), 1u);
  EXPECT_EQ(g_mainViewChatLines[0], CString(L"hello there"));
  SetAppPartyHandlerServices({});
}

// The party handlers' services reach the tooltips of the main window, the login manager and the
// start-up state.
TEST_F(MainViewWiring, ThePartyHandlersReachTheTooltipsTheLoginAndTheStartUp) {
  InstallMainViewWiring();
  const AppPartyHandlerServices& party = PartyHandlerServices();
  // Stops the test if a service is unset, since several of them are called below without another
  // check.
  ASSERT_TRUE(party.showJoiningTooltip && party.hideAllTooltips && party.hideOpenTooltips &&
              party.hideGroupTooltips && party.hideTooltip && party.updateMemberTooltip &&
              party.showLeaderEnteringCityTooltip && party.showNewLeaderTooltip && party.groupsWindowOpen &&
              party.showGroupsWindow && party.buddiesWindowOpen && party.showBuddiesWindow &&
              party.refreshBuddiesList && party.hidePartyDialog && party.setChatTitle &&
              party.updateChatInviteButton && party.updateChatFollowButtons && party.avatarWindowOpen &&
              party.loginInProgress && party.startLogin && party.startUpComplete && party.renderFrameNow);
  // One path refreshes the players: the interface wiring's listener.
  EXPECT_FALSE(party.refreshPlayers || party.refreshPlayer || party.updateOwnAvatarText);

  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 721), nullptr, 0));
  Vekra::CTooltipsMgr* tooltips = Vekra::CTooltipsMgr::GetInstance();
  tooltips->SetParentWindow(&main);
  // Pairs a tooltip kind with the service expected to show it, so a service wired to the wrong
  // kind fails the IsShown check.
  const struct {
    int kind;
    std::function<void()> show;
  } cases[] = {
      {1, [&] { party.showJoiningTooltip(CString(L"Joining the party\\nPlease wait")); }},
      {3, [&] { party.showLeaderEnteringCityTooltip(); }},
  };
  for (const auto& c : cases) {
    c.show();
    EXPECT_TRUE(tooltips->IsShown(c.kind)) << c.kind;
    party.hideTooltip(c.kind);
    EXPECT_FALSE(tooltips->IsShown(c.kind)) << c.kind;
  }
  // Both tooltips are up together this time, so the single hide call has to close more than the
  // latest one.
  for (const auto& c : cases) c.show();
  party.hideAllTooltips();
  for (const auto& c : cases) EXPECT_FALSE(tooltips->IsShown(c.kind)) << c.kind;
  // The tooltips manager was given the address of the local window as parent, so it goes before
  // that window does.
  Vekra::CTooltipsMgr::DestroyInstance();
  main.DestroyWindow();

  EXPECT_FALSE(party.groupsWindowOpen());
  EXPECT_FALSE(party.loginInProgress());
  // This global alone is switched between the two checks, which shows that the service reads it at
  // each call and not once at installation.
  UniverseAccepted = false;
  EXPECT_FALSE(party.startUpComplete());
  UniverseAccepted = true;
  EXPECT_TRUE(party.startUpComplete());
  UniverseAccepted = false;
  party.renderFrameNow();  // no view: nothing to draw
  SetAppPartyHandlerServices({});
}

// Compares the list with the history manager index by index, so the order is checked against the
// manager and not against the order of the calls below.
TEST_F(MainViewWiring, TheDropDownListKeepsTheHistorysOrderTargetsAndPlaces) {
  CHistoryManager& history = *CHistoryManager::GetInstance();
  ASSERT_TRUE(history.AddCityFromXml(2, CHistoryCity::kTypeCity, L"", 41, L"Harbour", false));
  ASSERT_TRUE(history.AddPlaceFromXml(501, 1, L"Fish market", L"tip"));
  ASSERT_TRUE(history.AddPlaceFromXml(502, 2, L"Lighthouse", L"tip"));
  ASSERT_TRUE(history.AddCityFromXml(1, CHistoryCity::kTypeVillage, L"https://rooms.test/a.vvl", 0, L"Attic", true));

  const std::vector<HistoryListEntry> entries = HistoryListOf(history);
  // Equal sizes keep GetCity(i) in range in the loop; the count of 2 shows that neither visit was
  // dropped or merged.
  ASSERT_EQ(entries.size(), history.GetCityCount());
  ASSERT_EQ(entries.size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CHistoryCity& city = *history.GetCity(i);
    const HistoryListEntry& entry = entries[i];
    EXPECT_EQ(entry.name, city.GetDisplayName());
    EXPECT_FALSE(entry.heading.IsEmpty());
    // Must stop on a mismatch: the inner loop uses the entry's index to dereference what the
    // history returns for the same place.
    ASSERT_EQ(entry.places.size(), city.GetPlaceCount());
    for (std::size_t p = 0; p < entry.places.size(); ++p) {
      EXPECT_EQ(entry.places[p].name, *city.GetPlaceName(p));
      EXPECT_EQ(entry.places[p].quadId, *city.GetPlaceQuadId(p));
    }
    // Branches on the type because the position of either entry is not assumed. The city is found
    // by its id 41 and has no address; the village has the address and id 0.
    if (city.GetType() == CHistoryCity::kTypeCity) {
      EXPECT_EQ(entry.cityId, 41);
      EXPECT_TRUE(entry.url.IsEmpty());
      EXPECT_FALSE(entry.adult);
      EXPECT_EQ(entry.places.size(), 2u);
    } else {
      EXPECT_EQ(entry.cityId, 0);
      EXPECT_EQ(entry.url, CString(L"https://rooms.test/a.vvl"));
      EXPECT_TRUE(entry.adult);
      EXPECT_TRUE(entry.places.empty());
    }
  }
}

// Counts refresh events that reach a listener, standing in for the open drop-down.
TEST_F(MainViewWiring, AChangedHistoryAsksTheOpenDropDownToRebuildOnce) {
  InstallMainViewWiring();
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  events->AddListener(&CountDropDownRefresh, Vekra::HistoryDropDownRefresh);
  CHistoryManager& history = *CHistoryManager::GetInstance();
  history.RebuildMenu();
  // The count is read only after due events are processed, so a queued refresh has been delivered
  // by then.
  events->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  EXPECT_EQ(g_dropDownRefreshes, 1);
  history.Clear();
  events->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true);
  // The counter is not reset in between: 2 means that Clear added exactly one refresh to the one
  // from RebuildMenu.
  EXPECT_EQ(g_dropDownRefreshes, 2);
}

// The start-up step makes the toolbars' buttons as children of the view, the main toolbar's
// first, so its buttons take the first control ids; without a view window it makes none. (The
// map view's toolbar lives for the whole process, so a test cannot make its buttons twice.)
TEST_F(MainViewWiring, TheStartUpStepMakesBothToolbarsButtonsOnTheView) {
  EXPECT_FALSE(CreateToolbarButtons(nullptr));
  CWnd unmade;
  // A window object without a window is a separate case from a null pointer; after both, row 0
  // still has button id 0.
  EXPECT_FALSE(CreateToolbarButtons(&unmade));
  EXPECT_EQ(CVekToolbar::GetInstance()->Row(0).buttonId, 0);

  CVekSettings::GetInstance()->SetText(VS_ProgramFolder, CString((vektest::SourceDir() / "data").wstring().c_str()) + L"/");
  Toolbar2DState().nextControlId = 0;  // the start-up step sets the first id itself
  CWnd view;
  ASSERT_TRUE(view.CreateEx(0, nullptr, L"View", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 700), nullptr, 0));
  ASSERT_TRUE(CreateToolbarButtons(&view));
  // The counter was set to 0 above, so this id can only come from the step setting the base itself
  // and giving the first number to the main toolbar.
  EXPECT_EQ(CVekToolbar::GetInstance()->Row(0).buttonId, kFirstControlIdBase + 1);
  auto* first = dynamic_cast<CButton2D*>(CVekToolbar::GetInstance()->FindChild(CVekToolbar::GetInstance()->Row(0).buttonId));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(::GetParent(first->m_hWnd), view.m_hWnd);
  // The toolbar goes while the view, the parent of its buttons, still exists.
  CVekToolbar::DestroyInstance();
  view.DestroyWindow();
}

// A new application state reaches the main toolbar's background (which reads the state itself:
// in the city the second picture) and the web tab's repaint of its picture.
TEST_F(MainViewWiring, AStateChangeUpdatesTheToolbarBackgroundAndRepaintsTheWebTab) {
  InstallMainViewWiring();
  int state = 26;
  // Captures the variable by reference, so assigning 1 to it below changes what the toolbar reads
  // without setting the host function again.
  vektest::TestControllerHost().applicationState = [&state] { return state; };
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  EXPECT_EQ(toolbar->Background(), 0);
  controller::TheProgramCommLayerHost().ToolbarUpdateBackground(state);
  EXPECT_EQ(toolbar->Background(), 1);
  state = 1;
  controller::TheProgramCommLayerHost().ToolbarUpdateBackground(state);
  EXPECT_EQ(toolbar->Background(), 0);
  CVekToolbar::DestroyInstance();

  auto* picture = new Gdiplus::Bitmap(126, 80, Gdiplus::PixelFormat32bppARGB);
  {
    // The inner scope ends the drawing object before the bitmap is handed to the web tab.
    Gdiplus::Graphics graphics(picture);
    graphics.Clear(Gdiplus::Color(255, 255, 0, 0));
  }
  g_webTabWindowCtrl.SetPicture(picture);
  g_webTabWindowCtrl.SetShown(true);
  controller::TheProgramCommLayerHost().RepaintWebTab();
  ASSERT_NE(g_webTabWindowCtrl.Canvas(), nullptr);
  Gdiplus::Color centre;
  // The middle of the 126 by 80 picture; opaque red (255, 255, 0, 0) reads back as 0xFFFF0000.
  g_webTabWindowCtrl.Canvas()->GetPixel(63, 40, &centre);
  EXPECT_EQ(centre.GetValue(), 0xFFFF0000u);
  // The web tab control is a global, so it is hidden and its picture taken away for later tests.
  g_webTabWindowCtrl.SetShown(false);
  g_webTabWindowCtrl.SetPicture(nullptr);
}

// A demo a command asked for is handed to the view once; the comm layer's marking of the main
// toolbar reaches it only while it exists.
TEST_F(MainViewWiring, ANamedDemoIsTakenOnceAndTheToolbarIsMarkedWhileItExists) {
  InstallMainViewWiring();
  ASSERT_TRUE(PartyServices().takeNamedDemo);
  struct Case {
    bool pending;
    std::int32_t number;
    bool taken;
  };
  // A demo is taken only when one is pending and its number is not 0. With {true, 3} the output
  // becomes 3; in the other two cases it keeps its starting -1.
  for (const Case& c : {Case{true, 3, true}, Case{true, 0, false}, Case{false, 3, false}}) {
    SCOPED_TRACE(testing::Message() << c.pending << " " << c.number);
    PendingRunDemo = c.pending;
    PendingDemoNumber = c.number;
    int demo = -1;
    EXPECT_EQ(PartyServices().takeNamedDemo(demo), c.taken);
    EXPECT_EQ(demo, c.taken ? c.number : -1);
    // For the first case this shows that taking the demo used up the request.
    EXPECT_FALSE(PartyServices().takeNamedDemo(demo)) << "never twice";
  }
  PendingRunDemo = false;
  PendingDemoNumber = 0;

  CVekToolbar::DestroyInstance();
  controller::TheProgramCommLayerHost().MarkToolbarDirty();
  // Asks with HasInstance, because GetInstance would itself make the toolbar whose absence is
  // checked.
  EXPECT_FALSE(CVekToolbar::HasInstance()) << "marking makes no toolbar";
}

// The chat's hint and the popup's tooltip hiding reach the tooltips of the main window.
// The upload's box shows the progress of its own request only, every progress event reaches the
// controller, and a failed upload closes the box at once (no second round, no cancel posted).
TEST_F(MainViewWiring, TheUploadBoxFollowsItsOwnRequestAndAFailedUploadClosesIt) {
  InstallMainViewWiring();
  // Static, so the recording function left in the test host does not refer to a dead local;
  // cleared in case the test is run again in the same process.
  static std::vector<std::pair<int, int>> controllerSaw;
  controllerSaw.clear();
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.requestProgress = [](Vekra::CHLEvent* event) {
    std::int32_t request = 0;
    (void)event->GetParamInt(L"RequestID", &request);
    controllerSaw.emplace_back(event->GetId(), request);
  };
  auto driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
  const MainViewHLHandler* progress = FindMainViewHLHandler(Vekra::HLE_Int_SimpleRequestOnProgress);
  const MainViewHLHandler* failed = FindMainViewHLHandler(Vekra::HLE_Int_PostScreenShot_Failed);
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(failed, nullptr);

  // No box: the controller still hears of the progress.
  Vekra::CHLSimpleRequestOnProgress early(7, 2);
  (*progress)(&early);
  UploadRequest = 7;
  UploadKind = 0;
  // Only queued here: the steps run while showProgress, called further down, has the box open.
  // That is why they can send events to a live box.
  driver->Then([&](HWND box, const plat::DialogRequest&) {
    // Answered without a screen the box is never shown; on screen it is.
    ::ShowWindow(box, SW_SHOW);
    Vekra::CHLSimpleRequestOnProgress other(8, 4);
    (*progress)(&other);
    // Progress of request 8 leaves the opening text alone, as the box belongs to request 7; the
    // same kind of event for 7 then changes it.
    EXPECT_EQ(vektest::ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Starting post...");
    Vekra::CHLSimpleRequestOnProgress own(7, 2);
    (*progress)(&own);
    EXPECT_EQ(vektest::ItemText(box, CPostScreenshotDlg::IDC_STATUS), L"Connecting to server...");
    Vekra::CHLEvent failure(Vekra::HLE_Int_PostScreenShot_Failed);
    (*failed)(&failure);
    return plat::DialogAnswer{0, {}};
  });
  ASSERT_TRUE(UploadServices().showProgress);
  UploadServices().showProgress(7);
  // One dialog request in all shows that the failure did not open the box a second time.
  EXPECT_EQ(driver->requests.size(), 1u);
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCountOf(CPostScreenshotDlg::kCancelEventId), 0u);
  using Seen = std::vector<std::pair<int, int>>;
  const int id = Vekra::HLE_Int_SimpleRequestOnProgress;
  // The early event for 7, the foreign one for 8 and the box's own for 7, in that order: the box's
  // filter on the request does not keep events from the controller. The failure is not in the
  // list.
  EXPECT_EQ(controllerSaw, (Seen{{id, 7}, {id, 8}, {id, 7}}));
  UploadRequest = 0;
}

// Runs without the fixture, so it installs the wiring and destroys the tooltips manager itself.
TEST(InterfaceWiring, TheChatsHintShowsAndHidesAsATooltip) {
  InstallInterfaceWiring();
  const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 721), nullptr, 0));
  Vekra::CTooltipsMgr* tooltips = Vekra::CTooltipsMgr::GetInstance();
  tooltips->SetParentWindow(&main);
  // Two kinds go through the same pair of hooks, which shows that the kind is passed on and not
  // fixed in the wiring.
  for (const int kind : {17, 12}) {
    hooks.showHint(kind, CString(L"In order to move, click on the floor outside the chat area"));
    EXPECT_TRUE(tooltips->IsShown(kind)) << kind;
    hooks.hideTooltipKind(kind);
    EXPECT_FALSE(tooltips->IsShown(kind)) << kind;
  }
  Vekra::CTooltipsMgr::DestroyInstance();
  main.DestroyWindow();
}

}  // namespace
