/*
 * Tests how area shapes are parsed, hit-tested and copied, and who owns them. A rectangle turns
 * text into four unsigned coordinates and tells whether a point lies within them. An area takes
 * over the shape it is given and derives a shape name from an index and an action kind from a
 * text; a manager holds areas through shared pointers. Ownership is made visible by a shape that
 * counts its deletions.
 */
#include "core/area_records.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

// The caller receives a raw pointer and must pass it to an owner, as the copy test does with
// CQuadArea::Set.
CAreaRectShape* NewRect(const wchar_t* coordinates) {
  auto* rect = new CAreaRectShape;
  EXPECT_TRUE(rect->Parse(coordinates)) << coordinates;
  return rect;
}

// Every name goes through both lookups, so a shape name also shows the action fallback, 7, and an
// action name the shape fallback, 0. Null and empty names fall back in both, and a trailing space
// is enough to prevent a match.
TEST(AreaRecords, NameLookupsIgnoreCaseAndFallBack) {
  const struct {
    const wchar_t* name;
    std::int32_t shape;
    std::int32_t action;
  } cases[] = {
      {L"rect", 1, 7},         {L"CIRCLE", 2, 7},        {L"Poly", 3, 7},     {L"", 0, 7},
      {nullptr, 0, 7},         {L"square", 0, 7},        {L"clickthrough", 0, 0}, {L"Video", 0, 1},
      {L"music", 0, 2},        {L"video_play", 0, 3},    {L"Video_Pause", 0, 4},  {L"VIDEO_RESTART", 0, 5},
      {L"Video_Spacer", 0, 6}, {L"Video_Spacer ", 0, 7}, {L"rect", 1, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindAreaShapeIndex(c.name), c.shape) << (c.name ? c.name : L"(null)");
    EXPECT_EQ(FindAreaActionKind(c.name), c.action) << (c.name ? c.name : L"(null)");
  }
}

