/*
 * Binds the controller's host functions to the one slot HostSlot keeps for Host.
 */
#include "controller/controller_host.h"

#include "core/host_slot.h"

namespace controller {

Host* InstallHost(Host& host) { return HostSlot<Host>::Install(host); }

Host& TheHost() { return HostSlot<Host>::Get("the controller"); }

}  // namespace controller
