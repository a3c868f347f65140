/*
 * Runs the tooltip manager against a faked party, a hand-driven clock and a 1024 by 768 main
 * window, then checks which bubbles are up, where they sit, what they say and how they are drawn.
 * Requests reach the manager as direct calls, as dispatched events or through demo records. Timed
 * endings need two steps, first advancing the clock and then pumping the events manager. Party
 * answers come from one global that the installed queries read at call time, so a test can change
 * a field halfway through. Bubble positions are relative to the main window, while GetWindowRect
 * gives screen positions offset by that window's origin of (100, 50).
 */
#include "dialogs/tooltips_mgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "events/demo_records.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "groups/group_pkt.h"
#include "groups/group_user_data.h"
#include "core/settings.h"
#include "net/universe.h"
#include "platform/time/time.h"
#include "tests/dialogs/picture_reference.h"
#include "tests/net/universe_city.h"

namespace {

using Vekra::CGroupUserData;
using Vekra::CTooltipsMgr;

// The defaults describe a leader who is in a party and knows no members. Tests for followers,
// outsiders or location bubbles must change the fields first.
struct FakeParty {
  bool inParty = true;
  int mode = Vekra::Mode_Leader;
  bool followedIntoWebView = false;
  std::map<int, CGroupUserData> members;
};
FakeParty g_party;

// The lambdas capture nothing and read g_party when called, so assigning to g_party changes the
// answers without installing the queries again.
void InstallFakeParty() {
  Vekra::TooltipPartyQueries q;
  q.inParty = [] { return g_party.inParty; };
  q.ownMode = [] { return g_party.mode; };
  q.isLeaderWithoutPlace = [] { return false; };
  q.isFollowedIntoWebView = [] { return g_party.followedIntoWebView; };
  q.connectPurpose = [] { return 0; };
  // An unknown id returns false and leaves the output untouched. The location test relies on this
  // with id 99.
  q.getMember = [](int id, CGroupUserData& out) {
    const auto it = g_party.members.find(id);
    if (it == g_party.members.end()) return false;
    out = it->second;
    return true;
  };
  q.urlCmdDisplayMs = [] { return 5000; };
  Vekra::SetTooltipPartyQueries(q);
}

class TooltipsTest : public ::testing::Test {
protected:
  // Mgr() creates the manager on demand, so the first use of it here, for SetParentWindow, comes
  // after the old instance is gone, the party is reset and the window exists.
  void SetUp() override {
    // A manager another suite of the process left listens to an events manager that is gone.
    CTooltipsMgr::DestroyInstance();
    g_party = FakeParty{};
    InstallFakeParty();
    // The rectangle is 1024 by 768, so its horizontal middle is 512. The expected left edges in
    // the tests are derived from that number.
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(100, 50, 1124, 818), nullptr, 0));
    Mgr().SetParentWindow(&main);
  }
  // The order matters: bubbles are hidden while their parent window still exists, and the manager
  // goes before the events manager it listens to. HasInstance keeps the teardown from creating a
  // manager just to hide nothing.
  void TearDown() override {
    if (CTooltipsMgr::HasInstance()) CTooltipsMgr::GetInstance()->HideAll(true);
    CTooltipsMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    Vekra::SetTooltipPartyQueries({});
    main.DestroyWindow();
  }
  static CTooltipsMgr& Mgr() { return *CTooltipsMgr::GetInstance(); }
  // Runs what has come due by the manual clock. Tests advance the clock first and then call this,
  // otherwise an expired bubble would still be up.
  static void Pump() { Vekra::CHLEventsMgr::GetInstance()->ProcessDueEvents(Vekra::HLE_FILTER_NORMAL, true); }
  // The event lives on the stack and is handed over directly, not queued, so its effects can be
  // checked as soon as this returns.
  static void Dispatch(std::int32_t id) {
    Vekra::CHLEvent event(id);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&event);
  }
  // Hidden bubbles leave their slot behind for reuse, so the size of Slots() would overstate what
  // is on screen. A slot counts when it has data and a visible box.
  static int ShownCount() {
    int n = 0;
    for (const auto& slot : Mgr().Slots())
      if (slot->data && slot->box && slot->box->IsWindowVisible()) ++n;
    return n;
  }

  plat::ManualClock clock{1'000'000};
  // Declared after the clock it refers to, so it is destroyed before that clock.
  plat::ScopedClock useClock{clock};
  CWnd main;
};

