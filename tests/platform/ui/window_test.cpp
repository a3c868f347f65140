/*
 * Checks the window calls by letting recording procedures log what reaches them and comparing that
 * log, the return values and the last error with what is expected. The first group works mostly on
 * one thread and shares g_log, which SetUp clears; it covers creation, subclassing, destruction,
 * window data and geometry. The later tests put windows on threads of their own and check where
 * posted and sent messages run, in which order, and what a sender gets when nobody answers. There,
 * flags, promises and joins fix the order of the steps, and shared logs are read only while the
 * writing thread is held back or has ended. Both fixtures compare the number of live windows
 * before and after a test.
 */
#include "platform/ui/window.h"

#include "platform/thread/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the test procedures saw, as "<who>:<message>" entries.
std::vector<std::string> g_log;

// Messages without a name here are logged as decimal numbers, so a test that expects WM_USER
// builds its entry with std::to_string.
std::string Name(UINT message) {
  switch (message) {
    case WM_NCCREATE: return "nccreate";
    case WM_CREATE: return "create";
    case WM_SIZE: return "size";
    case WM_MOVE: return "move";
    case WM_SHOWWINDOW: return "show";
    case WM_DESTROY: return "destroy";
    case WM_NCDESTROY: return "ncdestroy";
    case WM_CLOSE: return "close";
    case WM_ACTIVATE: return "activate";
    case WM_SETFOCUS: return "setfocus";
    case WM_KILLFOCUS: return "killfocus";
    case WM_SYSCOMMAND: return "syscommand";
    default: return std::to_string(message);
  }
}

// Uses the window's title as its name in the log, cut to 31 characters. Reading the title sends
// text messages to the window's own procedure.
std::string Tag(HWND hwnd) {
  wchar_t text[32];
  GetWindowTextW(hwnd, text, 32);
  return std::string(text, text + wcslen(text));
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Tag makes the window receive WM_GETTEXT, so logging the text messages would call Tag again
  // without end. WM_NCCREATE is left out too, and the expected lists therefore begin with
  // "create".
  if (message != WM_GETTEXT && message != WM_GETTEXTLENGTH && message != WM_SETTEXT && message != WM_NCCREATE)
    g_log.push_back(Tag(hwnd) + ":" + Name(message));
  // A second entry, without a tag, records whether the handle still counts as a window during its
  // last message.
  if (message == WM_NCDESTROY) g_log.push_back(IsWindow(hwnd) ? "alive" : "dead");
  // A fixed base to which each subclass procedure adds its own share.
  if (message == WM_USER) return 100;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Each holds the procedure that the subclass replaced and must forward to. As plain globals they
// serve one subclassed window at a time.
WNDPROC g_savedByFirst = nullptr;
WNDPROC g_savedBySecond = nullptr;

LRESULT CALLBACK FirstSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_log.push_back("first");
  // The share is added for WM_USER alone. Other results, such as a text length or the answer to
  // WM_CREATE, have to pass through unchanged.
  return CallWindowProcW(g_savedByFirst, hwnd, message, wParam, lParam) + (message == WM_USER ? 10 : 0);
}

LRESULT CALLBACK SecondSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_log.push_back("second");
  return CallWindowProcW(g_savedBySecond, hwnd, message, wParam, lParam) + (message == WM_USER ? 1 : 0);
}

// Returns before RecordingProc sees WM_CREATE, so the log of a failed creation has no "create"
// entry, while the messages of the teardown are still recorded.
LRESULT CALLBACK FailingCreateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return -1;
  return RecordingProc(hwnd, message, wParam, lParam);
}

