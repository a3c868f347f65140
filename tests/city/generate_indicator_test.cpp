// The generate indicator under a quad whose page is being made: where it stands, how its
// material steps with the time it has shown, and when it goes; and the page materials that
// material manager 4 holds for the records.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// Plain TEST, since the function needs neither device nor city. A threshold belongs to the step
// before it: 2.0 s still gives 19 and 2.1 s gives 20. Material 31 is the last step, so 900 s stays
// there.
TEST(GenerateIndicatorMaterialTest, StepsAtTheThresholds) {
  const std::pair<float, std::uint32_t> cases[] = {{0.0f, 19},  {1.9f, 19},  {2.0f, 19},  {2.1f, 20},  {3.6f, 21},
                                                   {14.3f, 27}, {20.1f, 29}, {26.4f, 30}, {26.6f, 31}, {900.0f, 31}};
  for (const auto& [seconds, material] : cases) EXPECT_EQ(GenerateIndicatorMaterial(seconds), material) << seconds;
}

// Tests put records into the shared page pool, call UpdateGenerateIndicators with the seconds
// passed, then look at the city's indicator map and the world's render queue. World, pool and skin
// table are singletons that outlive a test, so TearDown has to empty them.
class GenerateIndicatorTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    world = C3DWorld::GetInstance();
    world->SetDevice(device);
    // Read before the city is built, so that TearDown clears only a device that was not there
    // earlier.
    hadTextureDevice = PageTextureOptions().device != nullptr;
    city = std::make_unique<C3DCity>(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    // Only these ids exist in manager 0; 21 to 29 are missing, so tests that expect a step
    // material must pick times that lead to a registered one. The map keeps the pointers for
    // comparison by address.
    for (std::uint32_t id : {6u, 19u, 20u, 30u, 31u}) {
      materials[id] = boost::make_shared<C3DMaterial>();
      ASSERT_TRUE(world->GetMaterialManagers().GetManager(0)->AddSharedWithId(materials[id], id));
    }
    Quad(1, 2.0f);
    // A bottom edge of no length, for the cases where no indicator can be laid out.
    Quad(2, 0.0f);
  }
  void TearDown() override {
    {
      // The slots point into this fixture's pages, so the pool must be emptied before the fixture
      // dies. The braces give the lock back before the city is destroyed.
      CSingleLock lock(&ItemLock(), TRUE);
      CGenerateQuadPool::GetInstance()->Clear();
    }
    city.reset();
    if (!hadTextureDevice) PageTextureOptions().device = nullptr;
    CSkinTable::GetInstance()->Clear();
    C3DWorld::DestroyInstance();
    d3d8test::DeviceTest::TearDown();
  }

  // A wall in the z = 0 plane whose bottom edge runs `width` along x, one unit high.
  void Quad(int id, float width) {
    CCityQuad* quad = city->GetOrCreateQuad(id);
    quad->bottomLeft = CVector3(0, 0, 0);
    quad->bottomRight = CVector3(width, 0, 0);
    quad->topRight = CVector3(width, 1, 0);
    quad->topLeft = CVector3(0, 1, 0);
    quad->normal = CVector3(0, 0, -1);
    city->FinishQuad();
    // Record hands the address of this page quad to a slot. A std::map keeps its elements in
    // place, so the address stays good when more quads are added.
    pages[id].id = id;
  }
  // The quad must have been made by Quad first: an unknown id would silently create an empty page
  // quad here.
  void Record(int id, int quadId, int state) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadSlot& slot = CGenerateQuadPool::GetInstance()->Insert(id);
    slot.quad = &pages[quadId];
    slot.state = state;
  }
  // The record must exist, as the result of Find is used without a check.
  void SetState(int id, int state) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->Find(id)->state = state;
  }
  // Gives null when the record has no indicator, so a failed lookup shows up as a mismatch and not
  // as a crash.
  C3DMaterial* Shown(int id) {
    const auto& indicators = city->generateIndicators();
    auto found = indicators.find(id);
    return found == indicators.end() ? nullptr : found->second.object->GetStageMaterial(0);
  }
  // Whether the indicator's object is still drawn (item ids are reused).
  bool InLayer(const C3DCity::GenerateIndicator& indicator) {
    // The caller's copy of the indicator keeps its object alive, so no later object can have the
    // same address.
    boost::shared_ptr<C3DVisibleEntity> entity;
    return world->GetRenderQueue().GetSharedItem(indicator.itemId, CitySceneLayers::kGenerateIndicators, &entity) &&
           entity.get() == indicator.object.get();
  }

  C3DWorld* world = nullptr;
  bool hadTextureDevice = false;
  std::unique_ptr<C3DCity> city;
  std::map<std::uint32_t, boost::shared_ptr<C3DMaterial>> materials;
  std::map<int, CPageQuad> pages;
};

