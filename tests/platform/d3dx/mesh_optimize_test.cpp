// Mesh optimisation, strips, welding, cleaning and validation.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

std::string Model(const char* name) { return std::string("/usr/share/assimp/models/X/") + name; }

using Triangle = std::array<DWORD, 3>;

// Rotated so the smallest index leads: equal for the same triangle with the same winding.
Triangle Canonical(DWORD a, DWORD b, DWORD c) {
  // The turn keeps the cyclic order: (5, 2, 7) becomes (2, 7, 5), while the same corners wound the
  // other way, (7, 2, 5), become (2, 5, 7) and stay different.
  if (b < a && b <= c) return {b, c, a};
  if (c < a && c < b) return {c, a, b};
  return {a, b, c};
}

std::vector<DWORD> ReadIndices(IDirect3DIndexBuffer8* buffer, DWORD count) {
  // The format decides the stride: 32-bit indices are copied as they are, 16-bit ones widened.
  // count must not exceed what the buffer holds, since it is not checked.
  D3DINDEXBUFFER_DESC desc;
  buffer->GetDesc(&desc);
  BYTE* p = nullptr;
  EXPECT_EQ(buffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  std::vector<DWORD> out(count);
  for (DWORD i = 0; i < count; ++i) {
    if (desc.Format == D3DFMT_INDEX32) std::memcpy(&out[i], p + i * 4, 4);
    else {
      WORD w;
      std::memcpy(&w, p + i * 2, 2);
      out[i] = w;
    }
  }
  buffer->Unlock();
  return out;
}

std::vector<DWORD> MeshIndices(ID3DXMesh* mesh) {
  IDirect3DIndexBuffer8* ib = nullptr;
  mesh->GetIndexBuffer(&ib);
  std::vector<DWORD> out = ReadIndices(ib, mesh->GetNumFaces() * 3);
  ib->Release();
  return out;
}

std::vector<DWORD> Attributes(ID3DXMesh* mesh) {
  DWORD* a = nullptr;
  EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a), D3D_OK);
  std::vector<DWORD> out(a, a + mesh->GetNumFaces());
  mesh->UnlockAttributeBuffer();
  return out;
}

// The non-degenerate triangles of a subset, as a multiset.
std::map<Triangle, int> SubsetTriangles(ID3DXMesh* mesh, DWORD attribId) {
  const std::vector<DWORD> indices = MeshIndices(mesh);
  const std::vector<DWORD> attributes = Attributes(mesh);
  std::map<Triangle, int> out;
  for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
    const DWORD a = indices[f * 3], b = indices[f * 3 + 1], c = indices[f * 3 + 2];
    // Counting instead of just noting a triangle lets a doubled or lost copy show. Faces with a
    // repeated corner are left out here and in StripTriangles, as strips are joined by such empty
    // triangles.
    if (attributes[f] == attribId && a != b && b != c && a != c) ++out[Canonical(a, b, c)];
  }
  return out;
}

// The non-degenerate triangles of one strip starting at `first`, odd places read reversed.
void StripTriangles(const std::vector<DWORD>& s, std::size_t first, DWORD triangles, std::map<Triangle, int>& out) {
  for (DWORD i = 0; i < triangles; ++i) {
    DWORD a = s[first + i], b = s[first + i + 1];
    const DWORD c = s[first + i + 2];
    // The winding flips at each step along a strip. In 0, 1, 2, 3 the second triangle reads 1, 2,
    // 3 and is turned to 2, 1, 3, so that it winds as the first.
    if (i % 2 == 1) std::swap(a, b);
    if (a != b && b != c && a != c) ++out[Canonical(a, b, c)];
  }
}