class Windows : public testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"VekTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    wc.lpfnWndProc = FailingCreateProc;
    wc.lpszClassName = L"VekFailingWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  static void TearDownTestSuite() {
    UnregisterClassW(L"VekTestWindow", nullptr);
    UnregisterClassW(L"VekFailingWindow", nullptr);
  }
  void SetUp() override { g_log.clear(); }
  void TearDown() override { EXPECT_EQ(plat::LiveWindowCount(), m_liveBefore); }

  // Asks for the class in lower case although it was registered in mixed case, so each window made
  // here also relies on class names matching without regard to case. The default style 0 gives a
  // hidden top-level window; r holds edges, not a size.
  static HWND Make(const wchar_t* tag, HWND parent = nullptr, DWORD style = 0, RECT r = {0, 0, 100, 50}) {
    return CreateWindowExW(0, L"vektestwindow", tag, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, nullptr);
  }

  std::size_t m_liveBefore = plat::LiveWindowCount();
};

TEST_F(Windows, CreationSendsItsMessagesAndKeepsTheName) {
  HWND w = Make(L"w", nullptr, WS_VISIBLE, {10, 20, 110, 70});
  ASSERT_NE(w, nullptr);
  // Shown at creation, a top-level window becomes the active one and takes the focus.
  EXPECT_EQ(g_log, (std::vector<std::string>{"w:create", "w:size", "w:move", "w:show", "w:activate", "w:setfocus"}));
  EXPECT_TRUE(IsWindowVisible(w));
  wchar_t cls[32];
  EXPECT_EQ(GetClassNameW(w, cls, 32), 13);
  EXPECT_STREQ(cls, L"VekTestWindow");  // as registered; the creator's spelling differs in case
  EXPECT_EQ(plat::GetWindowThread(w), plat::GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(Windows, CreationFailures) {
  // Cleared first, so that the error read below must come from the failed creation.
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A child needs a parent, so this is refused before any window exists.
  EXPECT_EQ(Make(L"orphan", nullptr, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  HWND dead = Make(L"dead");
  DestroyWindow(dead);
  // The parent handle was valid once, which is a different case from having no parent at all.
  EXPECT_EQ(Make(L"c", dead, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  // WM_CREATE answering -1 fails the creation and takes the half-made window down again.
  g_log.clear();
  EXPECT_EQ(CreateWindowExW(0, L"VekFailingWindow", L"f", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"f:destroy", "f:ncdestroy", "alive"}));
}

TEST_F(Windows, SubclassingTwiceReachesEveryProcedureInOrder) {
  HWND w = Make(L"w");
  // The call returns the procedure it replaces. It has to be stored before the window's next
  // message, because FirstSubclass forwards to it.
  g_savedByFirst = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
  EXPECT_EQ(g_savedByFirst, &RecordingProc);
  g_savedBySecond = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
  EXPECT_EQ(g_savedBySecond, &FirstSubclass);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SecondSubclass));

  g_log.clear();
  // Each procedure adds its own share, so the result shows every one of them ran.
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 111);
  EXPECT_EQ(g_log, (std::vector<std::string>{"second", "first", "w:" + std::to_string(WM_USER)}));

  // Taking the newest one out leaves the older chain working.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_savedBySecond)),
            reinterpret_cast<LONG_PTR>(SecondSubclass));
  // The share of 1 is gone and 100 + 10 remains, so FirstSubclass still forwards to the original.
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 110);
  // Without a procedure there is nothing to call, and the answer is 0.
  EXPECT_EQ(CallWindowProcW(nullptr, w, WM_USER, 0, 0), 0);
  DestroyWindow(w);
}

TEST_F(Windows, DestroySendsDestroyThenNcDestroyAndKillsTheHandle) {
  HWND parent = Make(L"p");
  HWND child = Make(L"c", parent, WS_CHILD);
  // Owned rather than a child, yet it depends on p in the same way. The window x has no tie to p
  // and must survive.
  HWND owned = Make(L"o", parent, WS_POPUP);
  HWND other = Make(L"x");
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  // The parent hears of it first and goes last; dependents go in between, in creation order;
  // the handle is still valid while WM_NCDESTROY is handled.
  EXPECT_EQ(g_log, (std::vector<std::string>{"p:destroy", "c:destroy", "c:ncdestroy", "alive", "o:destroy",
                                             "o:ncdestroy", "alive", "p:ncdestroy", "alive"}));
  for (HWND h : {parent, child, owned}) EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindow(other));
  // The second attempt finds a dead handle and reports failure.
  EXPECT_FALSE(DestroyWindow(parent));

  HWND next = Make(L"n");
  EXPECT_NE(next, parent);  // a dead handle never names a newer window
  EXPECT_NE(next, child);
  DestroyWindow(next);
  DestroyWindow(other);
}

