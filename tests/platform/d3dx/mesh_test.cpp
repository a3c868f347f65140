// Meshes: buffers, .x loading and its checks, attribute tables and subsets drawn, clones between
// vertex formats, adjacency, bounds, normals and the sphere.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/d3dx/d3dx_fixture.h"

namespace {

using d3dxtest::Bytes;

// These models come from an installed copy of the assimp samples. The tests that open them have no
// skip, so on a machine without this directory their load assertions fail.
constexpr const char* kModels = "/usr/share/assimp/models/X/";

std::string MeshModel(const char* name) { return std::string(kModels) + name; }

// Header, a Mesh of `vertices` and `faces` (text), an optional material list.
std::string XText(const std::string& body) { return "xof 0302txt 0032\n" + body; }

// A copy of a mesh's three buffers, taken so that it outlives the locks and can be compared whole
// with ==. The vertices and indices stay raw bytes: their strides depend on the mesh's FVF and on
// D3DXMESH_32BIT, so a reader must know both. The attributes hold one DWORD per face.
struct Content {
  Bytes vertices, indices;
  std::vector<DWORD> attributes;
};

// Locks each buffer in turn for reading, copies it and unlocks it before the next, so no lock is
// left open for a later call on the same mesh. The checks are EXPECT because gtest's ASSERT macros
// work only in functions that return void.
Content Read(ID3DXMesh* mesh) {
  Content c;
  BYTE* p = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  EXPECT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
  D3DVERTEXBUFFER_DESC vd;
  vb->GetDesc(&vd);
  // GetVertexBuffer hands out a reference of its own, so it is given back here; otherwise the
  // buffer would outlive its mesh.
  vb->Release();
  EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p), D3D_OK);
  // Stride times vertex count: the test cube with position, normal and one texture coordinate pair
  // gives 32 * 24 = 768 bytes.
  c.vertices.assign(p, p + std::size_t{D3DXGetFVFVertexSize(mesh->GetFVF())} * mesh->GetNumVertices());
  mesh->UnlockVertexBuffer();
  const std::size_t indexSize = (mesh->GetOptions() & D3DXMESH_32BIT) ? 4 : 2;
  EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p), D3D_OK);
  // Three indices per face, so 12 faces take 72 bytes with 16-bit indices and 144 with 32-bit
  // ones.
  c.indices.assign(p, p + indexSize * 3 * mesh->GetNumFaces());
  mesh->UnlockIndexBuffer();
  DWORD* a = nullptr;
  EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a), D3D_OK);
  c.attributes.assign(a, a + mesh->GetNumFaces());
  mesh->UnlockAttributeBuffer();
  return c;
}

// Widens either index size to DWORD, so that meshes with 16-bit and 32-bit indices can be compared
// directly. Each call reads the whole mesh again through Read.
std::vector<DWORD> Indices(ID3DXMesh* mesh) {
  const Content c = Read(mesh);
  std::vector<DWORD> out;
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  for (std::size_t i = 0; i < c.indices.size(); i += wide ? 4 : 2) {
    // Must start at zero: a 16-bit index fills only the low two bytes of the DWORD on a
    // little-endian machine, and the upper two would otherwise be garbage.
    DWORD v = 0;
    std::memcpy(&v, &c.indices[i], wide ? 4 : 2);
    out.push_back(v);
  }
  return out;
}

// Reads three floats at stride * vertex + offset. In the layouts used here offset 0 is the
// position and offset 12 the normal. The caller passes the stride that matches the mesh's FVF and
// a vertex below its count; memcpy avoids any demand on the alignment of the byte vector.
D3DXVECTOR3 Vec(const Content& c, UINT stride, DWORD vertex, UINT offset) {
  D3DXVECTOR3 v;
  std::memcpy(&v, &c.vertices[std::size_t{stride} * vertex + offset], 12);
  return v;
}