class MeshOptimizeTest : public d3dxtest::D3DXDeviceTest {
protected:
  // Loads a model file and copies its adjacency, three DWORDs per face, into the caller's vector
  // so that the buffer can be released here. The caller releases the mesh.
  ID3DXMesh* LoadFile(const char* name, std::vector<DWORD>* adjacency = nullptr, DWORD* materials = nullptr,
                      DWORD options = D3DXMESH_SYSTEMMEM) {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacent = nullptr;
    EXPECT_EQ(D3DXLoadMeshFromX(Model(name).c_str(), options, device, &adjacent, nullptr, materials, &mesh), D3D_OK);
    if (adjacent != nullptr) {
      const auto* p = static_cast<const DWORD*>(adjacent->GetBufferPointer());
      if (adjacency != nullptr) adjacency->assign(p, p + adjacent->GetBufferSize() / 4);
      adjacent->Release();
    }
    return mesh;
  }
  ID3DXMesh* LoadText(const std::string& body, std::vector<DWORD>* adjacency = nullptr) {
    // An .x file must open with this header: format version 3.02, text encoding, 32-bit floats.
    // Tests pass only the body.
    const std::string text = "xof 0302txt 0032\n" + body;
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacent = nullptr;
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                        D3DXMESH_SYSTEMMEM, device, &adjacent, nullptr, nullptr, &mesh),
              D3D_OK);
    if (adjacent != nullptr) {
      const auto* p = static_cast<const DWORD*>(adjacent->GetBufferPointer());
      if (adjacency != nullptr) adjacency->assign(p, p + adjacent->GetBufferSize() / 4);
      adjacent->Release();
    }
    return mesh;
  }
};

TEST_F(MeshOptimizeTest, StripsCoverEachSubsetWithItsWinding) {
  for (const char* name : {"test_cube_text.x", "BCN_Epileptic.X", "kwxport_test_cubewithvcolors.x"}) {
    SCOPED_TRACE(name);
    DWORD materials = 0;
    std::vector<DWORD> adjacency;
    ID3DXMesh* loaded = LoadFile(name, &adjacency, &materials);
    ASSERT_NE(loaded, nullptr);
    for (DWORD flags : {D3DXMESHOPT_ATTRSORT, D3DXMESHOPT_STRIPREORDER, D3DXMESHOPT_VERTEXCACHE}) {
      SCOPED_TRACE(flags);
      ID3DXMesh* mesh = nullptr;
      std::vector<DWORD> faceRemap(loaded->GetNumFaces()), adjacencyOut(adjacency.size());
      // Optimize writes a new mesh and leaves the loaded one as the source for the next flag. The
      // output arrays must be sized beforehand: one remap entry per face, three adjacency entries.
      ASSERT_EQ(loaded->Optimize(flags | D3DXMESH_SYSTEMMEM, adjacency.data(), adjacencyOut.data(), faceRemap.data(),
                                 nullptr, &mesh),
                D3D_OK);
      ASSERT_EQ(mesh->GetNumFaces(), loaded->GetNumFaces());
      // The table covers every face once, each range of one attribute.
      DWORD size = 0;
      // With a null table the call only reports the number of ranges; the second call fills the
      // sized vector.
      mesh->GetAttributeTable(nullptr, &size);
      std::vector<D3DXATTRIBUTERANGE> table(size);
      mesh->GetAttributeTable(table.data(), &size);
      const std::vector<DWORD> attributes = Attributes(mesh);
      const std::vector<DWORD> indices = MeshIndices(mesh);
      std::vector<int> covered(mesh->GetNumFaces(), 0);
      for (const auto& range : table) {
        for (DWORD f = range.FaceStart; f < range.FaceStart + range.FaceCount; ++f) {
          ASSERT_LT(f, covered.size());
          ++covered[f];
          EXPECT_EQ(attributes[f], range.AttribId);
          for (int k = 0; k < 3; ++k) {
            EXPECT_GE(indices[f * 3 + k], range.VertexStart);
            EXPECT_LT(indices[f * 3 + k], range.VertexStart + range.VertexCount);
          }
        }
      }
      // Every face must be counted exactly once: 0 would be a gap between ranges, 2 an overlap.
      EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()));
      // The face remap names every old face once.
      std::vector<DWORD> sorted = faceRemap;
      std::sort(sorted.begin(), sorted.end());
      for (DWORD f = 0; f < sorted.size(); ++f) ASSERT_EQ(sorted[f], f);

      for (DWORD subset = 0; subset < materials; ++subset) {
        // Taken from the optimised mesh, whose vertex numbers the strips use, not from the loaded
        // one.
        const std::map<Triangle, int> expected = SubsetTriangles(mesh, subset);
        IDirect3DIndexBuffer8* single = nullptr;
        DWORD count = 0;
        ASSERT_EQ(D3DXConvertMeshSubsetToSingleStrip(mesh, subset, D3DXMESH_IB_MANAGED, &single, &count), D3D_OK);
        std::map<Triangle, int> got;
        // count is unsigned, so without the guard an empty strip would make count - 2 wrap to a
        // huge number.
        if (count >= 3) StripTriangles(ReadIndices(single, count), 0, count - 2, got);
        EXPECT_EQ(got, expected) << "single strip of subset " << subset;
        single->Release();

        IDirect3DIndexBuffer8* many = nullptr;
        ID3DXBuffer* lengths = nullptr;
        DWORD strips = 0;
        ASSERT_EQ(D3DXConvertMeshSubsetToStrips(mesh, subset, D3DXMESH_IB_MANAGED, &many, &count, &lengths, &strips),
                  D3D_OK);
        ASSERT_EQ(lengths->GetBufferSize(), strips * 4);
        const std::vector<DWORD> all = ReadIndices(many, count);
        // Still holds the single strip's triangles, which would double every count.
        got.clear();
        std::size_t at = 0;
        for (DWORD s = 0; s < strips; ++s) {
          const DWORD length = static_cast<const DWORD*>(lengths->GetBufferPointer())[s];
          ASSERT_LE(at + length + 2, all.size());
          StripTriangles(all, at, length, got);
          // lengths counts triangles, and a strip of n triangles takes n + 2 indices, so this
          // steps to the next strip. Each strip starts again at an even place.
          at += length + 2;
        }
        EXPECT_EQ(at, all.size());
        EXPECT_EQ(got, expected) << "strips of subset " << subset;
        lengths->Release();
        many->Release();
      }
      mesh->Release();
    }
    loaded->Release();
  }
}

