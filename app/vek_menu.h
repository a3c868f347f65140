// The main menu's state: which items of menu 101 can be chosen, follows the application state
// (a load running, following a party leader, a room or a city shown, a tour or a demo). CVekMenu
// keeps no state of its own: every operation reads the main window's current menu, finds the
// popup it needs by the command id of that popup's first item and sets items by command id.
#pragma once

#include <functional>
#include <memory>

#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CVekMenu : public CTVekSingleton<CVekMenu> {
public:
  ~CVekMenu() override = default;

  // Items of nested popups are reached too; disabled items are grayed.
  static void EnableItem(bool enable, HMENU menu, UINT id);
  static void CheckItem(bool check, HMENU menu, UINT id);

  void UpdateAll(bool idle, bool withHelp, bool otherDefaultCity, bool subwayMapAvailable, bool tourAvailable,
                 bool inRoom, bool following);
  void UpdateFileAndOptions(bool idle, bool following);
  void EnableStopLoading(bool enable);
  void EnableOpen(bool enable);
  void UpdateHelp(bool enable, bool demo);
  void EnableDemo(bool enable);
  void EnableTour(bool enable);
  void EnableBookmarkRoom(bool enable);
  void EnableSortBookmarks(bool enable);
  // Checks the item of MoveSpeedLevel; a level outside 0-3 leaves all four unchecked.
  void CheckSpeed();
  void DeleteStopRecording();
  static void EnableRefreshWall(bool enable);
  // "Refresh room" (text 296) in a room or when not enabled, else "Refresh store/city" (297).
  static void SetRefreshPlacesText(bool enable, HMENU menu, UINT id, bool inRoom);

  // The menu the operations work on: the main window's; tests give a menu of their own (null
  // returns to the main window's).
  static void SetMenuOverride(HMENU menu);
  static HMENU CurrentMenu();
  // The top-level popup whose first item (or whose nested popup's first item) is `firstId`,
  // searched from the last popup to the first; null when there is none.
  static HMENU FindPopup(UINT firstId);
};

// The party and city facts that the free functions pass on, and the other folders' steps that
// the load update runs. Unset, a fact reads false and a step does nothing.
struct AppMenuServices {
  // The controller's full update (UpdateMenuState): it reads the place and calls UpdateAll.
  std::function<void(bool idle, bool withHelp)> updateMenuState;
  std::function<void()> rebuildBookmarkMenus;
  std::function<bool()> inRoom;
  std::function<bool()> following;
  std::function<bool()> defaultDemoAvailable;
  // The controller's focus quad can be refreshed (its link can be followed).
  std::function<bool()> focusQuadLinkable;
};
void SetAppMenuServices(AppMenuServices services);
const AppMenuServices& MenuServices();

void UpdateFileAndOptionsMenus(bool idle);
void EnableOpenMenuItem(bool enable);
void EnableTourMenuItem(bool enable);
void EnableDemoMenuItem(bool enable);
void UpdateHelpMenu(bool enable);
void EnableBookmarkRoomMenuItem(bool enable);
void CheckSpeedMenuItem();
void DeleteStopRecordingItem();
// Refreshes every item after a load started (idle false) or ended (idle true).
void UpdateMenusForLoading(bool idle);

// ---- helpers of the bookmark and My Places menus ----
bool FindRoomsMenu(HMENU& menu);
bool FindCitiesMenu(HMENU& menu);
// Keeps the first 7 items of the Rooms popup (its fixed items and the separator before the
// bookmarks go when it has 8 or more).
void ClearRoomsMenu();
// Keeps "Goto random city".
void ClearCitiesMenu();
void InsertMenuSeparator(HMENU menu, UINT position);

struct MenuBookmark {
  CString name;
  int order = 0;
  bool adult = false;
};
bool CompareBookmarkNames(const MenuBookmark& a, const MenuBookmark& b);
bool CompareMenuEntryOrder(const std::shared_ptr<MenuBookmark>& a, const std::shared_ptr<MenuBookmark>& b);
bool IsEntryAllowedByAdultSetting(const MenuBookmark& entry);
