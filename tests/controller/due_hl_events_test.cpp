/*
 * Posts events to the shared event manager, has those with one id processed, and checks what
 * reached a listener and what is still queued. Hear is that listener: it appends to g_heard, so a
 * test compares the whole list, order and repeats included. One test passes the recorder mode and
 * view state as arguments, the other sets the program-wide variables. The manager, the groups and
 * those variables outlive a test, so TearDown puts them back.
 */
#include "controller/due_hl_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/main_view_state.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"
#include "groups/groups.h"

using namespace Vekra;

namespace {

std::vector<std::int32_t> g_heard;
void Hear(CHLEvent* e) { g_heard.push_back(e->GetId()); }

class DueHLEvents : public ::testing::Test {
protected:
  void SetUp() override {
    g_heard.clear();
    CHLEventsMgr::GetInstance()->AddListenerForAll(&Hear, false);
  }
  void TearDown() override {
    // The manager outlives the test: the communication layer's listener, added once when the
    // program starts, must stay on it for the tests that run after this one.
    CHLEventsMgr::GetInstance()->RemoveListener(&Hear);
    CHLEventsMgr::GetInstance()->ClearQueue();
    CGroups::DestroyInstance();
    SetHLEventGroupHooks({});
    RecorderMode = 0;
    MainViewState = 0;
  }
  static void Post(std::int32_t id, std::int32_t origin) {
    auto event = std::make_unique<CHLEvent>(id);
    event->SetOrigin(origin);
    CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
  }
};

TEST_F(DueHLEvents, OnlyTheIdAskedForIsDeliveredUnderThePumpsFilter) {
  struct Case {
    std::int32_t origin;
    std::int32_t recorderMode;
    std::int32_t state;
    bool following;
    std::int32_t id;
    bool delivered;
  } cases[] = {
      {HLE_ORIGIN_LOCAL, 0, 0, false, HLE_Int_SendStatusPacket, true},
      {HLE_ORIGIN_LOCAL, 6, 0, false, HLE_Int_SendStatusPacket, false},      // replaying: only recorded events
      {HLE_ORIGIN_RECORDER, 6, 0, false, HLE_Int_SendStatusPacket, true},
      {HLE_ORIGIN_GROUP, 6, 0, true, HLE_Int_SendStatusPacket, true},        // following wins
      {HLE_ORIGIN_LOCAL, 0, 0, true, HLE_Int_SendStatusPacket, true},        // allowed while following
      {HLE_ORIGIN_LOCAL, 0, 0, true, HLE_ChangeSpeed, false},
      {HLE_ORIGIN_LOCAL, 0, 25, false, HLE_UserPosition, false},             // needs the city view
      {HLE_ORIGIN_LOCAL, 0, kMainViewStateCity, false, HLE_UserPosition, true},
  };
  RegisterGroupsEventHooks();
  for (const auto& c : cases) {
    g_heard.clear();
    CGroups::GetInstance()->m_inGroup = c.following;
    // The mode is the same in all cases; m_inGroup alone switches following on and off.
    CGroups::GetInstance()->m_ownMode = Mode_Follower;
    Post(c.id, c.origin);
    Post(HLE_Int_CityLoaded, HLE_ORIGIN_LOCAL);
    DoProcessDueEventsOfId(c.id, c.recorderMode, c.state);
    EXPECT_EQ(g_heard, c.delivered ? std::vector<std::int32_t>{c.id} : std::vector<std::int32_t>{}) << c.id;
    EXPECT_EQ(GetHLEventQueuedCount(HLE_Int_CityLoaded), 1);  // the other id stays queued
    // A refused event leaves the queue too: the filter drops it instead of keeping it for a later
    // call.
    EXPECT_EQ(GetHLEventQueuedCount(c.id), 0);
    // The CityLoaded event is still queued here; left in, the next case would count 2 instead of
    // 1.
    CHLEventsMgr::GetInstance()->ClearQueue();
  }
}

TEST_F(DueHLEvents, TheSecondEntryReadsTheProgramsState) {
  RecorderMode = 6;
  MainViewState = kMainViewStateCity;
  Post(HLE_UserPosition, HLE_ORIGIN_RECORDER);
  Post(HLE_UserPosition, HLE_ORIGIN_LOCAL);
  DoProcessDueEventsOfId(HLE_UserPosition);
  // Both events have the same id, so one entry instead of two shows that mode 6 was read from the
  // variable and the local event refused.
  EXPECT_EQ(g_heard, std::vector<std::int32_t>{HLE_UserPosition});
}

}  // namespace
