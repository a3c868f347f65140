// Face and vertex orders, strips, welding, cleaning and validation of meshes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "platform/d3dx/d3dx8mesh.h"
#include "platform/d3dx/mesh_internal.h"

namespace plat::d3dx {
namespace {

// Reorders, strips, welds, cleans and checks triangle meshes held as plain arrays. The D3DX
// functions copy a mesh into a MeshData with ExportMesh, work on that copy, and then write it
// back, build a new mesh from it or fill an index buffer; OptimizeData works on a MeshData its
// caller already holds. Strips feeds the two strip functions, while Fans and ValidAdjacency serve
// both cleaning and validation. Corners are numbered face * 3 + k, and edge k runs from corner k
// to the next, wrapping after the third. No state is kept between calls.
constexpr std::size_t kCacheSize = 16;

// A greedy order of `faces` (indices into data) for a FIFO vertex cache: next is the face with
// most corners in the cache among those touching it, else the first face not yet placed.
std::vector<DWORD> CacheOrder(const MeshData& data, const std::vector<DWORD>& faces) {
  // The positions stored here index `faces`, not the mesh, so `placed` and `best` below are
  // positions too; only the result is turned back into face numbers.
  std::map<DWORD, std::vector<DWORD>> users;  // vertex -> positions in `faces`
  for (DWORD i = 0; i < faces.size(); ++i) {
    for (int k = 0; k < 3; ++k) users[data.indices[faces[i] * 3 + k]].push_back(i);
  }
  std::vector<bool> placed(faces.size(), false);
  std::deque<DWORD> cache;
  std::vector<DWORD> order;
  // Moves forward only: a placed face is never freed again, so the fallback search costs one pass
  // over the faces in total.
  DWORD scan = 0;
  auto inCache = [&](DWORD v) { return std::find(cache.begin(), cache.end(), v) != cache.end(); };
  while (order.size() < faces.size()) {
    DWORD best = D3DX_UNUSED_ADJACENCY;
    int bestScore = 0;
    // Only faces touching a cached vertex are scored, so a candidate has a score of at least 1 and
    // beats the starting bestScore of 0.
    for (DWORD v : cache) {
      for (DWORD candidate : users[v]) {
        if (placed[candidate]) continue;
        int score = 0;
        for (int k = 0; k < 3; ++k) score += inCache(data.indices[faces[candidate] * 3 + k]) ? 1 : 0;
        // Ties go to the lower position, which keeps the result independent of the order in which
        // the cache is walked and close to the incoming face order.
        if (score > bestScore || (score == bestScore && candidate < best)) best = candidate, bestScore = score;
      }
    }
    // Nothing in the cache leads to an unplaced face, as at the very start or when a connected
    // piece is finished. The loop condition guarantees that an unplaced face exists, so the scan
    // below stops in range.
    if (best == D3DX_UNUSED_ADJACENCY) {
      while (placed[scan]) ++scan;
      best = scan;
    }
    placed[best] = true;
    order.push_back(faces[best]);
    for (int k = 0; k < 3; ++k) {
      const DWORD v = data.indices[faces[best] * 3 + k];
      // A hit leaves the vertex where it is in the queue; moving it to the back would model a
      // least-recently-used cache instead of a FIFO.
      if (inCache(v)) continue;
      cache.push_back(v);
      // The seventeenth vertex pushes out the oldest one, so the queue never stays above
      // kCacheSize.
      if (cache.size() > kCacheSize) cache.pop_front();
    }
  }
  return order;
}

// Strips over the faces of one attribute, each starting at a face in the face order and growing
// across edges to unused faces of the right winding.
std::vector<std::vector<DWORD>> Strips(const MeshData& data, DWORD attribId) {
  const DWORD faces = static_cast<DWORD>(data.attributes.size());
  // Edges keep their direction because two neighbours of the same winding run along their common
  // edge in opposite directions. A multimap is needed since several faces may hold the same
  // directed edge.
  std::multimap<std::pair<DWORD, DWORD>, DWORD> byEdge;  // directed edge -> face
  for (DWORD f = 0; f < faces; ++f) {
    if (data.attributes[f] != attribId) continue;
    const DWORD* t = &data.indices[f * 3];
    // Faces repeating a vertex cover no area and would offer edges from a vertex to itself, so
    // they are neither indexed here nor used to start a strip below.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    for (int k = 0; k < 3; ++k) byEdge.emplace(std::make_pair(t[k], t[(k + 1) % 3]), f);
  }
  std::vector<bool> used(faces, false);
  std::vector<std::vector<DWORD>> strips;
  // Taking starts in face order means a strip begins at the lowest face not yet used. Each usable
  // face of the attribute ends up in exactly one strip, since `used` is set as soon as it is
  // taken.
  for (DWORD f = 0; f < faces; ++f) {
    if (data.attributes[f] != attribId || used[f]) continue;
    const DWORD* t = &data.indices[f * 3];
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    used[f] = true;
    std::vector<DWORD> strip = {t[0], t[1], t[2]};
    for (;;) {
      // The next triangle (at place strip.size() - 2) reads (a, b, x) when even, (b, a, x) when odd.
      const std::size_t n = strip.size();
      // Winding alternates along a strip. With strip {0, 1, 2}, n is 3 and the place is 1, so odd:
      // the edge looked for is (2, 1), and a face (2, 1, 3) matches and adds 3. Then n is 4, even,
      // and the edge looked for is (2, 3).
      const bool odd = (n - 2) % 2 == 1;
      const DWORD a = odd ? strip[n - 1] : strip[n - 2];
      const DWORD b = odd ? strip[n - 2] : strip[n - 1];
      DWORD next = D3DX_UNUSED_ADJACENCY, third = 0;
      // Equal keys keep their insertion order, so the first unused match is the lowest numbered
      // face.
      auto [first, last] = byEdge.equal_range({a, b});
      for (auto it = first; it != last; ++it) {
        if (used[it->second]) continue;
        const DWORD* g = &data.indices[it->second * 3];
        for (int k = 0; k < 3; ++k) {
          // The face may store the edge at any of its three rotations; the corner after the edge
          // is the one the strip gains.
          if (g[k] == a && g[(k + 1) % 3] == b) third = g[(k + 2) % 3];
        }
        next = it->second;
        break;
      }
      // The strip grows from its tail only and ends when no unused face continues the last edge. A
      // strip of n indices therefore stands for n - 2 triangles.
      if (next == D3DX_UNUSED_ADJACENCY) break;
      used[next] = true;
      strip.push_back(third);
    }
    strips.push_back(std::move(strip));
  }
  return strips;
}

// Creates an index buffer on the mesh's own device and fills it with `indices`. The index width
// follows the mesh's 32 bit option, not ibOptions, which gives only the pool and the write-only
// usage. On success the caller owns the reference in *buffer.
HRESULT MakeIndexBuffer(ID3DXBaseMesh* mesh, DWORD ibOptions, const std::vector<DWORD>& indices,
                        IDirect3DIndexBuffer8** buffer) {
  IDirect3DDevice8* device = nullptr;
  HRESULT hr = mesh->GetDevice(&device);
  if (FAILED(hr)) return hr;
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  // System memory wins if both pool flags are given; with neither, the buffer goes to the default
  // pool.
  const D3DPOOL pool = (ibOptions & D3DXMESH_IB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
                       : (ibOptions & D3DXMESH_IB_MANAGED) ? D3DPOOL_MANAGED
                                                           : D3DPOOL_DEFAULT;
  const DWORD usage = (ibOptions & D3DXMESH_IB_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0;
  // An empty list still asks for room for one index, so that the buffer size is never 0. Callers
  // learn the real count from their own numIndices.
  const UINT size = static_cast<UINT>(std::max<std::size_t>(1, indices.size()) * (wide ? 4 : 2));
  hr = device->CreateIndexBuffer(size, usage, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool, buffer);
  // GetDevice handed out a reference; it is given back before the result is checked so that
  // neither path leaks it.
  device->Release();
  if (FAILED(hr)) return hr;
  BYTE* bytes = nullptr;
  hr = (*buffer)->Lock(0, 0, &bytes, 0);
  if (FAILED(hr)) {
    (*buffer)->Release();
    *buffer = nullptr;
    return hr;
  }
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (wide) {
      std::memcpy(bytes + i * 4, &indices[i], 4);
    } else {
      // The narrowing loses nothing as long as the indices are below 0x10000, which a mesh with 16
      // bit indices implies.
      const WORD w = static_cast<WORD>(indices[i]);
      std::memcpy(bytes + i * 2, &w, 2);
    }
  }
  (*buffer)->Unlock();
  return D3D_OK;
}

// True if two corners name the same vertex index. Distinct indices at the same position do not
// count.
bool Degenerate(const MeshData& data, DWORD face) {
  const DWORD* t = &data.indices[face * 3];
  return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

// For each face corner, the fan it belongs to around its vertex, through the adjacency: corners
// of one vertex joined across an edge holding that vertex share a fan.
std::vector<DWORD> Fans(const MeshData& data, const DWORD* adjacency) {
  // A union-find over corners. Faces (0, 1, 2) and (2, 1, 3) joined over their common edge give
  // the corners 0 to 5 the fans 0, 4, 3, 3, 4, 5: the two corners on vertex 1 share fan 4 and the
  // two on vertex 2 share fan 3.
  const std::size_t corners = data.indices.size();
  std::vector<DWORD> parent(corners);
  for (std::size_t i = 0; i < corners; ++i) parent[i] = static_cast<DWORD>(i);
  // Finds the root corner of a set and shortens the path on the way, so that long chains of joined
  // corners stay cheap to follow.
  auto find = [&](DWORD c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
  };
  const DWORD faces = static_cast<DWORD>(corners / 3);
  for (DWORD f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const DWORD g = adjacency[f * 3 + k];
      // D3DX_UNUSED_ADJACENCY is above any face number, so this one test skips open edges as well
      // as numbers out of range.
      if (g >= faces) continue;
      // Edge k holds corners k and k + 1 of f; join each with the corner of g on the same vertex.
      for (int side = 0; side < 2; ++side) {
        const DWORD v = data.indices[f * 3 + (k + side) % 3];
        // The join goes by vertex index. A neighbour that meets the edge with other vertices at
        // the same place has no matching corner and joins nothing.
        for (int j = 0; j < 3; ++j) {
          if (data.indices[g * 3 + j] == v) parent[find(f * 3 + (k + side) % 3)] = find(g * 3 + j);
        }
      }
    }
  }
  std::vector<DWORD> fan(corners);
  // The root corner serves as the fan's number. Joins happen only between corners of one vertex,
  // so a fan number never covers two vertices.
  for (std::size_t i = 0; i < corners; ++i) fan[i] = find(static_cast<DWORD>(i));
  return fan;
}

// Checks that each neighbour is a real face other than the face itself and names the face back in
// one of its three slots. Which slot it is, and whether the two faces really share an edge, is not
// compared. Needs three entries per face.
bool ValidAdjacency(const DWORD* adjacency, DWORD faces) {
  for (DWORD f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const DWORD g = adjacency[f * 3 + k];
      if (g == D3DX_UNUSED_ADJACENCY) continue;
      if (g >= faces || g == f) return false;
      if (adjacency[g * 3] != f && adjacency[g * 3 + 1] != f && adjacency[g * 3 + 2] != f) return false;
    }
  }
  return true;
}

}  // namespace

// First fixes the face order, then renumbers the vertices by first use in that order, and rebuilds
// the table last. Both order vectors are replaced, whatever they held before.
void OptimizeData(MeshData& data, DWORD flags, std::vector<DWORD>& faceOrder, std::vector<DWORD>& vertexOrder) {
  const DWORD faces = static_cast<DWORD>(data.attributes.size());
  std::vector<DWORD> order(faces);
  for (DWORD i = 0; i < faces; ++i) order[i] = i;
  // Grouping by attribute comes first whatever the flags, as the table needs the faces of an
  // attribute side by side. A stable sort keeps the existing order within a group.
  std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return data.attributes[a] < data.attributes[b]; });
  if (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) {
    std::vector<DWORD> cached;
    // Each run of equal attributes is ordered separately, so cache ordering cannot mix faces of
    // different attributes. Both flags lead to the same ordering.
    for (std::size_t start = 0; start < order.size();) {
      std::size_t end = start;
      while (end < order.size() && data.attributes[order[end]] == data.attributes[order[start]]) ++end;
      const std::vector<DWORD> group(order.begin() + start, order.begin() + end);
      const std::vector<DWORD> sorted = CacheOrder(data, group);
      cached.insert(cached.end(), sorted.begin(), sorted.end());
      start = end;
    }
    order = std::move(cached);
  }
  std::vector<DWORD> indices(std::size_t{faces} * 3), attributes(faces);
  for (DWORD i = 0; i < faces; ++i) {
    attributes[i] = data.attributes[order[i]];
    for (int k = 0; k < 3; ++k) indices[i * 3 + k] = data.indices[order[i] * 3 + k];
  }
  faceOrder = order;
  vertexOrder.resize(data.vertexCount);
  // With D3DXMESHOPT_IGNOREVERTS this identity order is the result, and vertices and indices keep
  // their numbers.
  for (DWORD v = 0; v < data.vertexCount; ++v) vertexOrder[v] = v;
  if (!(flags & D3DXMESHOPT_IGNOREVERTS)) {
    // Maps old vertex to new, the reverse of vertexOrder. With six vertices and indices 5, 2, 5
    // the indices become 0, 1, 0 and vertexOrder starts 5, 2.
    std::vector<DWORD> newIndex(data.vertexCount, D3DX_UNUSED_ADJACENCY);
    vertexOrder.clear();
    for (DWORD& index : indices) {
      // An index past the vertices is passed through unchanged, as it has no slot in newIndex.
      if (index >= data.vertexCount) continue;
      if (newIndex[index] == D3DX_UNUSED_ADJACENCY) {
        newIndex[index] = static_cast<DWORD>(vertexOrder.size());
        vertexOrder.push_back(index);
      }
      index = newIndex[index];
    }
    // Unused vertices go to the end in their old order, so the count stays as it was; in the
    // example above vertexOrder becomes 5, 2, 0, 1, 3, 4. With D3DXMESHOPT_COMPACT they are
    // dropped and vertexCount shrinks.
    if (!(flags & D3DXMESHOPT_COMPACT)) {
      for (DWORD v = 0; v < data.vertexCount; ++v) {
        if (newIndex[v] == D3DX_UNUSED_ADJACENCY) vertexOrder.push_back(v);
      }
    }
    const UINT stride = VertexStride(data.fvf);
    std::vector<BYTE> vertices(vertexOrder.size() * stride);
    for (std::size_t v = 0; v < vertexOrder.size(); ++v) {
      // Gathers into a fresh array, since copying in place would overwrite vertices still to be
      // read.
      std::memcpy(&vertices[v * stride], &data.vertices[std::size_t{vertexOrder[v]} * stride], stride);
    }
    data.vertices = std::move(vertices);
    data.vertexCount = static_cast<DWORD>(vertexOrder.size());
  }
  data.indices = std::move(indices);
  data.attributes = std::move(attributes);
  // Has to come after the new arrays are in place, because the table describes the sorted faces
  // and the renumbered vertices.
  BuildTable(data);
}

}  // namespace plat::d3dx

