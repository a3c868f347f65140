// What the avatars need of later subsystems, through hosts their owners set once at start-up: the
// group session (the own user id and a member's last report) and the live avatar create interface
// of the in-scene interface manager (its counters and colour controls). Before a host is set an
// avatar has no own user, follows no member, and the interface is left alone.
#pragma once

#include <cstdint>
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

namespace avatars {

class GroupHost {
public:
  virtual std::int32_t OwnUserId() = 0;
  // False when the session holds no record of that user.
  virtual bool GetMember(std::int32_t userId, AvatarMemberReport& out) = 0;

protected:
  ~GroupHost() = default;
};
// The host outlives its use; null takes it away.
void SetGroupHost(GroupHost* host);
GroupHost* GetGroupHost();

}  // namespace avatars

// A live trigger area of an interface with the links of its triggers.
struct AvatarLiveArea {
  std::uint32_t areaId = 0;
  std::vector<boost::shared_ptr<IFD::CLink>> links;
};

namespace avatars {

// The live interfaces are addressed by interface type (3: avatar create).
class InterfaceHost {
public:
  // 0 when no interface of that type is kept.
  virtual std::uint32_t GetInterfaceIdByType(int type) = 0;
  // The link of that name carried by a live trigger of the interface; empty when none.
  virtual boost::shared_ptr<IFD::CLink> FindTriggerLink(int type, const CString& linkName) = 0;
  // Sets a live text's string; false when the text does not exist.
  virtual bool SetText(int type, std::uint32_t textId, const CString& text) = 0;
  // The live trigger areas kept under an interface id; false when none are registered.
  virtual bool GetTriggerAreas(std::uint32_t interfaceId, std::vector<AvatarLiveArea>& out) = 0;
  virtual bool RemoveImage(int type, std::uint32_t imageId) = 0;
  virtual bool RemoveTriggerArea(int type, std::uint32_t areaId) = 0;
  // Applies the changed definition of the kept interface to its live items.
  virtual void DoUpdateByType(int type) = 0;

protected:
  ~InterfaceHost() = default;
};
// The host outlives its use; null takes it away.
void SetInterfaceHost(InterfaceHost* host);
InterfaceHost* GetInterfaceHost();

}  // namespace avatars

// Sets the interface host on the live-interface manager and its trigger manager.
void RegisterAvatarInterfaceHooks();
