// The edit box's text buffer: growth, limits and insertion rules, and caret positions and word
// stops measured by the text-layout service in a real font.
#include "if3d/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include <boost/make_shared.hpp>

#include "engine/font.h"

namespace {

// Passing −1 asks for the next size up: 256 first, then doubling to 32768. The next doubling would
// be 65536, so it stops at 65535 and further requests fail. The longest text accepted is 65533
// characters, two fewer than that capacity.
TEST(TextBufferTest, GrowthAndLimits) {
  CTextBuffer growing(0);
  EXPECT_EQ(growing.GetCapacity(), 0);
  int expected = 256;
  while (expected < CTextBuffer::kMaxCapacity) {
    ASSERT_TRUE(growing.SetBufferSize(-1));
    EXPECT_EQ(growing.GetCapacity(), expected);
    expected *= 2;
  }
  ASSERT_TRUE(growing.SetBufferSize(-1));
  EXPECT_EQ(growing.GetCapacity(), 65535);
  EXPECT_FALSE(growing.SetBufferSize(-1)) << "no growth past 65535";

  CTextBuffer buffer;
  EXPECT_FALSE(buffer.SetText(std::wstring(65534, L'a').c_str()));
  EXPECT_TRUE(buffer.SetText(std::wstring(65533, L'a').c_str()));
  EXPECT_EQ(buffer.GetTextSize(), 65533);
}

TEST(TextBufferTest, InsertionNeverPushesTextOut) {
  const std::wstring old(95, L'o');
  const std::wstring ten(10, L'n');
  // 95 characters under a limit of 100 leave room for 5, so only half of the ten are inserted and
  // the old text stays whole even when inserting at the front. Index 95 is the end and valid,
  // whereas −1 and 96 are refused.
  const struct {
    int index;
    int inserted;
    std::wstring result;
  } cases[] = {
      {95, 5, old + std::wstring(5, L'n')},
      {0, 5, std::wstring(5, L'n') + old},
      {-1, 0, old},
      {96, 0, old},
  };
  for (const auto& c : cases) {
    CTextBuffer buffer;
    buffer.SetMaxLength(100);
    ASSERT_TRUE(buffer.SetText(old.c_str()));
    EXPECT_EQ(buffer.InsertString(c.index, ten.c_str()), c.inserted) << c.index;
    EXPECT_EQ(std::wstring(buffer.GetBuffer()), c.result) << c.index;
  }

  CTextBuffer buffer;
  buffer.SetMaxLength(3);
  // The third argument limits the source to its first two characters, giving "ab". The x then
  // makes "axb" and fills the buffer.
  EXPECT_EQ(buffer.InsertString(0, L"abc", 2), 2);
  EXPECT_TRUE(buffer.InsertChar(1, L'x'));
  EXPECT_FALSE(buffer.InsertChar(0, L'y')) << "at the maximum length";
  EXPECT_EQ(std::wstring(buffer.GetBuffer()), L"axb");
  EXPECT_FALSE(buffer.InsertChar(-1, L'y'));
  // Index 3 is the text's length. Insertion may use that place, but removal and replacement need
  // an existing character.
  EXPECT_FALSE(buffer.RemoveChar(3));
  EXPECT_FALSE(buffer.RemoveChar(-1));
  EXPECT_TRUE(buffer.RemoveChar(2));
  EXPECT_FALSE(buffer.SetChar(2, L'z')) << "past the end";
  EXPECT_TRUE(buffer.SetChar(0, L'z'));
  EXPECT_EQ(std::wstring(buffer.GetBuffer()), L"zx");
  buffer.Clear();
  EXPECT_FALSE(buffer.RemoveChar(0));
  EXPECT_EQ(buffer.GetTextSize(), 0);
}

// The font is real because positions are compared with measured widths. If it cannot be made, the
// fatal check in SetUp keeps the test body from running.
class TextBufferCaretTest : public testing::Test {
protected:
  void SetUp() override {
    m_font = boost::make_shared<C2DFont>();
    m_font->Create(nullptr, CString(L"DejaVu Sans"), 14, 400, 0, 0, 0);
    ASSERT_NE(m_font->GetGdiFont(), nullptr);
  }
  // The layout switch is shared by the whole process, so it is turned on again here even when a
  // test stops early.
  void TearDown() override { plat::gdi::SetTextLayoutAvailable(true); }

