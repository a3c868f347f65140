// The loader in the program: the shell's controller, once made, opens its requests to the loader,
// and the shell's controller frame drives the loader before the controller's own update.
#include "program/city_load_services.h"
#include "program/city_build_services.h"
#include "program/program_hooks.h"
#include "program/startup_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>
#include <string>

#include "app/app_services.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_manager.h"
#include "city/city3d.h"
#include "city/city_resource_loader_targets.h"
#include "controller/city_entry.h"
#include "controller/comm_layer_host.h"
#include "core/settings.h"
#include "controller/city_load.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/stats_posting.h"
#include "events/vek_event_mgr.h"
#include "net/request_layer.h"
#include "net/resource_types.h"
#include "ifd/interfaces3d.h"
#include "if3d/interface_manager.h"
#include "ifd/interface_mgr.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/net/res_man_test_util.h"
#include "tests/service/resource_server.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/program/loader_controller.h"
#include "tests/support/test_support.h"

namespace {

// A loaded city's disclaimer in the user's language is shown as its content warning before it is
// built: Cancel refuses the city, Enter accepts it; a city without one is entered without asking.
TEST(CityLoadServices, ALoadedCitysDisclaimerIsAskedBeforeItIsBuilt) {
  InstallProgramHooks();
  controller::CommLayerHost& host = controller::TheCommLayerHost();
  const float language = CVekSettings::GetInstance()->GetValue(VS_LanguageLCID);
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 1033.0f);
  auto driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
  {
    C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    ASSERT_EQ(C3DCity::Current(), &city);
    EXPECT_TRUE(host.ConfirmCityWarning()) << "no disclaimer: no question";
    city.SetLanguageText(1036, L"Port", L"Pour adultes", L"");
    EXPECT_TRUE(host.ConfirmCityWarning()) << "only another language's disclaimer";
    EXPECT_TRUE(driver->requests.empty());
    city.SetLanguageText(1033, L"Harbour", L"Adults only", L"");
    driver->Press(1193);
    EXPECT_FALSE(host.ConfirmCityWarning());
    driver->Press(1192);
    EXPECT_TRUE(host.ConfirmCityWarning());
    ASSERT_EQ(driver->requests.size(), 2u);
    EXPECT_EQ(driver->requests[0].shown.texts.at(L"1191"), L"Adults only");
  }
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, language);
}

TEST(CityLoadServices, TheShellsControllerFeedsTheLoaderEachFrame) {
  InstallProgramHooks();
  app::CreateMainController();
  ASSERT_TRUE(CCityLoad::HasInstance());
  CMainController* controller = CMainController::GetInstance();
  LONG id = 0;
  (void)controller->SendCityRequest(L"http://127.0.0.1:9/server", L"", 31, 1033, 0, 0, true, &id);
  ASSERT_NE(controller->CityHandle(), 0);
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), nullptr) << "started by the frame, not by the send";

  (void)app::ControllerFrameMove(0.0f);
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), FindRequestRecord(controller->CityHandle()));
  ASSERT_NE(CCityLoad::GetInstance()->Loader(), nullptr);
  EXPECT_EQ(CCityLoad::GetInstance()->Loader()->Phase(), CCityResourceLoader::kPhaseCity);

  // The entry delay asks the program's loader: a load to a refused port has nothing queued and
  // never completes; once closed, the loader is idle.
  ASSERT_TRUE(CityBuildLinks.loaderSteps && CityBuildLinks.loaderIdle && CityBuildLinks.dataComplete);
  EXPECT_EQ(CityBuildLinks.loaderSteps(5), 0);
  EXPECT_FALSE(CityBuildLinks.dataComplete());
  controller->CloseCityRequest();
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), nullptr);
  EXPECT_TRUE(CityBuildLinks.loaderIdle());
  EXPECT_FALSE(CityBuildLinks.dataComplete());
  CityBuildLinks.loaderSteps = nullptr;
  CityBuildLinks.loaderIdle = nullptr;
  CityBuildLinks.dataComplete = nullptr;
  CCityLoad::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
}

