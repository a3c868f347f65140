#include "app/loading_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/main_view_state.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"

namespace {

using namespace Vekra;

// Takes the queue as the main view would, in order, and answers every event with `answer`.
class QueueReader : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    if (code == StopLoading && onStop) onStop();
    return true;
  }
  std::vector<std::int32_t> codes;
  void (*onStop)() = nullptr;
};

class LoadingStateTest : public ::testing::Test {
protected:
  void SetUp() override { CVekEventMgr::GetInstance()->SetEventProcessCallback(&reader); }
  void TearDown() override {
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    InCity = false;
  }
  std::vector<std::int32_t> Drain() {
    reader.codes.clear();
    CVekEventMgr::GetInstance()->ProcessEvents(0.0f);
    return reader.codes;
  }
  QueueReader reader;
  CLoadingState state;
};

TEST_F(LoadingStateTest, ANewCityDuringALoadStopsItAndSurvivesTheStopsEnd) {
  state.SetType1CityId(7);
  EXPECT_EQ(Drain(), std::vector<std::int32_t>{RequestCityLoad});
  EXPECT_FALSE(state.IsStopFirst());

  state.SetType1CityId(9);
  EXPECT_TRUE(state.IsStopFirst());
  // The stop's second phase ends the stopped load while the new request still waits in the queue.
  static CLoadingState* current = nullptr;
  current = &state;
  reader.onStop = [] { current->EndLoad(); };
  EXPECT_EQ(Drain(), (std::vector<std::int32_t>{StopLoading, RequestCityLoad}));
  EXPECT_TRUE(state.IsActive());
  EXPECT_EQ(state.Type(), CLoadingState::kCityId);
  EXPECT_EQ(state.CityId(), 9);
  EXPECT_FALSE(state.IsStopFirst());

  // Without a new request queued the stop ends the target too.
  state.SetType1CityId(11);
  Drain();
  state.SetType1CityId(12);
  CVekEventMgr::GetInstance()->RemoveEvents(RequestCityLoad);
  state.EndLoad();
  EXPECT_FALSE(state.IsActive());
}

TEST_F(LoadingStateTest, ARoomOnlyNotesAStopAlreadyQueued) {
  state.SetType1CityId(7);
  Drain();
  state.SetType2RoomId(5);
  EXPECT_EQ(Drain(), std::vector<std::int32_t>{RequestVillageTemplateCityLoad});
  EXPECT_FALSE(state.IsStopFirst());
  EXPECT_TRUE(state.IsOutOfCity());

  CVekEventMgr::GetInstance()->PostEvent(StopLoading, false, 0, 0, VEK_LIST_BOTH);
  state.SetType2RoomId(6);
  EXPECT_TRUE(state.IsStopFirst());
  EXPECT_EQ(Drain().front(), StopLoading);

  // A queued high-level stop counts too.
  state.EndLoad();
  CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<CHLEvent>(HLE_StopLoading), 60'000);
  state.SetType4FileUrl(L"/tmp/room.vkx");
  EXPECT_TRUE(state.IsStopFirst());
  EXPECT_EQ(Drain(), std::vector<std::int32_t>{RequestVillageFile});
}

TEST_F(LoadingStateTest, PendingTargetsAndTheLastOne) {
  int id = -1;
  CString text;
  bool active = true;

  state.SetType5VillageUrl(L"http://v/room");
  state.SetType2RoomId(42);
  state.GetPending(&id, &text, &active);
  EXPECT_TRUE(active);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(text, CString(L"http://v/room"));

  InCity = true;
  state.SetType3Url(L"https://a/b");
  EXPECT_FALSE(state.IsOutOfCity());
  text.Empty();
  state.GetPending(&id, &text, &active);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(text, CString(L"https://a/b"));
  EXPECT_TRUE(state.HasUrl());

  // A finished room: inactive, and the last target is the room with the stored URL.
  state.SetType2RoomId(43);
  state.SetFailed(43);
  state.Reset();
  text.Empty();
  state.GetPending(&id, &text, &active);
  EXPECT_FALSE(active);
  EXPECT_EQ(id, 43);
  EXPECT_EQ(text, CString(L"https://a/b"));
  EXPECT_FALSE(state.IsFailed());

  // A finished city gives its id and no text.
  state.SetType1CityId(8);
  state.Reset();
  text.Empty();
  state.GetPending(&id, &text, &active);
  EXPECT_EQ(id, 8);
  EXPECT_TRUE(text.IsEmpty());

  // EndLoad forgets the last target.
  state.EndLoad();
  id = -1;
  state.GetPending(&id, &text, &active);
  EXPECT_EQ(id, -1);
}

TEST_F(LoadingStateTest, EveryNewTargetClearsTheUsersStop) {
  state.SetUserStopped(true);
  state.SetType3Url(L"x");
  EXPECT_FALSE(state.IsUserStopped());
  state.Clear();
  EXPECT_FALSE(state.IsActive());
  EXPECT_EQ(state.Type(), CLoadingState::kNone);
}

}  // namespace
