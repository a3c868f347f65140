// Progressive meshes: quadric-error edge collapses recorded as a vertex order.
#include <algorithm>
#include <array>
#include <map>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <queue>
#include <set>
#include <vector>

#include "platform/d3dx/d3dx8mesh.h"
#include "platform/d3dx/mesh_internal.h"

namespace plat::d3dx {
namespace {

using Quadric = std::array<double, 10>;  // symmetric 4x4: a2 ab ac ad b2 bc bd c2 cd d2

// Adds w times the outer product of (a, b, c, d) with itself, storing the upper triangle row by
// row. Summed quadrics then measure the weighted squared distance to all their planes at once,
// provided (a, b, c) has unit length.
void AddPlane(Quadric& q, double a, double b, double c, double d, double w) {
  const double p[4] = {a, b, c, d};
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = i; j < 4; ++j) q[k++] += w * p[i] * p[j];
  }
}

// Evaluates the quadric at (x, y, z, 1); the terms off the diagonal are stored once and so count
// twice. For the plane z = 0 with weight 2 only q[7] is set, and a point at z = 3 costs 2 * 9 =
// 18.
double Error(const Quadric& q, const D3DXVECTOR3& v) {
  const double x = v.x, y = v.y, z = v.z;
  return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
         2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

// The result is not normalised: its direction follows the winding, its length is twice the
// triangle's area, and it is zero for a triangle without area.
D3DXVECTOR3 FaceNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  const D3DXVECTOR3 e1 = b - a, e2 = c - a;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &e1, &e2);
  return n;
}

// The full mesh (vertices in progressive order, faces as at the maximum) and, for each vertex at
// or above the minimum, the vertex it collapses into.
struct Progression {
  MeshData full;
  // Entries from minVertices up are lower than their own index; those below it are 0 and are not
  // followed at a valid level.
  std::vector<DWORD> target;
  DWORD minVertices = 0;
  DWORD maxVertices = 0;
};

// Walks down the collapse chain until the vertex exists at level n. With target[6] = 5, target[5]
// = 2 and n = 4, vertex 6 goes through 5 to 2. It ends because each step lowers v.
DWORD Follow(const Progression& p, DWORD v, DWORD n) {
  while (v >= n && p.target[v] < v) v = p.target[v];
  return v;
}

// The mesh at `n` vertices: faces mapped, collapsed ones left out, order and attributes kept.
MeshData Level(const Progression& p, DWORD n) {
  // Only indices, attributes and the table are filled. Vertices need no copy, because a level uses
  // the first n vertices of the full mesh and Follow returns indices below n.
  MeshData level;
  level.fvf = p.full.fvf;
  level.vertexCount = n;
  const std::size_t faces = p.full.attributes.size();
  for (std::size_t f = 0; f < faces; ++f) {
    const DWORD a = Follow(p, p.full.indices[f * 3], n), b = Follow(p, p.full.indices[f * 3 + 1], n),
                c = Follow(p, p.full.indices[f * 3 + 2], n);
    if (a == b || b == c || a == c) continue;
    level.indices.insert(level.indices.end(), {a, b, c});
    level.attributes.push_back(p.full.attributes[f]);
  }
  BuildTable(level);
  return level;
}

