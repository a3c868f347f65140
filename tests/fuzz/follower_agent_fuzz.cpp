// A follower replays what its leader sends through the group server: statuses and forwarded
// high-level events with any parameters. The input is a run of packets, each a kind byte, a time
// step byte and a length byte before its payload; even kinds are statuses, odd ones events. Each
// packet is decoded as the connection decodes it and queued to the agent, then a frame runs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/behaviour_agent.h"
#include "groups/group_pkts.h"
#include "groups/group_user_data.h"
#include "tests/fuzz/group_packet_records.h"
#include "platform/time/time.h"

namespace {

Vekra::CGroupUserData* g_own = nullptr;

void SeeHalf(Vekra::CHLEvent* event) {
  CVector3 source, target;
  const auto& request = static_cast<const Vekra::CHLVisibilityTestEvent&>(*event);
  (void)request.GetSrcPos(&source);
  (void)request.GetTrgPos(&target);
  // Half the targets are seen: those at an even whole x (any float the packets carry, so no cast
  // to int, which a far position overflows).
  const float whole = std::trunc(target.x);
  Vekra::CHLRequestResult::GetInstance()->SetVisibilityTest(source, target,
                                                            std::isfinite(whole) && std::fmod(whole, 2.0f) == 0.0f);
}

void ReportOwn(Vekra::CHLEvent*) {
  if (g_own) Vekra::CHLRequestResult::GetInstance()->SetUserStatus(g_own->m_currentStatus, Vekra::HLEventClockNow());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::ManualClock clock;
  static plat::ScopedClock scoped(clock);
  static const bool ready = [] {
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&SeeHalf, Vekra::HLE_Int_Request_VisibilityTest);
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&ReportOwn, Vekra::HLE_Int_Request_UserStatus);
    return true;
  }();
  (void)ready;

  Vekra::CGroupUserData own(1, L"me");
  Vekra::CGroupUserData leader(2, L"lead");
  leader.m_locationUrl = L"https://v.example/";
  g_own = &own;
  Vekra::CBehaviourAgent agent;
  agent.SetLookups([&own] { return &own; }, [&leader] { return &leader; });
  CGroupUserStatus start;
  start.cityId = 5;
  start.view = 0;
  agent.Start(start, true);
  ForEachGroupRecord(data, size, [&](uint8_t kind, uint8_t step, std::unique_ptr<CGroupPkt> packet) {
    if (packet) agent.AddPacket(std::move(packet));
    clock.AdvanceMs(step * 16u);
    if (kind & 0x80) agent.OnCityLoaded();
    agent.Update();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  });
  agent.Stop();
  Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  g_own = nullptr;
  return 0;
}
