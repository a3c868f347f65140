/*
 * Keeps the program-wide list of places, loads and saves the rooms in it, and builds the two
 * bookmark menus from it. Saved rooms and city items share the list and differ by one flag bit:
 * only rooms are written to the file, and a rebuild throws the city items away and makes them
 * again. RebuildBookmarkMenus sets the order: empty the menus, keep the cities' commands, drop
 * their entries, then fill both menus, where listing a city also adds it to the list. A menu pick
 * finds its way back through FindByCommand, so the list must hold the same command as the menu
 * item.
 */
#include "dialogs/my_places.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/reuse_id.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/vek_xml_parser.h"
#include "core/xml_utils.h"
#include "dialogs/bookmark_services.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/replace_file.h"
#include "dialogs/xml_attributes.h"
#include "net/universe.h"
#include "platform/fs/fs.h"

namespace {

// Loading and saving both pass this name on, so they have to agree on it.
constexpr const wchar_t* kMyPlacesTempName = L"MyPlaces.ooo";

// In menu text a single ampersand marks the next character as the access key and is not shown
// itself, so names are escaped before they go into a menu.
CString PlaceAmpersands(const CString& text) {
  CString out;
  EscapeAmpersands(text, out);
  return out;
}

// The key under which the LanguageData of cities and groups is searched.
std::int32_t UserLanguage() {
  return static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
}

bool AdultAllowed() { return CVekSettings::GetInstance()->IsAdult(); }

// MIIM_DATA limits the change to the item's data, leaving its text, command and state alone. TRUE
// makes `position` a zero-based position, not a command id.
void SetItemData(HMENU menu, UINT position, ULONG_PTR data) {
  MENUITEMINFOW info;
  info.fMask = MIIM_DATA;
  info.dwItemData = data;
  SetMenuItemInfoW(menu, position, TRUE, &info);
}

// The top-level menu of the menu bar whose first item has that command.
HMENU FindMenuByFirstItem(HMENU bar, UINT firstId) {
  if (!bar) return nullptr;
  const int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    const HMENU sub = GetSubMenu(bar, i);
    // Bar items without a drop-down and empty drop-downs are passed over. A menu is known only by
    // its first item, so that item has to survive each rebuild.
    if (sub && GetMenuItemCount(sub) > 0 && GetMenuItemID(sub, 0) == firstId) return sub;
  }
  return nullptr;
}

const CCityFolder* FindGroup(std::int32_t id) {
  const auto& folders = CUniverse::GetInstance()->GetCityFolders();
  const auto it = folders.find(id);
  return it == folders.end() ? nullptr : &it->second;
}

// A group counts when it or some group below it has a listable city: group 5 with no cities of its
// own passes if its child 7 has one. `seen` is shared by the whole search, so each group is
// examined at most once and a ring of parents ends. An adult group that may not be shown ends the
// search of its branch at once.
bool IsGroupListableGuarded(const CCityFolder& group, std::set<std::int32_t>& seen) {
  if (!seen.insert(group.FolderId).second) return false;  // a folder that is its own ancestor
  if (group.IsAdult && !AdultAllowed()) return false;
  for (const auto& [cityId, entry] : group.Entries)
    if (IsCityListable(cityId, &entry)) return true;
  for (const auto& [id, child] : CUniverse::GetInstance()->GetCityFolders())
    if (child.ParentFolderId == group.FolderId && id != group.FolderId && IsGroupListableGuarded(child, seen))
      return true;
  return false;
}

// One popup made during a build. The table of these finds the menu for a parent group, tells which
// groups are already placed, and serves as the work list of levels still to fill.
struct GroupMenu {
  std::int32_t groupId;
  HMENU menu;
  bool expanded;
};

// The commands of the cities listed before a rebuild, by city.
using KeptCommands = std::multimap<int, boost::shared_ptr<CReuseID>>;

