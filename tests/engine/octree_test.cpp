/*
 * Checks an octree that files scene objects by their bounding boxes and answers radius, segment,
 * visibility and ground queries about them. The fixture sizes a 30 × 6 × 30 tree, derives its
 * limits and prebuilds its nodes, so tests begin with an empty but divided tree. Flat squares are
 * then inserted by raw pointer, and queries are judged by which pointers come back or by the
 * hidden flag left on the objects. Visibility and viewer lookup also depend on hooks set outside
 * the tree, so those tests set the hooks first and the fixture resets them.
 */
#include "engine/octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "engine/entity_object.h"

namespace {

namespace F = C3DObjectRenderFlags;

// A 1 × 1 square facing z, as a strip at `centre`, with its box.
struct Block {
  // The corners go in strip order, and the box holds the three minima followed by the three
  // maxima. C3DOctree::Create instead takes its bounds as a minimum and maximum per axis. The
  // square is flat, so box[2] equals box[5].
  explicit Block(const D3DXVECTOR3& centre, float half = 0.5f) {
    const float x = centre.x, y = centre.y, z = centre.z;
    object.SetVertexCopy({{x - half, y - half, z}, {x - half, y + half, z}, {x + half, y - half, z}, {x + half, y + half, z}});
    object.m_renderPath = 0;
    box[0] = x - half;
    box[1] = y - half;
    box[2] = z;
    box[3] = x + half;
    box[4] = y + half;
    box[5] = z;
  }
  C3DObject object;
  float box[6];
};

class OctreeTest : public ::testing::Test {
protected:
  // The order matters: the limits are derived from the bounds given to Create, and the prebuilt
  // nodes divide according to those limits.
  void SetUp() override {
    tree.Create(0, 30, 0, 6, 0, 30);
    tree.SetLimitsFromBounds();
    tree.Prebuild(0, 6);
  }
  // The hooks are set by a free function and not on the tree, so without this reset one test's
  // lambdas would still answer in the next test.
  void TearDown() override { SetOctreeCellHooks({}); }

