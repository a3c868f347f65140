// The skinned mesh's animation clock, its tracks and blends, skinning by bone weights, sharing
// another mesh's animation, its material list and what it sends to the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/skinned_mesh.h"
#include "tests/engine/raw3d_text.h"
#include "engine/camera.h"
#include "platform/d3d8/png_file.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace raw3dtest;

// A rotation of 90 degrees about z, as the key's w, x, y, z.
const std::vector<float> kQuarterTurn{0.70710678f, 0, 0, 0.70710678f};
// The quaternion of no rotation, with w first as in the key above.
const std::vector<float> kNoTurn{1, 0, 0, 0};

// Four vertices: 0 and 1 follow the root, 2 and 3 the bone. "wave" turns the bone over 1000 ticks,
// "stand_001" holds it, "still" has only keys at time 0.
std::string ModelText(const std::string& textureFile = "skin.png") {
  // One material for two faces, both using index 0, which matches the two triangles of a
  // four-vertex mesh. The file name goes into the quotes unchanged, so a caller must write
  // backslashes as the .x text should hold them.
  const std::string materials = "MeshMaterialList { 1; 2; 0,0;; Material { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; "
                                "TextureFilename { \"" + textureFile + "\"; } } }\n";
  return std::string(kHeader) +
         FrameText("root", FrameText("bone", "") +
                               MeshText("body", 4, materials + SkinText("root", {0, 1}) + SkinText("bone", {2, 3}))) +
         "AnimationSet wave {\n" + AnimationText("bone", KeyText(0, {{0, kNoTurn}, {1000, kQuarterTurn}})) + "}\n" +
         "AnimationSet stand_001 {\n" + AnimationText("bone", KeyText(0, {{0, kNoTurn}, {500, kNoTurn}})) + "}\n" +
         "AnimationSet still {\n" + AnimationText("bone", KeyText(0, {{0, kNoTurn}, {0, kQuarterTurn}})) + "}\n";
}

// Records each loop it is told about. `keep` is the answer it gives: true keeps it registered with
// the mesh, false makes the mesh drop it.
class Listener : public CAnimController {
public:
  bool OnTrackLoop(std::uint16_t track, const CString& name) override {
    calls.push_back({track, name});
    return keep;
  }
  std::vector<std::pair<int, CString>> calls;
  bool keep = true;
};

// Works with a null device throughout: the clock, the blending and the skinning can be read back
// from the mesh without drawing. The model and mesh are made anew for each test.
class SkinnedMeshTest : public ::testing::Test {
protected:
  void SetUp() override {
    bool loaded = false;
    model = Load(ModelText(), &loaded);
    ASSERT_TRUE(loaded);
    mesh = boost::shared_ptr<C3DMesh>(new C3DMesh);
    mesh->SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, nullptr);
  }

  // Plays the named set on track 1 at full weight. No step is taken yet, so track times and
  // positions are up to date only after the next FrameMove.
  void Start(const wchar_t* name) {
    ASSERT_TRUE(mesh->SetAnimationTrack(name, 1));
    mesh->SetTrackWeight(1.0f, 1);
    mesh->EnableAnimation();
  }

  boost::shared_ptr<RAW3D::CModel3D> model;
  boost::shared_ptr<C3DMesh> mesh;
};

