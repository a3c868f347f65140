/*
 * Calls the driver's methods directly, without starting the component, and compares the commands
 * that reach a RecordingHost. The fixture installs the host with SetHost before it creates the
 * driver. A call then looks up a page, preferring the visible one, and sends its command there,
 * while the host's settings make chosen commands fail or come late. The installed host and the
 * single turn to insert the back page belong to the process, not to a driver, so SetUp renews both
 * for each test. The host's list is not cleared within a test, so later expectations include the
 * earlier commands.
 */
#include "remote_control/lumo_mozilla.h"

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/gecko/session_history.h"
#include "remote_control/component.h"
#include "remote_control/module.h"
#include "tests/remote_control/fakes.h"

namespace {

using nlohmann::json;
using rctest::FakeApplication;
using rctest::RecordingHost;

class Driver : public ::testing::Test {
protected:
  void SetUp() override {
    lumo::ResetBackPageTurn();
    // The visible page comes second on purpose: a driver that simply took the first page would be
    // caught.
    host.pages = {{"ctx-hidden", "http://127.0.0.1/hidden", false}, {"ctx-seen", "http://127.0.0.1/seen", true}};
    lumo::SetHost(&host);
    driver = new lumo::CLumoMozilla;
    driver->AddRef();
  }
  void TearDown() override {
    // A test that releases the driver itself must leave the pointer null or set a new one, or this
    // would release it twice.
    if (driver) driver->Release();
    // The host is a member of the fixture and goes with it, so the process must not keep its
    // address.
    lumo::SetHost(nullptr);
  }

  RecordingHost host;
  lumo::CLumoMozilla* driver = nullptr;
};

json Navigate(const std::string& context, const std::string& url, const std::string& wait) {
  return {{"method", "browsingContext.navigate"}, {"params", {{"context", context}, {"url", url}, {"wait", wait}}}};
}

// The back page entered before `asked` in the context's history, nothing loaded.
json BackEntry(const std::string& context, const std::string& asked) {
  return {{"method", "script.callFunction"},
          {"params", plat::gecko::AddHistoryEntryParams(RecordingHost::kBrowserWindow, context, lumo::BackPageUrl(), asked)}};
}

TEST_F(Driver, LoadUriNavigatesThePageTheUserSeesWithoutWaiting) {
  BSTR url = SysAllocString(L"http://127.0.0.1:8080/a?q=\u00e9");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  SysFreeString(url);
  // The UTF-16 address arrives as UTF-8: U+00E9 becomes the bytes C3 A9 and is not
  // percent-encoded.
  EXPECT_EQ(host.Actions(), std::vector<json>{Navigate("ctx-seen", "http://127.0.0.1:8080/a?q=\xC3\xA9", "none")});
}

TEST_F(Driver, LoadUriUsesTheFirstPageWhenNoneIsSeenAndFailsWithoutPages) {
  // pages[1] is "ctx-seen"; with it hidden no page is visible, and the choice falls back to the
  // first, "ctx-hidden".
  host.pages[1].visible = false;
  BSTR url = SysAllocString(L"http://127.0.0.1/b");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  EXPECT_EQ(host.Actions(), std::vector<json>{Navigate("ctx-hidden", "http://127.0.0.1/b", "none")});
  host.pages.clear();
  EXPECT_EQ(driver->LoadURI(url), E_FAIL);
  // Before this the look-up succeeded with an empty list; now the look-up itself fails. Both end
  // in E_FAIL.
  host.failing = true;
  EXPECT_EQ(driver->LoadURI(url), E_FAIL);
  SysFreeString(url);
}

TEST_F(Driver, ANavigationStillWaitingForItsServerHasStarted) {
  host.lateMethod = "browsingContext.navigate";
  BSTR url = SysAllocString(L"http://127.0.0.1/slow");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  SysFreeString(url);
  // Other commands must be answered in time.
  host.lateMethod = "browsingContext.activate";
  // Uses up the back page's turn, so that the focus call comes down to the late activate command.
  lumo::TakeBackPageTurn();
  EXPECT_EQ(driver->SwitchFocusToMozilla(), E_FAIL);
}

// An address that cannot be reached shows the browser's error page: the load was made. A browser
// that fails otherwise fails the load.
TEST_F(Driver, AnUnreachableAddressIsLoadedAsItsErrorPage) {
  host.failMethod = "browsingContext.navigate";
  host.failWhy = "unknown error: Error: NS_ERROR_UNKNOWN_HOST";
  BSTR url = SysAllocString(L"https://nowhere.invalid/");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  // The outcome is the same failure as before; only the reason text differs, and it alone turns
  // S_OK into E_FAIL.
  host.failWhy = "no such frame";
  EXPECT_EQ(driver->LoadURI(url), E_FAIL);
  SysFreeString(url);
}

TEST_F(Driver, LoadUriWithoutAnAddressStopsThePage) {
  EXPECT_EQ(driver->LoadURI(nullptr), S_OK);
  const auto actions = host.Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["method"], "script.evaluate");
  // Stopping is a script evaluated in the page. Actions drops only evaluations of
  // document.visibilityState, so this one stays in the list.
  EXPECT_EQ(actions[0]["params"]["expression"], "window.stop()");
  EXPECT_EQ(actions[0]["params"]["target"]["context"], "ctx-seen");
}