TEST_F(MeshOptimizeTest, VertexCacheOrderFollowsAGrid) {
  // A 16 x 16 grid of quads listed column-major with alternating rows: the cache order must need
  // fewer vertex fetches (FIFO of 16) than the file's order.
  std::string body = "Mesh {\n 289;\n";
  // 17 x 17 = 289 points, row by row, so the point at (x, y) has index y * 17 + x.
  for (int y = 0; y <= 16; ++y) {
    for (int x = 0; x <= 16; ++x) body += std::to_string(x) + ";" + std::to_string(y) + ";0;" + (y == 16 && x == 16 ? ";\n" : ",\n");
  }
  body += " 256;\n";
  int n = 0;
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 16; ++y) {
      // 7 and 16 have no common factor, so the rows come as 0, 7, 14, 5 and so on, each once.
      // Quads listed one after another then share no vertex, which makes the file's order costly.
      const int yy = (y * 7) % 16;
      const int v = yy * 17 + x;
      body += "4;" + std::to_string(v) + "," + std::to_string(v + 17) + "," + std::to_string(v + 18) + "," +
              std::to_string(v + 1) + (++n == 256 ? ";;\n" : ";,\n");
    }
  }
  body += "}\n";
  ID3DXMesh* mesh = LoadText(body);
  ASSERT_NE(mesh, nullptr);
  // Counts the fetches of a first-in, first-out cache of 16: a hit does not move the vertex back
  // to the end, and the oldest leaves first.
  auto misses = [](const std::vector<DWORD>& indices) {
    std::vector<DWORD> cache;
    int missed = 0;
    for (DWORD v : indices) {
      if (std::find(cache.begin(), cache.end(), v) != cache.end()) continue;
      ++missed;
      cache.push_back(v);
      if (cache.size() > 16) cache.erase(cache.begin());
    }
    return missed;
  };
  const int before = misses(MeshIndices(mesh));
  ID3DXBuffer* remap = nullptr;
  ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr, nullptr, &remap), D3D_OK);
  const int after = misses(MeshIndices(mesh));
  EXPECT_LT(after, before);
  // 578 fetches for the grid's 512 triangles, about 1.13 each; 289 is the least possible, as every
  // vertex is fetched once at least.
  EXPECT_LT(after, 2 * 289);
  ASSERT_EQ(remap->GetBufferSize(), 289u * 4);
  remap->Release();
  mesh->Release();
}

