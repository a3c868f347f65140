// Navigation: the methods that raise the destination events with the party and adult checks,
// and the web view's look-up.
#include "app/app_form.h"
#include "app/loading_state.h"
#include "app/main_view_utils.h"
#include "city/village.h"
#include "controller/comm_layer_host.h"
#include "controller/controller_host.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/url_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "net/login_mgr.h"
#include "net/universe.h"
#include "net/universe_params.h"
#include "platform/ui/answerer.h"

using namespace Vekra;

namespace {

// Text numbers for CommText: the caption and the question DoCheckIfWantToRequestForCity shows.
constexpr int kNavTextParty = 177;
constexpr int kNavTextAdultFollowers = 202;

// The event lives in this stack frame, so nothing may keep its address after DispatchEvent
// returns. PostNavEvent hands over ownership instead.
void DispatchNavModalEvent(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

void PostNavEvent(std::unique_ptr<CHLEvent> event) { (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0); }

void PostRequestCity(std::int32_t cityId) {
  auto event = std::make_unique<CHLRequestCityEvent>();
  event->SetCityId(cityId);
  PostNavEvent(std::move(event));
}

// A city missing from the universe's list counts as not adult, so no question is asked for it.
bool IsAdultCity(std::int32_t cityId) {
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(cityId);
  return found != cities.end() && found->second.GatedType == 1;
}

int NavLoginState() {
  return controller::TheCommLayerHost().LoginState();
}

void NavSetApplicationFocus(bool active) {
  controller::TheCommLayerHost().SetApplicationFocus(active);
}

}  // namespace

// True means go ahead. The user is asked only when leading a party with at least one active
// follower to an adult city; a leader with no active followers, or one going to another kind of
// city, gets true without a dialog.
bool CInterfaceCommunicationLayer::DoCheckIfWantToRequestForCity(std::int32_t cityId) {
  const CCommGroupState group = CommGroupState();
  if (!group.leader || group.activeFollowers < 1 || !IsAdultCity(cityId)) return true;
  CString caption, text;
  caption = CommText(kNavTextParty);
  text = CommText(kNavTextAdultFollowers);
  // The On and Off events bracket the dialog and have to stay paired on each path through it.
  DispatchNavModalEvent(HLE_Int_InModalDialogOn);
  // The second button, No, is the default, so pressing Enter by reflex keeps the party where it
  // is; an answer other than Yes refuses.
  const int answer = MessageBoxW(nullptr, text, caption, MB_YESNO | MB_DEFBUTTON2 | MB_TASKMODAL);
  DispatchNavModalEvent(HLE_Int_InModalDialogOff);
  return answer == IDYES;
}

// False means the user refused. True says that the request was posted, not that the city has
// loaded.
bool CInterfaceCommunicationLayer::DoHLGotoCity(std::int32_t cityId) {
  if (!DoCheckIfWantToRequestForCity(cityId)) return false;
  PostRequestCity(cityId);
  return true;
}

// An address that is not http(s) cannot be shared with a party, so a member who is online leaves
// it first and a notice is posted ahead of the request. This method asks nothing; callers wanting
// the user's consent call DoCheckOpenVillageWhileInGroup before it.
void CInterfaceCommunicationLayer::PostVillageRequest(const CString& address) {
  if (!IsHttpUrl(address) && CommGroupState().online) {
    CommGroupDo(CommGroupAction::Leave);
    PostNavEvent(std::make_unique<CHLEvent>(HLE_Int_ShowDisconnectedOnVillageFile));
  }
  auto event = std::make_unique<CHLRequestVillageEvent>();
  event->SetVillageUrl(address);
  PostNavEvent(std::move(event));
  // The state is read afresh rather than kept from above: once Leave has taken effect, a file's
  // address is not sent to the party.
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0, address);
}

// Outside a room the current city is requested again, with the same party question as a first
// visit. In a room the village's refresh address is used, or the place name when that is empty.
// False means no city is open or the user refused.
bool CInterfaceCommunicationLayer::DoHLReloadCurrentCity() {
  if (!InCity) return false;
  if (!RoomMode) {
    const std::int32_t cityId = controller::TheHost().CurrentCityId();
    if (!DoCheckIfWantToRequestForCity(cityId)) return false;
    PostRequestCity(cityId);
    return true;
  }
  CString address = CMainController::GetInstance()->GetVillage().m_refreshUrl;
  if (address.IsEmpty()) address = CMainController::GetInstance()->GetPlaceName();
  PostVillageRequest(address);
  return true;
}

