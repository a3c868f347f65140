// The drop-down-list combo box and the trackbar: their messages, the user's changes with their
// notifications, and how the answerer sees and sets them; password edits stay out of its view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/dialog.h"

namespace {

constexpr int kList = 300, kSlider = 301, kSecret = 302;
constexpr UINT kTemplate = 7301;

// Filled by the dialog procedure as notifications arrive, so the order of entries is the order of
// the messages.
struct ControlSeen {
  std::vector<int> selections;  // CBN_SELCHANGE: the selection then
  std::vector<std::pair<int, int>> scrolls;  // WM_HSCROLL: code and the slider's position
};
// The dialog procedure is a plain function with no access to the fixture, so it records through
// this pointer. The fixture must set it before a dialog runs and clears it afterwards.
ControlSeen* g_controlSeen = nullptr;

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      for (const wchar_t* text : {L"zero", L"one", L"two"})
        SendDlgItemMessageW(dialog, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      // Selections and positions set by message must not notify: the first test expects no record
      // of this 1 or of the slider's 2.
      SendDlgItemMessageW(dialog, kList, CB_SETCURSEL, 1, 0);
      SendDlgItemMessageW(dialog, kSlider, TBM_SETRANGEMAX, FALSE, 7);
      SendDlgItemMessageW(dialog, kSlider, TBM_SETPOS, TRUE, 2);
      SetDlgItemTextW(dialog, kSecret, L"hunter2");
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kList)
        g_controlSeen->selections.push_back(static_cast<int>(SendDlgItemMessageW(dialog, kList, CB_GETCURSEL, 0, 0)));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // For a trackbar, lParam carries the control's handle, so the position is asked from the
      // sender itself.
      g_controlSeen->scrolls.emplace_back(LOWORD(wParam),
                                   static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)));
      return TRUE;
    default: return FALSE;
  }
}

class ListControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::DialogTemplate t;
    t.caption = L"Lists";
    t.items = {
        {WC_COMBOBOX, L"", kList, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 7, 7, 80, 14},
        {TRACKBAR_CLASS, L"", kSlider, WS_VISIBLE | WS_TABSTOP, 7, 26, 120, 18},
        {WC_EDIT, L"", kSecret, WS_VISIBLE | ES_PASSWORD, 7, 50, 80, 12},
        {WC_BUTTON, L"OK", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON, 100, 70, 40, 14},
    };
    plat::RegisterDialogResource(kTemplate, t);
    g_controlSeen = &seen;
  }
  void TearDown() override { g_controlSeen = nullptr; }
  ControlSeen seen;
  std::shared_ptr<plat::ScriptedAnswerer> script = std::make_shared<plat::ScriptedAnswerer>();
  // Must stay declared after script, since members are initialised in declaration order and this
  // one takes script's value.
  plat::ScopedAnswerer scoped{script};
};

TEST_F(ListControlsTest, TheAnswererSeesSelectionAndPositionButNoPasswordAndItsChangesNotify) {
  // Scripts a user who picks entry 2, drags the slider to 6 and presses OK. The keys are control
  // ids written as text.
  script->QueueDialogAnswer(IDOK, {{}, {{L"300", 2}, {L"301", 6}}});
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTemplate), nullptr, &Proc, 0), IDOK);
  const auto asked = script->Dialogs();
  ASSERT_EQ(asked.size(), 1u);
  // What was shown is the state from WM_INITDIALOG, before the scripted answer took effect.
  EXPECT_EQ(asked[0].dialog.shown.choices.at(L"300"), 1);
  EXPECT_EQ(asked[0].dialog.shown.choices.at(L"301"), 2);
  // The dialog did fill the password field, yet its text must not appear under its id.
  EXPECT_EQ(asked[0].dialog.shown.texts.count(L"302"), 0u);
  EXPECT_EQ(seen.selections, (std::vector<int>{2}));
  // One move by the answerer yields two messages, the thumb's position and then the end of
  // tracking, and the slider already reads 6 at both.
  EXPECT_EQ(seen.scrolls, (std::vector<std::pair<int, int>>{{TB_THUMBPOSITION, 6}, {TB_ENDTRACK, 6}}));
}