class MeshTest : public d3dxtest::D3DXDeviceTest {
protected:
  // Parses the text straight from memory, its length taken without the closing zero. The adjacency
  // and material buffers are not asked for, only the material count, and that only when
  // `materials` is given. The caller owns the mesh on success.
  HRESULT Load(const std::string& text, ID3DXMesh** mesh, DWORD* materials = nullptr, DWORD options = D3DXMESH_SYSTEMMEM) {
    return D3DXLoadMeshFromXInMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                     options, device, nullptr, nullptr, materials, mesh);
  }
};

TEST(MeshBuffer, HoldsItsBytes) {
  ID3DXBuffer* buffer = nullptr;
  ASSERT_EQ(D3DXCreateBuffer(16, &buffer), D3D_OK);
  EXPECT_EQ(buffer->GetBufferSize(), 16u);
  std::memset(buffer->GetBufferPointer(), 0xAB, 16);
  void* same = nullptr;
  // QueryInterface adds a reference to the same object, which is why two Release calls follow and
  // only the second must return 0.
  ASSERT_EQ(buffer->QueryInterface(IID_ID3DXBuffer, &same), D3D_OK);
  EXPECT_EQ(same, buffer);
  buffer->Release();
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

// Sizes add up field by field. XYZ, NORMAL, DIFFUSE and TEX1 give 12 + 12 + 4 + 8 = 36; XYZB2 adds
// two blend floats, so with a three-float coordinate set it is 12 + 8 + 12 = 32. In the last case
// set 0 keeps the default two floats while set 1 has one: 12 + 4 + 8 + 4 = 28.
TEST(MeshFvf, VertexSizes) {
  struct Case {
    DWORD fvf;
    UINT size;
  } cases[] = {
      {D3DFVF_XYZ, 12},
      {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 40},
      {D3DFVF_XYZB2 | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 32},
      {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1), 28},
  };
  for (const Case& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

// The text file's result becomes the reference, and the binary and compressed files must then
// match it byte for byte, so the encoding may not change vertex order, index order or even the
// last bit of a float.
TEST_F(MeshTest, CubeFilesOfEveryEncodingLoadAlike) {
  Content first;
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ASSERT_EQ(D3DXLoadMeshFromX(MeshModel(name).c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, &count, &mesh),
              D3D_OK);
    EXPECT_EQ(mesh->GetNumVertices(), 24u);
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(count, 1u);
    // One DWORD for each of the three edges of each face: 144 bytes.
    EXPECT_EQ(adjacency->GetBufferSize(), 12u * 3 * 4);
    // This points into the buffer's own memory, so `materials` may be released only after the last
    // check on it.
    const auto* material = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_NEAR(material->MatD3D.Diffuse.r, 0.639216f, 1e-6f);
    EXPECT_NEAR(material->MatD3D.Power, 96.078430f, 1e-4f);
    EXPECT_NEAR(material->MatD3D.Specular.g, 0.498039f, 1e-6f);
    EXPECT_EQ(material->pTextureFilename, nullptr);
    const Content c = Read(mesh);
    // Empty only on the first pass, since a loaded cube always has vertices.
    if (first.vertices.empty()) {
      first = c;
    } else {
      EXPECT_EQ(c.vertices, first.vertices);
      EXPECT_EQ(c.indices, first.indices);
      EXPECT_EQ(c.attributes, first.attributes);
    }
    adjacency->Release();
    materials->Release();
    // A count of 0 shows that neither loading nor Read left a reference to the mesh behind.
    EXPECT_EQ(mesh->Release(), 0u);
  }
}

TEST_F(MeshTest, TextureNamesAndColoursComeThrough) {
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  ASSERT_EQ(D3DXLoadMeshFromX(MeshModel("kwxport_test_cubewithvcolors.x").c_str(), D3DXMESH_MANAGED, device, nullptr,
                              &materials, &count, &mesh),
            D3D_OK);
  ASSERT_EQ(count, 3u);
  const auto* m = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
  const char* expected[] = {"bottom.tga", "top.tga", "updown.tga"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(m[i].pTextureFilename, nullptr);
    const std::string name = m[i].pTextureFilename;
    // Only the end of the name is compared, so a directory in front of the file name does not
    // matter.
    EXPECT_EQ(name.substr(name.size() - std::strlen(expected[i])), expected[i]);
  }
  EXPECT_TRUE(mesh->GetFVF() & D3DFVF_DIFFUSE);
  EXPECT_TRUE(mesh->GetFVF() & D3DFVF_TEX1);
  // Every face once in the table, in attribute order.
  DWORD size = 0;
  // With a null table the call only reports how many ranges there are. The second call then fills
  // a vector of exactly that size.
  ASSERT_EQ(mesh->GetAttributeTable(nullptr, &size), D3D_OK);
  std::vector<D3DXATTRIBUTERANGE> table(size);
  ASSERT_EQ(mesh->GetAttributeTable(table.data(), &size), D3D_OK);
  DWORD next = 0;
  // Each range must begin where the one before it ended, which rules out gaps and overlaps.
  // Together with the total checked after the loop, this shows that the ranges cover the faces
  // exactly.
  for (const auto& range : table) {
    EXPECT_EQ(range.FaceStart, next);
    next += range.FaceCount;
  }
  EXPECT_EQ(next, mesh->GetNumFaces());
  materials->Release();
  mesh->Release();
}

// A printf pattern: the %d is the triangle's third index. With three vertices, 2 is the highest
// valid value, so one number turns the good mesh into a damaged one.
const char* kTriangleMesh = R"(Mesh {
 3; 0;0;0;, 1;0;0;, 0;1;0;;
 1; 3;0,1,%d;;
})";