  boost::shared_ptr<C2DFont> m_font;
};

// For each index the caret's x must equal the width of the text before it, within a pixel, and
// converting that x back must give the same index, including the end at 11.
TEST_F(TextBufferCaretTest, CaretsMatchTheMeasuredText) {
  const std::wstring text = L"hello world";
  CTextBuffer buffer;
  buffer.SetFont(m_font);
  ASSERT_TRUE(buffer.SetText(text.c_str()));
  for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
    int x = -1;
    ASSERT_EQ(buffer.CPtoX(i, false, &x), S_OK) << i;
    SIZE size{0, 0};
    // At index 0 there is nothing to measure, and the width stays 0.
    if (i > 0) {
      ASSERT_TRUE(m_font->MeasureText(CString(text.substr(0, static_cast<std::size_t>(i)).c_str()), &size));
    }
    EXPECT_NEAR(x, size.cx, 1) << i;
    int cp = -1;
    bool trailing = true;
    ASSERT_EQ(buffer.XtoCP(x, &cp, &trailing), S_OK);
    EXPECT_EQ(cp, i) << "x " << x;
  }
  int cp = -1;
  bool trailing = true;
  buffer.XtoCP(-5, &cp, &trailing);
  EXPECT_EQ(cp, 0);
  EXPECT_FALSE(trailing) << "left of the text: the first unit's leading edge";
  buffer.XtoCP(10000, &cp, &trailing);
  EXPECT_EQ(cp, 11);
  EXPECT_TRUE(trailing) << "right of the text: the length, trailing";

  int trailingX = 0;
  int leadingX = 0;
  buffer.CPtoX(0, true, &trailingX);
  buffer.CPtoX(1, false, &leadingX);
  EXPECT_EQ(trailingX, leadingX) << "a unit ends where the next begins";
}

// The words of "ab cd" start at 0 and 3. Stops are word starts, so moving on from 0 skips the
// space at 2, and moving back from the end lands on 3.
TEST_F(TextBufferCaretTest, WordStops) {
  CTextBuffer buffer;
  buffer.SetFont(m_font);
  ASSERT_TRUE(buffer.SetText(L"ab cd"));
  int pos = -1;
  buffer.GetPriorWordPos(5, &pos);
  EXPECT_EQ(pos, 3);
  buffer.GetNextWordPos(0, &pos);
  EXPECT_EQ(pos, 3);
  buffer.GetNextWordPos(3, &pos);
  EXPECT_EQ(pos, 5) << "no further stop: the end";
  buffer.GetPriorWordPos(3, &pos);
  EXPECT_EQ(pos, 0);
}

TEST_F(TextBufferCaretTest, WithoutTheLayoutServiceEverythingSitsAtTheLeftEdge) {
  plat::gdi::SetTextLayoutAvailable(false);
  CTextBuffer buffer;
  buffer.SetFont(m_font);
  ASSERT_TRUE(buffer.SetText(L"hello world"));
  for (int i = 0; i <= 11; ++i) {
    // Starts at a wrong value to show that the output is set to 0 although the call reports
    // failure.
    int x = 99;
    EXPECT_EQ(buffer.CPtoX(i, false, &x), E_NOTIMPL);
    EXPECT_EQ(x, 0);
  }
  int cp = 7;
  bool trailing = true;
  EXPECT_EQ(buffer.XtoCP(40, &cp, &trailing), E_NOTIMPL);
  EXPECT_EQ(cp, 0);
  int pos = -1;
  // Without an analysis the word functions hand back the position they were given, so a caret
  // stays where it is.
  buffer.GetPriorWordPos(5, &pos);
  EXPECT_EQ(pos, 5);
  buffer.GetNextWordPos(2, &pos);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(std::wstring(buffer.GetBuffer()), L"hello world") << "the text is kept all the same";

  CTextBuffer fontless;
  fontless.SetText(L"ab");
  // Turned on again first, so the failure below comes from the missing font and not from the
  // missing service.
  plat::gdi::SetTextLayoutAvailable(true);
  int x = 5;
  EXPECT_EQ(fontless.CPtoX(1, false, &x), E_FAIL) << "no font: no analysis";
  EXPECT_EQ(x, 0);
}

}  // namespace