// Repeatedly collapses the cheapest valid edge, moving one end onto the other, then renumbers
// vertices so that each level is a prefix of the array. `minValue` counts faces when `byFaces` is
// set and vertices otherwise. Indices must already be below the vertex count, since they are used
// as subscripts unchecked.
HRESULT Simplify(const MeshData& mesh, DWORD minValue, bool byFaces, Progression& out) {
  const DWORD count = mesh.vertexCount;
  const std::size_t faceCount = mesh.indices.size() / 3;
  std::vector<D3DXVECTOR3> position(count);
  for (DWORD v = 0; v < count; ++v) position[v] = Position(mesh, v);
  std::vector<std::array<DWORD, 3>> faces(faceCount);
  std::vector<bool> faceAlive(faceCount, true);
  // The live faces around each vertex; the collapse loop must keep this in step with `faces` and
  // `faceAlive`.
  std::vector<std::set<DWORD>> facesOf(count);
  std::vector<Quadric> quadric(count, Quadric{});
  // Counts the faces on each edge by vertex index. Vertices that share a position but not an index
  // are separate here, so a seam between them counts as a boundary.
  std::map<std::pair<DWORD, DWORD>, int> edgeUse;
  for (std::size_t f = 0; f < faceCount; ++f) {
    for (int k = 0; k < 3; ++k) faces[f][k] = mesh.indices[f * 3 + k];
    const auto& t = faces[f];
    // A face that repeats a vertex has no area and takes no part in the collapses.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
      faceAlive[f] = false;
      continue;
    }
    for (int k = 0; k < 3; ++k) facesOf[t[k]].insert(static_cast<DWORD>(f));
    D3DXVECTOR3 n = FaceNormal(position[t[0]], position[t[1]], position[t[2]]);
    const float area = D3DXVec3Length(&n);
    // A face without area has no plane to add, and dividing by its length would fail, but it stays
    // alive and linked to its vertices.
    if (area > 0) {
      n = n / area;
      const double d = -(n.x * position[t[0]].x + n.y * position[t[0]].y + n.z * position[t[0]].z);
      // Weighting by area lets large faces resist change more than slivers.
      for (int k = 0; k < 3; ++k) AddPlane(quadric[t[k]], n.x, n.y, n.z, d, area);
    }
    for (int k = 0; k < 3; ++k) {
      // The smaller index goes first, so neighbouring faces that run along the edge in opposite
      // directions count under the same key.
      const DWORD a = std::min(t[k], t[(k + 1) % 3]), b = std::max(t[k], t[(k + 1) % 3]);
      ++edgeUse[{a, b}];
    }
  }
  // Boundary edges hold their place through planes along them, at right angles to the face.
  for (std::size_t f = 0; f < faceCount; ++f) {
    if (!faceAlive[f]) continue;
    const auto& t = faces[f];
    D3DXVECTOR3 n = FaceNormal(position[t[0]], position[t[1]], position[t[2]]);
    for (int k = 0; k < 3; ++k) {
      const DWORD a = t[k], b = t[(k + 1) % 3];
      // An edge with a single face is a boundary. Without the extra planes, sliding its vertices
      // inward across a flat surface would cost nothing.
      if (edgeUse[{std::min(a, b), std::max(a, b)}] != 1) continue;
      const D3DXVECTOR3 edge = position[b] - position[a];
      D3DXVECTOR3 side;
      D3DXVec3Cross(&side, &edge, &n);
      const float length = D3DXVec3Length(&side);
      // Written as a negated test so that a NaN length is skipped too.
      if (!(length > 0)) continue;
      side = side / length;
      const double d = -(side.x * position[a].x + side.y * position[a].y + side.z * position[a].z);
      // The squared length scales like the face areas, so the balance between the two does not
      // depend on the size of the model. An edge of length 2 weighs 4000.
      const double weight = 1000.0 * D3DXVec3Length(&edge) * D3DXVec3Length(&edge);
      AddPlane(quadric[a], side.x, side.y, side.z, d, weight);
      AddPlane(quadric[b], side.x, side.y, side.z, d, weight);
    }
  }

  std::vector<bool> alive(count, false);
  DWORD aliveCount = 0;
  std::size_t aliveFaces = 0;
  // Vertices without a live face are never alive, so they enter neither the survivors nor the
  // removed list and are absent from the result.
  for (DWORD v = 0; v < count; ++v) alive[v] = !facesOf[v].empty(), aliveCount += alive[v];
  for (bool a : faceAlive) aliveFaces += a;
  // Raised when a collapse touches a vertex. The queue cannot drop entries from its middle, so
  // each candidate carries the stamps it was computed with and is discarded later if they differ.
  std::vector<std::uint32_t> stamp(count, 0);

  auto valid = [&](DWORD u, DWORD v) {
    // Every face of u without v keeps its side with v in u's place.
    std::size_t remaining = 0;
    for (DWORD f : facesOf[u]) {
      const auto& t = faces[f];
      // Faces holding both ends disappear in the collapse, so their orientation does not matter.
      if (t[0] == v || t[1] == v || t[2] == v) continue;
      ++remaining;
      D3DXVECTOR3 p[3], q[3];
      for (int k = 0; k < 3; ++k) p[k] = position[t[k]], q[k] = t[k] == u ? position[v] : position[t[k]];
      const D3DXVECTOR3 before = FaceNormal(p[0], p[1], p[2]), after = FaceNormal(q[0], q[1], q[2]);
      // Rejects a face that would flip or lose its area. One that had no area before gives 0 as
      // well and blocks the move.
      if (!(D3DXVec3Dot(&before, &after) > 0)) return false;
    }
    // If all faces of u would go, some other face must be left, so the mesh never loses its last
    // one.
    return remaining > 0 || aliveFaces > facesOf[u].size();
  };
  struct Candidate {
    double cost;
    DWORD u, v;
    std::uint32_t su, sv;
    // Equal costs are ordered by vertex index, so the result does not depend on how the heap
    // arranges ties. Used with std::greater, this puts the cheapest candidate on top.
    bool operator>(const Candidate& o) const {
      return cost > o.cost || (cost == o.cost && (u > o.u || (u == o.u && v > o.v)));
    }
  };
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  // Queues the collapse of u into each neighbour. The cost is the combined quadric at the
  // neighbour's own position, since no new vertex is ever made.
  auto push = [&](DWORD u) {
    std::set<DWORD> around;
    for (DWORD f : facesOf[u]) {
      for (DWORD w : faces[f]) {
        if (w != u) around.insert(w);
      }
    }
    for (DWORD w : around) {
      Quadric q = quadric[u];
      for (int i = 0; i < 10; ++i) q[i] += quadric[w][i];
      queue.push({Error(q, position[w]), u, w, stamp[u], stamp[w]});
    }
  };
  for (DWORD v = 0; v < count; ++v) {
    if (alive[v]) push(v);
  }
  std::vector<DWORD> removed, into(count, 0);
  const DWORD floor = std::max<DWORD>(1, byFaces ? 1 : minValue);
  // The queue may run dry first, when no valid collapse is left, so the requested minimum is a
  // goal and not a guarantee.
  while (!queue.empty() && aliveCount > floor && !(byFaces && aliveFaces <= minValue)) {
    const Candidate c = queue.top();
    queue.pop();
    if (!alive[c.u] || !alive[c.v] || stamp[c.u] != c.su || stamp[c.v] != c.sv) continue;
    // A rejected candidate is not kept; the pair is considered again only if a later collapse
    // nearby queues it anew.
    if (!valid(c.u, c.v)) continue;
    // Collapse u into v.
    std::set<DWORD> touched;
    // Loops over a copy, because erasing a dying face also changes the set of c.u itself.
    for (DWORD f : std::vector<DWORD>(facesOf[c.u].begin(), facesOf[c.u].end())) {
      auto& t = faces[f];
      if (t[0] == c.v || t[1] == c.v || t[2] == c.v) {
        faceAlive[f] = false;
        --aliveFaces;
        for (DWORD w : t) {
          facesOf[w].erase(f);
          touched.insert(w);
        }
      } else {
        // The face survives with v in place of u, and its corners are noted after the swap, so v
        // is among them.
        for (DWORD& w : t) {
          if (w == c.u) w = c.v;
          touched.insert(w);
        }
        facesOf[c.v].insert(f);
      }
    }
    facesOf[c.u].clear();
    alive[c.u] = false;
    --aliveCount;
    // v takes over the planes of u, so error keeps building up over successive collapses.
    for (int i = 0; i < 10; ++i) quadric[c.v][i] += quadric[c.u][i];
    removed.push_back(c.u);
    into[c.u] = c.v;
    // The corners of dying faces include u, which is gone and must not be handled as a neighbour.
    touched.erase(c.u);
    for (DWORD w : touched) {
      // A vertex that lost its last face leaves together with u, so one step can remove several
      // vertices.
      if (facesOf[w].empty() && alive[w]) alive[w] = false, --aliveCount, removed.push_back(w), into[w] = c.v;
      ++stamp[w];
    }
    // A separate loop, because push records the stamps of neighbours too; all of them must be
    // raised first or fresh candidates would be stale at once.
    for (DWORD w : touched) {
      if (alive[w]) push(w);
    }
  }
  // New order: survivors, then the removed in reverse order of removal; unused vertices last.
  std::vector<DWORD> order;
  for (DWORD v = 0; v < count; ++v) {
    if (alive[v]) order.push_back(v);
  }
  const DWORD minimum = static_cast<DWORD>(order.size());
  // The last vertex removed comes first after the survivors, so raising the level by one undoes
  // the latest removal. Survivors 0 and 1 with removals 7, then 3, give the order 0, 1, 3, 7.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) order.push_back(*it);
  const DWORD maximum = static_cast<DWORD>(order.size());
  std::vector<DWORD> newIndex(count, D3DX_UNUSED_ADJACENCY);
  for (DWORD i = 0; i < order.size(); ++i) newIndex[order[i]] = i;
  const UINT stride = VertexStride(mesh.fvf);
  out.full.fvf = mesh.fvf;
  out.full.vertexCount = maximum;
  out.full.vertices.resize(std::size_t{maximum} * stride);
  for (DWORD i = 0; i < maximum; ++i) {
    std::memcpy(&out.full.vertices[std::size_t{i} * stride], &mesh.vertices[std::size_t{order[i]} * stride], stride);
  }
  out.full.indices.clear();
  out.full.attributes.clear();
  for (std::size_t f = 0; f < faceCount; ++f) {
    // Reads the indices of the input mesh, because the collapse loop has rewritten `faces`.
    const DWORD* t = &mesh.indices[f * 3];
    // Only such faces can refer to a vertex without a new index, so skipping them keeps the unused
    // marker out of the index list.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    out.full.indices.insert(out.full.indices.end(), {newIndex[t[0]], newIndex[t[1]], newIndex[t[2]]});
    out.full.attributes.push_back(mesh.attributes[f]);
  }
  BuildTable(out.full);
  out.target.assign(maximum, 0);
  for (DWORD i = minimum; i < maximum; ++i) out.target[i] = newIndex[into[order[i]]];
  // When the last faces of a separate part collapse, the vertices left without faces (the one
  // collapsed into among them) may be recorded as going into themselves or into a later-removed
  // vertex of the same step. Every target must lie below its vertex, or following the targets
  // never ends; the part has no faces left, so any earlier vertex keeps its faces degenerate.
  for (DWORD i = minimum; i < maximum; ++i) {
    if (out.target[i] >= i) out.target[i] = 0;
  }
  out.minVertices = minimum;
  out.maxVertices = maximum;
  return D3D_OK;
}

