/*
 * Checks the visit history of cities, rooms and walls: its order and limits, the menu built from
 * it and the XML file it is kept in. A visit is simulated by filling in the fixture's current
 * location and calling AddCurrentCity, or DoAddPlace for a wall inside that location. The tests
 * then read the list, the dumped menu or the file text. The history is a singleton, so a restart
 * is played by destroying the instance, getting a new one and calling Load. Cities must be added
 * to the universe before such a load, or their entries are dropped.
 */
#include "dialogs/history_manager.h"

#include <gtest/gtest.h>

#include "dialogs/menu_tips.h"

#include <cerrno>
#include <string>

#include "platform/fs/fs.h"
#include "tests/dialogs/bookmark_fixture.h"
#include "tests/support/test_support.h"

namespace {

using vektest::Dump;

class HistoryTest : public vektest::BookmarkFixture {
protected:
  // As after the universe came: the list stands for the file from here on.
  void SetUp() override {
    BookmarkFixture::SetUp();
    // Clear also makes the list count as known, so that Save writes it without a Load before. A
    // list neither loaded nor cleared is not saved.
    history.Clear();
  }

  // Bound once, when the fixture is built. After DestroyInstance it no longer stands for the live
  // manager, so tests that destroy it must call GetInstance again.
  CHistoryManager& history = *CHistoryManager::GetInstance();

