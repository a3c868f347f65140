// The coordinates of a quad area as the description documents give them, and the rectangle's
// hit test on them.
#include <gtest/gtest.h>

#include "core/area_records.h"

namespace {

// Commas with nothing between them are skipped, so "10,,20,30,40" still has four numbers, while a
// field of one blank makes the text fail. A negative number, a missing one or a right edge left of
// the left edge fails too.
TEST(QuadAreaCoords, TheDocumentRuleAcceptsOnlyRectangles) {
  const struct {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"10,20,30,40", true},       {L"10,,20,30,40", true}, {L" 10 , 20 , 30 , 40 ", true},
      {L"10, ,20,30", false},       {L"10,20,30", false},    {L"30,20,10,40", false},
      {L"-5,0,10,10", false},       {L"", false},            {L",10,20,30,40,", true},
  };
  for (const auto& c : cases) {
    CAreaRectShape shape;
    EXPECT_EQ(shape.SetCoords(c.text), c.valid) << CString(c.text).GetString();
    EXPECT_EQ(shape.IsSet(), c.valid);
    // The accepted rows share one expected rectangle, so a new valid row has to spell 10,20,30,40
    // as well.
    if (c.valid) {
      EXPECT_EQ(shape.GetCoordinates(), (std::vector<std::uint32_t>{10, 20, 30, 40}));
      shape.RebuildText();
      EXPECT_EQ(shape.GetText(), CString(L"10,20,30,40"));
    }
  }
  // Fields without digits read as 0, and 0,0,0,0 passes, so a rectangle may have equal edges.
  CAreaRectShape letters;
  ASSERT_TRUE(letters.SetCoords(L"a,b,c,d"));
  EXPECT_EQ(letters.GetCoordinates(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

TEST(QuadAreaCoords, AFailedTextKeepsThePreviousRectangle) {
  CAreaRectShape shape;
  ASSERT_TRUE(shape.SetCoords(L"10,20,30,40"));
  // The right edge 10 lies left of 30, so this text fails after a good one was stored; text, hit
  // test and corners must still describe the first.
  EXPECT_FALSE(shape.SetCoords(L"30,20,10,40"));
  EXPECT_EQ(shape.GetText(), CString(L"10,20,30,40"));
  EXPECT_TRUE(shape.HitTest(30, 40)) << "edges belong to the rectangle";
  EXPECT_FALSE(shape.HitTest(31, 40));
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(shape.GetCorners(x1, y1, x2, y2));
  EXPECT_FLOAT_EQ(x2, 30);
  EXPECT_FLOAT_EQ(y1, 20);
}

TEST(QuadAreaManager, LookupsByPixelAndKind) {
  CQuadAreaMgr manager;
  boost::shared_ptr<CQuadArea> area;
  EXPECT_FALSE(manager.GetDefaultVideoArea(area));
  ASSERT_TRUE(manager.AddArea(L"a", L"", L"RECT", L"0,0,100,100", L"ClickThrough", 0, 0, area));
  EXPECT_EQ(area->GetShapeName(), CString(L"rect"));
  EXPECT_EQ(area->GetActionKind(), 0);
  ASSERT_TRUE(manager.AddAreaByIndex(L"b", L"", 1, L"50,50,150,150", 1, 0, 0, area));
  EXPECT_EQ(area->GetActionText(), CString(L"Video"));
  ASSERT_TRUE(manager.AddArea(L"c", L"", L"rect", L"0,0,1,1", L"", 0, 0, area));
  EXPECT_EQ(area->GetActionKind(), 7) << "an empty type is no click-through";
  ASSERT_TRUE(manager.AddArea(L"d", L"", L"rect", L"0,0,1,1", L"vIdEo", 0, 0, area));
  // Neither an unknown shape name nor an empty coordinate text leaves an area behind: the count
  // below stays at a, b, c and d.
  EXPECT_FALSE(manager.AddArea(L"e", L"", L"circle", L"0,0,5", L"", 0, 0, area));
  EXPECT_FALSE(manager.AddArea(L"f", L"", L"rect", L"", L"", 0, 0, area));
  EXPECT_EQ(manager.GetAreas().GetCount(), 4u);

  // The pixel 60,60 lies in both a (0 to 100) and b (50 to 150).
  ASSERT_TRUE(manager.FindAreaAt(60, 60, area));
  EXPECT_EQ(area->GetFirstText(), CString(L"a")) << "an overlap goes to the lower id";
  ASSERT_TRUE(manager.FindAreaAt(120, 120, area));
  EXPECT_EQ(area->GetFirstText(), CString(L"b"));
  EXPECT_FALSE(manager.FindAreaAt(151, 60, area));
  // Area d, added later with the type "vIdEo", does not displace b.
  ASSERT_TRUE(manager.GetDefaultVideoArea(area));
  EXPECT_EQ(area->GetFirstText(), CString(L"b"));

  // A copied area shares its sources.
  area->AddSource(1, L"http://m.test/1");
  // A source number that is taken refuses a second URL.
  EXPECT_FALSE(area->AddSource(1, L"http://m.test/other"));
  const CQuadArea copy(*area);
  EXPECT_EQ(copy.GetSources().size(), 1u);
  area->AddSource(2, L"http://m.test/2");
  EXPECT_EQ(copy.GetSources().size(), 2u);
}

}  // namespace
