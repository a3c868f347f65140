/*
 * Checks the saved rooms and the two bookmark menus built from them and from the city universe,
 * then the file the rooms are saved to and the dialogs that add, rename, move and delete them.
 * Rooms and listed cities share one list: a menu rebuild replaces the city items, while saving
 * writes the rooms alone. Menu commands are handed out from 54020 on and stay with what they name
 * across rebuilds. The dialog tests queue scripted steps first and then open the dialog, which
 * runs those steps while it is modal.
 */
#include "dialogs/my_places.h"

#include "dialogs/menu_tips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/fs/fs.h"
#include "platform/time/time.h"
#include "platform/ui/tree_view.h"
#include "tests/dialogs/bookmark_fixture.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/test_support.h"

namespace {

using vektest::Dump;

class MyPlacesTest : public vektest::BookmarkFixture {
protected:
  // Bound once when the fixture is built, so it must not be used after a test destroys the list
  // instance.
  MyPlacesList& list = *MyPlacesList::GetInstance();

  // Builds a room without adding it to the list. The order argument is the room's sort order,
  // which the organize functions take to pick a room.
  static CMyPlace Room(const wchar_t* name, const wchar_t* url, std::uint32_t order, int flags, int popularity = 0) {
    CMyPlace p;
    p.displayName = name;
    p.address = url;
    p.sortOrder = order;
    p.flags = flags;
    p.popularity = popularity;
    return p;
  }

  // The helpers that use ASSERT_TRUE must return void, because the macro leaves the function it
  // stands in with a plain return. It ends the helper, not the test that called it.
  static void City(int id, const wchar_t* name, bool adult = false) {
    CUniverseCity city;
    city.CityId = id;
    city.GatedType = adult ? 1 : 0;
    CCityLanguageData data;
    data.Language = 1033;
    data.IsValid = true;
    data.DisplayName = name;
    data.Description = L"tip";
    city.AddLanguageData(data);
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(city));
  }
  // Files the city in the folder that is open at the time, or at the top level when none is, so
  // the place of the call decides where the city is listed.
  static void Entry(int cityId, int position, bool separator = false) {
    CCityEntry entry;
    entry.CityId = cityId;
    entry.AddLanguageData({1033, position, separator});
    ASSERT_TRUE(CUniverse::GetInstance()->AddCityEntry(entry));
  }
  static void Group(int id, int parent, const wchar_t* name, int position, bool separator,
                    std::initializer_list<std::pair<int, int>> cities) {
    CCityFolder folder;
    folder.FolderId = id;
    folder.ParentFolderId = parent;
    CUniverse& u = *CUniverse::GetInstance();
    // The folder stays open until EndCityFolder, and the entries added in between become its
    // cities. Nesting comes from the parent id instead: a child group is added after its parent
    // has been closed, and parent 0 means the top level.
    u.BeginCityFolder(folder);
    CCityFolderLanguageData data;
    data.Language = 1033;
    data.SortOrder = position;
    data.IsSeparator = separator;
    data.DisplayName = name;
    ASSERT_TRUE(u.AddCityFolderLanguageData(data));
    for (const auto& [city, pos] : cities) Entry(city, pos);
    u.EndCityFolder();
  }
  // Top level: Europe, Adults (only an adult city), Alpha, Beta & Co after a separator; Europe
  // holds Gamma and the group North (after a separator), which holds Delta.
  static void Universe() {
    City(10, L"Alpha");
    City(20, L"Beta & Co");
    City(30, L"Gated", true);
    City(40, L"Gamma");
    City(50, L"Delta");
    City(60, L"Nowhere");  // in no entry: never listed
    // Positions are counted separately for groups and for cities: Europe and Alpha both have
    // position 1, and the menu shows the groups of a level before its cities.
    Group(1, 0, L"Europe", 1, false, {{40, 1}});
    Group(2, 1, L"North", 1, true, {{50, 1}});
    Group(3, 0, L"Adults", 2, false, {{30, 1}});
    Entry(10, 1);
    Entry(20, 2, true);
  }
};

