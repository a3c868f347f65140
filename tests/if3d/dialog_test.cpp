// The dialog's message procedure on the window model: hook chain, drag, focus and keys, hover.
#include "if3d/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "platform/input/input.h"

namespace {

// The messages that got past the dialogs' hooks. It is global because a window procedure is a
// plain function without an object to keep them in.
std::vector<UINT> g_viewMessages;

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_viewMessages.push_back(message);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool ViewSaw(UINT message) {
  for (UINT m : g_viewMessages)
    if (m == message) return true;
  return false;
}

// The casts keep the low 16 bits, so negative coordinates survive: -900 is packed as 0xFC7C, and
// GET_X_LPARAM extends the sign back to -900.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A control that writes what it is told into its log.
class Probe : public C3DInterfaceControl {
public:
  // The log is borrowed and must outlive the probe. Probes and dialogs of one test share it, so it
  // also shows the order of calls between them.
  Probe(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
  bool AcceptsFocus() override { return m_acceptsFocus; }
  // The message is logged as a decimal number: 512 is WM_MOUSEMOVE, 513 is WM_LBUTTONDOWN and 522
  // is WM_MOUSEWHEEL. The coordinates are logged as the dialog passes them, relative to the
  // dialog.
  bool OnMouse(UINT message, int x, int y, WPARAM, LPARAM) override {
    *m_log += m_name + ".mouse" + std::to_string(message) + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
    return m_takesMouse;
  }
  // Keys are not logged; the tests see them through the return value of Send and the focus
  // control.
  bool OnKey(UINT, WPARAM, LPARAM) override { return m_takesKeys; }
  // The focus and hover overrides run the base version first, so the control keeps its normal
  // state and the log only adds to it.
  void OnGotFocus() override {
    C3DInterfaceControl::OnGotFocus();
    *m_log += m_name + ".got ";
  }
  void OnLostFocus() override {
    C3DInterfaceControl::OnLostFocus();
    *m_log += m_name + ".lost ";
  }
  void OnMouseEnter() override {
    C3DInterfaceControl::OnMouseEnter();
    *m_log += m_name + ".enter ";
  }
  void OnMouseLeave() override {
    C3DInterfaceControl::OnMouseLeave();
    *m_log += m_name + ".leave ";
  }
  void OnHotKey() override { *m_log += m_name + ".hot "; }

  // By default a probe can be focused but takes neither mouse nor keys, so the dialog's own
  // handling goes on after it.
  bool m_acceptsFocus = true;
  bool m_takesMouse = false;
  bool m_takesKeys = false;

private:
  std::string m_name;
  std::string* m_log;
};

// Accepts mouse messages inside its rectangle and every other message.
class TestDialog : public C3DInterfaceDialog {
public:
  TestDialog(HWND view, std::string name, std::string* log) : C3DInterfaceDialog(view), m_name(std::move(name)), m_log(log) {}
  // Only the button press is logged, which keeps the expected logs short and still shows which
  // dialogs were asked and in what order.
  bool AcceptsMessage(HWND, UINT message, WPARAM, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) *m_log += m_name + ".sees ";
    // 0x200 to 0x20D is the range of the mouse messages. Keys and the rest carry no position in
    // lParam, so they are accepted before it is read as one.
    if (message < 0x200 || message > 0x20D) return true;
    const int x = GET_X_LPARAM(lParam) - m_x;
    const int y = GET_Y_LPARAM(lParam) - m_y;
    // The right and bottom edges count as inside: a dialog at 0 with width 100 accepts x 0 to 100.
    return x >= 0 && x <= m_width && y >= 0 && y <= m_height;
  }
  // Returns a plain pointer; once the local shared pointer is gone the dialog's list keeps the
  // probe alive, so the pointer must not be used after the control is removed or the dialog
  // destroyed.
  Probe* AddProbe(const std::string& name, int x, int y, int w, int h) {
    auto probe = boost::make_shared<Probe>(name, m_log);
    probe->m_dialog = this;
    probe->SetPosition(x, y);
    probe->SetSize(w, h);
    AddControl(probe, 1);
    return probe.get();
  }

private:
  std::string m_name;
  std::string* m_log;
};

class DialogTest : public testing::Test {
protected:
  // The focus control and the key states belong to the whole process, not to one dialog, so they
  // are reset here, or one test could start with what another left behind.
  void SetUp() override {
    WNDCLASSW wc;
    wc.lpfnWndProc = &ViewProc;
    wc.lpszClassName = L"VekDialogTestView";
    // The result is not checked: SetUp runs for each test and nothing here unregisters the class,
    // so later tests meet a name that is already in use.
    RegisterClassW(&wc);
    // The window sits at 300,200, away from the screen's origin, so that client and screen
    // coordinates differ; the wheel test depends on it.
    m_view = CreateWindowExW(0, L"VekDialogTestView", L"", WS_OVERLAPPED, 300, 200, 800, 600, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_view, nullptr);
    plat::input::ResetInputState();
    C3DInterfaceDialog::KillFocus();
    // Cleared last, so the messages sent while the window was created do not count.
    g_viewMessages.clear();
  }
  void TearDown() override {
    // The hook chain test destroys the window itself, hence the check.
    if (IsWindow(m_view)) DestroyWindow(m_view);
    plat::input::ResetInputState();
  }

