// The main view's watch of the web view against recording services: the return kinds, the
// failed opening, the hide request and the main window shown again.
#include "app/web_view_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/cursors.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "core/settings.h"
#include "events/demo_input.h"
#include "events/demo_records.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "tests/app/web_view_watch_test_host.h"

namespace {

using namespace Vekra;

// The recording handler installed in SetUp captures nothing and writes through this pointer
// without a check. The pointer is therefore set before the handler is installed and nulled only
// after the handler is replaced.
std::vector<std::string>* g_watchCalls = nullptr;

class WebViewWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    g_watchCalls = &calls;
    vektest::WebViewWatchTestHost& host = vektest::TestWebViewWatchHost();
    host.bridgeStarted = true;
    // With a true answer here a return of kind 0 goes on from "recheck" to "stepBack", which the
    // table of return kinds below relies on.
    host.recheckFocusQuad = true;
    AppCommunicationServices comm;
    // An operation is recorded as its name and argument, for example "StopUserMovement/0", in the
    // same list as the host's calls, so one list gives the order across both.
    comm.handle = [](CLOp op, int argument, int*) {
      g_watchCalls->push_back(std::string(CLOpName(op)) + "/" + std::to_string(argument));
      return true;
    };
    SetAppCommunicationServices(std::move(comm));
    view = new CAppForm;
  }
  void TearDown() override {
    delete view;
    SetAppCommunicationServices({});
    // Both event managers are destroyed after the view, so an event queued in one test cannot be
    // found or counted in the next.
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::DestroyInstance();
    ResetShellState();
    g_watchCalls = nullptr;
  }
  bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  // Searches both lists of the event manager. The two null arguments are outputs nobody needs
  // here, as only the presence of the event matters.
  static bool ProcessEventQueued(std::int32_t code) {
    return CVekEventMgr::GetInstance()->FindEvent(code, nullptr, nullptr, VEK_LIST_BOTH);
  }

  // The watch host's record of its calls, with the layer's operations among them.
  std::vector<std::string>& calls = vektest::TestWebViewWatchHost().calls;
  CAppForm* view = nullptr;
};

TEST_F(WebViewWatchTest, AReturnLeavesTheWebViewAndTakesItsWindowPlace) {
  InCity = true;
  WebViewOpen = true;
  MainViewHidden = true;
  StatusLineState = 7;
  WebViewInputResetOnReturn = true;
  // The negative x shows that the sign survives on the way into the float settings checked below.
  SetWebViewLastPosition(-40, 300);
  // Queued only so that the test can see the return take it out of the queue again.
  PostProcessEvent(BringWindowToFront);
  PostProcessEvent(RequestVillageFile);
  RequestReturnFromWebView(1);

  view->DoWebViewWatch();

  EXPECT_FALSE(WebViewOpen);
  EXPECT_FALSE(WebViewReturnRequested);
  EXPECT_FALSE(MainViewHidden);
  EXPECT_FALSE(WebViewInputResetOnReturn);
  EXPECT_EQ(StatusLineState, 0);
  EXPECT_EQ(CurrentView, 0);
  EXPECT_EQ(LastWebViewTarget, 15);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_TLPosX), -40.0f);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_TLPosY), 300.0f);
  EXPECT_FALSE(ProcessEventQueued(BringWindowToFront));
  // Kind 1 stops the user, and so does the village file waiting in the queue.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopUserMovement/0"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clearStop"), 2);
  EXPECT_TRUE(Has("resetInput"));
  EXPECT_TRUE(Has("tooltips"));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "visible"), 1);

  // Handled once: the next frame sees no page and does nothing.
  calls.clear();
  view->DoWebViewWatch();
  EXPECT_TRUE(calls.empty());
}

// Kind 0 without options rechecks and, on the host's true answer, steps back. Keeping the position
// replaces both calls by "keep", and adding the second option drops that call too. Kind 5 runs
// with both options set and still only posts the view change.
TEST_F(WebViewWatchTest, TheReturnKindsAndOptionsChooseTheNextView) {
  const struct {
    int kind;
    bool keepsPosition, secondOption;
    std::vector<std::string> expected;  // the controller calls, in order, before the tooltips
    std::int32_t posted;                // the view switch it posts, or 0
  } rows[] = {
      {0, false, false, {"recheck", "stepBack"}, 0},
      {0, true, false, {"keep"}, 0},
      {0, true, true, {}, 0},
      {2, false, false, {}, HLE_ChangeView},
      {4, false, false, {}, HLE_ChangeView},
      {5, true, true, {}, HLE_ChangeView},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    // The queue starts empty for each row. Otherwise the change posted for kind 2 would still be
    // counted for kind 4 and hide a missing post.
    CHLEventsMgr::DestroyInstance();
    calls.clear();
    InCity = true;
    CurrentView = 1;
    WebViewOpen = true;
    WebViewReturnKeepsPosition = row.keepsPosition;
    WebViewReturnSecondOption = row.secondOption;
    RequestReturnFromWebView(row.kind);
    view->DoWebViewWatch();
    std::vector<std::string> expected = row.expected;
    expected.push_back("tooltips");
    // The "visible" notices are left out and the rest must match in content and order, so a row
    // without controller calls has to show "tooltips" and nothing else.
    std::vector<std::string> seen;
    for (const auto& c : calls)
      if (c != "visible") seen.push_back(c);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(row.posted != 0, GetHLEventQueuedCount(HLE_ChangeView) > 0);
    // The options hold for one return. The row of kind 5 makes no "keep" call and still has to
    // clear both.
    EXPECT_FALSE(WebViewReturnKeepsPosition);
    EXPECT_FALSE(WebViewReturnSecondOption);
  }
}

