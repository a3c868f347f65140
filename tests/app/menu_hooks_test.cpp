// The main window's hooks in the window model: the menu loop's times, events and power notices,
// dropped files, the 3D surface's cursor and the menu item's tip on the injected clock.
#include "app/menu_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "core/global_locks.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace {

// The event manager gets a plain function as its listener, so the function reaches the running
// test's vector through this pointer. It is set only between SetUp and TearDown, and
// RecordHookEvent follows it without a null check.
std::vector<int>* g_hookEvents = nullptr;
void RecordHookEvent(Vekra::CHLEvent* event) { g_hookEvents->push_back(event->GetId()); }

// Each test hooks one object onto a bare static window and sends it messages directly, so a hook
// has acted by the time SendMessage returns. The shell and hook state are globals, which is why
// they are reset on both sides of a test.
class MenuHooksTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    ResetMenuHookState();
    g_hookEvents = &events;
    Vekra::CHLEventsMgr::GetInstance()->AddListenerForAll(&RecordHookEvent, false);
    // The tests need a real window handle to hook. A fatal failure here makes the framework skip
    // the test body, while TearDown still runs.
    ASSERT_TRUE(frame.CreateEx(0, WC_STATIC, L"frame", WS_OVERLAPPED, RECT{0, 0, 400, 300}, nullptr, 0));
  }
  // The window goes first, while the services and managers still exist. The recorder's pointer is
  // cleared last, after the event manager that could still call the recorder has been destroyed.
  void TearDown() override {
    frame.DestroyWindow();
    SetAppHookServices({});
    ResetMenuHookState();
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::CVekEventMgr::DestroyInstance();
    // The dropped files test leaves a URL load begun, which would otherwise carry over into the
    // next test.
    GetLoadingState().EndLoad();
    ResetShellState();
    g_hookEvents = nullptr;
  }
  std::vector<int> events;
  CWnd frame;
};

// The manual clock stands still between the two messages except for the explicit 2500 ms, so both
// counters can be compared exactly. That also relies on SetUp having brought them back to zero.
TEST_F(MenuHooksTest, AMenuOpenForTwoAndAHalfSecondsAddsItsTimeAndBracketsItWithTheModalEvents) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  CMenuLoop loop;
  ASSERT_TRUE(loop.HookWindow(frame.GetSafeHwnd()));
  frame.SendMessage(WM_ENTERMENULOOP, 0, 0);
  EXPECT_TRUE(InMenuLoop);
  clock.AdvanceMs(2500);
  frame.SendMessage(WM_EXITMENULOOP, 0, 0);
  EXPECT_FALSE(InMenuLoop);
  EXPECT_TRUE(MenuActivitySeen);
  EXPECT_EQ(MenuTimeTotalMs, 2500);
  EXPECT_EQ(MenuTimeSessionMs, 2500);
  // The events have reached the listener although nothing here processes the queue, so they are
  // delivered during the two window messages. Comparing the whole list also fixes their order and
  // rules out duplicates.
  EXPECT_EQ(events, (std::vector<int>{Vekra::HLE_Int_InModalDialogOn, Vekra::InMenu, Vekra::HLE_Int_InModalDialogOff}));
  (void)loop.Unhook();
}