// Appends one level of the menu. Groups get an empty popup and a table row to be filled later;
// cities get a menu item and an entry in the places list. `kept` shrinks as commands are reused.
void InsertCitiesMenuLevel(HMENU cities, std::vector<CMyPlaceMenuItem>& items, std::vector<GroupMenu>& table,
                           KeptCommands& kept) {
  // Items with equal positions stay in the order they were collected, which is groups first, then
  // cities.
  std::stable_sort(items.begin(), items.end(),
                   [](const CMyPlaceMenuItem& a, const CMyPlaceMenuItem& b) { return a.position < b.position; });
  MyPlacesList& list = *MyPlacesList::GetInstance();
  for (const CMyPlaceMenuItem& item : items) {
    // Items of parent 0, or of a parent with no row in the table, land in the top menu.
    HMENU menu = cities;
    for (const GroupMenu& g : table)
      if (item.parentGroupId != 0 && g.groupId == item.parentGroupId) menu = g.menu;
    if (item.separator) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const CString text = PlaceAmpersands(item.name);
    if (item.isGroup) {
      const HMENU sub = CreatePopupMenu();
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.GetString());
      // The item just appended is the last one, hence count minus one. Group items store their
      // group id here, city items their city id.
      SetItemData(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), static_cast<ULONG_PTR>(item.groupId));
      table.push_back({item.groupId, sub, false});
    } else {
      CMyPlace place;
      place.displayName = item.name;
      place.sortOrder = static_cast<std::uint32_t>(item.position);
      place.cityId = item.cityId;
      // Without the saved-room bit this is a city item: it is not written to the file, and
      // RemoveCityMenuEntries drops it at the next rebuild.
      place.flags = 0;
      place.id = list.nextId++;
      // Each kept command is handed out once and then erased. A city listed in two groups thus
      // gets two different commands, which is also why KeptCommands is a multimap.
      if (const auto previous = kept.find(item.cityId); previous != kept.end()) {
        place.menuCommand = previous->second;
        kept.erase(previous);
      } else {
        place.menuCommand = AcquireMenuCommand();
      }
      // The list takes a copy that shares menuCommand, so the command stays held after the local
      // `place` is gone.
      AddMyPlace(&place);
      AppendMenuW(menu, MF_STRING, place.GetMenuCommandId(), text.GetString());
      SetItemData(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), static_cast<ULONG_PTR>(item.cityId));
    }
  }
}

// Cities follow the groups of their level.
void AppendCityItems(std::vector<CMyPlaceMenuItem>& items, const std::map<std::int32_t, CCityEntry>& entries,
                     std::int32_t parent) {
  // City positions are shifted by the largest group position. With groups at 1 and 4, cities at 0
  // and 2 become 4 and 6; the tie at 4 is settled by the stable sort in favour of the group. With
  // no groups nothing is shifted.
  int largestGroupPosition = 0;
  for (const CMyPlaceMenuItem& item : items)
    if (item.isGroup) largestGroupPosition = std::max(largestGroupPosition, item.position);
  for (const auto& [cityId, entry] : entries) {
    CMyPlaceMenuItem item;
    if (!MakeCityMenuItem(item, cityId, &entry)) continue;
    item.position += largestGroupPosition;
    // Set after MakeCityMenuItem, which resets the parent to 0.
    item.parentGroupId = parent;
    items.push_back(item);
  }
}

void AppendGroupItems(std::vector<CMyPlaceMenuItem>& items, std::int32_t parent, const std::vector<GroupMenu>& table) {
  for (const auto& [id, group] : CUniverse::GetInstance()->GetCityFolders()) {
    // A group named as its own parent is not placed inside itself.
    if (group.ParentFolderId != parent || (parent != 0 && id == parent)) continue;
    // A structured binding cannot be captured by every compiler this code meets: take a copy.
    const auto groupId = id;
    // A group that already has a popup is not added again. This is what ends the expansion in
    // BuildCitiesMenuKeeping when parents form a ring.
    if (std::any_of(table.begin(), table.end(), [&](const GroupMenu& g) { return g.groupId == groupId; })) continue;
    CMyPlaceMenuItem item;
    if (MakeGroupMenuItem(item, &group)) items.push_back(item);
  }
}

}  // namespace

UINT CMyPlace::GetMenuCommandId() const { return menuCommand ? menuCommand->GetID() : 0; }

void MyPlacesList::SortBySortOrder() {
  std::stable_sort(places.begin(), places.end(),
                   [](const CMyPlace& a, const CMyPlace& b) { return a.sortOrder < b.sortOrder; });
}