// The width is 8 pixels per character of the longest line, and the left edge is 512 minus half of
// it: 12 characters give 96 and 512 - 48 = 464. Going from one line to three adds 44 pixels of
// height, 22 per line. The separator is a backslash followed by the letter n, not a newline
// character.
TEST_F(TooltipsTest, CentredDataFollowsTheLineCountAndTheLongestLine) {
  struct Case {
    std::wstring text;
    std::size_t lines;
    int width, height, left;
  };
  const std::wstring line128(128, L'x');
  const Case cases[] = {
      {L"Hello", 1, 40, 2 + 28, 512 - 20},
      {L"abcdefghijkl", 1, 96, 30, 464},
      {L"a\\nbb\\nccc", 3, 24, 2 + 72, 500},
      {L"two\\n", 1, 24, 30, 500},              // a separator at the end adds no line
      {L"\\n", 1, 0, 30, 512},                  // the separator alone: one empty line
      {L"a\\n\\nb", 3, 8, 74, 508},              // two separators in a row: an empty line between
      {line128, 1, 1024, 30, 0},
      {std::wstring(127, L'y'), 1, 1016, 30, 4},
  };
  for (const Case& c : cases) {
    // The trace is cut to 20 characters, so the rows with 127 and 128 characters don't flood a
    // failure message.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.begin() + std::min<std::size_t>(c.text.size(), 20)));
    auto data = Mgr().CreateCenteredData(1, CString(c.text.c_str()));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->lines.size(), c.lines);
    EXPECT_EQ(data->width, c.width);
    EXPECT_EQ(data->height, c.height);
    EXPECT_EQ(data->left, c.left);
    // The top is the same for heights of 30 and 74, so a taller bubble grows downwards and is not
    // centred vertically.
    EXPECT_EQ(data->top, 238);
    EXPECT_EQ(data->layout, 0);
  }
  // Empty text and kind 21 both give a null result, which callers have to check before using the
  // data.
  EXPECT_FALSE(Mgr().CreateCenteredData(1, CString()));
  EXPECT_FALSE(Mgr().CreateCenteredData(21, CString(L"x")));
}

// Kind 5 is raised by an event and kind 7 by a direct call with its auto-hide on. When the time of
// kind 7 runs out, both disappear.
TEST_F(TooltipsTest, TheAutoHideOfLeadershipLostHidesTheIdleWarningToo) {
  Dispatch(Vekra::HLE_Int_ShowLeaderIdleWarning);
  ASSERT_TRUE(Mgr().IsShown(5));
  Dispatch(Vekra::HLE_Int_ShowLeaderIdleWarning);  // already shown: nothing new
  EXPECT_EQ(ShownCount(), 1);

  Mgr().ShowLeadershipLostTooltip(true);
  EXPECT_TRUE(Mgr().IsShown(5));
  EXPECT_TRUE(Mgr().IsShown(7));
  EXPECT_EQ(ShownCount(), 2);

  // Stops one millisecond short of the 15000 ms limit, so the pair of checks pins the exact moment
  // and not just a rough duration.
  clock.AdvanceMs(14999);
  Pump();
  EXPECT_TRUE(Mgr().IsShown(7));
  clock.AdvanceMs(1);
  Pump();
  EXPECT_FALSE(Mgr().IsShown(7));
  EXPECT_FALSE(Mgr().IsShown(5));
  // The freed slots are reused, never removed.
  EXPECT_EQ(Mgr().Slots().size(), 2u);
  // A third kind appears, yet the count stays at two because it takes over a freed slot.
  Mgr().ShowGroupCreatingTooltip();
  EXPECT_EQ(Mgr().Slots().size(), 2u);
}

