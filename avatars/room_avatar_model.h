// The animated model of a village room object: an avatar made from the object's appearance text,
// every item allowed, placed where the object stands and standing still there. The village sits
// below the avatars and reaches it through CRoomModelHooks; an object update received from the
// party server arrives as an appearance text that ReadRoomAppearance turns into the parts the
// room object copies into its model.
//
// Main thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "city/room_object.h"
#include "events/hl_event_classes.h"
#include "platform/text/cstring.h"

class C3DAvatar;

class CAvatarRoomModel : public CRoomModel {
public:
  explicit CAvatarRoomModel(boost::shared_ptr<C3DAvatar> avatar) : m_avatar(std::move(avatar)) {}

  void SetUp() override;
  void SetPlacement(const CVector3& position, const CVector3& rotation, const CVector3& scale) override;
  bool HasPart(int number) const override;
  void SetPartValues(int number, const CRoomModelPart& part) override;
  void ApplyItems() override;

  const boost::shared_ptr<C3DAvatar>& GetAvatar() const { return m_avatar; }

private:
  boost::shared_ptr<C3DAvatar> m_avatar;
};

// The model of a room object: `number` is the object's layer key (0 the avatars' default); the
// avatar resources come through the avatars' own resource manager (`resources`, the city's
// resource interface, holds none of them). Null when the avatar manager makes no avatar.
boost::shared_ptr<CRoomModel> MakeAvatarRoomModel(int number, const CString& appearance, void* resources,
                                                  void* scene);
// The parts an appearance text names, each with its mesh, texture and colour value (the fourth,
// second and third numbers of the part); a text without parts gives none.
CRoomAppearance ReadRoomAppearance(const CString& appearance);
// The village's side of the object updates the party server relays: the current village's room
// id (none while no room is loaded) and the update of its room object by id.
void FillRoomObjectUpdateHooks(Vekra::RoomObjectUpdateHooks& hooks);