// Pairs the progression with an ordinary mesh that holds the current level. Most calls are
// forwarded to that mesh and so describe the current level, while the methods that change level or
// trim work on the progression and then pass the new level on through SetNumVertices.
class PMesh final : public ID3DXPMesh {
public:
  PMesh(Progression progression, ID3DXMesh* mesh, DWORD current)
      : m_p(std::move(progression)), m_mesh(mesh), m_current(current) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBaseMesh || riid == IID_ID3DXPMesh) {
      *object = static_cast<ID3DXPMesh*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      m_mesh->Release();
      delete this;
    }
    return left;
  }

  HRESULT DrawSubset(DWORD attribId) override { return m_mesh->DrawSubset(attribId); }
  DWORD GetNumFaces() override { return m_mesh->GetNumFaces(); }
  DWORD GetNumVertices() override { return m_mesh->GetNumVertices(); }
  DWORD GetFVF() override { return m_mesh->GetFVF(); }
  DWORD GetOptions() override { return m_mesh->GetOptions(); }
  HRESULT GetDevice(IDirect3DDevice8** device) override { return m_mesh->GetDevice(device); }
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXMesh** clone) override {
    return m_mesh->CloneMeshFVF(options, fvf, device, clone);
  }
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer8** buffer) override { return m_mesh->GetVertexBuffer(buffer); }
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer8** buffer) override { return m_mesh->GetIndexBuffer(buffer); }
  HRESULT LockVertexBuffer(DWORD flags, BYTE** data) override { return m_mesh->LockVertexBuffer(flags, data); }
  HRESULT UnlockVertexBuffer() override { return m_mesh->UnlockVertexBuffer(); }
  HRESULT LockIndexBuffer(DWORD flags, BYTE** data) override { return m_mesh->LockIndexBuffer(flags, data); }
  HRESULT UnlockIndexBuffer() override { return m_mesh->UnlockIndexBuffer(); }
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
    return m_mesh->GetAttributeTable(table, size);
  }
  HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override {
    return m_mesh->GenerateAdjacency(epsilon, adjacency);
  }

  HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXPMesh** clone) override {
    if (clone == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    Progression copy = m_p;
    IDirect3DVertexBuffer8* shared = nullptr;
    // Sharing needs the option, the same vertex format and the same device; otherwise the clone
    // quietly gets its own vertices.
    if ((options & D3DXMESH_VB_SHARE) && fvf == m_p.full.fvf) {
      IDirect3DDevice8* own = nullptr;
      m_mesh->GetDevice(&own);
      if (own == device) m_mesh->GetVertexBuffer(&shared);
      if (own != nullptr) own->Release();
    }
    HRESULT hr = ConvertVertices(copy.full, fvf);
    // The share option is removed because the buffer, if there is one, is passed separately.
    if (SUCCEEDED(hr)) hr = Make(device, options & ~D3DXMESH_VB_SHARE, std::move(copy), m_current, clone, shared);
    // Gives back the reference taken by GetVertexBuffer, whether or not the clone was made.
    if (shared != nullptr) shared->Release();
    return hr;
  }

  HRESULT SetNumVertices(DWORD vertices) override {
    // Out-of-range requests are clamped and do not fail, so the count obtained may differ from the
    // one asked for.
    const DWORD n = std::clamp(vertices, m_p.minVertices, m_p.maxVertices);
    const HRESULT hr = SetMeshLevel(m_mesh, Level(m_p, n));
    // Changed only on success, as OptimizeBaseLOD and the trims use it to restore the level.
    if (SUCCEEDED(hr)) m_current = n;
    return hr;
  }
  HRESULT SetNumFaces(DWORD faces) override {
    DWORD best = m_p.minVertices;
    // Takes the highest level with no more than `faces` faces, or the minimum level if even that
    // has more. Each step builds a whole level, so the cost grows with the vertex range times the
    // face count.
    for (DWORD n = m_p.minVertices; n <= m_p.maxVertices; ++n) {
      if (Level(m_p, n).attributes.size() <= faces) best = n;
    }
    return SetNumVertices(best);
  }
  DWORD GetMaxFaces() override { return static_cast<DWORD>(Level(m_p, m_p.maxVertices).attributes.size()); }
  DWORD GetMinFaces() override { return static_cast<DWORD>(Level(m_p, m_p.minVertices).attributes.size()); }
  DWORD GetMaxVertices() override { return m_p.maxVertices; }
  DWORD GetMinVertices() override { return m_p.minVertices; }

  HRESULT Optimize(DWORD flags, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                   ID3DXMesh** optimized) override {
    return m_mesh->Optimize(flags, nullptr, adjacencyOut, faceRemap, vertexRemap, optimized);
  }

  HRESULT OptimizeBaseLOD(DWORD flags, DWORD* faceRemap) override {
    // Faces reordered per attribute for the cache; vertices stay where the order needs them.
    MeshData copy = m_p.full;
    std::vector<DWORD> faceOrder, vertexOrder;
    // Targets and levels depend on vertex positions in the array, so the vertices must be neither
    // moved nor compacted; both flags are forced whatever the caller passes.
    OptimizeData(copy, (flags & ~D3DXMESHOPT_COMPACT) | D3DXMESHOPT_IGNOREVERTS, faceOrder, vertexOrder);
    m_p.full = std::move(copy);
    // The caller's array needs room for one entry per face of the full mesh.
    if (faceRemap != nullptr) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
    // Applies the current level again so that the inner mesh picks up the new face order.
    return SetNumVertices(m_current);
  }

  HRESULT TrimByVertices(DWORD newMin, DWORD newMax, DWORD* faceRemap, DWORD* vertexRemap) override {
    const DWORD low = std::clamp(newMin, m_p.minVertices, m_p.maxVertices);
    // The lower bound is `low`, so a maximum below the minimum is raised to it and the range is
    // never reversed.
    const DWORD high = std::clamp(newMax, low, m_p.maxVertices);
    // Must be built before the progression is changed below, as it follows the old targets.
    const MeshData top = Level(m_p, high);
    // Face remap: the full mesh's faces that survive at `high`, in order.
    if (faceRemap != nullptr) {
      DWORD at = 0;
      for (std::size_t f = 0; f < m_p.full.attributes.size(); ++f) {
        const DWORD a = Follow(m_p, m_p.full.indices[f * 3], high), b = Follow(m_p, m_p.full.indices[f * 3 + 1], high),
                    c = Follow(m_p, m_p.full.indices[f * 3 + 2], high);
        if (a != b && b != c && a != c) faceRemap[at++] = static_cast<DWORD>(f);
      }
    }
    if (vertexRemap != nullptr) {
      // Trimming cuts vertices off the end of the order and renumbers none, so the map is the
      // identity.
      for (DWORD v = 0; v < high; ++v) vertexRemap[v] = v;
    }
    m_p.full.indices = top.indices;
    m_p.full.attributes = top.attributes;
    m_p.full.table = top.table;
    m_p.full.vertices.resize(std::size_t{VertexStride(m_p.full.fvf)} * high);
    m_p.full.vertexCount = high;
    // The remaining targets stay valid without changes, because each points to a lower vertex.
    m_p.target.resize(high);
    m_p.minVertices = low;
    m_p.maxVertices = high;
    return SetNumVertices(std::clamp(m_current, low, high));
  }

  HRESULT TrimByFaces(DWORD newFacesMin, DWORD newFacesMax, DWORD* faceRemap, DWORD* vertexRemap) override {
    DWORD low = m_p.minVertices, high = m_p.minVertices;
    // Each limit becomes the highest level whose face count does not exceed it. Both start at the
    // minimum level, which stands when a limit is below its face count.
    for (DWORD n = m_p.minVertices; n <= m_p.maxVertices; ++n) {
      const std::size_t faces = Level(m_p, n).attributes.size();
      if (faces <= newFacesMin) low = n;
      if (faces <= newFacesMax) high = n;
    }
    return TrimByVertices(low, high, faceRemap, vertexRemap);
  }

  HRESULT GetAdjacency(DWORD* adjacency) override {
    if (adjacency == nullptr) return D3DERR_INVALIDCALL;
    return m_mesh->GenerateAdjacency(0.0f, adjacency);
  }

  // Builds the inner mesh from the full data and then lowers it to `current`. `out` is written
  // only on success.
  static HRESULT Make(IDirect3DDevice8* device, DWORD options, Progression p, DWORD current, ID3DXPMesh** out,
                      IDirect3DVertexBuffer8* shared = nullptr) {
    ID3DXMesh* mesh = nullptr;
    HRESULT hr = CreateMesh(device, options, p.full, mesh, shared);
    if (FAILED(hr)) return hr;
    auto* made = new (std::nothrow) PMesh(std::move(p), mesh, current);
    if (made == nullptr) {
      // No PMesh exists yet to own the inner mesh, so it is released by hand; after this point
      // Release frees both.
      mesh->Release();
      return E_OUTOFMEMORY;
    }
    hr = made->SetNumVertices(current);
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
    *out = made;
    return D3D_OK;
  }

private:
  Progression m_p;
  // Holds one reference, which the last Release gives back.
  ID3DXMesh* m_mesh;
  DWORD m_current;
  // Starts at 1 for the caller that receives the new object.
  std::atomic<ULONG> m_refs{1};
};

}  // namespace
}  // namespace plat::d3dx

