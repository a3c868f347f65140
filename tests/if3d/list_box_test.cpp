// The list box control on a dialog without a device: keys, wheel and clipboard, row capacity and
// renumbering, clicks and drags, and word wrap measured in a real font.
#include "if3d/list_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/font.h"
#include "if3d/dialog.h"
#include "platform/input/input.h"

namespace {

// Calls the list box's key, mouse and clipboard handlers directly and checks the focused row,
// scroll position, row texts and notifications that result. The fixture joins a dialog, a font and
// a list; the dialog's callback appends each event code to m_events, so a test clears that vector
// just before the step whose events it compares. Rows are 10 high and the list is 100 high, which
// lets the expected row for a pointer position or a page key be worked out by hand. Input state,
// clipboard and dialog focus outlive a single test and are reset on both sides of it.
class ListBoxTest : public testing::Test {
protected:
  void SetUp() override {
    plat::input::ResetInputState();
    plat::input::ResetClipboard();
    C3DInterfaceDialog::KillFocus();
    m_dialog = boost::make_shared<C3DInterfaceDialog>(nullptr);
    m_dialog->SetCallback(
        [this](std::int32_t event, void*, std::int32_t, C3DInterfaceControl*, std::uint32_t) {
          m_events.push_back(event);
          return 0;
        },
        0);
    m_font = boost::make_shared<C2DFont>();
    m_font->Create(nullptr, CString(L"DejaVu Sans"), 14, 400, 0, 0, 0);
    C3DInterfaceFace face;
    face.SetStateFont(m_font, 0, CColorARGB(), FaceState::Normal);
    face.SetState(FaceState::Normal, true);
    // 200 px of rows and text, a 16 px scroll bar, rows 10 high: a page of 10.
    m_list = boost::make_shared<C3DListBoxControl>(m_dialog.get(), 16, 0, 0, 60);
    m_list->SetFace(&face, 0);
    m_list->SetFace(&face, 1);
    m_list->SetRowHeight(10);
    m_list->SetPosition(0, 0);
    m_list->SetSize(216, 100);
    m_dialog->AddControl(m_list, 1);
  }
  void TearDown() override {
    C3DInterfaceDialog::KillFocus();
    plat::input::ResetInputState();
    plat::input::ResetClipboard();
  }
  // The text is the row's number within this call, so after rows are dropped or renumbered it
  // still tells which insertion a row came from.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) m_list->AddRow(CString(std::to_wstring(i).c_str()), nullptr, 0);
  }
  std::wstring RowText(int index) {
    boost::shared_ptr<CListBoxRow> row;
    if (!m_list->GetRow(index, row)) return L"<none>";
    return std::wstring(row->sections[0].text.GetString());
  }
  bool Key(WPARAM key) { return m_list->OnKey(WM_KEYDOWN, key, 0); }

  boost::shared_ptr<C3DInterfaceDialog> m_dialog;
  boost::shared_ptr<C2DFont> m_font;
  boost::shared_ptr<C3DListBoxControl> m_list;
  std::vector<std::int32_t> m_events;
};

