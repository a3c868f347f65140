// The edit box on the recording device, built by its owner from a trigger link over live text and
// image items: keystroke scripts, the clipboard store, the first focus, horizontal scrolling and
// the text-layout switch.
#include "if3d/edit_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/font.h"
#include "if3d/default_dialog.h"
#include "if3d/image_manager.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "platform/gdi/text_layout.h"
#include "platform/time/time.h"
#include "platform/input/input.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

// The fixture creates its text and image items under this id, and a box finds its items by it. A
// box given 7 instead ends up without a control.
constexpr unsigned kEditInterface = 6;

// One named link parameter; only the given fields count as set.
std::unique_ptr<IFD::Param> EditParam(const wchar_t* name, int textId, int imageId, const wchar_t* string) {
  auto p = std::make_unique<IFD::Param>();
  p->Value = name;
  p->ValueSet = true;
  // Zero stands for "not given", so a test that needs a parameter marked as set but with id 0 has
  // to edit the parameter afterwards, as MissingParametersOrItemsLeaveNoControl does.
  if (textId != 0) {
    p->TextId = textId;
    p->TextIdSet = true;
  }
  if (imageId != 0) {
    p->ImageId = imageId;
    p->ImageIdSet = true;
  }
  // Null and empty differ here: an empty string would still count as a set String. Link relies on
  // this when it turns "" into null for max_length.
  if (string != nullptr) {
    p->String = string;
    p->StringSet = true;
  }
  return p;
}

class EditBoxTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The world is a singleton that outlives the test, so it gets this test's device here and is
    // set back to null in TearDown.
    C3DWorld::GetInstance()->SetDevice(device);
    // Key state, clipboard and focus are shared by all tests in the process. They are cleared
    // before and after each test so that a held key or an old focus cannot leak into the next one.
    plat::input::ResetInputState();
    plat::input::ResetClipboard();
    C3DInterfaceDialog::KillFocus();
    m_dialog = boost::make_shared<IF3D::CDefaultDialog>();
    m_dialog->Create(nullptr, 2000, RECT{0, 0, 400, 100}, RECT{0, 0, 0, 0}, 0, 0, 0, 0);
    // Each call appends to both lists, so equal indexes belong together, but only until a test
    // clears m_events: m_links is not cleared with it.
    m_dialog->SetCallback(
        [this](std::int32_t event, void*, std::int32_t link, C3DInterfaceControl*, std::uint32_t) {
          m_events.push_back(event);
          m_links.push_back(link);
          return 0;
        },
        0);
    m_definition = std::make_unique<IFD::CInterfaceMgr>(kEditInterface, IFD::IFGeneric);
    // Texts and images live in separate maps and can share ids. Item 1 serves as the default look
    // and item 2 as the selected look in the links that Link builds.
    for (unsigned id : {1u, 2u}) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = id;
      text->String = L"label";
      m_definition->Texts[id] = std::move(text);
      auto image = std::make_unique<IFD::CImage>();
      image->Id = id;
      image->ImgResource.ResourceType = 20004;
      image->ImgResource.ResourceId = 100 + id;
      image->Size.X = image->Size.Y = 16;
      image->Size.XSet = image->Size.YSet = true;
      m_definition->Images[id] = std::move(image);
    }
    // The live items are made from the definition, so both calls have to follow the loop that
    // fills it, and both have to come before the first Build.
    IF3D::CTextManager::GetInstance()->DoCreateTexts(m_definition.get(), m_dialog.get(), 2000);
    IF3D::CImageManager::GetInstance()->DoCreateImages(m_definition.get(), m_dialog.get(), 2000);
  }
  void TearDown() override {
    // The box goes first: its destruction takes the control out of the world's render queue, and
    // it was built with a raw pointer to the dialog that is released further down.
    m_box.reset();
    C3DInterfaceDialog::KillFocus();
    // The managers created their items on a raw pointer to the dialog, so they are destroyed while
    // it still exists.
    IF3D::CTextManager::DestroyInstance();
    IF3D::CImageManager::DestroyInstance();
    IF3D::CTextureManager::DestroyInstance();
    m_dialog->Destroy();
    m_dialog.reset();
    C3DWorld::GetInstance()->SetDevice(nullptr);
    // Direct3D 8 keeps a reference to a bound stream buffer and texture. Unbinding both lets go of
    // them before the base fixture takes the device down.
    device->SetStreamSource(0, nullptr, 0);
    device->SetTexture(0, nullptr);
    // Restored here and not at the end of the test that switches it off, because a failed ASSERT
    // there would leave layout off for the tests that follow.
    plat::gdi::SetTextLayoutAvailable(true);
    plat::input::ResetInputState();
    plat::input::ResetClipboard();
    DeviceTest::TearDown();
  }

  // `maxLength` null leaves the parameter out; "" gives it without a String.
  boost::shared_ptr<IFD::CLink> Link(const wchar_t* maxLength, const wchar_t* initial = nullptr) {
    auto link = boost::make_shared<IFD::CLink>();
    link->SetName(L"group_chat_send");
    // The order matters to one test, which reaches selected_text as Params[1].
    link->AddOwnedParam(EditParam(L"default_text", 1, 0, nullptr));
    link->AddOwnedParam(EditParam(L"selected_text", 2, 0, nullptr));
    link->AddOwnedParam(EditParam(L"default_image", 0, 1, nullptr));
    link->AddOwnedParam(EditParam(L"selected_image", 0, 2, nullptr));
    // A name the box does not know is part of every link, so each box that gets built also shows
    // that such a parameter does no harm.
    link->AddOwnedParam(EditParam(L"unknown_name", 0, 0, L"7"));
    if (maxLength != nullptr) link->AddOwnedParam(EditParam(L"max_length", 0, 0, *maxLength ? maxLength : nullptr));
    if (initial != nullptr) link->AddOwnedParam(EditParam(L"default_string", 0, 0, initial));
    return link;
  }
  // A second call replaces the owner, so a control pointer from an earlier call is no longer
  // valid. With x at 10 and y at 20, the default box spans 10 to 210 across and 20 to 44 down,
  // which the mouse coordinates in the tests depend on.
  C3DEditBoxControl* Build(const wchar_t* maxLength, const wchar_t* initial = nullptr, int width = 200) {
    m_box = std::make_unique<IF3D::CEditBox>(m_dialog.get(), kEditInterface, Link(maxLength, initial), 10, 20, width,
                                             24);
    C3DEditBoxControl* control = m_box->GetControl();
    if (control != nullptr) {
      // The box measures in its face's font from its first frame on; the scripts run before any.
      control->GetBuffer().SetFont(control->GetFace(0)->GetFont().lock());
    }
    return control;
  }
  // Characters go through PreviewKey as WM_CHAR, which also carries the Ctrl commands as control
  // codes, such as 1 for Ctrl+A and 3 for Ctrl+C. Navigation keys go through OnKey instead.
  static void Type(C3DEditBoxControl* box, const std::wstring& text) {
    for (wchar_t c : text) box->PreviewKey(WM_CHAR, static_cast<WPARAM>(c), 0);
  }
  // Modifiers are not part of the message: the box reads them from the simulated key state, so
  // they are held just for this one call and released before the result is returned.
  static bool Key(C3DEditBoxControl* box, WPARAM key, std::initializer_list<int> held = {}) {
    for (int k : held) plat::input::SetKeyDown(k, true);
    const bool taken = box->OnKey(WM_KEYDOWN, key, 0);
    for (int k : held) plat::input::SetKeyDown(k, false);
    return taken;
  }
  static std::wstring Text(C3DEditBoxControl* box) { return std::wstring(box->GetText().GetString()); }
  // Counts from the last time m_events was cleared, not from the start of the test.
  int Count(std::int32_t event) const {
    int n = 0;
    for (std::int32_t e : m_events) n += e == event ? 1 : 0;
    return n;
  }

  boost::shared_ptr<IF3D::CDefaultDialog> m_dialog;
  // TearDown does not reset it, so it lives until the fixture itself is destroyed and thus
  // outlasts the managers that were handed a raw pointer to it.
  std::unique_ptr<IFD::CInterfaceMgr> m_definition;
  std::unique_ptr<IF3D::CEditBox> m_box;
  // The scripts pin the codes: 0x601 is Enter, 0x602 an edit, 0x603 Up and 0x604 Down.
  std::vector<std::int32_t> m_events;
  std::vector<std::int32_t> m_links;
};