  C3DOctree tree;
};

// Counts the slots in use: 8 for a node divided in x, y and z, 4 for one divided in x and z alone.
int CountChildren(const C3DOctreeNode& node) {
  return static_cast<int>(std::count_if(std::begin(node.children), std::end(node.children),
                                        [](const auto& child) { return child != nullptr; }));
}

TEST_F(OctreeTest, LimitsFromTheCitySize) {
  EXPECT_EQ(tree.m_depthLimit, 5u);
  // Five halvings of the 30-unit side give 32 leaves of 0.9375.
  EXPECT_FLOAT_EQ(tree.m_leafSize, 30.0f / 32.0f);
  EXPECT_EQ(tree.m_splitLevel, 1u);
  // The root and depth-1 nodes divide in y too; depth 2 and below only in x and z.
  const C3DOctreeNode* root = tree.GetRoot();
  EXPECT_EQ(CountChildren(*root), 8);
  const C3DOctreeNode* one = root->children[4].get();
  ASSERT_NE(one, nullptr);
  // Child 4 is in the upper half: the 6-unit height is cut at y = 3.
  EXPECT_EQ(one->bounds[1], 3.0f);
  EXPECT_EQ(CountChildren(*one), 8);
  const C3DOctreeNode* two = one->children[0].get();
  EXPECT_EQ(CountChildren(*two), 4);
  EXPECT_EQ(two->children[0]->bounds[1], two->bounds[1]);
  EXPECT_EQ(two->children[0]->bounds[4], two->bounds[4]);

  // The depth limit follows the larger of width and depth, as the number of halvings that brings
  // it to one unit or less: 16 gives 4, 17 gives 5, 33 gives 6. The split level follows the height
  // alone and steps up at 4 and at 8, so 3.9 and 7.9 sit just below a step.
  const struct {
    float width, depth, height;
    std::uint32_t limit, split;
  } cases[] = {{16, 10, 3.9f, 4, 0}, {10, 17, 4, 5, 1}, {33, 5, 8, 6, 2}, {32, 32, 7.9f, 5, 1}};
  for (const auto& c : cases) {
    C3DOctree other;
    other.Create(0, c.width, 0, c.height, 0, c.depth);
    other.SetLimitsFromBounds();
    EXPECT_EQ(other.m_depthLimit, c.limit) << c.width << " x " << c.depth;
    EXPECT_EQ(other.m_splitLevel, c.split) << c.height;
  }
}

TEST_F(OctreeTest, InsertionAndRadiusQuery) {
  // The centre is inside, but the box reaches x = 30.3. An object that does not fit in the bounds
  // is not filed, so the query at its own centre finds nothing.
  Block outside(D3DXVECTOR3(29.8f, 3, 10));  // sticks out past x = 30
  tree.Insert(&outside.object, outside.box, 0);
  std::vector<C3DObject*> found;
  tree.QueryRadius(&found, D3DXVECTOR3(29.8f, 3, 10), 2.0f);
  EXPECT_TRUE(found.empty());

  // Straddles the centre in x and y: two cells across each, one along z.
  Block straddling(D3DXVECTOR3(15, 3, 10.1f), 0.1f);
  // Leaf borders lie at x = 15 and y = 3, while z = 10.1 falls inside the leaf from 9.375 to
  // 10.3125. That makes 2 × 2 × 1 leaves, and the query does not merge the repeated pointer.
  tree.Insert(&straddling.object, straddling.box, 0);
  tree.QueryRadius(&found, D3DXVECTOR3(15, 3, 10.1f), 0.05f);
  EXPECT_EQ(found.size(), 4u) << "once per leaf";
  EXPECT_TRUE(std::all_of(found.begin(), found.end(), [&](C3DObject* o) { return o == &straddling.object; }));
}

// A prebuilt tree is mostly empty nodes, which the entry queries pass over. A tree grown only
// by insertions has no empty nodes: both must answer alike, also for squares filed after a query.
TEST_F(OctreeTest, QueriesOfAPrebuiltTreeAnswerAsATreeWithoutEmptyNodes) {
  C3DOctree grown;
  grown.Create(0, 30, 0, 6, 0, 30);
  grown.SetLimitsFromBounds();
  // The trees are given raw object pointers, so each Block needs a fixed address; a vector of
  // plain Blocks would move them as it grew.
  std::vector<std::unique_ptr<Block>> squares;
  const D3DXVECTOR3 points[] = {{3, 1, 4}, {15, 3, 10.1f}, {27.5f, 5, 29}, {0.5f, 0.5f, 0.2f}, {14.9f, 3.1f, 15}};
  const auto sameAnswers = [&](const char* when) {
    std::vector<C3DObject*> fromPrebuilt, fromGrown;
    for (const D3DXVECTOR3& p : points) {
      for (const float radius : {0.3f, 2.0f, 8.0f}) {
        tree.QueryRadius(&fromPrebuilt, p, radius);
        grown.QueryRadius(&fromGrown, p, radius);
        // Whole vectors are compared, so the order of the objects and their repeats must agree
        // too, not just the set found.
        EXPECT_EQ(fromPrebuilt, fromGrown) << when << " at " << p.x << ", " << p.z << " radius " << radius;
      }
    }
    for (C3DOctree* t : {&tree, &grown}) {
      C3DObject* hit = nullptr;
      D3DXVECTOR3 at(0, 0, 0);
      float distance = 100.0f;
      t->QuerySegment(&hit, D3DXVECTOR3(15, 3, 0.5f), D3DXVECTOR3(15, 3, 29.5f), &at, &distance);
      // The segment runs along z through x = 15, y = 3. It crosses the second square at z = 10.1
      // and, once filed, the fifth at z = 15; the nearer one must win. Before the second insertion
      // nothing lies in its way.
      EXPECT_EQ(hit, squares.size() > 1 ? &squares[1]->object : nullptr) << when;
    }
  };
  sameAnswers("empty");
  for (const D3DXVECTOR3& p : points) {
    squares.push_back(std::make_unique<Block>(p, 0.4f));
    tree.Insert(&squares.back()->object, squares.back()->box, 0);
    grown.Insert(&squares.back()->object, squares.back()->box, 0);
    sameAnswers("after an insertion");
  }
  std::vector<C3DObject*> found;
  tree.QueryRadius(&found, points[2], 0.3f);
  // The square spans x 27.1 to 27.9, over the leaf border at 27.1875, but a radius of 0.3 reaches
  // down only to 27.2. The left leaf is missed, so the pointer comes back once.
  EXPECT_EQ(found, std::vector<C3DObject*>{&squares[2]->object});
}

TEST_F(OctreeTest, SegmentQueryKeepsItsDistanceLimit) {
  Block wall(D3DXVECTOR3(5, 3, 12));
  tree.Insert(&wall.object, wall.box, 0);
  // Starts out non-null to show that a miss clears it.
  C3DObject* hit = &wall.object;
  D3DXVECTOR3 at(0, 0, 0);
  // The distance is both input and output: going in it is the farthest hit accepted, coming out
  // the distance of the hit. The wall at 12 is past this limit of 10, and a miss leaves the value
  // alone.
  float distance = 10.0f;
  tree.QuerySegment(&hit, D3DXVECTOR3(5, 3, 0), D3DXVECTOR3(5, 3, 20), &at, &distance);
  EXPECT_EQ(hit, nullptr);
  EXPECT_FLOAT_EQ(distance, 10.0f);

  distance = 20.0f;
  tree.QuerySegment(&hit, D3DXVECTOR3(5, 3, 0), D3DXVECTOR3(5, 3, 20), &at, &distance);
  EXPECT_EQ(hit, &wall.object);
  EXPECT_NEAR(distance, 12.0f, 1e-4f);
  EXPECT_NEAR(at.z, 12.0f, 1e-4f);

  const float box[6] = {4, 2, 0, 6, 4, 20};
  // The first argument is the object to skip, and null skips none. The box has the same layout as
  // Block's and encloses the whole segment.
  EXPECT_EQ(tree.QuerySegmentExcept(&wall.object, D3DXVECTOR3(5, 3, 0), D3DXVECTOR3(5, 3, 20), &at, box), nullptr);
  EXPECT_EQ(tree.QuerySegmentExcept(nullptr, D3DXVECTOR3(5, 3, 0), D3DXVECTOR3(5, 3, 20), &at, box), &wall.object);

  D3DXVECTOR3 vertex;
  // The corner at (4.5, 2.5) is about 0.14 away. The one at (5.5, 2.5) is also within the radius,
  // at about 0.91, so the x checked below shows that the nearer was chosen.
  EXPECT_EQ(tree.QueryRadiusVertex(D3DXVECTOR3(4.6f, 2.6f, 12), &vertex, 1.0f, 0), &wall.object);
  EXPECT_NEAR(vertex.x, 4.5f, 1e-5f);
  // The exclusion is kept in the tree and applies to later queries, unlike the one passed to
  // QuerySegmentExcept.
  tree.SetExcludedObjects(&wall.object, nullptr);
  EXPECT_EQ(tree.QueryRadiusVertex(D3DXVECTOR3(4.6f, 2.6f, 12), &vertex, 1.0f, 0), nullptr);
}

TEST_F(OctreeTest, VisibilityFromTheWedgeTheTableAndTheNearBox) {
  tree.NumberLeaves(0, 1);  // only the ground layer of leaves gets numbers
  Block ahead(D3DXVECTOR3(5, 0.5f, 8));
  Block aheadHigh(D3DXVECTOR3(5, 4, 8));
  // Half a unit behind the eye at z = 5: outside the wedge, yet close enough for the near box.
  Block behind(D3DXVECTOR3(5, 3, 4.5f));
  for (Block* s : {&ahead, &aheadHigh, &behind}) tree.Insert(&s->object, s->box, 0);

  // The wedge's side points lie at its far end: they also bound the query box.
  const D3DXVECTOR3 eye(5, 3, 5), left(-10, 3, 20), right(20, 3, 20), far(5, 3, 20), direction(0, 0, 1);
  // Records the leaf and cell the viewer stands in, which the visibility table is asked about.
  tree.LocateViewer(eye);
  tree.UpdateVisibility(eye, left, right, far, 6, direction, true, false);
  EXPECT_EQ(ahead.object.m_renderFlags & F::kHidden, 0u);
  EXPECT_EQ(aheadHigh.object.m_renderFlags & F::kHidden, 0u);
  EXPECT_EQ(behind.object.m_renderFlags & F::kHidden, F::kHidden);

  tree.UpdateVisibility(eye, left, right, far, 6, direction, true, true);
  EXPECT_EQ(behind.object.m_renderFlags & F::kHidden, 0u) << "within one unit of the eye";

  // A table that shows nothing: numbered leaves go, the unnumbered one stays.
  C3DOctreeCellHooks hooks;
  // Leaf numbers start at 1 and 0 marks a leaf without one. The table can speak only for numbered
  // leaves, so the high square is left to the wedge.
  hooks.isCellVisible = [](std::uint32_t, std::uint32_t) { return 0; };
  SetOctreeCellHooks(hooks);
  tree.UpdateVisibility(eye, left, right, far, 6, direction, true, false);
  EXPECT_EQ(ahead.object.m_renderFlags & F::kHidden, F::kHidden);
  EXPECT_EQ(aheadHigh.object.m_renderFlags & F::kHidden, 0u);

  // Without recompute the leaves keep what they were given.
  SetOctreeCellHooks({});
  // With the hooks gone a fresh computation would show this square, as the first update did; that
  // it stays hidden proves the stored answer was used.
  tree.UpdateVisibility(eye, left, right, far, 6, direction, false, false);
  EXPECT_EQ(ahead.object.m_renderFlags & F::kHidden, F::kHidden);

  // Behind the far limit.
  tree.UpdateVisibility(eye, left, right, D3DXVECTOR3(5, 3, 6), 6, direction, true, false);
  EXPECT_EQ(ahead.object.m_renderFlags & F::kHidden, F::kHidden);
}

TEST_F(OctreeTest, LeafNumbersViewerCellAndGroundQuery) {
  tree.NumberLeaves(0, 1);
  EXPECT_EQ(tree.m_leafCount, 32u * 32u);
  C3DOctreeNode* leaf = tree.FindLeafByNumber(77);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->leafNumber, 77u);
  EXPECT_EQ(tree.FindLeafByNumber(0), nullptr);

  C3DOctreeCellHooks hooks;
  // The key mixes x and z, so a swapped or dropped coordinate would change it.
  hooks.cellKey = [](float x, float z) { return static_cast<std::int32_t>(x * 1000 + z); };
  SetOctreeCellHooks(hooks);
  tree.LocateViewer(leaf->centre);
  EXPECT_EQ(tree.m_currentLeaf, 77u);
  EXPECT_EQ(tree.m_currentCellKey, static_cast<std::int32_t>(leaf->centre.x * 1000 + leaf->centre.z));

  CPlane east;
  east.normal = CVector3(1, 0, 0);
  east.distance = 29.5f;  // only the last column of leaves reaches past x = 29.5
  // The last column begins at 31 × 0.9375 = 29.0625 and ends at 30, so it reaches past the plane,
  // and it has one leaf for each of the 32 rows along z. The set shows that no leaf is listed
  // twice, the count of zeros that no unnumbered leaf slips in.
  const auto& numbers = tree.QueryGroundRectangle(0, 30, 0, 30, &east, 1);
  EXPECT_EQ(numbers.size(), 32u);
  EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), 32u);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0u), 0);
}

}  // namespace