// The walk goes through the whole tree below the parent, and a stop anywhere in it ends the walk.
TEST_F(Windows, EnumChildWindowsWalksTheTreeAndStopsWhereAsked) {
  HWND parent = Make(L"p");
  HWND a = Make(L"a", parent, WS_CHILD);
  Make(L"a1", a, WS_CHILD);
  Make(L"b", parent, WS_CHILD);
  struct Walk {
    std::vector<std::string> seen;
    std::string stopAt;
  };
  // The LPARAM carries the Walk, as a callback cannot capture. Returning FALSE at the window named
  // in stopAt is what ends the walk.
  const auto visit = [](HWND h, LPARAM l) -> BOOL {
    auto* walk = reinterpret_cast<Walk*>(l);
    walk->seen.push_back(Tag(h));
    return walk->seen.back() != walk->stopAt;
  };
  Walk all;
  EXPECT_TRUE(EnumChildWindows(parent, visit, reinterpret_cast<LPARAM>(&all)));
  // Compared as multisets: the order of the visits is left open, but each window must come up
  // exactly once.
  EXPECT_EQ(std::multiset<std::string>(all.seen.begin(), all.seen.end()),
            (std::multiset<std::string>{"a", "a1", "b"}));
  Walk stopped{{}, "a1"};
  EnumChildWindows(parent, visit, reinterpret_cast<LPARAM>(&stopped));
  // Nothing after the stop: not the grandchild's uncle either.
  EXPECT_EQ(stopped.seen.back(), "a1");
  EXPECT_TRUE(DestroyWindow(parent));
}

TEST_F(Windows, CloseDestroysByDefault) {
  HWND w = Make(L"w");
  g_log.clear();
  // The default handling masks the low four bits, so 0xF062 still counts as SC_CLOSE, 0xF060. It
  // then sends WM_CLOSE, whose own default is to destroy the window.
  SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE | 2, 0);  // the low bits belong to the system
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(g_log, (std::vector<std::string>{"w:syscommand", "w:close", "w:destroy", "w:ncdestroy", "alive"}));
}

TEST_F(Windows, DeadHandlesAreRefusedSafely) {
  HWND w = Make(L"w");
  g_log.clear();
  DestroyWindow(w);
  // Three kinds of bad handle: one that was destroyed, null, and a value that does not belong to a
  // window.
  for (HWND h : {w, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(LONG_PTR{0x7777})}) {
    SetLastError(0);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(GetWindowRect(h, &r));
    // A failed call leaves the caller's rectangle as it was.
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)), 0);
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(SetWindowTextW(h, L"x"));
    wchar_t text[4] = L"abc";
    EXPECT_EQ(GetWindowTextW(h, text, 4), 0);
    // The text buffer is different: it is emptied even on failure, so a caller does not go on with
    // old text.
    EXPECT_STREQ(text, L"");
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_EQ(plat::GetWindowThread(h), 0u);
  }
  EXPECT_EQ(g_log.size(), 3u);  // destroy, ncdestroy, alive: nothing reached the dead window after
}

