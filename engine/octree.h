// C3DOctree: the city's static objects filed into a spatial tree. Each frame it hides the
// objects of leaves the viewer cannot see (view wedge, far limit and the city's cell visibility
// table); it answers picking along a segment, nearest-vertex and radius queries, and which
// ground cells a set of planes reaches.
//
// Leaves sit at the depth limit; there is no per-node object limit. Nodes down to the vertical
// split level divide in all three axes, deeper ones only in x and z. Query state belongs to the
// tree, so queries must not overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/geometry.h"
#include "platform/d3dx/d3dx8math.h"

class C3DObject;

// How the tree reads the city's cell visibility table; the city installs both at start-up.
// Unset, every cell is visible and every key is 0.
struct C3DOctreeCellHooks {
  // Non-zero when `cell` can be seen from `row`.
  std::function<int(std::uint32_t row, std::uint32_t cell)> isCellVisible;
  std::function<std::int32_t(float x, float z)> cellKey;
};
void SetOctreeCellHooks(C3DOctreeCellHooks hooks);

struct C3DOctreeEntry {
  C3DObject* object = nullptr;  // not owned
  std::uint8_t flag = 0;
};

struct C3DOctreeNode {
  float bounds[6] = {0, 0, 0, 0, 0, 0};  // x0, y0, z0, x1, y1, z1
  D3DXVECTOR3 centre;
  D3DXVECTOR3 corners[8];
  std::unique_ptr<C3DOctreeNode> children[8];
  std::uint32_t depth = 0;
  std::uint8_t visited = 1;
  std::uint8_t visible = 1;
  std::uint32_t leafNumber = 0;
  std::uint32_t entryCount = 0;
  // Entries filed at or under this node: a prebuilt tree is mostly empty, and the radius
  // queries pass over the empty parts without walking them.
  std::uint32_t entriesBelow = 0;
  std::vector<C3DOctreeEntry> entries;

  void SetBounds(float x0, float y0, float z0, float x1, float y1, float z1);
  // Some corner lies on the inner side of both wedge planes through the eye.
  bool IsInViewWedge(const D3DXVECTOR3& eye, const D3DXVECTOR3& left, const D3DXVECTOR3& right) const;
  bool IsBeforeFarLimit(const D3DXVECTOR3& far, const D3DXVECTOR3& direction) const;
};

class C3DOctree {
public:
  C3DOctree() = default;
  ~C3DOctree() { Destroy(); }
  C3DOctree(const C3DOctree&) = delete;
  C3DOctree& operator=(const C3DOctree&) = delete;

  void Create(float x0, float x1, float y0, float y1, float z0, float z1);
  // The limits the city build takes from the root bounds: depth 4, 5 or 6 by the larger of the x
  // and z extents, the leaf size, and the split level by the y extent.
  void SetLimitsFromBounds();
  void Prebuild(float y0, float y1);
  void Insert(C3DObject* object, const float box[6], std::uint8_t flag);
  void NumberLeaves(float y0, float y1);
  C3DOctreeNode* FindLeafByNumber(std::uint32_t number);
  void LocateViewer(const D3DXVECTOR3& point);
  void SetLeavesVisible(bool visible);
  void UpdateVisibility(const D3DXVECTOR3& eye, const D3DXVECTOR3& left, const D3DXVECTOR3& right,
                        const D3DXVECTOR3& far, float height, const D3DXVECTOR3& direction, bool recompute,
                        bool near);
  // The nearest object the segment hits within *distance of the start (null when none);
  // *distance becomes the distance to that hit.
  void QuerySegment(C3DObject** object, const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                    float* distance);
  // As QuerySegment over the leaves meeting `box`, from no distance limit, without `skip`.
  C3DObject* QuerySegmentExcept(C3DObject* skip, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                D3DXVECTOR3* hit, const float box[6]);
  // As QuerySegmentExcept, counting only hits on faces turned toward the segment's direction.
  C3DObject* QuerySegmentFrontFaces(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                                    const float box[6]);
  // The object with the vertex nearest to `point` within `radius`, among entries whose flag has
  // no bit of `mask` and that are not excluded.
  C3DObject* QueryRadiusVertex(const D3DXVECTOR3& point, D3DXVECTOR3* vertex, float radius, std::uint8_t mask);
  // Every entry of the leaves meeting the cube point ± radius, once per leaf.
  void QueryRadius(std::vector<C3DObject*>* out, const D3DXVECTOR3& point, float radius);
  // As QueryRadius, handing each entry's object to `visit` in the same order instead of a list.
  template <typename F>
  void VisitRadius(const D3DXVECTOR3& point, float radius, F&& visit) {
    const float box[6] = {point.x - radius, point.y - radius, point.z - radius,
                          point.x + radius, point.y + radius, point.z + radius};
    if (!m_root) return;
    const float* b = m_root->bounds;
    if (box[0] > b[3] || box[3] < b[0] || box[1] > b[4] || box[4] < b[1] || box[2] > b[5] || box[5] < b[2]) return;
    ForFilledLeavesInBox(*m_root, box, [&visit](C3DOctreeNode& leaf) {
      for (const C3DOctreeEntry& entry : leaf.entries) visit(entry.object);
    });
  }
  // The numbers of the leaves whose ground rectangle has a corner in front of one of the planes.
  const std::vector<std::uint32_t>& QueryGroundRectangle(float x0, float x1, float z0, float z1,
                                                        const CPlane* planes, int count);
  void SetObjectFlags(std::uint32_t mask, C3DOctreeNode* subtree = nullptr);
  void ClearObjectFlags(std::uint32_t mask, C3DOctreeNode* subtree = nullptr);
  void SetExcludedObjects(C3DObject* first, C3DObject* second) {
    m_excluded[0] = first;
    m_excluded[1] = second;
  }
  void Destroy();

