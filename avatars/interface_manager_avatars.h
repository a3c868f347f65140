// What the 3D interface manager's avatar windows take from the avatars, which it cannot call
// itself (the avatars sit above it): the preview figure of the avatar create window made, placed,
// dressed, shown and released; the avatar data emptied and refilled from the resource cache; the
// players' figures and the preview as targets of the avatar events. The program copies them into
// the manager's hooks and the events' targets at start-up.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar_events.h"
#include "if3d/interface_manager.h"

namespace AVD {
class CEmote;
}

// Sets the avatar data and preview fields of `hooks` (the preview's appearance text included), the
// own and the other players' figures' alpha and appearance text, the avatar data's memory, and
// clears those whose events the avatar
// event listener handles already (rotation, style, colour, fades, emotes), so that no event acts
// twice on a figure.
void FillInterfaceManagerAvatarHooks(InterfaceManagerHooks& hooks);
// Sets the targets the interface manager owns: the group players' figures and the preview. The
// member's faded-in flag and the own limits stay the group session's.
void FillAvatarEventTargetsFromInterfaceManager(AvatarEventTargets& targets);
// While the avatar create or select window is shown, its preview figure is placed before the
// camera again (after the camera moved).
void PlacePreviewBeforeCamera();
// The resource manager the avatars read the cache through: the avatar manager's when set, else
// the request layer's.
ResMan* GetAvatarResMan();

// The avatar-definition id of the figure the players list shows for a member; 0 when the member
// has no player or the player no figure.
std::int32_t GetPlayerAvatarDefinitionId(std::uint32_t userId);
// The universe's emote a chat line names (a command or a word), as defined for the sender's
// figure, and the word that matched; false when the line names none or the sender's avatar
// definition does not define it.
bool FindChatEmote(const CString& message, std::uint32_t senderId, boost::shared_ptr<AVD::CEmote>& definition,
                   CString& word);
