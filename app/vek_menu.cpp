/*
 * Keeps the main menu in step with loading, following and being in a room by greying, checking,
 * retitling and deleting items. Popups are found by the command id of their first item, looked up
 * afresh on each call, so no menu handle is cached and a missing popup makes an update do nothing.
 * The free functions forward to the CVekMenu instance and take further facts from the services.
 * UpdateMenusForLoading ties these together when loading starts or ends.
 */
#include "app/vek_menu.h"

#include <cwctype>

#include "app/main_view_utils.h"
#include "app/movement.h"
#include "core/settings.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/menu.h"

namespace {

HMENU g_menuOverride = nullptr;
AppMenuServices g_menuServices;

// Each kMenuFirst value is the id FindPopup looks for at the head of a popup. If a popup gets
// another first item, its constant has to follow, or its updates silently stop.
constexpr UINT kMenuFirstFile = 164;
constexpr UINT kMenuFirstView = 167;
constexpr UINT kMenuFirstGo = 183;
constexpr UINT kMenuFirstOptions = 50042;
constexpr UINT kMenuFirstRooms = 50056;
constexpr UINT kMenuFirstCities = 50068;
constexpr UINT kMenuFirstHelp = 207;
// Indexed by MoveSpeedLevel, so the order matters: level 2 is item 204.
constexpr UINT kMenuSpeedItems[] = {50042, 203, 204, 205};
constexpr UINT kMenuStopRecording = 249;
constexpr UINT kMenuRefreshPlaces = 214;
constexpr UINT kMenuRefreshWall = 215;
constexpr int kMenuRoomsKept = 7;

void MenuEnable(bool enable, UINT firstId, UINT id) {
  if (HMENU popup = CVekMenu::FindPopup(firstId)) CVekMenu::EnableItem(enable, popup, id);
}

// An unset service counts as false.
bool MenuFlag(const std::function<bool()>& fact) { return fact && fact(); }

}  // namespace

void CVekMenu::SetMenuOverride(HMENU menu) { g_menuOverride = menu; }

HMENU CVekMenu::CurrentMenu() {
  if (g_menuOverride) return g_menuOverride;
  CWnd* main = AfxGetMainWnd();
  return main ? ::GetMenu(main->GetSafeHwnd()) : nullptr;
}

// Scans from the right and returns the outer popup even when the id matched inside its nested one.
// Changes by command id still reach the nested items, as Windows searches submenus for them.
HMENU CVekMenu::FindPopup(UINT firstId) {
  HMENU bar = CurrentMenu();
  if (!bar) return nullptr;
  for (int i = ::GetMenuItemCount(bar) - 1; i >= 0; --i) {
    HMENU popup = ::GetSubMenu(bar, i);
    if (!popup || ::GetMenuItemCount(popup) <= 0) continue;
    if (::GetMenuItemID(popup, 0) == firstId) return popup;
    // The Go and Options popups begin with a popup of their own.
    HMENU nested = ::GetSubMenu(popup, 0);
    if (nested && ::GetMenuItemCount(nested) > 0 && ::GetMenuItemID(nested, 0) == firstId) return popup;
  }
  return nullptr;
}

void CVekMenu::EnableItem(bool enable, HMENU menu, UINT id) {
  if (menu) ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}