// The default city id wins over the default address, and an id of 0 means none is set. When the
// user is not an adult and flag 2 is set, both defaults are wiped and the method goes on as if
// none existed. It returns false only when the user refuses a party question.
bool CInterfaceCommunicationLayer::DoHLGotoDefaultCity() {
  CVekSettings* settings = CVekSettings::GetInstance();
  if (!settings->IsAdult() && settings->HasFlag(2)) {
    settings->SetValue(VS_DefaultCityID, 0);
    settings->ClearText(VS_DefaultCityURLPath);
  } else {
    const auto defaultCity = static_cast<std::int32_t>(settings->GetValue(VS_DefaultCityID));
    if (defaultCity != 0) {
      if (DoCheckIfWantToRequestForCity(defaultCity)) {
        PostRequestCity(defaultCity);
        return true;
      }
      return false;
    }
    const CString path = settings->GetText(VS_DefaultCityURLPath);
    if (!path.IsEmpty()) {
      if (!DoCheckOpenVillageWhileInGroup(path)) return false;
      PostVillageRequest(path);
      return true;
    }
  }
  // Reached when no default is set or both were just cleared; the party is then sent city 0 with
  // no address.
  SetApplicationState(1, false, false, 0);
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0);
  return true;
}

// True means the address may be opened. Offline there is nothing to ask. An http(s) address passes
// unasked in group mode 2, or for a leader without old-client followers; otherwise the user
// chooses. A file is put to the user whenever the party is online, since PostVillageRequest would
// leave the party for it.
bool CInterfaceCommunicationLayer::DoCheckOpenVillageWhileInGroup(const CString& address) {
  const CCommGroupState group = CommGroupState();
  if (!group.online) return true;
  const bool http = IsHttpUrl(address);
  if (http) {
    if (group.mode == 2) return true;
    if (group.leader && group.oldClientFollowers == 0) return true;
  }
  // A leader with two old-client followers opening an http(s) address gets text 258, a follower
  // 259; a file gives 199 for both.
  const int textIndex = http ? (group.leader ? 258 : 259) : 199;
  NavSetApplicationFocus(false);
  DispatchNavModalEvent(HLE_Int_InModalDialogOn);
  const bool open = controller::TheCommLayerHost().RunPartyRoomChoice(textIndex);
  DispatchNavModalEvent(HLE_Int_InModalDialogOff);
  NavSetApplicationFocus(true);
  return open;
}

// Unlike PostVillageRequest, this does not leave the party for a file: while online, a file goes
// out as its own event type, and no location is sent. The state is read once, so the choice of
// event and the sending of the location agree.
void CInterfaceCommunicationLayer::DoHLGotoVillage(const CString& address, bool callingAppIgnore) {
  const bool online = CommGroupState().online;
  if (IsHttpUrl(address) || !online) {
    auto event = std::make_unique<CHLRequestVillageEvent>();
    event->SetVillageUrl(address);
    event->SetCallingAppIgnore(callingAppIgnore);
    PostNavEvent(std::move(event));
    if (online) CommGroupDo(CommGroupAction::SendLocation, 0, address);
    return;
  }
  auto event = std::make_unique<CHLRequestVillageFileEvent>();
  event->SetVillageUrl(address);
  PostNavEvent(std::move(event));
}

void CInterfaceCommunicationLayer::DoHLGoToAirport() {
  // Posted ahead of the request; in the other order the stop could hit the airport's own loading.
  PostNavEvent(std::make_unique<CHLEvent>(HLE_StopLoading));
  PostRequestCity(GetAirportCityId());
}

// The event carries the present eye and target, so the change to the web view does not ask for a
// new camera position.
void CInterfaceCommunicationLayer::SendUrlRequest(const CString& address, bool withTarget) {
  auto event = std::make_unique<CHLChangeViewEvent>();
  event->SetView(2);
  event->SetQuadId(0);
  event->SetWebViewUrl(address);
  CUserViewpoint& viewpoint = CMainController::GetInstance()->GetViewpoint();
  event->SetPos(viewpoint.GetEye());
  event->SetLookAt(viewpoint.GetTarget());
  if (withTarget) event->SetWebViewTarget(14);
  PostNavEvent(std::move(event));
}

// Turns a look-up key into an address, falling back to the universe's default look-up address for
// an unknown key. A missing event or empty key is ignored.
void CInterfaceCommunicationLayer::DoWebviewOpenFromLookup(const CHLEvent* event) {
  CString key;
  if (!event || !event->GetParamString(L"LookupUrl", &key) || key.IsEmpty()) return;
  CUniverse* universe = CUniverse::GetInstance();
  CString address;
  if (!universe->GetUrlLookupParams().Lookup(key, address))
    address = universe->GetGeneralParams().GetStringParam(GUP_DefaultLookupUrl);
  const CString pattern = universe->GetGeneralParams().GetStringParam(GUP_AutoLoginMatch);
  // An empty pattern switches the login check off. A matching address needs a logged-in user; the
  // whole event is put off, not the address, so the look-up runs again when it is raised after
  // login.
  if (!pattern.IsEmpty() && RegexMatch(address.GetString(), pattern.GetString()) && NavLoginState() != LS_LoggedIn) {
    // The caller keeps its event, so a copy is handed over, with a deleter that matches the new
    // here.
    PendingHLEvent copy(new CHLEvent(*event), [](CHLEvent* e) { delete e; });
    controller::TheCommLayerHost().ExecuteAfterLogin(std::move(copy));
    return;
  }
  SendUrlRequest(address, false);
}
