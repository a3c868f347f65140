/*
 * Connects the communication layer with the 3D interfaces, the party, the city and the controller.
 * Installation takes the current set of services, puts a new handler in front of the old one and
 * then installs the host. A request from the view passes through two answering functions in turn;
 * the first that knows the operation settles it, and the rest go to the earlier handler. Work that
 * must wait is left in global flags, which the frame step picks up, so that step has to be called
 * regularly.
 */
#include "program/comm_layer_services.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "app/app_services.h"
#include "app/main_dialogs.h"
#include "app/main_view_utils.h"
#include "app/vek_menu.h"
#include "city/city3d.h"
#include "city/error_box.h"
#include "city/generator_manager.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "dialogs/history_manager.h"
#include "dialogs/my_places.h"
#include "events/hl_events_mgr.h"
#include "groups/groups.h"
#include "if3d/interface_manager.h"
#include "if3d/manager.h"
#include "platform/text/format.h"
#include "platform/ui/afxwin.h"
#include "program/comm_layer_host.h"
#include "program/tooltip_services.h"

namespace {

// Read anew at each use, so the installed callbacks follow the current layer and do not hold on to
// an old one. It can be null, and callers test for that.
CInterfaceCommunicationLayer* Layer() { return g_interfaceCommunicationLayer; }

// The string table's index 33 is another text; the layer's notice is its own.
constexpr const wchar_t* kRestartNoticeText =
    L"The changes made to 'Display wall resolution' and 'Display wall downloading' will only take effect next time "
    L"you run %s";

// Blocks until the user closes the box. The box has no owner window, so MB_TASKMODAL is what
// disables the thread's other top-level windows meanwhile.
void ShowRestartNotice() {
  CString caption;
  // The fallback keeps the %s, because the caption is formatted with the product name whichever
  // text is used.
  if (!LoadStringByIndex(125, caption)) caption = L"%s Message";
  const CString text(plat::Format(kRestartNoticeText, kProductName).c_str());
  Vekra::CHLEvent on(Vekra::HLE_Int_InModalDialogOn);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&on);
  (void)MessageBoxW(nullptr, text, plat::Format(caption.GetString(), kProductName).c_str(),
                    MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
  // This must follow on every path once the "on" event has been sent; a return placed in between
  // would leave listeners believing a dialog is still open.
  Vekra::CHLEvent off(Vekra::HLE_Int_InModalDialogOff);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&off);
}

// Null means the interfaces have not been made yet. Asking through here never creates them, and
// the operations below then answer false.
C3DInterfaceManager* Interfaces() {
  return C3DInterfaceManager::HasInstance() ? C3DInterfaceManager::GetInstance() : nullptr;
}

Vekra::CGroups* PartyManager() { return Vekra::CGroups::HasInstance() ? Vekra::CGroups::GetInstance() : nullptr; }

// Works on a copy of the current services and replaces only the fields set here, so the others
// stay as they were. A second call would wrap the handler once more and try both answering
// functions twice.
void ExtendCommunicationServices() {
  AppCommunicationServices services = CommunicationServices();
  // The old handler has to be saved before the field is overwritten, or operations unknown to both
  // functions would have nowhere to go.
  std::function<bool(CLOp, int, int*)> previous = services.handle;
  services.handle = [previous](CLOp op, int argument, int* value) {
    // The test asks whether there is an answer, not whether it is true. InParty without a party
    // gives an answer holding false, which is returned at once, and the older handler is not
    // consulted.
    if (std::optional<bool> answer = AnswerPartyOrLoadingPageOp(op, argument)) return *answer;
    if (std::optional<bool> answer = AnswerFocusOrAvatarOp(op, argument, value)) return *answer;
    return previous ? previous(op, argument, value) : false;
  };
  services.doHLGotoCity = [](int cityId) {
    if (CInterfaceCommunicationLayer* layer = Layer()) (void)layer->DoHLGotoCity(cityId);
  };
  services.doHLGotoVillage = [](const CString& address, int callingAppIgnore) {
    if (CInterfaceCommunicationLayer* layer = Layer()) layer->DoHLGotoVillage(address, callingAppIgnore != 0);
  };
  services.showErrorBox = [](int textIndex, int code1, int code2) { ShowErrorBox(textIndex, code1, code2); };
  // Non-zero: the layer's own disk check asked the user.
  services.checkCacheSpace = [] {
    // With no layer the result is 0, the same as when the user was not asked.
    CInterfaceCommunicationLayer* layer = Layer();
    return layer ? layer->DoCheckFreeDiskSpace() : 0;
  };
  SetAppCommunicationServices(std::move(services));
}

}  // namespace

