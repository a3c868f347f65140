// The 3D interface manager's and the avatars' links to the group session and the controller, the
// players display kept in step with the group's notifications, and the manager's frame tick.
#pragma once

#include <cstdint>

#include "if3d/group_players_manager.h"

namespace Vekra {
class CGroupMember;
class CHLEvent;
}  // namespace Vekra

// What the players list reads of a member; `leader` is whether it heads the group's order.
GroupMemberView GroupMemberViewOf(const Vekra::CGroupMember& member, bool leader);

// The players display's part of a group notification: the list follows a member-list change, a
// player its member's change; an avatar change of the own user also renews the own avatar text.
void OnGroupNotificationForPlayers(Vekra::CHLEvent* event);

void InstallInterfaceWiring();