TEST_F(MyPlacesTest, WithoutSavedRoomsTheRoomsMenuEndsWithTheGrayedNotice) {
  RebuildBookmarkMenus();
  // With no room to show, sorting is grayed and the notice carries command 0.
  EXPECT_EQ(Dump(RoomsMenu()),
            "Go home #50056 @0\nCreate room #50057 @0\nEdit my rooms #50058 @0\nMy screengrabs #50059 @0\n---\n"
            "Bookmark this room #50061 @0\nSort room bookmarks #50062 (grayed) @0\n---\nNo saved rooms #0 (grayed) @0\n");
}

TEST_F(MyPlacesTest, AdultRoomsShowWithTheirPrefixOnlyWhileAdultContentIsAllowed) {
  // The table is not in sort order: Tom & Jerry has 1, Club 2 and Gone 3. Gone is marked as
  // removed and shows in neither menu below.
  for (const CMyPlace& p : {Room(L"Club", L"http://c.example", 2, kMyPlaceSavedRoom | kMyPlaceAdult),
                            Room(L"Tom & Jerry", L"http://t.example", 1, kMyPlaceSavedRoom),
                            Room(L"Gone", L"http://g.example", 3, kMyPlaceSavedRoom | kMyPlaceRemoved)})
    AddMyPlaceFromXml(p);
  RebuildBookmarkMenus();
  const std::string fixed =
      "Go home #50056 @0\nCreate room #50057 @0\nEdit my rooms #50058 @0\nMy screengrabs #50059 @0\n---\n"
      "Bookmark this room #50061 @0\nSort room bookmarks #50062 @0\n---\n";
  // A single ampersand in a menu text would underline the next character, so the name's ampersand
  // is doubled for the menu.
  EXPECT_EQ(Dump(RoomsMenu()), fixed + "Tom && Jerry #54020 @2\n");
  settings.SetAdult(true);
  RebuildBookmarkMenus();
  // A room listed before keeps its command; one shown for the first time takes the next.
  EXPECT_EQ(Dump(RoomsMenu()), fixed + "Tom && Jerry #54020 @2\n[18+] Club #54021 @4\n");
  const CMyPlace* club = list.FindByCommand(54021);
  ASSERT_NE(club, nullptr);
  // The [18+] prefix belongs to the menu text only; the stored name stays as it was.
  EXPECT_EQ(club->displayName, CString(L"Club"));
  // A saved room's command names no city, which is reported as 0.
  EXPECT_EQ(GetMenuItemCityId(54021), 0);
}

TEST_F(MyPlacesTest, TheCitiesMenuIsBuiltLevelByLevelFromTheUniverse) {
  Universe();
  RebuildBookmarkMenus();
  // Commands are numbered level by level, not from top to bottom of the menu: Alpha and Beta take
  // 54020 and 54021, then Gamma in Europe 54022 and Delta in North 54023. Adults is left out
  // because its only city is hidden. The number after @ is the folder id for a group and the city
  // id for a city.
  EXPECT_EQ(Dump(CitiesMenu()),
            "Goto random city #50068 @0\n"
            "Europe @1\n"
            "  ---\n"
            "  North @2\n"
            "    Delta #54023 @50\n"
            "  Gamma #54022 @40\n"
            "Alpha #54020 @10\n"
            "---\n"
            "Beta && Co #54021 @20\n");
  EXPECT_EQ(GetMenuItemCityId(54023), 50);
  CString tip;
  EXPECT_TRUE(GetBookmarkMenuTip(54023, tip));  // the city's tip text
  EXPECT_EQ(tip, CString(L"tip"));
  EXPECT_EQ(GetMenuItemCityId(50068), 0);
  // A rebuild replaces the city items instead of adding to them.
  RebuildBookmarkMenus();
  // Four cities are listed: Alpha, Beta & Co, Gamma and Delta. Adding instead of replacing would
  // give eight.
  EXPECT_EQ(list.places.size(), 4u);
  settings.SetAdult(true);
  RebuildBookmarkMenus();
  const std::string dump = Dump(CitiesMenu());
  // The command is left open here; the match needs only the group with its city directly below.
  EXPECT_NE(dump.find("Adults @3\n  Gated #"), std::string::npos) << dump;
}