// InCity stays as ResetShellState left it. Unlike the in-city returns above, this one makes no
// tooltips call and leaves a view change pending with view 3 current.
TEST_F(WebViewWatchTest, AReturnOutsideACityShowsTheLoadingScreen) {
  WebViewOpen = true;
  RequestReturnFromWebView(0);
  view->DoWebViewWatch();
  EXPECT_EQ(CurrentView, 3);
  EXPECT_TRUE(ViewChangePending);
  EXPECT_EQ(MainViewState, 1);
  EXPECT_TRUE(Has("SetInterfaceScreenState/1"));
  EXPECT_FALSE(Has("tooltips"));
}

TEST_F(WebViewWatchTest, AFailedOpeningStopsTheLoadUnlessTheControllerCanStillShowThePage) {
  for (const bool canShow : {false, true}) {
    // Without a new event manager the StopLoading queued in the first pass would still be found in
    // the second, where none is expected.
    CVekEventMgr::DestroyInstance();
    vektest::TestWebViewWatchHost().canStillShowPage = canShow;
    CurrentView = 0;
    WebViewOpen = true;
    WebViewOpenFailed = true;
    view->DoWebViewWatch();
    EXPECT_EQ(CurrentView, 1);
    EXPECT_EQ(CursorIndex, kCursorWebView);
    EXPECT_EQ(ProcessEventQueued(StopLoading), !canShow);
    // The page stays open in both passes; what the frame uses up is the failure mark.
    EXPECT_TRUE(WebViewOpen);
    EXPECT_FALSE(WebViewOpenFailed);
  }
  // The failure is taken once: the next frame's return is handled.
  RequestReturnFromWebView(0);
  view->DoWebViewWatch();
  EXPECT_FALSE(WebViewOpen);
  EXPECT_FALSE(WebViewReturnRequested);
}

// A hide request without a page is kept, not dropped: the first frame changes nothing, and the
// same request takes effect in the first frame that finds a page open.
TEST_F(WebViewWatchTest, HidingWaitsForAPageAndTheWindowShownAgainIsToldToTheBridge) {
  WebViewHideRequested = true;
  view->DoWebViewWatch();
  EXPECT_FALSE(MainViewHidden);
  EXPECT_TRUE(WebViewHideRequested);

  WebViewOpen = true;
  view->DoWebViewWatch();
  EXPECT_TRUE(MainViewHidden);
  EXPECT_FALSE(WebViewHideRequested);

  MainWindowShownAgain = true;
  WebViewOpen = false;
  view->DoWebViewWatch();
  EXPECT_FALSE(MainWindowShownAgain);
  // The list is not cleared anywhere in this test, so this also shows that the two frames of the
  // hide request recorded no call.
  EXPECT_EQ(calls, std::vector<std::string>{"visible"});
}

TEST_F(WebViewWatchTest, APlayedReturnLeavesTheWebViewAndAHandledReturnIsLeftForTheRecorder) {
  DemoViewHooks hooks;
  hooks.resetWebViewState = &ResetWebViewStateForDemo;
  SetDemoViewHooks(hooks);
  // Played without a page, the record must not leave a request behind, since a later frame with a
  // page open could act on it.
  CRecordWebViewReturn().DoAction();
  EXPECT_FALSE(WebViewReturnRequested);  // no page open: nothing to leave

  InCity = true;
  WebViewOpen = true;
  CRecordWebViewReturn().DoAction();
  view->DoWebViewWatch();
  EXPECT_FALSE(WebViewOpen);
  EXPECT_EQ(CurrentView, 0);
  EXPECT_TRUE(DemoInput().returnFromWebView && DemoInput().returnFromWebViewConfirmed);
  // The hooks and the demo flags are global and TearDown does not touch them by name, so the test
  // puts them back itself.
  SetDemoViewHooks({});
  DemoInput().returnFromWebView = DemoInput().returnFromWebViewConfirmed = false;
}

}  // namespace