void CVekMenu::CheckItem(bool check, HMENU menu, UINT id) {
  if (menu) ::CheckMenuItem(menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

// `open` needs both an idle program and no following, so idle while following still greys most
// items. Item 239 is the reverse of idle, and 50056 to 50059 ignore loading altogether.
void CVekMenu::UpdateAll(bool idle, bool withHelp, bool otherDefaultCity, bool subwayMapAvailable,
                         bool tourAvailable, bool inRoom, bool following) {
  const bool open = idle && !following;
  if (HMENU file = FindPopup(kMenuFirstFile)) {
    EnableItem(idle, file, 164);
    EnableItem(true, file, 165);
    EnableItem(idle, file, 50047);
    EnableItem(true, file, 50048);
    EnableItem(inRoom && open, file, 57604);
    EnableItem(!idle, file, 239);
  }
  if (HMENU view = FindPopup(kMenuFirstView)) {
    EnableItem(open, view, 167);
    // Without a subway map the item keeps what it had: once a load disabled it, it stays so.
    if (!idle) EnableItem(false, view, 213);
    else if (subwayMapAvailable) EnableItem(!following, view, 213);
    SetRefreshPlacesText(open, view, kMenuRefreshPlaces, inRoom);
    EnableItem(open, view, kMenuRefreshPlaces);
    EnableItem(open, view, kMenuRefreshWall);
    for (UINT id : {169u, 170u, 210u, 211u, 212u}) EnableItem(open, view, id);
  }
  if (HMENU go = FindPopup(kMenuFirstGo)) {
    for (UINT id = 183; id <= 189; ++id) EnableItem(open, go, id);
    EnableItem(idle && tourAvailable && !following, go, 193);
    EnableItem(open, go, 194);
    EnableItem(open, go, 216);
    // When idle without another default city, the item keeps its earlier state.
    if (!idle) EnableItem(false, go, 195);
    else if (otherDefaultCity) EnableItem(true, go, 195);
  }
  if (HMENU rooms = FindPopup(kMenuFirstRooms)) {
    EnableItem(open, rooms, 50061);
    EnableItem(open, rooms, 50062);
    for (UINT id = 50056; id <= 50059; ++id) EnableItem(!following, rooms, id);
  }
  if (withHelp) {
    if (HMENU help = FindPopup(kMenuFirstHelp)) {
      EnableItem(idle, help, 207);
      for (UINT id : {208u, 50020u, 245u}) EnableItem(open, help, id);
    }
  }
}

void CVekMenu::UpdateFileAndOptions(bool idle, bool following) {
  MenuEnable(idle, kMenuFirstFile, 164);
  MenuEnable(!idle, kMenuFirstFile, 239);
  if (HMENU options = FindPopup(kMenuFirstOptions)) {
    for (UINT id : kMenuSpeedItems) EnableItem(idle && !following, options, id);
    EnableItem(idle && !following, options, 206);
  }
}

void CVekMenu::EnableStopLoading(bool enable) { MenuEnable(enable, kMenuFirstFile, 239); }
void CVekMenu::EnableOpen(bool enable) { MenuEnable(enable, kMenuFirstFile, 164); }

// Item 50020 follows `demo` alone, even when `enable` is false.
void CVekMenu::UpdateHelp(bool enable, bool demo) {
  if (HMENU help = FindPopup(kMenuFirstHelp)) {
    for (UINT id : {207u, 208u, 245u}) EnableItem(enable, help, id);
    EnableItem(demo, help, 50020);
  }
}

void CVekMenu::EnableDemo(bool enable) { MenuEnable(enable, kMenuFirstHelp, 50020); }
void CVekMenu::EnableTour(bool enable) { MenuEnable(enable, kMenuFirstGo, 193); }
void CVekMenu::EnableBookmarkRoom(bool enable) { MenuEnable(enable, kMenuFirstRooms, 50061); }
void CVekMenu::EnableSortBookmarks(bool enable) { MenuEnable(enable, kMenuFirstRooms, 50062); }

// Clears all the speed marks first, so at most one remains; a level out of range leaves none.
void CVekMenu::CheckSpeed() {
  HMENU options = FindPopup(kMenuFirstOptions);
  if (!options) return;
  for (UINT id : kMenuSpeedItems) CheckItem(false, options, id);
  if (MoveSpeedLevel >= 0 && MoveSpeedLevel < kMoveSpeedLevels) CheckItem(true, options, kMenuSpeedItems[MoveSpeedLevel]);
}

// Takes the first popup by position, not through FindPopup. A repeated call finds no such item and
// changes nothing.
void CVekMenu::DeleteStopRecording() {
  HMENU bar = CurrentMenu();
  if (!bar) return;
  if (HMENU first = ::GetSubMenu(bar, 0)) ::DeleteMenu(first, kMenuStopRecording, MF_BYCOMMAND);
}

void CVekMenu::EnableRefreshWall(bool enable) { MenuEnable(enable, kMenuFirstView, kMenuRefreshWall); }

// Text 297 appears only when enabled outside a room; otherwise it is 296.
void CVekMenu::SetRefreshPlacesText(bool enable, HMENU menu, UINT id, bool inRoom) {
  if (!menu) return;
  CString text;
  if (!LoadStringByIndex(inRoom || !enable ? 296 : 297, text)) return;
  // ModifyMenuW replaces the item's flags along with its text, so the grey and check state is read
  // first and passed back. The result -1 means the item does not exist.
  const UINT state = ::GetMenuState(menu, id, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1)) return;
  ::ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), id, text);
}