// A rebuild follows every city entry; a pick the menu posted just before it still names its city
// or room when it arrives.
TEST_F(MyPlacesTest, ARebuildKeepsTheCommandsOfWhatItListsAgain) {
  Universe();
  // The room takes 54020, so each city's command is one higher than in the test above: Alpha
  // 54021, Beta & Co 54022, Gamma 54023 and Delta 54024.
  AddMyPlaceFromXml(Room(L"Den", L"http://d.example", 1, kMyPlaceSavedRoom));
  RebuildBookmarkMenus();
  const std::string before = Dump(CitiesMenu());
  const auto room = std::find_if(list.places.begin(), list.places.end(), [](const CMyPlace& p) { return p.IsSavedRoom(); });
  ASSERT_NE(room, list.places.end());
  // The command is copied out before the rebuild, because the rebuild changes the list and the
  // iterator may not survive it.
  const UINT den = room->GetMenuCommandId();
  RebuildBookmarkMenus();
  EXPECT_EQ(Dump(CitiesMenu()), before);
  EXPECT_EQ(GetMenuItemCityId(54024), 50);
  EXPECT_EQ(GetMenuItemCityId(54023), 40);
  ASSERT_NE(list.FindByCommand(den), nullptr);
  EXPECT_EQ(list.FindByCommand(den)->displayName, CString(L"Den"));
  // A city shown for the first time takes a new command; the others keep theirs.
  settings.SetAdult(true);
  RebuildBookmarkMenus();
  const std::string dump = Dump(CitiesMenu());
  EXPECT_NE(dump.find("Alpha #54021 @10\n"), std::string::npos) << dump;
  // Gated takes 54025, the next number after Delta, although its group stands above Alpha in the
  // menu.
  EXPECT_NE(dump.find("Gated #54025 @30\n"), std::string::npos) << dump;
}

TEST_F(MyPlacesTest, TheFileHoldsSavedRoomsInSortOrderAndNeverCityItems) {
  Universe();
  // The names and addresses hold angle brackets, quotes and an ampersand, so the comparison also
  // covers how these are escaped. The rooms are added with sort orders 7, 3 and 9, so the file has
  // to reorder them.
  AddMyPlaceFromXml(Room(L"Second <2>", L"http://b.example/?a=1&b=2", 7, kMyPlaceSavedRoom, 12));
  AddMyPlaceFromXml(Room(L"First \"1\"", L"http://a.example/", 3, kMyPlaceSavedRoom | kMyPlaceAdult | 16));
  AddMyPlaceFromXml(Room(L"", L"http://noname.example/", 9, kMyPlaceSavedRoom));
  // The room with an empty name counts too: it holds the highest order, 9.
  EXPECT_EQ(list.maxSortOrder, 9u);
  // Puts the city items into the list before saving, so that the file comparison can show they are
  // left out.
  RebuildBookmarkMenus();
  SaveMyPlaces();
  const std::string written = vektest::ReadFile(plat::NativePath(MyPlacesFilePath()));
  EXPECT_EQ(written, vektest::ReadFile(vektest::FixturePath("dialogs/MyPlaces.xml")));

  // Read back through the program's parser.
  MyPlacesList::DestroyInstance();
  LoadMyPlaces();
  // A fresh instance is fetched because the fixture's reference belongs to the destroyed one. The
  // three rooms include the one without a name.
  EXPECT_EQ(MyPlacesList::GetInstance()->places.size(), 3u);
  EXPECT_EQ(BuildMyPlacesFileText(), written);
}

TEST_F(MyPlacesTest, DuplicatesAreFlaggedAndCompactionRemovesMarkedRooms) {
  const CMyPlace a = Room(L"A", L"http://a.example", 1, kMyPlaceSavedRoom);
  // Adding copies the room, so the same object can be added twice. The second copy is kept but
  // flagged as a duplicate, and a null pointer adds nothing.
  AddMyPlace(&a);
  AddMyPlace(&a);
  AddMyPlace(nullptr);
  ASSERT_EQ(list.places.size(), 2u);
  EXPECT_EQ(list.places[0].duplicate, 0);
  EXPECT_EQ(list.places[1].duplicate, 1);
  // The removed flag alone leaves the room in the list; compaction is what takes it out.
  list.places[1].flags |= kMyPlaceRemoved;
  CompactMyPlaces();
  EXPECT_EQ(list.places.size(), 1u);
}

