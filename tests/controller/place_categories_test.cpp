// The place's categories and tour against a small category table and quad table.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

using namespace Vekra;

namespace {

// Adding a category sets both names and a rename changes only the first, which shows whether a
// number was added or renamed.
struct PlaceCategory {
  CString first;
  CString second;
  std::int32_t value = 0;
};

// An in-memory city that stands in for the real tables. The maps are public so tests can set up
// and read them directly, and removals are logged in call order.
class FakePlaceCity : public IPlaceCategoryCity {
public:
  void ClearQuadCategories() override {
    // Only the lists are emptied. The keys stay, because a key's presence is what makes a quad
    // exist for FindQuad.
    for (auto& [key, slots] : quads) slots.clear();
  }
  std::vector<BYTE> CategoryNumbers() const override {
    std::vector<BYTE> numbers;
    for (const auto& [number, record] : categories) numbers.push_back(number);
    return numbers;
  }
  void RemoveCategory(BYTE number) override {
    removed.push_back(number);
    categories.erase(number);
  }
  bool HasCategory(BYTE number) const override { return categories.count(number) != 0; }
  void AddCategory(BYTE number, const CString& name) override { categories[number] = {name, name, 0}; }
  void RenameCategory(BYTE number, const CString& name) override { categories[number].first = name; }
  void SetCategoryValue(BYTE number, std::int32_t value) override { categories[number].value = value; }
  bool FindQuad(std::int32_t key, std::int32_t* quadId) override {
    if (!quads.count(key)) return false;
    *quadId = key + 1000;
    return true;
  }
  // Indexing creates a missing key, so asking about an unknown quad would leave an entry behind;
  // the check on quad 9 relies on that.
  int QuadCategoryCount(std::int32_t key) override { return static_cast<int>(quads[key].size()); }
  void AddQuadCategory(std::int32_t key, BYTE number) override { quads[key].push_back(number); }

  std::map<BYTE, PlaceCategory> categories;
  std::map<std::int32_t, std::vector<BYTE>> quads;
  std::vector<BYTE> removed;
};

std::vector<std::int32_t> g_placeSeenIds;
void PlaceRecordEvent(CHLEvent* event) { g_placeSeenIds.push_back(event->GetId()); }

class PlaceCategoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetPlaceCategoryState();
    CHLEventsMgr::GetInstance()->ClearQueue();
    SetPlaceCategoryCity(&city);
    city.categories[10] = {L"city ten", L"city ten", 10};
    city.categories[4] = {L"city four", L"city four", 4};
    // Indexing alone creates the three quads with empty category lists.
    for (std::int32_t key : {1, 2, 3}) city.quads[key];
  }
  void TearDown() override {
    ResetPlaceCategoryState();
    CHLEventsMgr::GetInstance()->ClearQueue();
  }
  static CPlaceContentChange Change(const wchar_t* name, std::int32_t localId, std::vector<std::int32_t> keys,
                                    std::int32_t tourId = 0) {
    CPlaceContentChange change;
    change.name = name;
    change.localId = localId;
    change.tourId = tourId;
    // Steps count down from the number of keys, so keys {1, 2} get steps 2 and 1. Key order and
    // step order therefore differ, and a tour built in the wrong one fails.
    std::int32_t step = static_cast<std::int32_t>(keys.size());
    for (std::int32_t key : keys) change.quads.push_back({key, step--, CString()});
    return change;
  }
  // Delivers the due events to a recording listener and then empties the queue, so each call
  // reports only what was posted since the one before.
  static std::vector<std::int32_t> PostedIds() {
    g_placeSeenIds.clear();
    CHLEventsMgr* mgr = CHLEventsMgr::GetInstance();
    mgr->AddListenerForAll(&PlaceRecordEvent, false);
    mgr->ProcessDueEvents(HLE_FILTER_NORMAL, true);
    mgr->RemoveListener(&PlaceRecordEvent);
    mgr->ClearQueue();
    return g_placeSeenIds;
  }

  FakePlaceCity city;
};

