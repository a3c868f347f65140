/*
 * Defines the two global recorder mode values, both zero at start.
 */
#include "events/recorder_mode.h"

std::int32_t RecorderMode = 0;
std::int32_t PendingRecorderMode = 0;