TEST_F(EditBoxTest, OwnerBuildsAndDressesTheControl) {
  C3DEditBoxControl* box = Build(L"20", L"prompt");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_kind, 6);
  EXPECT_EQ(box->m_linkId, 10001);
  EXPECT_EQ(m_box->GetLinkId(), 10001);
  EXPECT_EQ(box->m_hotKey, 49u);
  EXPECT_EQ(m_box->GetMaxLength(), 20);
  EXPECT_EQ(Text(box), L"prompt");
  EXPECT_NE(m_box->GetRenderItemId(), 0u);
  C3DVisibleEntity* listed = nullptr;
  EXPECT_TRUE(C3DWorld::GetInstance()->GetRenderQueue().GetItem(m_box->GetRenderItemId(), m_box->GetRenderLayer(),
                                                                &listed));
  EXPECT_EQ(listed, box);
  // The text area is inset by 2 on each side: 10 + 2 = 12 on the left and 10 + 200 - 2 = 208 on
  // the right.
  EXPECT_EQ(box->GetTextRect().left, 12);
  EXPECT_EQ(box->GetTextRect().right, 208);
  ASSERT_NE(box->GetFace(1), nullptr);
  EXPECT_FALSE(box->GetFace(1)->GetFont().expired());

  // The first focus removes the prompt; a later one keeps what was typed.
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(box));
  EXPECT_EQ(Text(box), L"");
  Type(box, L"hi");
  C3DInterfaceDialog::KillFocus();
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(box));
  EXPECT_EQ(Text(box), L"hi");
  CString out;
  m_box->GetText(out);
  EXPECT_EQ(std::wstring(out.GetString()), L"hi");
  m_box->ReleaseFocus();
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), nullptr);

  // Both values are read before the reset because the owner that supplies them is gone afterwards,
  // while the queue still has to be asked about them.
  const std::uint32_t id = m_box->GetRenderItemId(), layer = m_box->GetRenderLayer();
  m_box.reset();
  EXPECT_FALSE(C3DWorld::GetInstance()->GetRenderQueue().GetItem(id, layer, &listed)) << "the owner unlists it";
}

TEST_F(EditBoxTest, MissingParametersOrItemsLeaveNoControl) {
  auto link = Link(L"5");
  // TextIdSet stays true, so it is the id of 0 that is refused here and not a parameter marked as
  // unset.
  link->Params[1]->TextId = 0;
  IF3D::CEditBox noId(m_dialog.get(), kEditInterface, link, 0, 0, 100, 20);
  EXPECT_EQ(noId.GetControl(), nullptr);
  EXPECT_EQ(noId.GetLinkId(), 0);
  // Without a control GetText leaves the caller's string alone instead of clearing it, so a caller
  // must not take old content for the box's text.
  CString out(L"kept");
  noId.GetText(out);
  EXPECT_EQ(std::wstring(out.GetString()), L"kept");
  // The link is complete this time. Only the interface id differs, and no live items exist under
  // 7.
  IF3D::CEditBox otherInterface(m_dialog.get(), kEditInterface + 1, Link(L"5"), 0, 0, 100, 20);
  EXPECT_EQ(otherInterface.GetControl(), nullptr);
}

TEST_F(EditBoxTest, MaximumLength) {
  C3DEditBoxControl* box = Build(L"5");
  ASSERT_NE(box, nullptr);
  // With a limit of 5, "abcde" fits and the f is dropped, yet each of the six characters sends an
  // event. A 0x602 therefore does not prove that the text changed.
  Type(box, L"abcdef");
  EXPECT_EQ(Text(box), L"abcde");
  EXPECT_EQ(Count(0x602), 6) << "the refused sixth character still reports";
  for (std::int32_t link : m_links) EXPECT_EQ(link, 10001);

  // Without the parameter the box keeps nothing at all; with it but no String, 100.
  box = Build(nullptr, L"initial");
  // The missing parameter acts as a limit of 0, which cuts off the initial string as well as typed
  // characters.
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box), L"");
  Type(box, L"x");
  box->OnKey(WM_KEYDOWN, VK_INSERT, 0);  // overwrite has nothing to replace either
  Type(box, L"y");
  EXPECT_EQ(Text(box), L"");
  box = Build(L"");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(m_box->GetMaxLength(), 100);
}