void MyPlacesList::SortByName() {
  std::stable_sort(places.begin(), places.end(), [](const CMyPlace& a, const CMyPlace& b) {
    return a.displayName.CompareNoCase(b.displayName.GetString()) < 0;
  });
}

// The result points into `places` and holds only until the list is next changed or sorted.
const CMyPlace* MyPlacesList::FindByCommand(UINT command) const {
  // GetMenuCommandId gives 0 for a place without a command, so a search for 0 would otherwise
  // return some such place.
  if (command == 0) return nullptr;
  for (const CMyPlace& place : places)
    if (place.GetMenuCommandId() == command) return &place;
  return nullptr;
}

void AddMyPlace(const CMyPlace* place) {
  if (!place) return;
  MyPlacesList& list = *MyPlacesList::GetInstance();
  // Copied before the list grows, so `place` may itself point into the list. A duplicate is marked
  // but still added: the same place added twice gives flags 0 and 1.
  CMyPlace copy = *place;
  copy.duplicate = std::any_of(list.places.begin(), list.places.end(), [&](const CMyPlace& p) {
                     return p.cityId == place->cityId && p.address == place->address &&
                            p.displayName == place->displayName;
                   })
                       ? 1
                       : 0;
  list.places.push_back(std::move(copy));
}

void AddMyPlaceFromCity(const CString& name, const CString& link, int cityId, int value, bool adult) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  CMyPlace place;
  place.displayName = name;
  place.address = link;
  place.cityId = cityId;
  place.sortOrder = static_cast<std::uint32_t>(value);
  // The saved-room bit stays clear, so this entry is treated as a city item and not as a bookmark.
  place.flags = adult ? kMyPlaceAdult : 0;
  // Places added later are numbered after every city's, not into them.
  list.maxSortOrder = std::max(list.maxSortOrder, place.sortOrder);
  place.id = list.nextId++;
  AddMyPlace(&place);
}

void AddMyPlaceFromXml(const CMyPlace& place) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  list.maxSortOrder = std::max(list.maxSortOrder, place.sortOrder);
  AddMyPlace(&place);
}

// BuildMyPlacesFileText does not look at the removal mark, so marked rooms are still written until
// this has run.
void CompactMyPlaces() {
  std::erase_if(MyPlacesList::GetInstance()->places, [](const CMyPlace& p) { return p.IsMarkedForRemoval(); });
}

// Numbering restarts after the largest id left: with rooms 3 and 7 the next id is 8, with none it
// is 1. Repeated rebuilds therefore do not drive the ids ever higher.
void RemoveCityMenuEntries() {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  std::erase_if(list.places, [](const CMyPlace& p) { return !p.IsSavedRoom(); });
  int largest = 0;
  for (const CMyPlace& place : list.places) largest = std::max(largest, place.id);
  list.nextId = largest + 1;
}

std::wstring MyPlacesFilePath() { return CVekSettings::GetInstance()->GetText(VS_MyPlacesPath).GetString(); }

// Nothing here empties the list first, so what is read adds to the places already there. Without a
// user folder there is no temporary path, and the main path is passed in both places.
void LoadMyPlaces() {
  const std::wstring path = MyPlacesFilePath();
  if (path.empty()) return;
  CString folder;
  std::wstring temp;
  if (CVekSettings::GetUserProductFolder(folder, false)) temp = std::wstring(folder.GetString()) + kMyPlacesTempName;
  const std::wstring toRead = PathToRead(path, temp.empty() ? path : temp);
  if (toRead.empty()) return;
  (void)ReadUserFileOrSetAside(toRead);
}

