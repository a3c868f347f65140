// Progressive meshes: a height-field grid simplified, levels set by vertex and face counts,
// clamping, trimming, clones and the base level reordered.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

// Vertices along one side of the grid, one more than its cells: 33 * 33 = 1089 vertices and 32 *
// 32 * 2 = 2048 faces. The highest index, 1088, fits in the 16-bit indices that Grid writes.
constexpr DWORD kSide = 33;

class PMeshTest : public d3dxtest::D3DXDeviceTest {
protected:
  // A 33 x 33 grid of gentle hills, two faces per cell, wound clockwise seen from above (+y).
  ID3DXMesh* Grid() {
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF((kSide - 1) * (kSide - 1) * 2, kSide * kSide, D3DXMESH_MANAGED,
                                D3DFVF_XYZ | D3DFVF_NORMAL, device, &mesh),
              D3D_OK);
    BYTE* p = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(0, &p), D3D_OK);
    auto* v = reinterpret_cast<float*>(p);
    for (DWORD z = 0; z < kSide; ++z) {
      for (DWORD x = 0; x < kSide; ++x) {
        // Six floats per vertex, position then normal, as the FVF lays them out. Vertices run
        // along x first, so the one at (x, z) has index z * 33 + x.
        float* at = v + (z * kSide + x) * 6;
        at[0] = static_cast<float>(x);
        at[1] = 2.0f * std::sin(x * 0.3f) * std::cos(z * 0.2f);
        at[2] = static_cast<float>(z);
        at[3] = 0, at[4] = 1, at[5] = 0;
      }
    }
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(0, &p), D3D_OK);
    auto* index = reinterpret_cast<WORD*>(p);
    for (DWORD z = 0; z + 1 < kSide; ++z) {
      for (DWORD x = 0; x + 1 < kSide; ++x) {
        // The four corners of a cell: b is the next vertex along x, c the one in the next row, d
        // the one opposite a.
        const WORD a = static_cast<WORD>(z * kSide + x), b = static_cast<WORD>(a + 1),
                   c = static_cast<WORD>(a + kSide), d = static_cast<WORD>(c + 1);
        // Both triangles share the edge from b to c and have the same winding. The first cell
        // gives 0, 33, 1 and 1, 33, 34.
        for (WORD w : {a, c, b, b, c, d}) *index++ = w;
      }
    }
    mesh->UnlockIndexBuffer();
    return mesh;
  }

  // Takes the base interface, so it serves ordinary and progressive meshes alike. For a
  // progressive mesh GetNumFaces is that of the current level, so the indices returned are that
  // level's only.
  static std::vector<DWORD> Indices(ID3DXBaseMesh* mesh) {
    BYTE* p = nullptr;
    EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p), D3D_OK);
    std::vector<DWORD> out(mesh->GetNumFaces() * 3);
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (wide) std::memcpy(&out[i], p + i * 4, 4);
      else {
        WORD w;
        std::memcpy(&w, p + i * 2, 2);
        out[i] = w;
      }
    }
    mesh->UnlockIndexBuffer();
    return out;
  }

  // Checks the level a mesh stands at, so SetNumVertices comes first. A failed ASSERT_LT leaves
  // this helper only; the calling test goes on.
  static void ExpectLevel(ID3DXPMesh* pmesh, DWORD vertices) {
    EXPECT_EQ(pmesh->GetNumVertices(), vertices);
    for (DWORD index : Indices(pmesh)) ASSERT_LT(index, vertices);
    // The table covers the level's faces.
    DWORD size = 0;
    pmesh->GetAttributeTable(nullptr, &size);
    std::vector<D3DXATTRIBUTERANGE> table(size);
    pmesh->GetAttributeTable(table.data(), &size);
    DWORD faces = 0;
    for (const auto& range : table) faces += range.FaceCount;
    EXPECT_EQ(faces, pmesh->GetNumFaces());
  }
};