using plat::d3dx::MeshData;

// Links the strips of one attribute into a single strip with triangles of no area between them. An
// attribute without usable faces succeeds with a count of 0. The mesh itself is not changed.
HRESULT D3DXConvertMeshSubsetToSingleStrip(ID3DXBaseMesh* mesh, DWORD attribId, DWORD ibOptions,
                                           IDirect3DIndexBuffer8** indexBuffer, DWORD* numIndices) {
  if (mesh == nullptr || indexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  std::vector<DWORD> joined;
  for (const auto& strip : plat::d3dx::Strips(data, attribId)) {
    if (!joined.empty()) {
      // Degenerate joins; one more when the next strip would start at an odd place.
      joined.push_back(joined.back());
      joined.push_back(strip.front());
      // Strips {0, 1, 2} and {4, 5, 6} join as 0 1 2 2 4 4 4 5 6: after 2 and 4 the size is 5, so
      // another 4 moves the second strip to place 6. An odd start would flip the winding of that
      // whole strip.
      if (joined.size() % 2 == 1) joined.push_back(strip.front());
    }
    joined.insert(joined.end(), strip.begin(), strip.end());
  }
  hr = plat::d3dx::MakeIndexBuffer(mesh, ibOptions, joined, indexBuffer);
  if (FAILED(hr)) return hr;
  if (numIndices != nullptr) *numIndices = static_cast<DWORD>(joined.size());
  return D3D_OK;
}

// Stores the strips one after another in a single index buffer, without joins, so the lengths are
// needed to tell where each begins. The counts and the length buffer are handed out only after
// everything has succeeded.
HRESULT D3DXConvertMeshSubsetToStrips(ID3DXBaseMesh* mesh, DWORD attribId, DWORD ibOptions,
                                      IDirect3DIndexBuffer8** indexBuffer, DWORD* numIndices,
                                      ID3DXBuffer** stripLengths, DWORD* numStrips) {
  if (stripLengths != nullptr) *stripLengths = nullptr;
  if (mesh == nullptr || indexBuffer == nullptr) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  std::vector<DWORD> all, lengths;
  for (const auto& strip : plat::d3dx::Strips(data, attribId)) {
    all.insert(all.end(), strip.begin(), strip.end());
    // Lengths are counted in triangles: a strip of 5 indices is stored as 3. The next strip starts
    // length + 2 indices further on.
    lengths.push_back(static_cast<DWORD>(strip.size() - 2));
  }
  ID3DXBuffer* lengthBuffer = nullptr;
  if (stripLengths != nullptr) {
    hr = D3DXCreateBuffer(static_cast<DWORD>(lengths.size() * 4), &lengthBuffer);
    if (FAILED(hr)) return hr;
    if (!lengths.empty()) std::memcpy(lengthBuffer->GetBufferPointer(), lengths.data(), lengths.size() * 4);
  }
  hr = plat::d3dx::MakeIndexBuffer(mesh, ibOptions, all, indexBuffer);
  if (FAILED(hr)) {
    // The length buffer has not reached the caller yet, so it must be released here.
    if (lengthBuffer != nullptr) lengthBuffer->Release();
    return hr;
  }
  if (numIndices != nullptr) *numIndices = static_cast<DWORD>(all.size());
  if (numStrips != nullptr) *numStrips = static_cast<DWORD>(lengths.size());
  if (stripLengths != nullptr) *stripLengths = lengthBuffer;
  return D3D_OK;
}

// Merges vertices whose parts agree within the epsilons, drops those no face uses and writes the
// result back into the same mesh. Faces keep their number and order. adjacencyOut and faceRemap
// are caller arrays, with three entries and one entry per face.
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, const D3DXWELDEPSILONS* epsilons, const DWORD*, DWORD* adjacencyOut,
                         DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
  if (vertexRemap != nullptr) *vertexRemap = nullptr;
  if (mesh == nullptr) return D3DERR_INVALIDCALL;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  const D3DXWELDEPSILONS zero;
  const D3DXWELDEPSILONS& eps = epsilons != nullptr ? *epsilons : zero;
  const UINT stride = plat::d3dx::VertexStride(data.fvf);
  const DWORD fvf = data.fvf;
  auto floatsNear = [](const BYTE* a, const BYTE* b, int count, float e) {
    for (int i = 0; i < count; ++i) {
      float x, y;
      std::memcpy(&x, a + i * 4, 4);
      std::memcpy(&y, b + i * 4, 4);
      // Negated so that a NaN difference, which fails the comparison, counts as not near.
      if (!(std::fabs(x - y) <= e)) return false;
    }
    return true;
  };
  auto colourNear = [](const BYTE* a, const BYTE* b, float e) {
    for (int i = 0; i < 4; ++i) {
      // The epsilon is a fraction of the full byte range and is cut to a whole step: 0.01 gives
      // 2.55, so channels may differ by 2.
      if (std::abs(int{a[i]} - int{b[i]}) > static_cast<int>(e * 255.0f)) return false;
    }
    return true;
  };
  // The parts in order, with the floats each holds and its epsilon (colours compared per byte).
  struct Part {
    UINT offset;
    int floats;  // 0 for a colour
    float epsilon;
  };
  std::vector<Part> parts;
  UINT at = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  parts.push_back({0, 3, eps.Position});
  at = 12;
  if (position == D3DFVF_XYZRHW) parts.push_back({12, 1, eps.Position}), at = 16;
  if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
    // The blend formats are two apart, so D3DFVF_XYZB3 gives 3 weights and the next part starts at
    // 12 + 12 = 24.
    const int blends = static_cast<int>((position - D3DFVF_XYZB1) / 2 + 1);
    parts.push_back({12, blends, eps.BlendWeights});
    at = 12 + blends * 4;
  }
  // From here on the parts must be added in the order a flexible vertex format lays them out, as
  // `at` is a running offset and a part out of place would shift the ones after it.
  if (fvf & D3DFVF_NORMAL) parts.push_back({at, 3, eps.Normal}), at += 12;
  if (fvf & D3DFVF_PSIZE) parts.push_back({at, 1, eps.PSize}), at += 4;
  if (fvf & D3DFVF_DIFFUSE) parts.push_back({at, 0, eps.Diffuse}), at += 4;
  if (fvf & D3DFVF_SPECULAR) parts.push_back({at, 0, eps.Specular}), at += 4;
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (DWORD i = 0; i < sets && i < 8; ++i) {
    // Indexed by the two format bits of a texture set; the value 0 stands for the usual two
    // floats, and 3 for one.
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    const int floats = kFloats[(fvf >> (16 + i * 2)) & 3];
    parts.push_back({at, floats, eps.Texcoord[i]});
    at += floats * 4;
  }
  auto same = [&](DWORD a, DWORD b) {
    const BYTE* va = &data.vertices[std::size_t{a} * stride];
    const BYTE* vb = &data.vertices[std::size_t{b} * stride];
    for (const Part& p : parts) {
      if (p.floats == 0 ? !colourNear(va + p.offset, vb + p.offset, p.epsilon)
                        : !floatsNear(va + p.offset, vb + p.offset, p.floats, p.epsilon)) {
        return false;
      }
    }
    return true;
  };
  // Candidates sorted by x; each vertex joins the first earlier vertex within reach.
  std::vector<DWORD> order(data.vertexCount);
  for (DWORD v = 0; v < data.vertexCount; ++v) order[v] = v;
  auto x = [&](DWORD v) { return plat::d3dx::Position(data, v).x; };
  // Sorting by x lets the search below stop early instead of comparing every pair of vertices.
  std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return x(a) < x(b); });
  std::vector<DWORD> target(data.vertexCount);
  for (DWORD v = 0; v < data.vertexCount; ++v) target[v] = v;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const DWORD v = order[i];
    // A NaN position can match nothing, so the vertex stays its own target.
    if (std::isnan(x(v))) continue;
    // Walks back through the sorted order until x alone is out of reach; vertices before that
    // point are at least as far away.
    for (std::size_t j = i; j-- > 0 && x(v) - x(order[j]) <= eps.Position;) {
      const DWORD u = order[j];
      // Only a vertex that stands for itself may be joined. Targets therefore never form chains,
      // and the single lookup that fills newIndex afterwards is enough.
      if (target[u] == u && u < v && same(u, v)) {
        target[v] = std::min(target[v], u);
      }
    }
  }
  // With targets 0, 1, 0, 3 the kept vertices are 0, 1, 3 and newIndex becomes 0, 1, 0, 2.
  std::vector<DWORD> newIndex(data.vertexCount), kept;
  for (DWORD v = 0; v < data.vertexCount; ++v) {
    if (target[v] == v) {
      newIndex[v] = static_cast<DWORD>(kept.size());
      kept.push_back(v);
    }
  }
  for (DWORD v = 0; v < data.vertexCount; ++v) newIndex[v] = newIndex[target[v]];
  // Drop vertices no face uses after the merge.
  std::vector<bool> usedNew(kept.size(), false);
  for (DWORD& index : data.indices) {
    if (index < data.vertexCount) index = newIndex[index], usedNew[index] = true;
  }
  // A second renumbering closes the gaps. If no face uses kept vertex 1 in that example, finalKept
  // is 0, 3 and compact sends 0 to 0 and 2 to 1.
  std::vector<DWORD> compact(kept.size(), 0), finalKept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (usedNew[i]) compact[i] = static_cast<DWORD>(finalKept.size()), finalKept.push_back(kept[i]);
  }
  for (DWORD& index : data.indices) index = compact[index];
  std::vector<BYTE> vertices(finalKept.size() * stride);
  for (std::size_t i = 0; i < finalKept.size(); ++i) {
    std::memcpy(&vertices[i * stride], &data.vertices[std::size_t{finalKept[i]} * stride], stride);
  }
  data.vertices = std::move(vertices);
  data.vertexCount = static_cast<DWORD>(finalKept.size());
  plat::d3dx::BuildTable(data);
  ID3DXBuffer* remap = nullptr;
  if (vertexRemap != nullptr) {
    // Made before the mesh is written, so that a failed allocation leaves the mesh as it was. It
    // holds the old vertex number for each new one.
    hr = D3DXCreateBuffer(static_cast<DWORD>(finalKept.size() * 4), &remap);
    if (FAILED(hr)) return hr;
    if (!finalKept.empty()) std::memcpy(remap->GetBufferPointer(), finalKept.data(), finalKept.size() * 4);
  }
  hr = plat::d3dx::ImportMesh(mesh, data);
  if (FAILED(hr)) {
    if (remap != nullptr) remap->Release();
    return hr;
  }
  if (adjacencyOut != nullptr) {
    // Computed from the welded data, so the neighbours reflect the merged mesh.
    const std::vector<DWORD> adjacency = plat::d3dx::Adjacency(data, 0);
    std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
  }
  if (faceRemap != nullptr) {
    // Welding removes no faces, so the face map is the identity.
    for (DWORD f = 0; f < data.indices.size() / 3; ++f) faceRemap[f] = f;
  }
  if (vertexRemap != nullptr) *vertexRemap = remap;
  return D3D_OK;
}

