// How the group code posts, sends and cancels high-level events, and reads their clock.
#pragma once

#include <cstdint>
#include <memory>

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"

namespace Vekra::GroupEvents {

inline std::int64_t Now() { return HLEventClockNow(); }

inline void Post(std::unique_ptr<CHLEvent> event, std::int64_t delayMs = 0) {
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), delayMs);
}

inline void Post(std::int32_t id, std::int64_t delayMs = 0) { Post(std::make_unique<CHLEvent>(id), delayMs); }

inline void Dispatch(std::int32_t id) {
  CHLEvent event(id);
  CHLEventsMgr::GetInstance()->DispatchEvent(&event);
}

inline void Cancel(std::int32_t id) { (void)CHLEventsMgr::GetInstance()->CancelEvents(id); }

}  // namespace Vekra::GroupEvents
