// Skinned meshes drawn by the OpenGL backend, headless: exporter models of the test-model package
// animate and change on screen, and a model without normals or texture coordinates still draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/material.h"
#include "engine/skinned_mesh.h"
#include "platform/d3d8/png_file.h"
#include "tests/engine/raw3d_text.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

// The tests that call this need the model package installed under this fixed path.
std::string ModelBytes(const std::string& name) { return vektest::ReadFile("/usr/share/assimp/models/X/" + name); }

// Adds one white material and the list of meshes made by a test to the device fixture, so that
// what reaches the screen depends on shape, pose and opacity and not on the models' own textures.
class SkinnedMeshGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below would go on with a device that may not exist.
    if (HasFatalFailure()) return;
    // A white texture that every material of the models is drawn with.
    plat::d3d8::RgbaImage image;
    image.width = image.height = 4;
    // 4 × 4 pixels of 4 bytes each, all 255: opaque white.
    image.pixels.assign(64, 255);
    ASSERT_TRUE(plat::d3d8::WritePng((dir / "white.png").string(), image));
    shared = boost::shared_ptr<C3DMaterial>(new C3DMaterial);
    ASSERT_EQ(shared->LoadFromFile(device, CString((dir / "white.png").string().c_str()), false), S_OK);
  }

  // The order matters: the device first lets go of the texture and vertex stream, then the meshes
  // and the material are released, and only then does the base class end the device. The device
  // can be null when SetUp failed early.
  void TearDown() override {
    if (device != nullptr) {
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0);
    }
    meshes.clear();
    shared.reset();
    GlDeviceTest::TearDown();
  }

  // Loads the model from memory, gives the mesh the material passed in and marks it visible. The
  // mesh is also kept in `meshes`, so that it lives until TearDown releases it ahead of the
  // device.
  boost::shared_ptr<C3DMesh> MakeMesh(const std::string& bytes, const boost::shared_ptr<C3DMaterial>& material) {
    auto model = boost::shared_ptr<RAW3D::CModel3D>(new RAW3D::CModel3D);
    EXPECT_TRUE(model->Load(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    auto mesh = boost::shared_ptr<C3DMesh>(new C3DMesh);
    mesh->SetModel(device, model, material, nullptr, nullptr, 0, nullptr);
    mesh->SetDirty(C3DEntity::kVisible);
    meshes.push_back(mesh);
    return mesh;
  }

  // Looks at the mesh's bounds from in front, at a distance that fits them in the picture.
  void LookAt(const C3DMesh& mesh) {
    const D3DXVECTOR3 centre = mesh.GetBoundsCentre();
    const D3DXVECTOR3 size = mesh.GetBoundsMax() - mesh.GetBoundsMin();
    // The floor of 0.01 keeps the distance and the near and far planes above zero when the bounds
    // are a single point.
    const float radius = std::max({size.x, size.y, size.z, 0.01f});
    // With a field of view of 90 degrees, the picture reaches 0.75 × radius to each side at the
    // depth of the centre, more than the half extent of 0.5 × radius that the longest side needs
    // there.
    const D3DXVECTOR3 eye = centre - D3DXVECTOR3(0, 0, radius * 0.75f);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &centre, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, radius * 0.05f, radius * 10.0f);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  }

  plat::d3d8::RgbaImage Draw(C3DMesh& mesh) {
    BeginFrame(0xFF000000);
    EXPECT_EQ(mesh.Render(device), S_OK);
    return EndFrame();
  }

  // Counts pixels whose red is above 128; on the black background these can only come from the
  // mesh.
  static std::size_t LitPixels(const plat::d3d8::RgbaImage& image) {
    std::size_t lit = 0;
    for (UINT y = 0; y < image.height; ++y) {
      for (UINT x = 0; x < image.width; ++x) lit += PixelAt(image, x, y).r > 128 ? 1 : 0;
    }
    return lit;
  }

  vektest::TempDir dir;
  boost::shared_ptr<C3DMaterial> shared;
  std::vector<boost::shared_ptr<C3DMesh>> meshes;
};