HRESULT D3DXGeneratePMesh(ID3DXMesh* mesh, const DWORD*, const D3DXATTRIBUTEWEIGHTS*, const float*, DWORD minValue,
                          DWORD options, ID3DXPMesh** pmesh) {
  if (mesh == nullptr || pmesh == nullptr) return D3DERR_INVALIDCALL;
  *pmesh = nullptr;
  plat::d3dx::MeshData data;
  HRESULT hr = plat::d3dx::ExportMesh(mesh, data);
  if (FAILED(hr)) return hr;
  for (DWORD index : data.indices) {
    // Simplify uses the indices as subscripts without a check of its own, so bad ones must be
    // stopped here.
    if (index >= data.vertexCount) return D3DXERR_INVALIDMESH;
  }
  if (data.indices.empty()) return D3DXERR_INVALIDMESH;
  plat::d3dx::Progression progression;
  hr = plat::d3dx::Simplify(data, minValue, (options & D3DXMESHSIMP_FACE) != 0, progression);
  if (FAILED(hr)) return hr;
  IDirect3DDevice8* device = nullptr;
  hr = mesh->GetDevice(&device);
  if (FAILED(hr)) return hr;
  // Read before the progression is moved from; a new progressive mesh starts at full detail.
  const DWORD current = progression.maxVertices;
  hr = plat::d3dx::PMesh::Make(device, mesh->GetOptions(), std::move(progression), current, pmesh);
  // GetDevice added a reference, which is returned whether Make succeeded or not.
  device->Release();
  return hr;
}
