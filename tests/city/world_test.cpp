/*
 * Runs C3DWorld through its frames, its device passes, its resets and its destruction, mostly
 * against a device that records the calls made on it. Small entities, lights, materials and
 * players write to a journal or a counter, and the tests read from these what the world called, in
 * which order and where a failure stopped it. OneTimeInit publishes pointers into the world
 * through global getters, and the world's destructor takes them back. The light and bounding
 * managers are process-wide, so what a test adds there has to be removed again.
 */
#include "city/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/page_texture.h"
#include "engine/bounding.h"
#include "engine/pmesh.h"
#include "tests/engine/x_mesh_text.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// Notes its drawing and its destruction in a journal that it does not own. The destructor accepts
// a null journal, but Render needs a real one.
class Marker : public C3DVisibleEntity {
public:
  explicit Marker(std::vector<std::string>* journal, const char* name) : m_journal(journal), m_name(name) {}
  ~Marker() override {
    if (m_journal != nullptr) m_journal->push_back(std::string("destroyed ") + m_name);
  }
  HRESULT Render(IDirect3DDevice8*) override {
    m_journal->push_back(std::string("draw ") + m_name);
    return S_OK;
  }
  std::vector<std::string>* m_journal;
  const char* m_name;
};

class WorldTest : public d3d8test::DeviceTest {
protected:
  std::vector<std::string> Frame(C3DWorld& world, HRESULT expected) {
    // Drops the calls recorded so far, so the returned log holds this frame's calls alone. The
    // check below is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    recorder->TakeLog();
    EXPECT_EQ(world.RenderFrame(device), expected);
    return recorder->TakeLog();
  }
};

TEST_F(WorldTest, RenderFrameClearsTheTargetAndBracketsTheScene) {
  std::vector<std::string> journal;  // outlives the world, whose entities write into it
  C3DWorld world;
  world.GetRenderQueue().AddItem(boost::make_shared<Marker>(&journal, "a"), 4);
  int videoSteps = 0;
  world.SetVideoStep([&](IDirect3DDevice8*) {
    ++videoSteps;
    return S_OK;
  });
  auto log = Frame(world, S_OK);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "Clear(0, 0x1, 0x00000000, 1, 0)") << "the target only, not the depth buffer";
  EXPECT_EQ(log[1], "BeginScene()");
  EXPECT_EQ(log.back(), "EndScene()");
  EXPECT_EQ(journal, std::vector<std::string>{"draw a"});
  EXPECT_EQ(videoSteps, 1);

  // A failing video step ends the drawing but still closes the scene.
  journal.clear();
  world.SetVideoStep([](IDirect3DDevice8*) { return E_FAIL; });
  log = Frame(world, E_FAIL);
  // An empty journal also shows the order inside the frame: the video step runs before the render
  // queue draws.
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(log.back(), "EndScene()");

  // Inside an open scene the world's own BeginScene fails: nothing is drawn and the failure is
  // returned.
  world.SetVideoStep({});
  journal.clear();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_TRUE(FAILED(world.RenderFrame(device)));
  EXPECT_TRUE(journal.empty());
}

TEST_F(WorldTest, RestoreRenderStatesSetsTheBaseStates) {
  C3DWorld world;
  ASSERT_EQ(world.RestoreRenderStates(device), S_OK);
  DWORD ambient = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_AMBIENT, &ambient), D3D_OK);
  EXPECT_EQ(ambient, 0x444444u) << "a fresh world's ambient light";
  world.SetAmbientColour(0xFF203040);
  // These two are set to the opposite of the base states, so the second restore has to change
  // them; values left over from the first one would not pass.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  ASSERT_EQ(world.RestoreRenderStates(device), S_OK);
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {{D3DRS_ZENABLE, TRUE}, {D3DRS_DITHERENABLE, FALSE}, {D3DRS_SPECULARENABLE, FALSE},
               {D3DRS_AMBIENT, 0xFF203040}};
  for (const auto& c : cases) {
    DWORD value = 0;
    ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << c.state;
  }
  DWORD op = 0;
  ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op), D3D_OK);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
  // The line buffers hold the device and have to let go of it before the fixture ends.
  ASSERT_EQ(world.GetLineManager().Invalidate(), S_OK);
}