std::string BuildMyPlacesFileText() {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  list.SortBySortOrder();
  // Written as text on Windows: every line ends in CR LF.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n <!DOCTYPE MyPlaces>\r\n";
  out += "<MyPlace Version=\"1\" Language=\"1\">\r\n<MyPlaceLabelList>\r\n";
  for (const CMyPlace& place : list.places) {
    // City items are left out; they are made anew from the universe. Ids, menu commands and
    // duplicate flags of rooms are not written either.
    if (!place.IsSavedRoom()) continue;
    out += "<MyPlaceLabel";
    AppendXmlNumberAttribute(out, "SortOrder", std::to_string(place.sortOrder));
    AppendXmlNumberAttribute(out, "CityId", std::to_string(place.cityId));
    AppendXmlNumberAttribute(out, "Popularity", std::to_string(place.popularity));
    // Empty texts get no attribute at all, while the numbers are written even when they are 0.
    if (!place.displayName.IsEmpty()) AppendXmlTextAttribute(out, "DisplayName", place.displayName);
    if (!place.address.IsEmpty()) AppendXmlTextAttribute(out, "URL", place.address);
    AppendXmlNumberAttribute(out, "Flags", std::to_string(place.flags));
    out += "/>\r\n";
  }
  out += "</MyPlaceLabelList>\r\n</MyPlace>\r\n";
  return out;
}

// Gives up before touching any file when there is no user folder or no configured path.
void SaveMyPlaces() {
  CString folder;
  if (!CVekSettings::GetUserProductFolder(folder, true) || folder.IsEmpty()) return;
  const std::wstring path = MyPlacesFilePath();
  if (path.empty()) return;
  (void)WriteFileReplacing(path, std::wstring(folder.GetString()) + kMyPlacesTempName, BuildMyPlacesFileText());
}

void AppendSavedRoomsMenu(HMENU rooms) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  list.SortBySortOrder();
  // The fixed items take positions 0 to 6, so the separator goes to 7 and the first room (b = 1)
  // to 8.
  InsertMenuW(rooms, kRoomsMenuFixedItems, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  const CString prefix = DialogStringById(kAdultPrefixStringId);
  const bool adultAllowed = AdultAllowed();
  UINT b = 1;
  for (CMyPlace& place : list.places) {
    if (!place.IsSavedRoom() || place.IsMarkedForRemoval()) continue;
    // A hidden room does not advance `b`, so the positions of the shown ones have no gaps.
    if (place.IsAdult() && !adultAllowed) continue;
    CString text = place.IsAdult() ? prefix : CString();
    text += PlaceAmpersands(place.displayName);
    // A room listed before keeps its command (see RebuildBookmarkMenus).
    if (!place.menuCommand) place.menuCommand = AcquireMenuCommand();
    InsertMenuW(rooms, b + kRoomsMenuFixedItems, MF_BYPOSITION | MF_STRING, place.GetMenuCommandId(), text.GetString());
    // The data is not the bare sort order: the second listed room with sort order 5 stores 2 + 5 =
    // 7.
    SetItemData(rooms, b + kRoomsMenuFixedItems, b + place.sortOrder);
    ++b;
  }
  // The greyed placeholder carries command 0, which FindByCommand never matches.
  if (b == 1)
    InsertMenuW(rooms, 1 + kRoomsMenuFixedItems, MF_BYPOSITION | MF_STRING | MF_GRAYED, 0,
                DialogTextByIndex(kNoSavedRoomsText).GetString());
  EnableMenuItem(rooms, ID_SORT_ROOM_BOOKMARKS, MF_BYCOMMAND | (b > 1 ? MF_ENABLED : MF_GRAYED));
}

bool IsCityListable(int cityId, const CCityEntry* entry) {
  const CUniverse& universe = *CUniverse::GetInstance();
  if (!universe.HasCity(cityId)) return false;
  CString name;
  // A record in the user's language that is marked available.
  if (!universe.GetCityDisplayName(cityId, name)) return false;
  if (universe.IsGatedCity(cityId) && !AdultAllowed()) return false;
  return entry && entry->LanguageData.count(UserLanguage()) != 0;
}

// The kind and id fields are reset before the test, so after a false return they are changed while
// name and position are not.
bool MakeCityMenuItem(CMyPlaceMenuItem& item, int cityId, const CCityEntry* entry) {
  item.cityId = cityId;
  item.isGroup = 0;
  item.groupId = 0;
  item.parentGroupId = 0;
  if (!IsCityListable(cityId, entry)) return false;
  const CUniverse& universe = *CUniverse::GetInstance();
  (void)universe.GetCityDisplayName(cityId, item.name);
  (void)universe.GetCityDescription(cityId, item.tooltip);
  // `at` finds its key because IsCityListable has already required an entry with data in this
  // language.
  const CCityEntryLanguageData& data = entry->LanguageData.at(UserLanguage());
  item.position = data.SortOrder;
  item.separator = data.IsSeparator ? 1 : 0;
  return true;
}