// All four edges belong to the rectangle: x from 10 to 30 and y from 20 to 40 hit, while 9, 31, 19
// and 41 miss.
TEST(AreaRecords, RectHitTable) {
  CAreaRectShape rect;
  ASSERT_TRUE(rect.Parse(L"10,20,30,40"));
  EXPECT_TRUE(rect.IsSet());
  EXPECT_EQ(rect.GetText(), L"10,20,30,40");
  const struct {
    std::uint32_t x, y;
    bool hit;
  } cases[] = {
      {10, 20, true}, {30, 40, true},  {20, 30, true},  {10, 40, true},          {30, 20, true},
      {9, 20, false}, {30, 41, false}, {31, 40, false}, {10, 19, false},         {0, 0, false},
      {UINT32_MAX, UINT32_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rect.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;

  // Clearing the valid flag switches off every hit, even though the coordinates are still there.
  rect.SetValid(false);
  for (const auto& c : cases) EXPECT_FALSE(rect.HitTest(c.x, c.y)) << c.x << "," << c.y;

  // The base shape parses the same text but never hits here; the hit test comes from the rectangle
  // type.
  CAreaShape plain;
  ASSERT_TRUE(plain.Parse(L"10,20,30,40"));
  EXPECT_FALSE(plain.HitTest(20, 30));
}

TEST(AreaRecords, RectParseRefusesWhatIsNoRectangleAndKeepsItsCoordinates) {
  CAreaRectShape rect;
  ASSERT_TRUE(rect.Parse(L" 1, 2 ,3\t4 "));
  const std::vector<std::uint32_t> kept = {1, 2, 3, 4};
  EXPECT_EQ(rect.GetCoordinates(), kept);

  // In turn: left beyond right, top beyond bottom, too few numbers, too many, and none. Parsing is
  // all or nothing, so both the numbers and the original text survive a refusal.
  for (const wchar_t* bad : {L"30,20,10,40", L"10,40,30,20", L"10,20,30", L"10,20,30,40,50", L""}) {
    EXPECT_FALSE(rect.Parse(bad)) << bad;
    EXPECT_EQ(rect.GetCoordinates(), kept) << bad;
    EXPECT_EQ(rect.GetText(), L" 1, 2 ,3\t4 ") << bad;
  }

  // A new rectangle refused stays unset and hits nothing.
  CAreaRectShape fresh;
  EXPECT_FALSE(fresh.Parse(L"30,20,10,40"));
  EXPECT_FALSE(fresh.IsSet());
  EXPECT_TRUE(fresh.GetCoordinates().empty());
  EXPECT_FALSE(fresh.HitTest(20, 30));

  // Equal edges make a one-point rectangle; huge numbers are clamped, not wrapped.
  ASSERT_TRUE(fresh.Parse(L"5,5,5,5"));
  EXPECT_TRUE(fresh.HitTest(5, 5));
  // The third number exceeds 32 bits and becomes 4294967295. Wrapped, it would be 1215752191 and
  // the point below would miss.
  ASSERT_TRUE(fresh.Parse(L"0,0,99999999999,10"));
  EXPECT_TRUE(fresh.HitTest(UINT32_MAX, 10));
}

TEST(AreaRecords, RebuildTextWritesTheCoordinatesBack) {
  CAreaRectShape rect;
  // A space alone separates 20 from 30, the leading zero does not make 010 octal, and the last
  // number is the largest that fits.
  ASSERT_TRUE(rect.Parse(L" 010 ,20 30,  4294967295 "));
  rect.RebuildText();
  EXPECT_EQ(rect.GetText(), L"10,20,30,4294967295");
  CAreaShape empty;
  empty.RebuildText();
  EXPECT_EQ(empty.GetText(), L"");
}

TEST(AreaRecords, CopiesOfShapes) {
  CAreaRectShape rect;
  ASSERT_TRUE(rect.Parse(L"10,20,30,40"));

  // The base copy constructor makes a plain shape: same coordinates and text, no hits.
  const CAreaShape sliced(rect);
  EXPECT_EQ(sliced.GetCoordinates(), rect.GetCoordinates());
  EXPECT_EQ(sliced.GetText(), rect.GetText());
  EXPECT_TRUE(sliced.IsSet());
  EXPECT_FALSE(sliced.HitTest(20, 30));
  EXPECT_TRUE(sliced.IsValid());

  // Unlike the sliced copy above, a clone keeps the rectangle type and with it the hit test.
  const std::unique_ptr<CAreaShape> clone = rect.Clone();
  EXPECT_TRUE(clone->HitTest(20, 30));
  EXPECT_FALSE(clone->HitTest(9, 20));
  EXPECT_EQ(clone->GetText(), L"10,20,30,40");
}

// Counts its deletions, so the tests see who deleted a shape and when.
struct CountedShape : CAreaRectShape {
  // The counter belongs to the test and must outlive the shape, because the destructor writes to
  // it.
  explicit CountedShape(int* deleted) : deleted(deleted) {}
  ~CountedShape() override { ++*deleted; }
  int* deleted;
};

TEST(AreaRecords, SetNamesTheShapeAndOwnsIt) {
  int deleted = 0;
  int data1 = 0, data2 = 0;
  {
    // The inner scope ends the area's life before the final count is checked.
    CQuadArea area;
    auto* first = new CountedShape(&deleted);
    area.Set(L"one", L"two", 1, first, L"video", &data1, &data2);
    EXPECT_EQ(area.GetFirstText(), L"one");
    EXPECT_EQ(area.GetSecondText(), L"two");
    EXPECT_EQ(area.GetShapeIndex(), 1);
    EXPECT_EQ(area.GetShapeName(), L"rect");
    EXPECT_EQ(area.GetShape(), first);
    EXPECT_EQ(area.GetActionText(), L"video");
    EXPECT_EQ(area.GetActionKind(), 1);
    EXPECT_EQ(area.GetData1(), &data1);
    EXPECT_EQ(area.GetData2(), &data2);

    // Setting the shape held again keeps it.
    area.Set(L"one", L"two", 1, first, L"video", nullptr, nullptr);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(area.GetShape(), first);

    auto* second = new CountedShape(&deleted);
    // Replacing a shape deletes the previous one at once. Index 0 has no name, and an unknown
    // action text gives kind 7.
    area.Set(L"a", L"b", 0, second, L"nothing", nullptr, nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(area.GetShapeName(), L"");
    EXPECT_EQ(area.GetActionKind(), 7);

    // A null shape is allowed and still releases the one held. An index without a name is stored
    // as given.
    area.Set(L"a", L"b", 9, nullptr, L"", nullptr, nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(area.GetShape(), nullptr);
    EXPECT_EQ(area.GetShapeName(), L"");
    EXPECT_EQ(area.GetShapeIndex(), 9);

    // The name follows the index, not the object: this shape is a rectangle, yet index 3 calls it
    // "poly".
    area.Set(L"a", L"b", 3, new CountedShape(&deleted), L"", nullptr, nullptr);
    EXPECT_EQ(area.GetShapeName(), L"poly");
  }
  EXPECT_EQ(deleted, 3);  // the area's destructor deleted the last one
}

TEST(AreaRecords, CopyingAQuadAreaKeepsItsShapeAndHitTest) {
  CQuadArea area;
  area.SetId(4);
  area.Set(L"one", L"two", 1, NewRect(L"10,20,30,40"), L"Music", nullptr, nullptr);
  auto video = boost::make_shared<CQuadArea>();
  area.SetLink(video);
  // The copy gets a shape of its own, so the two areas never delete the same one, while id and
  // link are left behind.
  const CQuadArea copy(area);
  ASSERT_NE(copy.GetShape(), nullptr);
  EXPECT_NE(copy.GetShape(), area.GetShape());
  EXPECT_TRUE(copy.GetShape()->HitTest(10, 20));
  EXPECT_FALSE(copy.GetShape()->HitTest(9, 20));
  EXPECT_EQ(copy.GetShapeName(), L"rect");
  EXPECT_EQ(copy.GetActionKind(), 2);
  EXPECT_EQ(copy.GetId(), 0u) << "the copy's owner gives it its id";
  EXPECT_FALSE(copy.GetLink()) << "nor does it control the original's video";

  // A copy stored in a manager's map lives on after the original went.
  CQuadAreaMgr mgr;
  auto* original = new CQuadArea(area);
  CQuadArea* stored = original;
  const unsigned int id = mgr.GetAreas().AddCopy(stored);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(stored->GetShape()->HitTest(30, 40));

  const CQuadArea empty;
  // Copying an area without a shape has to cope with the null pointer and yield null again.
  EXPECT_EQ(CQuadArea(empty).GetShape(), nullptr);
}

TEST(AreaRecords, ManagerDestroysAreasOnlyItHolds) {
  int deleted = 0;
  boost::shared_ptr<CQuadArea> kept = boost::make_shared<CQuadArea>();
  kept->Set(L"", L"", 1, new CountedShape(&deleted), L"", nullptr, nullptr);
  {
    CQuadAreaMgr mgr;
    auto alone = boost::make_shared<CQuadArea>();
    alone->Set(L"", L"", 1, new CountedShape(&deleted), L"", nullptr, nullptr);
    mgr.GetAreas().AddShared(alone);
    mgr.GetAreas().AddShared(kept);
    // Leaves the manager as the only holder of this area, while the other one is still held by the
    // test as well.
    alone.reset();
  }
  // Only the area held by the manager alone went with it; the second deletion waits for the last
  // outside pointer.
  EXPECT_EQ(deleted, 1);
  kept.reset();
  EXPECT_EQ(deleted, 2);
}

}  // namespace
