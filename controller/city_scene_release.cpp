// Leaving a city: the scene objects the city made go, and the page loading stops.
#include "city/city3d.h"
#include "city/generator_manager.h"
#include "city/world.h"
#include "controller/main_controller.h"

void CMainController::ReleaseSceneObjects(bool removeControllerItems) {
  C3DWorld& world = *C3DWorld::GetInstance();
  CRenderQueue& queue = world.GetRenderQueue();
  for (std::uint32_t key : CitySceneLayers::kAll) queue.RemoveLayers(&key);
  // The controller adds no render items of its own yet: nothing more to remove.
  (void)removeControllerItems;
  world.ReleaseCityTables();
}

void CMainController::DoStopCityLoading() {
  C3DCity* city = C3DCity::Current();
  if (city) city->Slots().WaitForCityWorkersIdle();
  CGeneratorManager& generator = *CGeneratorManager::GetInstance();
  if (PageGeneration::generationRunning.exchange(false)) {
    generator.StopGeneration();
    if (city) city->StopLoading();
  }
  CSingleLock lock(&ImageLock(), TRUE);
  CGenerateQuadPool::GetInstance()->ReleaseAllPages();
}
