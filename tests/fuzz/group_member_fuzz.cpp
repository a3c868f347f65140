// Member avatars move by what other clients report through the group server: statuses and
// relayed position events. The input is a run of packets, each a kind byte, a time step byte and
// a length byte before its payload; even kinds are statuses, odd ones position events. Each packet
// is decoded as the connection decodes it and applied to one member, then a frame runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/hl_request_result.h"
#include "groups/group_member.h"
#include "groups/group_pkts.h"
#include "groups/groups_param_table.h"
#include "net/universe.h"
#include "platform/time/time.h"
#include "tests/fuzz/group_packet_records.h"

namespace {

// Every way is clear, so reports turn into walks along the curve.
void SeeEverything(Vekra::CHLEvent* event) {
  CVector3 source, target;
  const auto& request = static_cast<const Vekra::CHLVisibilityTestEvent&>(*event);
  (void)request.GetSrcPos(&source);
  (void)request.GetTrgPos(&target);
  Vekra::CHLRequestResult::GetInstance()->SetVisibilityTest(source, target, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Vekra::RegisterGroupsParamTable();
    CUniverse::GetInstance()->GetGroupsParams().SetDefaults();
    Vekra::CHLEventsMgr::GetInstance()->AddListener(&SeeEverything, Vekra::HLE_Int_Request_VisibilityTest);
    return true;
  }();
  (void)ready;
  static plat::ManualClock clock;
  static plat::ScopedClock scoped(clock);

  Vekra::CGroupMember member(7, L"m");
  member.m_clientVersion = 240100;
  member.SetMode(Vekra::Mode_Follower);
  ForEachGroupRecord(data, size, [&](uint8_t, uint8_t step, std::unique_ptr<CGroupPkt> packet) {
    if (packet && packet->GetType() == MSGT_Status) {
      CGroupUserStatus status;
      static_cast<const CStatusPkt&>(*packet).GetStatus(status);
      member.SetStatus(status);
      member.OnStatusApplied((packet->GetFlags() & PktFlag_CongestedRefresh) != 0);
    } else if (packet) {
      member.OnPositionEvent(static_cast<const CHLEventPkt&>(*packet));
    }
    clock.AdvanceMs(step * 16u);
    member.Update();
    Vekra::CHLEventsMgr::GetInstance()->ClearQueue();
  });
  return 0;
}
