// The history and My Places menu commands of the document: where each one goes, and the place
// loaded now taken again.
#include "app/app_doc.h"
#include "tests/app/app_controller_test_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/app_services.h"
#include "app/main_view_state.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"

namespace {

// Works in both directions: currentCity, currentRoom, confirmShopping, history and myPlaces are
// the answers given to the document, and the vectors record what it called. The vectors grow
// through a whole test, so a later check also sees the calls of earlier steps.
struct DocCalls {
  int currentCity = 0;
  // Empty means that no room is loaded: the host callback then returns false and leaves the url
  // alone.
  std::optional<CString> currentRoom;
  bool confirmShopping = true;
  std::vector<int> cities;
  std::vector<CString> rooms;
  std::vector<std::vector<int>> pendingActions;
  std::vector<std::vector<int>> errorBoxes;
  std::optional<AppPlaceTarget> history;
  std::optional<AppPlaceTarget> myPlaces;
  std::vector<int> dispatched;
};
// The listener is a plain function and cannot capture the fixture, so it and the callbacks reach
// the running test through this pointer. It is null outside a test, where none of them may run.
DocCalls* g_doc = nullptr;

void RecordDocDispatch(Vekra::CHLEvent* event) { g_doc->dispatched.push_back(event->GetId()); }

class AppDocTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears shell globals such as CameFromMyPlaces and DestinationQuadId before the test, so a
    // value left by an earlier one cannot satisfy a check.
    ResetShellState();
    g_doc = &calls;
    vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
    controller.currentCityId = [] { return g_doc->currentCity; };
    controller.currentRoomUrl = [](CString& url) {
      if (!g_doc->currentRoom) return false;
      url = *g_doc->currentRoom;
      return true;
    };
    controller.confirmExitShoppingMode = [] { return g_doc->confirmShopping; };
    controller.setPendingStartAction = [](int action, int target, int second) {
      g_doc->pendingActions.push_back({action, target, second});
    };
    AppCommunicationServices communication;
    communication.doHLGotoCity = [](int id) { g_doc->cities.push_back(id); };
    communication.doHLGotoVillage = [](const CString& url, int) { g_doc->rooms.push_back(url); };
    communication.showErrorBox = [](int text, int a, int b) { g_doc->errorBoxes.push_back({text, a, b}); };
    SetAppCommunicationServices(std::move(communication));
    // The functions go in by position, history first and My Places second. Both have the same
    // signature, so exchanging them would compile and send each menu to the wrong list.
    SetAppPlacesServices({[](UINT, AppPlaceTarget& target) {
                            if (!g_doc->history) return false;
                            target = *g_doc->history;
                            return true;
                          },
                          [](UINT, AppPlaceTarget& target) {
                            if (!g_doc->myPlaces) return false;
                            target = *g_doc->myPlaces;
                            return true;
                          },
                          {},
                          {}});
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&RecordDocDispatch, Vekra::HLE_Int_TakeTaxi);
  }
  // Takes the callbacks out and destroys the managers before g_doc becomes null, since the
  // callbacks and the listener dereference it.
  void TearDown() override {
    vektest::TestAppControllerHost().Reset();
    SetAppCommunicationServices({});
    SetAppPlacesServices({});
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    Vekra::CGroups::DestroyInstance();
    ResetShellState();
    g_doc = nullptr;
  }
  // The null last argument makes OnCmdMsg run the command; with a handler info it would only
  // report whether a handler exists. TRUE means the command was handled, not that anything was
  // loaded.
  BOOL Command(UINT id) { return doc.OnCmdMsg(id, static_cast<int>(CN_COMMAND), nullptr, nullptr); }
  static bool Posted(std::int32_t code) {
    return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
  }

  // Declared before doc, so it is still alive while the document is destroyed.
  DocCalls calls;
  CAppDoc doc;
};

// A taxi target of 0 stands for going to the place without a taxi.
AppPlaceTarget City(int id, int taxi = 0) {
  AppPlaceTarget target;
  target.cityId = id;
  target.taxiTarget = taxi;
  return target;
}
AppPlaceTarget Room(const wchar_t* url, int taxi = 0) {
  AppPlaceTarget target;
  target.roomUrl = url;
  target.taxiTarget = taxi;
  return target;
}

// With a handler info the document claims even 50123. Run for real, the same command finds no
// place, because history and myPlaces are both empty, and comes back FALSE.
TEST_F(AppDocTest, EveryCommandHasAHandlerWhenAsked) {
  AFX_CMDHANDLERINFO info{};
  EXPECT_TRUE(doc.OnCmdMsg(50123, static_cast<int>(CN_COMMAND), nullptr, &info));
  // Not a place and not the document's: the base answers.
  EXPECT_FALSE(Command(50123));
  EXPECT_TRUE(calls.cities.empty());
  EXPECT_TRUE(calls.rooms.empty());
}