// The user interfaces the universe load builds: the welcome screen (set 11) decides the answer,
// and the object-editing question (set 13) is read from the cache too, so that it can open.
TEST(CityLoadServices, TheUniverseLoadReadsTheWelcomeAndTheObjectEditingQuestion) {
  vektest::StartLoaderController();
  ASSERT_TRUE(CCityLoad::HasInstance());
  CCityLoadTargetsOfCity& targets = CCityLoad::GetInstance()->Targets();

  vektest::TempDir cache;
  CpsSetPublicKey(restest::TestKeyText());
  GetRequestResMan()->SetCacheFolder(plat::Utf8ToWide(cache.str()));
  IFD::CInterfaces3D* registry = IFD::CInterfaces3D::GetInstance();
  const auto cached = [&](ResourceTypeSet set, const std::string& text) {
    ResourceCPS resource;
    resource.type = GetResourceTypeCode(FindXmlResourceTypeOfSet(set));
    resource.id = 1;
    resource.data.Assign(text.data(), static_cast<LONG>(text.size()));
    vektest::WriteFile(cache.path() / "r0" / ("Lang0_Type" + std::to_string(resource.type) + "_Res1.cr"),
                       vektest::ResourceEnvelope(resource, vektest::FixturePath("keys/test_private.pem")));
  };
  EXPECT_FALSE(targets.LoadUserInterfaces()) << "no welcome screen in the cache";
  EXPECT_EQ(registry->FindByResourceTypeSet(13), nullptr);

  cached(11, "<Interface><Text Id=\"3\"/></Interface>");
  cached(13, "<Interface><Text Id=\"4\"/></Interface>");
  EXPECT_TRUE(targets.LoadUserInterfaces());
  IFD::CInterfaceMgr* question = registry->FindByResourceTypeSet(13);
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->HasText(4));
  ASSERT_NE(registry->FindByResourceTypeSet(11), nullptr);
  EXPECT_TRUE(registry->FindByResourceTypeSet(11)->HasText(3));
  C3DInterfaceManager* interfaces = C3DInterfaceManager::GetInstance();
  interfaces->DoOpenObjectEditingQuestion();
  EXPECT_TRUE(interfaces->IsInterfaceSlotOpen(13));
  interfaces->DoHideObjectEditingQuestion();
  interfaces->SetInterfaceSlotOpen(13, false);

  registry->RemoveInterface(question->GetId());
  registry->RemoveInterface(registry->FindByResourceTypeSet(11)->GetId());
  GetRequestResMan()->SetCacheFolder(L"");
  vektest::EndLoaderController();
}

std::unique_ptr<ResourceCPS> AvatarDataResource(LONG id, const std::string& text) {
  auto resource = std::make_unique<ResourceCPS>();
  resource->type = GetResourceTypeCode(FindXmlResourceTypeOfSet(kAvatarResourceTypeSet));
  resource->id = id;
  resource->data.Assign(text.data(), static_cast<LONG>(text.size()));
  return resource;
}

// The avatar data a load brings reaches the avatar manager's definitions through the loader's
// hook; a later load's text replaces the earlier one's, and one that cannot be read drops nothing.
TEST(CityLoadServices, TheLoadsAvatarDataBecomesTheAvatarDefinitions) {
  vektest::AttachLoaderToController();
  ASSERT_TRUE(CCityLoad::HasInstance());
  CCityLoadTargetsOfCity& targets = CCityLoad::GetInstance()->Targets();

  const std::string text = vektest::ReadFile(vektest::FixturePath("avatars/avatar_dressing.xml"));
  ASSERT_NE(text.find("Avatar Id=\"3\""), std::string::npos);
  const auto& registry = C3DAvatarManager::GetInstance()->GetRegistry();
  boost::shared_ptr<AVD::CAvatar> avatar;
  targets.AvatarResource(AvatarDataResource(1, text));
  EXPECT_TRUE(registry->GetAvatar(3, avatar));
  EXPECT_EQ(targets.DroppedTypes().count(37), 0u);

  targets.AvatarResource(AvatarDataResource(2, std::regex_replace(text, std::regex("Avatar Id=\"3\""), "Avatar Id=\"9\"")));
  EXPECT_TRUE(registry->GetAvatar(9, avatar));
  EXPECT_FALSE(registry->GetAvatar(3, avatar)) << "the earlier text's avatars are gone";

  CString held;
  ASSERT_TRUE(CAvatarDataManager::GetInstance()->GetAvatarXmlText(held));
  for (const std::string& unreadable : {std::string("<AvatarData>\xC3\x28</AvatarData>"), std::string()}) {
    targets.AvatarResource(AvatarDataResource(3, unreadable));
    EXPECT_TRUE(registry->GetAvatar(9, avatar)) << "the definitions stay";
    CString still;
    ASSERT_TRUE(CAvatarDataManager::GetInstance()->GetAvatarXmlText(still));
    EXPECT_EQ(still, held) << "and so does the text they were read from";
  }
  targets.AvatarResource(nullptr);
  EXPECT_TRUE(registry->GetAvatar(9, avatar));

  CAvatarDataManager::DestroyInstance();
  CCityLoad::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
}