TEST_F(Windows, WindowDataIndexes) {
  HWND w = Make(L"w", nullptr, WS_POPUP);
  // The result is the value held before, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, LONG_PTR{0x123456789}), 0);
  // 0x123456789 needs more than 32 bits, so it comes back whole only if the full pointer width is
  // stored.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 7), LONG_PTR{0x123456789});
  EXPECT_EQ(GetWindowLongW(w, GWLP_USERDATA), 7);
  // Styles keep their high bit through the 32-bit form.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), WS_POPUP);
  SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
  // Visibility is read from the style bit, so setting the bit is enough and no ShowWindow is
  // needed.
  EXPECT_TRUE(IsWindowVisible(w));
  SetLastError(0);
  EXPECT_EQ(SetWindowLongW(w, GWLP_WNDPROC, 1), 0);  // a procedure does not fit 32 bits
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // The refused call must not have touched the procedure that was in place.
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(RecordingProc));
  EXPECT_EQ(GetWindowLongPtrW(w, 12345), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  DestroyWindow(w);
}

TEST_F(Windows, TextGoesThroughTheProcedure) {
  HWND w = Make(L"start");
  EXPECT_EQ(GetWindowTextLengthW(w), 5);
  EXPECT_TRUE(SetWindowTextW(w, L"Vek Warning"));
  wchar_t buffer[5];
  // Of the 5 places one goes to the terminator, leaving the 4 characters "Vek ".
  EXPECT_EQ(GetWindowTextW(w, buffer, 5), 4);  // cut to fit, with its terminator
  EXPECT_STREQ(buffer, L"Vek ");
  // Null text counts as empty text, not as an error.
  EXPECT_TRUE(SetWindowTextW(w, nullptr));
  EXPECT_EQ(GetWindowTextLengthW(w), 0);
  DestroyWindow(w);
}

TEST_F(Windows, GeometryAndTheMessagesItSends) {
  HWND parent = Make(L"p", nullptr, 0, {100, 200, 500, 600});
  HWND child = Make(L"c", parent, WS_CHILD, {10, 20, 60, 40});
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  // The child's position is relative to its parent: 100 + 10 and 200 + 20, with a size of 50 by
  // 20.
  EXPECT_EQ(r, (RECT{110, 220, 160, 240}));  // on the screen, through the parent
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r, (RECT{0, 0, 50, 20}));
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetParent(parent), nullptr);

  // The rows build on each other, since each starts from the place the row before left. The first
  // repeats the current place and sends nothing, the next two change only the position or only the
  // size, and the last changes both, with the size reported first.
  struct Case {
    RECT to;  // left, top, width, height
    std::vector<std::string> sent;
    RECT screen;
  } cases[] = {
      {{10, 20, 50, 20}, {}, {110, 220, 160, 240}},
      {{15, 20, 50, 20}, {"c:move"}, {115, 220, 165, 240}},
      {{15, 20, 80, 30}, {"c:size"}, {115, 220, 195, 250}},
      {{-5, -6, -1, 10}, {"c:size", "c:move"}, {95, 194, 95, 204}},  // a negative width becomes 0
  };
  for (const auto& c : cases) {
    g_log.clear();
    // The right and bottom members are passed as width and height. In the last row the parent's
    // 100 and 200 give 95 and 194, and the width of -1 ends as 0, so left and right are both 95.
    EXPECT_TRUE(MoveWindow(child, c.to.left, c.to.top, c.to.right, c.to.bottom, TRUE));
    EXPECT_EQ(g_log, c.sent);
    GetWindowRect(child, &r);
    EXPECT_EQ(r, c.screen);
  }
  EXPECT_TRUE(SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLongPtrW(parent, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(SetWindowPos(parent, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetWindowLongPtrW(parent, GWL_EXSTYLE) & WS_EX_TOPMOST);
  DestroyWindow(parent);
}

TEST_F(Windows, VisibilityFollowsTheParentChain) {
  HWND parent = Make(L"p");
  HWND child = Make(L"c", parent, WS_CHILD | WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  g_log.clear();
  // ShowWindow returns the earlier visibility: FALSE the first time, when the window was hidden,
  // and TRUE on the next call.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOWNORMAL));
  EXPECT_TRUE(ShowWindow(parent, SW_SHOW));  // already visible and active: nothing sent again
  EXPECT_EQ(g_log, (std::vector<std::string>{"p:show", "p:activate", "p:setfocus"}));
  EXPECT_TRUE(IsWindowVisible(child));
  // SetWindowPos reports success instead, so TRUE here says nothing about what was visible before.
  EXPECT_TRUE(SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_TRUE(IsWindowVisible(parent));
  DestroyWindow(parent);
}

TEST_F(Windows, ThreadsCreateWindowsOfTheirOwn) {
  // kEach has to stay even. Windows are destroyed in pairs, at an odd index by its thread and
  // later by the main thread, so an odd count would leave the last one alive and fail TearDown.
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::vector<HWND>> made(kThreads);
  std::vector<DWORD> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own slot. The outer vectors are sized beforehand and do not
      // move, so no lock is needed.
      ids[t] = plat::GetCurrentThreadId();
      for (int i = 0; i < kEach; ++i) {
        WNDCLASSW wc;  // registering is racy by nature: only the first of each name wins
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"VekThreadWindow";
        RegisterClassW(&wc);
        made[t].push_back(CreateWindowExW(0, L"VekThreadWindow", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                          nullptr));
        // Destroys the window made in the step before, so handles die on one thread while the
        // others are creating new ones.
        if (i % 2) DestroyWindow(made[t][static_cast<std::size_t>(i - 1)]);
      }
    });
  for (auto& th : threads) th.join();
  std::set<HWND> distinct;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      HWND h = made[t][static_cast<std::size_t>(i)];
      ASSERT_NE(h, nullptr);
      // Handles already destroyed are collected too. The 4 * 50 = 200 distinct values below are
      // reached only if no dead handle was given out again.
      distinct.insert(h);
      if (i % 2) {
        // The windows at odd indexes are the ones still alive, and each must name the thread that
        // created it, although the main thread asks.
        EXPECT_EQ(plat::GetWindowThread(h), ids[t]);
        DestroyWindow(h);
      }
    }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(UnregisterClassW(L"VekThreadWindow", nullptr));
}

}  // namespace

