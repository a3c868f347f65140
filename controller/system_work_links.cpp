#include "controller/system_work_links.h"

#include "city/city3d.h"
#include "city/skin_table.h"
#include "controller/main_controller.h"
#include "controller/startup_work.h"
#include "controller/system/webview_profile.h"
#include "dialogs/folder_services.h"

void InstallSystemWorkLinks() {
  SystemWorkLinks& links = GetSystemWorkLinks();
  links.geckoDesktopKeys = [] { DoRegisterMozillaValues(); };
  // The profile is made in place for the web view program, which needs no program folder for it.
  links.createWebviewProfile = [](const CString&) { (void)DoCreateWebviewProfile(); };
  // Runs from the controller's own shut-down work, so the controller still exists.
  links.sendVisitEnd = [] {
    if (CMainController::HasInstance()) CMainController::GetInstance()->DoSendVisitEnd();
  };
  links.waitForCityWorkersIdle = [] {
    if (C3DCity* city = C3DCity::Current()) city->Slots().WaitForCityWorkersIdle();
  };
  links.stopCityLoading = [] {
    if (C3DCity* city = C3DCity::Current()) city->StopLoading();
  };
  // The loaded city items are the skin table's records. A loaded city's page slots and schedules
  // point at them, so the table is kept while a city is current (its next load replaces it).
  links.clearLoadedCityItems = [] {
    if (C3DCity::Current() == nullptr && CSkinTable::HasInstance()) CSkinTable::GetInstance()->Clear();
  };
}
