// Menus headless: templates and the item calls, update handlers through CCmdUI, the menu loop
// driven by posted keys, and the handlers that take a CDC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/menu.h"

namespace {

// The shape of the main frame's menu: File, View (with 215 inside a nested popup too), Help.
plat::MenuTemplate MainMenu() {
  using Item = plat::MenuTemplateItem;
  return {
      Item{L"&File", 0, {Item{L"&Open...", 101}, Item{L"&Save", 102}, Item::Separator(), Item{L"E&xit", 103}}},
      Item{L"&View",
           0,
           {Item{L"One", 211}, Item{L"Two", 212}, Item{L"Three", 213}, Item{L"Four", 214}, Item{L"Map", 215},
            Item::Separator(), Item{L"More", 0, {Item{L"Deep", 216}}}, Item{L"Last", 217}}},
      Item{L"&Help", 0, {Item{L"&About", 301}}},
  };
}

TEST(Menu, TemplateItemCalls) {
  HMENU bar = plat::LoadMenuTemplate(MainMenu());
  ASSERT_TRUE(IsMenu(bar));
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  HMENU file = GetSubMenu(bar, 0), view = GetSubMenu(bar, 1);
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);  // a popup
  EXPECT_EQ(GetMenuItemID(file, 2), 0u);          // a separator
  EXPECT_EQ(GetMenuItemID(file, 1), 102u);
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);

  // By command, the call finds the item inside the View popup, and nested deeper.
  EXPECT_EQ(EnableMenuItem(bar, 215, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(view, 4, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 215, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(bar, 216, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(GetSubMenu(view, 6), 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(bar, 999, MF_BYCOMMAND | MF_GRAYED), 0xFFFFFFFFu);

  // Deleting position 7 of the 8-item popup leaves 7; a nested popup deleted goes with it.
  ASSERT_EQ(GetMenuItemCount(view), 8);
  EXPECT_TRUE(DeleteMenu(view, 7, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(view), 7);
  HMENU more = GetSubMenu(view, 6);
  EXPECT_TRUE(DeleteMenu(view, 6, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(more));
  EXPECT_TRUE(DeleteMenu(bar, 211, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemID(view, 0), 212u);
  EXPECT_FALSE(DeleteMenu(view, 40, MF_BYPOSITION));

  // Text, separators by position, appending.
  EXPECT_TRUE(ModifyMenuW(bar, 102, MF_BYCOMMAND | MF_STRING, 102, L"Save &as"));
  EXPECT_EQ(plat::MenuItemText(file, 1), L"Save &as");
  EXPECT_TRUE(InsertMenuW(file, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  EXPECT_TRUE(AppendMenuW(file, MF_STRING, 104, L"Recent"));
  EXPECT_EQ(GetMenuItemID(file, 5), 104u);
  wchar_t text[8];
  EXPECT_EQ(GetMenuStringW(file, 104, text, 4, MF_BYCOMMAND), 3);
  EXPECT_EQ(std::wstring(text), L"Rec");

  // Bad handles and positions fail without harm.
  EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(0x1234)), -1);
  EXPECT_EQ(GetSubMenu(bar, 9), nullptr);
  const std::size_t before = plat::LiveMenuCount();
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_LT(plat::LiveMenuCount(), before);
}

TEST(Menu, LoadMenuFindsRegisteredTemplates) {
  plat::RegisterMenuResource(7101, MainMenu());
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(7101));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  DestroyMenu(bar);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(7102)), nullptr);
}

// ---- update handlers ----

std::vector<std::string> g_menuLog;

class UpdFrame : public CFrameWnd {
  DECLARE_DYNCREATE(UpdFrame)
public:
  void OnOpen() { g_menuLog.push_back("open"); }
  void OnExit() { g_menuLog.push_back("exit"); }
  void OnUpdateOpen(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateSave(CCmdUI* ui) {
    ui->SetCheck(1);
    ui->SetText(L"Saved");
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(UpdFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(UpdFrame, CFrameWnd)
  ON_COMMAND(101, OnOpen)
  ON_COMMAND(103, OnExit)
  ON_UPDATE_COMMAND_UI(101, OnUpdateOpen)
  ON_UPDATE_COMMAND_UI(102, OnUpdateSave)
END_MESSAGE_MAP()

TEST(Menu, InitMenuPopupRunsUpdateHandlers) {
  plat::RegisterMenuResource(7103, MainMenu());
  auto* frame = new UpdFrame();
  ASSERT_TRUE(frame->LoadFrame(7103));
  HMENU file = GetSubMenu(GetMenu(frame->m_hWnd), 0);
  ASSERT_NE(file, nullptr);
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  // 101: its handler disables it. 102: checked, new text; no command handler, but an update
  // handler that did not touch the enabled state leaves it. 103: a command handler, enabled.
  EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & (MF_CHECKED | MF_GRAYED), MF_CHECKED);
  EXPECT_EQ(plat::MenuItemText(file, 1), L"Saved");
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION) & MF_GRAYED, 0u);
  // Help/About has no handler at all: grayed.
  HMENU help = GetSubMenu(GetMenu(frame->m_hWnd), 2);
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(help), 2);
  EXPECT_EQ(GetMenuState(help, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
  frame->DestroyWindow();
  EXPECT_FALSE(IsMenu(file));  // the frame's menu went with it
}

// ---- the loop, driven by keys posted before it starts ----

struct MenuSeen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<MenuSeen> g_menuSeen;
bool g_popupFound = false;
// The keys a user presses, one each time the menu waits.
std::vector<WPARAM> g_keys;

BOOL CALLBACK FindPopup(HWND h, LPARAM) {
  wchar_t name[32];
  GetClassNameW(h, name, 32);
  if (std::wstring(name) == L"#32768") g_popupFound = true;
  return TRUE;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENTERMENULOOP: case WM_EXITMENULOOP: case WM_MENUSELECT: case WM_INITMENUPOPUP: case WM_COMMAND:
      g_menuSeen.push_back({message, wParam, lParam});
      return 0;
    case WM_ENTERIDLE:
      g_menuSeen.push_back({message, wParam, lParam});
      EnumWindows(FindPopup, 0);
      if (!g_keys.empty()) {
        PostMessageW(hwnd, WM_KEYDOWN, g_keys.front(), 1);
        g_keys.erase(g_keys.begin());
      }
      return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

class MenuLoop : public ::testing::Test {
protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = L"vekmenuowner";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_frame = CreateWindowExW(0, L"vekmenuowner", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              plat::LoadMenuTemplate(MainMenu()), nullptr, nullptr);
    ASSERT_NE(m_frame, nullptr);
    g_menuSeen.clear();
    g_keys.clear();
    g_popupFound = false;
  }
  void TearDown() override { DestroyWindow(m_frame); }
  void Key(WPARAM vk) { g_keys.push_back(vk); }
  std::vector<UINT> Messages() const {
    std::vector<UINT> out;
    for (const MenuSeen& s : g_menuSeen) out.push_back(s.message);
    return out;
  }
  const MenuSeen* Command() const {
    for (const MenuSeen& s : g_menuSeen)
      if (s.message == WM_COMMAND) return &s;
    return nullptr;
  }
  plat::MessageLoop m_loop;
  HWND m_frame = nullptr;
};

TEST_F(MenuLoop, AltLetterArrowsAndEnterChooseACommand) {
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  // Alt+F as the key arrives: the menu loop runs inside this call.
  SendMessageW(m_frame, WM_SYSKEYDOWN, 'F', 1);
  m_loop.PumpPending();
  ASSERT_NE(Command(), nullptr);
  EXPECT_EQ(LOWORD(Command()->wParam), 102);
  const std::vector<UINT> m = Messages();
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m.front(), WM_ENTERMENULOOP);
  EXPECT_EQ(m[m.size() - 3], WM_MENUSELECT);
  EXPECT_EQ(g_menuSeen[m.size() - 3].wParam, MAKEWPARAM(0, 0xFFFF));
  EXPECT_EQ(m[m.size() - 2], WM_EXITMENULOOP);
  EXPECT_TRUE(g_popupFound);
  EXPECT_EQ(plat::MenuWindow(GetSubMenu(GetMenu(m_frame), 0)), nullptr);  // closed again
}

TEST_F(MenuLoop, ASubmenuOpenedFromTheKeyboardLightsItsFirstItem) {
  // View: Up from nothing lights Last, Up again More; Right opens it on Deep, which Return takes.
  // Return on More opens it the same way.
  for (const bool byReturn : {false, true}) {
    SCOPED_TRACE(byReturn ? "Return" : "Right");
    g_menuSeen.clear();
    Key(VK_UP);
    Key(VK_UP);
    Key(byReturn ? VK_RETURN : VK_RIGHT);
    Key(VK_RETURN);
    Key(VK_ESCAPE);  // a menu still open leaves without a command
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    SendMessageW(m_frame, WM_SYSKEYDOWN, 'V', 1);
    m_loop.PumpPending();
    ASSERT_NE(Command(), nullptr);
    EXPECT_EQ(LOWORD(Command()->wParam), 216);
    g_keys.clear();
  }
}

TEST_F(MenuLoop, EscapeTwiceLeavesWithoutACommandAndGrayedItemsAreNotChosen) {
  EnableMenuItem(GetMenu(m_frame), 101, MF_BYCOMMAND | MF_GRAYED);
  Key(VK_DOWN);    // Open..., grayed but selectable
  Key(VK_RETURN);  // refused
  Key(VK_ESCAPE);  // closes the popup
  Key(VK_ESCAPE);  // leaves the menu
  SendMessageW(m_frame, WM_SYSCOMMAND, SC_KEYMENU, 'F');
  m_loop.PumpPending();
  EXPECT_EQ(Command(), nullptr);
  const std::vector<UINT> m = Messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.front(), WM_ENTERMENULOOP);
  EXPECT_EQ(m.back(), WM_EXITMENULOOP);
  // The popup opened with its WM_INITMENUPOPUP, and an idle notice with MSGF_MENU came.
  EXPECT_NE(std::find(m.begin(), m.end(), WM_INITMENUPOPUP), m.end());
  bool idle = false;
  for (const MenuSeen& s : g_menuSeen) idle |= s.message == WM_ENTERIDLE && s.wParam == MSGF_MENU;
  EXPECT_TRUE(idle);
}

// ---- handlers with a CDC ----

class PaintedWnd : public CWnd {
public:
  int erased = 0;
  UINT kind = 0xFFFF;
  BOOL OnEraseBkgnd(CDC* dc) {
    if (dc && dc->GetSafeHdc()) ++erased;
    return TRUE;
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
    kind = ctlColor;
    if (control && control->GetDlgCtrlID() == 1137) {
      dc->SetTextColor(RGB(1, 2, 3));
      dc->SetBkMode(TRANSPARENT);
      return static_cast<HBRUSH>(static_cast<void*>(GetStockObject(WHITE_BRUSH)));
    }
    return CWnd::OnCtlColor(dc, control, ctlColor);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PaintedWnd, CWnd)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST(CdcHandlers, EraseAndControlColours) {
  plat::MessageLoop loop;
  PaintedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
  WNDCLASSW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"vekplainchild";
  RegisterClassW(&wc);
  HWND edit = CreateWindowExW(0, L"vekplainchild", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, wnd.m_hWnd,
                              reinterpret_cast<HMENU>(1137), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  wnd.Invalidate(TRUE);
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.erased, 1);
  wnd.Invalidate(FALSE);
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.erased, 1);  // no erasing asked

  HDC dc = GetDC(edit);
  const LRESULT brush = wnd.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(wnd.kind, CTLCOLOR_EDIT);
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
  // Another control takes the default: the system's face colour.
  const LRESULT other = wnd.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
  EXPECT_EQ(wnd.kind, CTLCOLOR_STATIC);
  EXPECT_EQ(other, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  ReleaseDC(edit, dc);
  wnd.DestroyWindow();
}

}  // namespace
