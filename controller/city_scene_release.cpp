// Leaving a city: the scene objects the city made go, and the page loading stops; the route
// particles of the build and of taxi legs.
#include "city/city3d.h"
#include "city/generator_manager.h"
#include "city/thumbnail.h"
#include "city/world.h"
#include "controller/city_entry.h"
#include "controller/city_scene_links.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "engine/material_manager.h"
#include "engine/particles.h"
#include "core/settings.h"

namespace {

constexpr std::uint32_t kRouteLayers[2] = {RouteParticleLayers::kFirst, RouteParticleLayers::kSecond};

void RemoveRouteItems(CRenderQueue& queue, std::uint32_t (&items)[2]) {
  for (int i = 0; i < 2; ++i) {
    if (items[i] != 0) (void)queue.RemoveItem(items[i], kRouteLayers[i]);
    items[i] = 0;
  }
}

}  // namespace

void CMainController::DoEmitRouteParticles(const CBezierPath& leg, float height, float spacing) {
  if (!m_particleSystem || spacing <= 0.0f) return;
  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  constexpr float kLife = 30000.0f;
  for (std::size_t i = 0; i + 1 < leg.points.size(); ++i) {
    CVector3 from = leg.points[i];
    CVector3 to = leg.points[i + 1];
    from.y = to.y = height;
    const float length = GetDistance(from, to);
    // The count is kept to 16 bits.
    const auto count = static_cast<std::uint16_t>(static_cast<std::uint32_t>(length / spacing));
    CVector3 direction = to - from;
    if (length > 0.0f) direction = Normalize(direction);
    for (std::uint32_t k = 0; k <= count; ++k) {
      const CVector3 p = from + direction * (spacing * static_cast<float>(k));
      (void)m_particleSystem->AddParticle(D3DXVECTOR3(p.x, p.y, p.z), kWhite, kWhite, kLife);
    }
  }
}

bool CMainController::DoBuildStepParticlePath(bool secondParticleLayer) {
  C3DWorld& world = *C3DWorld::GetInstance();
  if (!m_particleSystem) return true;
  constexpr std::uint32_t kParticleTexture = 18;
  C3DMaterial* texture = nullptr;
  if (C3DMaterialManager* materials = world.GetMaterialManagers().GetManager(0);
      materials && materials->Get(kParticleTexture, &texture))
    m_particleSystem->m_material = texture;
  if (m_particlesNeedRestore && m_device) {
    m_particlesNeedRestore = 0;
    (void)m_particleSystem->Restore(m_device);
  }
  CRenderQueue& queue = world.GetRenderQueue();
  RemoveRouteItems(queue, m_routeRenderItems);
  const int slot = secondParticleLayer ? 1 : 0;
  m_routeRenderItems[slot] = queue.AddItem(m_particleSystem, kRouteLayers[slot]);
  (void)queue.SetLayerVisible(kRouteLayers[slot], true);
  (void)queue.SetLayerVisible(RouteParticleLayers::kThird, secondParticleLayer);
  return true;
}

void CMainController::ReleaseSceneObjects(bool removeControllerItems) {
  C3DWorld& world = *C3DWorld::GetInstance();
  CRenderQueue& queue = world.GetRenderQueue();
  for (std::uint32_t key : CitySceneLayers::kAll) queue.RemoveLayers(&key);
  if (removeControllerItems) {
    RemoveRouteItems(queue, m_routeRenderItems);
  }
  world.ReleaseCityTables();
}

void CMainController::DoStopCityLoading() {
  C3DCity* city = C3DCity::Current();
  if (city) city->Slots().WaitForCityWorkersIdle();
  CGeneratorManager& generator = *CGeneratorManager::GetInstance();
  if (PageGeneration::generationRunning.exchange(false)) {
    generator.StopGeneration();
    if (city) city->StopLoading();
    // The next city's creation starts the generation again: without it no page is asked for.
    GenerationStarted = false;
  }
  CSingleLock lock(&ImageLock(), TRUE);
  // The pages shown but not yet in the texture cache are stored before their records go.
  CGenerateQuadPool::GetInstance()->FinishAllPending();
  CGenerateQuadPool::GetInstance()->ReleaseAllPages();
}

void CMainController::DoResetCityCacheLimits() {
  C3DCity::SetThumbnailBudget(C3DCity::ThumbnailBudgetForLevel(m_levels.graphicsLevel));
}

void CMainController::DoLeavePlace(bool viewClosing) {
  const bool visitOpen = InCity;
  if (!viewClosing && visitOpen && CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) != 1.0f) DoSendVisitEnd();
  C3DCity* city = CitySceneCity();
  if (city != nullptr) city->Slots().WaitForCityWorkersIdle();
  const bool built = ThreeDInterfaceCreated;
  if (built) {
    ThreeDInterfaceCreated = false;
    DoStopCityLoading();
  }
  controller::TheHost().StopVideo();
  controller::TheHost().ResetVideoQuads();
  if (city != nullptr) {
    // The next visit starts from what the quads showed now.
    (void)city->SaveThumbnails();
    city->ResetPageImageSlots(true);
    (void)city->ReleaseLoadQueues(m_device, true);
    city->ThumbnailCache().ResetCity();
    city->ReleaseWalkMap();
    city->ClearQuadObjects();
  }
  GetUserInterface().Reset();
  GetQuadHighlight().Reset(true);
  // Before any place was built the world's tables hold only what the start-up put there.
  if (built) {
    CityWalkByZones().Clear();
    CityPathNeighbours().clear();
    C3DWorld::GetInstance()->GetOctree().Destroy();
    ReleaseSceneObjects(viewClosing);
  }
  // The next place's description is read into the same city: without this the quads, tour and
  // paths of this one would stay in it. Last, once nothing of the scene points at the quads.
  if (city != nullptr) city->Reset(false, true);
}
