/*
 * Files objects into a tree of axis-aligned boxes and answers visibility, segment and radius
 * questions by descending only into the children that a box reaches. Create must come first, and
 * the depth and split limits must be settled before any child is made, because a node counts as a
 * leaf purely by comparing its depth with m_depthLimit. Insertion, prebuilding and the box walks
 * share the slot numbering of SlotsFor and MakeChild. Leaf numbers from NumberLeaves then drive
 * the viewer lookup, the cell visibility test and the ground query. Visibility is not returned but
 * written into the objects as their hidden flag.
 */
#include "engine/octree.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/entity_object.h"

namespace {

// Shared by every tree in the program, so replacing the hooks affects them all.
C3DOctreeCellHooks g_cellHooks;

int CellVisible(std::uint32_t row, std::uint32_t cell) {
  return g_cellHooks.isCellVisible ? g_cellHooks.isCellVisible(row, cell) : 1;
}

std::int32_t CellKeyOf(float x, float z) { return g_cellHooks.cellKey ? g_cellHooks.cellKey(x, z) : 0; }

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

bool BoxesMeet(const float a[6], const float b[6]) {
  // The comparisons include equality, so boxes that only touch still meet: one ending at x = 4
  // meets one starting at x = 4.
  return a[0] <= b[3] && a[3] >= b[0] && a[1] <= b[4] && a[4] >= b[1] && a[2] <= b[5] && a[5] >= b[2];
}

}  // namespace

void SetOctreeCellHooks(C3DOctreeCellHooks hooks) { g_cellHooks = std::move(hooks); }