  // The constructor hooks the view, so the order in which a test makes its dialogs is the reverse
  // of the order in which they see messages.
  boost::shared_ptr<TestDialog> Dialog(const std::string& name, int x, int y, int w, int h) {
    auto dialog = boost::make_shared<TestDialog>(m_view, name, &m_log);
    dialog->m_x = x;
    dialog->m_y = y;
    dialog->m_width = w;
    dialog->m_height = h;
    return dialog;
  }
  // SendMessageW runs the hooks and the view's procedure before it returns. A result of 1 means a
  // dialog consumed the message; 0 comes back when it was passed on.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(m_view, message, wParam, lParam); }

  HWND m_view = nullptr;
  std::string m_log;
};

TEST_F(DialogTest, DragMovesTheDialogWithinItsLimits) {
  auto dialog = Dialog("d", 100, 50, 300, 200);
  dialog->m_dragRect = RECT{0, 0, 300, 20};

  // The press is at 150,25 relative to the dialog, under the drag rectangle's bottom of 20.
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, At(250, 75)), 1) << "an accepted press is consumed";
  EXPECT_FALSE(dialog->m_dragging) << "below the drag rectangle";
  EXPECT_EQ(GetCapture(), nullptr);

  // This press is at 150,10 in the dialog, and that offset is kept for the whole drag: a move to
  // 290,70 puts the corner at 290 - 150 = 140 and 70 - 10 = 60.
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, At(250, 60)), 1);
  EXPECT_TRUE(dialog->m_dragging);
  EXPECT_EQ(GetCapture(), m_view);
  Send(WM_MOUSEMOVE, 0, At(290, 70));
  EXPECT_EQ(dialog->m_x, 140);
  EXPECT_EQ(dialog->m_y, 60);

  // Far outside: the filter refuses the move, the drag goes on; the maximum holds.
  dialog->m_maxX = 800;
  // Unlimited, the corner would go to 1200 - 150 = 1050. The maximum bounds the right edge, so
  // with a width of 300 the corner stops at 800 - 300 = 500.
  EXPECT_EQ(Send(WM_MOUSEMOVE, 0, At(1200, 70)), 1);
  EXPECT_EQ(dialog->m_x, 500);
  Send(WM_MOUSEMOVE, 0, At(-900, 70));
  EXPECT_EQ(dialog->m_x, 0) << "the minimum holds";

  // Crossed limits: the maximum wins.
  dialog->m_minX = 600;
  // The minimum asks for at least 600 and the maximum for at most 500, so both cannot hold.
  Send(WM_MOUSEMOVE, 0, At(-800, 70));
  EXPECT_EQ(dialog->m_x, 500);

  // The release at x 10 is outside the dialog, which now starts at 500, yet it must still end the
  // drag and give up the capture.
  Send(WM_LBUTTONUP, 0, At(10, 70));
  EXPECT_FALSE(dialog->m_dragging);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(ViewSaw(WM_LBUTTONDOWN));

  // An empty drag rectangle never drags.
  dialog->m_dragRect = RECT{10, 0, 10, 20};
  Send(WM_LBUTTONDOWN, 0, At(dialog->m_x + 10, 55));
  EXPECT_FALSE(dialog->m_dragging);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DialogTest, HookChainRunsNewestFirstAndConsumedClicksNeverReachTheView) {
  auto older = Dialog("older", 0, 0, 100, 100);
  auto newer = Dialog("newer", 200, 0, 100, 100);
  Probe* field = newer->AddProbe("field", 10, 10, 20, 20);
  // Taking the focus writes to the log too, so the log is cleared after it.
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(field));
  m_log.clear();

  // A click in the newer dialog that no control takes: consumed, and its focus control drops.
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, At(250, 80)), 1);
  // The press at 250,80 is 50,80 in the dialog, outside the field's 10 to 30. The field is asked
  // only because it has the focus, and it loses the focus after refusing.
  EXPECT_EQ(m_log, "newer.sees field.mouse513@50,80 field.lost ") << "the focus control is offered it first";
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);
  EXPECT_FALSE(ViewSaw(WM_LBUTTONDOWN));

  // Outside both: each sees it, newest first, and the view gets it.
  m_log.clear();
  // The earlier click marked the mouse as inside the newer dialog, so this press also makes it
  // send the leave notice before its filter is asked.
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, At(500, 500)), 0);
  EXPECT_EQ(m_log, "field.leave newer.sees older.sees ") << "the newer dialog also notes the mouse left it";
  EXPECT_TRUE(ViewSaw(WM_LBUTTONDOWN));

  // The window's end unhooks both and gives the window its own procedure back.
  DestroyWindow(m_view);
  EXPECT_EQ(older->GetHookedWindow(), nullptr);
  EXPECT_EQ(newer->GetHookedWindow(), nullptr);
  EXPECT_TRUE(ViewSaw(WM_NCDESTROY));
}