TEST_F(EditBoxTest, KeystrokeScripts) {
  C3DEditBoxControl* box = Build(L"50");
  ASSERT_NE(box, nullptr);

  // Held Enter reports once until the key-up.
  EXPECT_TRUE(box->OnKey(WM_KEYDOWN, VK_RETURN, 0));
  // A repeated key-down is not only silent but also not taken. The key-up below re-arms Enter,
  // although that message is not taken either.
  EXPECT_FALSE(box->OnKey(WM_KEYDOWN, VK_RETURN, 0));
  EXPECT_FALSE(box->OnKey(WM_KEYDOWN, VK_RETURN, 0));
  EXPECT_EQ(Count(0x601), 1);
  EXPECT_FALSE(box->OnKey(WM_KEYUP, VK_RETURN, 0));
  box->OnKey(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Count(0x601), 2);

  // Shift+End from 3 in "hello" selects "lo"; Ctrl+A then changes nothing.
  Type(box, L"hello");
  // The Left and Right pair goes from 3 to 2 and back, and the unshifted moves bring the anchor
  // along, so the Shift+End that follows starts from an empty selection at 3.
  box->PlaceCaret(3);
  Key(box, VK_LEFT);
  Key(box, VK_RIGHT);
  ASSERT_EQ(box->GetCaret(), 3);
  ASSERT_EQ(box->GetAnchor(), 3);
  EXPECT_TRUE(Key(box, VK_END, {VK_SHIFT}));
  EXPECT_EQ(box->GetAnchor(), 3);
  EXPECT_EQ(box->GetCaret(), 5);
  box->PreviewKey(WM_CHAR, 1, 0);
  EXPECT_EQ(box->GetAnchor(), 3);
  EXPECT_EQ(box->GetCaret(), 5);
  // Without a selection Ctrl+A selects everything.
  Key(box, VK_HOME);
  box->PreviewKey(WM_CHAR, 1, 0);
  EXPECT_EQ(box->GetAnchor(), 0);
  EXPECT_EQ(box->GetCaret(), 5);
  // The first a replaces the selected "hello" and the other four characters are inserted after it,
  // which leaves the caret at 5.
  Type(box, L"ab cd");
  EXPECT_EQ(Text(box), L"ab cd") << "typing replaces the selection";
  // Word moves stop at word starts: from 5 to 3, the c of "cd", then to 0. Going right from 0
  // skips "ab" and the space and lands on 3 again.
  EXPECT_TRUE(Key(box, VK_LEFT, {VK_CONTROL}));
  EXPECT_EQ(box->GetCaret(), 3);
  Key(box, VK_LEFT, {VK_CONTROL});
  EXPECT_EQ(box->GetCaret(), 0);
  Key(box, VK_RIGHT, {VK_CONTROL});
  EXPECT_EQ(box->GetCaret(), 3);

  // Up and Down report; Escape and Tab are left to others; any other key is taken.
  m_events.clear();
  EXPECT_TRUE(Key(box, VK_UP));
  EXPECT_TRUE(Key(box, VK_DOWN));
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x603, 0x604}));
  EXPECT_FALSE(Key(box, VK_ESCAPE));
  EXPECT_FALSE(Key(box, VK_TAB));
  EXPECT_TRUE(Key(box, 'Q'));
  EXPECT_TRUE(Key(box, VK_F1));

  // Control codes other than the commands neither type nor report.
  m_events.clear();
  // The codes that act as commands (1, 3, 8, 22 and 24) are left out of the list. Code 13 matters
  // because Windows sends it as a character after the Enter key-down, and OnKey has already
  // reported that press.
  for (WPARAM code : {0, 2, 9, 13, 27, 30, 31, 127}) EXPECT_TRUE(box->PreviewKey(WM_CHAR, code, 0)) << code;
  EXPECT_EQ(Text(box), L"ab cd");
  EXPECT_TRUE(m_events.empty());
  EXPECT_FALSE(box->PreviewKey(WM_KEYDOWN, 'a', 0));

  // Overwrite replaces inside the text and inserts at its end; Delete and Backspace report.
  Key(box, VK_INSERT);
  EXPECT_FALSE(box->IsInsertMode());
  box->PlaceCaret(0);
  Key(box, VK_RIGHT);
  Key(box, VK_LEFT);
  // X overwrites the a, giving "Xb cd". At the end there is nothing to overwrite, so Y and Z are
  // appended.
  Type(box, L"X");
  Key(box, VK_END);
  Type(box, L"YZ");
  EXPECT_EQ(Text(box), L"Xb cdYZ");
  m_events.clear();
  Key(box, VK_DELETE);  // at the end: nothing removed, nothing reported
  // Backspace removes the Z, then Delete at the start removes the X, leaving "b cdY" and exactly
  // two reports.
  box->PreviewKey(WM_CHAR, 8, 0);
  Key(box, VK_HOME);
  Key(box, VK_DELETE);
  EXPECT_EQ(Text(box), L"b cdY");
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x602, 0x602}));
  box->PreviewKey(WM_CHAR, 8, 0);  // at 0: nothing
  EXPECT_EQ(m_events.size(), 2u);

  // Disabled or hidden, the box takes nothing.
  box->m_enabled = false;
  // The same key was taken while the box was enabled, so the refusal comes from the flag alone.
  EXPECT_FALSE(Key(box, 'Q'));
  EXPECT_FALSE(box->PreviewKey(WM_CHAR, 'a', 0));
  box->m_enabled = true;
  box->m_visible = false;
  EXPECT_FALSE(box->AcceptsFocus());
  // The point (20, 30) lies inside the box, so the press is refused because the box is hidden and
  // not because it missed.
  EXPECT_FALSE(box->OnMouse(WM_LBUTTONDOWN, 20, 30, 0, 0));
}

