/*
 * Fills a table of functions through which the request layer reaches the event managers and the
 * group connection, and separately copies the last server time into the saved settings.
 */
#include "controller/request_hooks.h"

#include <memory>

#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/request_layer.h"

void InstallRequestLayerHooks() {
  RequestLayerHooks hooks;
  hooks.postEvent = [](LONG code) {
    Vekra::CVekEventMgr::GetInstance()->PostEvent(code, false, 0.0f, 0.0f, Vekra::VEK_LIST_BOTH);
  };
  hooks.cancelEvents = [](LONG code) { Vekra::CVekEventMgr::GetInstance()->RemoveEvents(code); };
  hooks.postHLEvent = [](LONG id, const std::vector<std::pair<std::wstring, LONG>>& params) {
    auto event = std::make_unique<Vekra::CHLEvent>(id);
    for (const auto& [name, value] : params) event->AddParamInt(name.c_str(), value);
    Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
  };
  // Asked at call time, so the answer is the id held then, not the one at start-up.
  hooks.groupUserId = [] { return static_cast<LONG>(Vekra::CGroups::GetInstance()->GetUserId()); };
  SetRequestLayerHooks(std::move(hooks));
}

void SaveLastFromServerSetting() {
  const LONGLONG serverTime = GetLastServerTime();
  // Returning here keeps the value saved earlier from being overwritten with zero.
  if (serverTime == 0) return;
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue64(VS_LastFromServer, serverTime);
  (void)settings->SaveSetting(VS_LastFromServer);
}
