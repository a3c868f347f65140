// Village room objects with a recorded model: the viewpoint, the model request and its set-up,
// part updates that stop at the first part either side lacks, and rooms keyed by ObjectKeyID.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "city/room_object.h"
#include "city/village.h"

namespace {

// Stands in for the engine's model and needs no device. SetUp, SetPlacement and ApplyItems leave
// their names in calls, in order, while part writes go to parts and changed and never appear in
// calls, so a test checks order and part updates separately.
class RecordedRoomModel : public CRoomModel {
public:
  void SetUp() override { calls.push_back("SetUp"); }
  // The rotation has no parameter name and is dropped, so nothing here notices a wrong angle; only
  // position and scale are kept.
  void SetPlacement(const CVector3& p, const CVector3&, const CVector3& s) override {
    calls.push_back("SetPlacement");
    position = p;
    scale = s;
  }
  // Answers from parts, so whoever fills that map decides which numbers the model has. The part
  // walk in UpdateModel depends on it.
  bool HasPart(int number) const override { return parts.count(number) != 0; }
  void SetPartValues(int number, const CRoomModelPart& part) override {
    parts[number] = part;
    changed.insert(number);
  }
  void ApplyItems() override { calls.push_back("ApplyItems"); }

  std::vector<std::string> calls;
  std::map<int, CRoomModelPart> parts;
  // Kept apart from parts because the factory fills parts beforehand; only this set tells a
  // written part from one that was merely there.
  std::set<int> changed;
  CVector3 position, scale;
};

struct RoomModelRequest {
  int number = 0;
  CString appearance;
  void* resources = nullptr;
  void* scene = nullptr;
};
std::vector<RoomModelRequest> g_roomRequests;
// Shares ownership with the room and holds just the newest model. With several rooms loaded, a
// test has to take each model from its room.
boost::shared_ptr<RecordedRoomModel> g_lastRoomModel;

boost::shared_ptr<CRoomModel> MakeRecordedRoomModel(int number, const CString& appearance, void* resources,
                                                    void* scene) {
  g_roomRequests.push_back({number, appearance, resources, scene});
  g_lastRoomModel.reset(new RecordedRoomModel);
  // The parts start out zeroed, so a 0 found later in part 5 shows that the update did not reach
  // it.
  for (int part = 1; part <= 5; ++part) g_lastRoomModel->parts[part] = CRoomModelPart{};
  return g_lastRoomModel;
}

// The village is a singleton and the hooks are global, so both are reset before and after each
// test to keep rooms or recorders from leaking into the next.
class RoomObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_roomRequests.clear();
    SetRoomModelHooks({&MakeRecordedRoomModel});
    CVillage::GetInstance()->Clear();
  }
  void TearDown() override {
    SetRoomModelHooks({});
    g_lastRoomModel.reset();
    CVillage::GetInstance()->Clear();
  }
  // The three coordinates differ, so swapped axes would show. The view angle stays at its default,
  // which the first viewpoint check relies on.
  static CObject3DInfo Record(int key) {
    CObject3DInfo o;
    o.objectKeyId = key;
    o.hasMds = true;
    o.posX = 1, o.posY = 2, o.posZ = 3;
    o.scaleX = o.scaleY = o.scaleZ = 1;
    o.viewDistance = 2;
    o.displayName = L"Lamp";
    return o;
  }
};

// The eye is the position minus viewDistance times (sin, 0, cos) of the angle. From (1, 2, 3) with
// distance 2, angle 0 gives (1, 2, 1) and a quarter turn gives (-1, 2, 3). A room without a record
// answers false, and 0 for its key.
TEST_F(RoomObjectTest, ViewpointLooksAtTheObjectFromBehindItsAngle) {
  CRoomObject empty;
  CVector3 eye, target;
  EXPECT_FALSE(empty.GetViewpoint(eye, target));
  EXPECT_EQ(empty.GetObjectKeyId(), 0);
  CString name;
  EXPECT_FALSE(empty.GetDisplayName(name));

  CRoomObject room(std::make_unique<CObject3DInfo>(Record(7)));
  ASSERT_TRUE(room.GetViewpoint(eye, target));
  EXPECT_FLOAT_EQ(target.z, 3);
  EXPECT_FLOAT_EQ(eye.x, 1);
  EXPECT_FLOAT_EQ(eye.y, 2);
  EXPECT_FLOAT_EQ(eye.z, 1) << "position - (0, 0, 2)";
  room.GetRecord()->viewAngle = 1.5707964f;
  ASSERT_TRUE(room.GetViewpoint(eye, target));
  EXPECT_FLOAT_EQ(eye.x, -1);
  // The cosine of a float quarter turn is not exactly 0, hence the tolerance.
  EXPECT_NEAR(eye.z, 3, 1e-5);
  EXPECT_TRUE(room.GetDisplayName(name));
  EXPECT_EQ(name, CString(L"Lamp"));
  room.GetRecord()->hasMds = false;
  EXPECT_FALSE(room.GetDisplayName(name)) << "a record not read in the village form";
}

