#include "groups/groups.h"

#include "events/hl_events_mgr.h"
#include "net/login_mgr.h"

namespace Vekra {

void CGroups::DoFrameStep() {
  // No connection, follow agent or group timer exists yet that would need a step.
}

void CGroups::DoRetryAfterLogin(const CString& text1, const CString& text2) {
  if (m_retryKind == Retry_None) return;
  const std::int32_t kind = m_retryKind;
  m_retryKind = Retry_None;
  if (IsActive() || m_inGroup) return;
  m_joinRequest = CGroupJoinRequest{kind, text1, text2};
}

std::optional<CGroupJoinRequest> CGroups::TakeJoinRequest() {
  std::optional<CGroupJoinRequest> request = std::move(m_joinRequest);
  m_joinRequest.reset();
  return request;
}

void RegisterGroupsLoginHooks() {
  LoginGroupHooks hooks;
  hooks.isActive = [] { return CGroups::GetInstance()->IsActive(); };
  hooks.userId = [] { return CGroups::GetInstance()->GetUserId(); };
  hooks.retryAfterLogin = [](const CString& email, const CString& password) {
    CGroups::GetInstance()->DoRetryAfterLogin(email, password);
  };
  SetLoginGroupHooks(std::move(hooks));
}

void RegisterGroupsEventHooks() {
  HLEventGroupHooks hooks;
  hooks.isFollowerMode = [] { return CGroups::GetInstance()->IsFollowerMode(); };
  hooks.isCatchupMode = [] { return CGroups::GetInstance()->IsCatchupMode(); };
  hooks.doFrameStep = [] { CGroups::GetInstance()->DoFrameStep(); };
  SetHLEventGroupHooks(hooks);
}

}  // namespace Vekra
