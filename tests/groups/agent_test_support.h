// A world for the group agents: the request board answered by listeners, a clock the test moves,
// and every event the agents raise recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_user_data.h"
#include "platform/time/time.h"

namespace agenttest {

using namespace Vekra;

// Gives agent tests a controlled world: listeners answer the agents' requests through
// CHLRequestResult, while Record copies the other events into g_raised for the tests to inspect.
// AgentWorld registers these listeners on the event manager and replaces the clock, so events are
// delivered when a test calls Pump. The listeners and the fixture share the globals below, which
// are reset around each test.
struct Raised {
  std::int32_t id;
  std::int32_t origin;
  std::shared_ptr<CHLEvent> event;
};

inline bool g_visible = true;
inline CGroupUserData* g_reportedOwn = nullptr;  // the view reports this record's status
inline std::vector<Raised> g_raised;

// The first test is a range, so it depends on the request ids staying contiguous in the enum.
inline bool IsRequest(std::int32_t id) {
  return (id >= HLE_Int_Request_DistrictPosition && id <= HLE_Int_Request_ExtJoinGroupData) ||
         id == HLE_Int_PositionChanged;
}

inline void Record(CHLEvent* event) {
  // A copy is stored, so tests can read the parameters after the queue has finished with the
  // event.
  if (!IsRequest(event->GetId()))
    g_raised.push_back({event->GetId(), event->GetOrigin(), std::make_shared<CHLEvent>(*event)});
}

inline void AnswerUserStatus(CHLEvent*) {
  if (g_reportedOwn) CHLRequestResult::GetInstance()->SetUserStatus(g_reportedOwn->m_currentStatus, HLEventClockNow());
}

inline void AnswerVisibility(CHLEvent* event) {
  CVector3 source, target;
  // The cast relies on SetUp registering this listener for HLE_Int_Request_VisibilityTest alone.
  auto* test = static_cast<CHLVisibilityTestEvent*>(event);
  (void)test->GetSrcPos(&source);
  (void)test->GetTrgPos(&target);
  // The two positions are echoed with the answer, tying it to the line that was asked about.
  CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, g_visible);
}

class AgentWorld : public ::testing::Test {
protected:
  plat::ManualClock clock;
  // Declared after the clock it refers to, so it is destroyed first.
  plat::ScopedClock scopedClock{clock};

  void SetUp() override {
    g_visible = true;
    g_raised.clear();
    auto* events = CHLEventsMgr::GetInstance();
    events->AddListenerForAll(&Record, false);
    events->AddListener(&AnswerUserStatus, HLE_Int_Request_UserStatus);
    events->AddListener(&AnswerVisibility, HLE_Int_Request_VisibilityTest);
    auto* board = CHLRequestResult::GetInstance();
    board->SetMaxSpeed(1.0f);
    board->SetMaxTaxiSpeed(10.0f);
    board->SetDefHeight(2.0f);
    board->SetMainWindowMinimized(0, HLEventClockNow());
  }
  // Destroying both singletons keeps listeners, queued events and board answers from reaching the
  // next test.
  void TearDown() override {
    g_reportedOwn = nullptr;
    CHLEventsMgr::DestroyInstance();
    CHLRequestResult::DestroyInstance();
  }

  // Moves the clock on by `ms`, then delivers what is due.
  void Pump(std::uint64_t ms = 0) {
    clock.AdvanceMs(ms);
    CHLEventsMgr::GetInstance()->ProcessDueEvents(99, true);
  }
  void Advance(std::uint64_t ms) { clock.AdvanceMs(ms); }
  static std::vector<std::int32_t> Ids() {
    std::vector<std::int32_t> ids;
    for (const auto& r : g_raised) ids.push_back(r.id);
    return ids;
  }
  static int Count(std::int32_t id) {
    int n = 0;
    for (const auto& r : g_raised) n += r.id == id;
    return n;
  }
  // Returns the first match, or null. The pointer goes into g_raised, so clearing the vector or
  // recording another event can invalidate it.
  static const Raised* Find(std::int32_t id) {
    for (const auto& r : g_raised)
      if (r.id == id) return &r;
    return nullptr;
  }

  static CGroupUserStatus Status(std::int32_t cityId, std::int32_t view, float x, float y, float lx, float ly) {
    CGroupUserStatus s;
    s.cityId = cityId;
    s.view = view;
    s.posX = x;
    s.posY = y;
    s.lookAtX = lx;
    s.lookAtY = ly;
    return s;
  }
};

}  // namespace agenttest