// FrameMove hands the elapsed time to the entities of layers that have moving switched on, and
// copies the camera's view matrix and eye into the view globals. It does so here without a device.
TEST(WorldFrameTest, FrameMoveUpdatesTheCameraCopiesAndMovesLayers) {
  class Mover : public C3DVisibleEntity {
  public:
    HRESULT FrameMove(IDirect3DDevice8*, float elapsed) override {
      total += elapsed;
      return S_OK;
    }
    float total = 0.0f;
  };
  C3DWorld world;
  const auto mover = boost::make_shared<Mover>();
  world.GetRenderQueue().AddItem(mover, 3);
  world.GetRenderQueue().SetLayerFrameMove(3, true);
  world.GetCamera().SetEyePosition(D3DXVECTOR3(1, 2, 3));
  world.GetCamera().m_target = D3DXVECTOR3(1, 2, 10);
  ASSERT_EQ(world.FrameMove(nullptr, 0.25f), S_OK);
  // 0.25 has an exact binary form, so comparing the floats for equality is sound.
  EXPECT_EQ(mover->total, 0.25f);
  EXPECT_EQ(GetViewGlobals().view, world.GetCamera().m_view);
  EXPECT_EQ(GetViewGlobals().eye, D3DXVECTOR3(1, 2, 3));
}

// The world's progressive meshes measure their distance from its camera: once the world is set
// up, a frame with the camera halfway between a mesh's near and far distances gives the mesh half
// its vertex range, and one at the mesh gives it all its vertices.
TEST_F(WorldTest, ProgressiveMeshesFollowTheWorldsCamera) {
  C3DWorld world;
  // Has to come before the frames, since the setup is what ties the meshes' distance to this
  // world's camera.
  ASSERT_EQ(world.OneTimeInit(), S_OK);
  C3DProMesh* mesh = nullptr;
  (void)world.GetProMeshManager().CreateNew(&mesh);
  ASSERT_NE(mesh, nullptr);
  // A grid of 44 by 25 points gives the 1100 vertices checked below.
  const std::string bytes = enginetest::XText(enginetest::Grid(44, 25));
  ASSERT_EQ(mesh->SetSource(device, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())), S_OK);
  ASSERT_EQ(mesh->GetCurrentVertices(), 1100u);
  mesh->SetDistances(10, 30);
  mesh->SetPosition(D3DXVECTOR3(20, 0, 10));  // 500 squared from the origin
  world.GetCamera().SetEyePosition(D3DXVECTOR3(0, 0, 0));
  ASSERT_EQ(world.FrameMove(device, 0.3f), S_OK);
  // The range is measured in squared distances: near 100, far 900, and the mesh at 20² + 10² = 500
  // lies exactly halfway. The mesh keeps at least 137 vertices, the other 963 scale with the
  // distance, and half of them rounded down is 481, which makes 618.
  EXPECT_EQ(mesh->GetCurrentVertices(), 137u + 963u / 2);
  // At distance 0 the mesh is nearer than its near distance of 10, so it gets its full detail
  // back.
  world.GetCamera().SetEyePosition(D3DXVECTOR3(20, 0, 10));
  ASSERT_EQ(world.FrameMove(device, 0.3f), S_OK);
  EXPECT_EQ(mesh->GetCurrentVertices(), 1100u);
}

// A record id can be used once: adding it again or removing a missing one answers false. Objects
// are handed over as unique pointers, so clearing the map or destroying the world destroys them.
// The inner block ends the world's life while the journal is still there to be read.
TEST(WorldRecordsTest, RecordsAndObjects) {
  std::vector<std::string> journal;
  {
    C3DWorld world;
    EXPECT_TRUE(world.AddRecord(3, L"three"));
    EXPECT_FALSE(world.AddRecord(3, L"again"));
    EXPECT_TRUE(world.AddRecord(4, L"four"));
    EXPECT_TRUE(world.RemoveRecord(3));
    EXPECT_FALSE(world.RemoveRecord(3));
    EXPECT_EQ(world.GetRecordCount(), 1u);
    world.ClearRecordMap();
    EXPECT_EQ(world.GetRecordCount(), 0u);

    EXPECT_TRUE(world.AddObject(1, std::make_unique<Marker>(&journal, "one")));
    EXPECT_TRUE(world.AddObject(2, std::make_unique<Marker>(&journal, "two")));
    world.ClearObjectMap();
    EXPECT_EQ(journal, (std::vector<std::string>{"destroyed one", "destroyed two"}));
    // Stays in the map on purpose, so that the world's destructor has an object to destroy.
    EXPECT_TRUE(world.AddObject(5, std::make_unique<Marker>(&journal, "five")));

    ASSERT_EQ(world.OneTimeInit(), S_OK);
    EXPECT_EQ(GetCurrentFrustum(), &world.GetCamera().m_frustum);
    EXPECT_EQ(GetBoundingLineManager(), &world.GetLineManager());
  }
  EXPECT_EQ(journal.back(), "destroyed five") << "the world's destruction empties its containers";
  // The published pointers led into the world's own members, so they must be null once the world
  // is gone or they would dangle.
  EXPECT_EQ(GetCurrentFrustum(), nullptr);
  EXPECT_EQ(GetBoundingLineManager(), nullptr);
}

