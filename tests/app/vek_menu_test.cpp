// The main menu's state on menu 101 itself (no window): what a load, following a leader, a room
// or a city leave enabled, the refresh item's text, the speed check and the bookmark popups.
#include "app/vek_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/app_resources.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/movement.h"
#include "core/settings.h"
#include "platform/input/input.h"
#include "platform/ui/menu.h"

namespace {

// Works on the real menu resource: the override gives CVekMenu this handle in place of a window's
// menu, and the tests then ask the menu itself what is grayed, checked or written there.
class VekMenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    // Must come before LoadMenuW, which looks the menu up by its number.
    RegisterAppResources();
    menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_NE(menu, nullptr);
    CVekMenu::SetMenuOverride(menu);
  }
  void TearDown() override {
    // The override goes before the menu is destroyed, so CVekMenu never holds a dead handle.
    CVekMenu::SetMenuOverride(nullptr);
    SetAppMenuServices({});
    ::DestroyMenu(menu);
    ResetShellState();
  }
  // GetMenuState answers -1, all bits set, for an id the menu lacks. A missing item therefore
  // reads as not enabled here, but as checked in Checked.
  bool Enabled(UINT id) const { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; }
  bool Checked(UINT id) const { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
  // Holds up to 63 characters; an id without text leaves the zeroed buffer and gives an empty
  // string.
  std::wstring Text(UINT id) const {
    wchar_t buffer[64] = {};
    ::GetMenuStringW(menu, id, buffer, 64, MF_BYCOMMAND);
    return buffer;
  }
  // UpdateAll as the controller calls it, then the file and options update of the load.
  void Update(bool idle, bool following, bool inRoom, bool subway = false) {
    CVekMenu* vekMenu = CVekMenu::GetInstance();
    // The third argument (another default city) is fixed to false and the fifth (a tour) to true.
    // A test that needs them otherwise calls UpdateAll directly.
    vekMenu->UpdateAll(idle, true, false, subway, true, inRoom, following);
    vekMenu->UpdateFileAndOptions(idle, following);
  }

  HMENU menu = nullptr;
  // Items that go gray together during a load or while following, and are all enabled for an idle
  // user in a room.
  const std::vector<UINT> navigation = {167, 169, 170, 210, 211, 212, 214, 215, 183, 189, 194, 216};
};

// 239 is the stop item, the reverse of 164: it is enabled only while something loads. The Rooms
// items 50056 to 50059 stay because the user is not following.
TEST_F(VekMenuTest, DuringALoadOnlyStopAndTheRoomsItemsStay) {
  Update(false, false, true);
  EXPECT_FALSE(Enabled(164));
  EXPECT_FALSE(Enabled(57604));
  EXPECT_TRUE(Enabled(239));
  for (UINT id : navigation) EXPECT_FALSE(Enabled(id)) << id;
  for (UINT id = 50056; id <= 50059; ++id) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(207));  // help waits for the load too
  EXPECT_TRUE(Enabled(165));

  // Following during a load: the Rooms items go too.
  Update(false, true, true);
  for (UINT id = 50056; id <= 50059; ++id) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(VekMenuTest, AFollowerWithoutALoadMayOpenAndAskForHelpOnly) {
  Update(true, true, false);
  EXPECT_TRUE(Enabled(164));
  EXPECT_FALSE(Enabled(239));
  for (UINT id : navigation) EXPECT_FALSE(Enabled(id)) << id;
  for (UINT id : {57604u, 206u, 50042u, 203u, 204u, 205u, 193u}) EXPECT_FALSE(Enabled(id)) << id;
  // Help depends on the load alone: it was gray in the load test and is back here although the
  // user still follows.
  EXPECT_TRUE(Enabled(207));
  // While following the refresh item names the room whatever the place.
  EXPECT_EQ(Text(214), L"Refresh room");
}

// 214 changes its text and stays enabled in both places, whereas 57604 is enabled in the room and
// gray in the city.
TEST_F(VekMenuTest, TheRefreshItemNamesTheRoomOrTheCity) {
  Update(true, false, true);
  EXPECT_EQ(Text(214), L"Refresh room");
  EXPECT_TRUE(Enabled(57604));
  for (UINT id : navigation) EXPECT_TRUE(Enabled(id)) << id;
  Update(true, false, false);
  EXPECT_EQ(Text(214), L"Refresh store/city");
  EXPECT_FALSE(Enabled(57604));
  EXPECT_TRUE(Enabled(214));
}

// 213 needs a subway map and 195 another default city. The end of a load alone must not enable
// them, so both are checked gray before and after it.
TEST_F(VekMenuTest, TheSubwayItemAndStartingPlacesKeepTheirStateWithoutTheirFact) {
  Update(false, false, false);
  EXPECT_FALSE(Enabled(213));
  EXPECT_FALSE(Enabled(195));
  Update(true, false, false);  // no subway map, no other default city
  EXPECT_FALSE(Enabled(213));
  EXPECT_FALSE(Enabled(195));
  Update(true, false, false, true);
  EXPECT_TRUE(Enabled(213));
  // Called directly for the two arguments Update keeps fixed: another default city enables 195,
  // and no tour turns 193 off.
  CVekMenu::GetInstance()->UpdateAll(true, true, true, false, false, false, false);
  EXPECT_TRUE(Enabled(195));
  EXPECT_FALSE(Enabled(193));  // no tour
}

