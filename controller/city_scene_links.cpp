// The city scene joined to the build steps and the frame.
#include "controller/city_scene_links.h"

#include <algorithm>
#include <array>
#include <map>

#include "city/city3d.h"
#include "city/generator_manager.h"
#include "city/world.h"
#include "controller/city_entry.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "core/settings.h"

namespace {

CCitySceneSource SceneSource;

C3DCity* SceneCity() { return SceneSource.city ? SceneSource.city() : nullptr; }

IDirect3DDevice8* SceneDevice() {
  if (SceneSource.device) return SceneSource.device();
  return CMainController::GetInstance()->GetDevice();
}

// The quad map hands its quads out as the controller's opaque quad records.
QuadRecord* SceneQuadHandle(CCityQuad* quad) { return reinterpret_cast<QuadRecord*>(quad); }
const CCityQuad* SceneQuadOf(const QuadRecord* record) { return reinterpret_cast<const CCityQuad*>(record); }

// Step 1: a new octree over the city's box with the controller's levels, the city's quads and
// scene built into it, its leaves numbered for the visibility tables.
bool SceneTreeAndQuads(C3DCity& city, IDirect3DDevice8* device, HWND parent) {
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  tree.Destroy();
  float box[6];
  CityOctreeBox(city.GetBoundingBox().data(), box);
  tree.Create(box[0], box[3], box[1], box[4], box[2], box[5]);
  const COctreeLevels levels = ComputeOctreeLevels(box[3] - box[0], box[5] - box[2], box[4] - box[1]);
  tree.m_depthLimit = static_cast<std::uint32_t>(levels.levels);
  tree.m_leafSize = levels.cellSize;
  tree.m_splitLevel = static_cast<std::uint32_t>(levels.verticalLevels);
  // Every leaf exists before the quads go in, so the view's visibility pass covers empty ground too.
  tree.Prebuild(box[1], box[4]);
  city.SetOuterBox({box[0], box[1], box[2], box[3], box[4], box[5]});
  const float pageSize = CVekSettings::GetInstance()->GetValue(VS_DistanceOffQuads);
  if (!city.BuildScene(device, parent, pageSize)) return false;
  tree.NumberLeaves(box[1], box[4]);
  return true;
}

}  // namespace

void CityOctreeBox(const float cityBox[6], float out[6]) {
  out[0] = cityBox[0] - 1.0f;
  out[1] = 0.0f;
  out[2] = cityBox[2] - 1.0f;
  out[3] = cityBox[3] + 1.0f;
  out[4] = std::max(cityBox[4], 0.0f) + 1.0f;
  out[5] = cityBox[5] + 1.0f;
}

void DoCityBuildStepInit3D(C3DCity& city) {
  CMainController* controller = CMainController::GetInstance();
  CUserViewpoint& viewpoint = controller->GetViewpoint();
  viewpoint.moved = true;
  controller->DoResetViewpoint();
  UserEye = viewpoint.GetEye();
  ViewDirection = viewpoint.GetDirection();
  ControllerShared.lastWalkPosition = UserEye;

  std::map<std::int32_t, CString> names;
  for (const auto& [language, text] : city.GetLanguageTexts()) names[language] = text.displayName;
  const auto language = static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
  controller->SetPlaceName(ChoosePlaceName(false, nullptr, names, language), CString());
}

void DoFinishPlaceLoad(bool refresh) {
  CMainController* controller = CMainController::GetInstance();
  controller->DoRegisterPlaceCategories(refresh);
  controller->DoPlaceUserAtStart(refresh);
  controller->DoStartPlaceTour();
  // Nothing suspends the frame cap yet: a loaded place always runs capped at the 3D step count.
  FrameCapEnabled = true;
  if (FrameCap.waitStepCount != CFrameCapValues::kStepCount3D) FrameCap.waitStepCount = CFrameCapValues::kStepCount3D;
}

bool RunCitySceneStep(C3DCity& city, int step, IDirect3DDevice8* device, HWND parent) {
  switch (step) {
    case 0: {
      DoCityBuildStepInit3D(city);
      (void)city.ReleaseLoadQueues(device, true);
      const CCityData& data = city.Data();
      CGeneratorManager::GetInstance()->Init(static_cast<std::uint32_t>(std::max(data.layoutTimeout, 0)),
                                             static_cast<std::uint32_t>(std::max(data.layoutMaxTimeout, 0)));
      return true;
    }
    case 1: return SceneTreeAndQuads(city, device, parent);
    case 4:
      // The render list is finalised: layers sorted, the far plane from the finished scene.
      (void)city.FinishScene();
      return true;
    default: return true;
  }
}

void InstallCitySceneLinks(CCitySceneSource source) {
  SceneSource = std::move(source);
  CityBuildLinks.computeBoundingBox = [] {
    C3DCity* city = SceneCity();
    return city == nullptr || city->ComputeBoundingBox();
  };
  CityBuildLinks.cityStep = [](int step, void* data) {
    C3DCity* city = SceneCity();
    return city == nullptr || RunCitySceneStep(*city, step, SceneDevice(), static_cast<HWND>(data));
  };

  CityBuildLinks.enterCityView = [] { CMainController::GetInstance()->DoEnterCityView(); };
  CityBuildLinks.finishPlaceLoad = DoFinishPlaceLoad;

  CControllerLinks& links = ControllerLinks;
  // The page pipeline runs with the page-texture step of the frame (every 0.05 s or when forced).
  links.updatePageTextures = [](IDirect3DDevice8* device, float step) {
    if (C3DCity* city = SceneCity()) city->FrameMove(device, step);
  };
  links.releaseLoadQueues = [] {
    if (C3DCity* city = SceneCity()) (void)city->ReleaseLoadQueues(SceneDevice(), true);
  };
  links.currentCityId = []() -> std::int32_t {
    C3DCity* city = SceneCity();
    return city ? city->Data().cityId : 0;
  };
  links.cityBounds = [](CVector3& min, CVector3& max) {
    C3DCity* city = SceneCity();
    if (city == nullptr || city->GetQuads().empty()) return false;
    const std::array<float, 6>& box = city->GetBoundingBox();
    min = CVector3(box[0], box[1], box[2]);
    max = CVector3(box[3], box[4], box[5]);
    return true;
  };
  links.findQuad = [](std::int32_t id) -> QuadRecord* {
    C3DCity* city = SceneCity();
    return city ? SceneQuadHandle(city->FindQuad(id)) : nullptr;
  };
  links.startQuadId = []() -> std::int32_t {
    C3DCity* city = SceneCity();
    return city ? city->Data().defaultQuadId : 0;
  };
  links.quadPlacement = [](const QuadRecord* record, CQuadPlacement& placement) {
    const CCityQuad* quad = SceneQuadOf(record);
    if (quad == nullptr) return false;
    placement.corner2 = quad->topRight;
    placement.corner3 = quad->bottomLeft;
    placement.facing = quad->normal;
    return true;
  };
}
