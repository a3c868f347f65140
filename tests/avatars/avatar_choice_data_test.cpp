/*
 * Checks the text form of an avatar's appearance and the records of its parts. A text reads as
 * 100, avatar id, parts and base mesh id, as in "100_3__1,4,5,0,FF8000FF_.2_", where a part lists
 * its number, texture, colour value, mesh and colour text. Parsing updates the parts of a record
 * and writing gives the text back in one normal form. Further tests follow the change marks of a
 * part and the materials and item mesh it has in the 3D world, which must leave the world when the
 * part is reset.
 */
#include "avatars/avatar_choice_data.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/material.h"
#include "engine/skinned_mesh.h"
#include "net/vek_resource.h"

namespace {

using boost::shared_ptr;

// Each call uses a new record, so a field missing in the text comes back as the default, not as a
// value from an earlier case.
CString RoundTrip(const CString& text) {
  CAvatarChoiceData record;
  record.ParseAppearanceText(text);
  CString out;
  record.WriteAppearanceText(out);
  return out;
}

// The written form is normalised: the first number becomes 100 even when 99 was read, missing part
// fields become 0, and the closing underscore is added. In the first case part 1 is read with
// colour value 5 and text FF8000FF, and is written with 0 in place of the 5.
TEST(AppearanceText, ReadIntoAnEmptyRecordAndWritten) {
  struct Case {
    const wchar_t* text;
    const wchar_t* written;
  };
  // The base mesh id has two fallbacks: a missing or empty trailer gives 1, while one with text
  // that is no number, as in ".q", gives 0. A part without a number is dropped, and an avatar id
  // too large for 32 bits is held at 2147483647.
  const Case cases[] = {
      // A colour given as text sets the components and colour value 0.
      {L"100_3__1,4,5,0,FF8000FF__2,1,1,7,0_.2_", L"100_3__1,4,0,0,FF8000FF__2,1,1,7,0_.2_"},
      {L"99_3__1,4,5,0,FF8000FF__2,1,1,7,0_.2_", L"100_3__1,4,0,0,FF8000FF__2,1,1,7,0_.2_"},
      {L"100_7_", L"100_7_.1_"},
      {L"100_7__5,2_", L"100_7__5,2,0,0,0_.1_"},
      {L"100_7__5_.3_", L"100_7__5,0,0,0,0_.3_"},
      {L"100_7__5,2,3,4,0a0B0c0D_.3", L"100_7__5,2,0,4,0A0B0C0D_.3_"},
      {L"100_7__5,2,3,4,FF80_.3_", L"100_7__5,2,3,4,0_.3_"},            // a colour text not 8 long
      {L"100_7__5,x,y,z,zzzzzzzz_.q_", L"100_7__5,0,0,0,00000000_.0_"},  // text for numbers reads 0
      {L"100_ 7__+5,-2_._", L"100_7__5,-2,0,0,0_.1_"},
      {L"100_7__5,2__5,3_.2_", L"100_7__5,3,0,0,0_.2_"},  // a part named twice is one part
      {L"100_7__,,,__6_.2_", L"100_7__6,0,0,0,0_.2_"},
      {L"100", L"100_0_.1_"},
      {L"", L"100_0_.1_"},
      {L"100_99999999999_.-7_", L"100_2147483647_.-7_"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.text), c.written) << CStringA(c.text).GetString();
}

// These readers give 1 where an id is missing, while parsing "100" into an empty record leaves the
// avatar id at 0. In "_100__5_" the 5 is the second piece that is not empty, and so it is taken as
// the avatar id.
TEST(AppearanceText, IdReadersDefaultToOne) {
  struct Case {
    const wchar_t* text;
    std::int32_t avatarId;
    std::int32_t baseMeshId;
  };
  const Case cases[] = {
      {L"100_3__1,4,5,0,0_.2_", 3, 2}, {L"100_7_", 7, 1}, {L"100", 1, 1}, {L"", 1, 1},
      {L"100_4_.", 4, 1},              {L"_100__5_", 5, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CAvatarChoiceData::ReadAvatarId(c.text), c.avatarId) << CStringA(c.text).GetString();
    EXPECT_EQ(CAvatarChoiceData::ReadBaseMeshId(c.text), c.baseMeshId) << CStringA(c.text).GetString();
  }
  CAvatarChoiceData record;
  record.SetAvatarIdFromText(L"100_12_.3_");
  record.SetBaseMeshIdFromText(L"100_12_.3_");
  EXPECT_EQ(record.GetAvatarId(), 12);
  EXPECT_EQ(record.GetBaseMeshId(), 3);
}

TEST(AppearanceText, ReadingKeepsThePartsTheTextDoesNotName) {
  CAvatarChoiceData record;
  record.ParseAppearanceText(L"100_3__1,4,5,0,FF8000FF__2,1,1,7,0_.2_");
  // This pointer is kept through the whole test. The later parse must change the same part object
  // in place, and the test goes on watching it after the record lets it go.
  const shared_ptr<CAvatarItemData> first = record.FindPart(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetRed(), 255);
  EXPECT_EQ(first->GetGreen(), 128);
  EXPECT_EQ(first->GetBlue(), 0);
  EXPECT_EQ(first->GetAlpha(), 255);
  EXPECT_TRUE(first->AreColoursSet());

  // Part 5 is new with texture 2 and mesh 0; part 1 keeps its colour value and components.
  record.ParseAppearanceText(L"100_3__5,2__1,6_");
  ASSERT_EQ(record.GetParts().size(), 3u);
  const shared_ptr<CAvatarItemData> five = record.FindPart(5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->GetTextureId(), 2);
  EXPECT_EQ(five->GetMeshId(), 0);
  EXPECT_TRUE(five->IsMeshChanged());
  EXPECT_EQ(first->GetTextureId(), 6);
  EXPECT_EQ(first->GetRed(), 255);
  EXPECT_TRUE(first->HasAllColours());
  EXPECT_EQ(record.FindPart(2)->GetMeshId(), 7);
  EXPECT_EQ(record.GetBaseMeshId(), 1);  // the text has no trailer

  // No avatar id: the avatar id stays.
  record.ParseAppearanceText(L"100");
  EXPECT_EQ(record.GetAvatarId(), 3);
  EXPECT_EQ(record.GetBaseMeshId(), 1);
  record.SetBaseMeshId(4);

  CString text;
  record.WriteAppearanceText(text);
  EXPECT_EQ(text, L"100_3__1,6,0,0,FF8000FF__2,1,1,7,0__5,2,0,0,0_.4_");

  // ClearParts empties the list but keeps the avatar id. It resets the parts as well, which can be
  // seen here only because the test still holds one of them.
  record.ClearParts();
  EXPECT_TRUE(record.GetParts().empty());
  EXPECT_EQ(record.GetAvatarId(), 3);
  EXPECT_EQ(first->GetPartNumber(), 0);  // reset on the way out
  EXPECT_FALSE(first->HasAllColours());
  record.Clear();
  EXPECT_EQ(record.GetAvatarId(), 0);
}

TEST(AppearanceText, ColourTextHasTwoUpperCaseDigitsPerComponent) {
  CAvatarItemData part;
  EXPECT_EQ(part.GetColourText(), L"0");
  // The first four arguments are red, green, blue and alpha, and the last is the colour value: 10,
  // 0, 255, 171 gives 0A, 00, FF, AB.
  part.SetColours(10, 0, 255, 171, 3);
  EXPECT_EQ(part.GetColourText(), L"0A00FFAB");
  EXPECT_EQ(part.GetColourValue(), 3);
  // The second argument says whether the components are kept. With false they no longer count as a
  // full set, so the colour text falls back to "0".
  part.SetColourValue(4, true);
  EXPECT_EQ(part.GetColourText(), L"0A00FFAB");
  part.SetColourValue(4, false);
  EXPECT_EQ(part.GetColourText(), L"0");
  EXPECT_TRUE(part.AreColoursSet());  // stays until the record is reset

  part.SetColoursFromText(L"0a0B0c0D");
  EXPECT_EQ(part.GetColourText(), L"0A0B0C0D");
  // Seven digits are one short of a full colour. The components set just before are given up
  // rather than kept.
  part.SetColoursFromText(L"0A0B0C0");
  EXPECT_EQ(part.GetColourText(), L"0");
}

TEST(AppearanceRecord, ChangeMarks) {
  CAvatarItemData part;
  part.SetTextureId(0, false);  // the first id counts as a change even when equal
  EXPECT_TRUE(part.IsTextureChanged());
  // Reset clears the mark without bringing back the first time. Setting the same 0 again is then
  // no change, unless the second argument forces one.
  part.Reset();
  EXPECT_FALSE(part.IsTextureChanged());
  part.SetTextureId(0, false);
  EXPECT_FALSE(part.IsTextureChanged());
  part.SetTextureId(0, true);
  EXPECT_TRUE(part.IsTextureChanged());

  CAvatarItemData other;
  other.SetMeshId(0);
  // On a fresh record the first mesh id marks the mesh as changed and to be built, and the texture
  // as changed too.
  EXPECT_TRUE(other.IsMeshChanged());
  EXPECT_TRUE(other.IsMeshToBuild());
  EXPECT_TRUE(other.IsTextureChanged());
  other.Reset();
  other.SetMeshId(0);
  EXPECT_FALSE(other.IsMeshChanged());
  other.SetTextureId(0, false);  // the mesh used up the texture's first time too
  EXPECT_FALSE(other.IsTextureChanged());
  // Switching to an own texture marks the texture as changed although its id stays 0.
  other.SetOwnTexture(true);
  EXPECT_TRUE(other.IsTextureChanged());
  EXPECT_TRUE(other.IsOwnTexture());
}

// The part records' engine objects: the materials in the world's avatar material manager and the
// item mesh in the world's render list.
class AppearanceRecordEngineObjects : public ::testing::Test {
protected:
  static constexpr std::uint32_t kItemLayer = 1001;