TEST_F(EditBoxTest, ClipboardRoundTripAndFailures) {
  C3DEditBoxControl* box = Build(L"50");
  ASSERT_NE(box, nullptr);
  // The emoji lies outside the 16-bit range, so copying it tests the conversion to a surrogate
  // pair.
  Type(box, L"h\u00e9llo \U0001F600");
  const int length = box->GetBuffer().GetTextSize();
  box->PlaceCaret(1);
  Key(box, VK_RIGHT);  // anchor follows
  Key(box, VK_END, {VK_SHIFT});
  ASSERT_EQ(box->GetAnchor(), 2);
  ASSERT_EQ(box->GetCaret(), length);
  box->PreviewKey(WM_CHAR, 3, 0);

  // The store holds UTF-16LE with one final 0 unit.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard keeps ownership of this handle, so the test locks and unlocks it but must not
  // free it.
  auto block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT));
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  const std::vector<unsigned char> expected = {'l', 0, 'l', 0, 'o', 0, ' ', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
  // Windows may allocate more than was asked for, so the size is checked as a minimum and only the
  // expected bytes are compared.
  ASSERT_GE(GlobalSize(block), expected.size());
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + expected.size()), expected);
  GlobalUnlock(block);
  CloseClipboard();

  // Ctrl+V pastes and reports; Shift+Insert pastes without a report.
  Key(box, VK_HOME);
  m_events.clear();
  box->PreviewKey(WM_CHAR, 22, 0);
  EXPECT_EQ(Text(box), L"llo \U0001F600h\u00e9llo \U0001F600");
  EXPECT_EQ(m_events, (std::vector<std::int32_t>{0x602}));
  // The box counts the emoji as one unit: l, l, o, space and emoji make 5. The store needs six
  // 16-bit units for the same text.
  EXPECT_EQ(box->GetCaret(), 5) << "after the pasted units";
  // The result is false although the text was pasted, so the return value of OnKey does not tell
  // whether the content changed.
  EXPECT_FALSE(Key(box, VK_INSERT, {VK_SHIFT}));
  EXPECT_EQ(m_events.size(), 1u);
  EXPECT_EQ(Text(box), L"llo \U0001F600llo \U0001F600h\u00e9llo \U0001F600");

  // Ctrl+X: the text goes with a report once the store took it, and stays when it cannot.
  box->SetText(CString(L"cut me"), true);
  m_events.clear();
  plat::input::SetClipboardFailure(true);
  box->PreviewKey(WM_CHAR, 24, 0);
  EXPECT_EQ(Text(box), L"cut me");
  EXPECT_TRUE(m_events.empty());
  box->PreviewKey(WM_CHAR, 22, 0);  // a paste that cannot open the store only reports
  // The selected text is gone although nothing could be read from the store.
  EXPECT_EQ(Text(box), L"");
  plat::input::SetClipboardFailure(false);
  // Passing true leaves the new text selected, which is why the cut that follows takes all of it
  // without a Ctrl+A.
  box->SetText(CString(L"cut me"), true);
  box->PreviewKey(WM_CHAR, 24, 0);
  EXPECT_EQ(Text(box), L"");
  box->PreviewKey(WM_CHAR, 22, 0);
  EXPECT_EQ(Text(box), L"cut me");
}