TEST_F(PMeshTest, GridLevelsHoldExactlyTheirVertices) {
  ID3DXMesh* grid = Grid();
  std::vector<DWORD> adjacency(grid->GetNumFaces() * 3);
  ASSERT_EQ(grid->GenerateAdjacency(0.0f, adjacency.data()), D3D_OK);
  ID3DXPMesh* pmesh = nullptr;
  // Asks for a single vertex, counted in vertices because of D3DXMESHSIMP_VERTEX. That is a
  // target, not a promise: the tests read the smallest level actually reached with GetMinVertices.
  ASSERT_EQ(D3DXGeneratePMesh(grid, adjacency.data(), nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, &pmesh), D3D_OK);
  const DWORD low = pmesh->GetMinVertices(), high = pmesh->GetMaxVertices();
  EXPECT_EQ(high, kSide * kSide);
  EXPECT_LT(low, high);
  EXPECT_LT(low, 100u);
  EXPECT_EQ(pmesh->GetNumVertices(), high);
  EXPECT_EQ(pmesh->GetNumFaces(), grid->GetNumFaces());
  EXPECT_EQ(pmesh->GetMaxFaces(), grid->GetNumFaces());
  EXPECT_LT(pmesh->GetMinFaces(), pmesh->GetMaxFaces());
  // The two ends and their direct neighbours are where a count off by one would show; the middle
  // values cover a long run of collapses.
  for (DWORD count : {high, high - 1, high / 2, low + 10, low + 1, low}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(pmesh->SetNumVertices(count), D3D_OK);
    ExpectLevel(pmesh, count);
  }
  // Fewer vertices never mean more faces.
  DWORD previous = 0;
  // Climbs from the smallest level in steps of 37, which samples the range without visiting each
  // of its levels.
  for (DWORD count = low; count <= high; count += 37) {
    pmesh->SetNumVertices(count);
    EXPECT_GE(pmesh->GetNumFaces(), previous);
    previous = pmesh->GetNumFaces();
  }
  // Outside the range: clamped.
  ASSERT_EQ(pmesh->SetNumVertices(0), D3D_OK);
  EXPECT_EQ(pmesh->GetNumVertices(), low);
  ASSERT_EQ(pmesh->SetNumVertices(100000), D3D_OK);
  EXPECT_EQ(pmesh->GetNumVertices(), high);
  // A face count picks a level with at most that many faces.
  ASSERT_EQ(pmesh->SetNumFaces(500), D3D_OK);
  EXPECT_LE(pmesh->GetNumFaces(), 500u);
  // The lower bound matters too: without it, dropping straight to the smallest level would also
  // satisfy a limit of 500 faces.
  EXPECT_GT(pmesh->GetNumFaces(), 400u);
  ExpectLevel(pmesh, pmesh->GetNumVertices());
  pmesh->Release();
  grid->Release();
}

TEST_F(PMeshTest, ClonesAndTrimmedPiecesKeepTheOrder) {
  ID3DXMesh* grid = Grid();
  ID3DXPMesh* pmesh = nullptr;
  ASSERT_EQ(D3DXGeneratePMesh(grid, nullptr, nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, &pmesh), D3D_OK);
  const DWORD low = pmesh->GetMinVertices(), high = pmesh->GetMaxVertices();
  const DWORD mid = (low + high) / 2;
  // Clones are taken at a middle level, to show that they start at the level of their source and
  // not at its full detail.
  ASSERT_EQ(pmesh->SetNumVertices(mid), D3D_OK);
  const std::vector<DWORD> atMid = Indices(pmesh);

  ID3DXPMesh* piece = nullptr;
  // Sharing is asked for with the mesh's own FVF, so no vertex needs converting and both meshes
  // can use one buffer.
  ASSERT_EQ(pmesh->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_VB_SHARE, pmesh->GetFVF(), device, &piece), D3D_OK);
  EXPECT_EQ(piece->GetNumVertices(), mid);
  EXPECT_EQ(Indices(piece), atMid);
  IDirect3DVertexBuffer8* mine = nullptr;
  IDirect3DVertexBuffer8* theirs = nullptr;
  ASSERT_EQ(pmesh->GetVertexBuffer(&mine), D3D_OK);
  ASSERT_EQ(piece->GetVertexBuffer(&theirs), D3D_OK);
  EXPECT_EQ(mine, theirs);
  // Each GetVertexBuffer call added a reference, even though both pointers name the same buffer,
  // so two are given back.
  mine->Release();
  theirs->Release();
  ASSERT_EQ(piece->TrimByVertices(low + 100, low + 200, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(piece->GetMinVertices(), low + 100);
  EXPECT_EQ(piece->GetMaxVertices(), low + 200);
  // The piece stood at `mid`, above the new range, and so is pulled down to its top. With a low of
  // 50, mid is (50 + 1089) / 2 = 569, and the range is 150 to 250.
  EXPECT_EQ(piece->GetNumVertices(), low + 200);
  // This may reorder faces, so from here on the piece is compared with the full mesh by its counts
  // and not by its index list.
  ASSERT_EQ(piece->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, nullptr), D3D_OK);
  // One count inside the trimmed range, one on its lower edge, one above it and one below.
  for (DWORD count : {low + 150, low + 100, low + 250, 0u}) {
    ASSERT_EQ(piece->SetNumVertices(count), D3D_OK);
    const DWORD expected = std::clamp(count, low + 100, low + 200);
    ExpectLevel(piece, expected);
    // The same faces as the full mesh at that count, whatever their order.
    ASSERT_EQ(pmesh->SetNumVertices(expected), D3D_OK);
    // The full mesh reaches the same level, so trimming the piece did not narrow the range of the
    // mesh it was cloned from.
    EXPECT_EQ(piece->GetNumFaces(), pmesh->GetNumFaces());
  }
  piece->Release();

  // Without sharing, a buffer of its own.
  ID3DXPMesh* own = nullptr;
  ASSERT_EQ(pmesh->ClonePMeshFVF(D3DXMESH_MANAGED, pmesh->GetFVF(), device, &own), D3D_OK);
  ASSERT_EQ(pmesh->GetVertexBuffer(&mine), D3D_OK);
  ASSERT_EQ(own->GetVertexBuffer(&theirs), D3D_OK);
  EXPECT_NE(mine, theirs);
  mine->Release();
  theirs->Release();
  // Both stand at the smallest trimmed level, low + 100, where the loop above left the full mesh.
  EXPECT_EQ(Indices(own), Indices(pmesh));
  own->Release();

  // An ordinary mesh of the current level.
  ID3DXMesh* flat = nullptr;
  // The target format has no normals, and the clone holds only the current level's vertices and
  // faces.
  ASSERT_EQ(pmesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device, &flat), D3D_OK);
  EXPECT_EQ(flat->GetNumVertices(), pmesh->GetNumVertices());
  EXPECT_EQ(flat->GetNumFaces(), pmesh->GetNumFaces());
  flat->Release();
  pmesh->Release();
  grid->Release();
}

