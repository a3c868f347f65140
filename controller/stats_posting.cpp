/*
 * Gathers a city's statistics, posts them at timer ticks and hands each batch to the statistics
 * manager's spool with the outcome. m_block is the batch awaiting its answer, m_extra what was
 * gathered meanwhile, and m_cityId the city both belong to. The timer path harvests and sends; the
 * answer comes back as a queued event and empties the block, which allows the next post. Leaving a
 * city or flushing settles what is left, so it is not mixed with the next city's numbers.
 */
#include "controller/stats_posting.h"

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"

namespace {

constexpr int kNoOpenRequest = 8;
constexpr int kStatsPostRequest = 5;

bool StatsPostingQueued(std::int32_t code) {
  return Vekra::CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, Vekra::VEK_LIST_BOTH);
}

}  // namespace

void CStatsPosting::Reset() {
  m_tick = false;
  m_sequence = 1;
  m_cityId = 0;
  m_block.reset();
  m_extra.reset();
}

// A block is either null or holds at least one byte, so callers test the pointer alone. Whatever
// it held before is dropped.
void CStatsPosting::Harvest(std::unique_ptr<std::vector<BYTE>>& block) {
  auto harvested = std::make_unique<std::vector<BYTE>>();
  if (CStatsManager::GetInstance()->Harvest(m_cityId, *harvested) && !harvested->empty())
    block = std::move(harvested);
  else
    block.reset();
}

void CStatsPosting::SettleQueuedAnswer() {
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  if (StatsPostingQueued(Vekra::PostStatsCompleted)) {
    // The event is removed before its answer is handled, so the queue cannot deliver the same
    // answer again.
    events->RemoveEvents(Vekra::PostStatsCompleted);
    DoPostStatsCompleted();
  }
  if (StatsPostingQueued(Vekra::PostStatsFailed)) {
    events->RemoveEvents(Vekra::PostStatsFailed);
    DoPostStatsFailed();
  }
}

void CStatsPosting::DoStatsTimer() {
  // Outside a city, with no city creation queued, the timer is not posted again and so stops.
  if (!InCity && !StatsPostingQueued(Vekra::CreateCity)) return;
  // Sending clears the flag again, so ticks alternate: the first arms, the second sends, the third
  // arms, the fourth sends.
  if (m_tick)
    (void)DoSendStatsNowIfReady();
  else
    m_tick = true;  // the first tick of a city only arms the next
  // Any queued timer goes before the new one is posted, so there is one timer at a time.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::TimerInCityStatsUpdate);
  PostStatsTimer(Vekra::VEK_LIST_PENDING);
}

void CStatsPosting::PostStatsTimer(std::int32_t list) {
  float interval = controller::TheStatsPostingHost().CityStatsInterval();
  if (interval == 0.0f) interval = kDefaultIntervalSeconds;
  Vekra::CVekEventMgr::GetInstance()->PostEvent(Vekra::TimerInCityStatsUpdate, true, interval, interval, list);
}

// Returns true on every path, so the result does not tell whether anything was sent.
bool CStatsPosting::DoSendStatsNowIfReady() {
  if (!m_tick) return true;
  controller::StatsPostingHost& host = controller::TheStatsPostingHost();
  // While another request is open or resources are queued, the attempt is dropped and the flag
  // cleared, so the next try needs a fresh arming tick.
  if (host.CityOpenRequestKind() != kNoOpenRequest || host.CityStatsResourcesQueued()) {
    m_tick = false;
    return true;
  }
  m_tick = false;
  const std::int32_t city = controller::TheHost().CurrentCityId();
  // An answer already queued must be settled before the block is looked at, or a finished post
  // would still seem in flight.
  SettleQueuedAnswer();
  if (city == m_cityId && m_block) return true;  // a post is in flight
  if (city != m_cityId) {
    // The old batch is settled while m_cityId still names its city, since the spool files it by
    // that id.
    if (m_cityId && m_block) DoPostStatsFailed();
    m_cityId = city;
  }
  if (!m_cityId) return true;
  Harvest(m_block);
  if (!m_block) return true;
  const LONGLONG address = host.StatsAddressValue();
  m_sequence = CMainController::GetInstance()->SendStatsPost(m_block->data(), static_cast<ULONG>(m_block->size()),
                                                             address);
  return true;
}