// The result must fit in 512 bytes with its closing zero; snprintf cuts anything longer.
std::string Format(const char* pattern, int value) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The good triangle with one more child object.
std::string WithChild(const std::string& child) {
  std::string text = Format(kTriangleMesh, 2);
  // The last brace closes the Mesh, so inserting before it places the child inside the mesh and
  // not beside it.
  text.insert(text.rfind('}'), child + "\n");
  return text;
}

TEST_F(MeshTest, DamagedMeshesFailAsInvalidData) {
  ID3DXMesh* mesh = nullptr;
  // The undamaged triangle must load first. That ties the failures below to the single change made
  // in each text and not to the pattern itself.
  ASSERT_EQ(Load(XText(Format(kTriangleMesh, 2)), &mesh), D3D_OK);
  mesh->Release();
  const std::string cases[] = {
      XText(Format(kTriangleMesh, 3)),                                    // index past the vertices
      XText(Format(kTriangleMesh, -1)),                                   // far past
      XText("Mesh {\n 9; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n}"),     // count past the data
      XText("Mesh {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 2; 3;0,1,2;;\n}"),     // face count past the data
      XText(WithChild("MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; }")),     // normal index past the normals
      XText(WithChild("MeshMaterialList { 1; 1; 1;; }")),                // material index past the list
      "xof 0302txt 0032\nMesh { 3; 0;0;0;",                                  // cut short
      "not a model",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // A non-null marker that is never dereferenced. Were it null from the start, the check after
    // Load could not tell whether the failed call had cleared the output.
    mesh = reinterpret_cast<ID3DXMesh*>(1);
    EXPECT_EQ(Load(text, &mesh), D3DXERR_INVALIDDATA);
    EXPECT_EQ(mesh, nullptr);
  }
  // A well-formed file that holds no mesh is a different failure from damaged data and has its own
  // code.
  EXPECT_EQ(Load(XText("Header { 1; 0; 1; }\n"), &mesh), D3DXERR_LOADEDMESHASNODATA);
}