// Some routines refuse to show because of the party role, others because of a bubble already on
// screen. The order of calls matters: the bubble of kind 6 has to be up before the warning of kind
// 8 is tried.
TEST_F(TooltipsTest, PartyConditionsGateTheShowRoutines) {
  g_party.mode = Vekra::Mode_Follower;
  Dispatch(Vekra::HLE_Int_ShowLeaderIdleWarning);  // not the leader
  EXPECT_FALSE(Mgr().IsShown(5));
  Dispatch(Vekra::HLE_Int_ShowLeaderNotResponding);
  EXPECT_TRUE(Mgr().IsShown(6));
  // A party-layout tooltip is up: the inactive-interface warning waits.
  Dispatch(Vekra::HLE_Int_ShowFollowerInactiveInterfaceWarning);
  EXPECT_FALSE(Mgr().IsShown(8));
  // Input is blocked while the bubble of kind 6 is up, even though kind 8 was refused.
  EXPECT_TRUE(Mgr().IsUserInputBlocked());

  CString text(L"New leader: Bob");
  // Showing the same text twice must leave one slot of kind 15, not a stack of equal bubbles. The
  // loop below counts by kind because IsShown could not tell one from two.
  Mgr().ShowNewLeaderTooltip(&text);
  Mgr().ShowNewLeaderTooltip(&text);
  int kind15 = 0;
  for (const auto& slot : Mgr().Slots())
    if (slot->data && slot->data->kind == 15) ++kind15;
  EXPECT_EQ(kind15, 1);
  // The text is passed by pointer and may be null, which the call has to survive.
  Mgr().ShowNewLeaderTooltip(nullptr);

  // Membership is checked for direct calls too, not just for the event path.
  g_party.inParty = false;
  Mgr().ShowLocationTooltip(10, 10, CString(L"x"), 3);
  EXPECT_FALSE(Mgr().IsShown(12));
}

// Location bubbles are looked up by kind and user id, but a new user's bubble still pushes out the
// previous one. Ann's is shown first, then Bob's, and one bubble remains, carrying id 8.
TEST_F(TooltipsTest, LocationTooltipsReplaceEachOtherAndEndAfterFiveSeconds) {
  CGroupUserData ann;
  ann.m_nickName = L"ann";
  ann.m_locationUrl = L"file.vkx";
  ann.m_roomName = L"Hall";
  ann.m_currentStatus.view = 0;
  CGroupUserData bob = ann;
  bob.m_nickName = L"bob";
  g_party.members[7] = ann;
  g_party.members[8] = bob;

  // The order is significant: 8 comes last, so Bob's bubble is the survivor expected below.
  for (int id : {7, 8}) {
    auto event = std::make_unique<Vekra::CHLShowUserLocationTooltip>();
    (void)event->SetUserID(static_cast<std::uint32_t>(id));
    (void)event->SetParamInt(L"PosX", 5);
    (void)event->SetParamInt(L"PosY", 6);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
  }
  int shown12 = 0;
  const Vekra::CTooltipData* found = nullptr;
  for (const auto& slot : Mgr().Slots())
    if (slot->data && slot->data->kind == 12 && slot->box->IsWindowVisible()) {
      ++shown12;
      found = slot->data.get();
    }
  ASSERT_EQ(shown12, 1);
  EXPECT_EQ(found->userId, 8);
  EXPECT_EQ(std::wstring(found->text.GetString()), L"bob in Hall / 3D view");
  EXPECT_EQ(found->layout, 1);
  EXPECT_EQ(Mgr().FindShown(12, 8), found);
  EXPECT_EQ(Mgr().FindShown(12, 7), nullptr);

  // An unknown member gives no tooltip; nothing else changes.
  auto unknown = std::make_unique<Vekra::CHLShowUserLocationTooltip>();
  (void)unknown->SetUserID(99);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(unknown.get());
  EXPECT_EQ(Mgr().FindShown(12, 8), found);

  // The check is made at exactly 5000 ms, so the limit itself already counts as expired.
  clock.AdvanceMs(5000);
  Pump();
  EXPECT_FALSE(Mgr().IsShown(12));
}

// Five bubbles go up, and the event removes kinds 2 and 3 while 12, 16 and 18 stay. As layout 0 is
// then reported as not shown, the survivors must belong to other layouts.
TEST_F(TooltipsTest, GroupEstablishedLeavesTheLocationQuadAndWallBubbles) {
  CGroupUserData ann;
  ann.m_nickName = L"ann";
  g_party.members[7] = ann;
  Mgr().ShowLocationTooltip(10, 20, CString(L"ann in Unknown location"), 7);
  Mgr().ShowNonWindowQuad();
  Vekra::CHLShowQuadTooltip quad;
  (void)quad.SetMsg(L"A wall");
  (void)quad.SetPosX(30);
  (void)quad.SetPosY(40);
  Mgr().ShowQuadMouseOverTooltip(&quad);
  Mgr().ShowGroupCreatingTooltip();
  Mgr().ShowWaitingForLoadingLeaderTooltip();
  ASSERT_EQ(ShownCount(), 5);

  Dispatch(Vekra::HLE_Int_GroupEstablished);
  EXPECT_TRUE(Mgr().IsShown(12));
  EXPECT_TRUE(Mgr().IsShown(16));
  EXPECT_TRUE(Mgr().IsShown(18));
  EXPECT_FALSE(Mgr().IsShown(2));
  EXPECT_FALSE(Mgr().IsShown(3));
  EXPECT_FALSE(Mgr().IsLayoutShown(0));
}

