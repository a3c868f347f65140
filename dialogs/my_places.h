// My Places: the user's saved rooms (room bookmarks), kept in the file named by the setting
// MyPlacesPath, and the city items of the "&Cities" menu, which exist only while the menus stand.
// Both live in one program-wide list. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/menu.h"

class CReuseID;

inline constexpr int kMyPlaceSavedRoom = 1;
inline constexpr int kMyPlaceAdult = 2;
inline constexpr int kMyPlaceRemoved = 4;

inline constexpr UINT ID_GOTO_RANDOM_CITY = 50068;
inline constexpr UINT ID_GO_HOME = 50056;
inline constexpr UINT ID_BOOKMARK_ROOM = 50061;
inline constexpr UINT ID_SORT_ROOM_BOOKMARKS = 50062;
inline constexpr UINT kAdultPrefixStringId = 62479;
inline constexpr int kNoSavedRoomsText = 137;
// The "Rooms" menu's own items stay; saved rooms follow them.
inline constexpr int kRoomsMenuFixedItems = 7;

struct CMyPlace {
  CString displayName;
  CString address;
  std::uint32_t sortOrder = 0;
  int cityId = 0;
  int flags = 0;
  int id = 0;
  int popularity = 0;
  boost::shared_ptr<CReuseID> menuCommand;
  BYTE duplicate = 0;

  UINT GetMenuCommandId() const;
  bool IsSavedRoom() const { return (flags & kMyPlaceSavedRoom) != 0; }
  bool IsAdult() const { return (flags & kMyPlaceAdult) != 0; }
  bool IsMarkedForRemoval() const { return (flags & kMyPlaceRemoved) != 0; }
};

struct CMyPlaceMenuItem {
  BYTE isGroup = 0;
  BYTE separator = 0;
  int position = 0;
  int cityId = 0;
  int groupId = 0;
  int parentGroupId = 0;
  CString name;
  CString tooltip;
};

class MyPlacesList : public CTVekSingleton<MyPlacesList> {
public:
  MyPlacesList() = default;
  ~MyPlacesList() override = default;
  MyPlacesList(const MyPlacesList&) = delete;
  MyPlacesList& operator=(const MyPlacesList&) = delete;

  std::vector<CMyPlace> places;
  int nextId = 1;
  std::uint32_t maxSortOrder = 0;  // the largest sort order of the file's rooms and the universe's cities

  void SortBySortOrder();
  void SortByName();
  // The saved room or city item whose menu command is `command`; null for none.
  const CMyPlace* FindByCommand(UINT command) const;
};

// Appends a copy; its duplicate flag tells whether an entry with the same city id, address and
// display name was there already. Null changes nothing.
void AddMyPlace(const CMyPlace* place);
// A universe city's entry: the value as its sort order (raising maxSortOrder), flags 2 (the bit
// IsAdult reads) for an adult (gated) city, numbered from the running id; appended through AddMyPlace.
void AddMyPlaceFromCity(const CString& name, const CString& link, int cityId, int value, bool adult);
// What the XML element handler calls for each `MyPlaceLabel` of the file.
void AddMyPlaceFromXml(const CMyPlace& place);
void CompactMyPlaces();
void RemoveCityMenuEntries();
// Parses the file named by MyPlacesPath, when it exists, with the program's XML parser.
void LoadMyPlaces();
void SaveMyPlaces();
// The file's content for the list as it stands (sorted by sort order first).
std::string BuildMyPlacesFileText();
std::wstring MyPlacesFilePath();

void RebuildBookmarkMenus();
void AppendSavedRoomsMenu(HMENU rooms);
void BuildCitiesMenu(HMENU cities);

// The "&Cities" menu's item makers and listability tests over the universe's cities and groups.
// A city's position comes from its entry at the top level or in a group (null: no position).
struct CCityEntry;
struct CCityFolder;
bool IsCityListable(int cityId, const CCityEntry* entry);
bool MakeCityMenuItem(CMyPlaceMenuItem& item, int cityId, const CCityEntry* entry);
bool IsGroupListable(const CCityFolder& group);
bool MakeGroupMenuItem(CMyPlaceMenuItem& item, const CCityFolder* group);
// The city id of the city item whose menu command is `command`; 0 when the first match is a saved
// room or nothing matches.
int GetMenuItemCityId(UINT command);

// Dialog 221 "Add to My Places": bookmarks the current location or renames its entry. On "Add"
// the menus are rebuilt, the file saved and the menu bar redrawn. Returns the dialog's result.
inline constexpr UINT kAddToMyPlacesTemplate = 221;
inline constexpr int IDC_MYPLACE_NAME = 1100;
inline constexpr int IDC_MYPLACE_GROUP = 1179;
INT_PTR ShowAddToMyPlacesDialog();

// What the buttons of dialog 222 "Organize rooms" do to the room whose sort order is selected.
// Moves swap sort orders only with rooms of exactly the same flags. False when nothing changed.
bool OrganizeRoomsDelete(std::uint32_t sortOrder);
bool OrganizeRoomsMoveUp(std::uint32_t sortOrder);
bool OrganizeRoomsMoveDown(std::uint32_t sortOrder);
// Dialog 222 "Organize rooms": the saved rooms in a tree under a "Rooms" root, deleted and moved
// in memory at once; on OK the menus are rebuilt, the file saved and the menu bar redrawn.
inline constexpr UINT kOrganizeRoomsTemplate = 222;
inline constexpr int IDC_ROOMS_GROUP = 1180;
inline constexpr int IDC_ROOMS_TREE = 1102;
inline constexpr int IDC_ROOMS_DELETE = 1103;
inline constexpr int IDC_ROOMS_MOVE_UP = 1104;
inline constexpr int IDC_ROOMS_MOVE_DOWN = 1105;
INT_PTR ShowOrganizeRoomsDialog();

// The clear-cache command's "&Exit": under the cache wait box (kept at least 2 s), empties the
// resource and file caches, the visited-places history and the removed rooms, and saves My Places.
// True when a wait box was closed.
bool ClearCacheAndHistory();