// Vertex colours come from the file as floats: out of range they are cut to 0 and 1, and one
// that is not a number (NaN) is 0, never a conversion of NaN to an integer.
TEST_F(MeshTest, VertexColoursOutOfRangeOrNotANumber) {
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(Load(XText(WithChild("MeshVertexColors { 3; 0;nan;0.5;2;1;;, 1;-nan;1;-1;nan;;, 2;0;0;0;0;;; }")), &mesh),
            D3D_OK);
  ASSERT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  const Content c = Read(mesh);
  // The file gives red, green, blue, alpha after the vertex index. Vertex 0 is nan, 0.5, 2, 1: red
  // becomes 0, green 0.5 * 255 rounds to 0x80, blue is cut to 1 and so 0xFF, alpha is 0xFF. Vertex
  // 1 keeps only its green, as -nan, -1 and nan all end at 0.
  const DWORD expected[] = {0xFF0080FFu, 0x0000FF00u, 0x00000000u};  // ARGB
  for (DWORD v = 0; v < 3; ++v) {
    DWORD colour = 0;
    // The stride is 16: twelve bytes of position, then the four-byte colour.
    std::memcpy(&colour, &c.vertices[std::size_t{16} * v + 12], 4);
    EXPECT_EQ(colour, expected[v]) << v;
  }
  mesh->Release();
}

// Two quads, fanned into four triangles; faces of material 1 before those of 0 in the file.
const char* kQuads = R"(Mesh {
 8; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0;0;1;, 1;0;1;, 1;1;1;, 0;1;1;;
 2; 4;0,1,2,3;, 4;4,5,6,7;;
 MeshMaterialList { 2; 2; 1, 0;;
  Material { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }
  Material { 0;1;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { "green.png"; } }
 }
 MeshTextureCoords { 8; 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;; }
})";