TEST_F(RoomObjectTest, ModelIsAskedForEvenWithAnEmptyAppearanceAndUpdatedPartByPart) {
  CRoomObject room(std::make_unique<CObject3DInfo>(Record(7)));
  // Without a model the call must leave the record alone too; otherwise the model created next
  // would be placed at 9, 9, 9.
  room.UpdateModel({}, CVector3(9, 9, 9), CVector3(), CVector3(1, 1, 1));
  EXPECT_FLOAT_EQ(room.GetRecord()->posX, 1) << "nothing happens before the model exists";
  int resources = 0, scene = 0;
  room.CreateModel(4, &resources, &scene);
  ASSERT_EQ(g_roomRequests.size(), 1u);
  EXPECT_EQ(g_roomRequests[0].number, 4);
  EXPECT_EQ(g_roomRequests[0].appearance, CString());
  EXPECT_EQ(g_roomRequests[0].scene, &scene);
  ASSERT_TRUE(g_lastRoomModel);
  // The whole list is compared: set-up comes before placement, and creating a model applies no
  // items.
  EXPECT_EQ(g_lastRoomModel->calls, (std::vector<std::string>{"SetUp", "SetPlacement"}));
  EXPECT_FLOAT_EQ(g_lastRoomModel->position.z, 3);

  CRoomAppearance appearance;
  // The appearance ends up with parts 1, 2, 3 and 5. The model also has part 4 but the appearance
  // does not, so the walk ends after 3.
  for (int part = 1; part <= 3; ++part) appearance[part].values[0] = part * 10;
  appearance[5].values[0] = 50;  // after a gap: not reached
  room.UpdateModel(appearance, CVector3(4, 5, 6), CVector3(0, 1, 0), CVector3(2, 2, 2));
  EXPECT_EQ(g_lastRoomModel->changed, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(g_lastRoomModel->parts[2].values[0], 20);
  EXPECT_EQ(g_lastRoomModel->parts[5].values[0], 0);
  EXPECT_FLOAT_EQ(room.GetRecord()->posY, 5);
  EXPECT_FLOAT_EQ(g_lastRoomModel->scale.x, 2);

  g_lastRoomModel->changed.clear();
  // With part 1 absent the walk ends before its first step, so part 2 is not written although both
  // sides have it. The placement does not depend on the parts.
  CRoomAppearance noFirst;
  noFirst[2].values[0] = 1;
  room.UpdateModel(noFirst, CVector3(7, 7, 7), CVector3(), CVector3(1, 1, 1));
  EXPECT_TRUE(g_lastRoomModel->changed.empty());
  EXPECT_FLOAT_EQ(g_lastRoomModel->position.x, 7) << "still moved";
}

TEST_F(RoomObjectTest, VillageKeepsRoomsByObjectKey) {
  CVillage& village = *CVillage::GetInstance();
  // Key 9 goes in before 7, so a first key of 7 shows that the order comes from the key and not
  // from insertion.
  village.AddRoomObject(Record(9));
  CObject3DInfo seven = Record(7);
  seven.displayName = L"Chair";
  village.AddRoomObject(seven);
  EXPECT_EQ(village.GetRooms().size(), 2u);
  EXPECT_EQ(village.GetFirstRoomKey(), 7);
  CString name;
  ASSERT_TRUE(village.GetRoomDisplayName(7, name));
  EXPECT_EQ(name, CString(L"Chair"));
  EXPECT_FALSE(village.GetRoomDisplayName(8, name));
  village.LoadRooms(1, nullptr, nullptr);
  EXPECT_EQ(g_roomRequests.size(), 2u);
  // The cast holds because the installed hook makes nothing but RecordedRoomModel objects.
  const auto modelOf7 = boost::static_pointer_cast<RecordedRoomModel>(village.GetRooms().at(7)->GetModel());
  const auto modelOf9 = boost::static_pointer_cast<RecordedRoomModel>(village.GetRooms().at(9)->GetModel());
  EXPECT_TRUE(village.UpdateRoomObject(7, {}, CVector3(1, 1, 1), CVector3(), CVector3(1, 1, 1)));
  EXPECT_EQ(modelOf7->calls.back(), "SetPlacement");
  // The two calls are SetUp and SetPlacement from loading.
  EXPECT_EQ(modelOf9->calls.size(), 2u) << "only room 7 changes";
  EXPECT_FALSE(village.UpdateRoomObject(8, {}, CVector3(), CVector3(), CVector3()));
  village.Clear();
  EXPECT_EQ(village.GetFirstRoomKey(), 0);
}

}  // namespace