TEST_F(GenerateIndicatorTest, StandsUnderTheQuadsBottomEdgeInFrontOfIt) {
  C3DVertexNDT1 v[4];
  ASSERT_TRUE(C3DCity::FillGenerateIndicatorVertices(v, *city->FindQuad(1)));
  // Each row is x, y, u, v. The square is 0.07 on a side (0.105 - 0.035 and 0.08536 - 0.01536),
  // and u falls from 1 to 0 as x grows. Its z of -0.006 lies on the side the normal (0, 0, -1)
  // points to.
  const float expected[4][5] = {{0.035f, 0.01536f, 1, 1},
                                {0.035f, 0.08536f, 1, 0},
                                {0.105f, 0.01536f, 0, 1},
                                {0.105f, 0.08536f, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].z, -0.006f) << i;
    EXPECT_EQ(v[i].u, expected[i][2]) << i;
    EXPECT_EQ(v[i].v, expected[i][3]) << i;
    EXPECT_EQ(v[i].diffuse, 0x00FFFFFFu);
    EXPECT_EQ(v[i].nz, -1.0f);
  }
  EXPECT_FALSE(C3DCity::FillGenerateIndicatorVertices(v, *city->FindQuad(2)));
}

TEST_F(GenerateIndicatorTest, MaterialFollowsTheTimeAndTheIndicatorGoesWithTheState) {
  Record(5, 1, 0);
  city->UpdateGenerateIndicators(0.0f);
  ASSERT_EQ(city->generateIndicators().count(5), 1u);
  // A copy and not a reference, because the map entry is replaced further down while this object
  // is still asked about.
  const C3DCity::GenerateIndicator first = city->generateIndicators().at(5);
  EXPECT_TRUE(InLayer(first));
  const std::uint32_t flags = first.object->m_renderFlags;
  EXPECT_EQ(flags & (C3DObjectRenderFlags::kAlphaBlend | C3DObjectRenderFlags::kCullClockwise |
                     C3DObjectRenderFlags::kDepth | C3DObjectRenderFlags::kClampU | C3DObjectRenderFlags::kClampV),
            C3DObjectRenderFlags::kAlphaBlend | C3DObjectRenderFlags::kCullClockwise | C3DObjectRenderFlags::kDepth |
                C3DObjectRenderFlags::kClampU | C3DObjectRenderFlags::kClampV);
  EXPECT_EQ(flags & (C3DObjectRenderFlags::kLighting | C3DObjectRenderFlags::kCullCounterClockwise | 0x80u), 0u);

  // The worker takes the record: the indicator stays and keeps counting.
  const std::pair<float, std::uint32_t> steps[] = {{1.9f, 19}, {0.2f, 20}, {24.3f, 30}, {0.2f, 31}};
  // The times add up to 1.9, 2.1, 26.4 and 26.6 seconds, which give 19, 20, 30 and 31. Calls that
  // did not accumulate would show 19 for the 0.2 steps.
  for (const auto& [elapsed, material] : steps) {
    SetState(5, 2);
    city->UpdateGenerateIndicators(elapsed);
    EXPECT_EQ(Shown(5), materials[material].get()) << material;
  }
  EXPECT_EQ(city->generateIndicators().at(5).object, first.object) << "the same indicator throughout";

  // Finished and shown (4): a fresh indicator, its time from 0 again.
  SetState(5, 4);
  city->UpdateGenerateIndicators(0.1f);
  // Had the old time run on, 26.7 seconds would show 31.
  EXPECT_EQ(Shown(5), materials[19].get());
  EXPECT_FALSE(InLayer(first));
  const C3DCity::GenerateIndicator second = city->generateIndicators().at(5);
  EXPECT_TRUE(InLayer(second));

  // A missing step material falls back to material 6.
  ASSERT_TRUE(world->GetMaterialManagers().RemoveMaterial(0, 20, 0));
  // This passes the 2.0 threshold, so 19 no longer applies; 20 has just been removed and 21 was
  // never registered.
  city->UpdateGenerateIndicators(2.5f);
  EXPECT_EQ(Shown(5), materials[6].get());

  // Past state 8 the indicator goes, and so does that of a released record.
  SetState(5, 16);
  // A second record on the same quad, so that one update both drops an indicator and makes one.
  Record(7, 1, 1);
  city->UpdateGenerateIndicators(0.1f);
  EXPECT_EQ(city->generateIndicators().count(5), 0u);
  EXPECT_FALSE(InLayer(second));
  ASSERT_EQ(city->generateIndicators().count(7), 1u);
  const C3DCity::GenerateIndicator third = city->generateIndicators().at(7);
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->ReleaseSlot(7);
  }
  city->UpdateGenerateIndicators(0.1f);
  EXPECT_TRUE(city->generateIndicators().empty());
  EXPECT_FALSE(InLayer(third));
}