// Each quad of four corners becomes two triangles that share its vertices, so the faces double to
// 4 while the vertices stay 8. The file lists material 1 first, hence the loader has to move the
// second quad's faces to the front to sort by attribute.
TEST_F(MeshTest, FacesFanAndSortIntoTheAttributeTable) {
  ID3DXMesh* mesh = nullptr;
  DWORD count = 0;
  ASSERT_EQ(Load(XText(kQuads), &mesh, &count), D3D_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(mesh->GetNumFaces(), 4u);
  EXPECT_EQ(mesh->GetNumVertices(), 8u);
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
  const Content c = Read(mesh);
  EXPECT_EQ(c.attributes, (std::vector<DWORD>{0, 0, 1, 1}));
  // In and out: the capacity of the table on the way in, the number of ranges on the way out.
  DWORD size = 8;
  D3DXATTRIBUTERANGE table[8];
  ASSERT_EQ(mesh->GetAttributeTable(table, &size), D3D_OK);
  ASSERT_EQ(size, 2u);
  // The second quad (vertices 4..7 in the file) carries material 0; the fan keeps the winding.
  const std::vector<DWORD> indices = Indices(mesh);
  // Six indices make the first two faces. Only the second quad lies at z = 1, so this proves that
  // its faces moved along with their attribute. The stride of 20 is position plus one texture
  // coordinate pair.
  for (int k = 0; k < 6; ++k) EXPECT_GE(Vec(c, 20, indices[k], 0).z, 1.0f);
  EXPECT_EQ(table[0].AttribId, 0u);
  EXPECT_EQ(table[0].FaceStart, 0u);
  EXPECT_EQ(table[0].FaceCount, 2u);
  EXPECT_EQ(table[1].AttribId, 1u);
  EXPECT_EQ(table[1].FaceStart, 2u);
  EXPECT_EQ(table[1].FaceCount, 2u);

  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Empties the log, so that what is read later comes only from the calls after this point.
  recorder->TakeLog();
  EXPECT_EQ(mesh->DrawSubset(1), D3D_OK);
  EXPECT_EQ(mesh->DrawSubset(7), D3D_OK);  // no such subset: nothing drawn
  device->EndScene();
  // Unbinds the mesh's buffers, so that the device holds no reference to them when the mesh is
  // released.
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  const std::vector<std::string> log = recorder->TakeLog();
  int draws = 0;
  for (const std::string& line : log) {
    // State calls in the log are ignored and only draws count. The start index of 6 is the second
    // range's FaceStart of 2 times three indices per face.
    if (line.find("Draw") != std::string::npos) {
      ++draws;
      // The first quad's four vertices, from index 6, two faces.
      EXPECT_EQ(line, "DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 6, 2)");
    }
  }
  EXPECT_EQ(draws, 1) << ::testing::PrintToString(log);
  mesh->Release();
}

TEST_F(MeshTest, FramesPlaceTheirMeshesInnermostFirst) {
  // Outer frame: move by (10, 0, 0); inner frame: scale by 2 and turn normals about nothing. A
  // mesh beside the frames stays where it is; all meshes merge in file order.
  const std::string text = XText(R"(Frame Outer {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
 Frame Inner {
  FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }
  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; } }
 }
}
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; } }
)");
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(Load(text, &mesh), D3D_OK);
  ASSERT_EQ(mesh->GetNumVertices(), 6u);
  const Content c = Read(mesh);
  // The inner scale acts before the outer move: x = 1 becomes 1 * 2 + 10 = 12. In the opposite
  // order it would be (1 + 10) * 2 = 22. The last three vertices belong to the mesh outside the
  // frames and keep the file's values.
  const D3DXVECTOR3 expected[6] = {{10, 0, 0}, {12, 0, 0}, {10, 2, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (DWORD v = 0; v < 6; ++v) {
    EXPECT_EQ(Vec(c, 24, v, 0), expected[v]) << v;
    // The inner frame scales by 2, yet the normal must still have length 1; passing it through the
    // matrix alone would give (0, 0, -2).
    EXPECT_EQ(Vec(c, 24, v, 12), D3DXVECTOR3(0, 0, -1)) << v;
  }
  mesh->Release();
}

// The source vertex is 20 bytes, position and texture coordinates. The clone's is 36, with a
// normal at 12 and a diffuse colour at 24 between them, which pushes the texture coordinates from
// offset 12 to 28. Fields the source lacks are filled in: a zero normal and opaque white.
TEST_F(MeshTest, CloneFillsMissingPartsAndWidensIndices) {
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(Load(XText(kQuads), &mesh), D3D_OK);
  const Content before = Read(mesh);
  ID3DXMesh* clone = nullptr;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED | D3DXMESH_32BIT, fvf, device, &clone), D3D_OK);
  EXPECT_EQ(clone->GetFVF(), fvf);
  const Content after = Read(clone);
  for (DWORD v = 0; v < 8; ++v) {
    const BYTE* from = &before.vertices[v * 20];
    const BYTE* to = &after.vertices[v * 36];
    EXPECT_EQ(std::memcmp(to, from, 12), 0);
    const float zero[3] = {};
    EXPECT_EQ(std::memcmp(to + 12, zero, 12), 0);
    D3DCOLOR diffuse;
    std::memcpy(&diffuse, to + 24, 4);
    EXPECT_EQ(diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(to + 28, from + 12, 8), 0);
  }
  // Compared through Indices, because the raw bytes differ in width: the clone has 32-bit indices
  // and the source 16-bit ones.
  EXPECT_EQ(Indices(clone), Indices(mesh));
  EXPECT_EQ(after.attributes, before.attributes);
  DWORD size = 0;
  clone->GetAttributeTable(nullptr, &size);
  EXPECT_EQ(size, 2u);
  clone->Release();
  mesh->Release();
}