TEST_F(MyPlacesTest, ASaveWhoseRenameFailsLeavesThePreviousFile) {
  AddMyPlaceFromXml(Room(L"Kept", L"http://k.example", 1, kMyPlaceSavedRoom));
  SaveMyPlaces();
  const std::string before = vektest::ReadFile(plat::NativePath(MyPlacesFilePath()));
  ASSERT_NE(before.find("Kept"), std::string::npos);
  // Stands in for the rename that puts a new file in place. With a nonzero result the save must
  // not have touched the old contents.
  SetRenameFileForTest([](const char*, const char*) { return -1; });
  AddMyPlaceFromXml(Room(L"Lost", L"http://l.example", 2, kMyPlaceSavedRoom));
  SaveMyPlaces();
  EXPECT_EQ(vektest::ReadFile(plat::NativePath(MyPlacesFilePath())), before);
}

}  // namespace

namespace {

class MyPlacesDialogTest : public MyPlacesTest {
protected:
  // The driver must exist before scoped, which is built from it and makes it answer the dialogs
  // the test opens.
  std::shared_ptr<vektest::DialogDriver> driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};

  // Answers dialog 221 with the button after checking its caption and name, typing `typed`.
  void Answer(const std::wstring& caption, const std::wstring& shownName, const wchar_t* typed, INT_PTR button) {
    // The step runs later, while the dialog is open, so it captures by value; references to the
    // arguments would dangle by then.
    driver->Then([=](HWND dialog, const plat::DialogRequest&) {
      wchar_t text[256] = {};
      GetWindowTextW(dialog, text, 256);
      EXPECT_EQ(std::wstring(text), caption);
      EXPECT_EQ(vektest::ItemText(dialog, IDC_MYPLACE_GROUP), L"Room name");
      EXPECT_EQ(vektest::ItemText(dialog, IDC_MYPLACE_NAME), shownName);
      plat::DialogAnswer answer{button, {}};
      // A null pointer leaves the name field alone, whereas an empty string clears it.
      if (typed) answer.values.texts[CString(L"1100")] = CString(typed);
      return answer;
    });
  }
  // Gives each room as name:sortOrder:flags in list order, with a space after each, so one string
  // covers both contents and order.
  std::string Rooms() const {
    std::string out;
    for (const CMyPlace& p : list.places)
      out += vektest::Narrow(p.displayName.GetString()) + ":" + std::to_string(p.sortOrder) + ":" +
             std::to_string(p.flags) + " ";
    return out;
  }
};

TEST_F(MyPlacesDialogTest, BookmarkingANewRoomAddsItAsASavedRoom) {
  location.inRoom = true;
  location.roomAddress = L"http://new.example";
  location.displayName = L"New room";
  location.adult = true;
  AddMyPlaceFromXml(Room(L"Old", L"http://old.example", 4, kMyPlaceSavedRoom));
  Answer(L"Add to rooms", L"New room", L"My new room", IDOK);
  EXPECT_EQ(ShowAddToMyPlacesDialog(), IDOK);
  // The new room takes the highest sort order plus one, 4 + 1 = 5. Its flags are 1 for a saved
  // room plus 2 for adult, which makes 3.
  EXPECT_EQ(Rooms(), "Old:4:1 My new room:5:3 ");
  EXPECT_NE(vektest::ReadFile(plat::NativePath(MyPlacesFilePath())).find("My new room"), std::string::npos);
}