class FailingLight : public C3DLight {
public:
  explicit FailingLight(int* restores) : m_restores(restores) {}
  // The comma expression counts first and then yields E_FAIL, so a test can tell a call that
  // failed from one that was not made.
  HRESULT Restore(IDirect3DDevice8*) override { return ++*m_restores, E_FAIL; }
  int* m_restores;
};

class CountingMaterial : public C3DMaterial {
public:
  explicit CountingMaterial(int* restores) : m_restores(restores) {}
  HRESULT Restore(IDirect3DDevice8*) override { return ++*m_restores, S_OK; }
  int* m_restores;
};

// OneTimeInit publishes the material map and the screen manager. Restore then goes through the
// world's tables in a fixed order and stops at the first table that fails. The counters are
// declared outside the inner block because the materials hold pointers to them until the world is
// destroyed.
TEST_F(WorldTest, TheWorldPublishesItsMaterialRegistryAndRunsItsTables) {
  int lightRestores = 0;
  int materialRestores = 0;
  {
    C3DWorld world;
    world.GetMaterialManagers().AddManager(kScreenMaterialManagerId);
    ASSERT_EQ(world.OneTimeInit(), S_OK);
    EXPECT_EQ(GetMaterialManagerMap(), &world.GetMaterialManagers());
    EXPECT_EQ(GetScreenMaterialManager(), world.GetMaterialManagers().GetManager(kScreenMaterialManagerId));
    // The test itself adds no manager 5 and uses the result without a check, so this line relies
    // on that manager being there after OneTimeInit.
    world.GetMaterialManagers().GetManager(5)->AddShared(boost::make_shared<CountingMaterial>(&materialRestores));
    EXPECT_EQ(world.Restore(device), S_OK);
    EXPECT_EQ(materialRestores, 1);

    // A failing table ends the pass: the material managers come after the lights.
    const std::uint32_t light = C3DLightManager::GetInstance()->AddShared(boost::make_shared<FailingLight>(&lightRestores));
    EXPECT_EQ(world.Restore(device), E_FAIL);
    EXPECT_EQ(lightRestores, 1);
    // Still 1 from the first pass: the second pass ended at the light and did not reach the
    // materials.
    EXPECT_EQ(materialRestores, 1);
    // The light manager outlives this test. Left there, the light would fail each later pass and
    // go on pointing at a local counter.
    C3DLightManager::GetInstance()->Remove(light);
    EXPECT_EQ(world.Invalidate(device), S_OK);
    EXPECT_EQ(world.Delete(device), S_OK);
    EXPECT_EQ(world.FrameMove(device, 0.0f), S_OK);
    world.Invalidate(device);  // the line buffers hold the device
  }
  EXPECT_EQ(GetMaterialManagerMap(), nullptr);
  EXPECT_EQ(GetScreenMaterialManager(), nullptr);
}