TEST_F(DialogTest, PreTranslationShowsKeysAndTheWheelButNotOtherMouseMessages) {
  auto dialog = Dialog("d", 0, 0, 100, 100);
  Probe* a = dialog->AddProbe("a", 0, 0, 100, 100);
  // The virtual key code of a letter is its capital's character code, so 'Q' matches the wParam of
  // WM_KEYDOWN.
  a->m_hotKey = 'Q';
  EXPECT_FALSE(dialog->PreTranslate(nullptr));
  m_log.clear();
  MSG click{m_view, WM_LBUTTONDOWN, 0, At(10, 10), 0, {0, 0}};
  // The result is the same true as for a key, so the empty log is what shows that the click was
  // held back from the dialog.
  EXPECT_TRUE(dialog->PreTranslate(&click)) << "the end of the chain answers true";
  EXPECT_EQ(m_log, "");
  MSG key{m_view, WM_KEYDOWN, 'Q', 0, 0, {0, 0}};
  EXPECT_TRUE(dialog->PreTranslate(&key));
  EXPECT_EQ(m_log, "a.hot ");
  // The manager finds the hooks by window and takes the same path as the dialog's own call. The
  // log was not cleared, so the hot key now appears twice.
  EXPECT_TRUE(CWndHookManager::GetInstance()->PreTranslate(m_view, &key));
  EXPECT_EQ(m_log, "a.hot a.hot ");
}

TEST_F(DialogTest, WindowProcedureRestoredAfterDestroy) {
  // Read before any dialog exists, as the procedure that must be back once the last hook is gone.
  const auto own = GetWindowLongPtrW(m_view, GWLP_WNDPROC);
  {
    auto dialog = Dialog("d", 0, 0, 10, 10);
    EXPECT_NE(GetWindowLongPtrW(m_view, GWLP_WNDPROC), own);
  }
  EXPECT_EQ(GetWindowLongPtrW(m_view, GWLP_WNDPROC), own);
}

TEST_F(DialogTest, TabFocusesTheDefaultControlThenCyclesBothWays) {
  auto dialog = Dialog("d", 0, 0, 300, 300);
  Probe* a = dialog->AddProbe("a", 0, 0, 10, 10);
  Probe* b = dialog->AddProbe("b", 20, 0, 10, 10);
  Probe* c = dialog->AddProbe("c", 40, 0, 10, 10);
  b->m_defaultFocus = true;
  c->m_defaultFocus = true;

  // With no focus yet, Tab picks the first default control in the order of adding, so b wins over
  // c. The key then travels on, unlike in the later steps.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 0) << "focusing the default control is not consumed";
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), b);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), c);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), a) << "wraps around";

  // The message does not carry the Shift state; the dialog asks the input state for it, so the
  // test sets it there and must clear it before the arrow keys.
  plat::input::SetKeyDown(VK_SHIFT, true);
  Send(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), c) << "Shift+Tab goes backward";
  plat::input::SetKeyDown(VK_SHIFT, false);
  // Left steps backward like Shift+Tab and Down steps forward like Tab: from c to b and back to c.
  Send(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), b);
  Send(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), c);

  // Only the focus control accepts focus: it keeps it and the key is consumed.
  a->m_acceptsFocus = false;
  b->m_acceptsFocus = false;
  m_log.clear();
  // The search passes a and b, which refuse, and comes round to c. The empty log shows that c is
  // not told it lost and regained the focus.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), c);
  EXPECT_EQ(m_log, "");

  // A focus control that takes the key ends the dialog's handling without consuming it.
  c->m_takesKeys = true;
  // The 0 here differs from the 1 just above, although the focus stays on c in both cases.
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 0);
}