// An edge without a neighbour is marked 0xFFFFFFFF. Requiring each entry to be below the face
// count therefore shows that the surface has no open edge.
TEST_F(MeshTest, AdjacencyOfClosedSurfaces) {
  ID3DXMesh* sphere = nullptr;
  ID3DXBuffer* adjacency = nullptr;
  ASSERT_EQ(D3DXCreateSphere(device, 1.0f, 8, 8, &sphere, &adjacency), D3D_OK);
  const auto* a = static_cast<const DWORD*>(adjacency->GetBufferPointer());
  std::vector<DWORD> generated(sphere->GetNumFaces() * 3);
  ASSERT_EQ(sphere->GenerateAdjacency(0.0f, generated.data()), D3D_OK);
  for (DWORD f = 0; f < sphere->GetNumFaces(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const DWORD g = a[f * 3 + k];
      // ASSERT, not EXPECT: g is used as an index into the adjacency just below, so an
      // out-of-range value has to end the test here.
      ASSERT_LT(g, sphere->GetNumFaces());
      EXPECT_EQ(generated[f * 3 + k], g);
      // The neighbour names this face back.
      EXPECT_TRUE(a[g * 3] == f || a[g * 3 + 1] == f || a[g * 3 + 2] == f);
    }
  }
  adjacency->Release();
  sphere->Release();

  // The cube file's corners differ in the sixth decimal: joined only with an epsilon.
  ID3DXMesh* cube = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromX(MeshModel("test_cube_text.x").c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, nullptr,
                              nullptr, &cube),
            D3D_OK);
  // Twelve faces with three edges each.
  std::vector<DWORD> joined(36);
  ASSERT_EQ(cube->GenerateAdjacency(1e-4f, joined.data()), D3D_OK);
  // The cube has 24 vertices for 8 corners, so neighbouring sides meet only by position. If a
  // single corner failed to join, an edge would have no neighbour and its entry would not be below
  // 12.
  for (DWORD n : joined) EXPECT_LT(n, 12u);
  cube->Release();
}

TEST(MeshBounds, BoxIsExactAndSphereHoldsEveryPoint) {
  struct Point {
    float x, y, z;
    D3DCOLOR c;
  };
  // The calls take no stride and derive 16 bytes from the FVF, so Point must match it: three
  // floats and a colour. No single point holds all the minima or all the maxima, which forces the
  // box to be worked out per axis.
  const Point points[] = {{1, 2, 3, 0}, {-4, 0.5f, 9, 0}, {2, -7, -1, 0}, {0, 0, 0, 0}, {3.5f, 1, 2, 0}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  D3DXVECTOR3 low, high;
  ASSERT_EQ(D3DXComputeBoundingBox(points, 5, fvf, &low, &high), D3D_OK);
  EXPECT_EQ(low, D3DXVECTOR3(-4, -7, -1));
  EXPECT_EQ(high, D3DXVECTOR3(3.5f, 2, 9));
  D3DXVECTOR3 centre;
  float radius = 0;
  ASSERT_EQ(D3DXComputeBoundingSphere(points, 5, fvf, &centre, &radius), D3D_OK);
  float farthest = 0;
  for (const Point& p : points) {
    const D3DXVECTOR3 d = D3DXVECTOR3(p.x, p.y, p.z) - centre;
    // The small factor allows for rounding in the length of a point that lies on the sphere
    // itself.
    EXPECT_LE(D3DXVec3Length(&d), radius * 1.000001f);
    farthest = std::max(farthest, D3DXVec3Length(&d));
  }
  // The radius must reach the farthest point and no further from this centre. It does not show
  // that another centre could not give a smaller sphere.
  EXPECT_FLOAT_EQ(farthest, radius);
  EXPECT_EQ(D3DXComputeBoundingBox(points, 0, fvf, &low, &high), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 5, fvf, &centre, &radius), D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, CubeNormalsAreItsFaceNormals) {
  ID3DXMesh* cube = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromX(MeshModel("test_cube_text.x").c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, nullptr,
                              nullptr, &cube),
            D3D_OK);
  // Scrub the file's normals first.
  BYTE* p = nullptr;
  ASSERT_EQ(cube->LockVertexBuffer(0, &p), D3D_OK);
  // Clears the twelve normal bytes at offset 12 of each 32-byte vertex. Without this, a
  // D3DXComputeNormals that did nothing would pass on the normals from the file.
  for (DWORD v = 0; v < 24; ++v) std::memset(p + v * 32 + 12, 0, 12);
  cube->UnlockVertexBuffer();
  ASSERT_EQ(D3DXComputeNormals(cube), D3D_OK);
  const Content c = Read(cube);
  const std::vector<DWORD> indices = Indices(cube);
  for (DWORD f = 0; f < 12; ++f) {
    const D3DXVECTOR3 a = Vec(c, 32, indices[f * 3], 0);
    const D3DXVECTOR3 e1 = Vec(c, 32, indices[f * 3 + 1], 0) - a;
    const D3DXVECTOR3 e2 = Vec(c, 32, indices[f * 3 + 2], 0) - a;
    D3DXVECTOR3 n;
    // The cross product of the edges from the first corner follows the winding, so a flipped
    // normal fails as well as a tilted one. All three corners must carry the face's normal, which
    // works because each side of the cube has its own four vertices and none is averaged across an
    // edge.
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    for (int k = 0; k < 3; ++k) {
      const D3DXVECTOR3 got = Vec(c, 32, indices[f * 3 + k], 12);
      EXPECT_NEAR(got.x, n.x, 1e-4f);
      EXPECT_NEAR(got.y, n.y, 1e-4f);
      EXPECT_NEAR(got.z, n.z, 1e-4f);
    }
  }
  cube->Release();
  ID3DXMesh* bare = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device, &bare), D3D_OK);
  // A vertex format without a normal has nowhere to put the result, so the call is refused.
  EXPECT_EQ(D3DXComputeNormals(bare), D3DERR_INVALIDCALL);
  bare->Release();
}