  // The manager has to be added first, because Materials() dereferences what GetManager returns
  // without a check.
  void SetUp() override {
    C3DWorld::GetInstance()->GetMaterialManagers().AddManager(kAvatarMaterialManagerId);
  }
  void TearDown() override { C3DWorld::DestroyInstance(); }

  static C3DMaterialManager& Materials() {
    return *C3DWorld::GetInstance()->GetMaterialManagers().GetManager(kAvatarMaterialManagerId);
  }
  static CRenderQueue& Queue() { return C3DWorld::GetInstance()->GetRenderQueue(); }

  // A part dressed as the dressing leaves it: both materials registered, both resources kept, the
  // item mesh listed.
  shared_ptr<CAvatarItemData> DressedPart(std::int32_t number) {
    auto part = boost::make_shared<CAvatarItemData>();
    part->SetPartNumber(number);
    part->SetTextureId(4, false);
    part->SetMeshId(7);
    part->SetColours(1, 2, 3, 4, 5);
    // The record and the material manager each hold the material from here on, and the id returned
    // is the record's only way to find the manager's entry again.
    part->m_plainMaterial = boost::make_shared<C3DMaterial>();
    part->m_plainMaterialId = Materials().AddShared(part->m_plainMaterial);
    part->m_colouredMaterial = boost::make_shared<C3DMaterial>();
    part->m_colouredMaterialId = Materials().AddShared(part->m_colouredMaterial);
    // Plain pointers to members of the fixture. They stay valid because the fixture outlives the
    // parts, which are locals of the test bodies.
    part->m_textureResource = &m_texture;
    part->m_meshResource = &m_mesh;
    part->m_itemMesh = boost::make_shared<C3DMesh>();
    part->m_itemMeshKey = kItemLayer;
    part->m_itemMeshListId = Queue().AddItem(part->m_itemMesh, kItemLayer);
    return part;
  }

