// The functions a proxy-configuration script may call, installed into a fresh script heap.
#pragma once

struct duk_hthread;

namespace pac {

// Adds the standard proxy-script functions to the heap's global object and removes the engine's
// own extras, so a script sees plain ECMAScript and these functions only. False on failure.
bool InstallRuntime(duk_hthread* ctx);

}  // namespace pac