TEST_F(ListBoxTest, KeysWheelAndCopy) {
  Fill(30);
  EXPECT_EQ(m_list->m_kind, 8);
  EXPECT_EQ(m_list->GetScrollBar()->GetPage(), 10);
  EXPECT_EQ(m_list->GetFocusedRow(), -1);
  EXPECT_TRUE(Key(VK_HOME));
  EXPECT_EQ(m_list->GetFocusedRow(), 0);
  EXPECT_TRUE(Key(VK_NEXT));
  // The first page down goes to the bottom of the visible page, 0 + 10 - 1 = 9, and not to row 10.
  EXPECT_EQ(m_list->GetFocusedRow(), 9);
  EXPECT_TRUE(Key(VK_END));
  EXPECT_EQ(m_list->GetFocusedRow(), 29);
  // With 30 rows and a page of 10, the top row can be at most 20, which puts row 29 on the last
  // visible line.
  EXPECT_EQ(m_list->GetScrollBar()->GetPosition(), 20) << "the focused row is shown";
  EXPECT_TRUE(Key(VK_PRIOR));
  // Page up mirrors page down: 29 - 9 = 20, which is also the top visible row.
  EXPECT_EQ(m_list->GetFocusedRow(), 20);
  m_events.clear();
  EXPECT_TRUE(Key(VK_UP));
  EXPECT_EQ(m_list->GetFocusedRow(), 19);
  EXPECT_EQ(m_events.front(), 0x703);
  m_events.clear();
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(m_list->GetFocusedRow(), 20);
  EXPECT_EQ(m_events.front(), 0x704);
  m_events.clear();
  // Left and right raise their events but report the key as not handled, and the focus stays where
  // it was.
  EXPECT_FALSE(Key(VK_LEFT));
  EXPECT_FALSE(Key(VK_RIGHT));
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x705, 0x706}));
  EXPECT_EQ(m_list->GetFocusedRow(), 20);
  EXPECT_FALSE(Key('A'));

  // A notch towards the user scrolls down by the system's 3 lines, away from the user up by 3.
  m_list->GetScrollBar()->SetPosition(5);
  // The wheel delta is the signed high word of WPARAM; the cast to WORD keeps the bits of -120.
  // Position 5 becomes 5 + 3 = 8, and the opposite notch returns it to 5.
  EXPECT_TRUE(m_list->OnMouse(WM_MOUSEWHEEL, 50, 50, MAKEWPARAM(0, static_cast<WORD>(-120)), 0));
  EXPECT_EQ(m_list->GetScrollBar()->GetPosition(), 8);
  EXPECT_TRUE(m_list->OnMouse(WM_MOUSEWHEEL, 50, 50, MAKEWPARAM(0, 120), 0));
  EXPECT_EQ(m_list->GetScrollBar()->GetPosition(), 5);

  // Ctrl+C copies the focused row's text as UTF-16 with a final 0 unit; Ctrl+X removes nothing.
  EXPECT_TRUE(m_list->PreviewKey(WM_CHAR, 24, 0));
  EXPECT_EQ(m_list->GetRowCount(), 30);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard owns this handle, so the test locks and unlocks it but does not free it.
  auto block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT));
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  // The text "20" is two UTF-16 units, low byte first, plus the terminator: 3 * 2 = 6 bytes.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6), (std::vector<unsigned char>{'2', 0, '0', 0, 0, 0}));
  GlobalUnlock(block);
  CloseClipboard();

  m_list->OnLostFocus();
  EXPECT_EQ(m_list->GetFocusedRow(), -1);
}

TEST_F(ListBoxTest, CapacityAndRenumbering) {
  m_list->SetMaxEntries(3);
  Fill(5);
  // When the limit is met while adding, the list may end below it: five rows against a limit of 3
  // leave two, the newest, in insertion order.
  EXPECT_EQ(m_list->GetRowCount(), 2);
  EXPECT_EQ(RowText(0), L"3");
  EXPECT_EQ(RowText(1), L"4");

  m_list->Clear();
  m_list->SetMaxEntries(1);
  Fill(3);
  EXPECT_EQ(m_list->GetRowCount(), 1) << "the newest row stays alone";
  EXPECT_EQ(RowText(0), L"2");

  m_list->Clear();
  m_list->SetMaxEntries(0);
  Fill(5);
  // Lowering the limit on a filled list trims it at once to exactly that number, dropping the
  // oldest: 0 to 4 become 2, 3, 4.
  m_list->SetMaxEntries(3);
  EXPECT_EQ(m_list->GetRowCount(), 3);
  EXPECT_EQ(RowText(0), L"2");

  m_events.clear();
  // RemoveRow takes the row's id, which counts from 1, while GetRow takes an index from 0. Id 1 is
  // therefore the row "2"; afterwards "3" and "4" carry ids 1 and 2.
  EXPECT_TRUE(m_list->RemoveRow(1));
  EXPECT_FALSE(m_list->RemoveRow(9));
  boost::shared_ptr<CListBoxRow> row;
  ASSERT_TRUE(m_list->GetRow(1, row));
  EXPECT_EQ(row->id, 2u);
  EXPECT_EQ(RowText(0), L"3");
  // Two calls but one pair of events: the failed removal of id 9 notifies nobody.
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x708, 0x702})) << "laid out, then changed";
  m_events.clear();
  m_list->UpdateRows();
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x708}));
  EXPECT_FALSE(m_list->GetRow(-1, row));
}

