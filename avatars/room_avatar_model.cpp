/*
 * Lets an avatar serve as a room's model: MakeAvatarRoomModel builds it from an appearance text,
 * and the CAvatarRoomModel methods pass set-up, placement and part values on to it. SetPartValues
 * changes only the choice data, so ApplyItems has to follow to dress the figure with the new
 * values. ReadRoomAppearance turns an appearance text into such part values, which the update hook
 * hands to the current village.
 */
#include "avatars/room_avatar_model.h"

#include "avatars/avatar.h"
#include "avatars/avatar_manager.h"
#include "avatars/interface_manager_avatars.h"
#include "city/village.h"

namespace {

// The order of the values in CRoomModelPart.
enum { kMesh, kTexture, kColourValue };

}  // namespace

void CAvatarRoomModel::SetUp() {
  if (!m_avatar) return;
  m_avatar->SetStatic(true);
  m_avatar->SetAnimationActive(true, false);
}

void CAvatarRoomModel::SetPlacement(const CVector3& position, const CVector3& rotation, const CVector3& scale) {
  if (!m_avatar) return;
  m_avatar->SetModelPosition(position);
  m_avatar->SetModelRotation(rotation);
  m_avatar->SetModelScale(scale);
}

bool CAvatarRoomModel::HasPart(int number) const {
  return m_avatar && m_avatar->GetChoiceData() && m_avatar->GetChoiceData()->FindPart(number);
}

// Changes only parts that the avatar already has: an unknown number is ignored, not added. HasPart
// tells beforehand which case applies.
void CAvatarRoomModel::SetPartValues(int number, const CRoomModelPart& part) {
  if (!m_avatar || !m_avatar->GetChoiceData()) return;
  const boost::shared_ptr<CAvatarItemData> item = m_avatar->GetChoiceData()->FindPart(number);
  if (!item) return;
  // Each setter marks the part for the next dressing only when its value changes.
  if (item->GetMeshId() != part.values[kMesh]) item->SetMeshId(part.values[kMesh]);
  if (item->GetTextureId() != part.values[kTexture]) item->SetTextureId(part.values[kTexture], false);
  if (item->GetColourValue() != part.values[kColourValue]) item->SetColourValue(part.values[kColourValue], false);
}

void CAvatarRoomModel::ApplyItems() {
  if (!m_avatar) return;
  // A fresh list: the room's own items need no user's limits.
  m_avatar->ApplyAppearance(false, nullptr, AVD::CLimitManager());
}

boost::shared_ptr<CRoomModel> MakeAvatarRoomModel(int number, const CString& appearance, void* /*resources*/,
                                                  void* /*scene*/) {
  ResMan* resMan = GetAvatarResMan();
  AVD::CLimitManager everything;
  everything.SetUnlimited(true);
  // The zeros are user id 0 and avatar and base mesh ids that are read from the text instead. The
  // number serves as the layer key: 7 gives layer 7, while 0 or less gives 0, for which the avatar
  // manager takes its default. Without the clamp, -1 would become 4294967295.
  boost::shared_ptr<C3DAvatar> avatar = C3DAvatarManager::GetInstance()->GetOrCreateAvatar(
      resMan, 0, 0, 0, appearance, everything, nullptr, static_cast<std::uint32_t>(number > 0 ? number : 0), false,
      false, false, true);
  if (!avatar) return {};
  return boost::shared_ptr<CRoomModel>(new CAvatarRoomModel(std::move(avatar)));
}

CRoomAppearance ReadRoomAppearance(const CString& appearance) {
  CAvatarChoiceData record;
  record.ParseAppearanceText(appearance);
  CRoomAppearance parts;
  for (const boost::shared_ptr<CAvatarItemData>& item : record.GetParts()) {
    // The first record of a part number wins. The test has to precede operator[], which would
    // return the existing entry and let a later duplicate overwrite it.
    if (!item || parts.count(item->GetPartNumber()) != 0) continue;
    CRoomModelPart& part = parts[item->GetPartNumber()];
    // Filled in the slot order that SetPartValues reads back, so both rely on the same enum.
    part.values[kMesh] = item->GetMeshId();
    part.values[kTexture] = item->GetTextureId();
    part.values[kColourValue] = item->GetColourValue();
  }
  return parts;
}

void FillRoomObjectUpdateHooks(Vekra::RoomObjectUpdateHooks& hooks) {
  hooks.currentRoomId = [](std::int64_t* out) {
    // The village the user is in: the controller's once it has taken the parsed one over.
    const CVillage& village = CurrentVillage();
    // Room id 0 counts as being in no room: the answer is false and the output is not written.
    if (village.m_roomId == 0) return false;
    *out = static_cast<std::int64_t>(village.m_roomId);
    return true;
  };
  // The description is parsed anew for each update, and the result of UpdateRoomObject is dropped,
  // so the caller does not learn how the update went.
  hooks.updateObject = [](std::int32_t objectId, const CString& description, const CVector3& position,
                          const CVector3& rotation, const CVector3& scale) {
    (void)CurrentVillage().UpdateRoomObject(objectId, ReadRoomAppearance(description), position, rotation, scale);
  };
}