// Separate parts whose last faces collapse: two quads and a lone triangle, each part vanishing
// whole. Every level down to the smallest is reached, its indices in range.
TEST_F(PMeshTest, PartsThatVanishWholeKeepEveryLevelReachable) {
  // Four corners for each quad and three for the triangle. The parts lie apart along x and share
  // no vertex, so no collapse can join one to another.
  const float corners[][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1},  {5, 0, 0},
                              {5, 0, 1}, {6, 0, 0}, {6, 0, 1}, {9, 0, 0},  {9, 0, 1}, {10, 0, 0}};
  const WORD faces[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10};
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(5, 11, D3DXMESH_MANAGED, D3DFVF_XYZ, device, &mesh), D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(0, &p), D3D_OK);
  std::memcpy(p, corners, sizeof corners);
  mesh->UnlockVertexBuffer();
  ASSERT_EQ(mesh->LockIndexBuffer(0, &p), D3D_OK);
  std::memcpy(p, faces, sizeof faces);
  mesh->UnlockIndexBuffer();
  std::vector<DWORD> adjacency(15);
  ASSERT_EQ(mesh->GenerateAdjacency(0, adjacency.data()), D3D_OK);
  ID3DXPMesh* parts = nullptr;
  ASSERT_EQ(D3DXGeneratePMesh(mesh, adjacency.data(), nullptr, nullptr, 1, D3DXMESHSIMP_VERTEX, &parts), D3D_OK);
  EXPECT_LT(parts->GetMinVertices(), 11u);
  // The test comes before the decrement, so the body runs from the maximum down to and including
  // 0, and the unsigned counter never wraps inside it.
  for (DWORD n = parts->GetMaxVertices() + 1; n-- > 0;) {
    ASSERT_EQ(parts->SetNumVertices(n), D3D_OK);
    // Counts below the smallest level are clamped to it, so that is the level to expect there.
    ExpectLevel(parts, std::max(n, parts->GetMinVertices()));
  }
  ID3DXPMesh* piece = nullptr;
  ASSERT_EQ(parts->ClonePMeshFVF(D3DXMESH_MANAGED, D3DFVF_XYZ, device, &piece), D3D_OK);
  // The loop left `parts` at its smallest level, so the clone starts there. A range whose lower
  // end is 0 must still be accepted.
  EXPECT_EQ(piece->TrimByVertices(0, 5, nullptr, nullptr), D3D_OK);
  piece->Release();
  parts->Release();
  mesh->Release();
}

}  // namespace