TEST_F(DialogTest, EditBoxFocusSurvivesAMoveOverAnotherDialogButNotAClick) {
  struct Case {
    std::int32_t kind;
    bool keptOnMove;
  };
  for (const Case& k : {Case{C3DInterfaceControl::kKindEditBox, true}, Case{C3DInterfaceControl::kKindListBox, false}}) {
    auto other = Dialog("other", 400, 0, 100, 100);
    auto owner = Dialog("owner", 0, 0, 100, 100);  // newer: sees the messages first
    Probe* field = owner->AddProbe("field", 10, 10, 20, 20);
    field->m_kind = k.kind;
    ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(field));
    // 450,50 lies in the other dialog and outside the owner. The owner sees the move first and
    // drops its focus control unless that is an edit box.
    Send(WM_MOUSEMOVE, 0, At(450, 50));
    EXPECT_EQ(C3DInterfaceDialog::GetFocusControl() == field, k.keptOnMove) << k.kind;
    if (k.keptOnMove) {
      // A press elsewhere takes the focus even from an edit box.
      Send(WM_LBUTTONDOWN, 0, At(450, 50));
      EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);
    }
    // Clears the focus before the next round makes new dialogs, whatever this round left.
    C3DInterfaceDialog::KillFocus();
  }
}

TEST_F(DialogTest, HotKeysActOnKeyDownOnlyAndNeverWhileAnEditBoxHasTheFocus) {
  auto dialog = Dialog("d", 0, 0, 100, 100);
  Probe* hidden = dialog->AddProbe("hidden", 0, 0, 10, 10);
  hidden->m_hotKey = 'K';
  hidden->SetVisible(false);
  hidden->SetEnabled(false);
  Probe* field = dialog->AddProbe("field", 20, 0, 10, 10);
  field->m_kind = C3DInterfaceControl::kKindEditBox;

  m_log.clear();
  Send(WM_KEYUP, 'K', 0);
  EXPECT_EQ(m_log, "");
  Send(WM_KEYDOWN, 'K', 0);
  EXPECT_EQ(m_log, "hidden.hot ") << "hidden and disabled controls take hot keys";

  // The field refuses keys in OnKey, so it is its kind, together with the focus, that blocks the
  // hot key, not a consumed message.
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(field));
  m_log.clear();
  Send(WM_KEYDOWN, 'K', 0);
  EXPECT_EQ(m_log, "");
}

TEST_F(DialogTest, MouseGoesToEveryHitControlAndLeavingTellsEachOnce) {
  auto dialog = Dialog("d", 100, 100, 200, 100);
  Probe* a = dialog->AddProbe("a", 0, 0, 50, 50);
  Probe* b = dialog->AddProbe("b", 20, 20, 50, 50);
  a->m_takesMouse = true;

  m_log.clear();
  // The press is at 30,30 in the dialog, where a (0 to 50) and b (20 to 70) overlap. Although a
  // takes the message, b still gets it, and neither is given the focus by the dialog.
  EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, At(130, 130)), 1);
  EXPECT_EQ(m_log, "d.sees a.mouse513@30,30 b.mouse513@30,30 ") << "overlapping controls both get it";

  m_log.clear();
  a->m_takesMouse = false;
  // 10,10 hits a alone. The control is offered the move first, and the enter notice follows once
  // it has refused.
  Send(WM_MOUSEMOVE, 0, At(110, 110));
  EXPECT_EQ(m_log, "a.mouse512@10,10 a.enter ");
  m_log.clear();
  Send(WM_MOUSEMOVE, 0, At(500, 500));
  EXPECT_EQ(m_log, "a.leave b.leave ") << "every control is told once, hovered or not";
  m_log.clear();
  // The dialog already knows that the mouse is outside, so a second move there sends nothing.
  Send(WM_MOUSEMOVE, 0, At(501, 500));
  EXPECT_EQ(m_log, "");
  (void)b;
}

TEST_F(DialogTest, TheWheelIsReadInScreenCoordinates) {
  auto dialog = Dialog("d", 100, 100, 200, 100);
  dialog->AddProbe("a", 0, 0, 200, 100);
  Send(WM_MOUSEMOVE, 0, At(150, 150));
  ASSERT_TRUE(dialog->m_mouseInside);
  m_log.clear();

  POINT p{150, 150};
  // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, so the point
  // is converted the way the system would send it.
  ASSERT_TRUE(ClientToScreen(m_view, &p));
  ASSERT_NE(p.x, 150) << "the window must not sit at the screen origin";
  // The high word of wParam is the wheel's turn, 120 for one notch. The dialog must convert the
  // point back to 150,150 in the view, which is 50,50 in the dialog; taken as client coordinates
  // it would count as leaving.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(p.x, p.y));
  EXPECT_TRUE(dialog->m_mouseInside);
  EXPECT_EQ(m_log, "a.mouse522@50,50 ");
}