TEST_F(SkinnedMeshTest, StepsFollowTheFixedClock) {
  Start(L"wave");
  ASSERT_EQ(mesh->FrameMove(nullptr, 0.05f), S_OK);
  // 0.05 s holds one whole step of 1/30 s, which moves the track by 120 ticks; the remaining
  // 0.0167 s waits for the next frame.
  EXPECT_EQ(mesh->GetTrackTime(1), 120u);
  EXPECT_NEAR(mesh->GetAccumulatedTime(1), 0.0166667f, 1e-4f);
  EXPECT_NEAR(mesh->GetTimeToNextStep(), 1.0f / 30 - 0.0166667f, 1e-4f);

  // 0.02 s a frame: three steps in every five frames.
  auto fresh = boost::shared_ptr<C3DMesh>(new C3DMesh);
  fresh->SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_TRUE(fresh->SetAnimationTrack(L"wave", 1));
  fresh->EnableAnimation();
  for (int round = 1; round <= 3; ++round) {
    for (int frame = 0; frame < 5; ++frame) fresh->FrameMove(nullptr, 0.02f);
    // Five frames make 0.1 s, three steps or 360 ticks. The rounds give 360, 720 and 1080, which
    // wraps to 80. Taking 1 off before the remainder and adding it back keeps a time of exactly
    // 1000 at 1000 instead of 0.
    EXPECT_EQ(fresh->GetTrackTime(1), (360u * round - 1) % 1000 + 1) << round;  // "wave" is 1000 ticks long
  }
}

TEST_F(SkinnedMeshTest, TheTrackWrapsAndTellsTheListener) {
  Start(L"wave");
  Listener listener;
  mesh->PlayAnimation(L"missing", 0.0f, &listener);  // stores the listener; no track changes
  EXPECT_EQ(mesh->GetBlendState(), C3DMesh::kTrack1Only);
  // Takes the first step, at time 0, before the track time is set by hand, so that the next frame
  // of 1/30 s moves it by one step of 120 ticks.
  mesh->FrameMove(nullptr, 0.01f);
  mesh->SetTrackTime(1, 960);
  mesh->FrameMove(nullptr, 1.0f / 30);
  // 960 + 120 = 1080 passes the length of 1000 by 80, and the time past the end is kept. The
  // listener hears of this one loop.
  EXPECT_EQ(mesh->GetTrackTime(1), 80u);
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].first, 1);
  EXPECT_EQ(listener.calls[0].second, CString(L"wave"));

  // A time that lands on the length stays there; a listener answering false is dropped.
  listener.keep = false;
  mesh->SetTrackTime(1, 880);
  mesh->FrameMove(nullptr, 1.0f / 30);
  EXPECT_EQ(mesh->GetTrackTime(1), 1000u);
  EXPECT_EQ(listener.calls.size(), 1u);
  // Only now does the track pass its end, 1000 + 120 wrapping to 120. The listener gets this
  // second call, and its false answer takes effect after it.
  mesh->FrameMove(nullptr, 1.0f / 30);
  EXPECT_EQ(mesh->GetTrackTime(1), 120u);
  EXPECT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(mesh->GetListener(), nullptr);
}

