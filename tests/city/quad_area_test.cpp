// The coordinates of a quad area as the description documents give them, and the rectangle's
// hit test on them.
#include <gtest/gtest.h>

#include "core/area_records.h"

namespace {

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
    if (c.valid) {
      EXPECT_EQ(shape.GetCoordinates(), (std::vector<std::uint32_t>{10, 20, 30, 40}));
      shape.RebuildText();
      EXPECT_EQ(shape.GetText(), CString(L"10,20,30,40"));
    }
  }
  CAreaRectShape letters;
  ASSERT_TRUE(letters.SetCoords(L"a,b,c,d"));
  EXPECT_EQ(letters.GetCoordinates(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

TEST(QuadAreaCoords, AFailedTextKeepsThePreviousRectangle) {
  CAreaRectShape shape;
  ASSERT_TRUE(shape.SetCoords(L"10,20,30,40"));
  EXPECT_FALSE(shape.SetCoords(L"30,20,10,40"));
  EXPECT_EQ(shape.GetText(), CString(L"10,20,30,40"));
  EXPECT_TRUE(shape.HitTest(30, 40)) << "edges belong to the rectangle";
  EXPECT_FALSE(shape.HitTest(31, 40));
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(shape.GetCorners(x1, y1, x2, y2));
  EXPECT_FLOAT_EQ(x2, 30);
  EXPECT_FLOAT_EQ(y1, 20);
}

}  // namespace
