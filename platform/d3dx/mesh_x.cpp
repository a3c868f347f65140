// Meshes from .x files, read from the parsed document of platform/xfile.
#include <algorithm>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx8math.h"
#include "platform/d3dx/d3dx8mesh.h"
#include "platform/d3dx/mesh_internal.h"
#include "platform/xfile/document.h"
#include "platform/xfile/templates.h"

namespace plat::d3dx {
namespace {

// Bounded reads over one data object's laid-out bytes.
class Cursor {
public:
  // Keeps a reference to the node's bytes, not a copy, so the node must outlive the cursor.
  explicit Cursor(const xfile::Node& node) : m_data(node.data) {}
  bool Dword(DWORD& value) { return Take(&value, 4); }
  bool Float(float& value) { return Take(&value, 4); }
  // Text is held in the data as a native pointer, so this reads the pointer's own bytes; the
  // characters are not copied.
  bool Pointer(const char*& value) { return Take(&value, sizeof value); }
  // Whether `count` elements of `size` bytes can still be there.
  bool Fits(std::uint64_t count, std::uint64_t size) const { return count * size <= m_data.size() - m_pos; }

private:
  // A read that does not fit fails without touching `out` or the position. m_pos therefore never
  // passes the size, and the unsigned subtraction here and in Fits cannot wrap.
  bool Take(void* out, std::size_t size) {
    if (m_data.size() - m_pos < size) return false;
    std::memcpy(out, m_data.data() + m_pos, size);
    m_pos += size;
    return true;
  }
  const std::vector<std::uint8_t>& m_data;
  std::size_t m_pos = 0;
};

// Matches a data object by its template's id or, failing that, by the template's name in any
// letter case, so a template with the expected name but another id is still recognised.
bool Is(const xfile::Node& node, const GUID& id, const char* name) {
  if (node.kind != xfile::Node::Kind::Data || node.type == nullptr) return false;
  if (node.type->id == id) return true;
  return strcasecmp(node.type->name.c_str(), name) == 0;
}

struct Material {
  D3DMATERIAL8 material;
  std::string texture;
  // Kept apart from the string so that a material naming an empty texture differs from one naming
  // none.
  bool hasTexture = false;
};

// Faces as lists of indices, from a Mesh or MeshNormals object's two face arrays.
bool ReadFaces(Cursor& in, std::vector<std::vector<DWORD>>& faces) {
  DWORD count = 0;
  // Every face takes at least the 4 bytes of its own corner count, so a count that cannot fit is
  // refused before it can cause a huge allocation.
  if (!in.Dword(count) || !in.Fits(count, 4)) return false;
  faces.resize(count);
  for (auto& face : faces) {
    DWORD corners = 0;
    if (!in.Dword(corners) || !in.Fits(corners, 4)) return false;
    // Any corner count is accepted, even below three; such faces simply yield no triangles later.
    face.resize(corners);
    for (DWORD& index : face) {
      if (!in.Dword(index)) return false;
    }
  }
  return true;
}

// Reads a count and then that many packed triples of 12 bytes. The size test comes before the
// resize for the same reason as in ReadFaces.
bool ReadVectors(Cursor& in, std::vector<D3DXVECTOR3>& out) {
  DWORD count = 0;
  if (!in.Dword(count) || !in.Fits(count, 12)) return false;
  out.resize(count);
  for (auto& v : out) {
    if (!in.Float(v.x) || !in.Float(v.y) || !in.Float(v.z)) return false;
  }
  return true;
}

// Reads the fixed fields in file order, then looks through the children for a texture name, either
// inline or by reference. Returns false only when the fixed fields are cut short.
bool ReadMaterial(const xfile::Document& document, const xfile::Node& node, Material& out) {
  Cursor in(node);
  D3DMATERIAL8& m = out.material;
  if (!in.Float(m.Diffuse.r) || !in.Float(m.Diffuse.g) || !in.Float(m.Diffuse.b) || !in.Float(m.Diffuse.a) ||
      !in.Float(m.Power) || !in.Float(m.Specular.r) || !in.Float(m.Specular.g) || !in.Float(m.Specular.b) ||
      !in.Float(m.Emissive.r) || !in.Float(m.Emissive.g) || !in.Float(m.Emissive.b)) {
    return false;
  }
  // The file gives specular and emissive as three values, so their alpha is filled in here.
  m.Specular.a = 1;
  m.Emissive.a = 1;
  for (const auto& child : node.children) {
    const xfile::Node* target = child->kind == xfile::Node::Kind::Reference ? document.Resolve(*child) : child.get();
    if (target == nullptr || !Is(*target, TID_D3DRMTextureFilename, "TextureFilename")) continue;
    Cursor name(*target);
    const char* text = nullptr;
    if (name.Pointer(text) && text != nullptr) {
      // Copies the text, so the material no longer depends on the document. With several names,
      // the last one wins.
      out.texture = text;
      out.hasTexture = true;
    }
  }
  return true;
}

// Gathers every mesh of a document into one set of vertices, faces and materials. It holds the
// document by reference, so the document must stay alive while it is used.
struct Builder {
  explicit Builder(const xfile::Document& doc) : document(doc) {}
  const xfile::Document& document;
  std::vector<Material> materials;
  // Output vertices before laying out, and the faces.
  struct Vertex {
    D3DXVECTOR3 position, normal;
    // The white colour and zero coordinates stand in for a mesh that has none when another mesh in
    // the document makes the merged format carry them.
    D3DCOLOR color = 0xFFFFFFFFu;
    float u = 0, v = 0;
  };
  std::vector<Vertex> vertices;
  std::vector<DWORD> indices;
  std::vector<DWORD> attributes;
  // Set once any mesh brings the part; LoadMesh derives the merged vertex format from these three.
  bool anyNormals = false, anyColors = false, anyCoords = false;
  int meshes = 0;