namespace {
// Pairs of the thread a message ran on and the message itself. The owner thread writes them; the
// test reads them before it lets the owner pump and again after the join.
std::vector<std::pair<DWORD, UINT>> g_posted;
LRESULT CALLBACK PostTargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The limit at WM_APP keeps creation and destruction messages out of the log.
  if (message >= WM_APP) g_posted.emplace_back(plat::GetCurrentThreadId(), message);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(Windows, PostedMessagesRunOnTheWindowsOwnThreadWhileItPumps) {
  WNDCLASSW wc;
  wc.lpfnWndProc = PostTargetProc;
  wc.lpszClassName = L"VekPostTarget";
  ASSERT_NE(RegisterClassW(&wc), 0);
  g_posted.clear();
  std::atomic<HWND> target{nullptr};
  std::atomic<DWORD> ownerId{0};
  std::atomic<bool> pump{false};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    plat::MessageLoop loop;
    ownerId = plat::GetCurrentThreadId();
    // Storing the handle releases the main thread, which spins until the target is no longer null.
    target = CreateWindowExW(0, L"VekPostTarget", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    while (!pump) std::this_thread::yield();
    loop.PumpPending();
    DestroyWindow(target);
    done = true;
  });
  while (!target) std::this_thread::yield();
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(target, &pid), ownerId.load());
  EXPECT_NE(pid, 0u);
  EXPECT_TRUE(PostMessageW(target, WM_APP + 1, 0, 0));
  EXPECT_TRUE(PostMessageW(target, WM_APP + 2, 0, 0));
  EXPECT_TRUE(g_posted.empty());  // nothing runs until the owner pumps
  // Lets the owner out of its spin only after both messages are queued, so that one PumpPending
  // handles them both.
  pump = true;
  owner.join();
  ASSERT_TRUE(done);
  // Both ran on the owner's thread and in the order they were posted.
  EXPECT_EQ(g_posted, (std::vector<std::pair<DWORD, UINT>>{{ownerId, WM_APP + 1}, {ownerId, WM_APP + 2}}));
  EXPECT_FALSE(PostMessageW(target, WM_APP + 3, 0, 0));  // dead handle
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(UnregisterClassW(L"VekPostTarget", nullptr));
}