TEST_F(GenerateIndicatorTest, AQuadWithoutABottomEdgeGetsAnEmptyIndicatorThatIsNotDrawn) {
  const std::size_t before = world->GetRenderQueue().GetItemCount();
  Record(3, 2, 1);
  city->UpdateGenerateIndicators(0.0f);
  ASSERT_EQ(city->generateIndicators().count(3), 1u);
  // Item id 0 marks an indicator that has no entry in the render queue; the unchanged item count
  // confirms it.
  EXPECT_EQ(city->generateIndicators().at(3).itemId, 0u);
  EXPECT_EQ(world->GetRenderQueue().GetItemCount(), before);
  // Without standard material 19 nothing is made at all.
  ASSERT_TRUE(world->GetMaterialManagers().RemoveMaterial(0, 19, 0));
  // Quad 1 has a proper edge, so the missing material is the only reason left. Material 6 is still
  // registered but does not stand in for 19 when an indicator is made.
  Record(4, 1, 0);
  city->UpdateGenerateIndicators(0.0f);
  EXPECT_EQ(city->generateIndicators().count(4), 0u);
}

// Manager 4 holds each record's page material under the record's id while the record has it.
TEST_F(GenerateIndicatorTest, ManagerFourFollowsTheRecordsPageMaterials) {
  // Hides the fixture's map of the same name. The manager belongs to the world, so it can still be
  // asked after the city is gone.
  C3DMaterialManager& pages = *world->GetMaterialManagers().GetManager(C3DCity::kPageMaterialManager);
  const auto held = [&pages](std::uint32_t id) {
    boost::shared_ptr<C3DMaterial> material;
    return pages.GetShared(id, &material) ? material : nullptr;
  };
  const auto setMaterial = [](int id, const boost::shared_ptr<C3DMaterial>& material) {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->Find(id)->pageMaterial = material;
  };
  Record(5, 1, 0);
  Record(6, 1, 0);
  const auto first = boost::make_shared<C3DMaterial>();
  setMaterial(5, first);
  city->UpdatePageMaterials();
  EXPECT_EQ(held(5), first);
  EXPECT_EQ(held(6), nullptr) << "a record without a page material";
  // A fresh material replaces the old one; a cleared manager is filled again.
  const auto fresh = boost::make_shared<C3DMaterial>();
  setMaterial(5, fresh);
  city->UpdatePageMaterials();
  EXPECT_EQ(held(5), fresh);
  // Taken out behind the city's back while the record stays as it was: an update that only watched
  // for changed records would not put it back.
  ASSERT_TRUE(pages.Remove(5));
  city->UpdatePageMaterials();
  EXPECT_EQ(held(5), fresh);
  // A released record's material goes, and so does every one when the city goes.
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
    // The budget is 0 for this one release and is restored before the assert, because a failing
    // assert leaves the test at once and the pool singleton would keep the changed value.
    const int kept = pool.budget.kept;
    pool.budget.kept = 0;
    const bool released = pool.ReleaseSlot(5);
    pool.budget.kept = kept;
    ASSERT_TRUE(released);
  }
  city->UpdatePageMaterials();
  EXPECT_EQ(held(5), nullptr);
  setMaterial(6, first);
  city->UpdatePageMaterials();
  EXPECT_EQ(held(6), first);
  // TearDown resets the pointer again, which does nothing on an empty one.
  city.reset();
  EXPECT_EQ(held(6), nullptr);
}

}  // namespace