TEST_F(MyPlacesDialogTest, AnExistingEntryOpensForRenamingAndCancelPutsItBackUnchanged) {
  location.inRoom = true;
  location.roomAddress = L"http://a.example";
  location.displayName = L"Shown name";
  AddMyPlaceFromXml(Room(L"Saved A", L"http://a.example", 2, kMyPlaceSavedRoom | 16, 7));
  AddMyPlaceFromXml(Room(L"B", L"http://b.example", 1, kMyPlaceSavedRoom));
  // The address already belongs to Saved A, so the dialog opens for renaming and offers the saved
  // name, not the location's display name.
  Answer(L"Rename Cities", L"Saved A", L"Typed", IDCANCEL);
  EXPECT_EQ(ShowAddToMyPlacesDialog(), IDCANCEL);
  // The entry comes back behind B, with its order and flags 1 + 16 = 17 intact.
  EXPECT_EQ(Rooms(), "B:1:1 Saved A:2:17 ");

  Answer(L"Rename Cities", L"Saved A", L"Renamed", IDOK);
  EXPECT_EQ(ShowAddToMyPlacesDialog(), IDOK);
  ASSERT_EQ(list.places.size(), 2u);
  list.SortBySortOrder();
  // A confirmed rename keeps the sort order and the popularity but drops the flag 16, which takes
  // 17 down to 1.
  EXPECT_EQ(Rooms(), "B:1:1 Renamed:2:1 ");
  EXPECT_EQ(list.places[1].popularity, 7);
}

TEST_F(MyPlacesDialogTest, AnEmptyNameKeepsTheDialogOpen) {
  location.roomAddress = L"http://x.example";
  location.inRoom = true;
  location.displayName = L"X";
  // OK with an empty name does not end the dialog: it comes up again with the empty name, and the
  // second step answers it.
  Answer(L"Add to rooms", L"X", L"", IDOK);
  Answer(L"Add to rooms", L"", L"Named", IDOK);
  EXPECT_EQ(ShowAddToMyPlacesDialog(), IDOK);
  EXPECT_EQ(driver->StepsLeft(), 0u);
  EXPECT_EQ(Rooms(), "Named:1:1 ");
}

// The functions take a sort order. A move exchanges the orders of two rooms with equal flags, and
// the list is then in the new order; rooms with other flags keep their places in between.
TEST_F(MyPlacesTest, MovesSwapOnlyWithRoomsOfTheSameFlags) {
  for (const CMyPlace& p : {Room(L"a", L"1", 1, 1), Room(L"x", L"2", 2, 3), Room(L"b", L"3", 3, 1),
                            Room(L"c", L"4", 4, 1), Room(L"y", L"5", 5, 3)})
    AddMyPlaceFromXml(p);
  auto order = [&] {
    std::string out;
    for (const CMyPlace& p : list.places) out += vektest::Narrow(p.displayName.GetString());
    return out;
  };
  EXPECT_FALSE(OrganizeRoomsMoveUp(1));  // the smallest of its flags
  EXPECT_EQ(order(), "axbcy");
  EXPECT_TRUE(OrganizeRoomsMoveUp(3));  // b passes x, whose flags differ, and swaps with a
  EXPECT_EQ(order(), "bxacy");
  EXPECT_TRUE(OrganizeRoomsMoveDown(2));  // x swaps with y
  EXPECT_EQ(order(), "byacx");
  EXPECT_FALSE(OrganizeRoomsMoveDown(5));
  EXPECT_TRUE(OrganizeRoomsDelete(4));
  EXPECT_EQ(order(), "byax");
  // Deleting does not renumber: x still has order 5 after c is gone, so nothing is left at 4.
  EXPECT_FALSE(OrganizeRoomsDelete(4));
}


// The children of the tree's root as "text:param" words, and the selected one's text.
std::string TreeChildren(HWND tree) {
  std::string out;
  // A null item ends the walk, so a root without children gives an empty string. The param of an
  // item is the room's sort order, which is why a hidden room leaves a gap in the numbers.
  const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
  for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    wchar_t text[64] = {};
    TVITEMW info;
    info.mask = TVIF_TEXT | TVIF_PARAM;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = 64;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    out += vektest::Narrow(text) + ":" + std::to_string(info.lParam) + " ";
  }
  return out;
}

// Clicks 4 pixels below the top of a row. Row 0 is the root, so the first room is row 1.
void ClickRow(HWND tree, int row) { SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, row * kTreeViewRowHeight + 4)); }

