/*
 * Plays the on-load actions of an interface and takes them back when it is torn down. Run starts
 * an action per load event and keeps its running copy, tagged with the interface id, in m_events;
 * RemoveForInterface later finds the entries by that tag, stops them and deletes them. Both go
 * through CActionManager's StartAction.
 */
#include "if3d/onload_events.h"

#include <map>

#include <boost/make_shared.hpp>

#include "core/debug_log.h"
#include "if3d/action_manager.h"
#include "ifd/interface_mgr.h"

namespace IF3D {

COnLoadEvent::~COnLoadEvent() {
  if (m_action) m_action->DoDelete();
  m_action.reset();
}

void COnLoadEvent::DeleteAction() {
  if (m_action) m_action->DoDelete();
}

COnLoadEventManager::~COnLoadEventManager() { m_events.clear(); }

void COnLoadEventManager::Run(IFD::CInterfaceMgr* definition) {
  if (definition == nullptr) return;
  // Copied by value into an ordered map, so the loop goes by ascending id and does not depend on
  // LoadEvents while actions run.
  std::map<unsigned, IFD::CLoadEvent> events;
  for (const auto& [id, event] : definition->LoadEvents)
    if (event) events.emplace(id, *event);
  CVekDebugLog::GetInstance()->Write("[IF3D] Call all OnLoadEvents %u", static_cast<unsigned>(events.size()));
  for (const auto& [id, event] : events) {
    auto live = boost::make_shared<COnLoadEvent>();
    float elapsed = 0;
    CActionManager::GetInstance()->StartAction(&elapsed, definition->GetId(), static_cast<std::uint32_t>(event.ActionId),
                                               0, NotifyStopEnd, static_cast<std::uint32_t>(event.ActionImage),
                                               static_cast<std::uint32_t>(event.ActionText), live->m_action,
                                               boost::shared_ptr<CActionCreator>());
    live->m_interfaceId = definition->GetId();
    m_events.push_back(live);
  }
}

void COnLoadEventManager::RemoveForInterface(std::uint32_t interfaceId) {
  for (std::size_t i = 0; i < m_events.size();) {
    // Holds the event alive while StartAction may drop it from m_events.
    const boost::shared_ptr<COnLoadEvent> event = m_events[i];
    if (event->m_interfaceId != interfaceId) {
      ++i;
      continue;
    }
    if (event->m_action) {
      float elapsed = 0;
      const IFD::CAction* definition = event->m_action->GetDefinition();
      CActionManager::GetInstance()->StartAction(&elapsed, interfaceId, definition != nullptr ? definition->Id : 0, 2,
                                                 NotifyNone, 0, 0, event->m_action,
                                                 boost::shared_ptr<CActionCreator>());
    }
    event->DeleteAction();
    // Stopping may have changed the list: find the event again.
    for (std::size_t j = 0; j < m_events.size(); ++j) {
      if (m_events[j] == event) {
        m_events.erase(m_events.begin() + static_cast<std::ptrdiff_t>(j));
        // With i = 3 and the event now at 2, erasing moves its successor to 2, so i must follow or
        // that entry is skipped.
        if (j < i) --i;
        break;
      }
    }
  }
}

}  // namespace IF3D