TEST_F(SkinnedMeshTest, ZeroLengthSetsAndLongPausesEndAtOnce) {
  Start(L"still");
  // Both keys lie at time 0, so the set has no length to wrap within; a wrap that took off the
  // length again and again would not end.
  EXPECT_EQ(mesh->GetTrackAnimation(1)->length, 0u);
  Listener listener;
  mesh->PlayAnimation(L"missing", 0.0f, &listener);
  // The frame times go up to one far too long to be walked step by step. The track stays at 0 and
  // no loop is reported, although the listener is registered.
  for (float dt : {0.05f, 1000.0f, 1e30f}) {
    ASSERT_EQ(mesh->FrameMove(nullptr, dt), S_OK);
    EXPECT_EQ(mesh->GetTrackTime(1), 0u);
  }
  EXPECT_TRUE(listener.calls.empty());
  // Two keys at time 0: the first key's value, no division by zero.
  for (const D3DXVECTOR3& p : mesh->GetWorkingPositions()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  // Vertex 3 keeps its x of 3, so the quarter turn in the second key at time 0 has no effect.
  EXPECT_FLOAT_EQ(mesh->GetWorkingPositions()[3].x, 3.0f);

  // A year-long pause on a real set wraps within the set.
  ASSERT_TRUE(mesh->SetAnimationTrack(L"wave", 1));
  // At 120 ticks per 1/30 s this comes to about 113 billion ticks, more than 32 bits can count, so
  // the wrap must not rely on a plain 32-bit sum.
  mesh->FrameMove(nullptr, 3.15e7f);
  EXPECT_LE(mesh->GetTrackTime(1), 1000u);
}

TEST_F(SkinnedMeshTest, PlayAnimationAlternatesTracksAndFades) {
  Start(L"stand_001");
  // The set is called "wave" in the model: names are matched without regard to case. Track 1 is
  // playing, so the new set goes to track 2 and the blend runs towards it.
  EXPECT_TRUE(mesh->PlayAnimation(L"WAVE", 0.5f, nullptr));
  EXPECT_EQ(mesh->GetBlendState(), C3DMesh::kFadeToTrack2);
  EXPECT_EQ(mesh->GetAnimationName(2), CString(L"WAVE"));
  EXPECT_FLOAT_EQ(mesh->GetBlendDuration(), 0.5f);
  // 0.125 of 0.5 s is a quarter of the fade, so the weights are 0.75 and 0.25 and still add up to
  // 1.
  mesh->UpdateBlend(0.125f);
  EXPECT_FLOAT_EQ(mesh->GetTrackWeight(1), 0.75f);
  EXPECT_FLOAT_EQ(mesh->GetTrackWeight(2), 0.25f);

  // A new request in the middle of a fade does not wait for its end: it takes the other track and
  // turns the blend round.
  EXPECT_TRUE(mesh->PlayAnimation(L"stand_001", 0.25f, nullptr));
  EXPECT_EQ(mesh->GetBlendState(), C3DMesh::kFadeToTrack1);
  EXPECT_EQ(mesh->GetAnimationName(1), CString(L"stand_001"));
  // 0.3 s overshoots the fade of 0.25 s; the weights must stop at 1 and 0 and the state must
  // settle on one track.
  mesh->UpdateBlend(0.3f);
  EXPECT_EQ(mesh->GetBlendState(), C3DMesh::kTrack1Only);
  EXPECT_FLOAT_EQ(mesh->GetTrackWeight(1), 1.0f);
  EXPECT_FLOAT_EQ(mesh->GetTrackWeight(2), 0.0f);

  // A fade of no duration ends at once, without a weight of 0 / 0.
  mesh->StartBlend(C3DMesh::kFadeToTrack2, 0.0f);
  mesh->UpdateBlend(0.0f);
  EXPECT_EQ(mesh->GetBlendState(), C3DMesh::kTrack2Only);
  EXPECT_FLOAT_EQ(mesh->GetTrackWeight(2), 1.0f);

  EXPECT_FALSE(mesh->PlayAnimation(L"missing", 1.0f, nullptr));
  EXPECT_TRUE(mesh->HasAnimation(L"Stand_001"));
  EXPECT_FALSE(mesh->HasAnimation(L"missing"));
  // A mesh that was never given a model has no sets to find and must refuse instead of failing on
  // missing data.
  C3DMesh empty;
  EXPECT_FALSE(empty.SetAnimationTrack(L"wave", 1));
}

TEST_F(SkinnedMeshTest, BonesMoveTheirVerticesAndTheBounds) {
  Start(L"wave");
  mesh->FrameMove(nullptr, 0.001f);  // the first step, at time 0
  // A reference, so each FrameMove below changes what `p` shows without fetching it again.
  const auto& p = mesh->GetWorkingPositions();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_FLOAT_EQ(p[3].x, 3.0f);
  EXPECT_FLOAT_EQ(p[3].y, 1.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoundsMax().x, 3.0f);
  // The vertices run from x = 0 to x = 3, so the centre lies at 1.5.
  EXPECT_FLOAT_EQ(mesh->GetBoundsCentre().x, 1.5f);

  // At the last key the bone has turned a quarter about z: (3, 1) goes to (∓1, ±3).
  mesh->SetTrackTime(1, 880);
  mesh->FrameMove(nullptr, 1.0f / 30);
  EXPECT_EQ(mesh->GetTrackTime(1), 1000u);
  // Absolute values, because the sign depends on which way a positive turn goes; the test fixes
  // the size of the turn and not its direction.
  EXPECT_NEAR(std::fabs(p[3].x), 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(p[3].y), 3.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p[1].x, 1.0f);  // the root's vertices stay
  // The turned vertex reaches y = 3 or y = -3, so the larger of the two distances from zero is
  // compared.
  EXPECT_NEAR(std::max(mesh->GetBoundsMax().y, -mesh->GetBoundsMin().y), 3.0f, 1e-4f);

  // Two tracks at half weight each: halfway between the turned pose and the held one.
  const D3DXVECTOR3 turned = p[3];
  ASSERT_TRUE(mesh->SetAnimationTrack(L"stand_001", 2));
  mesh->SetTrackTime(1, 880);
  // One step of 1/30 s is half of a fade of 2/30 s, so both weights become 0.5 in the same frame
  // in which track 1 lands on its last key.
  mesh->StartBlend(C3DMesh::kFadeToTrack2, 2.0f / 30);
  mesh->FrameMove(nullptr, 1.0f / 30);
  EXPECT_NEAR(mesh->GetTrackWeight(1), 0.5f, 1e-5f);
  EXPECT_EQ(mesh->GetTrackTime(1), 1000u);
  EXPECT_EQ(mesh->GetTrackTime(2), 120u);
  EXPECT_NEAR(p[3].x, (turned.x + 3.0f) / 2, 1e-4f);
  EXPECT_NEAR(p[3].y, (turned.y + 1.0f) / 2, 1e-4f);
  EXPECT_NEAR(p[1].x, 1.0f, 1e-5f);
}

TEST_F(SkinnedMeshTest, AMeshSharingAnAnimationFollowsItsSource) {
  Start(L"wave");
  auto attached = boost::shared_ptr<C3DMesh>(new C3DMesh);
  // The model is loaded a second time, so the two meshes share no bones by themselves; the link
  // between their trees has to come from SetAnimationSource.
  attached->SetModel(nullptr, Load(ModelText()), nullptr, nullptr, nullptr, 0, nullptr);
  attached->SetAnimationSource(mesh, true, 1);
  EXPECT_TRUE(attached->SharesAnimation());
  EXPECT_EQ(attached->GetBoneTree(1)->children.front()->linked, mesh->GetBoneTree(1)->children.front());

  mesh->SetTrackTime(1, 880);
  // The source must move first: the attached mesh has no track of its own set and takes its pose
  // from the source's bones.
  mesh->FrameMove(nullptr, 1.0f / 30);
  attached->FrameMove(nullptr, 1.0f / 30);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(attached->GetWorkingPositions()[i].x, mesh->GetWorkingPositions()[i].x, 1e-5f) << i;
    EXPECT_NEAR(attached->GetWorkingPositions()[i].y, mesh->GetWorkingPositions()[i].y, 1e-5f) << i;
  }
  // Drawable only while the source is.
  mesh->SetDirty(C3DEntity::kVisible);
  attached->SetDirty(C3DEntity::kVisible);
  EXPECT_TRUE(attached->IsDrawable());
  // Only the source is hidden; the attached mesh keeps its own visible state and still stops being
  // drawable.
  mesh->SetFlags(C3DMesh::kFlagHidden);
  EXPECT_FALSE(attached->IsDrawable());

  attached->ReleaseAnimationSource();
  EXPECT_FALSE(attached->SharesAnimation());
  EXPECT_EQ(attached->GetBoneTree(1)->children.front()->linked, nullptr);
  // Unlinked leaves go.
  attached->PruneBones();
  EXPECT_TRUE(attached->GetBoneTree(1)->children.empty());
}

