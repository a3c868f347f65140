// The particle system on the recording device: culling between the planes, the cap of one
// buffer, the rebuild only when the camera moves, and the vertices it writes.
#include "engine/particles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/material.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

const float kWhite[4] = {1, 1, 1, 1};

class ParticleTest : public d3d8test::DeviceTest {
protected:
  // The camera sits at the origin looking along +z, so a particle's z is also its depth. The
  // system is handed plain pointers to the camera and material, which the fixture owns. Restore
  // comes last and creates the vertex buffer on the device.
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    material = std::make_unique<C3DMaterial>();
    ASSERT_EQ(material->CreateTexture(device, 8, 8, D3DFMT_A8R8G8B8, true), S_OK);
    camera.m_eye = D3DXVECTOR3(0, 0, 0);
    camera.m_direction = D3DXVECTOR3(0, 0, 1);
    camera.m_up = D3DXVECTOR3(0, 1, 0);
    system.m_camera = &camera;
    system.m_material = material.get();
    ASSERT_EQ(system.Restore(device), S_OK);
  }
  // Whatever hangs on the device goes before the base class takes the device down: first the
  // vertex buffer, then the material, after the system has let go of its pointer.
  void TearDown() override {
    system.Invalidate(device);
    system.m_material = nullptr;
    material.reset();  // its texture holds the device
    d3d8test::DeviceTest::TearDown();
  }

  // The draws of one Render, as the recorder saw them.
  std::vector<std::string> Draws() {
    // Empties the log first, so that the second TakeLog returns this frame alone.
    recorder->TakeLog();
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(system.Render(device), S_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    std::vector<std::string> draws;
    for (const std::string& line : recorder->TakeLog()) {
      if (line.find("DrawPrimitive") == 0) draws.push_back(line);
    }
    return draws;
  }

  // Copies the start of the buffer, since the locked pointer is not valid after Unlock. Call it
  // after a draw has filled at least that many vertices, and not after Invalidate, when there is
  // no buffer. A lock of offset 0 and size 0 covers the whole buffer.
  std::vector<C3DParticleVertex> Vertices(std::size_t count) {
    BYTE* bytes = nullptr;
    EXPECT_EQ(system.GetVertexBuffer()->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
    const auto* first = reinterpret_cast<const C3DParticleVertex*>(bytes);
    std::vector<C3DParticleVertex> out(first, first + count);
    system.GetVertexBuffer()->Unlock();
    return out;
  }

  std::unique_ptr<C3DMaterial> material;
  C3DCamera camera;
  C3DParticleSystem system;
};

TEST_F(ParticleTest, FourHundredVisibleParticlesDrawTheFarthest341) {
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0, 0, 1.0f + i * 0.2f), kWhite, kWhite, 30000), S_OK);
  }
  EXPECT_EQ(system.GetParticleCount(), 400u);
  // One particle is two triangles, or six vertices: 341 of them make 682 triangles and 2046
  // vertices.
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 682)"});
  // The visible count is taken before the cap, so it can exceed the number drawn.
  EXPECT_EQ(system.GetVisibleCount(), 400u);
  // Farthest first: the particle at z = 80.8 opens the buffer, the one at z = 12.8 (the 341st
  // from the back) closes it.
  const std::vector<C3DParticleVertex> v = Vertices(2046);
  EXPECT_NEAR(v.front().z, 80.8f, 1e-3f);
  EXPECT_NEAR(v.back().z, 12.8f, 1e-3f);
}

TEST_F(ParticleTest, OnlyParticlesBetweenTwiceTheNearPlaneAndTheFarPlaneShow) {
  const C3DViewGlobals& view = GetViewGlobals();
  struct Case {
    float z;
    bool shown;
  };
  // The limits are computed from the current view globals and not written as numbers. The far cut
  // lies half a unit short of the far plane: a particle 0.51 before it shows, one 0.49 before it
  // does not.
  const Case cases[] = {
      {-1.0f, false},
      {2.0f * view.nearPlane - 0.01f, false},
      {2.0f * view.nearPlane + 0.01f, true},
      {50.0f, true},
      {view.farPlane - 0.51f, true},
      {view.farPlane - 0.49f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    // Besides dropping the last case's particle, Clear forces a rebuild. The camera stays put
    // through the loop, so without it the buffer of the first case would be kept.
    system.Clear();
    ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0.3f, -0.2f, c.z), kWhite, kWhite, 1), S_OK);
    const std::vector<std::string> draws = Draws();
    EXPECT_EQ(draws.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(system.GetVisibleCount(), c.shown ? 1u : 0u);
  }
}

