/*
 * Forwards one event id to the events manager, turning the recorder mode into a filter mode and
 * the application state into a flag for the city view.
 */
#include "controller/due_hl_events.h"

#include "app/main_view_state.h"
#include "events/hl_events_mgr.h"
#include "events/recorder_mode.h"

void DoProcessDueEventsOfId(std::int32_t id, std::int32_t recorderMode, std::int32_t applicationState) {
  Vekra::CHLEventsMgr::GetInstance()->ProcessDueEventsOfId(Vekra::ChooseHLEventFilterMode(recorderMode),
                                                           applicationState == Vekra::kMainViewStateCity, id);
}

void DoProcessDueEventsOfId(std::int32_t id) { DoProcessDueEventsOfId(id, RecorderMode, MainViewState); }
