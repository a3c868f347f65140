// What the avatars need of later subsystems, reached through hooks that their owners install at
// start-up: the group session (the own user id and a member's last report) and the live avatar
// create interface of the in-scene interface manager (its counters and colour controls). With a
// hook unset an avatar has no own user, follows no member, and the interface is left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/geometry.h"
#include "platform/text/cstring.h"

namespace IFD {
class CLink;
}

// A group member's last report as its avatar takes it.
struct AvatarMemberReport {
  CVector3 position;
  CVector3 lookAt;
  bool in3DView = false;
  bool inWebView = false;
  bool away = false;
};

struct AvatarGroupHooks {
  std::function<std::int32_t()> ownUserId;
  // False when the session holds no record of that user.
  std::function<bool(std::int32_t userId, AvatarMemberReport& out)> getMember;
};
void SetAvatarGroupHooks(AvatarGroupHooks hooks);
const AvatarGroupHooks& GetAvatarGroupHooks();

// A live trigger area of an interface with the links of its triggers.
struct AvatarLiveArea {
  std::uint32_t areaId = 0;
  std::vector<boost::shared_ptr<IFD::CLink>> links;
};

// The live interfaces are addressed by interface type (3: avatar create).
struct AvatarInterfaceHooks {
  // 0 when no interface of that type is kept.
  std::function<std::uint32_t(int type)> getInterfaceIdByType;
  // The link of that name carried by a live trigger of the interface; empty when none.
  std::function<boost::shared_ptr<IFD::CLink>(int type, const CString& linkName)> findTriggerLink;
  // Sets a live text's string; false when the text does not exist.
  std::function<bool(int type, std::uint32_t textId, const CString& text)> setText;
  // The live trigger areas kept under an interface id; false when none are registered.
  std::function<bool(std::uint32_t interfaceId, std::vector<AvatarLiveArea>& out)> getTriggerAreas;
  std::function<bool(int type, std::uint32_t imageId)> removeImage;
  std::function<bool(int type, std::uint32_t areaId)> removeTriggerArea;
  // Applies the changed definition of the kept interface to its live items.
  std::function<void(int type)> doUpdateByType;
};
void SetAvatarInterfaceHooks(AvatarInterfaceHooks hooks);
const AvatarInterfaceHooks& GetAvatarInterfaceHooks();

// Installs the interface hooks on the live-interface manager and its trigger manager.
void RegisterAvatarInterfaceHooks();
