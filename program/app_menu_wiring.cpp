/*
 * Gathers the default city setting, the city shown, the current room and the party's follow state,
 * and hands them to the menu in one call. Nothing is kept here between calls.
 */
#include "program/app_menu_wiring.h"

#include "app/app_services.h"
#include "app/main_dialogs.h"
#include "app/splash.h"
#include "app/vek_menu.h"
#include "city/city3d.h"
#include "controller/interface_comm_layer.h"
#include "controller/place_categories.h"
#include "core/settings.h"
#include "dialogs/my_places.h"

namespace {

// An empty std::function throws when called, so a service not filled in counts as false.
bool MenuFact(const std::function<bool()>& fact) { return fact && fact(); }

}  // namespace

// Id 0 means no city: default 5 with none shown (0) gives true, default 0 gives false.
bool IsOtherDefaultCity(int defaultCityId, int currentCityId) {
  return defaultCityId != 0 && defaultCityId != currentCityId;
}

void UpdateMainMenuState(bool idle, bool withHelp) {
  const int defaultCityId = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_DefaultCityID));
  const C3DCity* city = C3DCity::Current();
  const int currentCityId = city ? city->Data().cityId : 0;
  CString roomUrl;
  const bool inRoom = app::CurrentRoomUrl(roomUrl);
  // The city model keeps no subway map yet: the item keeps what the loads give it.
  CVekMenu::GetInstance()->UpdateAll(idle, withHelp, IsOtherDefaultCity(defaultCityId, currentCityId), false,
                                     TourAvailable(), inRoom, MenuFact(MenuServices().following));
}

