/*
 * Forwards start-up and shut-down requests to the controller, the city and the web view's profile,
 * and where a request needs a live object, does nothing when there is none.
 */
#include "city/city3d.h"
#include "city/skin_table.h"
#include "controller/city_scene_links.h"
#include "controller/main_controller.h"
#include "controller/startup_work.h"
#include "controller/system/webview_profile.h"
#include "dialogs/folder_services.h"

namespace controller::SystemWorkOwn {

void GeckoDesktopKeys() { DoRegisterMozillaValues(); }

void CreateWebviewProfile(const CString&) { (void)DoCreateWebviewProfile(); }

void SendVisitEnd() {
  if (CMainController::HasInstance()) CMainController::GetInstance()->DoSendVisitEnd();
}

void SetInsetMapScaleStart(float scale) {
  if (C3DCity* city = CitySceneCity()) city->insetMapScaleStart = scale;
}

void WaitForCityWorkersIdle() {
  if (C3DCity* city = C3DCity::Current()) city->Slots().WaitForCityWorkersIdle();
}

void StopCityLoading() {
  if (C3DCity* city = C3DCity::Current()) city->StopLoading();
}

// Clears the table only while no city is current, and does not create a table just to empty it.
void ClearLoadedCityItems() {
  if (C3DCity::Current() == nullptr && CSkinTable::HasInstance()) CSkinTable::GetInstance()->Clear();
}

}  // namespace controller::SystemWorkOwn