void C3DOctreeNode::SetBounds(float x0, float y0, float z0, float x1, float y1, float z1) {
  bounds[0] = x0;
  bounds[1] = y0;
  bounds[2] = z0;
  bounds[3] = x1;
  bounds[4] = y1;
  bounds[5] = z1;
  // The centre also gives the planes at which SlotsFor and MakeChild divide the node.
  centre = D3DXVECTOR3((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
  // In the corner index, bit 0 picks high x, bit 1 low y and bit 2 high z. Child slots use a
  // different scheme, so the two indices can't be interchanged.
  corners[0] = D3DXVECTOR3(x0, y1, z0);
  corners[1] = D3DXVECTOR3(x1, y1, z0);
  corners[2] = D3DXVECTOR3(x0, y0, z0);
  corners[3] = D3DXVECTOR3(x1, y0, z0);
  corners[4] = D3DXVECTOR3(x0, y1, z1);
  corners[5] = D3DXVECTOR3(x1, y1, z1);
  corners[6] = D3DXVECTOR3(x0, y0, z1);
  corners[7] = D3DXVECTOR3(x1, y0, z1);
}

bool C3DOctreeNode::IsInViewWedge(const D3DXVECTOR3& eye, const D3DXVECTOR3& left, const D3DXVECTOR3& right) const {
  for (const D3DXVECTOR3& corner : corners) {
    const D3DXVECTOR3 u = Normalised(corner - eye);
    // One corner must pass both planes by itself; two corners that each pass a different plane
    // don't count. Only the sign matters, and zero, on the plane, is inside.
    if (D3DXVec3Dot(&u, &left) >= 0.0f && D3DXVec3Dot(&u, &right) >= 0.0f) return true;
  }
  return false;
}

// Tests the box's lowest and highest corners against the plane through far with normal direction;
// one at or behind it is enough. With far at z = 100 and direction +z, a leaf from z = 90 to 110
// passes through its low corner, and one from 110 to 120 fails.
bool C3DOctreeNode::IsBeforeFarLimit(const D3DXVECTOR3& far, const D3DXVECTOR3& direction) const {
  const D3DXVECTOR3 low = Normalised(D3DXVECTOR3(bounds[0], bounds[1], bounds[2]) - far);
  if (D3DXVec3Dot(&low, &direction) <= 0.0f) return true;
  const D3DXVECTOR3 high = Normalised(D3DXVECTOR3(bounds[3], bounds[4], bounds[5]) - far);
  return D3DXVec3Dot(&high, &direction) <= 0.0f;
}

void C3DOctree::Create(float x0, float x1, float y0, float y1, float z0, float z1) {
  // Replacing the root frees any earlier tree, so node pointers taken from it become invalid.
  m_root = std::make_unique<C3DOctreeNode>();
  m_root->SetBounds(x0, y0, z0, x1, y1, z1);
}

void C3DOctree::SetLimitsFromBounds() {
  if (!m_root) return;
  const float* b = m_root->bounds;
  // A root 32 by 20 and 6 high gives g = 32, so depth limit 5, leaf size 32 / 32 = 1 and split
  // level 1: depths 0 and 1 divide into eight, deeper nodes into four.
  const float g = std::max(b[3] - b[0], b[5] - b[2]);
  m_depthLimit = g <= 16.0f ? 4 : (g <= 32.0f ? 5 : 6);
  m_leafSize = g / static_cast<float>(1u << m_depthLimit);
  const float height = b[4] - b[1];
  m_splitLevel = height >= 8.0f ? 2 : (height >= 4.0f ? 1 : 0);
}

// Compares the box with the centre planes only, never with the node's outer bounds. A box wholly
// outside would still be given slots, which is why callers check against the root first.
unsigned C3DOctree::SlotsFor(const C3DOctreeNode& node, const float box[6]) const {
  const D3DXVECTOR3& c = node.centre;
  // Both tests of an axis include the centre, so a box touching the plane goes to both sides.
  const bool xLow = box[0] <= c.x;
  const bool xHigh = box[3] >= c.x;
  const bool zLow = box[2] <= c.z;
  const bool zHigh = box[5] >= c.z;
  const bool yLow = box[1] <= c.y;
  const bool yHigh = box[4] >= c.y;
  unsigned slots = 0;
  const bool flat = node.depth > m_splitLevel;
  for (int slot = 0; slot < (flat ? 4 : 8); ++slot) {
    // Slot bit 0 means high x, bit 1 low z and bit 2 high y. With the centre at (8, 4, 8), a box
    // over x 7 to 9, y 0 to 1 and z 9 to 10 reaches slots 0 and 1, giving mask 3.
    const bool xOk = (slot & 1) ? xHigh : xLow;
    const bool zOk = (slot & 2) ? zLow : zHigh;
    const bool yOk = flat ? (yLow || yHigh) : ((slot & 4) ? yHigh : yLow);
    if (xOk && zOk && yOk) slots |= 1u << slot;
  }
  return slots;
}

C3DOctreeNode* C3DOctree::MakeChild(C3DOctreeNode& node, int slot) {
  // An existing child is reused, so entries filed earlier stay in place. The parent owns the
  // child; the returned pointer lasts only as long as the tree.
  if (node.children[slot]) return node.children[slot].get();
  const float* b = node.bounds;
  const D3DXVECTOR3& c = node.centre;
  const bool flat = node.depth > m_splitLevel;
  const float x0 = (slot & 1) ? c.x : b[0];
  const float x1 = (slot & 1) ? b[3] : c.x;
  const float z0 = (slot & 2) ? b[2] : c.z;
  const float z1 = (slot & 2) ? c.z : b[5];
  // A flat node passes its whole height on to each of its four children.
  float y0 = b[1];
  float y1 = b[4];
  if (!flat) {
    y0 = (slot & 4) ? c.y : b[1];
    y1 = (slot & 4) ? b[4] : c.y;
  }
  auto child = std::make_unique<C3DOctreeNode>();
  child->SetBounds(x0, y0, z0, x1, y1, z1);
  child->depth = node.depth + 1;
  node.children[slot] = std::move(child);
  return node.children[slot].get();
}

void C3DOctree::Insert(C3DObject* object, const float box[6], std::uint8_t flag) {
  if (!m_root) return;
  const float* r = m_root->bounds;
  // An object sticking out of the root on any side is dropped silently, not clipped. Written as a
  // negated conjunction, the test also rejects NaN coordinates.
  if (!(box[0] >= r[0] && box[1] >= r[1] && box[2] >= r[2] && box[3] <= r[3] && box[4] <= r[4] && box[5] <= r[5]))
    return;
  InsertAt(*m_root, object, box, flag);
}

void C3DOctree::InsertAt(C3DOctreeNode& node, C3DObject* object, const float box[6], std::uint8_t flag) {
  // Counts insertions that pass through, not leaves reached: an object spanning two leaves adds 1
  // to the root and 1 to each leaf. Zero therefore reliably means that nothing is filed below,
  // which is what the filled-only walk relies on.
  ++node.entriesBelow;
  if (node.depth >= m_depthLimit) {
    node.entries.push_back({object, flag});
    ++node.entryCount;
    return;
  }
  const unsigned slots = SlotsFor(node, box);
  for (int slot = 0; slot < 8; ++slot) {
    // An object that straddles a centre plane is filed in several leaves, so queries can meet it
    // more than once.
    if (slots & (1u << slot)) InsertAt(*MakeChild(node, slot), object, box, flag);
  }
}

void C3DOctree::Prebuild(float y0, float y1) {
  if (m_root) PrebuildAt(*m_root, y0, y1);
}

void C3DOctree::PrebuildAt(C3DOctreeNode& node, float y0, float y1) {
  if (node.depth >= m_depthLimit) return;
  // Taking x and z from the node itself makes the range reach both halves on those axes, so only
  // the height band y0 to y1 limits which children are built.
  const float range[6] = {node.bounds[0], y0, node.bounds[2], node.bounds[3], y1, node.bounds[5]};
  const unsigned slots = SlotsFor(node, range);
  for (int slot = 0; slot < 8; ++slot) {
    if (slots & (1u << slot)) PrebuildAt(*MakeChild(node, slot), y0, y1);
  }
}

void C3DOctree::NumberLeaves(float y0, float y1) {
  m_leafCount = 0;
  if (m_root) NumberAt(*m_root, y0, y1);
}

void C3DOctree::NumberAt(C3DOctreeNode& node, float y0, float y1) {
  if (node.depth >= m_depthLimit) {
    // Numbers start at 1, leaving 0 for a leaf without one. They follow slot order over the
    // children present now, so a leaf made later stays at 0 until the next numbering, and
    // renumbering can change existing numbers.
    if (y0 <= node.bounds[4] && y1 >= node.bounds[1]) node.leafNumber = ++m_leafCount;
    return;
  }
  for (auto& child : node.children) {
    if (child) NumberAt(*child, y0, y1);
  }
}

void C3DOctree::ForAllLeaves(C3DOctreeNode& node, const std::function<void(C3DOctreeNode&)>& fn) {
  if (node.depth >= m_depthLimit) {
    fn(node);
    return;
  }
  for (auto& child : node.children) {
    if (child) ForAllLeaves(*child, fn);
  }
}

C3DOctreeNode* C3DOctree::FindLeafByNumber(std::uint32_t number) {
  C3DOctreeNode* found = nullptr;
  // Zero is refused because it is shared by all leaves that never got a number. The search visits
  // the whole tree even after a match.
  if (m_root && number != 0) {
    ForAllLeaves(*m_root, [&](C3DOctreeNode& leaf) {
      if (found == nullptr && leaf.leafNumber == number) found = &leaf;
    });
  }
  return found;
}

void C3DOctree::LocateViewer(const D3DXVECTOR3& point) {
  if (!m_root) return;
  std::function<void(C3DOctreeNode&)> descend = [&](C3DOctreeNode& node) {
    if (node.depth >= m_depthLimit) {
      m_currentLeaf = node.leafNumber;
      // The key is taken at the leaf's centre, so it is the same wherever in the leaf the viewer
      // stands.
      m_currentCellKey = CellKeyOf(node.centre.x, node.centre.z);
      return;
    }
    for (auto& child : node.children) {
      if (!child) continue;
      const float* b = child->bounds;
      // A point on a shared face enters both neighbours, and the last leaf visited decides the
      // result. A point in no leaf leaves the previous leaf and key standing.
      if (point.x >= b[0] && point.x <= b[3] && point.y >= b[1] && point.y <= b[4] && point.z >= b[2] &&
          point.z <= b[5])
        descend(*child);
    }
  };
  descend(*m_root);
}

void C3DOctree::SetLeavesVisible(bool visible) {
  if (!m_root) return;
  ForAllLeaves(*m_root, [visible](C3DOctreeNode& leaf) { leaf.visible = visible ? 1 : 0; });
}

void C3DOctree::MarkLeavesInBox(const float box[6]) {
  if (!m_root || !BoxesMeet(box, m_root->bounds)) return;
  ForLeavesInBox(*m_root, box, [this](C3DOctreeNode& leaf) {
    // A leaf without a number has no place in the table and counts as visible. For the others the
    // viewer's leaf is the row, so LocateViewer has to run first.
    leaf.visible = (leaf.leafNumber == 0 || CellVisible(m_currentLeaf, leaf.leafNumber) != 0) ? 1 : 0;
    if (leaf.visible) ++m_visibleLeaves;
  });
}

void C3DOctree::SetObjectFlags(std::uint32_t mask, C3DOctreeNode* subtree) {
  C3DOctreeNode* start = subtree != nullptr ? subtree : m_root.get();
  if (start == nullptr) return;
  ForAllLeaves(*start, [mask](C3DOctreeNode& leaf) {
    for (C3DOctreeEntry& entry : leaf.entries) {
      if (entry.object != nullptr) entry.object->m_renderFlags |= mask;
    }
  });
}

void C3DOctree::ClearObjectFlags(std::uint32_t mask, C3DOctreeNode* subtree) {
  C3DOctreeNode* start = subtree != nullptr ? subtree : m_root.get();
  if (start == nullptr) return;
  ForAllLeaves(*start, [mask](C3DOctreeNode& leaf) {
    for (C3DOctreeEntry& entry : leaf.entries) {
      if (entry.object != nullptr) entry.object->m_renderFlags &= ~mask;
    }
  });
}

void C3DOctree::UpdateVisibility(const D3DXVECTOR3& eye, const D3DXVECTOR3& left, const D3DXVECTOR3& right,
                                 const D3DXVECTOR3& far, float height, const D3DXVECTOR3& direction, bool recompute,
                                 bool near) {
  if (!m_root) return;
  // Everything is hidden first and then revealed leaf by leaf. An object filed in several leaves
  // thus appears as soon as one of them passes; hiding per failed leaf would make the result
  // depend on the order.
  SetObjectFlags(C3DObjectRenderFlags::kHidden);
  // In x and z the box spans the triangle of eye, left and right; in y it covers at least -height
  // to height.
  const float box[6] = {std::min({eye.x, left.x, right.x}),  std::min({eye.y, far.y, -height}),
                        std::min({eye.z, left.z, right.z}),  std::max({eye.x, left.x, right.x}),
                        std::max({eye.y, far.y, height}),    std::max({eye.z, left.z, right.z})};
  const float alpha = GetViewGlobals().halfPi;
  // The two edge directions are turned by the same angle in opposite senses, giving the plane
  // normals that IsInViewWedge expects.
  const D3DXVECTOR3 leftNormal = Normalised(RotateAboutY(Normalised(left - eye), alpha));
  const D3DXVECTOR3 rightNormal = Normalised(RotateAboutY(Normalised(right - eye), -alpha));

  // Without recompute the visible marks of the last pass are reused, while the wedge and far tests
  // still run. Marking only touches leaves in the box, so the marks and the counter must be
  // cleared beforehand.
  if (recompute) {
    SetLeavesVisible(false);
    m_visibleLeaves = 0;
    MarkLeavesInBox(box);
  }
  ForAllLeaves(*m_root, [&](C3DOctreeNode& leaf) {
    if (leaf.visible && leaf.IsInViewWedge(eye, leftNormal, rightNormal) && leaf.IsBeforeFarLimit(far, direction))
      ClearObjectFlags(C3DObjectRenderFlags::kHidden, &leaf);
  });
  // Leaves within one unit of the eye on each axis are revealed whatever the wedge, far limit or
  // cell table say.
  if (near) {
    const float around[6] = {eye.x - 1, eye.y - 1, eye.z - 1, eye.x + 1, eye.y + 1, eye.z + 1};
    if (BoxesMeet(around, m_root->bounds)) {
      ForLeavesInBox(*m_root, around, [this](C3DOctreeNode& leaf) {
        ClearObjectFlags(C3DObjectRenderFlags::kHidden, &leaf);
      });
    }
  }
}

C3DObject* C3DOctree::SearchSegment(C3DObject* skip, bool frontFaces, const D3DXVECTOR3& start,
                                    const D3DXVECTOR3& end, D3DXVECTOR3* hit, const float box[6], float* best) {
  m_bestObject = nullptr;
  m_bestDistance = *best;
  if (!m_root || !BoxesMeet(box, m_root->bounds)) return nullptr;
  ForFilledLeavesInBox(*m_root, box, [&](C3DOctreeNode& leaf) {
    for (const C3DOctreeEntry& entry : leaf.entries) {
      C3DObject* object = entry.object;
      if (object == nullptr || object == skip) continue;
      // IntersectSegment may change m_bestDistance, so the old value is kept and put back if the
      // front-face test fails. Otherwise a rejected object could shut out valid ones behind it.
      const float before = m_bestDistance;
      D3DXVECTOR3 at;
      if (!object->IntersectSegment(start, end, &at, &m_bestDistance)) continue;
      if (frontFaces) {
        D3DXVECTOR3 front;
        if (!object->IntersectSegmentFrontFaces(start, end, &front)) {
          m_bestDistance = before;
          continue;
        }
      }
      m_bestObject = object;
      // Written only for accepted objects, so the caller's hit point stays as it was when nothing
      // is found.
      if (hit != nullptr) *hit = at;
    }
   });
  *best = m_bestDistance;
  return m_bestObject;
}

void C3DOctree::QuerySegment(C3DObject** object, const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                             float* distance) {
  const float box[6] = {std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z),
                        std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)};
  // The search works with squared distances: a limit of 5 goes in as 25, and a best of 9 comes
  // back as 3.
  float best = *distance * *distance;
  C3DObject* found = SearchSegment(nullptr, false, start, end, hit, box, &best);
  if (object != nullptr) *object = found;
  *distance = best < 0.00001f ? 0.0f : std::sqrt(best);
}

