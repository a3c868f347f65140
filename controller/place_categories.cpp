// The place's categories and tour.
#include "controller/place_categories.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "city/city.h"
#include "city/city3d.h"
#include "city/reply_documents.h"
#include "controller/city_scene_links.h"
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

// The city pointer is dropped as well, so registration does nothing until SetPlaceCategoryCity is
// called again.
void ResetPlaceCategoryState() {
  PendingPlace = CPlaceDescription();
  CategoryBase = 0;
  TourMap.clear();
  LastToolbarAction = 0;
  g_placeCategoryCity = nullptr;
}

// Numbers the place's records above the city's highest category and marks their quads. With city
// categories 1 to 12, local ids 1 and 2 become 13 and 14. A later call with reset finds
// CategoryBase at 12, removes 14 and 13 and starts from 12 again. Without reset, the numbers go on
// from the highest one present, so the earlier registration stays in the table.
void CMainController::DoRegisterPlaceCategories(bool reset) {
  IPlaceCategoryCity* city = g_placeCategoryCity;
  if (!city) return;
  if (reset) {
    city->ClearQuadCategories();
    // CategoryBase still holds the value of the previous registration here and must be read before
    // it is overwritten below. At 0 no category is removed.
    if (CategoryBase != 0) {
      std::vector<BYTE> numbers = city->CategoryNumbers();
      for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (*it > CategoryBase) city->RemoveCategory(*it);
    }
  }
  // Pointers are sorted instead of records: PendingPlace keeps its order, while the category
  // number written below still reaches the record itself. The stable sort leaves records with
  // equal local ids in the order given.
  std::vector<CPlaceContentChange*> sorted;
  for (CPlaceContentChange& change : PendingPlace.contentChanges) sorted.push_back(&change);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CPlaceContentChange* a, const CPlaceContentChange* b) { return a->localId < b->localId; });
  // Read only after the removal above, otherwise the place's old numbers would raise the base on
  // each reset.
  const std::vector<BYTE> numbers = city->CategoryNumbers();
  const int base = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
  CategoryBase = static_cast<BYTE>(base);
  for (CPlaceContentChange* change : sorted) {
    // Only the low byte of the local id counts: 0x102 gives 2. With base 250, local id 5 becomes
    // 255 and still fits, while 6 becomes 256 and is skipped.
    const int wanted = base + (change->localId & 0xFF);
    // A number past the byte would wrap onto the city's own categories and rename them.
    if (wanted > 0xFF) {
      std::fprintf(stderr, "vek: place category %d is beyond the category table; not registered\n", wanted);
      change->categoryNumber = 0;
      continue;
    }
    const BYTE number = static_cast<BYTE>(wanted);
    change->categoryNumber = number;
    // Two records whose local ids share the low byte end on one number; the later one renames the
    // category and adds its quads to it.
    if (city->HasCategory(number)) city->RenameCategory(number, change->name);
    else city->AddCategory(number, change->name);
    city->SetCategoryValue(number, number);
    for (const CPlaceQuadEntry& entry : change->quads) {
      std::int32_t quadId = 0;
      // The id found is not used, the call just tests that the quad exists. Keys absent from the
      // city are passed over.
      if (!city->FindQuad(entry.quadKey, &quadId)) continue;
      // A quad with all four slots taken is left unmarked, but the category stays registered for
      // the other quads.
      if (city->QuadCategoryCount(entry.quadKey) < kQuadCategorySlots) city->AddQuadCategory(entry.quadKey, number);
    }
  }
}

// Turns the first record with the pending tour id into TourMap, replacing quad keys by quad ids.
// An unknown tour id returns before anything is changed.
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
      // The first quad given for a step wins, since emplace does not replace. A quad the city
      // lacks leaves its step out of the map, and DoTourStep ends the tour at the first missing
      // step.
      if (city->FindQuad(entry.quadKey, &quadId)) TourMap.emplace(entry.step, quadId);
    }
  }
  LastToolbarAction = 1;
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(Vekra::HLE_StartTour), 0);
}