bool IsGroupListable(const CCityFolder& group) {
  std::set<std::int32_t> seen;
  return IsGroupListableGuarded(group, seen);
}

bool MakeGroupMenuItem(CMyPlaceMenuItem& item, const CCityFolder* group) {
  if (!group || !IsGroupListable(*group)) return false;
  const auto data = group->LanguageData.find(UserLanguage());
  // A group without a text in the user's language gets no popup. As only groups with a popup are
  // expanded, the groups below it stay out of the menu too.
  if (data == group->LanguageData.end()) return false;
  item.isGroup = 1;
  item.cityId = 0;
  item.groupId = group->FolderId;
  item.parentGroupId = group->ParentFolderId;
  item.position = data->second.SortOrder;
  item.separator = data->second.IsSeparator ? 1 : 0;
  item.name = data->second.DisplayName;
  item.tooltip = data->second.Description;
  return true;
}

// Fills the menu level by level: the top first, then each popup in the order it was made, until
// every row of the table is expanded.
static void BuildCitiesMenuKeeping(HMENU cities, KeptCommands& kept) {
  std::vector<GroupMenu> table;
  std::vector<CMyPlaceMenuItem> level;
  AppendGroupItems(level, 0, table);
  AppendCityItems(level, CUniverse::GetInstance()->GetCityEntries(), 0);
  InsertCitiesMenuLevel(cities, level, table, kept);
  for (;;) {
    const auto next = std::find_if(table.begin(), table.end(), [](const GroupMenu& g) { return !g.expanded; });
    if (next == table.end()) break;
    // Marked, and its id copied, before the next level is inserted: that adds rows to the table
    // and may move it, leaving `next` invalid.
    next->expanded = true;
    const std::int32_t groupId = next->groupId;
    const CCityFolder* group = FindGroup(groupId);
    level.clear();
    AppendGroupItems(level, groupId, table);
    if (group) AppendCityItems(level, group->Entries, groupId);
    InsertCitiesMenuLevel(cities, level, table, kept);
  }
}

// With no kept commands each city gets a new one. Neither the menu nor the old city entries are
// cleared here.
void BuildCitiesMenu(HMENU cities) {
  KeptCommands none;
  BuildCitiesMenuKeeping(cities, none);
}

void RebuildBookmarkMenus() {
  const HMENU bar = BookmarkMainMenu();
  const HMENU cities = FindMenuByFirstItem(bar, ID_GOTO_RANDOM_CITY);
  const HMENU rooms = FindMenuByFirstItem(bar, ID_GO_HOME);
  // Item 0 stays, since FindMenuByFirstItem recognises the menu by it. Each deletion moves the
  // rest up, so position 1 is deleted again and again.
  if (cities)
    while (GetMenuItemCount(cities) >= 2) DeleteMenu(cities, 1, MF_BYPOSITION);
  if (rooms)
    while (GetMenuItemCount(rooms) > kRoomsMenuFixedItems) DeleteMenu(rooms, kRoomsMenuFixedItems, MF_BYPOSITION);
  // A city listed again keeps its command: a rebuild follows every city entry, and a pick the
  // menu posted just before it would otherwise name a command that no place holds any more.
  KeptCommands kept;
  for (const CMyPlace& place : MyPlacesList::GetInstance()->places)
    if (!place.IsSavedRoom() && place.menuCommand) kept.emplace(place.cityId, place.menuCommand);
  // Comes after the commands are kept, because erasing the entries releases their own hold on
  // them. It runs even when a menu was not found.
  RemoveCityMenuEntries();
  if (cities && rooms) {
    AppendSavedRoomsMenu(rooms);
    BuildCitiesMenuKeeping(cities, kept);
  }
  // Last, because AppendSavedRoomsMenu puts the list in sort order.
  MyPlacesList::GetInstance()->SortByName();
}

// A saved room has a city id as well, but yields 0 so that its command is not taken for a city's.
int GetMenuItemCityId(UINT command) {
  const CMyPlace* place = MyPlacesList::GetInstance()->FindByCommand(command);
  return place && !place->IsSavedRoom() ? place->cityId : 0;
}