namespace {

// A limit for a thread that hangs, not an expected duration. The millisecond form below must stay
// equal to it.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr DWORD kPatienceMs = 30'000;
constexpr UINT WM_SEND_PROBE = WM_APP + 10;

// One handled message: the thread it ran on, which message it was, and whether it ran on behalf of
// another thread's send.
struct Seen {
  DWORD thread;
  UINT message;
  bool inSend;
};
// Written only by the owner thread's procedure; read after that thread has been joined.
std::vector<Seen> g_seen;

LRESULT CALLBACK SendTargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP) {
    g_seen.push_back(Seen{plat::GetCurrentThreadId(), message, InSendMessage() != FALSE});
    // Adding 1000 makes the owner's answer recognisable: a send with wParam 2 returns 1002, while
    // an unanswered one returns 0.
    return static_cast<LRESULT>(wParam) + 1000;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Answers the probe with whether it runs for another thread's send; touches no shared log.
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SEND_PROBE) return InSendMessage() ? 2 : 1;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The window belongs to the thread that calls this, so the tests call it inside the thread that is
// to be the owner.
HWND MakeOfClass(const wchar_t* className) {
  return CreateWindowExW(0, className, L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

class SentMessages : public testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = SendTargetProc;
    wc.lpszClassName = L"VekSendTarget";
    ASSERT_NE(RegisterClassW(&wc), 0);
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = L"VekSendProbe";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  static void TearDownTestSuite() {
    UnregisterClassW(L"VekSendTarget", nullptr);
    UnregisterClassW(L"VekSendProbe", nullptr);
  }
  void SetUp() override { g_seen.clear(); }
  void TearDown() override { EXPECT_EQ(plat::LiveWindowCount(), m_liveBefore); }

  std::size_t m_liveBefore = plat::LiveWindowCount();
};

template <class T>
T Await(std::future<T> future) {
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "a thread did not answer in time";
    // Returning would run the destructor of a thread that is still joinable, which ends the
    // process as well but without a clear reason.
    std::abort();  // a stuck thread cannot be joined
  }
  return future.get();
}

}  // namespace

TEST_F(SentMessages, RunOnTheOwnerThreadAheadOfPostedMessagesAndReturnTheOwnersResult) {
  std::promise<HWND> targetMade;
  std::promise<void> pump;
  std::promise<DWORD> ownerDone;
  std::thread owner([&] {
    plat::MessageLoop loop;
    HWND target = MakeOfClass(L"VekSendTarget");
    targetMade.set_value(target);
    (void)Await(pump.get_future());
    // The owner has waited on the promise until now without handling messages, so the posted and
    // the sent one are both waiting when this starts.
    loop.PumpPending();
    DestroyWindow(target);
    ownerDone.set_value(plat::GetCurrentThreadId());
  });
  const HWND target = Await(targetMade.get_future());
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(PostMessageW(target, WM_APP + 1, 1, 0));

  // The sender has a window of its own and no loop: it answers the probe only while it waits in
  // its send, so the probe's return proves that the send is queued behind the posted message.
  std::promise<HWND> probeMade;
  std::promise<DWORD> senderId;
  // Starts at -1, which is neither the owner's answer nor the 0 of a failed send.
  std::atomic<LRESULT> sendResult{-1};
  std::thread sender([&] {
    HWND probe = MakeOfClass(L"VekSendProbe");
    senderId.set_value(plat::GetCurrentThreadId());
    probeMade.set_value(probe);
    // Blocks until the owner pumps. Meanwhile this thread still answers messages sent to its own
    // windows, which the probe relies on.
    sendResult = SendMessageW(target, WM_APP + 2, 2, 0);
    DestroyWindow(probe);
  });
  const DWORD senderThread = Await(senderId.get_future());
  const HWND probe = Await(probeMade.get_future());
  // The answer 2 means that the probe's procedure ran inside a send from another thread. The main
  // thread itself is not handling one, as the next check shows.
  EXPECT_EQ(SendMessageW(probe, WM_SEND_PROBE, 0, 0), 2);
  EXPECT_FALSE(InSendMessage());
  pump.set_value();
  sender.join();
  // The owner gives its id after pumping, so the log is complete by then.
  const DWORD ownerThread = Await(ownerDone.get_future());
  owner.join();

  EXPECT_EQ(sendResult.load(), 1002);
  ASSERT_EQ(g_seen.size(), 2u);
  // The posted message was queued first, yet the sent one is handled before it.
  EXPECT_EQ(g_seen[0].message, WM_APP + 2u);  // sent, though posted after
  EXPECT_TRUE(g_seen[0].inSend);
  EXPECT_EQ(g_seen[1].message, WM_APP + 1u);
  EXPECT_FALSE(g_seen[1].inSend);
  for (const Seen& seen : g_seen) EXPECT_EQ(seen.thread, ownerThread);
  EXPECT_NE(ownerThread, senderThread);
}

