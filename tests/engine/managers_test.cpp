// The per-kind resource tables and the registry of material managers.
#include "engine/managers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <boost/make_shared.hpp>

#include "engine/material_manager.h"
#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

namespace {

// Entries that count the passes that reach them and answer with a chosen result.
struct Counts {
  int render = 0, frameMove = 0, invalidate = 0, restore = 0;
};

class CountingMaterial : public C3DMaterial {
public:
  CountingMaterial(Counts* counts, HRESULT answer) : m_counts(counts), m_answer(answer) {}
  // The comma operator counts the call first and then returns the chosen answer, so a failing
  // entry is still counted.
  HRESULT Render(IDirect3DDevice8*) override { return ++m_counts->render, m_answer; }
  HRESULT FrameMove(IDirect3DDevice8*, float) override { return ++m_counts->frameMove, m_answer; }
  HRESULT Invalidate(IDirect3DDevice8*) override { return ++m_counts->invalidate, m_answer; }
  HRESULT Restore(IDirect3DDevice8*) override { return ++m_counts->restore, m_answer; }

private:
  // Not owned. The tests declare their Counts before the tables that hold the entries, so the
  // counters outlive them.
  Counts* m_counts;
  HRESULT m_answer;
};

class CountingLight : public C3DLight {
public:
  explicit CountingLight(Counts* counts) : m_counts(counts) {}
  // Fails on purpose, so that a render pass which reached the light and passed on its result could
  // not return S_OK.
  HRESULT Render(IDirect3DDevice8*) override { return ++m_counts->render, E_FAIL; }

private:
  Counts* m_counts;
};

TEST(ManagersTest, RenderPassesOfTablesThatDrawNothingCallNoEntry) {
  Counts counts;
  C3DLightManager lights;
  lights.AddShared(boost::make_shared<CountingLight>(&counts));
  EXPECT_EQ(lights.RenderAll(nullptr), S_OK);

  C3DMaterialManager materials;
  materials.AddShared(boost::make_shared<CountingMaterial>(&counts, E_FAIL));
  EXPECT_EQ(materials.RenderAll(nullptr), S_OK);
  EXPECT_EQ(materials.FrameMoveAll(nullptr, 0.5f), S_OK);
  EXPECT_EQ(counts.render, 0);
  EXPECT_EQ(counts.frameMove, 0);

  // A shown sprite whose material is gone fails its own Render, not the table's pass.
  C3DSpriteManager sprites;
  C3DSprite* sprite = nullptr;
  ASSERT_EQ(sprites.CreateNew(&sprite), 1u);
  sprite->SetVisible(true);
  sprite->m_material = boost::make_shared<C3DMaterial>();
  // The direct call proves that this sprite does fail. Without it, the S_OK from the table's pass
  // could come from a sprite that had nothing to complain about.
  ASSERT_EQ(sprite->Render(nullptr), E_FAIL);
  EXPECT_EQ(sprites.RenderAll(nullptr), S_OK);

  C3DBoundingBoxManager boxes;
  C3DBoundingSphereManager spheres;
  // CreateNew accepts null when the caller needs only the id and not a pointer to the new entry.
  ASSERT_EQ(boxes.CreateNew(nullptr), 1u);
  ASSERT_EQ(spheres.CreateNew(nullptr), 1u);
  EXPECT_EQ(boxes.RenderAll(nullptr), S_OK);
  EXPECT_EQ(spheres.RenderAll(nullptr), S_OK);
}

TEST(ManagersTest, EveryNewTableIsEmptyAndStartsAtIdOne) {
  // The tables here are temporaries destroyed at the end of their statement, so nothing carries
  // over from one line to the next.
  EXPECT_EQ(C3DOptMeshManager().CreateNew(nullptr), 1u);
  EXPECT_EQ(C3DProMeshManager().CreateNew(nullptr), 1u);
  EXPECT_EQ(C3DVertexShaderManager().CreateNew(nullptr), 1u);
  EXPECT_EQ(C2DFontManager().CreateNew(nullptr), 1u);
  EXPECT_EQ(C3DBoundingRenderObjectManager().CreateNew(nullptr), 1u);
  EXPECT_EQ(C3DMaterialManager().CreateNew(nullptr), 1u);
}

TEST(ManagersTest, TheLightTableIsOneForTheProcessUntilItIsDestroyed) {
  C3DLightManager* first = C3DLightManager::GetInstance();
  EXPECT_EQ(C3DLightManager::GetInstance(), first);
  ASSERT_EQ(first->CreateNew(nullptr), 1u);
  C3DLightManager::DestroyInstance();
  // HasInstance only looks, whereas GetInstance creates a table when there is none. The pointer in
  // first is dead from here on.
  EXPECT_FALSE(C3DLightManager::HasInstance());
  EXPECT_EQ(C3DLightManager::GetInstance()->GetEntryCount(), 0u);
  // The GetInstance call above made a new table, which would otherwise stay behind for later tests
  // in the same process.
  C3DLightManager::DestroyInstance();
}

TEST(ManagersTest, TheFontTableRunsItsEntriesThroughTheEntryView) {
  C2DFontManager fonts;
  C2DFont* font = nullptr;
  ASSERT_EQ(fonts.CreateNew(&font), 1u);
  // Gives the font something to draw, so the render pass below does not succeed merely because the
  // text is empty.
  font->SetText(L"unseen");
  // No device font and no safe-font mode: every pass succeeds without a device.
  EXPECT_EQ(fonts.FrameMoveAll(nullptr, 0.0f), S_OK);
  EXPECT_EQ(fonts.RenderAll(nullptr), S_OK);
  EXPECT_EQ(fonts.InvalidateAll(nullptr), S_OK);
  EXPECT_EQ(fonts.RestoreAll(nullptr), S_OK);
  EXPECT_EQ(fonts.DeleteAll(nullptr), S_OK);
}

TEST(MaterialManagerTest, InvalidateReachesEveryMaterialAndNeverFails) {
  Counts counts;
  C3DMaterialManager materials;
  // Failing entries stand on both sides of a succeeding one: a pass that stopped at the first
  // failure would count 1 instead of 3.
  materials.AddShared(boost::make_shared<CountingMaterial>(&counts, E_FAIL));
  materials.AddShared(boost::make_shared<CountingMaterial>(&counts, S_OK));
  materials.AddShared(boost::make_shared<CountingMaterial>(&counts, E_FAIL));
  EXPECT_EQ(materials.InvalidateAll(nullptr), S_OK);
  EXPECT_EQ(counts.invalidate, 3);
  EXPECT_EQ(materials.RestoreAll(nullptr), E_FAIL) << "other passes are the table's own";
  EXPECT_EQ(counts.restore, 3);
  materials.Reset(nullptr);
  EXPECT_EQ(materials.GetEntryCount(), 0u);
}

TEST(MaterialManagerTest, TheRegistryAddsAManagerOnceAndAddressesMaterialsByPair) {
  C3DMaterialManagerMap registry;
  registry.AddManager(5);
  ASSERT_NE(registry.GetManager(5), nullptr);
  C3DMaterialManager* five = registry.GetManager(5);
  ASSERT_EQ(five->CreateNew(nullptr), 1u);
  ASSERT_EQ(five->CreateNew(nullptr), 2u);
  // Adding an id that is already registered must leave the existing manager in place. Replacing it
  // would lose its two materials and leave the pointer in five dangling.
  registry.AddManager(5);
  EXPECT_EQ(registry.GetManager(5), five);
  EXPECT_EQ(five->GetEntryCount(), 2u);
  EXPECT_EQ(registry.GetManagerCount(), 1u);

  EXPECT_EQ(registry.GetManager(3), nullptr);
  EXPECT_FALSE(registry.RemoveMaterial(3, 1, 0));
  EXPECT_EQ(five->GetEntryCount(), 2u);
  EXPECT_TRUE(registry.RemoveMaterial(5, 1, 0));
  // The material went with the call before, so the same pair now answers false, just as an unknown
  // manager id does.
  EXPECT_FALSE(registry.RemoveMaterial(5, 1, 0));
  EXPECT_EQ(five->GetEntryCount(), 1u);

  registry.AddManager(3);
  // ClearManagers empties the managers but keeps them registered, so five is still valid to read.
  // RemoveAll destroys them, and five must not be used after it.
  registry.ClearManagers();
  EXPECT_EQ(registry.GetManagerCount(), 2u);
  EXPECT_EQ(five->GetEntryCount(), 0u);
  registry.RemoveAll();
  EXPECT_EQ(registry.GetManagerCount(), 0u);
  EXPECT_EQ(registry.GetManager(5), nullptr);
}

TEST(MaterialManagerTest, RegistryPassesVisitEveryManagerAndReportAnyFailure) {
  Counts counts;
  C3DMaterialManagerMap registry;
  // Only manager 0 fails. It comes first in id order and second in insertion order, so in either
  // order a later success must not overwrite the failure.
  for (std::uint32_t id : {4u, 0u, 2u}) {
    registry.AddManager(id);
    registry.GetManager(id)->AddShared(boost::make_shared<CountingMaterial>(&counts, id == 0 ? E_FAIL : S_OK));
  }
  EXPECT_EQ(registry.RestoreAll(nullptr), E_FAIL);
  EXPECT_EQ(counts.restore, 3);
  EXPECT_EQ(registry.InvalidateAll(nullptr), S_OK);
  EXPECT_EQ(registry.FrameMoveAll(nullptr, 0.1f), S_OK);
  EXPECT_EQ(registry.InitAll(), S_OK);
  EXPECT_EQ(registry.DeleteAll(nullptr), S_OK);
  // Still 3 after DeleteAll, so deleting does not call Invalidate on the materials a second time.
  // The frame count stays 0 because a material table's FrameMoveAll does not reach its entries.
  EXPECT_EQ(counts.invalidate, 3);
  EXPECT_EQ(counts.frameMove, 0);
}

TEST(MaterialManagerTest, DestroyingAManagerRemovesTheCurrentDdsFileAndForgetsItsName) {
  vektest::TempDir tmp;
  const std::filesystem::path file = tmp / "Temp42.dds";
  struct Case {
    bool fileExists;
  };
  // The second case has a name but no file: the destructor must get past the missing file and
  // still clear the name.
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.fileExists);
    if (c.fileExists) vektest::WriteFile(file, "DDS ");
    // The name is global state rather than part of a manager, so whichever manager is destroyed
    // next removes this file, even one that holds no materials.
    SetCurrentTempDdsName(CString(file.wstring().c_str()));
    { C3DMaterialManager manager; }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(GetCurrentTempDdsName().IsEmpty());
  }
  // A registry's removal destroys its managers the same way.
  vektest::WriteFile(file, "DDS ");
  SetCurrentTempDdsName(CString(file.wstring().c_str()));
  C3DMaterialManagerMap registry;
  registry.AddManager(5);
  registry.ClearManagers();
  EXPECT_TRUE(std::filesystem::exists(file)) << "emptying a manager keeps the file";
  registry.RemoveAll();
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