// Both axes are clamped to the box given in the event, x to 0..1000 and y to 10..700. The
// requested y of -5 is raised to 10, and x is pulled left until the right edge fits.
TEST_F(TooltipsTest, QuadTooltipsStayInsideTheirScreenBox) {
  Vekra::CHLShowQuadTooltip quad;
  (void)quad.SetMsg(L"Wide wall text");
  (void)quad.SetPosX(990);
  (void)quad.SetPosY(-5);
  (void)quad.SetMinScreenX(0);
  (void)quad.SetMinScreenY(10);
  (void)quad.SetMaxScreenX(1000);
  (void)quad.SetMaxScreenY(700);
  Mgr().ShowQuadMouseOverTooltip(&quad);
  const Vekra::CTooltipData* data = Mgr().FindShown(18, 0);
  ASSERT_TRUE(data);
  // Starting at 990, anything wider than 10 pixels crosses the limit of 1000. This check therefore
  // guarantees that the clamping of the left edge is really exercised.
  EXPECT_GT(data->width, 20);
  EXPECT_EQ(data->left, 1000 - data->width);
  EXPECT_EQ(data->top, 10);
}

TEST_F(TooltipsTest, OnlyTheManagerClosesABubble) {
  Mgr().ShowGroupCreatingTooltip();
  CTooltipBoxDlg* box = Mgr().Slots().front()->box.get();
  // The handle is copied so that IsWindow can be asked after CloseBox without touching the box
  // again. WM_CLOSE from outside must leave the window alive.
  const HWND hwnd = box->m_hWnd;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  Mgr().CloseBox(box);
  EXPECT_FALSE(IsWindow(hwnd));
}

// The wait box is a window of its own and has no tooltip data. IsShown and IsLayoutShown still
// report it as kind 4 of layout 0, while FindShown returns null for it, so callers must not use
// FindShown to ask whether it is up.
TEST_F(TooltipsTest, TheWaitBoxStandsForKindFour) {
  EXPECT_FALSE(Mgr().IsShown(4));
  Mgr().HideTooltip(4);  // nothing to hide
  ASSERT_TRUE(Mgr().ShowWaitBox());
  // A second request returns false because the box is already standing.
  EXPECT_FALSE(Mgr().ShowWaitBox());
  EXPECT_TRUE(Mgr().IsShown(4));
  EXPECT_TRUE(Mgr().IsLayoutShown(0));
  EXPECT_EQ(Mgr().FindShown(4, 0), nullptr);
  // Centred horizontally, a third down the main window.
  RECT box{};
  GetWindowRect(Mgr().WaitBox(), &box);
  // 768 / 3 is 256, so the top lands at 306 on the screen.
  EXPECT_EQ(box.top, 50 + 768 / 3);
  EXPECT_EQ(box.left, 100 + 512 - (box.right - box.left) / 2);
  // "Stop following" asks to stop following after 10 ms.
  SendMessageW(Mgr().WaitBox(), WM_COMMAND, MAKEWPARAM(1251, BN_CLICKED), 0);
  // The clock has not moved since the click, so the request is still waiting in the queue and has
  // not run.
  EXPECT_EQ(Vekra::CHLEventsMgr::GetInstance()->QueuedCount(), 1u);
  auto cancel = std::make_unique<Vekra::CHLCancelTooltipEvent>();
  (void)cancel->SetTooltipType(4);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(cancel.get());
  EXPECT_FALSE(Mgr().IsShown(4));
}

