/*
 * Checks how the toolbar commands look, whether they take input and what their actions raise. The
 * first fixture fills the commands' context by hand through ToolbarCommandLinks.fill, so a test
 * sets plain fields and asks GetState, IsAvailable or DoAction. The second installs the program's
 * own services and sets the globals they read, which tests the path from those globals to the same
 * context. Links, globals and the event queue are process-wide, so both fixtures reset them before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/map_services.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "tests/controller/comm_layer_test_host.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/room_loads.h"
#include "controller/toolbar_services.h"
#include "dialogs/history_manager.h"
#include "controller/place_categories.h"
#include "controller/quad_movement.h"
#include "controller/toolbar_commands.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "tests/controller/controller_test_host.h"

namespace {

// Record is handed over, and later taken off, as a plain function that can capture nothing, so the
// event ids go into this shared list. A test that uses it has to clear it first.
std::vector<int> Seen;
void Record(Vekra::CHLEvent* event) { Seen.push_back(event->GetId()); }

class ToolbarCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetControllerProcessState();
    ToolbarCommandLinks = CToolbarCommandLinks{};
    // The whole fixture context is copied over c, except inCity, which keeps the value c came in
    // with. State never sets context.inCity, so a plain copy would put the fixture's untouched
    // value there.
    ToolbarCommandLinks.fill = [this](CToolbarContext& c) {
      const bool inCity = c.inCity;
      c = context;
      c.inCity = inCity;
    };
    // The state is also asked of the controller's host. Both answers come from the same field, so
    // one call of State keeps them in step.
    vektest::TestControllerHost().applicationState = [this] { return context.applicationState; };
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  }
  void TearDown() override {
    // The fill function holds a pointer to this fixture, so it has to go before the fixture is
    // destroyed.
    ToolbarCommandLinks = CToolbarCommandLinks{};
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    ResetControllerProcessState();
  }
  // The view goes back to 0 unless it is given: State(1) after State(26, 1) also leaves view 1.
  // Only state 26 counts as being in a city.
  void State(int applicationState, int viewType = 0) {
    context.applicationState = applicationState;
    context.viewType = viewType;
    InCity = applicationState == 26;
  }
  CToolbarContext context;
};

// The looks of the main toolbar's buttons while a city loads and once it is shown.
TEST_F(ToolbarCommandsTest, LooksByApplicationState) {
  CRefreshWindow refresh;
  refresh.SetRefreshable(true);
  CGotoAirport airport;
  CStopLoadingCity stop;
  CIncreaseSpeed faster;
  CDecreaseSpeed slower;
  CSearch search;
  CZoomIn zoomIn;
  CZoomOut zoomOut;
  CView3D view3d;
  CViewMap viewMap;
  CMapTitle mapTitle;
  CHistoryDropDownToggle history;
  struct Row {
    int state;
    // A look of 0 is the normal one, 1 the second look and 2 hidden.
    std::vector<int> looks;  // refresh, airport, stop, faster, slower, search, zoom in, zoom out, 3D, map, title, history
  };
  // States 9 and 25 differ from state 1 in the stop button alone, which turns from 1 to 0. In
  // state 26 it is back at 1, together with zoom out and the 3D view, and the other buttons are
  // normal.
  const Row rows[] = {
      {1, {1, 0, 1, 1, 1, 2, 2, 2, 1, 1, 2, 0}},
      {9, {1, 0, 0, 1, 1, 2, 2, 2, 1, 1, 2, 0}},
      {25, {1, 0, 0, 1, 1, 2, 2, 2, 1, 1, 2, 0}},
      {26, {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    State(row.state);
    const std::vector<int> looks = {refresh.GetState(), airport.GetState(), stop.GetState(), faster.GetState(),
                                    slower.GetState(),  search.GetState(),  zoomIn.GetState(), zoomOut.GetState(),
                                    view3d.GetState(),  viewMap.GetState(), mapTitle.GetState(), history.GetState()};
    EXPECT_EQ(looks, row.looks);
  }
  State(26);
  // The two ends of the speed range: at 3 only the faster button changes to its second look, at 0
  // the slower one does.
  context.speedLevel = 3;
  EXPECT_EQ(faster.GetState(), 1);
  EXPECT_EQ(slower.GetState(), 0);
  context.speedLevel = 0;
  EXPECT_EQ(slower.GetState(), 1);
  // Refreshing depends on a flag in the command itself as well as on the context, so in the same
  // city the look goes from 0 to 1.
  refresh.SetRefreshable(false);
  EXPECT_EQ(refresh.GetState(), 1);
  // State 30 gives the airport button its second look, though it is normal in all four states of
  // the table.
  State(30);
  EXPECT_EQ(airport.GetState(), 1);
}

// The history drop-down covers seven buttons: hidden above three entries, second look otherwise,
// and none of them takes input; a follower sees five buttons in their second look.
TEST_F(ToolbarCommandsTest, DropDownAndFollowerRules) {
  State(26);
  CRefreshWindow refresh;
  refresh.SetRefreshable(true);
  CGotoAirport airport;
  CStopLoadingCity stop;
  CIncreaseSpeed faster;
  CDecreaseSpeed slower;
  CToggleGroups groups;
  CToggleBuddies buddies;
  std::vector<CCommand*> covered = {&refresh, &airport, &stop, &faster, &slower, &groups, &buddies};
  // Input mode 3 stands for the open history drop-down.
  context.inputMode = 3;
  // Three and four entries lie on either side of the limit: 3 gives look 1, 4 gives look 2.
  for (int entries : {3, 4}) {
    context.historyCount = entries;
    for (CCommand* command : covered) {
      EXPECT_EQ(command->GetState(), entries > 3 ? 2 : 1);
      EXPECT_FALSE(command->IsAvailable());
    }
  }
  // The history still holds four entries here, so the button comes back because of the input mode
  // and not because of the count.
  context.inputMode = 0;
  EXPECT_TRUE(refresh.IsAvailable());
  context.follower = true;
  CSearch search;
  CHistoryDropDownToggle history;
  for (CCommand* command : std::vector<CCommand*>{&refresh, &airport, &faster, &slower, &search, &history})
    EXPECT_EQ(command->GetState(), 1);
  // The second look alone does not take input away: a follower's search button shows 1 and is
  // still available.
  EXPECT_TRUE(search.IsAvailable());
}

// Follows each action through its event and its code in LastToolbarAction. The ids reach Record
// during DoAction, as the test never runs the queue, while the stop event is looked for in the
// queue itself.
TEST_F(ToolbarCommandsTest, ActionsRaiseTheirEventsAndCodes) {
  Seen.clear();
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  events->AddListenerForAll(Record, false);
  State(26, 1);
  CTab3D tab;
  tab.DoAction();
  EXPECT_EQ(LastToolbarAction, 15);
  context.viewType = 0;
  tab.DoAction();  // the 3D view already shows
  CStatusText status;
  // Zeroed so that the 15 left by the tab cannot pass for a code set by the status text.
  LastToolbarAction = 0;
  status.DoAction();
  EXPECT_EQ(LastToolbarAction, 0);
  CViewWeb web;
  web.DoAction();
  EXPECT_EQ(LastToolbarAction, 14);
  EXPECT_EQ(StatsActionKind, 2);
  // The same button has two meanings: in the city it gives code 14 and the web tab's event, in
  // state 1 code 13 and the event for being ready to load a city.
  State(1);
  web.DoAction();
  EXPECT_EQ(LastToolbarAction, 13);
  CRefreshWindow refresh;
  LastToolbarAction = 0;
  refresh.DoAction();  // no focus quad: nothing
  EXPECT_EQ(LastToolbarAction, 0);
  // Exactly three ids also proves that the second tab click, the status text and the refresh
  // raised nothing.
  EXPECT_EQ(Seen, (std::vector<int>{Vekra::HLE_Int_SwitchToVekView, Vekra::HLE_Int_GotoWebView_WebTab,
                                    Vekra::HLE_Int_GotoWebView_ReadyToLoadCity}));
  int stopWork = 0;
  ToolbarCommandLinks.stopLoadingWork = [&] { ++stopWork; };
  CStopLoadingCity stop;
  stop.DoAction();
  EXPECT_EQ(stopWork, 1);
  EXPECT_EQ(LastToolbarAction, 3);
  EXPECT_EQ(events->QueuedCountOf(Vekra::HLE_StopLoading), 1);
  // The event manager is a singleton that outlives the test, so the test removes its own listener.
  events->RemoveListener(Record);
}

// In the program the commands read the view itself: its state and view, the keyboard's target,
// the map's zoom, the history, the party and the load.
class ToolbarViewContextTest : public ::testing::Test {
protected:
  // The links are cleared before InstallToolbarServices, which sets them; the other way round the
  // fill function would be lost.
  void SetUp() override {
    ResetControllerProcessState();
    ToolbarCommandLinks = CToolbarCommandLinks{};
    InstallToolbarServices();
    // The program's host answers the state with the main view's.
    vektest::TestControllerHost().applicationState = [] { return MainViewState; };
    // The group is read at the time of the call, so a test can change its fields between two
    // actions.
    vektest::TestCommLayerHost().groupState = [this] { return group; };
    vektest::TestCommLayerHost().groupAction = [this](CommGroupAction action, std::uint32_t city, const CString& location) {
      actions.push_back({action, city, location});
    };
  }
  // Puts back by hand each global a test here may have set. The two group callbacks point into
  // this fixture and are dropped for that reason.
  void TearDown() override {
    SetAppViewServices(savedView);
    ToolbarCommandLinks = CToolbarCommandLinks{};
    vektest::TestCommLayerHost().groupState = nullptr;
    vektest::TestCommLayerHost().groupAction = nullptr;
    CHistoryManager::DestroyInstance();
    GetLoadingState() = CLoadingState();
    MainViewState = 0;
    InCity = false;
    CurrentView = 0;
    KeyboardFocusTarget = 0;
    DistrictMapShown = false;
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
    ResetControllerProcessState();
  }
  struct Action {
    CommGroupAction action;
    std::uint32_t city;
    CString location;
  };
  // Initialised when the fixture is constructed, which is before SetUp installs anything, so
  // TearDown gets the earlier services back.
  const AppViewServices savedView = ViewServices();
  CCommGroupState group;
  std::vector<Action> actions;
};

// The values set differ from field to field where they can (state 26, view 2, focus target 3, four
// entries), so a mix-up between two fields would show.
TEST_F(ToolbarViewContextTest, TheCommandsReadTheViewsValues) {
  ASSERT_TRUE(ToolbarCommandLinks.fill);
  MainViewState = 26;
  InCity = true;
  CurrentView = 2;
  KeyboardFocusTarget = 3;
  DistrictMapShown = true;
  // Four entries are one more than the drop-down shows without hiding the buttons, which the
  // refresh check at the end relies on.
  for (int id = 1; id <= 4; ++id)
    ASSERT_TRUE(CHistoryManager::GetInstance()->AddCityFromXml(id, 1, CString(), id, CString(L"City"), false));
  group.online = true;
  group.mode = 3;
  GetLoadingState().SetActive(true);
  const CToolbarContext c = ToolbarContext();
  EXPECT_EQ(c.applicationState, 26);
  EXPECT_TRUE(c.inCity);
  EXPECT_EQ(c.viewType, 2);
  EXPECT_FALSE(c.requestStarting) << "no view handles a request";
  EXPECT_EQ(c.inputMode, 3);
  // The shown district map arrives in the context as zoom level 1.
  EXPECT_EQ(c.mapZoomLevel, 1);
  EXPECT_EQ(c.historyCount, 4);
  EXPECT_TRUE(c.follower) << "catching up";
  EXPECT_TRUE(c.loadActive);
  CRefreshWindow refresh;
  EXPECT_EQ(refresh.GetState(), 2) << "the open drop-down over four entries hides it";
  EXPECT_FALSE(refresh.IsAvailable());
}

// The map view's zoom buttons follow the district map: the one at its end shows its second look,
// and outside the map view or a city both are hidden.
TEST_F(ToolbarViewContextTest, TheMapViewsZoomFollowsTheDistrictMap) {
  CMapViewZoomIn zoomIn;
  CMapViewZoomOut zoomOut;
  struct Row {
    int state, view;
    bool district;
    int in, out;
  };
  // On the map without the district one can only zoom in (0, 1), with it only zoom out (1, 0). The
  // last two rows break one condition each: the view is 0, or the state is 25 although the map
  // view and the district are set.
  const Row rows[] = {{26, 2, false, 0, 1}, {26, 2, true, 1, 0}, {26, 0, false, 2, 2}, {25, 2, true, 2, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.state << " " << row.view << " " << row.district);
    MainViewState = row.state;
    InCity = row.state == 26;
    CurrentView = row.view;
    DistrictMapShown = row.district;
    EXPECT_EQ(zoomIn.GetState(), row.in);
    EXPECT_EQ(zoomOut.GetState(), row.out);
  }
  CView3D view3d;
  CurrentView = 2;
  MainViewState = 26;
  InCity = true;
  EXPECT_EQ(view3d.GetState(), 0) << "the 3D view can be chosen from the map";
  CurrentView = 0;
  EXPECT_EQ(view3d.GetState(), 1);
}

// Everything that waits for the city entry is set first, so each check after the click shows a
// value that really changed.
TEST_F(ToolbarViewContextTest, TheStopButtonDropsWhatWaitedForTheEntry) {
  PendingAfterEntryAction = true;
  PendingRunDemo = true;
  PendingJoinRandom = 3;
  OpenWebViewAfterEntry = true;
  group.online = true;
  group.mode = 0;
  CStopLoadingCity stop;
  stop.DoAction();
  EXPECT_TRUE(GetLoadingState().IsUserStopped());
  EXPECT_FALSE(PendingAfterEntryAction);
  EXPECT_FALSE(PendingRunDemo);
  EXPECT_EQ(PendingJoinRandom, 0);
  EXPECT_FALSE(OpenWebViewAfterEntry);
  // An assertion that ends the test, as the lines below index the first element. The party is told
  // with city 0 and an empty location.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].action, CommGroupAction::SendLocation);
  EXPECT_EQ(actions[0].city, 0u);
  EXPECT_TRUE(actions[0].location.IsEmpty());
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCountOf(Vekra::HLE_StopLoading), 1);
  // Outside a party nobody is told.
  group.online = false;
  // The count stays at the one action sent by the first click.
  stop.DoAction();
  EXPECT_EQ(actions.size(), 1u);
}

}  // namespace