// An empty result means "not mine" and lets the next handler try; false means the operation is
// known but failed or does not hold. A new case must return a bool, or the request falls through
// to the others.
std::optional<bool> AnswerPartyOrLoadingPageOp(CLOp op, int argument) {
  switch (op) {
    case CLOp::AvatarSelectWindowOpen: {
      C3DInterfaceManager* interfaces = Interfaces();
      return interfaces && interfaces->IsAvatarSelectWindowOpen();
    }
    case CLOp::OpenAvatarSelection: {
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      interfaces->DoOpenAvatarSelectWindow();
      // Opening may fail, so the answer comes from the window's actual state after the attempt.
      return interfaces->IsAvatarSelectWindowOpen();
    }
    case CLOp::InParty: {
      Vekra::CGroups* groups = PartyManager();
      return groups && groups->IsInGroup();
    }
    case CLOp::PartyOnline: {
      Vekra::CGroups* groups = PartyManager();
      return groups && groups->IsOnlineInGroup();
    }
    case CLOp::PartyJoining: {
      Vekra::CGroups* groups = PartyManager();
      return groups && groups->IsConnectPending();
    }
    // The view asks whether a loading page shows: a slot whose file is missing opens empty, and
    // the view's own background picture must then stand in for it.
    case CLOp::OpenInterfaceSlot: {
      C3DInterfaceManager* interfaces = Interfaces();
      // The order counts: the slot is opened first, and the splash is looked for only if that
      // succeeded.
      return interfaces && interfaces->DoOpenInterface(argument) && IF3D::CManager::GetInstance()->HasSplash();
    }
    case CLOp::ShoppingMode: return ShoppingMode == 1;
    case CLOp::MarkLoadingPage: {
      // The loading page's progress bar (slot 12) over the page itself.
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      interfaces->DoShowLoadingProgress();
      return true;
    }
    case CLOp::ShowLoadingProgress: {
      // The view counts in thousandths, the bar in percent.
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      // The division drops the remainder: 999 gives 99, and the bar reaches 100 only at 1000.
      interfaces->SetLoadingProgress(argument / 10);
      return true;
    }
    // A room's page has loaded: the splash goes and the city interface (slot 5) shows.
    case CLOp::DestroySplashInterface: {
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      interfaces->DoDestroySplashInterface(false);
      return true;
    }
    case CLOp::ShowCityInterface: {
      C3DInterfaceManager* interfaces = Interfaces();
      return interfaces && interfaces->DoOpenInterface(5);
    }
    case CLOp::InterfaceModalOpen: {
      C3DInterfaceManager* interfaces = Interfaces();
      return interfaces && interfaces->IsModalWindowOpen();
    }
    // The route on show is the controller's particle trail.
    case CLOp::HidePath:
      if (!CMainController::HasInstance()) return false;
      CMainController::GetInstance()->ClearParticles();
      return true;
    default: return std::nullopt;
  }
}

// Follows the same rule for empty and false results as AnswerPartyOrLoadingPageOp. Only
// AvatarOpacity writes to value; the other operations leave it alone.
std::optional<bool> AnswerFocusOrAvatarOp(CLOp op, int argument, int* value) {
  switch (op) {
    // The quad the view posted becomes the focus the action key acts on.
    case CLOp::SetFocusQuad: {
      C3DCity* city = C3DCity::Current();
      CCityQuad* quad = city != nullptr ? city->FindQuad(argument) : nullptr;
      // An unknown quad id, or no current city, leaves the previous focus in place.
      if (quad == nullptr) return false;
      FocusQuad = quad;
      return true;
    }
    case CLOp::DoActionOnActionKey:
      if (!CMainController::HasInstance()) return false;
      CMainController::GetInstance()->DoActionOnActionKey();
      return true;
    case CLOp::SetAvatarVisibility: {
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      interfaces->SetAvatarVisibility(argument);
      return true;
    }
    case CLOp::AvatarOpacity: {
      C3DInterfaceManager* interfaces = Interfaces();
      if (!interfaces) return false;
      // A null value is tolerated: the answer is still true, but the opacity is not delivered.
      if (value != nullptr) *value = interfaces->GetOwnAvatarAlpha();
      return true;
    }
    default: return std::nullopt;
  }
}

// The order is needed: ExtendCommunicationServices copies the services in force and wraps their
// handler, so the basic ones must be installed before it runs.
void InstallCommLayerServices() {
  InstallCommunicationLayerServices();
  ExtendCommunicationServices();
  controller::InstallCommLayerHost(controller::TheProgramCommLayerHost());
}

// Only raises a flag and returns. The frame step is what calls the layer's
// DoReRequestUniverseIfPending, so nothing is requested here.
void StartCommunicationLayer() { UniverseReRequestPending = true; }

void DoCommLayerFrameStep() {
  // An ended statistics post is reported here, so the next post can follow.
  if (CMainController::HasInstance()) CMainController::GetInstance()->GetStatsPostWatch().Check();
  if (CInterfaceCommunicationLayer* layer = Layer()) layer->DoReRequestUniverseIfPending();
  if (PreferencesRestartNeeded) {
    // Cleared before the notice opens, because a message box runs its own message loop. If a frame
    // step ran during it with the flag still set, a second box would appear.
    PreferencesRestartNeeded = false;
    ShowRestartNotice();
  }
}