// Back from the web view, a follower whose leader is still there gets the wait box; nobody else.
TEST_F(TooltipsTest, BackFromTheWebViewAFollowerWaitsWhileTheLeaderIsStillThere) {
  // The box is expected when three things hold together: being in the party, a mode of follower or
  // catch-up, and having been followed into the web view. The last four rows each break one of
  // them.
  struct Case {
    bool inParty;
    int mode;
    bool followed;
    bool waits;
  };
  const Case cases[] = {
      {true, Vekra::Mode_Follower, true, true},   {true, Vekra::Mode_Catchup, true, true},
      {true, Vekra::Mode_Follower, false, false}, {true, Vekra::Mode_Leader, true, false},
      {true, Vekra::Mode_Detached, true, false},  {false, Vekra::Mode_Follower, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inParty << " mode " << c.mode << " followed " << c.followed);
    g_party.inParty = c.inParty;
    g_party.mode = c.mode;
    g_party.followedIntoWebView = c.followed;
    Mgr().ShowWaitBoxIfLeaderInWebView();
    EXPECT_EQ(Mgr().IsShown(4), c.waits);
    if (c.waits) {
      // A second return while the box stands makes no second box.
      const HWND box = Mgr().WaitBox();
      Mgr().ShowWaitBoxIfLeaderInWebView();
      EXPECT_EQ(Mgr().WaitBox(), box);
      EXPECT_TRUE(IsWindowVisible(box));
    }
    // Clears the box between rows so that one row's result can't leak into the next. For rows
    // without a box this does nothing.
    Mgr().HideTooltip(4);
    EXPECT_FALSE(Mgr().IsShown(4));
  }
}

