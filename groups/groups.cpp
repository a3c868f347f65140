#include "groups/groups.h"

#include "events/hl_events_mgr.h"

namespace Vekra {

void CGroups::DoFrameStep() {
  // No connection, follow agent or group timer exists yet that would need a step.
}

void RegisterGroupsEventHooks() {
  HLEventGroupHooks hooks;
  hooks.isFollowerMode = [] { return CGroups::GetInstance()->IsFollowerMode(); };
  hooks.isCatchupMode = [] { return CGroups::GetInstance()->IsCatchupMode(); };
  hooks.doFrameStep = [] { CGroups::GetInstance()->DoFrameStep(); };
  SetHLEventGroupHooks(hooks);
}

}  // namespace Vekra