TEST_F(SkinnedMeshTest, VertexColourCarriesTheOpacityWithinTheLimits) {
  struct Case {
    float opacity;
    std::uint32_t minAlpha, maxAlpha;
    D3DCOLOR color;
  };
  // The colour carries the opposite of the opacity: 0.5 × 255 is cut to 127, and 255 − 127 = 128 =
  // 0x80. The limits apply before this inversion, so a minimum of 64 gives 255 − 64 = 0xBF and a
  // maximum of 100 gives 0x9B. A limit or opacity above the range ends at 255, and NaN counts as
  // opacity 0.
  for (const Case& c : std::vector<Case>{{0.5f, 0, 255, 0x80FFFFFFu},
                                         {1.0f, 0, 255, 0x00FFFFFFu},
                                         {0.0f, 0, 255, 0xFFFFFFFFu},
                                         {0.0f, 64, 255, 0xBFFFFFFFu},
                                         {1.0f, 0, 100, 0x9BFFFFFFu},
                                         {7.0f, 0, 1000, 0x00FFFFFFu},
                                         {NAN, 0, 255, 0xFFFFFFFFu}}) {
    mesh->SetOpacity(c.opacity);
    mesh->SetMinAlpha(c.minAlpha);
    mesh->SetMaxAlpha(c.maxAlpha);
    EXPECT_EQ(mesh->GetVertexColor(), c.color) << c.opacity << " " << c.minAlpha << " " << c.maxAlpha;
  }
}

