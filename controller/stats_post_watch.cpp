/*
 * Polls one request each frame and turns its end into a single event; the pointer stays readable
 * afterwards, until Reset or the next Watch.
 */
#include "controller/stats_post_watch.h"

#include "events/vek_event_mgr.h"

void CStatsPostWatch::Watch(const IRequestStatus* request) {
  m_request = request;
  m_state = kWaiting;
}

void CStatsPostWatch::Check() {
  if (!m_request || m_state != kWaiting || !m_request->IsDone()) return;
  // Going idle first makes later checks return early.
  m_state = kIdle;
  // Only status 0 counts as success.
  const auto code = m_request->GetStatus() != 0 ? Vekra::PostStatsFailed : Vekra::PostStatsCompleted;
  Vekra::CVekEventMgr::GetInstance()->PostEvent(code, false, 0, 0, Vekra::VEK_LIST_BOTH);
}

void CStatsPostWatch::Reset() {
  m_request = nullptr;
  m_state = kIdle;
}
