// The loader in the program: the shell's controller, once made, opens its requests to the loader,
// and the shell's controller frame drives the loader before the controller's own update.
#include "program/city_load_services.h"

#include <gtest/gtest.h>

#include "app/app_services.h"
#include "controller/city_load.h"
#include "controller/main_controller.h"
#include "net/request_layer.h"

namespace {

TEST(CityLoadServices, TheShellsControllerFeedsTheLoaderEachFrame) {
  int made = 0, frames = 0;
  AppControllerServices services;
  services.createMainController = [&made] { ++made; };
  services.frameMove = [&frames](float) {
    ++frames;
    return S_OK;
  };
  SetAppControllerServices(services);
  InstallCityLoadServices();

  app::CreateMainController();
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(CCityLoad::HasInstance());
  CMainController* controller = CMainController::GetInstance();
  LONG id = 0;
  (void)controller->SendCityRequest(L"http://127.0.0.1:9/server", L"", 31, 1033, 0, 0, true, &id);
  ASSERT_NE(controller->CityHandle(), 0);
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), nullptr) << "started by the frame, not by the send";

  EXPECT_EQ(app::ControllerFrameMove(0.0f), S_OK);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), FindRequestRecord(controller->CityHandle()));
  ASSERT_NE(CCityLoad::GetInstance()->Loader(), nullptr);
  EXPECT_EQ(CCityLoad::GetInstance()->Loader()->Phase(), CCityResourceLoader::kPhaseCity);

  controller->CloseCityRequest();
  EXPECT_EQ(CCityLoad::GetInstance()->CurrentRecord(), nullptr);
  CCityLoad::DestroyInstance();
  SetAppControllerServices({});
}

}  // namespace