TEST_F(SkinnedMeshTest, TextureNamesStayInsideTheTextureFolder) {
  C3DMaterialManagerMap registry;
  SetMaterialManagerMap(&registry);
  struct Case {
    std::string file;
    const wchar_t* loaded;  // null: the material has no texture and no load is tried
  };
  // Only the part after the last slash or backslash is used, in lower case and behind the given
  // folder. A name whose last part is empty or ".." yields no texture at all.
  for (const Case& c : std::vector<Case>{{"..\\\\..\\\\etc\\\\passwd", L"textures/passwd"},
                                         {"../../etc/passwd", L"textures/passwd"},
                                         {"maps\\\\Skin.PNG", L"textures/skin.png"},
                                         {"..", nullptr},
                                         {"a\\\\..", nullptr},
                                         {"dir/", nullptr}}) {
    SCOPED_TRACE(c.file);
    C3DMesh m;
    CString errors;
    const CString folder(L"textures/");
    m.SetModel(nullptr, Load(ModelText(c.file)), nullptr, nullptr, &folder, 0, &errors);
    ASSERT_EQ(m.GetMaterials().size(), 1u);
    ASSERT_NE(m.GetMaterials()[0], nullptr);
    EXPECT_EQ(m.GetMaterials()[0]->GetTexture(), nullptr);
    if (c.loaded != nullptr) {
      // The texture is null in every case, so the error text is what tells a load that was tried
      // from one that was not, and it shows the path used.
      EXPECT_EQ(errors, CString(L"Failed to load ") + c.loaded);
    } else {
      EXPECT_TRUE(errors.IsEmpty());
    }
  }
  // Each new material went into manager 5 under its own id, with the model's colours.
  C3DMaterialManager* manager = registry.GetManager(kScreenMaterialManagerId);
  ASSERT_NE(manager, nullptr);
  // Six cases with one material each; the entries stay in the manager although each mesh is gone
  // at the end of its round.
  EXPECT_EQ(manager->GetEntryCount(), 6u);
  // The registry is a local variable, so the global pointer to it is cleared before it goes out of
  // scope.
  SetMaterialManagerMap(nullptr);
}

