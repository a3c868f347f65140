#include "app/shell_services.h"

#include "app/main_view_utils.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/answerer.h"

namespace {

CString FormattedText(int index) {
  CString text;
  (void)LoadStringByIndex(index, text);
  return text;
}

void OnGroupUidAvailableEvent(Vekra::CHLEvent*) { CLoginMgr::GetInstance()->OnGroupUidAvailable(); }

}  // namespace

bool ConfirmExitWithoutLogin() {
  const CString text = plat::Format(FormattedText(kTextNotLoggedInExit).GetString(), kProductName);
  return MessageBoxW(nullptr, text, L"Vek Warning", MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING) == IDOK;
}

void ShowSecurityUpdateError() {
  const CString text = plat::Format(FormattedText(kTextSecurityUpdate).GetString(), kProductName, kProductName);
  (void)MessageBoxW(nullptr, text, L"Vek Error", MB_OK | MB_ICONERROR);
}

PendingHLEvent ToPendingHLEvent(std::unique_ptr<Vekra::CHLEvent> event) {
  return PendingHLEvent(event.release(), [](Vekra::CHLEvent* e) { delete e; });
}

void RegisterLoginShellServices() {
  LoginShellHooks hooks;
  hooks.confirmExitWithoutLogin = ConfirmExitWithoutLogin;
  hooks.showSecurityUpdateError = ShowSecurityUpdateError;
  hooks.loadStringByIndex = [](int index, CString& text) { return LoadStringByIndex(index, text); };
  hooks.postEvent = [](PendingHLEvent event) {
    return Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::unique_ptr<Vekra::CHLEvent>(event.release()), 0);
  };
  hooks.listenGroupUidAvailable = [] {
    // Once, however many times the manager is made.
    Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
    events->RemoveListener(&OnGroupUidAvailableEvent);
    events->AddListener(&OnGroupUidAvailableEvent, kHLEGroupUIDAvailable);
  };
  SetLoginShellHooks(std::move(hooks));
}