TEST_F(PlaceCategoryTest, LocalIdsFollowTheCitysHighestAndReloadDoesNotAddTwice) {
  // The local ids are deliberately out of order. A category's number is the city's highest, 10,
  // plus its local id, so these become 13, 11 and 12.
  PendingPlace.contentChanges = {Change(L"three", 3, {1}), Change(L"one", 1, {1, 2}), Change(L"two", 2, {9})};
  CMainController* controller = CMainController::GetInstance();
  for (int load = 0; load < 2; ++load) {
    controller->DoRegisterPlaceCategories(true);
    // The base is still 10 on the second load, although 13 is in the table when that load begins.
    // The place's own categories must go before the highest is taken, or the numbers would climb
    // with each reload.
    EXPECT_EQ(CategoryBase, 10);
    EXPECT_EQ(city.categories.size(), 5u) << load;
    EXPECT_EQ(city.categories[11].first, CString(L"one"));
    EXPECT_EQ(city.categories[12].second, CString(L"two"));
    EXPECT_EQ(city.categories[13].first, CString(L"three"));
    EXPECT_EQ(city.categories[13].value, 13);
    // The first record is still "three", so sorting for registration leaves the pending list in
    // its own order.
    EXPECT_EQ(PendingPlace.contentChanges[0].categoryNumber, 13);
    // In the order of the sorted records; the missing quad 9 is skipped.
    EXPECT_EQ(city.quads[1], (std::vector<BYTE>{11, 13}));
    EXPECT_EQ(city.quads[2], (std::vector<BYTE>{11}));
    EXPECT_EQ(city.quads.count(9), 0u);
  }
  // Three removals in all: the first load had nothing of its own to remove, the second took out
  // what the first had added.
  EXPECT_EQ(city.removed, (std::vector<BYTE>{13, 12, 11}));  // highest first
}

TEST_F(PlaceCategoryTest, FifthCategoryOfAQuadIsDropped) {
  for (std::int32_t id = 1; id <= 5; ++id) PendingPlace.contentChanges.push_back(Change(L"c", id, {3}));
  CMainController::GetInstance()->DoRegisterPlaceCategories(true);
  // A quad holds four categories. Number 15 is still registered in the city and is only missing
  // from this quad's list.
  EXPECT_EQ(city.quads[3], (std::vector<BYTE>{11, 12, 13, 14}));
  EXPECT_TRUE(city.categories.count(15));
}

TEST_F(PlaceCategoryTest, NumberBeyondAByteIsNotRegistered) {
  city.categories[250] = {L"city", L"city", 250};
  // 250 + 10 = 260 would become 260 - 256 = 4 in a byte, the number of an existing city category.
  // 250 + 5 = 255 is the largest that fits.
  PendingPlace.contentChanges = {Change(L"far", 10, {1}), Change(L"near", 5, {2})};
  CMainController::GetInstance()->DoRegisterPlaceCategories(true);
  EXPECT_EQ(city.categories[4].first, CString(L"city four"));  // not overwritten by a wrapped 260
  EXPECT_EQ(PendingPlace.contentChanges[0].categoryNumber, 0);
  EXPECT_TRUE(city.quads[1].empty());
  EXPECT_EQ(city.categories[255].first, CString(L"near"));
  EXPECT_EQ(city.quads[2], (std::vector<BYTE>{255}));
}

TEST_F(PlaceCategoryTest, TourOfThePlace) {
  CMainController* controller = CMainController::GetInstance();
  PendingPlace.contentChanges = {Change(L"a", 1, {1, 2}, 7), Change(L"b", 2, {3}, 8)};
  // An entry from an earlier tour shows whether the map was left alone or replaced.
  TourMap = {{1, 99}};
  PendingPlace.pendingTourId = 5;  // carried by no record
  controller->DoStartPlaceTour();
  EXPECT_EQ(TourMap, (std::map<std::int32_t, std::int32_t>{{1, 99}}));
  EXPECT_TRUE(PostedIds().empty());

  PendingPlace.pendingTourId = 7;
  controller->DoStartPlaceTour();
  // Step 1 belongs to key 2 and step 2 to key 1, hence 1002 and 1001. The old entry 99 is gone,
  // and the record of tour 8 adds nothing.
  EXPECT_EQ(TourMap, (std::map<std::int32_t, std::int32_t>{{1, 1002}, {2, 1001}}));
  EXPECT_EQ(LastToolbarAction, 1);
  EXPECT_EQ(PostedIds(), std::vector<std::int32_t>{HLE_StartTour});

  // Every quad missing: the tour still starts, empty.
  PendingPlace.contentChanges = {Change(L"gone", 1, {40, 41}, 7)};
  // The pending tour id is still 7 after the first start, so the same tour can be started again.
  controller->DoStartPlaceTour();
  EXPECT_TRUE(TourMap.empty());
  EXPECT_EQ(PostedIds(), std::vector<std::int32_t>{HLE_StartTour});
}

}  // namespace
