// What the history and My Places need of the main controller, which lives in a library above this
// one: it installs these once at start-up (SetBookmarkServices). Unset entries count as: no
// current location, no load pending, no command ids, no main menu.
#pragma once

#include <functional>

#include <boost/shared_ptr.hpp>

#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "platform/ui/menu.h"

class CReuseID;

// The current location as the controller keeps it.
struct BookmarkLocation {
  bool inRoom = false;
  int cityId = 0;
  // The village's address, or the current city's current place name when the village has none.
  CString roomAddress;
  CString displayName;
  bool adult = false;
};

struct BookmarkServices {
  std::function<BookmarkLocation()> currentLocation;
  // The loading state: whether a load is pending, and the city id it targets (0 = none).
  std::function<bool()> isLoadPending;
  std::function<int()> loadingTargetCityId;
  // A command id from the controller's menu command id pool (54020, 10980 ids).
  std::function<boost::shared_ptr<CReuseID>()> acquireCommandId;
  // The main window's menu bar; its menu bar is redrawn through redrawMenuBar.
  std::function<HMENU()> mainMenu;
  std::function<void()> redrawMenuBar;
  // The main window, owner of dialogs 221 and 222.
  std::function<HWND()> mainWindow;
};

void SetBookmarkServices(BookmarkServices services);
const BookmarkServices& GetBookmarkServices();

// Helpers over the services with their unset defaults.
BookmarkLocation CurrentBookmarkLocation();
boost::shared_ptr<CReuseID> AcquireMenuCommand();
HMENU BookmarkMainMenu();