TEST_F(EditBoxTest, LongTextScrollsToKeepTheCaretInside) {
  // A width of 80 gives a text area from 12 to 88, far too narrow for the line typed below.
  C3DEditBoxControl* box = Build(L"200", nullptr, 80);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(box));  // the first focus empties the box
  Type(box, L"a rather long line of text that cannot fit");
  const RECT& text = box->GetTextRect();
  EXPECT_GT(box->GetFirstVisible(), 0);
  EXPECT_GE(box->CaretX(), text.left);
  EXPECT_LE(box->CaretX(), text.right);
  EXPECT_GE(box->CaretX(), text.right - 8) << "the caret rides the right edge";
  Key(box, VK_HOME);
  EXPECT_EQ(box->GetFirstVisible(), 0);
  EXPECT_EQ(box->CaretX(), text.left);
  Key(box, VK_END);
  EXPECT_GT(box->GetFirstVisible(), 0);

  // A click places the caret at the unit under the pointer and takes the focus and the capture.
  Key(box, VK_HOME);
  // Home has scrolled back to the first character, so a press just inside the left edge hits index
  // 0. Further right it would hit a later one.
  EXPECT_TRUE(box->OnMouse(WM_LBUTTONDOWN, text.left + 1, 30, 0, 0));
  EXPECT_EQ(C3DInterfaceDialog::GetFocusControl(), box);
  EXPECT_EQ(box->GetCaret(), 0);
  EXPECT_TRUE(box->m_mouseCapture);
  // Mouse moves and the release are reported as not taken even though they act on the selection.
  // The capture set by the press is what makes the move a drag.
  EXPECT_FALSE(box->OnMouse(WM_MOUSEMOVE, text.right - 1, 30, 0, 0));
  EXPECT_GT(box->GetCaret(), 0) << "dragging extends the selection";
  EXPECT_EQ(box->GetAnchor(), 0);
  EXPECT_FALSE(box->OnMouse(WM_LBUTTONUP, text.right - 1, 30, 0, 0));
  EXPECT_FALSE(box->m_mouseCapture);
  // The wheel is taken even at (0, 0), outside the box, whereas a button press has to hit it.
  EXPECT_TRUE(box->OnMouse(WM_MOUSEWHEEL, 0, 0, 0, 0));
  EXPECT_FALSE(box->OnMouse(WM_LBUTTONDOWN, 500, 500, 0, 0)) << "a miss";
}

TEST_F(EditBoxTest, WithoutShapingTypingStillWorks) {
  // Switched off before Build so that the control never works with layout available.
  plat::gdi::SetTextLayoutAvailable(false);
  C3DEditBoxControl* box = Build(L"100", nullptr, 40);
  ASSERT_NE(box, nullptr);
  Type(box, L"a text much wider than the box");
  EXPECT_EQ(Text(box), L"a text much wider than the box");
  // With no layout to measure with, the caret stays at the left edge. Editing goes by character
  // index and does not need it.
  EXPECT_EQ(box->CaretX(), box->GetTextRect().left);
  // Backspace drops the final x, Shift+Home selects what is left, and End clears that selection
  // before the paste. The shortened text is therefore appended to itself and not replaced.
  box->PreviewKey(WM_CHAR, 8, 0);
  Key(box, VK_HOME, {VK_SHIFT});
  box->PreviewKey(WM_CHAR, 3, 0);
  Key(box, VK_END);
  box->PreviewKey(WM_CHAR, 22, 0);
  EXPECT_EQ(Text(box), L"a text much wider than the boa text much wider than the bo");
}

TEST_F(EditBoxTest, RenderDrawsAndBlinksOnTheClock) {
  // Installed before the box is built, so time stands still unless the test advances it and the
  // blink does not depend on how fast the test runs.
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  C3DEditBoxControl* box = Build(L"50", L"drawn");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(C3DInterfaceDialog::SetFocusControl(box));
  Type(box, L"abc");
  // Leaves "abc" selected so that the first Render has a selection to draw as well as text.
  Key(box, VK_HOME, {VK_SHIFT});
  EXPECT_EQ(box->Render(device), S_OK);
  EXPECT_TRUE(box->IsCaretOn());
  clock.AdvanceMs(300);
  box->Render(device);
  EXPECT_TRUE(box->IsCaretOn());
  // Two steps of 300 ms make 600, past the 530 ms at which the caret goes off. The first step
  // alone was not enough.
  clock.AdvanceMs(300);
  box->Render(device);
  EXPECT_FALSE(box->IsCaretOn()) << "530 ms passed";
  Type(box, L"x");
  EXPECT_TRUE(box->IsCaretOn()) << "typing resets the blink";
  box->m_visible = false;
  EXPECT_EQ(box->Render(device), S_OK);
}

}  // namespace