TEST_F(MyPlacesDialogTest, OrganizeRoomsDeletesAndMovesThroughTheTree) {
  for (const CMyPlace& p : {Room(L"a", L"1", 1, 1), Room(L"x", L"2", 2, 3), Room(L"b", L"3", 3, 1)})
    AddMyPlaceFromXml(p);
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    const HWND tree = GetDlgItem(dialog, IDC_ROOMS_TREE);
    const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    wchar_t text[32] = {};
    TVITEMW info;
    info.mask = TVIF_TEXT;
    info.hItem = root;
    info.pszText = text;
    info.cchTextMax = 32;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::wstring(text), L"Rooms");
    EXPECT_EQ(TreeChildren(tree), "a:1 b:3 ");  // the adult room stays hidden
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ROOMS_DELETE)));
    ClickRow(tree, 0);  // the root: still nothing to act on
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ROOMS_MOVE_UP)));
    ClickRow(tree, 2);  // "b"
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_ROOMS_MOVE_UP)));
    // b has order 3 and swaps with a, order 1, passing over the hidden x at 2.
    SendMessageW(dialog, WM_COMMAND, IDC_ROOMS_MOVE_UP, 0);
    EXPECT_EQ(TreeChildren(tree), "b:1 a:3 ");
    // The moved room stays selected: moving it up again changes nothing.
    SendMessageW(dialog, WM_COMMAND, IDC_ROOMS_MOVE_UP, 0);
    EXPECT_EQ(TreeChildren(tree), "b:1 a:3 ");
    ClickRow(tree, 2);  // "a"
    SendMessageW(dialog, WM_COMMAND, IDC_ROOMS_DELETE, 0);
    EXPECT_EQ(TreeChildren(tree), "b:1 ");
    // Deleting the selected room leaves nothing selected, so the button is disabled again.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_ROOMS_DELETE)));
    return plat::DialogAnswer{IDOK, {}};
  });
  EXPECT_EQ(ShowOrganizeRoomsDialog(), IDOK);
  EXPECT_EQ(Rooms(), "b:1:1 x:2:3 ");
  const std::string saved = vektest::ReadFile(plat::NativePath(MyPlacesFilePath()));
  // The names are searched with their quotes, since a bare letter would also match other text in
  // the file.
  EXPECT_NE(saved.find("\"b\""), std::string::npos);
  EXPECT_EQ(saved.find("\"a\""), std::string::npos);

  // Without OK the change stays in memory, and the file is not rewritten.
  settings.SetAdult(true);
  driver->Then([](HWND dialog, const plat::DialogRequest&) {
    const HWND tree = GetDlgItem(dialog, IDC_ROOMS_TREE);
    EXPECT_EQ(TreeChildren(tree), "b:1 x:2 ");
    ClickRow(tree, 2);
    SendMessageW(dialog, WM_COMMAND, IDC_ROOMS_DELETE, 0);
    return plat::DialogAnswer{IDCANCEL, {}};
  });
  EXPECT_EQ(ShowOrganizeRoomsDialog(), IDCANCEL);
  EXPECT_EQ(driver->StepsLeft(), 0u);
  // x is gone from memory although the dialog was cancelled; the next line shows the file still as
  // it was saved before.
  EXPECT_EQ(Rooms(), "b:1:1 ");
  EXPECT_EQ(vektest::ReadFile(plat::NativePath(MyPlacesFilePath())), saved);
}

TEST_F(MyPlacesDialogTest, ClearCacheAndHistoryEmptiesTheHistoryAndDropsRemovedRooms) {
  AddMyPlaceFromXml(Room(L"kept", L"1", 1, kMyPlaceSavedRoom));
  AddMyPlaceFromXml(Room(L"gone", L"2", 2, kMyPlaceSavedRoom | kMyPlaceRemoved));
  plat::ManualClock clock;
  // From here on the tick count comes from the manual clock, so the two seconds are measured on it
  // and not in real time.
  plat::ScopedClock useClock{clock};
  const ULONGLONG start = plat::TickCount64();
  EXPECT_TRUE(ClearCacheAndHistory());
  EXPECT_GE(plat::TickCount64() - start, 2000u);  // the wait box stood at least 2 s
  EXPECT_EQ(Rooms(), "kept:1:1 ");
  EXPECT_EQ(CHistoryManager::GetInstance()->GetListedCount(), 0);
  EXPECT_NE(vektest::ReadFile(plat::NativePath(MyPlacesFilePath())).find("kept"), std::string::npos);
}

}  // namespace