  // The whole location is reset first, so no inRoom flag or room address from an earlier EnterRoom
  // is left in it. The entered city ends up at index 0.
  void EnterCity(int id, const wchar_t* name, bool adult = false) {
    location = {};
    location.cityId = id;
    location.displayName = name;
    location.adult = adult;
    targetCityId = id;
    history.AddCurrentCity();
  }
  void EnterRoom(const wchar_t* address, const wchar_t* name, bool adult = false) {
    location = {};
    location.inRoom = true;
    location.roomAddress = address;
    location.displayName = name;
    location.adult = adult;
    history.AddCurrentCity();
  }
  // Lists the newest entry first. A space follows the last name too, so expected strings end in a
  // space.
  std::string Names() const {
    std::string out;
    for (std::size_t i = 0; i < history.GetCityCount(); ++i)
      out += vektest::Narrow(history.GetCity(i)->GetDisplayName().GetString()) + " ";
    return out;
  }
  // A failed ASSERT_TRUE leaves this helper but not the test that called it.
  void AddUniverseCity(int id) {
    CUniverseCity city;
    city.CityId = id;
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  }
};

// The names hold &, <, > and both kinds of quote, so the escaping is compared with the golden file
// as well.
TEST_F(HistoryTest, ScriptedVisitsGiveTheGoldenFileAndLoadBackTheSameList) {
  EnterCity(1000, L"Main & <Street>");
  history.DoAddPlace(L"Bob's \"shop\"", L"", 7);
  history.DoAddPlace(L"Wall 9", L"", 9);
  EnterRoom(L"http://rooms.example/a?x=1&y=2", L"Room 'A'", true);
  history.DoAddPlace(L"Inside", L"", 3);
  EnterCity(2000, L"Second");
  history.Save();

  const std::wstring path = CHistoryManager::HistoryFilePath();
  const std::string written = vektest::ReadFile(plat::NativePath(path));
  EXPECT_EQ(written, vektest::ReadFile(vektest::FixturePath("dialogs/MyPlacesHistory.xml")));

  // Read back through the program's parser, as at start-up.
  for (int id : {1000, 2000}) AddUniverseCity(id);
  CHistoryManager::DestroyInstance();
  CHistoryManager& loaded = *CHistoryManager::GetInstance();
  loaded.Load();
  // The room was not added to the universe and still loads: only cities are looked up there.
  ASSERT_EQ(loaded.GetCityCount(), 3u);
  EXPECT_EQ(loaded.BuildFileText(), written);
  // Index 2 is city 1000, the first one entered. Wall 9 was visited after wall 7 and so stands at
  // place 0.
  EXPECT_EQ(loaded.GetCity(2)->GetPlaceCount(), 2u);
  EXPECT_EQ(*loaded.GetCity(2)->GetPlaceName(0), CString(L"Wall 9"));
}

TEST_F(HistoryTest, ANewCityEvictsTheOldestAndAListedCityMovesUpWithoutEviction) {
  for (int i = 1; i <= 15; ++i) EnterCity(i, (L"C" + std::to_wstring(i)).c_str());
  EXPECT_EQ(history.GetCityCount(), 15u);
  // C5 is already listed, so it moves to the front and the count stays at the limit of 15.
  EnterCity(5, L"C5");
  EXPECT_EQ(history.GetCityCount(), 15u);
  EXPECT_EQ(Names(), "C5 C15 C14 C13 C12 C11 C10 C9 C8 C7 C6 C4 C3 C2 C1 ");
  // C16 is new and the list is full, so the last entry, C1, drops out.
  EnterCity(16, L"C16");
  EXPECT_EQ(Names(), "C16 C5 C15 C14 C13 C12 C11 C10 C9 C8 C7 C6 C4 C3 C2 ");
  // Sort orders start at 1 and follow the position, also after moves and evictions.
  for (std::size_t i = 0; i < history.GetCityCount(); ++i) EXPECT_EQ(history.GetCity(i)->GetSortOrder(), i + 1);
}

TEST_F(HistoryTest, WithAdultOffAnAdultEntryBehindTheFirstGoesBeforeTheOldest) {
  EnterCity(100, L"Old");
  EnterCity(101, L"AdultOld", true);
  for (int i = 1; i <= 12; ++i) EnterCity(i, (L"C" + std::to_wstring(i)).c_str());
  // Old, AdultOld, C1 to C12 and AdultNew make 15 entries, so the next new city forces one out.
  EnterCity(102, L"AdultNew", true);
  ASSERT_EQ(history.GetCityCount(), 15u);
  EnterCity(200, L"Fresh");
  // The first entry (AdultNew, now second) is not the first any more: the last adult goes.
  EXPECT_EQ(Names(), "Fresh AdultNew C12 C11 C10 C9 C8 C7 C6 C5 C4 C3 C2 C1 Old ");
  // AdultNew is now the one adult entry and goes, although Old has been listed for longer.
  EnterCity(201, L"Fresh2");
  EXPECT_EQ(Names(), "Fresh2 Fresh C12 C11 C10 C9 C8 C7 C6 C5 C4 C3 C2 C1 Old ");
  settings.SetAdult(true);
  // With adult entries allowed, age alone decides: Adult3 pushes out Old, then Fresh3 pushes out
  // C1.
  EnterCity(300, L"Adult3", true);
  EnterCity(202, L"Fresh3");
  EXPECT_EQ(Names(), "Fresh3 Adult3 Fresh2 Fresh C12 C11 C10 C9 C8 C7 C6 C5 C4 C3 C2 ");
}

TEST_F(HistoryTest, LimitsBelowOneCountAsOneAndAnEmptyListLosesNothing) {
  // Zero and a negative limit both act as 1, for cities as well as for walls.
  history.SetLimits(0, -3);
  EnterCity(1, L"A");
  history.DoAddPlace(L"w1", L"", 1);
  history.DoAddPlace(L"w2", L"", 2);
  EnterCity(2, L"B");
  EXPECT_EQ(Names(), "B ");
  ASSERT_EQ(history.GetCityCount(), 1u);
  history.DoAddPlace(L"w3", L"", 3);
  EXPECT_EQ(history.GetCity(0)->GetPlaceCount(), 1u);
}

TEST_F(HistoryTest, AWallVisitedTwiceKeepsOneItemMovedUpAndRenamed) {
  EnterCity(1, L"A");
  history.DoAddPlace(L"first", L"", 10);
  history.DoAddPlace(L"second", L"", 20);
  // An empty name keeps the stored one: wall 10 moves to the front and is still called "first".
  history.DoAddPlace(L"", L"", 10);
  const CHistoryCity& city = *history.GetCity(0);
  ASSERT_EQ(city.GetPlaceCount(), 2u);
  EXPECT_EQ(*city.GetPlaceQuadId(0), 10);
  EXPECT_EQ(*city.GetPlaceName(0), CString(L"first"));
  history.DoAddPlace(L"renamed", L"", 20);
  EXPECT_EQ(*city.GetPlaceName(0), CString(L"renamed"));
  EXPECT_EQ(city.GetPlaces()[0].GetSortOrder(), 1u);
  EXPECT_EQ(city.GetPlaces()[1].GetSortOrder(), 2u);
  // With two walls the valid indexes are 0 and 1; an index past the end gives null.
  EXPECT_EQ(city.GetPlaceName(2), nullptr);
}

TEST_F(HistoryTest, MenuShowsSingleAmpersandsHeadersAndHidesAdultEntries) {
  EnterCity(1000, L"Fish & Chips");
  history.DoAddPlace(L"R&D wall", L"", 4);
  EnterCity(2000, L"Adult city", true);
  EnterCity(3000, L"Third");
  // The adult city is hidden but stays in the list. In the dump below, the newest city offers the
  // return to the start point and an older one a Goto. The gap at 54022 falls where the adult city
  // was entered.
  EXPECT_EQ(history.GetListedCount(), 2);
  // Command ids come from the pool in order of use.
  EXPECT_EQ(Dump(HistoryMenu()),
            "Third @0\n"
            "  Return to start point #54023 @0\n"
            "Fish && Chips @1\n"
            "  Goto Fish && Chips #54020 @0\n"
            "  R&&D wall #54021 @0\n");
  // While a load is pending, the first city also gets a Goto in place of the return to the start
  // point.
  loadPending = true;
  history.RebuildMenu();
  EXPECT_EQ(plat::MenuItemText(GetSubMenu(HistoryMenu(), 0), 0), L"Goto Third");
  settings.SetAdult(true);
  history.RebuildMenu();
  EXPECT_EQ(history.GetListedCount(), 3);
  EXPECT_EQ(plat::MenuItemText(HistoryMenu(), 1), L"Adult city");

  // The start values differ from the expected ones, so an output left unset would fail the checks.
  int cityId = 0, quadId = -1;
  CString address, tip;
  bool adult = true;
  EXPECT_TRUE(history.FindCommand(54021, cityId, address, quadId, adult));
  EXPECT_EQ(cityId, 1000);
  EXPECT_EQ(quadId, 4);
  EXPECT_FALSE(adult);
  EXPECT_FALSE(history.FindCommand(60000, cityId, address, quadId, adult));
  // Tips keep the single ampersand; doubling it is for menu text, where a lone one marks the
  // access key.
  EXPECT_TRUE(history.GetMenuTipByCommand(54020, tip));
  EXPECT_EQ(tip, CString(L"Goto Fish & Chips"));
  // The menu tooltip hook reads the same tip.
  EXPECT_TRUE(GetBookmarkMenuTip(54020, tip));
  EXPECT_EQ(tip, CString(L"Goto Fish & Chips"));
  EXPECT_FALSE(history.GetMenuTipByCommand(54021, tip));
}

TEST_F(HistoryTest, CommandsGoBackToThePool) {
  EnterCity(1, L"A");
  history.DoAddPlace(L"w", L"", 1);
  history.Clear();
  EXPECT_EQ(pool->AcquireID()->GetID(), 54022u);  // 54020 and 54021 went to the end of the free list
  CHistoryManager::DestroyInstance();
}

TEST_F(HistoryTest, AfterClearTheMenuIsEmptyUntilTheNextWallVisitBringsTheCityBack) {
  EnterRoom(L"http://r.example/1", L"Room 1");
  EnterCity(7, L"Seven");
  history.DoAddPlace(L"w1", L"", 1);
  history.Clear();
  EXPECT_EQ(GetMenuItemCount(HistoryMenu()), 0);
  EXPECT_TRUE(history.IsEmpty());
  // The location is still city 7, so the wall visit lists that city again, with w2 alone. The room
  // and w1 stay gone.
  history.DoAddPlace(L"w2", L"", 2);
  ASSERT_EQ(history.GetCityCount(), 1u);
  EXPECT_EQ(history.GetCity(0)->GetCityId(), 7);
  EXPECT_EQ(Dump(HistoryMenu()).find("w2") != std::string::npos, true);
  EXPECT_EQ(history.GetCity(0)->GetPlaceCount(), 1u);
}

TEST_F(HistoryTest, AFileOfTwentyEntriesOfTwentyWallsLoadsAsFifteenOfFifteenWithoutUnknownCities) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<History Version=\"1\" Language=\"1\">\n";
  for (int i = 1; i <= 20; ++i) {
    text += "<HistoryItem SortOrder=\"" + std::to_string(i) + "\" DisplayName=\"C" + std::to_string(i) +
            "\" Type=\"1\" CityId=\"" + std::to_string(i) + "\" IsAdult=\"0\">\n";
    for (int q = 1; q <= 20; ++q)
      text += "<HistoryQuad SortOrder=\"" + std::to_string(q) + "\" QuadId=\"" + std::to_string(q) + "\"/>\n";
    text += "</HistoryItem>\n";
  }
  // This entry of type 5 stands last in the file, but its SortOrder 0 would put it first if it
  // were accepted.
  text += "<HistoryItem SortOrder=\"0\" DisplayName=\"Odd\" Type=\"5\" IsAdult=\"0\"></HistoryItem>\n</History>\n";
  for (int i = 1; i <= 20; ++i)
    if (i != 2) AddUniverseCity(i);
  ASSERT_TRUE(plat::CreateFolderTree(CHistoryManager::HistoryFolder()));
  vektest::WriteFile(plat::NativePath(CHistoryManager::HistoryFilePath()), text);
  history.Load();
  // Of the 19 known cities 1 and 3 to 16 remain. The unknown city 2 takes up none of the 15
  // places.
  ASSERT_EQ(history.GetCityCount(), 15u);
  EXPECT_EQ(history.GetCity(0)->GetCityId(), 1);
  EXPECT_EQ(history.GetCity(1)->GetCityId(), 3);  // city 2 is unknown to the universe
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(history.GetCity(i)->GetPlaceCount(), 15u);
}

