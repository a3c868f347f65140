/*
 * Holds the two host pointers, borrowed and null until set, and declares for each a hook point
 * whose test is true while its pointer is set; a later call replaces the earlier host.
 */
#include "avatars/avatar_hooks.h"

#include "core/hook_points.h"

namespace avatars {

namespace {

GroupHost* g_group = nullptr;
InterfaceHost* g_interface = nullptr;

const CHookPointDeclaration g_groupHookPoint("avatars: group session members", [] { return g_group != nullptr; });
const CHookPointDeclaration g_interfaceHookPoint("avatars: live avatar create interface",
                                                 [] { return g_interface != nullptr; });

}  // namespace

void SetGroupHost(GroupHost* host) { g_group = host; }
GroupHost* GetGroupHost() { return g_group; }

void SetInterfaceHost(InterfaceHost* host) { g_interface = host; }
InterfaceHost* GetInterfaceHost() { return g_interface; }

}  // namespace avatars
