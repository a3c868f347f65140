/*
 * Fills one table of hooks with functions of the shell and the event manager and hands it to the
 * login code, which reaches both through it.
 */
#include "app/shell_services.h"

#include "app/main_view_utils.h"
#include "events/hl_events_mgr.h"
#include "platform/ui/answerer.h"

namespace {

void OnGroupUidAvailableEvent(Vekra::CHLEvent*) { CLoginMgr::GetInstance()->OnGroupUidAvailable(); }

}  // namespace

// The handle carries its own deleter, so an event dropped before it is posted is still deleted as
// a CHLEvent.
PendingHLEvent ToPendingHLEvent(std::unique_ptr<Vekra::CHLEvent> event) {
  return PendingHLEvent(event.release(), [](Vekra::CHLEvent* e) { delete e; });
}

void RegisterLoginShellServices() {
  RegisterMainDialogs();
  LoginShellHooks hooks;
  hooks.confirmExitWithoutLogin = ConfirmExitWithoutLogin;
  hooks.showSecurityUpdateError = ShowSecurityUpdateError;
  hooks.loadStringByIndex = [](int index, CString& text) { return LoadStringByIndex(index, text); };
  hooks.postEvent = [](PendingHLEvent event) {
    // release() sheds that deleter and the plain unique_ptr takes over, which fits only events
    // made with new.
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
