/*
 * Checks a progressive mesh that loads from .x text, splits its range of vertex counts into pieces
 * and picks a count by distance from the eye. Two static functions do the arithmetic and are
 * tested without a device; the device tests then load meshes, move them and read the draw calls
 * from the recorder. Loading leaves the mesh at full detail, and FrameMove later sets both the
 * full mesh and the piece covering the new count. DrawSubset draws that piece, while RenderSubset
 * draws the full mesh with a material.
 */
#include "engine/pmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/material.h"
#include "tests/engine/x_mesh_text.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Ranges = std::vector<std::pair<DWORD, DWORD>>;

// The step is a tenth of the range, rounded down. A range below 10 would give a step of 0, so it
// stays one piece: 4 to 13 is a range of 9. Neighbouring pieces share their border count, so no
// count falls between two pieces.
TEST(ProMeshPiecesTest, TenthsOfTheRangeOrOnePiece) {
  Ranges thousand;
  for (DWORD i = 0; i < 10; ++i) thousand.emplace_back(100 + i * 100, 200 + i * 100);
  struct Case {
    DWORD minimum, maximum;
    Ranges expected;
  };
  const Case cases[] = {
      {100, 1100, thousand},
      {0, 5, {{0, 5}}},
      {40, 40, {{40, 40}}},
      {4, 13, {{4, 13}}},
      // 25 vertices: pieces of 2, the last reaching past the maximum (the trim clamps it).
      {7, 32, {{7, 9}, {9, 11}, {11, 13}, {13, 15}, {15, 17}, {17, 19}, {19, 21}, {21, 23}, {23, 25}, {25, 27},
               {27, 29}, {29, 31}, {31, 33}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(C3DProMesh::PieceRanges(c.minimum, c.maximum), c.expected) << c.minimum << ".." << c.maximum;
  }
}

// Between the squared limits 100 and 900 the count falls linearly in the squared distance, and the
// fraction is dropped. At 300, three quarters of the span remain: 963 × 0.75 = 722.25, so 137 +
// 722. At or inside the near limit the maximum holds, at or past the far limit the minimum.
TEST(ProMeshPiecesTest, VertexCountFollowsTheSquaredDistance) {
  struct Case {
    float d2;
    DWORD expected;
  };
  // Minimum 137, maximum 1100: a range of 963.
  const Case cases[] = {{0, 1100}, {100, 1100}, {300, 137 + 722}, {500, 137 + 481}, {899, 137 + 1},
                        {900, 137}, {5000, 137}};
  for (const Case& c : cases) {
    EXPECT_EQ(C3DProMesh::LodVertexCount(c.d2, 100, 900, 137, 963, 1100), c.expected) << c.d2;
  }
}

class ProMeshTest : public d3d8test::DeviceTest {
protected:
  // The eye position is static and shared by every mesh, so it must not carry over into another
  // test. The stream source and indices are unbound because the device holds references to bound
  // buffers.
  void TearDown() override {
    C3DProMesh::SetEyePosition(nullptr);
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    d3d8test::DeviceTest::TearDown();
  }

  // Returns the result unchecked, so tests of failing loads can use it too.
  HRESULT Load(C3DProMesh& mesh, const std::string& bytes) {
    return mesh.SetSource(device, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  }

  std::vector<std::string> DrawsOf(const std::vector<std::string>& log) {
    std::vector<std::string> draws;
    std::copy_if(log.begin(), log.end(), std::back_inserter(draws),
                 [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
    return draws;
  }
};

TEST_F(ProMeshTest, AGridOf1100VerticesLoadsInPiecesAndFollowsTheEye) {
  C3DProMesh mesh;
  ASSERT_EQ(Load(mesh, enginetest::XText(enginetest::Grid(44, 25))), S_OK);
  ID3DXPMesh* full = mesh.GetFullMesh();
  ASSERT_NE(full, nullptr);
  // 0x152 is position, normal, diffuse colour and one set of texture coordinates.
  EXPECT_EQ(mesh.GetFVF(), 0x152u);
  EXPECT_TRUE(mesh.HasDiffuse());
  EXPECT_EQ(mesh.GetMaterialCount(), 1u);
  EXPECT_EQ(mesh.GetMaxVertices(), 1100u);
  EXPECT_EQ(mesh.GetCurrentVertices(), 1100u);
  EXPECT_EQ(mesh.GetMinVertices(), 137u);
  EXPECT_EQ(mesh.GetVertexRange(), 963u);
  EXPECT_EQ(full->GetNumVertices(), 1100u);

  // The expected pieces come from the full mesh's own limits, since the simplifier decides how far
  // the mesh can really be reduced.
  const Ranges ranges = C3DProMesh::PieceRanges(full->GetMinVertices(), full->GetMaxVertices());
  ASSERT_EQ(mesh.GetPieceCount(), ranges.size());
  // Loading starts at full detail, which lies in the last piece.
  EXPECT_EQ(mesh.GetCurrentPiece(), mesh.GetPieceCount() - 1);
  for (DWORD i = 0; i < mesh.GetPieceCount(); ++i) {
    EXPECT_EQ(mesh.GetPiece(i)->GetMinVertices(), ranges[i].first) << i;
    // The last range may reach past the maximum, hence the clamp.
    EXPECT_EQ(mesh.GetPiece(i)->GetMaxVertices(), std::min(ranges[i].second, full->GetMaxVertices())) << i;
  }

  // Halfway between near and far: minimum + range / 2, in the piece that holds that count.
  const D3DXVECTOR3 eye(0, 0, 0);
  C3DProMesh::SetEyePosition(&eye);
  // Given as plain distances but compared squared, as 100 and 900. The position below is 20² + 10²
  // = 500 away, midway between them.
  mesh.SetDistances(10, 30);
  mesh.SetPosition(D3DXVECTOR3(20, 0, 10));  // 500 squared
  ASSERT_EQ(mesh.FrameMove(device, 0.1f), S_OK);
  EXPECT_EQ(mesh.GetCurrentVertices(), 1100u) << "the interval has not passed";
  // By now 0.3 has passed in all, which is enough for an update.
  ASSERT_EQ(mesh.FrameMove(device, 0.2f), S_OK);
  EXPECT_FLOAT_EQ(mesh.GetLastDistanceSquared(), 500.0f);
  // The division drops the half: 137 + 481 = 618.
  const DWORD half = 137 + 963 / 2;
  EXPECT_EQ(mesh.GetCurrentVertices(), half);
  EXPECT_EQ(full->GetNumVertices(), half);
  ID3DXPMesh* piece = mesh.GetPiece(mesh.GetCurrentPiece());
  EXPECT_LE(piece->GetMinVertices(), half);
  EXPECT_GE(piece->GetMaxVertices(), half);
  EXPECT_EQ(piece->GetNumVertices(), half);

  // The piece's attribute range is drawn as one list.
  ASSERT_FALSE(mesh.GetAttributeTable().empty());
  // Read after FrameMove, because the table describes the current piece at its current count, as
  // the face count below confirms.
  const D3DXATTRIBUTERANGE range = mesh.GetAttributeTable()[0];
  recorder->TakeLog();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(mesh.GetFVF()), D3D_OK);
  ASSERT_EQ(mesh.DrawSubset(device, 0), S_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // The start index is FaceStart × 3, as a triangle list uses three indices for each face.
  EXPECT_EQ(DrawsOf(recorder->TakeLog()),
            std::vector<std::string>{"DrawIndexedPrimitive(D3DPT_TRIANGLELIST, " + std::to_string(range.VertexStart) +
                                     ", " + std::to_string(range.VertexCount) + ", " +
                                     std::to_string(range.FaceStart * 3) + ", " + std::to_string(range.FaceCount) +
                                     ")"});
  EXPECT_EQ(range.FaceCount, piece->GetNumFaces());

  // Far away: the minimum; LOD switched off: nothing moves.
  mesh.SetPosition(D3DXVECTOR3(100, 0, 0));
  ASSERT_EQ(mesh.FrameMove(device, 0.3f), S_OK);
  EXPECT_EQ(mesh.GetCurrentVertices(), 137u);
  EXPECT_LE(mesh.GetPiece(mesh.GetCurrentPiece())->GetMinVertices(), 137u);
  // At the eye itself the count would return to 1100; with LOD off it stays where it was.
  mesh.SetLodEnabled(false);
  mesh.SetPosition(D3DXVECTOR3(0, 0, 0));
  ASSERT_EQ(mesh.FrameMove(device, 1.0f), S_OK);
  EXPECT_EQ(mesh.GetCurrentVertices(), 137u);
}

TEST_F(ProMeshTest, RenderSubsetDrawsTheFullMeshAndUnsetsTheTextures) {
  C3DProMesh mesh;
  mesh.SetCull(false);
  ASSERT_EQ(Load(mesh, vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"))), S_OK);
  C3DMaterial material;
  ASSERT_EQ(material.CreateTexture(device, 4, 4, D3DFMT_R5G6B5, true), S_OK);
  // Something is bound to stage 1 beforehand, so that finding it empty afterwards shows
  // RenderSubset cleared that stage as well as stage 0.
  ASSERT_EQ(device->SetTexture(1, material.GetTexture()), D3D_OK);
  recorder->TakeLog();
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(mesh.RenderSubset(device, &material, 0), S_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const auto draws = DrawsOf(recorder->TakeLog());
  ASSERT_EQ(draws.size(), 1u);
  // The face count is the last argument of the logged call, so matching it up to the closing
  // bracket tells the full mesh from a piece.
  EXPECT_NE(draws[0].find(", " + std::to_string(mesh.GetFullMesh()->GetNumFaces()) + ")"), std::string::npos)
      << draws[0];
  DWORD cull = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
  EXPECT_EQ(cull, DWORD(D3DCULL_NONE));
  for (DWORD stage : {0u, 1u}) {
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(device->GetTexture(stage, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr) << stage;
  }
  // Delete frees it all; drawing then does nothing.
  ASSERT_EQ(mesh.Delete(device), S_OK);
  EXPECT_EQ(mesh.GetPieceCount(), 0u);
  EXPECT_EQ(mesh.GetMaterialCount(), 0u);
  // The two calls differ on an empty mesh: DrawSubset counts it as success, RenderSubset as
  // failure.
  EXPECT_EQ(mesh.DrawSubset(device, 0), S_OK);
  EXPECT_EQ(mesh.RenderSubset(device, &material, 0), E_FAIL);
}

TEST_F(ProMeshTest, FailedLoadsLeaveTheMeshEmpty) {
  // A face that repeats a vertex cannot be simplified; cut or broken files do not load.
  const std::string cube = vektest::ReadFile(vektest::FixturePath("engine/test_cube_text.x"));
  // No bytes at all, a file cut off after a third, and a face naming vertex 9 in a mesh of three.
  const std::string cases[] = {"", cube.substr(0, cube.size() / 3),
                               "xof 0303txt 0032\nMesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,9;;\n}\n"};
  for (const std::string& bytes : cases) {
    C3DProMesh mesh;
    EXPECT_NE(Load(mesh, bytes), S_OK);
    EXPECT_EQ(mesh.GetFullMesh(), nullptr);
    EXPECT_EQ(mesh.GetPieceCount(), 0u);
    EXPECT_EQ(mesh.GetMaterialCount(), 0u);
  }
  // A loaded mesh given bad bytes drops what it had.
  C3DProMesh mesh;
  ASSERT_EQ(Load(mesh, cube), S_OK);
  // A bare header with no mesh in it. The old contents are not kept as a fallback when a new load
  // fails.
  EXPECT_NE(Load(mesh, "xof 0303txt 0032\n"), S_OK);
  EXPECT_EQ(mesh.GetFullMesh(), nullptr);
}

}  // namespace