// Puts one entry into each table, some owned by the world and some process-wide, and resets. The
// counts go to 0, except that the vertex shader manager keeps its entry.
TEST(WorldTablesTest, ResetEmptiesEveryTableButTheEffects) {
  C3DWorld world;
  world.GetOptMeshManager().CreateNew(nullptr);
  world.GetProMeshManager().CreateNew(nullptr);
  world.GetSpriteManager().CreateNew(nullptr);
  world.GetFontManager().CreateNew(nullptr);
  world.GetBoundingRenderObjectManager().CreateNew(nullptr);
  world.GetVertexShaderManager().CreateNew(nullptr);
  world.GetMaterialManagers().AddManager(3);
  world.GetMaterialManagers().GetManager(3)->CreateNew(nullptr);
  C3DBoundingBoxManager::GetInstance()->CreateNew(nullptr);
  C3DBoundingSphereManager::GetInstance()->CreateNew(nullptr);
  C3DLightManager::GetInstance()->CreateNew(nullptr);
  // Spoils the world matrix, so the 0 checked at the end must come from the reset.
  GetViewGlobals().world._41 = 7.0f;

  world.Reset(false);
  EXPECT_EQ(world.GetOptMeshManager().GetEntryCount(), 0u);
  EXPECT_EQ(world.GetProMeshManager().GetEntryCount(), 0u);
  EXPECT_EQ(world.GetSpriteManager().GetEntryCount(), 0u);
  EXPECT_EQ(world.GetFontManager().GetEntryCount(), 0u);
  EXPECT_EQ(world.GetBoundingRenderObjectManager().GetEntryCount(), 0u);
  EXPECT_EQ(world.GetVertexShaderManager().GetEntryCount(), 1u);
  // Reset(false) empties a material manager but keeps the manager itself, so its id stays usable.
  ASSERT_NE(world.GetMaterialManagers().GetManager(3), nullptr);
  EXPECT_EQ(world.GetMaterialManagers().GetManager(3)->GetEntryCount(), 0u);
  EXPECT_EQ(C3DBoundingBoxManager::GetInstance()->GetEntryCount(), 0u);
  EXPECT_EQ(C3DBoundingSphereManager::GetInstance()->GetEntryCount(), 0u);
  EXPECT_EQ(C3DLightManager::GetInstance()->GetEntryCount(), 0u);
  EXPECT_FLOAT_EQ(GetViewGlobals().world._41, 0.0f);
}

}  // namespace