// Builds a new mesh without faces that repeat a vertex and without vertices shared by separate
// fans; the input mesh is left alone. Bad indices or adjacency are refused with
// D3DXERR_INVALIDMESH, not repaired.
HRESULT D3DXCleanMesh(ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut, DWORD* adjacencyOut,
                      ID3DXBuffer** errorsAndWarnings) {
  if (errorsAndWarnings != nullptr) *errorsAndWarnings = nullptr;
  if (meshIn == nullptr || adjacencyIn == nullptr || meshOut == nullptr) return D3DERR_INVALIDCALL;
  *meshOut = nullptr;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(meshIn, data);
  if (FAILED(hr)) return hr;
  const DWORD faces = static_cast<DWORD>(data.indices.size() / 3);
  // Checked first because the vertex copies below index the vertex bytes with these values.
  for (DWORD index : data.indices) {
    if (index >= data.vertexCount) return D3DXERR_INVALIDMESH;
  }
  if (!plat::d3dx::ValidAdjacency(adjacencyIn, faces)) return D3DXERR_INVALIDMESH;
  // Drop faces repeating a vertex; the adjacency follows the faces kept.
  std::vector<DWORD> newFace(faces, D3DX_UNUSED_ADJACENCY), kept;
  for (DWORD f = 0; f < faces; ++f) {
    // If face 1 of three is dropped, newFace reads 0, unused, 1 and kept reads 0, 2.
    if (!plat::d3dx::Degenerate(data, f)) newFace[f] = static_cast<DWORD>(kept.size()), kept.push_back(f);
  }
  MeshData clean = data;
  clean.indices.clear();
  clean.attributes.clear();
  std::vector<DWORD> adjacency;
  for (DWORD f : kept) {
    for (int k = 0; k < 3; ++k) {
      clean.indices.push_back(data.indices[f * 3 + k]);
      const DWORD g = adjacencyIn[f * 3 + k];
      // A neighbour that was dropped has the unused value in newFace, so its edge becomes open
      // without a separate test.
      adjacency.push_back(g < faces ? newFace[g] : D3DX_UNUSED_ADJACENCY);
    }
    clean.attributes.push_back(data.attributes[f]);
  }
  // Split bow ties: every fan of a vertex after its first gets its own copy of the vertex.
  const std::vector<DWORD> fans = plat::d3dx::Fans(clean, adjacency.data());
  const UINT stride = plat::d3dx::VertexStride(clean.fvf);
  std::map<DWORD, DWORD> firstFan;   // vertex -> fan that keeps it
  // The fan number alone is a sufficient key, since a fan belongs to one vertex.
  std::map<DWORD, DWORD> copyOfFan;  // fan -> new vertex
  for (std::size_t c = 0; c < clean.indices.size(); ++c) {
    const DWORD v = clean.indices[c];
    auto [it, inserted] = firstFan.emplace(v, fans[c]);
    // The first fan met keeps the original vertex, and corners of that fan need no change.
    if (inserted || it->second == fans[c]) continue;
    // The number offered is the one the next appended vertex will get; later corners of the same
    // fan find the entry and reuse the copy.
    auto [copy, made] = copyOfFan.emplace(fans[c], clean.vertexCount);
    if (made) {
      // Copies out of `data`, which does not change, because inserting a vector's own elements
      // into itself is not allowed.
      clean.vertices.insert(clean.vertices.end(), data.vertices.begin() + std::size_t{v} * stride,
                            data.vertices.begin() + std::size_t{v + 1} * stride);
      ++clean.vertexCount;
    }
    clean.indices[c] = copy->second;
  }
  plat::d3dx::BuildTable(clean);
  // Splitting may have added vertices. 16 bit indices reach 0 to 0xFFFF, so exactly 0x10000
  // vertices still fit.
  if (!(meshIn->GetOptions() & D3DXMESH_32BIT) && clean.vertexCount > 0x10000) return D3DXERR_INVALIDMESH;
  IDirect3DDevice8* device = nullptr;
  hr = meshIn->GetDevice(&device);
  if (FAILED(hr)) return hr;
  ID3DXMesh* made = nullptr;
  hr = plat::d3dx::CreateMesh(device, meshIn->GetOptions(), clean, made);
  device->Release();
  if (FAILED(hr)) return hr;
  if (adjacencyOut != nullptr) {
    // May be the array read above: written only now. Faces dropped leave their slots untouched.
    std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
  }
  *meshOut = made;
  return D3D_OK;
}

