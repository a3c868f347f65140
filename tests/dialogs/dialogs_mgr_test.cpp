/*
 * Drives the dialog manager with live windows and checks what is visible, where it stands and what
 * it says. The fixture makes a plain main window at a fixed place; a test then has the manager
 * create a dialog, gives it a text or link, and positions it, which is also what shows it.
 * Expected positions are worked out from the main window's rectangle, and results are read back
 * through window handles and the clipboard. One test needs no window and checks the byte layout of
 * the HTML clipboard text.
 */
#include "dialogs/dialogs_mgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/global_memory.h"
#include "platform/input/input.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"

namespace {

std::wstring TextOf(HWND hwnd) {
  // The zeroed buffer gives an empty string if nothing is written; longer text is cut to 255
  // characters.
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

class DialogsMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"DialogsMgrTestMain";
    // TearDown leaves the class registered, so a later test's call meets a name already taken; the
    // window creation below is the step that is checked.
    RegisterClassW(&wc);
    main = CreateWindowExW(0, L"DialogsMgrTestMain", L"main", WS_POPUP, 100, 50, 1024, 721, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(main, nullptr);
  }
  void TearDown() override {
    // The manager goes first, so its dialogs are gone before the main window they are placed by.
    CDialogsMgr::DestroyInstance();
    DestroyWindow(main);
  }

  HWND main = nullptr;
};

TEST_F(DialogsMgrTest, TheWaitBoxShowsItsTextOverTheMainWindow) {
  CDialogsMgr& dialogs = *CDialogsMgr::GetInstance();
  // Positioning does not make a dialog: with no box created yet it returns false.
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kRegWaitingDialog, main));
  CRegWaitingDlg* box = dialogs.DoCreateRegWaitingDialog();
  ASSERT_NE(box, nullptr);
  const HWND hwnd = box->GetSafeHwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(hwnd), L"Registration");
  EXPECT_NE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  dialogs.SetRegWaitingText(287);
  EXPECT_EQ(TextOf(box->GetTextControl()), L"");  // loaded when shown
  ASSERT_TRUE(dialogs.DoPositionDialog(CDialogsMgr::kRegWaitingDialog, main));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(box->GetTextControl()), L"Please wait for login confirmation...");
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const int width = rect.right - rect.left;
  // Centred across and a third of the way down: the middle is 100 + 512 = 612, less half the box's
  // width, and the top is 50 + 240 = 290, since 721 / 3 rounds down.
  EXPECT_EQ(rect.left, 100 + 1024 / 2 - width / 2);
  EXPECT_EQ(rect.top, 50 + 721 / 3);

  dialogs.SetRegWaitingText(286);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(box->GetTextControl()), L"Please wait for the server to register your details...");

  // Hiding leaves the window in place; closing destroys it and clears the manager's pointer, after
  // which positioning returns false again.
  dialogs.DoHideDialog(CDialogsMgr::kRegWaitingDialog);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  dialogs.DoCloseDialog(CDialogsMgr::kRegWaitingDialog);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dialogs.GetRegWaitingDialog(), nullptr);
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kRegWaitingDialog, main));
}

TEST_F(DialogsMgrTest, CreatingAgainReplacesTheBoxAndTheCloseBoxLeavesIt) {
  CDialogsMgr& dialogs = *CDialogsMgr::GetInstance();
  // Handles are kept rather than dialog pointers, since the second call destroys the first box and
  // a handle can still be put to `IsWindow`.
  const HWND first = dialogs.DoCreateRegWaitingDialog()->GetSafeHwnd();
  const HWND second = dialogs.DoCreateRegWaitingDialog()->GetSafeHwnd();
  EXPECT_FALSE(IsWindow(first));
  // The close message alone leaves the box alive; it goes when the manager is destroyed, as the
  // end of the test shows.
  SendMessageW(second, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(second));
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kInviteDialog, main));
  CDialogsMgr::DestroyInstance();
  EXPECT_FALSE(IsWindow(second));
}

}  // namespace

