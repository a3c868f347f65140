#include "core/wnd_hook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr UINT kPing = WM_USER + 1;     // answered by the window's own procedure with 42
constexpr UINT kSwallow = WM_USER + 2;  // answered by a hook that keeps it
std::string g_log;

LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing || message == WM_DESTROY || message == WM_NCDESTROY || message == kSwallow)
    g_log += "own ";
  if (message == kPing) return 42;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class NamedHook : public CWndHook {
public:
  explicit NamedHook(std::string name) : m_name(std::move(name)) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kPing || message == WM_DESTROY || message == WM_NCDESTROY || message == kSwallow)
      g_log += m_name + " ";
    if (message == kSwallow && m_swallow) return 7;
    return CWndHook::WindowProc(message, wParam, lParam);
  }
  bool m_swallow = false;

private:
  std::string m_name;
};

class WndHookTest : public testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc;
    wc.lpfnWndProc = &OwnProc;
    wc.lpszClassName = L"VekHookTestWindow";
    RegisterClassW(&wc);  // already there after the first test
    m_hwnd = Create();
    ASSERT_NE(m_hwnd, nullptr);
    g_log.clear();
  }
  void TearDown() override {
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  }

  static HWND Create() {
    return CreateWindowExW(0, L"VekHookTestWindow", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                           nullptr, nullptr, nullptr);
  }
  std::string Ping(HWND hwnd) {
    g_log.clear();
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 42);
    return g_log;
  }
  WNDPROC Proc() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hwnd, GWLP_WNDPROC)); }

  HWND m_hwnd = nullptr;
};

const WNDPROC kHookProc = &CWndHookManager::HookWndProc;

TEST_F(WndHookTest, NewestHookSeesTheMessageFirst) {
  NamedHook a("A"), b("B");
  EXPECT_TRUE(a.HookWindow(m_hwnd));
  EXPECT_TRUE(b.HookWindow(m_hwnd));
  EXPECT_EQ(Proc(), kHookProc);
  EXPECT_EQ(Ping(m_hwnd), "B A own ");

  // A hook that keeps a message answers it alone.
  a.m_swallow = true;
  g_log.clear();
  EXPECT_EQ(SendMessageW(m_hwnd, kSwallow, 0, 0), 7);
  EXPECT_EQ(g_log, "B A ");
}

TEST_F(WndHookTest, RemovingHooksRestoresTheOwnProcedureWithTheLast) {
  {
    NamedHook a("A"), b("B");
    a.HookWindow(m_hwnd);
    b.HookWindow(m_hwnd);
    EXPECT_TRUE(a.Unhook());  // the older one
    EXPECT_EQ(a.GetHookedWindow(), nullptr);
    EXPECT_EQ(Proc(), kHookProc);
    EXPECT_EQ(Ping(m_hwnd), "B own ");
    EXPECT_FALSE(a.Unhook());  // not hooked any more
    EXPECT_TRUE(b.Unhook());
    EXPECT_EQ(Proc(), &OwnProc);
    EXPECT_EQ(Ping(m_hwnd), "own ");
  }
  {
    NamedHook a("A"), b("B");
    a.HookWindow(m_hwnd);
    b.HookWindow(m_hwnd);
    EXPECT_TRUE(b.Unhook());  // the newest: A becomes first, the procedure stays
    EXPECT_EQ(Proc(), kHookProc);
    EXPECT_EQ(Ping(m_hwnd), "A own ");
  }  // destroying the hooks unhooks them
  EXPECT_EQ(Proc(), &OwnProc);
}

TEST_F(WndHookTest, HookWindowMovesTheHook) {
  NamedHook a("A"), b("B");
  a.HookWindow(m_hwnd);
  b.HookWindow(m_hwnd);
  EXPECT_TRUE(a.HookWindow(m_hwnd));  // the same window: out, then in again at the head
  EXPECT_EQ(Ping(m_hwnd), "A B own ");

  const HWND other = Create();
  EXPECT_TRUE(a.HookWindow(other));
  EXPECT_EQ(a.GetHookedWindow(), other);
  EXPECT_EQ(Ping(m_hwnd), "B own ");
  EXPECT_EQ(Ping(other), "A own ");

  EXPECT_FALSE(a.HookWindow(nullptr));  // only unhooks
  EXPECT_EQ(a.GetHookedWindow(), nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(other, GWLP_WNDPROC)), &OwnProc);
  EXPECT_FALSE(a.HookWindow(nullptr));  // unhooked already: nothing changes
  EXPECT_EQ(Ping(m_hwnd), "B own ");
  DestroyWindow(other);
}

TEST_F(WndHookTest, FinalDestroyMessageUnhooksEveryHook) {
  NamedHook a("A"), b("B");
  a.HookWindow(m_hwnd);
  b.HookWindow(m_hwnd);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(m_hwnd));
  // WM_DESTROY goes down the chain; WM_NCDESTROY reaches only the window's own procedure.
  EXPECT_EQ(g_log, "B A own own ");
  EXPECT_EQ(a.GetHookedWindow(), nullptr);
  EXPECT_EQ(b.GetHookedWindow(), nullptr);
  EXPECT_FALSE(a.Unhook());
  EXPECT_FALSE(IsWindow(m_hwnd));
}

TEST_F(WndHookTest, PreTranslate) {
  CWndHookManager* manager = CWndHookManager::GetInstance();
  MSG msg;
  msg.hwnd = m_hwnd;
  EXPECT_FALSE(manager->PreTranslate(m_hwnd, &msg));  // no hooks

  class Refuser : public CWndHook {
  public:
    bool PreTranslate(MSG*) override { return false; }
  };
  Refuser refuser;
  NamedHook a("A");
  refuser.HookWindow(m_hwnd);
  a.HookWindow(m_hwnd);
  EXPECT_FALSE(manager->PreTranslate(m_hwnd, &msg));  // A passes on to the refuser
  refuser.Unhook();
  EXPECT_TRUE(manager->PreTranslate(m_hwnd, &msg));  // every hook keeps the default
}

TEST_F(WndHookTest, UnknownWindowGetsTheDefaultHandling) {
  SetWindowTextW(m_hwnd, L"four");
  EXPECT_EQ(CWndHookManager::HookWndProc(m_hwnd, WM_GETTEXTLENGTH, 0, 0), 4);
}

}  // namespace
