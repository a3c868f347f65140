#include "program/video_services.h"

#include "app/app_services.h"
#include "city/city3d.h"
#include "city/skin_table.h"
#include "city/video_quad_manager.h"
#include "controller/controller_state.h"
#include "controller/quad_movement.h"
#include "engine/d3d_app.h"

namespace {

constexpr int kMovementEnded = 6;

const CCityQuad* CityQuadOf(const QuadRecord* record) { return reinterpret_cast<const CCityQuad*>(record); }

bool PageSizeOf(const CCityQuad& quad, std::uint32_t* width, std::uint32_t* height) {
  int w = 0, h = 0;
  CSkinInfo* skin = nullptr;
  if (quad.skinId != 0 && FindLoadedCityItem(quad.skinId, skin) && skin != nullptr) {
    w = skin->contentWidth;
    h = skin->contentHeight;
  }
  // A page not rendered yet has the size the city asks for.
  if (C3DCity* city = C3DCity::Current()) {
    if (w <= 0) w = city->Data().defaultSkinWidth;
    if (h <= 0) h = city->Data().defaultSkinHeight;
  }
  if (w <= 0 || h <= 0) return false;
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return true;
}

void StopQuadVideo() {
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::GetInstance()->StopVideo();
}

}  // namespace

CVideoFocusState VideoFocusOf(const CCityQuad* focus, const CCityQuad* previousFocus, bool riding, float activeTime) {
  CVideoFocusState state;
  state.moving = riding || activeTime > 0.0f;
  if (!state.moving && focus != nullptr && focus == previousFocus) {
    state.settledQuad = focus;
    state.movementMode = kMovementEnded;
  }
  return state;
}

void StopVideoQuadServices() {
  if (CVideoQuadManager::HasInstance()) CVideoQuadManager::DestroyInstance();
}

void InstallVideoQuadServices() {
  CVideoQuadHooks hooks;
  hooks.findQuad = [](std::uint32_t quadId) -> const CCityQuad* {
    C3DCity* city = C3DCity::Current();
    return city ? city->FindQuad(static_cast<int>(quadId)) : nullptr;
  };
  hooks.pageSize = PageSizeOf;
  hooks.focus = [] {
    return VideoFocusOf(CityQuadOf(FocusQuad), CityQuadOf(PreviousFocusQuad), TaxiRideActive && !TaxiRidePaused,
                        CFrameRate::GetInstance()->GetActiveTime());
  };
  SetVideoQuadHooks(hooks);

  // The manager comes with the controller and keeps its entries in the city's video layer.
  AppControllerServices services = ControllerServices();
  std::function<void()> create = services.createMainController;
  services.createMainController = [create] {
    if (create) create();
    CVideoQuadManager::GetInstance()->Init(CitySceneLayers::kVideo);
  };
  SetAppControllerServices(std::move(services));

  if (!ControllerLinks.videoQuadsFrameMove) {
    ControllerLinks.videoQuadsFrameMove = [](HWND window, QuadRecord* focus, float elapsed) {
      if (CVideoQuadManager::HasInstance()) CVideoQuadManager::GetInstance()->FrameMove(window, CityQuadOf(focus), elapsed);
    };
  }
  if (!ControllerLinks.stopVideo) ControllerLinks.stopVideo = StopQuadVideo;
  if (!QuadMoveLinks.stopQuadVideo) QuadMoveLinks.stopQuadVideo = StopQuadVideo;
}