namespace {

// Mutual sends: each thread's procedure, while handling its partner's message, sends a nested one
// back to the partner, which is itself blocked in its own send.
struct Peer {
  // A peer's own thread fills in window and thread, then the main thread sets partner while both
  // peers wait. The promises between these steps make the plain fields visible across threads.
  HWND window = nullptr;
  HWND partner = nullptr;
  DWORD thread = 0;
  int handled = 0;  // outer messages handled, on the peer's own thread
  // Once set it stays set, so one call on a foreign thread is enough to fail the test.
  bool wrongThread = false;
};
Peer g_peers[2];
constexpr UINT WM_OUTER = WM_APP + 20;
constexpr UINT WM_NESTED = WM_APP + 21;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The creation messages come before the partners know each other's windows.
  if (message != WM_OUTER && message != WM_NESTED) return DefWindowProcW(hwnd, message, wParam, lParam);
  // A window that is not peer 0's is taken for peer 1's, so both windows must be known before an
  // outer message arrives.
  Peer& self = g_peers[hwnd == g_peers[0].window ? 0 : 1];
  if (plat::GetCurrentThreadId() != self.thread) self.wrongThread = true;
  if (message == WM_NESTED) return static_cast<LRESULT>(wParam) * 10;
  ++self.handled;
  // The partner multiplies by 10 and this adds 1, so wParam 3 gives 31. Both parts in the result
  // prove that the nested send was answered while the partner sat in its own send.
  return SendMessageW(self.partner, WM_NESTED, wParam, 0) + 1;
}

}  // namespace