// The bubble of the party layout: a border thickening to the bottom right, the fill, centred
// black text, nothing outside the region.
TEST_F(TooltipsTest, ABubbleIsDrawnInsideItsRegion) {
  auto data = Mgr().CreateCenteredData(1, CString(L"Please wait:\\nleader"));
  ASSERT_TRUE(data);
  // The sizes are read now because the data is moved into ShowTooltip on the next step. The
  // longest line, "Please wait:", has 12 characters, so w is 96.
  const int w = data->width, h = data->height;
  ASSERT_TRUE(Mgr().ShowTooltip(std::move(data)));
  CTooltipBoxDlg* box = Mgr().Slots().front()->box.get();
  Gdiplus::Bitmap* image = box->Image();
  ASSERT_TRUE(image);
  // The outline is built from rectangles of w by h shifted by 0, 1 and 2 pixels. The last one ends
  // at column w + 1 and row h + 1, hence two extra pixels each way.
  ASSERT_EQ(box->Width(), w + 2);
  ASSERT_EQ(box->Height(), h + 2);
  EXPECT_EQ(box->Left(), 512 - w / 2);
  EXPECT_EQ(box->Top(), 238);
  RECT placed{};
  GetWindowRect(box->m_hWnd, &placed);
  EXPECT_EQ(placed.left, 100 + box->Left());
  EXPECT_EQ(placed.top, 50 + box->Top());
  // GetValue packs the colour as alpha, red, green, blue from the top byte down, so shifting right
  // by 24 leaves the alpha.
  auto at = [&](int x, int y) {
    Gdiplus::Color c;
    image->GetPixel(x, y, &c);
    return c.GetValue();
  };
  // The corners the three shifted rectangles leave out are outside the region and undrawn.
  for (const POINT p : {POINT{w + 1, 0}, POINT{0, h + 1}, POINT{w, 0}, POINT{0, h}}) {
    EXPECT_FALSE(box->InRegion(p.x, p.y));
    EXPECT_EQ(at(p.x, p.y) >> 24, 0u);
  }
  EXPECT_TRUE(box->InRegion(w + 1, h + 1));
  EXPECT_TRUE(box->InRegion(0, 0));
  // The bottom-right border is the border colour; the inside away from the text is the fill.
  EXPECT_EQ(at(w + 1, h / 2), 0xFF404040u);
  EXPECT_EQ(at(w / 2, h + 1), 0xFF404040u);
  EXPECT_EQ(at(3, h - 3), 0xFFFFFFC4u);
  // Two lines of dark text, the first centred (as many dark pixels left and right of the middle).
  int dark = 0, left = 0, right = 0;
  // The scan keeps away from the frame because the border colour would pass the darkness test
  // itself: 0x40 is below 0x60. Without the margins, border pixels would be counted as text.
  for (int y = 3; y < h - 1; ++y)
    for (int x = 3; x < w - 1; ++x) {
      const std::uint32_t c = at(x, y);
      if (((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60) {
        ++dark;
        (x < w / 2 ? left : right) += 1;
      }
    }
  EXPECT_GT(dark, 40);
  EXPECT_GT(left, dark / 4);
  EXPECT_GT(right, dark / 4);
  vektest::ExpectMatchesDialogReference(*image, "bubble_party.png", 8, 6);
  // The location layout: 12 pixels, left-aligned.
  Mgr().ShowLocationTooltip(10, 20, CString(L"ann in Town / 3D view"), 7);
  const Vekra::CTooltipData* location = Mgr().FindShown(12, 7);
  ASSERT_TRUE(location);
  // FindShown returns the data, not the box, so the slot has to be found by comparing pointers.
  for (const auto& slot : Mgr().Slots())
    if (slot->data.get() == location) vektest::ExpectMatchesDialogReference(*slot->box->Image(), "bubble_location.png", 8, 6);
  // A hidden bubble stays hidden when its setters run.
  Mgr().HideTooltip(1);
  box->SetText(CString(L"other"));
  box->SetColors(0xFF000000u, 0xFFFFFFFFu, 0xFF000000u);
  EXPECT_FALSE(box->IsWindowVisible());
  // Hiding drops the image, and the setters must not draw a new one.
  EXPECT_EQ(box->Image(), nullptr);
}

// Uses a box directly, without the manager, so the points are chosen freely. The window's origin
// is the smallest x and y of text box and triangle, here (20, 20), and subtracting it turns (20,
// 80) into (0, 60).
TEST_F(TooltipsTest, APointedBubblesWindowTakesItsRegionWithTheTriangle) {
  CTooltipBoxDlg box;
  ASSERT_EQ(box.DoCreate(&main), 1);
  box.SetTextRect(POINT{20, 20}, SIZE{60, 30});
  box.SetPointer(true, POINT{30, 50}, POINT{50, 50}, POINT{20, 80});
  box.DoShow();
  // In window coordinates the text box is (0, 0, 60, 30) and the triangle (10, 30), (30, 30), (0, 60).
  ASSERT_EQ(box.Width(), 62);
  // The height comes from the triangle's tip at 80 - 20 = 60, which lies below the text box with
  // its border at 32.
  ASSERT_EQ(box.Height(), 60);
  const auto shape = plat::GetWindowShape(box.m_hWnd);
  ASSERT_TRUE(shape);
  // Compares every pixel of the window, so the shape given to the window and the box's own
  // InRegion can't drift apart unnoticed.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 62; ++x) ASSERT_EQ(shape->Contains(x, y), box.InRegion(x, y)) << x << "," << y;
  // Row 40's centre line meets the triangle's sides at 6.5 and 19.5: a centre on the right side is
  // inside, on the left side outside.
  struct Probe {
    int x, y;
    bool inside;
  };
  // The probes at (61, 31) and (61, 32) straddle the lower right corner of the border: 60 + 2 - 1
  // is the last column and 30 + 2 - 1 the last row. The one at (40, 45) lies below the text box
  // and right of the triangle.
  for (const Probe p : {Probe{7, 40, true}, Probe{19, 40, true}, Probe{6, 40, false}, Probe{20, 40, false},
                        Probe{61, 31, true}, Probe{61, 32, false}, Probe{40, 45, false}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(box.InRegion(p.x, p.y), p.inside);
    Gdiplus::Color c;
    box.Image()->GetPixel(p.x, p.y, &c);
    EXPECT_EQ(c.GetAlpha(), p.inside ? 255 : 0);
  }
}

// Records reach the box through the hook, which returns null until the box has a window. The same
// record is therefore played before and after the window is created.
TEST_F(TooltipsTest, DemoRecordsDriveTheMainBoxThroughTheViewHooks) {
  DemoViewHooks hooks;
  hooks.tooltipWindow = &Vekra::DemoTooltipWindow;
  SetDemoViewHooks(hooks);
  // The box object exists before its window does, so the pointer taken here stays usable
  // throughout the test.
  CTooltipBoxDlg* box = Mgr().MainTooltipBox();
  CRecordShowTooltip show;
  show.text = L"Walk here\\nthen turn";
  show.pos = POINT{40, 30};
  show.size = SIZE{120, 40};
  show.fillColor = 0xFF2040A0u;
  show.borderColor = 0xFF00C000u;
  show.textColor = 0xFFFFFFFFu;
  // Without a window there is nothing to drive and nothing is made.
  EXPECT_EQ(Vekra::DemoTooltipWindow(), nullptr);
  show.DoAction();
  EXPECT_FALSE(box->IsCreated());

  ASSERT_TRUE(Mgr().DoCreateWindow(&main, box));
  ASSERT_NE(Vekra::DemoTooltipWindow(), nullptr);
  show.DoAction();
  ASSERT_TRUE(box->IsWindowVisible());
  ASSERT_EQ(box->Lines().size(), 2u);
  EXPECT_EQ(box->Left(), 40);
  EXPECT_EQ(box->Top(), 30);
  ASSERT_EQ(box->Width(), 122);
  ASSERT_EQ(box->Height(), 42);
  auto at = [&](int x, int y) {
    Gdiplus::Color c;
    box->Image()->GetPixel(x, y, &c);
    return c.GetValue();
  };
  EXPECT_EQ(at(3, 38), show.fillColor);
  EXPECT_EQ(at(121, 20), show.borderColor);

  // A second record with a pointer replaces the first: the window grows by the triangle.
  show.hasPointer = true;
  // The points use the same coordinates as the position (40, 30). Inside the window they become
  // (20, 40), (40, 40) and (10, 70), and the tip sets the new height: 100 - 30 = 70.
  show.points[0] = POINT{60, 70};
  show.points[1] = POINT{80, 70};
  show.points[2] = POINT{50, 100};
  show.DoAction();
  ASSERT_TRUE(box->IsWindowVisible());
  EXPECT_EQ(box->Height(), 70);
  // At row 50 the triangle's sides are at about 16.7 and 30, so x = 20 is inside it and below the
  // text box.
  EXPECT_EQ(at(20, 50), show.fillColor);  // inside the triangle

  CRecordHideTooltip hide;
  hide.DoAction();
  EXPECT_FALSE(box->IsWindowVisible());
  EXPECT_EQ(box->Image(), nullptr);
  // The hooks and the event manager outlive the fixture, so they are reset here and not in
  // TearDown.
  SetDemoViewHooks({});
  Vekra::CVekEventMgr::DestroyInstance();
}

TEST_F(TooltipsTest, ComposeLocationTextNamesThePlaceAndTheView) {
  // The setting is shared by the process. Its old value is kept and put back at the end.
  const float language = CVekSettings::GetInstance()->GetValue(VS_LanguageLCID);
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, 1033.0f);
  // The name is stored for language 1033, the value set just before, so that the lookup of city 42
  // finds it.
  ASSERT_TRUE(vektest::AddNamedCity(42, 1033, L"Town"));
  struct Case {
    std::uint32_t cityId;
    const wchar_t* url;
    const wchar_t* room;
    int view;
    bool loading;
    const wchar_t* expected;
  };
  // A known city wins. Otherwise a location URL gives the room name, or the loading sentence while
  // the room has no name, and with neither the place is unknown. The view is appended for 0, 1 and
  // 64 but not for 4, and "Unknown location" gets no view even when it is 0.
  const Case cases[] = {
      {42, L"", L"", 0, false, L"nick in Town / 3D view"},
      {42, L"", L"", 0, true, L"nick loading Town / 3D view"},
      {42, L"", L"", 64, false, L"nick in Town / Map view"},
      {42, L"", L"", 4, false, L"nick in Town"},
      {0, L"v.vkx", L"", 1, false, L"nick is loading a room. "},
      {0, L"v.vkx", L"Hall", 1, false, L"nick in Hall / Web view"},
      {0, L"", L"", 0, false, L"nick in Unknown location"},
      {77, L"", L"", 0, false, L"nick in Unknown location"},  // a city the universe does not know
  };
  for (const Case& c : cases) {
    CGroupUserData member;
    member.m_nickName = L"nick";
    member.m_cityId = c.cityId;
    member.m_locationUrl = c.url;
    member.m_roomName = c.room;
    member.m_currentStatus.view = c.view;
    member.m_currentStatus.loading = c.loading;
    CString text;
    CTooltipsMgr::ComposeLocationText(member, text);
    EXPECT_EQ(std::wstring(text.GetString()), c.expected);
  }
  // Drops the universe together with the added city, so later tests don't find Town.
  CUniverse::DestroyInstance();
  CVekSettings::GetInstance()->SetValue(VS_LanguageLCID, language);
}

}  // namespace