TEST_F(MeshOptimizeTest, WeldRemovesExactlyTheDuplicates) {
  // Two quads sharing an edge whose two corners (and one more corner) are repeated: 9 vertices,
  // 3 of them copies of others.
  ID3DXMesh* mesh = LoadText(R"(Mesh {
 9; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 1;0;0;, 2;0;0;, 2;1;0;, 1;1;0;, 0;0;0;;
 3; 3;0,1,2;, 3;8,2,3;, 4;4,5,6,7;;
})");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetNumVertices(), 9u);
  const D3DXWELDEPSILONS zero;
  ID3DXBuffer* remap = nullptr;
  std::vector<DWORD> adjacency(mesh->GetNumFaces() * 3);
  ASSERT_EQ(D3DXWeldVertices(mesh, &zero, nullptr, adjacency.data(), nullptr, &remap), D3D_OK);
  EXPECT_EQ(mesh->GetNumVertices(), 6u);
  // Two triangles and a quad cut into two make 4 faces; welding joins vertices 4, 7 and 8 with 1,
  // 2 and 0 and drops no face.
  EXPECT_EQ(mesh->GetNumFaces(), 4u);
  EXPECT_EQ(remap->GetBufferSize(), 6u * 4);
  remap->Release();
  // Each quad's diagonal, and now the middle edge between the quads: six neighbour entries.
  int joined = 0;
  for (DWORD n : adjacency) joined += n != D3DX_UNUSED_ADJACENCY;
  EXPECT_EQ(joined, 6);
  // Nothing left to weld.
  ASSERT_EQ(D3DXWeldVertices(mesh, nullptr, nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(mesh->GetNumVertices(), 6u);
  mesh->Release();
}

TEST_F(MeshOptimizeTest, CleanSplitsBowTiesAndDropsRepeatedCorners) {
  // Two triangles touching only at vertex 0, and a face repeating a vertex.
  std::vector<DWORD> adjacency;
  ID3DXMesh* mesh = LoadText(R"(Mesh {
 5; 0;0;0;, 1;0;0;, 1;1;0;, -1;0;0;, -1;-1;0;;
 3; 3;0,1,2;, 3;0,3,4;, 3;1,1,2;;
})", &adjacency);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(D3DXValidMesh(mesh, adjacency.data(), nullptr), D3DXERR_INVALIDMESH);
  ID3DXMesh* clean = nullptr;
  // The same vector is read as input and written as output. It has nine entries for the three old
  // faces, and the two that are left need six of them.
  ASSERT_EQ(D3DXCleanMesh(mesh, adjacency.data(), &clean, adjacency.data(), nullptr), D3D_OK);
  EXPECT_EQ(clean->GetNumFaces(), 2u);
  // Vertex 0 is split so that each triangle has its own copy: 5 + 1 = 6. Only the third face, 1,
  // 1, 2, is dropped.
  EXPECT_EQ(clean->GetNumVertices(), 6u);
  EXPECT_EQ(D3DXValidMesh(clean, adjacency.data(), nullptr), D3D_OK);
  clean->Release();

  // Bad adjacency and an index past the vertices.
  std::vector<DWORD> bad = {5, D3DX_UNUSED_ADJACENCY, D3DX_UNUSED_ADJACENCY, 0, D3DX_UNUSED_ADJACENCY,
                            D3DX_UNUSED_ADJACENCY, D3DX_UNUSED_ADJACENCY, D3DX_UNUSED_ADJACENCY, D3DX_UNUSED_ADJACENCY};
  // The first edge of face 0 names face 5, but the mesh has only faces 0 to 2.
  EXPECT_EQ(D3DXValidMesh(mesh, bad.data(), nullptr), D3DXERR_INVALIDMESH);
  BYTE* p = nullptr;
  ASSERT_EQ(mesh->LockIndexBuffer(0, &p), D3D_OK);
  // The vertices are 0 to 4. Two bytes are written because the mesh has 16-bit indices, so only
  // the first index changes.
  const WORD past = 9;
  std::memcpy(p, &past, 2);
  mesh->UnlockIndexBuffer();
  std::vector<DWORD> none(9, D3DX_UNUSED_ADJACENCY);
  EXPECT_EQ(D3DXValidMesh(mesh, none.data(), nullptr), D3DXERR_INVALIDMESH);
  mesh->Release();

  ID3DXMesh* sphere = nullptr;
  ID3DXBuffer* sphereAdjacency = nullptr;
  // A generated mesh with its own adjacency must pass, so the validator is not merely refusing
  // everything.
  ASSERT_EQ(D3DXCreateSphere(device, 2.0f, 12, 6, &sphere, &sphereAdjacency), D3D_OK);
  EXPECT_EQ(D3DXValidMesh(sphere, static_cast<DWORD*>(sphereAdjacency->GetBufferPointer()), nullptr), D3D_OK);
  sphereAdjacency->Release();
  sphere->Release();
}

}  // namespace