TEST_F(SentMessages, ThreadsSendingToEachOtherDoNotDeadlock) {
  WNDCLASSW wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = L"VekSendPeer";
  ASSERT_NE(RegisterClassW(&wc), 0);
  constexpr int kRounds = 50;
  std::promise<void> made[2];
  std::promise<void> partnersKnown;
  // Shared, because both threads wait for the same signal.
  std::shared_future<void> start = partnersKnown.get_future().share();
  LRESULT results[2][kRounds] = {};
  auto run = [&](int me) {
    plat::MessageLoop loop;
    g_peers[me] = Peer{};
    g_peers[me].thread = plat::GetCurrentThreadId();
    g_peers[me].window = MakeOfClass(L"VekSendPeer");
    made[me].set_value();
    // Giving up here leaves the results at 0, and the checks after the join then fail.
    if (start.wait_for(kPatience) != std::future_status::ready) return;
    for (int round = 0; round < kRounds; ++round) {
      // While this waits, the thread handles the partner's outer message and the nested send that
      // comes back.
      results[me][round] = SendMessageW(g_peers[me].partner, WM_OUTER, static_cast<WPARAM>(round + 1), 0);
      // The partner's send may still wait here: keep answering until it was handled.
      while (g_peers[me].handled <= round) {
        if (!loop.WaitForWork(kPatienceMs)) return;  // fails below: a send never came
        loop.PumpPending();
      }
    }
  };
  std::thread a(run, 0), b(run, 1);
  (void)Await(made[0].get_future());
  (void)Await(made[1].get_future());
  // Set while both threads still wait for the signal, so neither can send to a null partner.
  g_peers[0].partner = g_peers[1].window;
  g_peers[1].partner = g_peers[0].window;
  partnersKnown.set_value();
  a.join();
  b.join();
  for (int me = 0; me < 2; ++me) {
    EXPECT_FALSE(g_peers[me].wrongThread);
    EXPECT_EQ(g_peers[me].handled, kRounds);
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(results[me][round], (round + 1) * 10 + 1);
    // The threads have ended, but their windows outlive them and are destroyed from here.
    DestroyWindow(g_peers[me].window);
  }
  EXPECT_TRUE(UnregisterClassW(L"VekSendPeer", nullptr));
}

TEST_F(SentMessages, AnOwnerThatEndsReleasesItsWaitingSendersWithZero) {
  // The owner ends once the send is queued, without handling it.
  std::promise<HWND> targetMade;
  std::thread owner([&] {
    plat::MessageLoop loop;
    targetMade.set_value(MakeOfClass(L"VekSendTarget"));
    // Returns once the send is queued, and the thread ends without pumping, so its end is what
    // must release the sender.
    EXPECT_TRUE(loop.WaitForWork(kPatienceMs));
  });
  const HWND target = Await(targetMade.get_future());
  SetLastError(0);
  // The procedure would have answered 1001, so 0 shows that it did not run.
  EXPECT_EQ(SendMessageW(target, WM_APP + 1, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  owner.join();
  EXPECT_TRUE(IsWindow(target));  // the window outlives its thread, but nobody answers for it
  // With the owner thread gone the call has to return at once instead of waiting for an answer.
  EXPECT_EQ(SendMessageW(target, WM_APP + 2, 2, 0), 0);
  EXPECT_TRUE(DestroyWindow(target));
  EXPECT_TRUE(g_seen.empty());

  // An owner without a loop that ends while the send races it: either way the sender gets 0.
  std::promise<HWND> secondMade;
  std::promise<void> end;
  std::thread second([&] {
    secondMade.set_value(MakeOfClass(L"VekSendTarget"));
    (void)Await(end.get_future());
  });
  const HWND other = Await(secondMade.get_future());
  // Started just before the owner is told to end, so the send may arrive before or after that. The
  // expected result is the same in both cases.
  std::thread sender([&] { EXPECT_EQ(SendMessageW(other, WM_APP + 3, 3, 0), 0); });
  end.set_value();
  sender.join();
  second.join();
  EXPECT_TRUE(DestroyWindow(other));
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(SentMessages, AWindowDestroyedBeforeItsThreadHandlesTheSendGivesZero) {
  std::promise<HWND> targetMade;
  std::thread owner([&] {
    plat::MessageLoop loop;
    HWND target = MakeOfClass(L"VekSendTarget");
    targetMade.set_value(target);
    EXPECT_TRUE(loop.WaitForWork(kPatienceMs));  // the send has arrived
    DestroyWindow(target);
    // By now the window is dead, so pumping must not hand the waiting message to its procedure.
    loop.PumpPending();
  });
  const HWND target = Await(targetMade.get_future());
  SetLastError(0);
  EXPECT_EQ(SendMessageW(target, WM_APP + 1, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  owner.join();
  // A handled send would have left an entry here, since the procedure logs every message from
  // WM_APP up.
  EXPECT_TRUE(g_seen.empty());
}
