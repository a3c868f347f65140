// What the 3D interface manager's chat and players take from the group session and the avatars,
// which it cannot call itself (both sit above it): the emote words the own member's limits allow,
// the group members' figures made, reset and driven, the own appearance text read and sent. The
// program copies them into the manager's hooks at start-up.
//
// Main thread only.
#pragma once

#include "avatars/avatar_definitions.h"
#include "if3d/interface_manager.h"

// Sets the follow links' status test, the chat's emote fields and the players' avatar fields of
// `hooks`.
void FillInterfaceManagerGroupHooks(InterfaceManagerHooks& hooks);

// The own group member's limit list; false outside a group or while the own member is unknown.
bool GetOwnMemberLimits(AVD::CLimitManager& out);
