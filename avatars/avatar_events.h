// What the high-level events and the avatar create window's links do to avatars: a group
// player's figure fades, emotes and takes attitudes; the preview of the avatar create window
// turns and changes a part's style or colour. The figures are owned by the group players display
// and the preview by the 3D interface manager; both are reached through the targets their owner
// installs. With the targets unset the events change nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar_definitions.h"
#include "platform/text/cstring.h"

class C3DAvatar;
class CInterfaceAvatar;
class ResMan;
namespace IFD {
class CInterfaceMgr;
class CLink;
}  // namespace IFD
namespace Vekra {
class CHLEvent;
}

struct AvatarEventTargets {
  // The figure shown for a group player; empty when the player or its avatar does not exist.
  std::function<boost::shared_ptr<C3DAvatar>(std::int32_t userId)> playerAvatar;
  // False when the group session holds no record of the member; else its faded-in flag.
  std::function<bool(std::int32_t userId, bool& fadedIn)> memberFadedIn;
  // The preview of the avatar create window; null while there is none.
  std::function<CInterfaceAvatar*()> preview;
  // The own member's limit list; false while the group session holds no record of the own user.
  std::function<bool(AVD::CLimitManager& out)> ownLimits;
};
void SetAvatarEventTargets(AvatarEventTargets targets);
const AvatarEventTargets& GetAvatarEventTargets();

// Adds the listener of the avatar events to the event pump; a second call adds nothing.
void RegisterAvatarEventListener();
void RemoveAvatarEventListener();
// The listener: 77, 78 and the three rotations act on the preview, 136 to 139 on a player's figure;
// 35 (HLE_Int_ShowAvatarCreate) builds the item rows of "ModelNum" and "ModelBaseMesh" (1 when
// missing) into the 3D interface manager's avatar create definition and opens the window with its
// preview (the application form, below the avatars, cannot).
void OnAvatarHLEvent(Vekra::CHLEvent* event);

// The event a click on a link of the avatar create window posts: the item rows' style arrows and
// colour swatches, and the rotation arrows. Null for any other link, and for a row link whose
// sort order or colour value reads as 0.
std::unique_ptr<Vekra::CHLEvent> MakeAvatarLinkEvent(const IFD::CLink& link);

// The avatar create window has opened: the preview takes the rectangle of the window's area
// carrying "avatar_model_space" and that link's "Layer" plus `baseLayerKey`, then is loaded with
// the avatar and base mesh of the data manager's last build and the own appearance text. False
// (and the preview left unloaded) while the group session holds no record of the own user.
bool LoadAvatarPreview(CInterfaceAvatar& preview, ResMan* resMan, const CString& ownText, std::uint32_t baseLayerKey);