// Levels 0 to 3 belong to 50042, 203, 204 and 205 in this order. All four are read at each level,
// so a check left over from the level before would fail.
TEST_F(VekMenuTest, TheSpeedCheckFollowsTheLevel) {
  for (int level = 0; level < 4; ++level) {
    MoveSpeedLevel = level;
    CheckSpeedMenuItem();
    const UINT items[] = {50042, 203, 204, 205};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Checked(items[i]), i == level) << level << " " << i;
  }
  // A level past the last item clears the check that level 3 left on 205.
  MoveSpeedLevel = 4;
  CheckSpeedMenuItem();
  for (UINT id : {50042u, 203u, 204u, 205u}) EXPECT_FALSE(Checked(id)) << id;
}

// The Rooms popup has 7 fixed items, and clearing removes only what goes beyond them. The counts
// run 8, 7, 7, 8, 7, then 10 with three rooms added, and 7 again.
TEST_F(VekMenuTest, ClearingTheBookmarkPopupsKeepsTheirFixedItems) {
  HMENU rooms = nullptr;
  ASSERT_TRUE(FindRoomsMenu(rooms));
  ASSERT_EQ(::GetMenuItemCount(rooms), 8);
  ::DeleteMenu(rooms, 7, MF_BYPOSITION);
  ClearRoomsMenu();  // 7 items: nothing
  EXPECT_EQ(::GetMenuItemCount(rooms), 7);
  // Goes in before the last fixed item and pushes 50062 to position 7. Finding 50062 at 6 again
  // shows that the separator was removed and not the item.
  InsertMenuSeparator(rooms, 6);
  EXPECT_EQ(::GetMenuItemCount(rooms), 8);
  ClearRoomsMenu();  // 8 items: only the separator goes
  EXPECT_EQ(::GetMenuItemCount(rooms), 7);
  EXPECT_EQ(::GetMenuItemID(rooms, 6), 50062u);
  for (UINT id = 1; id <= 3; ++id) ::AppendMenuW(rooms, MF_STRING, 60000 + id, L"Room");
  ClearRoomsMenu();
  EXPECT_EQ(::GetMenuItemCount(rooms), 7);

  HMENU cities = nullptr;
  ASSERT_TRUE(FindCitiesMenu(cities));
  ::AppendMenuW(cities, MF_STRING, 61001, L"Town");
  ::AppendMenuW(cities, MF_STRING, 61002, L"Village");
  // The Cities popup keeps a single fixed item, whatever was appended after it.
  ClearCitiesMenu();
  ASSERT_EQ(::GetMenuItemCount(cities), 1);
  EXPECT_EQ(::GetMenuItemID(cities, 0), 50068u);
}

TEST_F(VekMenuTest, BookmarkOrderAndTheAdultFilter) {
  EXPECT_TRUE(CompareBookmarkNames({L"alpha"}, {L"Beta"}));
  EXPECT_FALSE(CompareBookmarkNames({L"BETA"}, {L"alpha"}));
  // Names that differ only in case count as equal, so neither comes before the other, as a sort
  // needs from its comparison.
  EXPECT_FALSE(CompareBookmarkNames({L"Same"}, {L"same"}));
  // Both names are empty, so only the numbers 1 and 2 can decide.
  EXPECT_TRUE(CompareMenuEntryOrder(std::make_shared<MenuBookmark>(MenuBookmark{L"", 1}),
                                    std::make_shared<MenuBookmark>(MenuBookmark{L"", 2})));
  CVekSettings::GetInstance()->SetValue(VS_IsAdult, 0.0f);
  EXPECT_TRUE(IsEntryAllowedByAdultSetting({L"a", 0, false}));
  EXPECT_FALSE(IsEntryAllowedByAdultSetting({L"a", 0, true}));
  CVekSettings::GetInstance()->SetValue(VS_IsAdult, 1.0f);
  EXPECT_TRUE(IsEntryAllowedByAdultSetting({L"a", 0, true}));
  // The settings object outlives the test, so the value is put back for the tests that follow.
  CVekSettings::GetInstance()->SetValue(VS_IsAdult, 0.0f);
}

TEST_F(VekMenuTest, TheLoadUpdateRunsTheControllersUpdateAndTheDemoItem) {
  // The lambda captures nothing and reaches the local vector through this static pointer. TearDown
  // takes the service out again, so it isn't called once the vector is gone.
  static std::vector<bool>* s_states = nullptr;
  std::vector<bool> states;
  s_states = &states;
  AppMenuServices services;
  services.updateMenuState = [](bool idle, bool) { s_states->push_back(idle); };
  services.inRoom = [] { return true; };
  SetAppMenuServices(std::move(services));
  // The service only records its flag and touches no menu, so the changes seen on 239 come from
  // UpdateMenusForLoading itself. It passes the same flag on, false during the load and true after
  // it.
  UpdateMenusForLoading(false);
  EXPECT_TRUE(Enabled(239));
  UpdateMenusForLoading(true);
  EXPECT_EQ(states, (std::vector<bool>{false, true}));
  EXPECT_FALSE(Enabled(239));
  EXPECT_TRUE(Enabled(50061));
  EXPECT_FALSE(Enabled(50020));  // no default demo
  // 203 is the item of level 1, so the speed check is in place after the load update too.
  EXPECT_TRUE(Checked(203));
}

}  // namespace