void SetAppMenuServices(AppMenuServices services) { g_menuServices = std::move(services); }
const AppMenuServices& MenuServices() { return g_menuServices; }

void UpdateFileAndOptionsMenus(bool idle) {
  CVekMenu::GetInstance()->UpdateFileAndOptions(idle, MenuFlag(g_menuServices.following));
}
void EnableOpenMenuItem(bool enable) { CVekMenu::GetInstance()->EnableOpen(enable); }
void EnableTourMenuItem(bool enable) { CVekMenu::GetInstance()->EnableTour(enable); }
void EnableDemoMenuItem(bool enable) { CVekMenu::GetInstance()->EnableDemo(enable); }
void UpdateHelpMenu(bool enable) {
  CVekMenu::GetInstance()->UpdateHelp(enable, MenuFlag(g_menuServices.defaultDemoAvailable));
}
void EnableBookmarkRoomMenuItem(bool enable) { CVekMenu::GetInstance()->EnableBookmarkRoom(enable); }
void CheckSpeedMenuItem() { CVekMenu::GetInstance()->CheckSpeed(); }
void DeleteStopRecordingItem() { CVekMenu::GetInstance()->DeleteStopRecording(); }

// The general update runs first, and the narrower ones then refine it. On idle the demo item is
// only ever disabled here; when a demo is available it keeps the state it already had.
void UpdateMenusForLoading(bool idle) {
  if (g_menuServices.updateMenuState) g_menuServices.updateMenuState(idle, true);
  if (idle) {
    if (g_menuServices.rebuildBookmarkMenus) g_menuServices.rebuildBookmarkMenus();
    UpdateFileAndOptionsMenus(true);
    CheckSpeedMenuItem();
    EnableBookmarkRoomMenuItem(MenuFlag(g_menuServices.inRoom));
    if (!MenuFlag(g_menuServices.defaultDemoAvailable)) EnableDemoMenuItem(false);
  } else {
    UpdateFileAndOptionsMenus(false);
    CheckSpeedMenuItem();
  }
}

bool FindRoomsMenu(HMENU& menu) {
  menu = CVekMenu::FindPopup(kMenuFirstRooms);
  return menu != nullptr;
}

bool FindCitiesMenu(HMENU& menu) {
  menu = CVekMenu::FindPopup(kMenuFirstCities);
  return menu != nullptr;
}

// Keeps the first seven items, including the one FindPopup recognises the popup by.
void ClearRoomsMenu() {
  HMENU rooms = nullptr;
  if (!FindRoomsMenu(rooms)) return;
  while (::GetMenuItemCount(rooms) > kMenuRoomsKept) {
    // A failed delete must end the loop, as the count would never fall.
    if (!::DeleteMenu(rooms, kMenuRoomsKept, MF_BYPOSITION)) return;
  }
}

void ClearCitiesMenu() {
  HMENU cities = nullptr;
  if (!FindCitiesMenu(cities)) return;
  // Item 0 stays because FindCitiesMenu needs it to find the popup again.
  while (::GetMenuItemCount(cities) > 1) {
    if (!::DeleteMenu(cities, 1, MF_BYPOSITION)) return;
  }
}

// Inserts after the item at `position`: 6 puts the separator at index 7.
void InsertMenuSeparator(HMENU menu, UINT position) {
  if (menu) ::InsertMenuW(menu, position + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

// Ignores case and puts a prefix first: "Bar" comes before "barn", while "BAR" and "bar" rank
// equal.
bool CompareBookmarkNames(const MenuBookmark& a, const MenuBookmark& b) {
  const CString& x = a.name;
  const CString& y = b.name;
  const int n = std::min(x.GetLength(), y.GetLength());
  for (int i = 0; i < n; ++i) {
    const auto cx = std::towlower(static_cast<wint_t>(x[i]));
    const auto cy = std::towlower(static_cast<wint_t>(y[i]));
    if (cx != cy) return cx < cy;
  }
  return x.GetLength() < y.GetLength();
}

// Both pointers must be non-null. Equal orders rank as equal, so only a stable sort keeps their
// sequence.
bool CompareMenuEntryOrder(const std::shared_ptr<MenuBookmark>& a, const std::shared_ptr<MenuBookmark>& b) {
  return a->order < b->order;
}

// The setting is read only for adult entries, and any value other than 1 rejects them.
bool IsEntryAllowedByAdultSetting(const MenuBookmark& entry) {
  return !entry.adult || static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_IsAdult)) == 1;
}
