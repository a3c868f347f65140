#include "program/city_load_services.h"

#include "app/app_services.h"
#include "controller/city_load.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "ifd/interfaces3d.h"
#include "net/request_layer.h"

namespace {

constexpr ResourceTypeSet kCityLoadInterfaceSet = 11;

CCityLoadHooks MakeCityLoadHooks() {
  CCityLoadHooks hooks;
  hooks.loadUserInterfaces = [] {
    CString error;
    return IFD::CInterfaces3D::GetInstance()->DoLoadInterface(kCityLoadInterfaceSet, GetRequestResMan(), 0, 0,
                                                              &error) != nullptr;
  };
  hooks.cancelPendingRequests = [] { CancelAllPendingRequests(); };
  return hooks;
}

}  // namespace

void InstallCityLoadServices() {
  AppControllerServices services = ControllerServices();
  auto create = services.createMainController;
  services.createMainController = [create] {
    if (create) create();
    CMainController* controller = CMainController::GetInstance();
    CCityLoad* load = CCityLoad::GetInstance();
    load->SetSlotCount(CMainController::XsForNetworkLevel(controller->GetLevels().networkLevel));
    load->SetHooks(MakeCityLoadHooks());
    load->Attach(*controller);
    // The layer's retry questions name the error of the loader's failed request.
    CommLayerLinks.loaderResult = [](std::uint32_t* code, std::uint32_t* detail) {
      CRequestRecord* record = CCityLoad::HasInstance() ? CCityLoad::GetInstance()->CurrentRecord() : nullptr;
      if (!record || !record->IsDone() || record->GetStatus() == 0) return false;
      *code = static_cast<std::uint32_t>(record->GetStatus());
      *detail = static_cast<std::uint32_t>(record->HttpStatus());
      return true;
    };
  };
  // The loader's step comes first in the frame, before the controller's own update (the main
  // view's per-frame order).
  auto frameMove = services.frameMove;
  services.frameMove = [frameMove](float elapsed) {
    DoCityLoadFrameStep();
    return frameMove ? frameMove(elapsed) : S_OK;
  };
  SetAppControllerServices(std::move(services));
}
