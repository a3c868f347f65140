// The program-wide recorder state: 0 idle, 1 demo recording, 2 demo playback, 3 playback
// interrupted by the demonstration dialog, 4 playback paused while the user is active, 5 recording
// high-level events, 6 replaying them. Set by the main view on the user-interface thread; read
// there by the event pump and the controller.
#pragma once

#include <cstdint>

extern std::int32_t RecorderMode;
// The mode asked for before the universe arrived (1 record, 2 play back); the universe's arrival
// makes it the recorder mode and clears it.
extern std::int32_t PendingRecorderMode;
