// Delivery of the due high-level events of one id, for long work on the user-interface thread
// that must keep one kind of event flowing while frames stand still.
#pragma once

#include <cstdint>

// Filter mode as the per-frame pump chooses it from the group session and `recorderMode`; events
// that need the city view pass only when `applicationState` is the city state.
void DoProcessDueEventsOfId(std::int32_t id, std::int32_t recorderMode, std::int32_t applicationState);
// The same with the program's RecorderMode and MainViewState.
void DoProcessDueEventsOfId(std::int32_t id);