TEST_F(DialogTest, RemovingTheFocusControlReleasesTheCaptureDestroyingItsDialogDoesNot) {
  auto dialog = Dialog("d", 0, 0, 100, 100);
  Probe* a = dialog->AddProbe("a", 0, 0, 10, 10);
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(a));
  SetCapture(m_view);
  // An unknown id answers false and leaves the focus and the capture as they are.
  EXPECT_FALSE(dialog->RemoveControl(99, 1));
  EXPECT_TRUE(dialog->RemoveControl(a->m_id, 1));
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);

  Probe* b = dialog->AddProbe("b", 0, 0, 10, 10);
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(b));
  SetCapture(m_view);
  m_log.clear();
  // Destruction forgets the focus control, so no pointer to a dead control stays behind, but it
  // neither calls OnLostFocus nor releases the capture.
  dialog.reset();
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);
  EXPECT_EQ(GetCapture(), m_view);
  EXPECT_EQ(m_log, "") << "the control is not told";
  // The capture would otherwise outlast this test's dialog.
  ReleaseCapture();
}

TEST_F(DialogTest, ControlsOrderTemplatesAndCallback) {
  auto dialog = Dialog("d", 0, 0, 100, 100);
  EXPECT_EQ(dialog->NextControl(nullptr), nullptr);
  C3DInterfaceFace first;
  // A template is given to controls of its kind. The two templates differ in colour, with alpha 1
  // and 2, so the alpha tells which one a control received.
  first.m_controlKind = 6;
  first.m_imageColors.states[0].Set(1, 1, 1, 1);
  C3DInterfaceFace second = first;
  second.m_imageColors.states[0].Set(2, 2, 2, 2);
  EXPECT_EQ(dialog->AddFaceTemplate(5, first), S_OK);
  EXPECT_EQ(dialog->AddFaceTemplate(5, second), S_OK);

  Probe* a = dialog->AddProbe("a", 0, 0, 10, 10);
  auto edit = boost::make_shared<Probe>("e", &m_log);
  edit->m_kind = 6;
  // The kind must be set before this call, because adding is when the control gets its faces from
  // the templates. The second argument becomes its render layer.
  dialog->AddControl(edit, 2);
  EXPECT_EQ(a->GetFace(0), nullptr) << "no template of kind 0";
  ASSERT_NE(edit->GetFace(0), nullptr);
  EXPECT_EQ(edit->GetFace(0)->m_imageColors.states[0].a, 2) << "the second template replaced the first";
  EXPECT_EQ(edit->m_renderLayer, 2u);
  EXPECT_EQ(dialog->NextControl(a), edit.get());
  EXPECT_EQ(dialog->NextControl(edit.get()), a);
  EXPECT_EQ(dialog->PreviousControl(a), edit.get());

  // Starts as true to show that the call also writes false when no control is hovered.
  bool overEdit = true;
  EXPECT_FALSE(dialog->IsMouseOverControl(&overEdit));
  EXPECT_FALSE(overEdit);
  edit->m_hovered = true;
  EXPECT_TRUE(dialog->IsMouseOverControl(&overEdit));
  EXPECT_TRUE(overEdit);

  dialog->SetControlsEnabled(false);
  EXPECT_FALSE(a->IsEnabled());
  dialog->RestoreControlsEnabled();
  EXPECT_TRUE(a->IsEnabled());

  edit->m_linkId = 77;
  std::vector<std::int32_t> seen;
  EXPECT_EQ(dialog->Notify(1, nullptr, true, edit.get()), 0) << "no callback";
  dialog->SetCallback(
      [&](std::int32_t event, void*, std::int32_t link, C3DInterfaceControl*, std::uint32_t user) {
        // The callback receives the control's m_linkId as the link, 77, and the number given to
        // SetCallback, 4, as the user value.
        seen = {event, link, static_cast<std::int32_t>(user)};
        return 9;
      },
      4);
  // With false as the third argument the callback is not called and the result is 0, the same as
  // without a callback; with true the callback's own result, 9, comes back.
  EXPECT_EQ(dialog->Notify(3, nullptr, false, edit.get()), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dialog->Notify(3, nullptr, true, edit.get()), 9);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 77, 4}));
}

}  // namespace
