// Pictures are taken on threads of their own, so that one session's screenshot (the engine's
// answer, its decoding and the picture stream) does not hold up the other sessions' loads on the
// host's thread. The runtime waits for the jobs under way before its engine ends.
#pragma once

#include <functional>

namespace vekc {

// Runs `job` on a new thread; false (and `job` not run) when no thread can be had.
bool RunCaptureJob(std::function<void()> job);
// Blocks until every job started so far has ended.
void WaitForCaptureJobs();

}  // namespace vekc