TEST_F(ListControlsTest, ComboMessagesAndKeys) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 80, 20}, nullptr, 5));
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(combo.AddString(L"b"), 0);
  EXPECT_EQ(combo.InsertString(0, L"a"), 0);
  EXPECT_EQ(combo.AddString(L"c"), 2);
  EXPECT_EQ(combo.SetCurSel(1), 1);
  CString text;
  combo.GetLBText(1, text);
  EXPECT_EQ(text, L"b");
  // An index past the end reports an error and also clears the selection, so the 1 set earlier is
  // lost.
  EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), -1);
  combo.SetCurSel(2);
  EXPECT_EQ(combo.InsertString(0, L"first"), 0);
  EXPECT_EQ(combo.GetCurSel(), 3);  // the selected entry keeps its selection
  // The entries are now first, a, b, c. Starting at -1 searches from the top, and the match
  // ignores case, so "B" finds index 2.
  EXPECT_EQ(combo.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"B")), 2);
  combo.SendMessage(WM_KEYDOWN, VK_DOWN);  // already last
  EXPECT_EQ(combo.GetCurSel(), 3);
  combo.SendMessage(WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(combo.GetCurSel(), 0);
  // A click moves the selection on by one entry, here from 0 to 1.
  combo.SendMessage(WM_LBUTTONDOWN);
  EXPECT_EQ(combo.GetCurSel(), 1);
  // Returns the number of entries left, 3 of 4. Removing the selected entry leaves nothing
  // selected instead of choosing a neighbour.
  EXPECT_EQ(combo.DeleteString(1), 3);
  EXPECT_EQ(combo.GetCurSel(), -1);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  // The string still holds "b" from before, so a failed read has to empty it.
  combo.GetLBText(0, text);
  EXPECT_TRUE(text.IsEmpty());
  combo.DestroyWindow();
}

TEST_F(ListControlsTest, TrackbarMovesInsideItsRangeAndReportsTheUsersMoves) {
  CSliderCtrl slider;
  ASSERT_TRUE(slider.Create(WS_VISIBLE, RECT{0, 0, 216, 24}, nullptr, 6));
  slider.SetRange(0, 15);
  // Positions outside 0 to 15 are clamped to the nearer end, not rejected.
  slider.SetPos(40);
  EXPECT_EQ(slider.GetPos(), 15);
  slider.SetPos(-3);
  EXPECT_EQ(slider.GetPos(), 0);
  slider.SetPageSize(4);
  // Page down moves by the page size, 0 to 4; the arrow key then moves by 1.
  slider.SendMessage(WM_KEYDOWN, VK_NEXT);
  EXPECT_EQ(slider.GetPos(), 4);
  slider.SendMessage(WM_KEYDOWN, VK_RIGHT);
  EXPECT_EQ(slider.GetPos(), 5);
  slider.SendMessage(WM_KEYDOWN, VK_END);
  EXPECT_EQ(slider.GetPos(), 15);
  slider.SendMessage(WM_KEYDOWN, VK_NEXT);  // clipped at the end
  EXPECT_EQ(slider.GetPos(), 15);
  slider.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(108, 10));  // the middle of the groove
  // Halfway along the 216-wide control is 7.5 of 15, which rounds up to 8.
  EXPECT_EQ(slider.GetPos(), 8);
  // Shrinking the range pulls the position in with it, from 8 to the new maximum of 7.
  slider.SetRange(0, 7);
  EXPECT_EQ(slider.GetPos(), 7);
  EXPECT_EQ(slider.GetRangeMax(), 7);
  slider.DestroyWindow();
}

}  // namespace