TEST_F(Driver, FirstFocusPutsTheBackPageBeforeTheCurrentPageOnce) {
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  const json activate = {{"method", "browsingContext.activate"}, {"params", {{"context", "ctx-seen"}}}};
  // The order matters: the history entry goes in before the page gets the focus. Without an
  // earlier LoadURI, the address after the back page is the one the page shows.
  const std::vector<json> first{BackEntry("ctx-seen", "http://127.0.0.1/seen"), activate};
  EXPECT_EQ(host.Actions(), first);
  EXPECT_EQ(lumo::BackPageUrl().rfind("file:///", 0), 0u);
  EXPECT_NE(lumo::BackPageUrl().find("/backtoVek.html"), std::string::npos);
  // A later driver of the same process only focuses.
  driver->Release();
  // The new driver adds one activate and no second history entry, which shows that the turn is not
  // kept in the driver.
  driver = new lumo::CLumoMozilla;
  driver->AddRef();
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  auto expected = first;
  expected.push_back(activate);
  EXPECT_EQ(host.Actions(), expected);
}

// Just mapped, the web view's page may not report itself seen yet (or is between two documents):
// its only window still takes the back page and the focus. Without any window nothing happens, and
// the back page is still to come.
TEST_F(Driver, FocusWithoutASeenPageUsesTheFirstAndWithoutPagesChangesNothing) {
  host.pages.clear();
  // Unlike LoadURI, which fails without pages, the focus call succeeds and sends nothing. It must
  // also leave the turn unused, as the entry expected below shows.
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  EXPECT_TRUE(host.Actions().empty());
  host.pages = {{"ctx-first", "http://127.0.0.1/first", false}, {"ctx-other", "http://127.0.0.1/other", false}};
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  const std::vector<json> expected{BackEntry("ctx-first", "http://127.0.0.1/first"),
                                   {{"method", "browsingContext.activate"}, {"params", {{"context", "ctx-first"}}}}};
  EXPECT_EQ(host.Actions(), expected);
}

// The page asked for last follows the back page, though the browser still shows the page before it
// (the navigation has not committed yet).
TEST_F(Driver, TheBackPageIsFollowedByThePageAskedForNotTheOneStillShown) {
  BSTR url = SysAllocString(L"http://127.0.0.1/help");
  EXPECT_EQ(driver->LoadURI(url), S_OK);
  SysFreeString(url);
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  const auto actions = host.Actions();
  ASSERT_EQ(actions.size(), 3u);
  // The host does not change its pages on a navigation, so it still reports "/seen". The "/help"
  // here can only come from the driver's memory of the LoadURI call.
  EXPECT_EQ(actions[1], BackEntry("ctx-seen", "http://127.0.0.1/help"));
}