TEST_F(SkinnedMeshGlTest, ExporterModelsAnimateAndChangeOnScreen) {
  struct Case {
    const char* file;
    const char* animation;
  };
  for (const Case& c : {Case{"anim_test.x", "cylinder_test"}, Case{"BCN_Epileptic.X", "Epileptisch"}}) {
    SCOPED_TRACE(c.file);
    const auto mesh = MakeMesh(ModelBytes(c.file), shared);
    ASSERT_GT(mesh->GetMeshBuffers()->vertexCount, 100);
    ASSERT_TRUE(mesh->SetAnimationTrack(c.animation, 1)) << "no animation " << c.animation;
    mesh->SetTrackWeight(1.0f, 1);
    mesh->EnableAnimation();
    // A frame of zero length puts the mesh in its first pose, so the bounds and the camera below
    // start from there. The camera then stays put, and a changed picture means a changed mesh.
    ASSERT_EQ(mesh->FrameMove(device, 0.0f), S_OK);
    const D3DXVECTOR3 firstMin = mesh->GetBoundsMin(), firstMax = mesh->GetBoundsMax();
    LookAt(*mesh);
    const plat::d3d8::RgbaImage first = Draw(*mesh);
    EXPECT_GT(LitPixels(first), 50u);

    // Two seconds at 30 frames a second.
    bool boundsChanged = false;
    for (int frame = 0; frame < 60; ++frame) {
      ASSERT_EQ(mesh->FrameMove(device, 1.0f / 30), S_OK);
      // Gathered over all frames, since a looping animation may be back at its first pose when the
      // last frame comes.
      boundsChanged = boundsChanged || !(mesh->GetBoundsMin() == firstMin) || !(mesh->GetBoundsMax() == firstMax);
    }
    EXPECT_TRUE(boundsChanged);
    // One sum is enough: a NaN or an infinity in any coordinate makes it not finite.
    for (const D3DXVECTOR3& p : mesh->GetWorkingPositions()) ASSERT_TRUE(std::isfinite(p.x + p.y + p.z));
    const plat::d3d8::RgbaImage later = Draw(*mesh);
    EXPECT_GT(LitPixels(later), 50u);
    EXPECT_NE(first.pixels, later.pixels);
    // Kept for a look by eye.
    const std::filesystem::path picture = ActualPicturePath(std::string("skinned_") + c.file + ".png");
    std::filesystem::create_directories(picture.parent_path());
    EXPECT_TRUE(plat::d3d8::WritePng(picture.string(), later));
  }
}

TEST_F(SkinnedMeshGlTest, AModelWithoutNormalsOrCoordinatesAnimatesAndDraws) {
  using namespace raw3dtest;
  // Vertices 0 to 2 follow the root and 3 to 5 the bone, whose position keys (type 2) lift it from
  // y = 0 to y = 2 over 600 ticks.
  const std::string text =
      std::string(kHeader) + FrameText("root", FrameText("bone", "") + MeshText("body", 6, SkinText("root", {0, 1, 2}) +
                                                                                              SkinText("bone", {3, 4, 5}))) +
      "AnimationSet move {\n" + AnimationText("bone", KeyText(2, {{0, {0, 0, 0}}, {600, {0, 2, 0}}})) + "}\n";
  const auto mesh = MakeMesh(text, shared);
  // The text has neither normals nor coordinates, yet the buffers must hold one of each for all
  // six vertices.
  ASSERT_EQ(mesh->GetMeshBuffers()->normals.size(), 6u);
  ASSERT_EQ(mesh->GetMeshBuffers()->uvs.size(), 6u);
  ASSERT_TRUE(mesh->SetAnimationTrack(L"move", 1));
  mesh->SetTrackWeight(1.0f, 1);
  mesh->EnableAnimation();
  mesh->FrameMove(device, 0.0f);
  const float firstTop = mesh->GetBoundsMax().y;
  LookAt(*mesh);
  const plat::d3d8::RgbaImage first = Draw(*mesh);
  EXPECT_GT(LitPixels(first), 20u);
  // Five frames of 1/30 s at 120 ticks each end exactly on the last key. Vertices 3 and 5 start at
  // y = 1, the top of the bounds, and reach 3.
  for (int frame = 0; frame < 5; ++frame) mesh->FrameMove(device, 1.0f / 30);
  EXPECT_NEAR(mesh->GetBoundsMax().y - firstTop, 2.0f, 1e-4f);  // 600 ticks: the bone's vertices rose by 2
  const plat::d3d8::RgbaImage later = Draw(*mesh);
  EXPECT_NE(first.pixels, later.pixels);
}

TEST_F(SkinnedMeshGlTest, HalfOpacityHalvesTheTexturesAlpha) {
  using namespace raw3dtest;
  // Both keys hold the same position, so the pose stands still and only the opacity affects the
  // brightness.
  const std::string text = std::string(kHeader) + FrameText("root", MeshText("body", 4, SkinText("root", {0, 1, 2, 3}))) +
                           "AnimationSet hold {\n" + AnimationText("root", KeyText(2, {{0, {0, 0, 0}}, {10, {0, 0, 0}}})) +
                           "}\n";
  const auto mesh = MakeMesh(text, shared);
  ASSERT_TRUE(mesh->SetAnimationTrack(L"hold", 1));
  mesh->SetTrackWeight(1.0f, 1);
  mesh->EnableAnimation();
  mesh->FrameMove(device, 0.0f);
  LookAt(*mesh);
  mesh->SetOpacity(0.5f);
  // White over black at alpha 1 − 128/255: about half white.
  const plat::d3d8::RgbaImage image = Draw(*mesh);
  // The brightest pixel is taken because the background is black; the margin of 4 leaves room for
  // rounding in the blend.
  int brightest = 0;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) brightest = std::max(brightest, PixelAt(image, x, y).r);
  }
  EXPECT_NEAR(brightest, 127, 4);
}

}  // namespace
