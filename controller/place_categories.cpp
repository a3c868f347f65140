// The place's categories and tour.
#include "controller/place_categories.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "controller/main_controller.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

CPlaceDescription PendingPlace;
BYTE CategoryBase = 0;
std::map<std::int32_t, std::int32_t> TourMap;
std::int32_t LastToolbarAction = 0;

namespace {
IPlaceCategoryCity* g_placeCategoryCity = nullptr;
}

void SetPlaceCategoryCity(IPlaceCategoryCity* city) { g_placeCategoryCity = city; }
IPlaceCategoryCity* GetPlaceCategoryCity() { return g_placeCategoryCity; }

void ResetPlaceCategoryState() {
  PendingPlace = CPlaceDescription();
  CategoryBase = 0;
  TourMap.clear();
  LastToolbarAction = 0;
  g_placeCategoryCity = nullptr;
}

void CMainController::DoRegisterPlaceCategories(bool reset) {
  IPlaceCategoryCity* city = g_placeCategoryCity;
  if (!city) return;
  if (reset) {
    city->ClearQuadCategories();
    if (CategoryBase != 0) {
      std::vector<BYTE> numbers = city->CategoryNumbers();
      for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (*it > CategoryBase) city->RemoveCategory(*it);
    }
  }
  std::vector<CPlaceContentChange*> sorted;
  for (CPlaceContentChange& change : PendingPlace.contentChanges) sorted.push_back(&change);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CPlaceContentChange* a, const CPlaceContentChange* b) { return a->localId < b->localId; });
  const std::vector<BYTE> numbers = city->CategoryNumbers();
  const int base = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
  CategoryBase = static_cast<BYTE>(base);
  for (CPlaceContentChange* change : sorted) {
    const int wanted = base + (change->localId & 0xFF);
    // A number past the byte would wrap onto the city's own categories and rename them.
    if (wanted > 0xFF) {
      std::fprintf(stderr, "vek: place category %d is beyond the category table; not registered\n", wanted);
      change->categoryNumber = 0;
      continue;
    }
    const BYTE number = static_cast<BYTE>(wanted);
    change->categoryNumber = number;
    if (city->HasCategory(number)) city->RenameCategory(number, change->name);
    else city->AddCategory(number, change->name);
    city->SetCategoryValue(number, number);
    for (const CPlaceQuadEntry& entry : change->quads) {
      std::int32_t quadId = 0;
      if (!city->FindQuad(entry.quadKey, &quadId)) continue;
      if (city->QuadCategoryCount(entry.quadKey) < kQuadCategorySlots) city->AddQuadCategory(entry.quadKey, number);
    }
  }
}

void CMainController::DoStartPlaceTour() {
  if (PendingPlace.pendingTourId == 0) return;
  const auto& changes = PendingPlace.contentChanges;
  const auto tour = std::find_if(changes.begin(), changes.end(), [](const CPlaceContentChange& change) {
    return change.tourId == PendingPlace.pendingTourId;
  });
  if (tour == changes.end()) return;
  TourMap.clear();
  if (IPlaceCategoryCity* city = g_placeCategoryCity) {
    for (const CPlaceQuadEntry& entry : tour->quads) {
      std::int32_t quadId = 0;
      if (city->FindQuad(entry.quadKey, &quadId)) TourMap.emplace(entry.step, quadId);
    }
  }
  LastToolbarAction = 1;
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_StartTour), 0);
}
