#include "program/city_load_services.h"

#include "app/app_services.h"
#include "avatars/avatar_data_manager.h"
#include "city/city3d.h"
#include "city/city_resource_loader_targets.h"
#include "controller/city_load.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "if3d/interface_manager.h"
#include "ifd/interfaces3d.h"
#include "net/request_layer.h"
#include "program/stats_posting_host.h"

namespace {

constexpr ResourceTypeSet kWelcomeInterfaceSet = 11;
constexpr ResourceTypeSet kObjectEditingInterfaceSet = 13;

// The splash and avatar interfaces of a load go to the 3D interface manager; a definition that
// arrives anew replaces the old one.
CInterfaceIntake InterfaceIntake() {
  using Definition = CInterfaceIntake::Definition;
  CInterfaceIntake intake;
  intake.startDefinition = [](Definition definition) {
    C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
    switch (definition) {
      case Definition::kSplash: interfaces->DoDestroySplashInterface(true); break;
      case Definition::kAvatarSelection: interfaces->DoDestroyAvatarSelectInterface(true); break;
      case Definition::kAvatarCreation: interfaces->DoDestroyAvatarCreateInterface(true); break;
    }
  };
  intake.addResource = [](Definition definition, ResourceType type, std::unique_ptr<CompleteResourceCPS> resource) {
    C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
    const int kind = static_cast<int>(type);
    switch (definition) {
      case Definition::kSplash: interfaces->AddSplashResource(kind, std::move(resource)); break;
      case Definition::kAvatarSelection: interfaces->AddAvatarSelectResource(kind, std::move(resource)); break;
      case Definition::kAvatarCreation: interfaces->AddAvatarCreateResource(kind, std::move(resource)); break;
    }
  };
  return intake;
}

CCityLoadHooks MakeCityLoadHooks() {
  CCityLoadHooks hooks;
  hooks.villageFileStep = DoVillageFileStep;
  hooks.loadUserInterfaces = [] {
    IFD::CInterfaces3D* registry = IFD::CInterfaces3D::GetInstance();
    const bool welcome = registry->DoLoadInterface(kWelcomeInterfaceSet, GetRequestResMan(), 0, 0, nullptr) != nullptr;
    // The object-editing question opens later from its definition; the start does not wait for it.
    (void)registry->DoLoadInterface(kObjectEditingInterfaceSet, GetRequestResMan(), 0, 0, nullptr);
    return welcome;
  };
  hooks.cancelPendingRequests = [] { CancelAllPendingRequests(); };
  hooks.interfaceResource = InterfaceResourceConsumer(InterfaceIntake());
  hooks.avatarResource = [](std::unique_ptr<ResourceCPS> resource) { (void)DoTakeAvatarResource(std::move(resource)); };
  return hooks;
}

}  // namespace

void DoVillageFileStep() {
  CCityLoad* load = CCityLoad::HasInstance() ? CCityLoad::GetInstance() : nullptr;
  CRequestRecord* record = load ? load->CurrentRecord() : nullptr;
  C3DCity* city = C3DCity::Current();
  CLoadRequest* request = CurrentCityLoadRequest();
  if (!record || !city || !request || !record->IsDone()) return;
  std::string data;
  if (request->TakePendingReply(data) && !data.empty()) {
    C3DCity::VillageReply reply;
    reply.data = std::move(data);
    reply.url = record->Address();
    city->OnVillageReply(reply);
    return;
  }
  // The end is told once the reply's parse is over; the loader then leaves the phase so that it is
  // told once. The record stays for the error text of a failure.
  if (!city->WaitForReplyParse(std::chrono::milliseconds(0))) return;
  C3DCity::VillageReply ended;
  ended.finished = true;
  ended.errorCode = record->GetStatus();
  ended.url = record->Address();
  city->OnVillageReply(ended);
  if (CCityResourceLoader* loader = load->Loader()) loader->ResetLoadRequest();
}

void AttachCityLoad() {
  CMainController* controller = CMainController::GetInstance();
  CCityLoad* load = CCityLoad::GetInstance();
  load->SetSlotCount(CMainController::XsForNetworkLevel(controller->GetLevels().networkLevel));
  load->SetHooks(MakeCityLoadHooks());
  load->Attach(*controller);
  // The city counts as loaded only once its loader is idle, and the entry ticks apply the
  // downloaded thumbnails.
  InstallCityLoadEntryLinks();
}

void InstallCityLoadServices() {
  controller::InstallStatsPostingHost(controller::TheProgramStatsPostingHost());
}