TEST_F(MeshTest, SphereIsAUnitSphereWoundOutwards) {
  ID3DXMesh* sphere = nullptr;
  ASSERT_EQ(D3DXCreateSphere(device, 1.0f, 8, 8, &sphere, nullptr), D3D_OK);
  // Two poles plus 7 inner rings of 8 vertices make 58. The faces are 8 at each pole and 16 in
  // each of the 6 bands between: 16 + 96 = 112.
  EXPECT_EQ(sphere->GetNumVertices(), 58u);
  EXPECT_EQ(sphere->GetNumFaces(), 112u);
  EXPECT_EQ(sphere->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
  const Content c = Read(sphere);
  for (DWORD v = 0; v < 58; ++v) {
    const D3DXVECTOR3 p = Vec(c, 24, v, 0);
    const D3DXVECTOR3 n = Vec(c, 24, v, 12);
    EXPECT_NEAR(D3DXVec3Length(&p), 1.0f, 1e-5f);
    // On a unit sphere around the origin a point's position is also its normal.
    EXPECT_NEAR(p.x, n.x, 1e-6f);
    EXPECT_NEAR(p.y, n.y, 1e-6f);
    EXPECT_NEAR(p.z, n.z, 1e-6f);
  }
  const std::vector<DWORD> indices = Indices(sphere);
  for (DWORD f = 0; f < 112; ++f) {
    const D3DXVECTOR3 a = Vec(c, 24, indices[f * 3], 0);
    const D3DXVECTOR3 e1 = Vec(c, 24, indices[f * 3 + 1], 0) - a;
    const D3DXVECTOR3 e2 = Vec(c, 24, indices[f * 3 + 2], 0) - a;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    // The corner `a` points away from the centre, so a positive dot product means the winding
    // faces outwards. Only the sign matters, so n is not normalised.
    EXPECT_GT(D3DXVec3Dot(&n, &a), 0.0f) << "face " << f;
  }
  sphere->Release();
  ID3DXMesh* none = nullptr;
  // A single slice encloses no volume.
  EXPECT_EQ(D3DXCreateSphere(device, 1.0f, 1, 8, &none, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