  // With a null output GetItem only tells whether the layer has an entry of this id.
  static bool Listed(std::uint32_t id, std::uint32_t key) { return Queue().GetItem(id, key, nullptr); }

  CVekResource m_texture;
  CVekResource m_mesh;
};

TEST_F(AppearanceRecordEngineObjects, ResetTakesThePartsMaterialsAndItemMeshOutOfTheWorld) {
  // Another owner's material and entity share the manager and the layer.
  const auto otherMaterial = boost::make_shared<C3DMaterial>();
  const std::uint32_t otherMaterialId = Materials().AddShared(otherMaterial);
  const std::uint32_t otherEntity = Queue().AddItem(boost::make_shared<C3DMesh>(), kItemLayer);

  const shared_ptr<CAvatarItemData> part = DressedPart(1);
  const std::uint32_t plainId = part->m_plainMaterialId;
  const std::uint32_t colouredId = part->m_colouredMaterialId;
  const std::uint32_t listId = part->m_itemMeshListId;
  // A third owner beside the record and the manager. When Reset has made both let go, the use
  // count must be down to this one.
  const shared_ptr<C3DMaterial> plain = part->m_plainMaterial;
  ASSERT_TRUE(Materials().Exists(plainId));
  ASSERT_TRUE(Listed(listId, kItemLayer));

  part->Reset();
  EXPECT_FALSE(Materials().Exists(plainId));
  EXPECT_FALSE(Materials().Exists(colouredId));
  EXPECT_FALSE(Listed(listId, kItemLayer));
  EXPECT_EQ(plain.use_count(), 1) << "neither the manager nor the record holds the material";
  EXPECT_EQ(part->m_plainMaterialId, 0u);
  EXPECT_EQ(part->m_colouredMaterialId, 0u);
  EXPECT_FALSE(part->m_plainMaterial);
  EXPECT_FALSE(part->m_colouredMaterial);
  EXPECT_EQ(part->m_textureResource, nullptr);
  EXPECT_EQ(part->m_meshResource, nullptr);
  EXPECT_EQ(part->m_itemMeshKey, 0u);
  EXPECT_EQ(part->m_itemMeshListId, 0u);
  // Only the list entry, its id and its key are given up; the record still owns the mesh object.
  EXPECT_TRUE(part->m_itemMesh) << "the mesh itself goes with the record";
  EXPECT_EQ(part->GetPartNumber(), 0);
  EXPECT_EQ(part->GetTextureId(), 0);
  EXPECT_FALSE(part->AreColoursSet());
  EXPECT_FALSE(part->IsMeshChanged());

  EXPECT_TRUE(Materials().Exists(otherMaterialId));
  EXPECT_TRUE(Listed(otherEntity, kItemLayer));

  // Clearing the record resets every part, so its objects leave the world with it.
  CAvatarChoiceData record;
  const shared_ptr<CAvatarItemData> second = DressedPart(2);
  record.AddPart(second);
  const std::uint32_t secondList = second->m_itemMeshListId;
  const std::uint32_t secondMaterial = second->m_plainMaterialId;
  record.Clear();
  EXPECT_FALSE(Listed(secondList, kItemLayer));
  EXPECT_FALSE(Materials().Exists(secondMaterial));
}

// Reset must not trust an id alone. It has to find its own object under that id before removing
// anything, because ids are given out again.
TEST_F(AppearanceRecordEngineObjects, IdsThatNowNameAnotherOwnersObjectsAreLeftAlone) {
  const shared_ptr<CAvatarItemData> part = DressedPart(1);
  const std::uint32_t plainId = part->m_plainMaterialId;
  const std::uint32_t listId = part->m_itemMeshListId;

  // The world empties its managers and another owner's material gets the freed id; the part's
  // mesh is taken out of the list and another entity gets its id.
  C3DWorld::GetInstance()->GetMaterialManagers().ClearManagers();
  const auto foreign = boost::make_shared<C3DMaterial>();
  ASSERT_TRUE(Materials().AddSharedWithId(foreign, plainId));
  ASSERT_TRUE(Queue().RemoveItem(listId, kItemLayer));
  // Getting the freed id back is the premise of the test, so it is asserted. Without the reuse,
  // the checks after Reset would prove nothing about foreign entries.
  ASSERT_EQ(Queue().AddItem(boost::make_shared<C3DMesh>(), kItemLayer), listId);

  part->Reset();
  EXPECT_TRUE(Materials().Exists(plainId));
  EXPECT_TRUE(Listed(listId, kItemLayer));
  // The part forgets its ids even when there was nothing of its own to remove.
  EXPECT_EQ(part->m_plainMaterialId, 0u);
  EXPECT_EQ(part->m_itemMeshListId, 0u);
}

TEST_F(AppearanceRecordEngineObjects, ReleaseItemResourcesFreesMaterialsAndKeepsMeshesAndChoices) {
  CAvatarChoiceData record;
  record.SetAvatarId(3);
  const shared_ptr<CAvatarItemData> first = DressedPart(1);
  const shared_ptr<CAvatarItemData> second = DressedPart(2);
  record.AddPart(first);
  record.AddPart(shared_ptr<CAvatarItemData>());  // empty entries are passed over
  record.AddPart(second);
  // The ids are copied now because the release sets them to 0 in the parts.
  const std::uint32_t materials[] = {first->m_plainMaterialId, first->m_colouredMaterialId,
                                     second->m_plainMaterialId, second->m_colouredMaterialId};

  record.ReleaseItemResources();
  for (const std::uint32_t id : materials) EXPECT_FALSE(Materials().Exists(id)) << id;
  // The two parts were the only users of the manager, so their four materials leave it empty.
  EXPECT_EQ(Materials().GetEntryCount(), 0u);
  for (const auto& part : {first, second}) {
    EXPECT_EQ(part->m_plainMaterialId, 0u);
    EXPECT_FALSE(part->m_colouredMaterial);
    EXPECT_EQ(part->m_textureResource, nullptr);
    EXPECT_EQ(part->m_meshResource, nullptr);
    EXPECT_TRUE(Listed(part->m_itemMeshListId, kItemLayer)) << "the item meshes stay in the scene";
    EXPECT_EQ(part->GetTextureId(), 4);
    EXPECT_EQ(part->GetMeshId(), 7);
    EXPECT_TRUE(part->HasAllColours());
    EXPECT_TRUE(part->IsMeshToBuild());
  }
  CString text;
  record.WriteAppearanceText(text);
  // The choices are written as they were dressed: texture 4, colour value 5, mesh 7 and components
  // 1 to 4 as 01020304. The trailer is 0 because no text was parsed and no base mesh id was set.
  EXPECT_EQ(text, L"100_3__1,4,5,7,01020304__2,4,5,7,01020304_.0_");
}

TEST(AppearanceRecordWithoutWorld, ResetMakesNoWorld) {
  // The ids below belong to no world. Reset must ask whether one exists, since merely fetching the
  // instance would create it, and still has to clear the part's own fields.
  C3DWorld::DestroyInstance();
  CAvatarItemData part;
  part.m_plainMaterial = boost::make_shared<C3DMaterial>();
  part.m_plainMaterialId = 2;
  part.m_itemMesh = boost::make_shared<C3DMesh>();
  part.m_itemMeshListId = 1;
  part.m_itemMeshKey = 1001;
  part.Reset();
  EXPECT_FALSE(C3DWorld::HasInstance());
  EXPECT_EQ(part.m_plainMaterialId, 0u);
  EXPECT_FALSE(part.m_plainMaterial);
  EXPECT_EQ(part.m_itemMeshListId, 0u);
}

}  // namespace