TEST_F(ListBoxTest, ClicksAndDrags) {
  Fill(3);
  // Just below the last row of a short list: no row, no capture.
  EXPECT_FALSE(m_list->OnMouse(WM_LBUTTONDOWN, 50, 35, 0, 0));
  // y 35 would be index 35 / 10 = 3, and three rows end at index 2.
  EXPECT_EQ(m_list->GetFocusedRow(), -1);
  EXPECT_FALSE(m_list->m_mouseCapture);
  m_list->OnMouse(WM_LBUTTONUP, 50, 35, 0, 0);

  m_events.clear();
  EXPECT_TRUE(m_list->OnMouse(WM_LBUTTONDOWN, 50, 15, 0, 0));
  EXPECT_EQ(m_list->GetFocusedRow(), 1);
  EXPECT_TRUE(m_list->m_mouseCapture);
  EXPECT_TRUE(m_list->OnMouse(WM_LBUTTONUP, 50, 15, 0, 0));
  EXPECT_FALSE(m_list->m_mouseCapture);
  boost::shared_ptr<CListBoxRow> row;
  ASSERT_TRUE(m_list->GetRow(1, row));
  EXPECT_TRUE(row->selected);
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x702, 0x707}));
  m_events.clear();
  EXPECT_TRUE(m_list->OnMouse(WM_LBUTTONDBLCLK, 50, 15, 0, 0));
  // The double click raises its own event alone, without the pair that a press and release gave
  // above.
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x701}));
  m_list->OnMouse(WM_LBUTTONUP, 50, 15, 0, 0);

  // Dragging below a full list scrolls one row per move and keeps the last visible row focused.
  m_list->Clear();
  Fill(30);
  m_list->GetScrollBar()->SetPosition(0);
  EXPECT_TRUE(m_list->OnMouse(WM_LBUTTONDOWN, 50, 5, 0, 0));
  m_list->OnMouse(WM_MOUSEMOVE, 50, 150, 0, 0);
  // y 150 lies below the 100 px list, so the move scrolls by one; the last visible row is then 1 +
  // 9 = 10, and after the next move 2 + 9 = 11.
  EXPECT_EQ(m_list->GetScrollBar()->GetPosition(), 1);
  EXPECT_EQ(m_list->GetFocusedRow(), 10);
  m_list->OnMouse(WM_MOUSEMOVE, 50, 150, 0, 0);
  EXPECT_EQ(m_list->GetScrollBar()->GetPosition(), 2);
  EXPECT_EQ(m_list->GetFocusedRow(), 11);
  m_list->OnMouse(WM_MOUSEMOVE, 50, 25, 0, 0);
  // Back inside the list the pointer decides: top row 2 plus 25 / 10 = 2 gives row 4, without
  // scrolling.
  EXPECT_EQ(m_list->GetFocusedRow(), 4) << "a visible row under the pointer";
  m_list->OnMouse(WM_LBUTTONUP, 50, 25, 0, 0);
}

TEST_F(ListBoxTest, WordWrapInTheFont) {
  const std::wstring sentence = L"the quick brown fox jumps over the lazy dog and keeps on running far away";
  m_list->AddText(CString(sentence.c_str()), false);
  // The rows the measurement gives, each ending with a space.
  std::vector<std::wstring> expected;
  std::wstring line;
  std::wstring word;
  std::vector<std::wstring> words;
  // The added space flushes the last word, which would otherwise stay in the buffer.
  for (wchar_t c : sentence + L" ") {
    if (c == L' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  for (const std::wstring& w : words) {
    SIZE size{0, 0};
    // The trailing space is measured too, because the rows keep it. The fit is strict: a line of
    // exactly 200 px wraps.
    ASSERT_TRUE(m_font->MeasureText(CString((line + w + L" ").c_str()), &size));
    if (size.cx < 200) {
      line += w + L" ";
    } else {
      if (!line.empty()) expected.push_back(line);
      line = w + L" ";
    }
  }
  expected.push_back(line);
  // If the sentence fitted on one row, the comparison below would say nothing about wrapping.
  ASSERT_GT(expected.size(), 1u);
  ASSERT_EQ(m_list->GetRowCount(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(RowText(static_cast<int>(i)), expected[i]);

  m_list->Clear();
  const std::wstring wide(60, L'W');
  m_list->AddText(CString((L"a " + wide + L" b").c_str()), false);
  // "a " is closed before the wide word, and "b " cannot join it afterwards, hence three rows.
  EXPECT_EQ(m_list->GetRowCount(), 3);
  EXPECT_EQ(RowText(1), wide + L" ") << "a word wider than the list has a row of its own";
  m_list->Clear();
  m_list->AddText(CString(L"alone"), true);
  EXPECT_EQ(m_list->GetRowCount(), 1);
  EXPECT_EQ(RowText(0), L"alone ");
}

}  // namespace