  // Reads and checks one Mesh object with its children, then appends its materials, vertices and
  // triangles to the builder. `world` places it. After a failure the builder may be partly filled,
  // and LoadMesh gives up on it.
  HRESULT AddMesh(const xfile::Node& node, const D3DXMATRIX& world) {
    ++meshes;
    Cursor in(node);
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::vector<DWORD>> faces;
    if (!ReadVectors(in, positions) || !ReadFaces(in, faces)) return D3DXERR_INVALIDDATA;
    const DWORD count = static_cast<DWORD>(positions.size());
    for (const auto& face : faces) {
      for (DWORD index : face) {
        // Checked before use because positions, colours and coordinates are later looked up by
        // these indices without another test.
        if (index >= count) return D3DXERR_INVALIDDATA;
      }
    }
    const bool moved = !D3DXMatrixIsIdentity(&world);
    if (moved) {
      for (D3DXVECTOR3& p : positions) D3DXVec3TransformCoord(&p, &p, &world);
    }
    std::vector<D3DXVECTOR3> normals;
    std::vector<std::vector<DWORD>> normalFaces;
    std::vector<float> coords;
    std::vector<D3DCOLOR> colors;
    std::vector<DWORD> faceMaterials;
    std::vector<Material> meshMaterials;
    bool hasNormals = false, hasCoords = false, hasColors = false;
    for (const auto& child : node.children) {
      const xfile::Node& c = *child;
      if (Is(c, TID_D3DRMMeshNormals, "MeshNormals")) {
        Cursor n(c);
        if (!ReadVectors(n, normals) || !ReadFaces(n, normalFaces)) return D3DXERR_INVALIDDATA;
        // Normals must have the same shape as the faces, corner for corner, since normalFaces is
        // later read with the face and corner numbers of `faces`.
        if (normalFaces.size() != faces.size()) return D3DXERR_INVALIDDATA;
        for (std::size_t f = 0; f < faces.size(); ++f) {
          if (normalFaces[f].size() != faces[f].size()) return D3DXERR_INVALIDDATA;
          for (DWORD index : normalFaces[f]) {
            if (index >= normals.size()) return D3DXERR_INVALIDDATA;
          }
        }
        if (moved) {
          for (D3DXVECTOR3& n : normals) {
            D3DXVec3TransformNormal(&n, &n, &world);
            // The matrix may scale, so the length is restored; a normal of zero length has no
            // direction and is left as it is.
            if (D3DXVec3Length(&n) > 0) D3DXVec3Normalize(&n, &n);
          }
        }
        hasNormals = true;
      } else if (Is(c, TID_D3DRMMeshTextureCoords, "MeshTextureCoords")) {
        Cursor t(c);
        DWORD n = 0;
        // Every position needs a pair of 8 bytes. Surplus pairs are accepted and ignored, too few
        // are an error.
        if (!t.Dword(n) || !t.Fits(n, 8) || n < count) return D3DXERR_INVALIDDATA;
        coords.resize(std::size_t{count} * 2);
        for (float& f : coords) {
          if (!t.Float(f)) return D3DXERR_INVALIDDATA;
        }
        hasCoords = true;
      } else if (Is(c, TID_D3DRMMeshVertexColors, "MeshVertexColors")) {
        Cursor t(c);
        DWORD n = 0;
        // A record is 20 bytes: the vertex index and four floats.
        if (!t.Dword(n) || !t.Fits(n, 20)) return D3DXERR_INVALIDDATA;
        // Vertices not named in the list stay opaque white, and one named twice takes the later
        // colour.
        colors.assign(count, 0xFFFFFFFFu);
        for (DWORD i = 0; i < n; ++i) {
          DWORD index = 0;
          float rgba[4];
          if (!t.Dword(index) || !t.Float(rgba[0]) || !t.Float(rgba[1]) || !t.Float(rgba[2]) || !t.Float(rgba[3])) {
            return D3DXERR_INVALIDDATA;
          }
          if (index >= count) return D3DXERR_INVALIDDATA;
          auto byte = [](float f) {
            // Written so that NaN, which every comparison fails, comes out as 0.
            if (!(f > 0.0f)) return DWORD{0};
            return static_cast<DWORD>(std::min(f, 1.0f) * 255.0f + 0.5f);
          };
          // Packs as ARGB. Red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF8000, as 0.5 * 255 +
          // 0.5 truncates to 128.
          colors[index] = byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
        }
        hasColors = true;
      } else if (Is(c, TID_D3DRMMeshMaterialList, "MeshMaterialList")) {
        Cursor t(c);
        DWORD materialCount = 0, n = 0;
        if (!t.Dword(materialCount) || !t.Dword(n) || !t.Fits(n, 4)) return D3DXERR_INVALIDDATA;
        faceMaterials.resize(n);
        for (DWORD& m : faceMaterials) {
          if (!t.Dword(m)) return D3DXERR_INVALIDDATA;
        }
        // Materials may sit inline or be references to objects elsewhere in the document; children
        // of other kinds are skipped.
        for (const auto& m : c.children) {
          const xfile::Node* target = m->kind == xfile::Node::Kind::Reference ? document.Resolve(*m) : m.get();
          if (target == nullptr || !Is(*target, TID_D3DRMMaterial, "Material")) continue;
          Material material;
          if (!ReadMaterial(document, *target, material)) return D3DXERR_INVALIDDATA;
          meshMaterials.push_back(std::move(material));
        }
        // Fewer materials than declared is an error, and extra ones are cut off, so that the count
        // matches what the face indices are checked against.
        if (meshMaterials.size() < materialCount) return D3DXERR_INVALIDDATA;
        meshMaterials.resize(materialCount);
        for (DWORD m : faceMaterials) {
          if (m >= materialCount) return D3DXERR_INVALIDDATA;
        }
      }
    }
    // A mesh without materials gets one white material, so that attribute 0 of the mesh has a
    // record to refer to.
    if (meshMaterials.empty()) {
      Material white;
      white.material.Diffuse = {1, 1, 1, 1};
      meshMaterials.push_back(white);
    }
    // Taken before the insert, as it shifts the mesh's own material numbers into the shared list.
    // If an earlier mesh brought 2 materials, material 1 of the next mesh becomes attribute 3.
    const DWORD attributeBase = static_cast<DWORD>(materials.size());
    materials.insert(materials.end(), meshMaterials.begin(), meshMaterials.end());
    anyNormals |= hasNormals, anyCoords |= hasCoords, anyColors |= hasColors;
    // A vertex is split for each different normal its corners name.
    std::map<std::pair<DWORD, DWORD>, DWORD> made;
    // Returns the output vertex for a pair of position and normal, creating it on first use. A
    // position used with two normals gives two vertices; without normals the second key is 0, so
    // each position gives at most one. The map belongs to this mesh, so meshes never share
    // vertices.
    auto vertexOf = [&](DWORD position, DWORD normal) {
      auto [it, inserted] = made.emplace(std::make_pair(position, normal), static_cast<DWORD>(vertices.size()));
      if (inserted) {
        Vertex v;
        v.position = positions[position];
        if (hasNormals) v.normal = normals[normal];
        if (hasColors) v.color = colors[position];
        if (hasCoords) v.u = coords[position * 2], v.v = coords[position * 2 + 1];
        vertices.push_back(v);
      }
      return it->second;
    };
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const auto& face = faces[f];
      DWORD material = 0;
      // When the list is shorter than the faces, its last entry covers the rest; a single entry
      // thus applies to the whole mesh.
      if (!faceMaterials.empty()) material = faceMaterials[std::min(f, faceMaterials.size() - 1)];
      // Cuts a polygon into a fan around its first corner: a quad gives corners 0 1 2 and 0 2 3.
      // Writing k + 1 on the left keeps an empty face from wrapping the unsigned size.
      for (std::size_t k = 1; k + 1 < face.size(); ++k) {
        const std::size_t corners[3] = {0, k, k + 1};
        for (std::size_t corner : corners) {
          indices.push_back(vertexOf(face[corner], hasNormals ? normalFaces[f][corner] : 0));
        }
        attributes.push_back(attributeBase + material);
      }
    }
    return D3D_OK;
  }