// The description is built aside and then replaces PendingPlace whole, so records of an earlier
// place and their category numbers do not survive.
void FillPendingPlace(const CUrlCommandRecord& command) {
  CPlaceDescription place;
  for (const CSelectQuadGroup& group : command.groups) {
    CPlaceContentChange change;
    change.name = group.displayName;
    change.localId = group.sortOrder;
    change.tourId = group.groupId;
    for (const CSelectQuad& quad : group.quads) change.quads.push_back({quad.quadId, quad.sortOrder, quad.displayName});
    place.contentChanges.push_back(std::move(change));
  }
  place.pendingTourId = command.takeSelectQuadGroupTour;
  PendingPlace = std::move(place);
}

namespace {

// Looks the city up on every call, so it follows the city the scene holds now.
class CScenePlaceCategoryCity final : public IPlaceCategoryCity {
public:
  // A zero slot is a free one; QuadCategoryCount and AddQuadCategory rely on the same rule.
  void ClearQuadCategories() override {
    CCity* city = City();
    if (!city) return;
    for (const auto& [id, quad] : city->GetQuads()) quad->categories.fill(0);
  }
  std::vector<BYTE> CategoryNumbers() const override {
    std::vector<BYTE> numbers;
    if (CCity* city = City())
      for (const auto& [number, category] : city->GetWindowCategories()) numbers.push_back(number);
    return numbers;
  }
  void RemoveCategory(BYTE number) override {
    if (CCity* city = City()) city->RemoveWindowCategory(number);
  }
  bool HasCategory(BYTE number) const override {
    CCity* city = City();
    return city && city->FindWindowCategory(number);
  }
  void AddCategory(BYTE number, const CString& name) override {
    CCity* city = City();
    if (!city) return;
    CWindowCategory category;
    category.id = number;
    category.shortName = name;
    category.displayName = name;
    city->SetWindowCategory(category);
  }
  // Changes the short name and leaves the display name alone. An unknown number is ignored.
  void RenameCategory(BYTE number, const CString& name) override {
    if (CWindowCategory* category = Category(number)) category->shortName = name;
  }
  // The record's number-valued field is its sort order, so the place's categories list in order.
  void SetCategoryValue(BYTE number, std::int32_t value) override {
    if (CWindowCategory* category = Category(number)) category->sortOrder = value;
  }
  bool FindQuad(std::int32_t key, std::int32_t* quadId) override {
    CCityQuad* quad = Quad(key);
    if (!quad) return false;
    if (quadId) *quadId = quad->quadId;
    return true;
  }
  int QuadCategoryCount(std::int32_t key) override {
    CCityQuad* quad = Quad(key);
    if (!quad) return 0;
    return static_cast<int>(std::count_if(quad->categories.begin(), quad->categories.end(), [](BYTE c) { return c != 0; }));
  }
  // Takes the first free slot and does nothing when none is left. It does not look for the number
  // in the other slots.
  void AddQuadCategory(std::int32_t key, BYTE number) override {
    CCityQuad* quad = Quad(key);
    if (!quad) return;
    for (BYTE& slot : quad->categories)
      if (slot == 0) {
        slot = number;
        return;
      }
  }

private:
  static CCity* City() { return CitySceneCity(); }
  static CCityQuad* Quad(std::int32_t key) {
    CCity* city = City();
    return city ? city->FindQuad(key) : nullptr;
  }
  static CWindowCategory* Category(BYTE number) {
    CCity* city = City();
    return city ? city->FindWindowCategory(number) : nullptr;
  }
};

}  // namespace

// One shared object is enough because the class holds no data of its own.
IPlaceCategoryCity& ScenePlaceCategoryCity() {
  static CScenePlaceCategoryCity city;
  return city;
}