TEST_F(MenuHooksTest, TwoSuspendQueriesEnterTheControllerSectionOnceAndAResumeAloneDoesNothing) {
  CMenuLoop loop;
  ASSERT_TRUE(loop.HookWindow(frame.GetSafeHwnd()));
  frame.SendMessage(WM_POWERBROADCAST, 7, 0);  // resume while running
  EXPECT_FALSE(PowerResumed);
  frame.SendMessage(WM_POWERBROADCAST, 0, 0);
  // A critical section may be entered again by the thread that owns it. If this second query
  // entered it too, the single resume below would leave one entry outstanding and the other thread
  // could not get in.
  frame.SendMessage(WM_POWERBROADCAST, 1, 0);
  EXPECT_TRUE(PowerSuspended);
  EXPECT_TRUE(SuspendGranted);
  // Held once: a single leave frees it for another thread.
  frame.SendMessage(WM_POWERBROADCAST, 7, 0);
  EXPECT_TRUE(PowerResumed);
  EXPECT_FALSE(PowerSuspended);
  bool taken = false;
  // The attempt has to come from another thread, because the owner of the section could enter it
  // in any case. The result is read only after the join.
  std::thread other([&] {
    CCriticalSection& section = CGlobalLocks::GetInstance()->Section(CGlobalLocks::kController);
    taken = section.Lock(0) != FALSE;
    if (taken) section.Unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
  (void)loop.Unhook();
}

TEST_F(MenuHooksTest, ThreeDroppedFilesLoadOnlyTheFirstWithoutItsQuotes) {
  CMenuLoop loop;
  ASSERT_TRUE(loop.HookWindow(frame.GetSafeHwnd()));
  // The first name has both a space and surrounding quotes: the quotes must go and the space must
  // stay. The other two names must leave no trace in the loading state.
  HDROP drop = plat::MakeDrop({L"\"/tmp/a room.vkx\"", L"/tmp/b.vkx", L"/tmp/c.vkx"}, POINT{1, 1});
  frame.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_EQ(GetLoadingState().Type(), CLoadingState::kUrl);
  CString url;
  GetLoadingState().GetUrl(&url);
  EXPECT_EQ(url, CString(L"/tmp/a room.vkx"));
  (void)loop.Unhook();
}

TEST_F(MenuHooksTest, TheSurfaceShowsTheFirstCursorForAnIndexPastTheTable) {
  CSetCursor hook;
  ASSERT_TRUE(hook.HookWindow(frame.GetSafeHwnd()));
  // The cursors are loaded before the messages, as the checks compare the handle in use with the
  // handles in the table.
  LoadCursors();
  CursorIndex = 14;
  // An answer of 1 tells the system that the message was handled, so default processing does not
  // replace the cursor just set.
  EXPECT_EQ(frame.SendMessage(WM_SETCURSOR, 0, 0), 1);
  EXPECT_EQ(::GetCursor(), CursorOfIndex(0));
  CursorIndex = kCursorNotAllowed;
  frame.SendMessage(WM_SETCURSOR, 0, 0);
  EXPECT_EQ(::GetCursor(), CursorOfIndex(kCursorNotAllowed));
  (void)hook.Unhook();
  // TearDown does not release the cursors, so the test that loaded them does.
  ResetCursors();
}

}  // namespace

namespace {

// Only item 500 has a text. The empty string for other items is what makes item 501 a case without
// a tip.
CString MenuHookTipText(UINT item) { return item == 500 ? CString(L"A place of mine") : CString(); }

TEST_F(MenuHooksTest, TheItemTipShowsASecondAfterItsHighlight) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  std::unique_ptr<plat::MessageLoop> own;
  // The tip's delay is served by the thread's message loop, so one is made if the thread has none.
  // It is declared before the tip and therefore outlives it.
  if (!loop) {
    own = std::make_unique<plat::MessageLoop>();
    loop = own.get();
  }
  AppHookServices services;
  services.menuTipText = &MenuHookTipText;
  SetAppHookServices(std::move(services));
  CMenuToolTip tip;
  ASSERT_TRUE(tip.HookWindow(frame.GetSafeHwnd()));
  // An open popup menu: a window of the system's menu class.
  WNDCLASSW menuClass{};
  menuClass.lpfnWndProc = ::DefWindowProcW;
  menuClass.lpszClassName = L"#32768";
  (void)::RegisterClassW(&menuClass);
  HWND menuWindow = ::CreateWindowExW(0, L"#32768", L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(menuWindow, nullptr);
  HMENU popup = ::CreatePopupMenu();
  ::AppendMenuW(popup, MF_STRING, 500, L"Home");
  ::AppendMenuW(popup, MF_STRING, 501, L"Away");
  // Builds the message as a menu sends it: the item in the low word, the flags in the high word
  // and the menu handle in the other parameter.
  const auto select = [&](UINT item, UINT flags) {
    frame.SendMessage(WM_MENUSELECT, MAKEWPARAM(item, flags), reinterpret_cast<LPARAM>(popup));
  };

  select(500, MF_MOUSESELECT);
  EXPECT_EQ(tip.CurrentItem(), 500u);
  // The second highlight comes at 600 ms and the checks at 999 and 1000 ms. Had it restarted the
  // one-second delay, the tip would not be due until 1600 ms.
  clock.AdvanceMs(600);
  select(500, MF_MOUSESELECT);  // the same item keeps its timer
  clock.AdvanceMs(399);
  loop->PumpPending();
  EXPECT_FALSE(tip.TipWindow().IsTipVisible());
  clock.AdvanceMs(1);
  loop->PumpPending();
  EXPECT_TRUE(tip.TipWindow().IsTipVisible());

  // A separator hides it; an item without a text shows nothing.
  select(0, MF_SEPARATOR);
  // No pump is needed before this check, as the tip is hidden while the selection message is
  // handled.
  EXPECT_FALSE(tip.TipWindow().IsTipVisible());
  EXPECT_EQ(tip.CurrentItem(), 0u);
  select(501, MF_MOUSESELECT);
  clock.AdvanceMs(1000);
  loop->PumpPending();
  EXPECT_FALSE(tip.TipWindow().IsTipVisible());
  // Closing the menu hides it too.
  select(500, 0);
  // Flags of 0xFFFF are how the system reports a closed menu. Item 500 was highlighted with no
  // time passing since, so its tip is still pending here and must not appear when the second is
  // over.
  select(0, 0xFFFF);
  clock.AdvanceMs(1000);
  loop->PumpPending();
  EXPECT_FALSE(tip.TipWindow().IsTipVisible());

  (void)tip.Unhook();
  ::DestroyMenu(popup);
  ::DestroyWindow(menuWindow);
}

}  // namespace
