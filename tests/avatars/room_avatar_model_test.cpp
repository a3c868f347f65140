// A village room object's avatar model: made from the object's appearance text through the
// village's hook, placed and standing still where the object stands, and re-dressed by an object
// update's text.
#include "avatars/room_avatar_model.h"

#include <gtest/gtest.h>

#include "avatars/avatar.h"
#include "city/village.h"
#include "tests/avatars/avatar_fixture.h"

namespace {

using avatartest::AvatarScene;

TEST(RoomAppearance, ThePartsOfAnAppearanceText) {
  struct Case {
    const wchar_t* text;
    // The text and the stored values differ in order: "1,4,5,302,0" is part 1 with texture 4,
    // colour value 5 and mesh 302, kept as 302, 4, 5. Fields that are left out read as 0, so "2,6"
    // gives part 2 the values 0, 6, 0.
    CRoomAppearance parts;  // part -> mesh, texture, colour value
  } cases[] = {
      // A part given its colours has no colour value.
      {L"100_3__1,4,5,302,0__2,1,2,303,FF8000FF_.1_", {{1, {{302, 4, 5}}}, {2, {{303, 1, 0}}}}},
      {L"100_3__2,6_", {{2, {{0, 6, 0}}}}},
      {L"100_3_.1_", {}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    const CRoomAppearance parts = ReadRoomAppearance(c.text);
    // Equal sizes together with each expected part being present mean that no extra part was read.
    ASSERT_EQ(parts.size(), c.parts.size()) << CString(c.text).str();
    for (const auto& [number, part] : c.parts) {
      ASSERT_EQ(parts.count(number), 1u) << number;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(parts.at(number).values[i], part.values[i]) << number << " " << i;
    }
  }
}

class RoomAvatarModelTest : public AvatarScene {
protected:
  void SetUp() override {
    AvatarScene::SetUp();
    LoadDefinitions();
    // The hook has to be in place before a test calls CreateModel or LoadRooms, because the avatar
    // model is made through it.
    SetRoomModelHooks({&MakeAvatarRoomModel});
  }
  void TearDown() override {
    SetRoomModelHooks({});
    AvatarScene::TearDown();
  }
  // Key 4 is the number under which the village files the object and by which an update addresses
  // it.
  static CObject3DInfo Record(const CString& text) {
    CObject3DInfo record;
    record.objectKeyId = 4;
    record.posX = 1.5f, record.posY = 0.0f, record.posZ = -2.0f;
    record.rotY = 90.0f;
    record.scaleX = record.scaleY = record.scaleZ = 0.01f;
    record.mds = text;
    return record;
  }
  boost::shared_ptr<C3DAvatar> AvatarOf(const CRoomObject& room) {
    // The pointer form of the cast gives null for a missing model or one of another kind, so the
    // caller gets an empty pointer to assert on.
    const auto* model = dynamic_cast<const CAvatarRoomModel*>(room.GetModel().get());
    return model != nullptr ? Keep(model->GetAvatar()) : boost::shared_ptr<C3DAvatar>();
  }
};

TEST_F(RoomAvatarModelTest, TheObjectsAvatarStandsWhereTheObjectStands) {
  CRoomObject room(std::make_unique<CObject3DInfo>(Record(L"100_3__1,1,1,301,0__2,1,2,303,0_.1_")));
  room.CreateModel(7, nullptr, nullptr);
  const boost::shared_ptr<C3DAvatar> avatar = AvatarOf(room);
  ASSERT_TRUE(avatar);
  ASSERT_TRUE(avatar->GetBaseMesh());
  EXPECT_TRUE(avatar->IsInRenderList());
  EXPECT_EQ(avatar->GetLayerKey(), 7u) << "the object's own layer";
  EXPECT_TRUE(avatar->IsStatic());
  EXPECT_FALSE(avatar->HasAnimatedItems());
  EXPECT_EQ(avatar->GetPosition().x, 1.5f);
  EXPECT_EQ(avatar->GetPosition().z, -2.0f);
  // The avatar writes its text back with the colours in place of the trailing 0: colour value 1
  // becomes FF8000FF and colour value 2 becomes 0000FFFF.
  EXPECT_EQ(avatar->GetAppearanceText().str(), L"100_3__1,1,1,301,FF8000FF__2,1,2,303,0000FFFF_.1_");

  // An update changes part 1's mesh and texture and part 2's colour; the figure moves.
  room.UpdateModel(ReadRoomAppearance(L"100_3__1,4,1,302,0__2,1,1,303,0__9,1,1,1,0_.1_"), CVector3(3, 0, 4),
                   CVector3(0, 0, 0), CVector3(0.01f, 0.01f, 0.01f));
  // Part 2 went from colour value 2 to 1, so 0000FFFF turns into FF8000FF. Part 9 of the update is
  // not worn by the figure and is left out, not added. The pointer was taken before the update, so
  // the same avatar was dressed again, not replaced.
  EXPECT_EQ(avatar->GetAppearanceText().str(), L"100_3__1,4,1,302,FF8000FF__2,1,1,303,FF8000FF_.1_")
      << "dressed again with the new parts";
  EXPECT_EQ(avatar->GetPosition().x, 3.0f);
  // The object's record has to follow the move as well as the figure.
  EXPECT_EQ(room.GetRecord()->posZ, 4.0f);
}

TEST_F(RoomAvatarModelTest, AnUnknownAvatarStillGivesAModelAndNoAvatarManagerNone) {
  // Unknown avatar definitions dress the first avatar with its defaults.
  CRoomObject room(std::make_unique<CObject3DInfo>(Record(L"100_42_")));
  room.CreateModel(0, nullptr, nullptr);
  const boost::shared_ptr<C3DAvatar> avatar = AvatarOf(room);
  ASSERT_TRUE(avatar);
  // Layer 0 passed to CreateModel leaves the avatar on its default layer, unlike the 7 in the test
  // above, which became the layer key itself.
  EXPECT_EQ(avatar->GetLayerKey(), C3DAvatar::kDefaultLayerKey);
  CRoomModelPart part;
  EXPECT_FALSE(room.GetModel()->HasPart(9));
  room.GetModel()->SetPartValues(9, part);  // nothing to change

  // A model holding no avatar has to take the same calls without dereferencing it, and reports no
  // parts.
  CAvatarRoomModel empty{boost::shared_ptr<C3DAvatar>()};
  empty.SetUp();
  empty.ApplyItems();
  EXPECT_FALSE(empty.HasPart(1));
}

// An update the party server relays reaches the object of the current village's room only.
TEST_F(RoomAvatarModelTest, AnUpdateForTheCurrentRoomRedressesItsObject) {
  Vekra::RoomObjectUpdateHooks hooks;
  // The hooks are installed for the event handler, and the local copy lets the test also ask for
  // the current room directly.
  FillRoomObjectUpdateHooks(hooks);
  Vekra::SetRoomObjectUpdateHooks(hooks);
  std::int64_t room = 0;
  EXPECT_FALSE(hooks.currentRoomId(&room)) << "no village";
  CVillage* village = CVillage::GetInstance();
  EXPECT_FALSE(hooks.currentRoomId(&room)) << "no room loaded";
  village->m_roomId = 77;
  village->AddRoomObject(Record(L"100_3__1,1,1,301,0__2,1,2,303,0_.1_"));
  // The models are made here, so the avatar can be fetched only afterwards.
  village->LoadRooms(7, nullptr, nullptr);
  const boost::shared_ptr<C3DAvatar> avatar = AvatarOf(*village->GetRooms().at(4));
  ASSERT_TRUE(avatar);
  const CString before = avatar->GetAppearanceText();

  // Only the two ids vary between calls; the pose and the text stay the same, so any difference in
  // effect comes from the addressing alone.
  const auto update = [](std::int64_t roomId, std::int32_t objectId) {
    Vekra::CHLObjectUpdateEventReceived event;
    (void)event.SetRoomId(roomId);
    (void)event.SetObjectId(objectId);
    (void)event.SetOwnerUID(5);
    (void)event.SetPos(CVector3(2, 0, 2));
    (void)event.SetRot(CVector3(0, 45, 0));
    (void)event.SetScale(CVector3(0.01f, 0.01f, 0.01f));
    (void)event.SetObjectMDS(L"100_3__1,4,1,302,0__2,1,1,303,0_.1_");
    Vekra::OnRoomObjectUpdateEvent(&event);
  };
  // Each of these two calls gets one id wrong: first the room with the right object, then the
  // object in the right room.
  update(78, 4);
  update(77, 5);
  EXPECT_EQ(avatar->GetAppearanceText(), before) << "another room, or no such object";
  update(77, 4);
  EXPECT_EQ(avatar->GetAppearanceText().str(), L"100_3__1,4,1,302,FF8000FF__2,1,1,303,FF8000FF_.1_");
  EXPECT_EQ(avatar->GetPosition().x, 2.0f);

  // The hooks go before the village they ask about is destroyed.
  Vekra::SetRoomObjectUpdateHooks({});
  CVillage::DestroyInstance();
}

// Once the controller keeps its own village, the parse's village is emptied: the room is the kept one.
TEST_F(RoomAvatarModelTest, TheRoomIsTheCurrentVillagesNotTheParses) {
  Vekra::RoomObjectUpdateHooks hooks;
  FillRoomObjectUpdateHooks(hooks);
  CVillage own;
  // The two villages carry different ids, 91 and 0, so the answer shows which of them was asked.
  own.m_roomId = 91;
  CVillage::GetInstance()->m_roomId = 0;
  SetCurrentVillage(&own);
  std::int64_t room = 0;
  EXPECT_TRUE(hooks.currentRoomId(&room));
  EXPECT_EQ(room, 91);
  // The kept village is a local passed by address, so it has to be released before it goes out of
  // scope. What remains has room id 0, which counts as no room.
  ReleaseCurrentVillage(&own);
  EXPECT_FALSE(hooks.currentRoomId(&room));
  CVillage::DestroyInstance();
}

}  // namespace
