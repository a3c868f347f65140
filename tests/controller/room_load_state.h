// The process state a room-load test starts from and leaves behind: the layer's, the controller's
// and the room loads' values reset, a fresh cache folder with room on its disk, a logged-in user,
// and city 5 in the universe.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/loading_state.h"
#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/room_load_test_host.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/room_loads.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"
#include "platform/text/convert.h"

namespace vektest {

inline constexpr std::int32_t kRoomTestCityId = 5;

inline bool StartRoomLoadState(const std::filesystem::path& cacheFolder) {
  ResetCommLayerProcessState();
  ResetControllerProcessState();
  ResetCommandUrlState();
  ResetRoomLoadState();
  Vekra::CVekEventMgr::DestroyInstance();
  Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  CUniverse::GetInstance()->Clear();
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->Reset();
  settings->SetValue(VS_LanguageLCID, 1033);
  settings->SetText(VS_CachePath, plat::Utf8ToWide(cacheFolder.string()).c_str());
  std::filesystem::create_directories(cacheFolder);  // as the start-up work leaves it
  GetLoadingState() = CLoadingState();
  StartUpStepsDone = true;
  vektest::TestCommLayerHost().loginState = [] { return 8; };
  vektest::TestCommLayerHost().totalPhysicalKB = [] { return std::uint64_t{1} << 22; };
  vektest::TestCommLayerHost().textureCacheBytes = [] { return std::uint64_t{600} << 20; };
  vektest::TestCommLayerHost().setTextureCacheBounds = [](std::uint64_t, std::uint64_t) {};
  vektest::TestRoomLoadHost().showRoomWarning = [] { return true; };
  CUniverseCity city;
  city.CityId = kRoomTestCityId;
  city.URL = L"http://cities/";
  city.PublicKey = L"key";
  return CUniverse::GetInstance()->AddCity(city);
}

inline void EndRoomLoadState() {
  ResetRoomLoadState();
  ResetCommandUrlState();
  ResetCommLayerProcessState();
  ResetControllerProcessState();
  CUniverse::GetInstance()->Clear();
  Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  Vekra::CVekEventMgr::DestroyInstance();
}

}  // namespace vektest