C3DObject* C3DOctree::QuerySegmentExcept(C3DObject* skip, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                         D3DXVECTOR3* hit, const float box[6]) {
  // On the squared scale that QuerySegment uses, this starting value corresponds to 10000 units.
  float best = 100000000.0f;
  return SearchSegment(skip, false, start, end, hit, box, &best);
}

C3DObject* C3DOctree::QuerySegmentFrontFaces(const D3DXVECTOR3& start, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                                             const float box[6]) {
  float best = 100000000.0f;
  return SearchSegment(nullptr, true, start, end, hit, box, &best);
}

C3DObject* C3DOctree::QueryRadiusVertex(const D3DXVECTOR3& point, D3DXVECTOR3* vertex, float radius,
                                        std::uint8_t mask) {
  m_bestObject = nullptr;
  // The walk covers a cube, so the squared radius is handed on as the initial limit for the vertex
  // search. Each object gets the same variable, which carries the best distance from one to the
  // next.
  m_bestDistance = radius * radius;
  const float box[6] = {point.x - radius, point.y - radius, point.z - radius,
                        point.x + radius, point.y + radius, point.z + radius};
  if (!m_root || !BoxesMeet(box, m_root->bounds)) return nullptr;
  ForFilledLeavesInBox(*m_root, box, [&](C3DOctreeNode& leaf) {
    for (const C3DOctreeEntry& entry : leaf.entries) {
      if ((entry.flag & mask) != 0 || entry.object == nullptr) continue;
      // The excluded pair stays in force for later calls until SetExcludedObjects changes it.
      if (entry.object == m_excluded[0] || entry.object == m_excluded[1]) continue;
      if (entry.object->FindNearestVertex(point, vertex, &m_bestDistance)) m_bestObject = entry.object;
    }
   });
  return m_bestObject;
}