namespace {

// "<closed>" tells a clipboard that could not be opened from one without text. `CF_UNICODETEXT` is
// UTF-16 up to a null, so it is read as `char16_t` and widened unit by unit.
std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"<closed>";
  if (auto block = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
    const auto* units = static_cast<const char16_t*>(GlobalLock(block));
    for (const char16_t* u = units; u && *u; ++u) text += static_cast<wchar_t>(*u);
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

// Takes the whole block by its size, so a terminator stored in it is part of the result.
std::string ClipboardHtml() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<closed>";
  if (auto block = static_cast<HGLOBAL>(GetClipboardData(RegisterClipboardFormatW(L"HTML Format")))) {
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    text.assign(bytes, GlobalSize(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

TEST_F(DialogsMgrTest, ThePictureSelectsTheInviteFormAndTheDialogFollowsTheMainWindow) {
  CDialogsMgr& dialogs = *CDialogsMgr::GetInstance();
  // `Init` picks the form by the picture: this file gives the graphics dialog and no text form.
  // The missing path further down gives the reverse, and also shows that a second `Init` replaces
  // the earlier choice.
  dialogs.Init(main, CString((vektest::SourceDir() / "data/interface/invite-a-friend.png").wstring()));
  ASSERT_NE(dialogs.GetGraphicsInviteDialog(), nullptr);
  EXPECT_EQ(dialogs.GetInvitationDialog(), nullptr);
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kRegWaitingDialog, nullptr));
  EXPECT_FALSE(dialogs.DoPositionDialog(7, nullptr));

  dialogs.Init(main, CString(L"/no/such/picture.png"));
  EXPECT_EQ(dialogs.GetGraphicsInviteDialog(), nullptr);
  CGroupInvitationDlg* text = dialogs.GetInvitationDialog();
  ASSERT_NE(text, nullptr);
  const HWND hwnd = text->GetSafeHwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));

  dialogs.SetInvitationLink(CString(L"http://vek.example/j?g=1"), CString(L"party"));
  ASSERT_TRUE(dialogs.DoPositionDialog(CDialogsMgr::kInviteDialog, nullptr));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(hwnd), L"Invite a friend to join you in Vek");
  EXPECT_EQ(TextOf(GetDlgItem(hwnd, CGroupInvitationDlg::IDC_LINK)), L"http://vek.example/j?g=1");
  EXPECT_EQ(ClipboardText(), L"click here to join http://vek.example/j?g=1");
  EXPECT_FALSE(ClipboardHtml().empty());
  // Shown compact, the details part hidden; More details gives the full size.
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.bottom - rect.top, text->GetCompactSize().cy);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, CGroupInvitationDlg::IDC_DETAILS1)));
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CGroupInvitationDlg::IDC_MORE_DETAILS, BN_CLICKED), 0);
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.bottom - rect.top, text->GetFullRect().bottom - text->GetFullRect().top);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, CGroupInvitationDlg::IDC_DETAILS1)));

  // Centred on the main window with its top one third down, wherever the main window goes.
  MoveWindow(main, 300, 200, 800, 600, TRUE);
  // Takes no window, as it uses the one given to `Init`. The middle is now 300 + 400 = 700 and the
  // top 200 + 200 = 400.
  dialogs.DoFollowMainWindow();
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 300 + 800 / 2 - (rect.right - rect.left) / 2);
  EXPECT_EQ(rect.top, 200 + 600 / 3);

  // Close hides it; a window destroyed behind the manager's back is dropped when the main window moves.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);
  dialogs.DoFollowMainWindow();
  EXPECT_EQ(dialogs.GetInvitationDialog(), nullptr);
}

TEST(InvitationClipboardTest, HtmlHeaderOffsetsEscapingAndPlainLinks) {
  const CString link(L"http://vek.example/j?g=1");
  const std::string html = InvitationHtmlClipboardText(link, CString(L"party"));
  // The variable part's length: 34 bytes of fixed markup and words, 24 for the link and 5 for
  // "party", 63 in all. The rest of the text adds 172, and 63 + 172 = 235 is the `EndHTML` value
  // in the header.
  const std::size_t n = 34 + 24 + 5;
  ASSERT_FALSE(html.empty());
  // The terminator is stored inside the string, so `size() - 1` is the length that the offsets
  // describe.
  EXPECT_EQ(html.back(), '\0');
  EXPECT_EQ(html.size() - 1, n + 172);
  EXPECT_EQ(html.compare(0, 95,
                         "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000235\r\nStartFragment:00000111\r\n"
                         "EndFragment:00000199"),
            0);
  // The header's offsets must hit the text they name: 97 the html tag, 111 the start marker and 63
  // + 136 = 199 the end marker.
  EXPECT_EQ(html.compare(97, 6, "<html>"), 0);
  EXPECT_EQ(html.compare(111, 21, "<!--StartFragment -->"), 0);
  EXPECT_EQ(html.compare(n + 136, 18, "<!--EndFragment-->"), 0);

  // Name and link are escaped in the fragment, and the offsets count the escaped bytes.
  const std::string escaped = InvitationHtmlClipboardText(CString(L"https://vek.example/?a=1&b=2"), CString(L"<b>&"));
  EXPECT_NE(escaped.find("<a href=\"https://vek.example/?a=1&amp;b=2\">click here</a> to join &lt;b&gt;&amp;"),
            std::string::npos);
  // Escaped, the link takes 32 bytes instead of 28 and the name 14 instead of 4, so m is 34 + 32 +
  // 14 = 80 and the text 252 bytes. Counting the raw strings would give 238.
  const std::size_t m = 34 + std::string("https://vek.example/?a=1&amp;b=2").size() + std::string("&lt;b&gt;&amp;").size();
  EXPECT_EQ(escaped.size() - 1, m + 172);

  // Links with these schemes give an empty string, so a caller has to be ready for one.
  EXPECT_TRUE(InvitationHtmlClipboardText(CString(L"file:///x"), CString(L"party")).empty());
  EXPECT_TRUE(InvitationHtmlClipboardText(CString(L"javascript:alert(1)"), CString(L"party")).empty());
}

}  // namespace
