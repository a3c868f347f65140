/*
 * Finds a tip by first resolving the command to a city id; an id of 0 sends the lookup to the
 * history instead.
 */
#include "dialogs/menu_tips.h"

#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "net/universe.h"

bool GetBookmarkMenuTip(UINT command, CString& text) {
  text.Empty();
  const int cityId = GetMenuItemCityId(command);
  bool found = false;
  if (cityId != 0)
    found = CUniverse::GetInstance()->GetCityDescription(cityId, text);
  else
    found = CHistoryManager::GetInstance()->GetMenuTipByCommand(command, text);
  if (!found) text.Empty();
  // A lookup that succeeds with an empty text still counts as no tip.
  return !text.IsEmpty();
}
