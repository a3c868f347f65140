// Suspend and resume notices of the system, as WM_POWERBROADCAST to the top-level windows.
#pragma once

namespace plat::power {

// Watches systemd-logind on the system bus; false (and no notices) when the bus does not answer.
bool StartWatch();
void StopWatch();

}  // namespace plat::power