  // Meshes inside frames are placed by the frames' matrices, the innermost applied first.
  HRESULT Walk(const xfile::Node& node, const D3DXMATRIX& parent, int depth) {
    // Nesting deeper than 64 frames is passed over without an error, which bounds the recursion.
    // Nodes that are not data objects are skipped too.
    if (depth > 64 || node.kind != xfile::Node::Kind::Data) return D3D_OK;
    if (Is(node, TID_D3DRMMesh, "Mesh")) return AddMesh(node, parent);
    if (!Is(node, TID_D3DRMFrame, "Frame")) return D3D_OK;
    D3DXMATRIX world = parent;
    // The matrix is looked up before any child is walked, so it applies to meshes listed ahead of
    // it as well. The first one found is used, and a frame without one keeps its parent's
    // placement.
    for (const auto& child : node.children) {
      if (child->kind != xfile::Node::Kind::Data || !Is(*child, TID_D3DRMFrameTransformMatrix, "FrameTransformMatrix")) {
        continue;
      }
      Cursor in(*child);
      D3DXMATRIX local;
      for (int i = 0; i < 16; ++i) {
        // Sixteen floats, row by row: float 13 lands in m[3][1], part of the translation.
        if (!in.Float(local.m[i / 4][i % 4])) return D3DXERR_INVALIDDATA;
      }
      // Vectors are rows here, so the left factor acts first: the frame's own matrix, then its
      // parent's.
      D3DXMatrixMultiply(&world, &local, &parent);
      break;
    }
    // The matrix object is visited again here, but being neither Mesh nor Frame it adds nothing.
    for (const auto& child : node.children) {
      const HRESULT hr = Walk(*child, world, depth + 1);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }
};

const xfile::TemplateSet& StandardTemplates() {
  // Parsed once, on the first call, and kept for the life of the program, so the returned
  // reference stays valid.
  static const xfile::TemplateSet set = [] {
    xfile::TemplateSet templates;
    (void)xfile::LoadTemplates({reinterpret_cast<const std::uint8_t*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES},
                               templates);
    return templates;
  }();
  return set;
}

}  // namespace

// Parses the file, walks its top objects into one Builder, lays the vertices out in a format
// holding only the parts found, and creates the mesh. Adjacency and materials are built only if
// asked for. The outputs are filled at the very end, so on failure the buffers and the mesh
// pointer stay null and numMaterials is not written.
HRESULT LoadMesh(std::span<const std::uint8_t> file, DWORD options, IDirect3DDevice8* device,
                 ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh) {
  if (adjacency != nullptr) *adjacency = nullptr;
  if (materials != nullptr) *materials = nullptr;
  if (device == nullptr || mesh == nullptr) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  std::shared_ptr<xfile::Document> document;
  HRESULT hr = xfile::LoadDocument(file, StandardTemplates(), document);
  if (FAILED(hr)) return D3DXERR_INVALIDDATA;
  // A document can be returned and still carry an error of its own, so both results are checked.
  if (FAILED(document->error)) return D3DXERR_INVALIDDATA;
  Builder builder(*document);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (const auto& node : document->top) {
    hr = builder.Walk(*node, identity, 0);
    if (FAILED(hr)) return hr;
  }
  // Meshes made up of faces with fewer than three corners count as empty too, since they leave no
  // indices.
  if (builder.meshes == 0 || builder.indices.empty()) return D3DXERR_LOADEDMESHASNODATA;
  // Without 32 bit indices at most 65535 vertices are accepted.
  if (!(options & D3DXMESH_32BIT) && builder.vertices.size() > 0xFFFF) return D3DXERR_INVALIDDATA;

  MeshData data;
  data.fvf = D3DFVF_XYZ | (builder.anyNormals ? D3DFVF_NORMAL : 0) | (builder.anyColors ? D3DFVF_DIFFUSE : 0) |
             (builder.anyCoords ? D3DFVF_TEX1 : 0);
  data.vertexCount = static_cast<DWORD>(builder.vertices.size());
  const UINT stride = VertexStride(data.fvf);
  data.vertices.resize(std::size_t{stride} * data.vertexCount);
  // The writes follow the order of the vertex format: position, normal, colour, coordinates. With
  // all parts present a vertex takes 12 + 12 + 4 + 8 = 36 bytes. The step per part must agree with
  // the flags chosen for data.fvf.
  for (DWORD i = 0; i < data.vertexCount; ++i) {
    const Builder::Vertex& v = builder.vertices[i];
    BYTE* out = data.vertices.data() + std::size_t{stride} * i;
    std::memcpy(out, &v.position, 12);
    out += 12;
    if (builder.anyNormals) std::memcpy(out, &v.normal, 12), out += 12;
    if (builder.anyColors) std::memcpy(out, &v.color, 4), out += 4;
    if (builder.anyCoords) std::memcpy(out, &v.u, 4), std::memcpy(out + 4, &v.v, 4);
  }
  data.indices = std::move(builder.indices);
  data.attributes = std::move(builder.attributes);
  // Must precede both CreateMesh and Adjacency, because sorting renumbers the faces and the
  // neighbours have to match the mesh handed out.
  SortByAttribute(data);

  ID3DXMesh* made = nullptr;
  hr = CreateMesh(device, options, data, made);
  if (FAILED(hr)) return hr;
  ID3DXBuffer* adjacent = nullptr;
  ID3DXBuffer* materialBuffer = nullptr;
  // From here on the mesh exists, so every failure goes through this to release what has been made
  // so far.
  auto fail = [&](HRESULT error) {
    made->Release();
    if (adjacent != nullptr) adjacent->Release();
    if (materialBuffer != nullptr) materialBuffer->Release();
    return error;
  };
  if (adjacency != nullptr) {
    const std::vector<DWORD> table = Adjacency(data, 0);
    hr = D3DXCreateBuffer(static_cast<DWORD>(table.size() * 4), &adjacent);
    if (FAILED(hr)) return fail(hr);
    std::memcpy(adjacent->GetBufferPointer(), table.data(), table.size() * 4);
  }
  if (materials != nullptr) {
    // The records, then the texture names they point at.
    std::size_t size = builder.materials.size() * sizeof(D3DXMATERIAL);
    // The extra byte is the terminating zero: a name of 5 characters takes 6 bytes.
    for (const Material& m : builder.materials) size += m.hasTexture ? m.texture.size() + 1 : 0;
    hr = D3DXCreateBuffer(static_cast<DWORD>(size), &materialBuffer);
    if (FAILED(hr)) return fail(hr);
    auto* records = static_cast<D3DXMATERIAL*>(materialBuffer->GetBufferPointer());
    // Names start right after the last record. The record pointers lead into the same buffer, so
    // they are valid only as long as the caller keeps that buffer.
    char* names = reinterpret_cast<char*>(records + builder.materials.size());
    for (std::size_t i = 0; i < builder.materials.size(); ++i) {
      const Material& m = builder.materials[i];
      records[i].MatD3D = m.material;
      records[i].pTextureFilename = nullptr;
      if (m.hasTexture) {
        std::memcpy(names, m.texture.c_str(), m.texture.size() + 1);
        records[i].pTextureFilename = names;
        names += m.texture.size() + 1;
      }
    }
  }
  if (adjacency != nullptr) *adjacency = adjacent;
  if (materials != nullptr) *materials = materialBuffer;
  if (numMaterials != nullptr) *numMaterials = static_cast<DWORD>(builder.materials.size());
  *mesh = made;
  return D3D_OK;
}

}  // namespace plat::d3dx

HRESULT D3DXLoadMeshFromXInMemory(const BYTE* memory, DWORD size, DWORD options, IDirect3DDevice8* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                  ID3DXMesh** mesh) {
  // A null pointer is accepted with size 0; it is passed on as an empty span, and the parser
  // decides what to make of it.
  if (memory == nullptr && size > 0) return D3DERR_INVALIDCALL;
  return plat::d3dx::LoadMesh({memory, size}, options, device, adjacency, materials, numMaterials, mesh);
}

// Reads the whole file into memory and loads it from there. A file that cannot be opened gives
// D3DXERR_INVALIDDATA, the same code as a malformed one.
HRESULT D3DXLoadMeshFromX(const char* filename, DWORD options, IDirect3DDevice8* device, ID3DXBuffer** adjacency,
                          ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh) {
  if (filename == nullptr) return D3DERR_INVALIDCALL;
  std::ifstream in(filename, std::ios::binary);
  if (!in) return D3DXERR_INVALIDDATA;
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return plat::d3dx::LoadMesh(bytes, options, device, adjacency, materials, numMaterials, mesh);
}
