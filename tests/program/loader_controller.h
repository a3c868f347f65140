// The shell's controller as the program makes it, with the city loader in its frame and the
// request layer's hooks: what the program's end-to-end load tests start from.
#pragma once

#include "app/app_services.h"
#include "controller/city_load.h"
#include "controller/main_controller.h"
#include "controller/request_hooks.h"
#include "net/request_layer.h"
#include "program/city_load_services.h"
#include "program/comm_layer_host.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/controller/comm_layer_test_host.h"

namespace vektest {

// The controller made and its loader attached as the program does; the test host's frame is the
// loader's step, which the program's frame starts with.
inline void AttachLoaderToController() {
  TestAppControllerHost().frameMove = [](float) {
    DoCityLoadFrameStep();
    return S_OK;
  };
  InstallCityLoadServices();
  (void)CMainController::GetInstance();
  AttachCityLoad();
}

inline void StartLoaderController() {
  InstallRequestLayerHooks();
  AttachLoaderToController();
  // The layer's retry questions name the error of the loader's failed request, as in the program.
  TestCommLayerHost().loaderResult = [](std::uint32_t* code, std::uint32_t* detail) {
    return controller::TheProgramCommLayerHost().LoaderResult(code, detail);
  };
}

inline void EndLoaderController() {
  CCityLoad::DestroyInstance();
  CMainController::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
  SetRequestLayerHooks({});
}

}  // namespace vektest