// Runs the same tests as D3DXCleanMesh but reports D3DXERR_INVALIDMESH where cleaning would drop a
// face or split a vertex. The verdict is in the return value alone; errorsAndWarnings stays null.
HRESULT D3DXValidMesh(ID3DXMesh* mesh, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings) {
  if (errorsAndWarnings != nullptr) *errorsAndWarnings = nullptr;
  if (mesh == nullptr || adjacency == nullptr) return D3DERR_INVALIDCALL;
  MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  const DWORD faces = static_cast<DWORD>(data.indices.size() / 3);
  // Must precede the other tests, as it is the cheapest and makes the vertex numbers meaningful
  // for them.
  for (DWORD index : data.indices) {
    if (index >= data.vertexCount) return D3DXERR_INVALIDMESH;
  }
  for (DWORD f = 0; f < faces; ++f) {
    if (plat::d3dx::Degenerate(data, f)) return D3DXERR_INVALIDMESH;
  }
  if (!plat::d3dx::ValidAdjacency(adjacency, faces)) return D3DXERR_INVALIDMESH;
  const std::vector<DWORD> fans = plat::d3dx::Fans(data, adjacency);
  std::map<DWORD, DWORD> fanOf;
  for (std::size_t c = 0; c < data.indices.size(); ++c) {
    auto [it, inserted] = fanOf.emplace(data.indices[c], fans[c]);
    // Two fans on one vertex are a bow tie: faces that meet at the vertex but are not linked
    // through edges around it.
    if (!inserted && it->second != fans[c]) return D3DXERR_INVALIDMESH;
  }
  return D3D_OK;
}