  C3DOctreeNode* GetRoot() { return m_root.get(); }
  std::uint32_t m_depthLimit = 5;
  std::uint32_t m_splitLevel = 1;
  float m_leafSize = 0.0f;
  std::uint32_t m_currentLeaf = 0;
  std::int32_t m_currentCellKey = 0;
  std::uint32_t m_visibleLeaves = 0;
  std::uint32_t m_leafCount = 0;

private:
  // Which child slots a box reaches from `node`, as a bit mask.
  unsigned SlotsFor(const C3DOctreeNode& node, const float box[6]) const;
  C3DOctreeNode* MakeChild(C3DOctreeNode& node, int slot);
  void InsertAt(C3DOctreeNode& node, C3DObject* object, const float box[6], std::uint8_t flag);
  void PrebuildAt(C3DOctreeNode& node, float y0, float y1);
  void NumberAt(C3DOctreeNode& node, float y0, float y1);
  // Calls fn on every existing leaf that the box reaches (in the same order, only on those with
  // entries: the queries that read entries alone).
  template <typename F>
  void ForLeavesInBox(C3DOctreeNode& node, const float box[6], F&& fn) {
    WalkLeavesInBox<false>(node, box, fn);
  }
  template <typename F>
  void ForFilledLeavesInBox(C3DOctreeNode& node, const float box[6], F&& fn) {
    WalkLeavesInBox<true>(node, box, fn);
  }
  template <bool kFilledOnly, typename F>
  void WalkLeavesInBox(C3DOctreeNode& node, const float box[6], F& fn) {
    if (kFilledOnly && node.entriesBelow == 0) return;
    if (node.depth >= m_depthLimit) {
      fn(node);
      return;
    }
    const unsigned slots = SlotsFor(node, box);
    for (int slot = 0; slot < 8; ++slot)
      if ((slots & (1u << slot)) && node.children[slot]) WalkLeavesInBox<kFilledOnly>(*node.children[slot], box, fn);
  }
  void ForAllLeaves(C3DOctreeNode& node, const std::function<void(C3DOctreeNode&)>& fn);
  void MarkLeavesInBox(const float box[6]);
  void GroundAt(C3DOctreeNode& node, float x0, float x1, float z0, float z1, const CPlane* planes, int count);
  C3DObject* SearchSegment(C3DObject* skip, bool frontFaces, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                           D3DXVECTOR3* hit, const float box[6], float* best);

  std::unique_ptr<C3DOctreeNode> m_root;
  float m_bestDistance = 0.0f;
  C3DObject* m_bestObject = nullptr;
  C3DObject* m_excluded[2] = {nullptr, nullptr};
  std::vector<C3DObject*> m_radiusResults;
  std::vector<std::uint32_t> m_groundResults;
};