namespace {

// Journals the calls that the world makes on its video player. Only BuildGraph goes on to the real
// player; releasing and moving stop here and report success.
class RecordingVideoPlayer : public CVideoGraphPlayer {
public:
  explicit RecordingVideoPlayer(std::vector<std::string>* journal) : m_journal(journal) {}
  HRESULT BuildGraph(HWND window) override {
    m_journal->push_back("video build");
    return CVideoGraphPlayer::BuildGraph(window);
  }
  HRESULT ReleaseGraph() override {
    m_journal->push_back("video release");
    return S_OK;
  }
  HRESULT FrameMove(IDirect3DDevice8*, float) override {
    m_journal->push_back("video frame");
    return S_OK;
  }
  std::vector<std::string>* m_journal;
};

// Replaces both graph calls completely, so no audio graph is built; the journal shows just when
// the world asked for one.
class RecordingAudioPlayer : public CAudioGraphPlayer {
public:
  explicit RecordingAudioPlayer(std::vector<std::string>* journal) : m_journal(journal) {}
  HRESULT BuildEmptyGraph() override {
    m_journal->push_back("audio build");
    return S_OK;
  }
  HRESULT ReleaseGraph() override {
    m_journal->push_back("audio release");
    return S_OK;
  }
  std::vector<std::string>* m_journal;
};

// Fails in FrameMove alone, so a frame breaks at the light table while the light's other passes
// keep their normal behaviour.
class FailingFrameLight : public C3DLight {
public:
  HRESULT FrameMove(IDirect3DDevice8*, float) override { return E_FAIL; }
};

// The result is chosen per object, so one manager can fail and another succeed in the same pass.
class CountingFrameMaterial : public C3DMaterial {
public:
  CountingFrameMaterial(int* calls, HRESULT result) : m_calls(calls), m_result(result) {}
  HRESULT Restore(IDirect3DDevice8*) override { return ++*m_calls, m_result; }
  int* m_calls;
  HRESULT m_result;
};

// The light table is moved before the video player and its failure ends the frame, so the player's
// journal stays empty. The first frame, without the light, shows that the player is reached
// otherwise.
TEST(WorldBroadcastTest, AFailingMemberEndsTheFrameBeforeTheVideoPlayer) {
  std::vector<std::string> journal;
  C3DWorld world;
  EXPECT_EQ(world.GetDevice(), nullptr);
  world.SetVideoPlayer(std::make_unique<RecordingVideoPlayer>(&journal));
  ASSERT_EQ(world.FrameMove(nullptr, 0.1f), S_OK) << "no device is needed to move a frame";
  EXPECT_EQ(journal, std::vector<std::string>{"video frame"});

  journal.clear();
  const std::uint32_t light = C3DLightManager::GetInstance()->AddShared(boost::make_shared<FailingFrameLight>());
  // 0x80004005 is E_FAIL, so the light's own error comes back unchanged.
  EXPECT_EQ(world.FrameMove(nullptr, 0.1f), static_cast<HRESULT>(0x80004005));
  EXPECT_TRUE(journal.empty()) << "the video player is not updated in a failed frame";
  C3DLightManager::GetInstance()->Remove(light);
  world.Reset(false);
}

// Follows the media graphs and the page texture device through restore, invalidate and delete.
// Within the material map a failure does not stop the loop, unlike a failure between the world's
// tables: the remaining managers are still asked, and the error is returned afterwards.
TEST_F(WorldTest, TheMaterialMapAsksEveryManagerAndTheMediaGraphsFollowTheDevice) {
  std::vector<std::string> journal;
  int calls = 0;
  {
    C3DWorld world;
    world.SetVideoPlayer(std::make_unique<RecordingVideoPlayer>(&journal));
    world.SetAudioPlayer(std::make_unique<RecordingAudioPlayer>(&journal));
    ASSERT_EQ(world.RestoreDeviceObjects(nullptr, device), S_OK);
    EXPECT_EQ(world.GetDevice(), device);
    EXPECT_EQ(PageTextureOptions().device.load(), device) << "page textures are built on the world's device";
    // The graphs are built last, audio before video, and only when the tables were restored; the
    // failing restore below leaves the journal empty.
    EXPECT_EQ(journal, (std::vector<std::string>{"audio build", "video build"}));

    // Manager 1 fails; manager 2, after it in id order, is still asked, and the world fails.
    auto& map = world.GetMaterialManagers();
    map.AddManager(1);
    map.AddManager(2);
    map.GetManager(1)->AddShared(boost::make_shared<CountingFrameMaterial>(&calls, E_FAIL));
    map.GetManager(2)->AddShared(boost::make_shared<CountingFrameMaterial>(&calls, S_OK));
    journal.clear();
    EXPECT_EQ(world.RestoreDeviceObjects(nullptr, device), E_FAIL);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(journal.empty()) << "a failed restore builds no graph";

    journal.clear();
    // Releasing does not depend on the last restore, which failed. Both passes release the graphs
    // in the order in which they were built, audio first.
    EXPECT_EQ(world.InvalidateDeviceObjects(device), S_OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"audio release", "video release"}));
    journal.clear();
    EXPECT_EQ(world.DeleteDeviceObjects(device), S_OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"audio release", "video release"}));
    // The page texture options are process-wide, so the pointer is cleared here and does not
    // outlive the device.
    EXPECT_EQ(PageTextureOptions().device.load(), nullptr);
  }
}

// The flag decides about the materials: true leaves the entries in their managers, false removes
// them. The managers themselves survive either way.
TEST(WorldBroadcastTest, ResetKeepsOrEmptiesTheMaterialManagers) {
  C3DWorld world;
  world.GetMaterialManagers().AddManager(0);
  world.GetMaterialManagers().AddManager(5);
  world.GetMaterialManagers().GetManager(5)->CreateNew(nullptr);
  // An off-diagonal value that an identity matrix cannot hold. After the reset _12 is 0 and _11 is
  // 1, so the matrix was set to identity and not merely zeroed.
  GetViewGlobals().worldViewProjection._12 = 3.0f;

  world.Reset(true);
  ASSERT_NE(world.GetMaterialManagers().GetManager(5), nullptr);
  EXPECT_EQ(world.GetMaterialManagers().GetManager(5)->GetEntryCount(), 1u) << "left for the destructor";

  world.Reset(false);
  ASSERT_NE(world.GetMaterialManagers().GetManager(0), nullptr);
  ASSERT_NE(world.GetMaterialManagers().GetManager(5), nullptr);
  EXPECT_EQ(world.GetMaterialManagers().GetManager(5)->GetEntryCount(), 0u);
  EXPECT_FLOAT_EQ(GetViewGlobals().worldViewProjection._12, 0.0f);
  EXPECT_FLOAT_EQ(GetViewGlobals().worldViewProjection._11, 1.0f);
}

}  // namespace