TEST_F(SkinnedMeshTest, SharedAndSingleMaterials) {
  auto shared = boost::shared_ptr<C3DMaterial>(new C3DMaterial);
  C3DMesh m;
  m.SetModel(nullptr, model, shared, nullptr, nullptr, 1, nullptr);
  ASSERT_EQ(m.GetMaterials().size(), 1u);
  EXPECT_EQ(m.GetMaterials()[0], shared);
  // With 1 as the sixth argument and no shared material, the list stays empty although the model
  // has a material of its own.
  m.SetModel(nullptr, model, nullptr, nullptr, nullptr, 1, nullptr);
  EXPECT_TRUE(m.GetMaterials().empty());
  // This model has no material list, yet the shared material still fills one entry.
  m.SetModel(nullptr, Load(std::string(kHeader) + MeshText("bare", 3)), shared, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(m.GetMaterials().size(), 1u);
  // A model without meshes gives an empty mesh.
  m.SetModel(nullptr, Load(std::string(kHeader) + FrameText("f", "")), nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(m.GetMeshBuffers(), nullptr);
  EXPECT_EQ(m.GetMeshBuffers()->vertexCount, 0);
}

class SkinnedMeshDeviceTest : public d3d8test::DeviceTest {};

// The opening bracket is part of the match, so calls whose names merely begin with DrawPrimitive
// are not counted.
int CountDraws(const std::vector<std::string>& log) {
  int draws = 0;
  for (const std::string& line : log) draws += line.rfind("DrawPrimitive(", 0) == 0 ? 1 : 0;
  return draws;
}

TEST_F(SkinnedMeshDeviceTest, HiddenMeshesAreNotDrawnAndSortAtZero) {
  vektest::TempDir dir;
  // A 2 × 2 texture for the one material.
  const std::string png = (dir / "skin.png").string();
  plat::d3d8::RgbaImage image;
  image.width = image.height = 2;
  image.pixels.assign(16, 255);
  ASSERT_TRUE(plat::d3d8::WritePng(png, image));
  // The file name is joined straight onto the folder, so the closing slash has to be there.
  const CString folder(CString((dir.str() + "/").c_str()));
  auto m = boost::shared_ptr<C3DMesh>(new C3DMesh);
  CString errors;
  m->SetModel(device, Load(ModelText()), nullptr, nullptr, &folder, 0, &errors);
  ASSERT_TRUE(errors.IsEmpty()) << errors.GetString();
  ASSERT_NE(m->GetMaterials()[0]->GetTexture(), nullptr);
  m->SetDirty(C3DEntity::kVisible);
  m->SetPosition(D3DXVECTOR3(0, 0, 10));
  GetViewGlobals().eye = D3DXVECTOR3(0, 3, 6);
  // The square of the distance, without a root: from (0, 3, 6) to (0, 0, 10) it is 9 + 16 = 25.
  EXPECT_FLOAT_EQ(m->GetSortDistance(), 25.0f);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Throws away what was recorded while setting up, so that the next log holds only this draw.
  recorder->TakeLog();
  ASSERT_EQ(m->Render(device), S_OK);
  const std::vector<std::string> drawn = recorder->TakeLog();
  EXPECT_EQ(CountDraws(drawn), 1);
  // Four vertices form two triangles, and both share the one material, so a single call draws
  // them.
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)"), drawn.end())
      << ::testing::PrintToString(drawn);

  m->SetFlags(C3DMesh::kFlagHidden);
  EXPECT_EQ(m->GetSortDistance(), 0.0f);
  // A hidden mesh reports success, not failure, because a render queue stops its walk at the first
  // entity that fails.
  ASSERT_EQ(m->Render(device), S_OK);
  EXPECT_EQ(CountDraws(recorder->TakeLog()), 0);

  // Drawing with the source's materials and no source fails.
  m->ClearFlags(C3DMesh::kFlagHidden);
  m->SetUseSourceMaterials(1);
  EXPECT_EQ(m->Render(device), E_FAIL);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetTexture(0, nullptr);
  // The eye is global and outlives this test, so it goes back to the origin for the tests that
  // follow.
  GetViewGlobals().eye = D3DXVECTOR3(0, 0, 0);
}

}  // namespace