TEST_F(ParticleTest, AStillCameraRebuildsNothingAndANewParticleShowsAfterAMove) {
  ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0, 0, 5), kWhite, kWhite, 1), S_OK);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)"});
  ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0, 0, 6), kWhite, kWhite, 1), S_OK);
  // AddParticle alone does not trigger a rebuild: the buffer still holds one particle until the
  // eye moves.
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)"});
  camera.m_eye = D3DXVECTOR3(0, 0, 0.5f);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4)"});

  system.Clear();
  EXPECT_EQ(system.GetParticleCount(), 0u);
  // With nothing to show there is no draw call at all, rather than one of zero triangles.
  EXPECT_TRUE(Draws().empty());
  ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0, 0, 5), kWhite, kWhite, 1), S_OK);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)"}) << "Clear forgets the camera";
}

TEST_F(ParticleTest, TheBillboardFacesTheCameraWithItsColourClamped) {
  // Out of range on purpose. Red 255 is clamped to 1 and blue -1 to 0, while green 0.5 becomes
  // 0x80. Packed as alpha, red, green, blue this is 0xFFFF8000.
  const float colour[4] = {255.0f, 0.5f, -1.0f, 1.0f};
  ASSERT_EQ(system.AddParticle(D3DXVECTOR3(1, 2, 5), colour, kWhite, 1), S_OK);
  ASSERT_EQ(Draws().size(), 1u);
  const std::vector<C3DParticleVertex> v = Vertices(6);
  // right = up x direction = (1, 0, 0); corners bottom-left, top-left, bottom-right, top-left,
  // top-right, bottom-right.
  const float expected[6][4] = {{0.98f, 1.98f, 0, 0}, {0.98f, 2.02f, 0, 1}, {1.02f, 1.98f, 1, 0},
                                {0.98f, 2.02f, 0, 1}, {1.02f, 2.02f, 1, 1}, {1.02f, 1.98f, 1, 0}};
  // The corners lie 0.02 from the centre (1, 2) along right and up. They keep z = 5 because the
  // camera looks straight along z, and v is 1 at the top edge.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f);
    EXPECT_NEAR(v[i].y, expected[i][1], 1e-5f);
    EXPECT_FLOAT_EQ(v[i].z, 5.0f);
    EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
    EXPECT_FLOAT_EQ(v[i].ny, 1.0f);
    EXPECT_EQ(v[i].color, 0xFFFF8000u);
  }
}

TEST_F(ParticleTest, NothingIsDrawnWithoutMaterialOrBufferAndTheStatesAreLeftForTheScene) {
  ASSERT_EQ(system.AddParticle(D3DXVECTOR3(0, 0, 5), kWhite, kWhite, 1), S_OK);
  system.m_material = nullptr;
  EXPECT_TRUE(Draws().empty());
  system.m_material = material.get();
  ASSERT_EQ(system.Invalidate(device), S_OK);
  // The buffer is released but the particle is kept: it is drawn again below without being added
  // anew.
  EXPECT_EQ(system.GetVertexBuffer(), nullptr);
  EXPECT_TRUE(Draws().empty());
  ASSERT_EQ(system.Restore(device), S_OK);
  // The restored buffer is new, and a still camera would not be certain to refill it, so the eye
  // moves a little.
  camera.m_eye = D3DXVECTOR3(0, 0, 0.1f);
  ASSERT_EQ(Draws().size(), 1u);
  DWORD z = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
  // Render must leave depth testing on and stage 0 empty, or whatever the scene draws next would
  // inherit the particles' settings and texture.
  EXPECT_EQ(z, DWORD(TRUE));
  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
}

}  // namespace
