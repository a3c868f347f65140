/*
 * Turns menu commands for history and My Places entries into one common target record, and passes
 * window moves and the program's end on to the tooltips and dialogs. The lookups are installed as
 * callbacks that answer false when nothing matches. InitDialogsManager has to run with an existing
 * main window.
 */
#include "program/app_places_wiring.h"

#include "app/app_services.h"
#include "core/settings.h"
#include "dialogs/dialogs_mgr.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "dialogs/party_questions.h"
#include "dialogs/tooltips_mgr.h"

AppPlaceTarget PlaceTargetOfMyPlace(const CMyPlace& place) {
  AppPlaceTarget target;
  // Only one branch fills the target: a saved room leaves cityId at its default, a city item
  // leaves roomUrl and taxiTarget at theirs.
  if (place.IsSavedRoom()) {
    target.roomUrl = place.address;
    target.taxiTarget = place.id;
  } else {
    target.cityId = place.cityId;
  }
  target.roomMarker = place.IsAdult();
  return target;
}

AppPlaceTarget PlaceTargetOfHistory(int cityId, const CString& address, int quadId, bool adult) {
  AppPlaceTarget target;
  target.cityId = cityId;
  // A city entry leads by its id; the address only counts for a room.
  if (cityId == 0) target.roomUrl = address;
  target.taxiTarget = quadId;
  target.roomMarker = adult;
  return target;
}

// No separator is added, so the folder must end in a backslash: "C:\App\" gives
// "C:\App\interface\invite-a-friend.png".
CString InvitePicturePath(const CString& programFolder) {
  return programFolder + L"interface\\invite-a-friend.png";
}

void InstallAppPlacesServices() {
  AppPlacesServices places;
  // The target is written only after a successful lookup, so on false the caller's record is
  // unchanged.
  places.findHistoryCommand = [](UINT command, AppPlaceTarget& target) {
    if (!CHistoryManager::HasInstance()) return false;
    int cityId = 0, quadId = 0;
    CString address;
    bool adult = false;
    if (!CHistoryManager::GetInstance()->FindCommand(command, cityId, address, quadId, adult)) return false;
    target = PlaceTargetOfHistory(cityId, address, quadId, adult);
    return true;
  };
  places.findMyPlacesCommand = [](UINT command, AppPlaceTarget& target) {
    if (!MyPlacesList::HasInstance()) return false;
    const CMyPlace* place = MyPlacesList::GetInstance()->FindByCommand(command);
    if (place == nullptr) return false;
    target = PlaceTargetOfMyPlace(*place);
    return true;
  };
  places.showAddToMyPlaces = [] { (void)ShowAddToMyPlacesDialog(); };
  places.showOrganizeMyPlaces = [] { (void)ShowOrganizeRoomsDialog(); };
  // The filled table is moved away here, so every callback must be set before this line.
  SetAppPlacesServices(std::move(places));
}

void FollowMainWindow() {
  if (Vekra::CTooltipsMgr::HasInstance()) Vekra::CTooltipsMgr::GetInstance()->Reposition();
  if (CDialogsMgr::HasInstance()) CDialogsMgr::GetInstance()->DoFollowMainWindow();
}

void CloseAllTooltips() {
  if (Vekra::CTooltipsMgr::HasInstance()) Vekra::CTooltipsMgr::GetInstance()->HideAll(true);
}

void InitDialogsManager(HWND mainWindow) {
  // Without a window neither the dialogs manager is initialised nor the party listener registered.
  if (mainWindow == nullptr) return;
  CDialogsMgr::GetInstance()->Init(mainWindow, InvitePicturePath(CVekSettings::GetInstance()->GetText(VS_ProgramFolder)));
  // The party questions show the dialogs manager's invitation, so they listen once it exists.
  RegisterPartyQuestionListener();
}