TEST_F(Driver, AFailedBackPageIsNotTriedAgain) {
  // The history entry is the only script.callFunction sent here, so this fails the back page and
  // leaves the activate command working.
  host.failMethod = "script.callFunction";
  EXPECT_EQ(driver->SwitchFocusToMozilla(), E_FAIL);
  EXPECT_EQ(host.Actions().size(), 1u);  // the back page's entry only: no focus
  host.failMethod.clear();
  EXPECT_EQ(driver->SwitchFocusToMozilla(), S_OK);
  const auto actions = host.Actions();
  // The failed attempt used up the turn: the second call adds only the activate, to make two
  // commands in all.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[1]["method"], "browsingContext.activate");
}

TEST_F(Driver, AnUnreachableBrowserFailsTheFocus) {
  host.failing = true;
  EXPECT_EQ(driver->SwitchFocusToMozilla(), E_FAIL);
}

TEST_F(Driver, TheSinkKeepsOnlyAnObjectOfTheCallbackInterface) {
  FakeApplication sink;
  FakeApplication unrelated(false);
  EXPECT_EQ(driver->put_LumoApplication(&sink), S_OK);
  ILumoApplication* held = driver->Sink();
  ASSERT_EQ(held, &sink);
  // Sink returns a reference of its own, which the caller gives back. The one left in the count is
  // the driver's.
  held->Release();
  EXPECT_EQ(sink.refs(), 1u);
  // An object that refuses the callback interface still gives S_OK, but it replaces the old sink
  // with none: the first sink's count falls to 0 and the refused object keeps no reference.
  EXPECT_EQ(driver->put_LumoApplication(&unrelated), S_OK);
  EXPECT_EQ(driver->Sink(), nullptr);
  EXPECT_EQ(sink.refs(), 0u);
  EXPECT_EQ(unrelated.refs(), 0u);
  EXPECT_EQ(driver->put_LumoApplication(&sink), S_OK);
  EXPECT_EQ(driver->put_LumoApplication(nullptr), S_OK);
  EXPECT_EQ(driver->Sink(), nullptr);
  EXPECT_EQ(sink.refs(), 0u);
}

TEST_F(Driver, PingExitingAndPlacementSucceedWithoutTouchingTheSession) {
  EXPECT_EQ(driver->Ping(), S_OK);
  EXPECT_EQ(driver->ApplicationIsExiting(), S_OK);
  // No browser process is known here: nothing to place, still a success.
  EXPECT_EQ(driver->SetPosition(10, 20, 640, 480), S_OK);
  EXPECT_TRUE(host.Actions().empty());
}

TEST_F(Driver, TheModuleCannotUnloadWhileADriverLives) {
  EXPECT_EQ(lumo::CanUnloadNow(), S_FALSE);
  driver->Release();
  // Keeps TearDown from releasing the driver a second time.
  driver = nullptr;
  EXPECT_EQ(lumo::CanUnloadNow(), S_OK);
}

TEST_F(Driver, DispatchReachesTheMethodsByName) {
  plat::com::RegisterLumoInterfaces();
  // GetIDsOfNames takes pointers to non-const text, hence the cast.
  LPOLESTR name = const_cast<LPOLESTR>(L"LoadURI");
  DISPID id = 0;
  ASSERT_EQ(driver->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(L"http://127.0.0.1/c");
  // One positional argument and no named ones.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(driver->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  // Frees the string as well; the argument still belongs to the caller after Invoke.
  VariantClear(&arg);
  EXPECT_EQ(host.Actions(), std::vector<json>{Navigate("ctx-seen", "http://127.0.0.1/c", "none")});
}

}  // namespace