void C3DOctree::QueryRadius(std::vector<C3DObject*>* out, const D3DXVECTOR3& point, float radius) {
  m_radiusResults.clear();
  VisitRadius(point, radius, [this](C3DObject* object) { m_radiusResults.push_back(object); });
  // Results are appended to what the caller's list already holds, and an object spanning two
  // leaves appears twice.
  if (out != nullptr) out->insert(out->end(), m_radiusResults.begin(), m_radiusResults.end());
}

const std::vector<std::uint32_t>& C3DOctree::QueryGroundRectangle(float x0, float x1, float z0, float z1,
                                                                   const CPlane* planes, int count) {
  m_groundResults.clear();
  if (m_root) GroundAt(*m_root, x0, x1, z0, z1, planes, count);
  // The reference is to a member that the next ground query or Destroy empties, so copy the list
  // to keep it.
  return m_groundResults;
}

void C3DOctree::GroundAt(C3DOctreeNode& node, float x0, float x1, float z0, float z1, const CPlane* planes,
                         int count) {
  if (node.depth >= m_depthLimit) {
    const float* b = node.bounds;
    const CVector3 ground[4] = {{b[0], 0, b[2]}, {b[3], 0, b[2]}, {b[0], 0, b[5]}, {b[3], 0, b[5]}};
    for (const CVector3& corner : ground) {
      for (int p = 0; p < count && planes != nullptr; ++p) {
        // Returning at the first corner in front of a plane lists each leaf at most once. With no
        // planes nothing is listed.
        if (planes[p].ClassifyPoint(corner) == CPlane::kFront) {
          m_groundResults.push_back(node.leafNumber);
          return;
        }
      }
    }
    return;
  }
  const D3DXVECTOR3& c = node.centre;
  for (int slot = 0; slot < 8; ++slot) {
    C3DOctreeNode* child = node.children[slot].get();
    if (child == nullptr) continue;
    const bool xOk = (slot & 1) ? x1 >= c.x : x0 <= c.x;
    const bool zOk = (slot & 2) ? z0 <= c.z : z1 >= c.z;
    // Steers the walk toward ground height, y = 0, with 0.2 of slack. A centre at y = 0.1 opens
    // both halves, one at y = 4 only the lower.
    const bool yOk = (slot & 4) ? c.y <= 0.2f : c.y >= -0.2f;
    if (xOk && zOk && yOk) GroundAt(*child, x0, x1, z0, z1, planes, count);
  }
}

void C3DOctree::Destroy() {
  // Frees the nodes but not the objects, which the tree doesn't own. The limits and counters keep
  // their values.
  m_root.reset();
  m_radiusResults.clear();
  m_groundResults.clear();
  m_bestObject = nullptr;
}
