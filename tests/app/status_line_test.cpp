// The status line's fitting of text runs into its width, with a fixed-width measurer: each
// character 6 px, "..." 12 px.
#include "app/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int FixedWidth(const CString& text) {
  std::wstring s(text.GetString());
  int width = 0;
  for (std::size_t at = s.find(L"..."); at != std::wstring::npos; at = s.find(L"...")) {
    width += 12;
    s.erase(at, 3);
  }
  return width + 6 * static_cast<int>(s.size());
}

class StatusLineTest : public ::testing::Test {
protected:
  void SetUp() override { CInterfaceStatusBar::SetMeasurer(FixedWidth); }
  void TearDown() override { CInterfaceStatusBar::SetMeasurer(nullptr); }
  CInterfaceStatusBar& bar = CInterfaceStatusBar::Get();
};

TEST_F(StatusLineTest, TextsThatFitAreJoinedUnchanged) {
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(L"Taxi to: ");
  desc.Add(L"Harbour", 1, 100);
  desc.AddFixed(L" | ");
  desc.Add(L"Main Street 4", 0, -1);
  EXPECT_EQ(bar.CombineTexts(desc), CString(L"Taxi to: Harbour | Main Street 4"));
  EXPECT_EQ(bar.EllipsisWidth(), -1);  // the measuring objects live for one fitting
}

TEST_F(StatusLineTest, ALongSearchTermKeepsItsLabelAndShowsItsEnd) {
  const CString place = L"A very long place name that goes on";  // 216 px
  const CString term = L"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";  // 360 px
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(L"Searching... ");
  desc.Add(place, 1, 100);
  desc.AddFixed(L" | ");
  desc.AddFixed(L"\"");
  desc.Add(term, 0, -1);
  desc.AddFixed(L"\"");
  const CString text = bar.CombineTexts(desc);
  const CString expected = CString(L"Searching... ") + place.Left(14) + L"... | \"..." + term.Right(23) + L"\"";
  EXPECT_EQ(text, expected);
  EXPECT_LE(FixedWidth(text), kStatusLineWidth);
}

TEST_F(StatusLineTest, FixedRunsWiderThanTheLineLeaveNothingAndAZeroLimitKeepsTheText) {
  TextCombineDesc desc;
  desc.width = kStatusLineWidth;
  desc.AddFixed(CString(L'x', 50));
  desc.Add(L"place", 1, 100);
  desc.Add(CString(L'y', 20), 0, -1);
  EXPECT_TRUE(bar.CombineTexts(desc).IsEmpty());
  TextCombineDesc none;
  none.AddFixed(L"abc");
  EXPECT_TRUE(bar.CombineTexts(none).IsEmpty());

  bar.BeginMeasure();
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 0, 1), CString(L"abcdef"));
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 30, 1), CString(L"abc..."));
  EXPECT_EQ(bar.TruncateText(L"abcdef", -1, 30, 0), CString(L"...def"));
  EXPECT_TRUE(bar.TruncateText(L"abcdef", -1, 30, 5).IsEmpty());
  bar.EndMeasure();
  // Without measuring every cut is empty.
  EXPECT_TRUE(bar.TruncateText(L"abcdef", 36, 30, 1).IsEmpty());
}

TEST(StatusLineFont, TheInterfaceFontMeasuresText) {
  CInterfaceStatusBar& bar = CInterfaceStatusBar::Get();
  bar.BeginMeasure();
  ASSERT_GT(bar.EllipsisWidth(), 0);
  EXPECT_GT(bar.MeasureText(L"Main Street"), bar.MeasureText(L"Main"));
  bar.EndMeasure();
  EXPECT_EQ(bar.MeasureText(L"Main"), -1);
}

}  // namespace