// Fails as rename does, with errno set and -1 returned, and touches no file.
int FailingRename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

TEST_F(HistoryTest, ASaveWhoseRenameFailsLeavesThePreviousFileIntact) {
  EnterCity(1, L"Kept");
  history.Save();
  const std::string path = plat::NativePath(CHistoryManager::HistoryFilePath());
  const std::string before = vektest::ReadFile(path);
  ASSERT_NE(before.find("Kept"), std::string::npos);
  // Installed after the first save, so that one has really put its file in place.
  SetRenameFileForTest(&FailingRename);
  EnterCity(2, L"Lost");
  history.Save();
  EXPECT_EQ(vektest::ReadFile(path), before);
  // Both cities are made known, so Lost can be missing after the load only because it was not in
  // the file.
  AddUniverseCity(1);
  AddUniverseCity(2);
  CHistoryManager::DestroyInstance();
  CHistoryManager::GetInstance()->Load();
  ASSERT_EQ(CHistoryManager::GetInstance()->GetCityCount(), 1u);
  EXPECT_EQ(CHistoryManager::GetInstance()->GetCity(0)->GetDisplayName(), CString(L"Kept"));
}

TEST_F(HistoryTest, OnlyTheTemporaryFileLeftIsLoaded) {
  EnterCity(1, L"Temp");
  history.Save();
  const std::wstring path = CHistoryManager::HistoryFilePath();
  // Moving the finished file to the temporary name leaves the folder as if a save had stopped
  // before its rename.
  ASSERT_TRUE(plat::MoveFile(path, CHistoryManager::HistoryFolder() + L"MyPlacesHistory.ooo", true));
  AddUniverseCity(1);
  CHistoryManager::DestroyInstance();
  CHistoryManager::GetInstance()->Load();
  ASSERT_EQ(CHistoryManager::GetInstance()->GetCityCount(), 1u);
}

// Asked about before the universe came (the Preferences do) and saved at the close, a list never
// loaded would replace the user's history with an empty one.
TEST_F(HistoryTest, AListNeverLoadedIsNotSavedOverTheFile) {
  EnterCity(1, L"Kept");
  history.Save();
  const std::string path = plat::NativePath(CHistoryManager::HistoryFilePath());
  const std::string before = vektest::ReadFile(path);
  ASSERT_NE(before.find("Kept"), std::string::npos);
  CHistoryManager::DestroyInstance();
  EXPECT_TRUE(CHistoryManager::GetInstance()->IsEmpty());
  CHistoryManager::GetInstance()->Save();
  EXPECT_EQ(vektest::ReadFile(path), before);
  // Cleared by the user before it loaded, it is emptied on disk too.
  CHistoryManager::GetInstance()->Clear();
  // No Save was called after Clear, so Clear writes the emptied list itself.
  EXPECT_EQ(vektest::ReadFile(path).find("Kept"), std::string::npos);
}

}  // namespace