TEST_F(AppDocTest, TheCityLoadedNowRestartsOrTakesATaxiInsteadOfLoadingAgain) {
  calls.currentCity = 7;
  calls.history = City(7);
  EXPECT_TRUE(Command(50100));
  EXPECT_TRUE(Posted(Vekra::CityRestart));
  EXPECT_TRUE(calls.dispatched.empty());

  // Drops the CityRestart posted by the first half. Otherwise the check below that none is posted
  // would find the old one.
  Vekra::CVekEventMgr::DestroyInstance();
  calls.history = City(7, 1234);
  EXPECT_TRUE(Command(50100));
  EXPECT_EQ(DestinationQuadId, 1234);
  EXPECT_EQ(calls.dispatched, std::vector<int>{Vekra::HLE_Int_TakeTaxi});
  EXPECT_FALSE(Posted(Vekra::CityRestart));
  EXPECT_TRUE(calls.cities.empty());
}

// City 9 differs from the loaded 7, so the shopping question decides. A refusal still counts as a
// handled command but leaves both lists empty; after consent the city loads and taxi target 55
// goes into the pending action.
TEST_F(AppDocTest, AnotherCityLoadsOnceShoppingModeMayEnd) {
  calls.currentCity = 7;
  calls.myPlaces = City(9, 55);
  calls.confirmShopping = false;
  EXPECT_TRUE(Command(50200));
  EXPECT_TRUE(calls.cities.empty());
  EXPECT_TRUE(calls.pendingActions.empty());

  calls.confirmShopping = true;
  EXPECT_TRUE(Command(50200));
  EXPECT_EQ(calls.cities, std::vector<int>{9});
  EXPECT_EQ(calls.pendingActions, (std::vector<std::vector<int>>{{3, 55, 0}}));
  // A city from My Places is not a room: the view's My Places marks stay clear.
  EXPECT_FALSE(CameFromMyPlaces);
}

TEST_F(AppDocTest, RoomsFromMyPlacesAndHistory) {
  // No city and no address: the error box and nothing else.
  calls.myPlaces = Room(L"");
  EXPECT_TRUE(Command(50300));
  EXPECT_EQ(calls.errorBoxes, (std::vector<std::vector<int>>{{61, 5, 1323}}));
  EXPECT_TRUE(calls.rooms.empty());

  // A room from My Places marks the view with its taxi target.
  calls.myPlaces = Room(L"https://rooms/a.vkx", 42);
  EXPECT_TRUE(Command(50301));
  ASSERT_EQ(calls.rooms.size(), 1u);
  EXPECT_EQ(calls.rooms[0], CString(L"https://rooms/a.vkx"));
  // Exactly one entry, which also shows that the command with the empty address queued no action
  // before its error box.
  EXPECT_EQ(calls.pendingActions, (std::vector<std::vector<int>>{{3, 42, 0}}));
  EXPECT_TRUE(CameFromMyPlaces);
  EXPECT_EQ(MyPlacesTaxiTarget, 42);

  // The same from history does not.
  CameFromMyPlaces = false;
  // The My Places step set both globals, so they are cleared by hand; otherwise the checks below
  // would see its values and not the effect of the history command.
  MyPlacesTaxiTarget = 0;
  calls.history = Room(L"https://rooms/b.vkx", 43);
  EXPECT_TRUE(Command(50302));
  // Two, because the My Places room is still recorded from the step before.
  EXPECT_EQ(calls.rooms.size(), 2u);
  EXPECT_FALSE(CameFromMyPlaces);
  EXPECT_EQ(MyPlacesTaxiTarget, 0);
}

// The two addresses differ in letter case alone, so the command must restart the loaded room and
// record no new one.
TEST_F(AppDocTest, TheRoomLoadedNowComparesWithoutCase) {
  calls.currentRoom = CString(L"HTTPS://Rooms/A.vkx");
  calls.myPlaces = Room(L"https://rooms/a.VKX");
  EXPECT_TRUE(Command(50301));
  EXPECT_TRUE(Posted(Vekra::CityRestart));
  EXPECT_TRUE(calls.rooms.empty());
}

TEST_F(AppDocTest, AFollowerGoingToARoomLeavesTheFollowing) {
  Vekra::CGroups& groups = *Vekra::CGroups::GetInstance();
  groups.m_inGroup = true;
  groups.m_ownMode = Vekra::Mode_Follower;
  EXPECT_TRUE(CAppDoc::DoGotoRoom(L"https://rooms/c.vkx", 0, false));
  EXPECT_FALSE(groups.IsFollowerMode());
  // Serves as check and clean-up: the result shows that the event was waiting, and cancelling
  // removes it, so the same call after the leader's trip answers for that trip alone.
  EXPECT_TRUE(Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_ShowDetachedInfo));
  EXPECT_EQ(calls.rooms.size(), 1u);

  // A leader travels on its own: nothing to leave.
  groups.m_ownMode = Vekra::Mode_Leader;
  EXPECT_TRUE(CAppDoc::DoGotoRoom(L"https://rooms/d.vkx", 0, false));
  EXPECT_TRUE(groups.IsLeaderMode());
  EXPECT_FALSE(Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_ShowDetachedInfo));
}

}  // namespace