void CStatsPosting::DoPostStatsResult(bool completed) {
  if (!m_block || !m_cityId) return;
  // Both batches are moved out and the members emptied before the spool is written, so a second
  // answer finds no block and does nothing.
  std::vector<BYTE> block = std::move(*m_block);
  std::vector<BYTE> extra = m_extra ? std::move(*m_extra) : std::vector<BYTE>();
  m_block.reset();
  m_extra.reset();
  CStatsManager::GetInstance()->SaveStatsSpool(completed, block, extra, m_cityId);
  const int openKind = controller::TheStatsPostingHost().CityOpenRequestKind();
  CMainController* controller = CMainController::GetInstance();
  // An open request of another kind is closed; one of the statistics kind is left open. The watch
  // is reset in both cases.
  if (openKind != kStatsPostRequest) controller->CloseDataRequest();
  controller->ResetStatsPostWatch();
}

void CStatsPosting::DoCityRefreshLoadDone(bool completed) {
  controller::StatsPostingHost& host = controller::TheStatsPostingHost();
  if (completed) host.CityReplyValues(0, 0);
  host.ResetCityLoadRequest();
  CMainController* controller = CMainController::GetInstance();
  controller->CloseDataRequest();
  controller->ResetStatsPostWatch();
}

void CStatsPosting::DoPostPreviousCityStats(std::int32_t previousCityId, const CString& previousUrl,
                                            std::int32_t previousLanguage) {
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::TimerInCityStatsUpdate);
  m_cityId = previousCityId;
  if (!m_cityId) return;
  SettleQueuedAnswer();
  // A block left after settling is still in flight. The newest numbers wait in m_extra and are
  // saved with it when its answer comes.
  if (m_block) {
    Harvest(m_extra);
    return;
  }
  Harvest(m_block);
  if (m_block) {
    // This post goes over the data request with the next number, and then the count starts over:
    // after 3 it sends 4 and returns to 1.
    ++m_sequence;
    const LONGLONG address = controller::TheStatsPostingHost().StatsAddressValue();
    (void)CMainController::GetInstance()->SendDataRequest(previousUrl.str(), previousCityId, previousLanguage,
                                                          m_sequence, m_block->data(),
                                                          static_cast<ULONG>(m_block->size()), address);
  }
  m_sequence = 1;
}

void CStatsPosting::DoFlushStats(std::int32_t requestCityId) {
  if (m_block) {
    // The unanswered block and the newest numbers are settled together as failed. If city 7 is
    // held and 9 is requested, 7 is settled here and 9 is harvested below; if 7 is requested, all
    // is done.
    Harvest(m_extra);
    DoPostStatsFailed();
    if (m_cityId == requestCityId) return;
  }
  if (!requestCityId) return;
  m_cityId = requestCityId;
  Harvest(m_block);
  // Settled at once without a post; with nothing harvested there is no block and this has no
  // effect.
  DoPostStatsFailed();
}

void CStatsPosting::DoPostExitCityStats() {
  int id = 0;
  CString text;
  bool active = false;
  GetLoadingState().GetPending(&id, &text, &active);
  StatsExitTarget target;
  // Without a pending load the target keeps its default values. With one, kind 1 means a city id
  // is known and kind 0 leaves only the address.
  if (active) {
    target.cityId = id;
    target.kind = id != 0 ? 1 : 0;
    target.url = plat::WideToUtf8(text.str());
  }
  CStatsManager::GetInstance()->AddExitCity(target);
}

void CStatsPosting::DoPostPreviousCityStatsOfLayer() {
  if (!g_interfaceCommunicationLayer) return;
  const CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
  DoPostPreviousCityStats(layer.PreviousCityId(), layer.PreviousRequestUrl(), layer.PreviousRequestLanguage());
}

void CStatsPosting::DoFlushStatsOfLayer() {
  // Without a layer the id is 0, which still settles a held block but harvests for no other city.
  DoFlushStats(g_interfaceCommunicationLayer ? g_interfaceCommunicationLayer->RequestCityId() : 0);
}
