#include "dialogs/dialogs_mgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/window.h"

namespace {

std::wstring TextOf(HWND hwnd) {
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
    RegisterClassW(&wc);
    main = CreateWindowExW(0, L"DialogsMgrTestMain", L"main", WS_POPUP, 100, 50, 1024, 721, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(main, nullptr);
  }
  void TearDown() override {
    CDialogsMgr::DestroyInstance();
    DestroyWindow(main);
  }

  HWND main = nullptr;
};

TEST_F(DialogsMgrTest, TheWaitBoxShowsItsTextOverTheMainWindow) {
  CDialogsMgr& dialogs = *CDialogsMgr::GetInstance();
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
  EXPECT_EQ(rect.left, 100 + 1024 / 2 - width / 2);
  EXPECT_EQ(rect.top, 50 + 721 / 3);

  dialogs.SetRegWaitingText(286);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(TextOf(box->GetTextControl()), L"Please wait for the server to register your details...");

  dialogs.DoHideDialog(CDialogsMgr::kRegWaitingDialog);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  dialogs.DoCloseDialog(CDialogsMgr::kRegWaitingDialog);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dialogs.GetRegWaitingDialog(), nullptr);
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kRegWaitingDialog, main));
}

TEST_F(DialogsMgrTest, CreatingAgainReplacesTheBoxAndTheCloseBoxLeavesIt) {
  CDialogsMgr& dialogs = *CDialogsMgr::GetInstance();
  const HWND first = dialogs.DoCreateRegWaitingDialog()->GetSafeHwnd();
  const HWND second = dialogs.DoCreateRegWaitingDialog()->GetSafeHwnd();
  EXPECT_FALSE(IsWindow(first));
  SendMessageW(second, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(second));
  EXPECT_FALSE(dialogs.DoPositionDialog(CDialogsMgr::kInviteDialog, main));
  CDialogsMgr::DestroyInstance();
  EXPECT_FALSE(IsWindow(second));
}

}  // namespace
