/*
 * Loads X-format mesh text into C3DOptMesh and checks the resulting vertex format, bounds, strips,
 * render states and reference counts. The text comes from a fixture file or from small meshes
 * built in the tests, and Load passes its bytes to SetSource. Drawing is checked through the
 * recording device: DrawnBy empties the log, draws one subset inside a scene and keeps the draw
 * calls. Other tests read the state back from the mesh or the device. Options such as the
 * optimisation kind are set before the load.
 */
#include "engine/mesh_opt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/material.h"
#include "tests/engine/x_mesh_text.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

using enginetest::XMesh;
using enginetest::XText;

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test. State changes and scene calls are dropped and the order of the draws is kept.
std::vector<std::string> MeshDraws(const std::vector<std::string>& log) {
  std::vector<std::string> draws;
  std::copy_if(log.begin(), log.end(), std::back_inserter(draws),
               [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
  return draws;
}

class OptMeshTest : public d3d8test::DeviceTest {
protected:
  // The device holds references to whatever is bound to it, so the buffers and the texture are
  // unbound first, while the base fixture still has its device.
  void TearDown() override {
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    device->SetTexture(0, nullptr);
    d3d8test::DeviceTest::TearDown();
  }

  // Only a pointer and a size are handed over, so the string has to live through the call. A
  // temporary from XText does, since it lasts to the end of the full expression.
  HRESULT Load(C3DOptMesh& mesh, const std::string& bytes) {
    return mesh.SetSource(device, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  }

  // One subset drawn inside a scene: the draw calls it made.
  std::vector<std::string> DrawnBy(C3DOptMesh& mesh, DWORD subset) {
    // Throws away what was logged before, so that the second TakeLog returns this draw alone.
    recorder->TakeLog();
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // The render path has set the vertex format before it draws.
    EXPECT_EQ(device->SetVertexShader(mesh.GetFVF()), D3D_OK);
    // S_OK is expected even for a subset that doesn't exist; such a call simply logs no draw.
    EXPECT_EQ(mesh.DrawSubset(device, subset), S_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return MeshDraws(recorder->TakeLog());
  }

  // Two separate bands of quads: 5 quads (10 triangles) and 3 quads (6 triangles).
  static XMesh TwoBands() {
    XMesh bands = enginetest::Grid(6, 2);
    const XMesh second = enginetest::Grid(4, 2, 0, 10);
    // Taken before the insert: the first band has 6 * 2 = 12 points, so index 0 of the second
    // becomes 12. The bands share no vertex, so no strip can run from one into the other.
    const int offset = int(bands.positions.size());
    bands.positions.insert(bands.positions.end(), second.positions.begin(), second.positions.end());
    for (auto f : second.faces) bands.faces.push_back({f[0] + offset, f[1] + offset, f[2] + offset});
    return bands;
  }
};

TEST_F(OptMeshTest, TheCubeLoadsCompletedOptimisedAndInStrips) {
  const std::string cube = vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"));
  C3DOptMesh mesh;
  ASSERT_EQ(Load(mesh, cube), S_OK);
  EXPECT_EQ(mesh.GetFVF(), 0x152u) << "position, normal, diffuse, one texture set";
  // 12 bytes of position, 12 of normal, 4 of diffuse and 8 of texture coordinates.
  EXPECT_EQ(mesh.GetVertexSize(), 36u);
  EXPECT_TRUE(mesh.HasDiffuse());
  EXPECT_EQ(mesh.GetMaterialCount(), 1u);
  ASSERT_EQ(mesh.GetStrips().size(), 1u);
  EXPECT_NEAR(mesh.GetBoxMin().x, -1.0f, 1e-5f);
  EXPECT_NEAR(mesh.GetBoxMax().y, 1.0f, 1e-5f);
  // The box runs from -1 to 1, so a corner lies sqrt(1 + 1 + 1) from the centre.
  EXPECT_NEAR(mesh.GetSphereRadius(), std::sqrt(3.0f), 1e-4f);
  ASSERT_NE(mesh.GetDeviceMesh(), nullptr);
  // These D3DX constants each combine a vertex buffer bit and an index buffer bit. Comparing the
  // masked value with the whole constant demands both.
  EXPECT_EQ(mesh.GetDeviceMesh()->GetOptions() & D3DXMESH_WRITEONLY, D3DXMESH_WRITEONLY);
  EXPECT_EQ(mesh.GetSystemMesh()->GetOptions() & D3DXMESH_SYSTEMMEM, D3DXMESH_SYSTEMMEM);
  // The bytes were the caller's and are forgotten: nothing is pending.
  EXPECT_FALSE(mesh.IsSourceSet());
  EXPECT_EQ(mesh.Reload(device), E_FAIL);

  const C3DOptMesh::StripRecord& strip = mesh.GetStrips()[0];
  // Without a call to SetDrawMode the subset goes out as one strip, and a strip of n indices makes
  // n - 2 triangles. The 24 vertices are four for each of the six faces.
  EXPECT_EQ(DrawnBy(mesh, 0), std::vector<std::string>{"DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 24, 0, " +
                                                        std::to_string(strip.singleIndexCount - 2) + ")"});
  // The mode can change after loading: the next draw uses the list, 12 triangles for the same
  // cube.
  mesh.SetDrawMode(C3DOptMesh::kDrawLists);
  EXPECT_EQ(DrawnBy(mesh, 0), std::vector<std::string>{"DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 24, 0, 12)"});
  EXPECT_TRUE(DrawnBy(mesh, 3).empty()) << "no such subset";

  // After a device loss only the device copy is made again.
  ASSERT_EQ(mesh.Invalidate(device), S_OK);
  EXPECT_EQ(mesh.GetDeviceMesh(), nullptr);
  // The source bytes are already gone, so the device copy has to come from the system mesh.
  ASSERT_EQ(mesh.Restore(device), S_OK);
  EXPECT_EQ(DrawnBy(mesh, 0).size(), 1u);
}

TEST_F(OptMeshTest, ManyStripsDrawOneAfterAnotherFromTheRunningIndex) {
  C3DOptMesh mesh;
  mesh.SetDrawMode(C3DOptMesh::kDrawStrips);
  ASSERT_EQ(Load(mesh, XText(TwoBands())), S_OK);
  // A sorted copy is compared because the order of the strips isn't fixed; the expected draws
  // below use the order as stored.
  std::vector<DWORD> lengths = mesh.GetStrips()[0].stripLengths;
  std::sort(lengths.begin(), lengths.end());
  // Lengths count triangles, not indices: 3 quads give 6 and 5 quads give 10.
  ASSERT_EQ(lengths, (std::vector<DWORD>{6, 10}));
  const std::vector<std::string> draws = DrawnBy(mesh, 0);
  const DWORD first = mesh.GetStrips()[0].stripLengths[0];
  const DWORD second = mesh.GetStrips()[0].stripLengths[1];
  // A strip of t triangles takes t + 2 indices, so the second starts at first + 2; with 10
  // triangles first, that is index 12. Both calls name all 20 vertices.
  EXPECT_EQ(draws, (std::vector<std::string>{
                       "DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 20, 0, " + std::to_string(first) + ")",
                       "DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 20, " + std::to_string(first + 2) + ", " +
                           std::to_string(second) + ")"}));
}

TEST_F(OptMeshTest, MissingPartsAreAddedAndOnlyMissingNormalsComputed) {
  // One triangle in the x-z plane facing up, its given normals deliberately along x.
  XMesh base;
  // The edges (0,0,1) and (1,0,0) have the cross product (0,1,0), so a computed normal lies along
  // y and can't be mistaken for the given one along x.
  base.positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  base.faces = {{0, 1, 2}};
  struct Case {
    const char* name;
    bool normals;
    bool texture;
  };
  const Case cases[] = {{"bare", false, false}, {"normals only", true, false}, {"texture only", false, true},
                        {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMesh m = base;
    if (c.normals) m.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    m.textureCoordinates = c.texture;
    C3DOptMesh mesh;
    ASSERT_EQ(Load(mesh, XText(m)), S_OK);
    EXPECT_EQ(mesh.GetFVF(), 0x152u);
    BYTE* vertices = nullptr;
    // Read from the system copy, since the device copy is write-only.
    ASSERT_EQ(mesh.GetSystemMesh()->LockVertexBuffer(D3DLOCK_READONLY, &vertices), D3D_OK);
    // The normal follows the 12 bytes of position; only the first vertex is looked at.
    const auto* normal = reinterpret_cast<const float*>(vertices + 12);
    const float expected[3] = {c.normals ? 1.0f : 0.0f, c.normals ? 0.0f : 1.0f, 0.0f};
    // The absolute value accepts a normal facing either way.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(normal[i]), expected[i], 1e-5f) << "component " << i;
    mesh.GetSystemMesh()->UnlockVertexBuffer();
  }
}

TEST_F(OptMeshTest, TheSmallerOfTheTwoSpheresIsKept) {
  // A cube's corners plus a cluster near one corner: the points' mean moves off centre and their
  // own sphere grows past the box's.
  XMesh lopsided;
  lopsided.positions = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                        {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  // The cluster stays inside the box, whose sphere keeps its centre at 0 and radius 1.73. Over all
  // 20 points the mean moves to x = 0.54, about 2.65 from the opposite corner, so the box's sphere
  // wins.
  for (int i = 0; i < 12; ++i) lopsided.positions.push_back({0.9f, 0.9f, 0.9f - 0.01f * float(i)});
  for (int i = 0; i + 2 < int(lopsided.positions.size()); i += 3) lopsided.faces.push_back({i, i + 1, i + 2});
  // An octahedron: the points' sphere (radius 1) is tighter than the box's (radius sqrt 3).
  XMesh octahedron;
  octahedron.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Two faces are enough to use each of the six points once, which keeps their mean at the origin.
  octahedron.faces = {{0, 2, 4}, {1, 3, 5}};
  struct Case {
    const char* name;
    XMesh mesh;
    float radius;
    float centreX;
  };
  const Case cases[] = {{"lopsided cube", lopsided, std::sqrt(3.0f), 0.0f}, {"octahedron", octahedron, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DOptMesh mesh;
    ASSERT_EQ(Load(mesh, XText(c.mesh)), S_OK);
    EXPECT_NEAR(mesh.GetSphereRadius(), c.radius, 1e-4f);
    // For the lopsided cube this shows that the centre is taken from the same sphere as the
    // radius.
    EXPECT_NEAR(mesh.GetSphereCentre().x, c.centreX, 1e-4f);
  }
}

TEST_F(OptMeshTest, OptimisationKinds) {
  struct Case {
    DWORD kind;
    DWORD flag;
  };
  // Kind 7 stands for a value outside the known ones; it gets the same flag as kind 2.
  const Case cases[] = {{0, D3DXMESHOPT_ATTRSORT}, {1, D3DXMESHOPT_STRIPREORDER}, {2, D3DXMESHOPT_VERTEXCACHE},
                        {7, D3DXMESHOPT_VERTEXCACHE}};
  const std::string bands = XText(TwoBands());
  for (const Case& c : cases) {
    EXPECT_EQ(C3DOptMesh::OptimiseFlag(c.kind), c.flag) << c.kind;
    C3DOptMesh mesh;
    mesh.SetOptimisation(c.kind);
    EXPECT_EQ(Load(mesh, bands), S_OK) << c.kind;
  }
}

TEST_F(OptMeshTest, FailedLoadsLeaveTheMeshEmpty) {
  const std::string cube = vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"));
  // In order: no bytes, text that stops inside the vertex list, half of a good file, and a
  // complete mesh whose face names vertex 7 when there are only three.
  const std::string cases[] = {"", "xof 0303txt 0032\nMesh {\n 3;\n 0;0;0;,\n", cube.substr(0, cube.size() / 2),
                               "xof 0303txt 0032\nMesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,7;;\n}\n"};
  for (const std::string& bytes : cases) {
    C3DOptMesh mesh;
    EXPECT_NE(Load(mesh, bytes), S_OK) << bytes;
    EXPECT_EQ(mesh.GetSystemMesh(), nullptr);
    EXPECT_EQ(mesh.GetMaterialCount(), 0u);
    // Drawing an empty mesh fails, whereas a loaded mesh returns S_OK for an unknown subset.
    EXPECT_EQ(mesh.DrawSubset(device, 0), E_FAIL);
  }
  // Neither bytes nor a path.
  C3DOptMesh nothing;
  EXPECT_EQ(nothing.SetSource(device, nullptr, 0), E_FAIL);
  // A path that names no file.
  C3DOptMesh missing;
  missing.SetPath(L"/no/such/model.x");
  EXPECT_EQ(missing.Reload(device), E_FAIL) << "nothing pending";
}

TEST_F(OptMeshTest, RenderSubsetSetsTheMeshStates) {
  const std::string cube = vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"));
  C3DMaterial material;
  // The material needs a real texture, or the check that stage 0 is unset afterwards would prove
  // nothing.
  ASSERT_EQ(material.CreateTexture(device, 4, 4, D3DFMT_R5G6B5, true), S_OK);
  struct Case {
    bool alpha, cull, dither;
  };
  // The two cases are opposites, so each switch is seen both on and off.
  for (const Case& c : {Case{false, true, false}, Case{true, false, true}}) {
    C3DOptMesh mesh;
    mesh.SetAlpha(c.alpha);
    mesh.SetCull(c.cull);
    mesh.SetDither(c.dither);
    ASSERT_EQ(Load(mesh, cube), S_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Unlike DrawnBy, nothing sets the vertex format beforehand; RenderSubset does it, and 0x152
    // is read back below.
    ASSERT_EQ(mesh.RenderSubset(device, &material, 0), S_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // EXPECT is used because ASSERT can't return from a lambda that yields a value.
    auto render = [&](D3DRENDERSTATETYPE state) {
      DWORD value = 0;
      EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
      return value;
    };
    DWORD op = 0;
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    EXPECT_EQ(op, DWORD(D3DTOP_ADD));
    EXPECT_EQ(render(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(render(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(render(D3DRS_ALPHABLENDENABLE), DWORD(c.alpha));
    EXPECT_EQ(render(D3DRS_ALPHATESTENABLE), DWORD(c.alpha));
    EXPECT_EQ(render(D3DRS_CULLMODE), DWORD(c.cull ? D3DCULL_CCW : D3DCULL_NONE));
    EXPECT_EQ(render(D3DRS_DITHERENABLE), DWORD(c.dither));
    DWORD shader = 0;
    ASSERT_EQ(device->GetVertexShader(&shader), D3D_OK);
    EXPECT_EQ(shader, 0x152u);
    // GetTexture adds a reference to a bound texture; with the expected null there is nothing to
    // release.
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr) << "stage 0 is unset afterwards";
  }
}

TEST_F(OptMeshTest, CopiesShareTheMeshAndReleaseTheirOwnReferences) {
  const std::string cube = vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"));
  CTDxManager<C3DOptMesh> manager;
  // Made on the heap because AddCopy destroys the original and leaves this pointer on the
  // manager's copy.
  auto* mesh = new C3DOptMesh;
  ASSERT_EQ(Load(*mesh, cube), S_OK);
  // A plain pointer that adds no reference, so the counts show the meshes' own holdings.
  ID3DXMesh* shared = mesh->GetSystemMesh();
  const ULONG before = d3d8test::RefCount(shared);
  const std::uint32_t id = manager.AddCopy(&mesh);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(mesh->GetSystemMesh(), shared);
  EXPECT_EQ(d3d8test::RefCount(shared), before) << "the copy holds one reference, the destroyed original gave its back";
  EXPECT_EQ(manager.InvalidateAll(device), S_OK);
  EXPECT_EQ(manager.RestoreAll(device), S_OK);
  EXPECT_EQ(DrawnBy(*mesh, 0).size(), 1u);
  EXPECT_EQ(manager.DeleteAll(device), S_OK);
  // DeleteAll frees what the mesh holds but not the object, which can still be asked.
  EXPECT_EQ(mesh->GetSystemMesh(), nullptr);
}

}  // namespace