// A room address's download reaches the city: the reply is read as a village, then its end is
// told once and the loader leaves the phase; a download that fails tells the city so. The test ends
// the village request's record itself, as the request layer does.
TEST(CityLoadServices, ARoomAddressesDownloadReachesTheCity) {
  vektest::AttachLoaderToController();
  CMainController* controller = CMainController::GetInstance();
  C3DCity city(1);
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();

  const struct {
    std::string reply;
    LONG status;
    int told;  // the event the city posts at the end
  } rows[] = {
      {R"(<?xml version="1.0"?><Village TemplateCityId="78" DisplayName="Hall"/>)", 0, Vekra::VillageLoaded},
      {"", 5, Vekra::VillageConnectionError},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.told);
    events->RemoveEvents(Vekra::VillageLoaded);
    events->RemoveEvents(Vekra::VillageConnectionError);
    ASSERT_TRUE(controller->SendVillageRequest(L"http://127.0.0.1:9/hall.vkx"));
    (void)app::ControllerFrameMove(0.0f);
    CCityResourceLoader* loader = CCityLoad::GetInstance()->Loader();
    CRequestRecord* record = CCityLoad::GetInstance()->CurrentRecord();
    ASSERT_TRUE(loader && record);
    ASSERT_EQ(loader->Phase(), CCityResourceLoader::kPhaseVillageFile);
    std::unique_ptr<BYTE[]> block;
    if (!row.reply.empty()) {
      block = std::make_unique<BYTE[]>(row.reply.size());
      std::memcpy(block.get(), row.reply.data(), row.reply.size());
    }
    record->SetResult(row.status == 0 ? 200 : 0, row.status, std::move(block), static_cast<ULONG>(row.reply.size()));
    for (int frame = 0; frame < 500 && !events->FindEvent(row.told, nullptr, nullptr, Vekra::VEK_LIST_BOTH); ++frame) {
      (void)app::ControllerFrameMove(0.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(events->FindEvent(row.told, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
    EXPECT_EQ(loader->Phase(), CCityResourceLoader::kPhaseIdle);
    events->RemoveEvents(row.told);
    (void)app::ControllerFrameMove(0.0f);
    EXPECT_FALSE(events->FindEvent(Vekra::VillageLoaded, nullptr, nullptr, Vekra::VEK_LIST_BOTH)) << "told once";
    EXPECT_FALSE(events->FindEvent(Vekra::VillageConnectionError, nullptr, nullptr, Vekra::VEK_LIST_BOTH));
    controller->CloseVillageRequest();
  }
  CCityLoad::DestroyInstance();
  CMainController::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
}

// The end of a refresh load leaves the loader with no open request and no request to follow, so
// the statistics posting's next send is not held back by it.
TEST(CityLoadServices, TheEndOfARefreshLoadClearsTheLoadersOpenRequest) {
  vektest::StartLoaderController();
  CMainController* controller = CMainController::GetInstance();
  ASSERT_TRUE(controller->SendVillageRequest(L"http://127.0.0.1:9/hall.vkx"));
  (void)app::ControllerFrameMove(0.0f);
  controller::StatsPostingHost& host = controller::TheStatsPostingHost();
  ASSERT_NE(CCityLoad::GetInstance()->CurrentRecord(), nullptr);
  ASSERT_EQ(host.CityOpenRequestKind(), CCityResourceLoader::kPhaseVillageFile);

  GetStatsPosting().DoCityRefreshLoadDone(true);
  EXPECT_EQ(host.CityOpenRequestKind(), CCityResourceLoader::kPhaseIdle);
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), nullptr);
  EXPECT_EQ(CurrentCityLoadRequest(), nullptr);

  controller->CloseVillageRequest();
  vektest::EndLoaderController();
  Vekra::CVekEventMgr::DestroyInstance();
}

}  // namespace
