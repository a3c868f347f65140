/*
 * Runs StartComponent, OnSessionEvent and StopComponent in one process against a RecordingHost and
 * checks both sides of the component: the commands the session receives and the driver class
 * object that CoCreateInstance finds. The component's state is shared by the whole process, so
 * each test stops it before it ends; a second start in between is refused. Tests that create a
 * driver initialise COM and register the interfaces first. The host records the look-ups of the
 * visible page as well, but Actions leaves them out, so the expected counts cover the other
 * commands only.
 */
#include "remote_control/component.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/com/com.h"
#include "platform/gecko/window_cursor.h"
#include "remote_control/lumo_mozilla.h"
#include "remote_control/lumo_remote_control.h"
#include "tests/remote_control/fakes.h"

namespace {

using rctest::FakeApplication;
using rctest::RecordingHost;

TEST(Component, StartInstallsTheScriptObjectAndPublishesTheDriverUntilStop) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  plat::com::RegisterLumoInterfaces();
  ILumoMozilla* driver = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&driver)),
            REGDB_E_CLASSNOTREG);

  RecordingHost host;
  ASSERT_EQ(lumo::StartComponent(&host), S_OK);
  // The refused second start must send nothing: the host still has a single command below.
  EXPECT_EQ(lumo::StartComponent(&host), E_UNEXPECTED);
  const auto actions = host.Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["method"], "script.addPreloadScript");
  EXPECT_EQ(actions[0]["params"]["arguments"][0]["value"]["channel"], "vek.remoteControl");

  ASSERT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&driver)),
            S_OK);
  FakeApplication sink;
  ASSERT_EQ(driver->put_LumoApplication(&sink), S_OK);

  {
    // An instance made for a page reports nothing as it ends and leaves the class object.
    lumo::CLumoRemoteControl page(false);
    EXPECT_EQ(page.cookie(), 0u);
  }
  EXPECT_EQ(sink.exiting, 0);
  ILumoMozilla* again = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&again)),
            S_OK);
  again->Release();  // the newest driver ends; the one holding the sink is no longer current

  ASSERT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&again)),
            S_OK);
  ASSERT_EQ(again->put_LumoApplication(&sink), S_OK);
  lumo::StopComponent();
  // `driver` and `again` were both given this sink, but only the current driver reports the stop,
  // so the count is 1 and not 2.
  EXPECT_EQ(sink.exiting, 1);
  lumo::StopComponent();
  EXPECT_EQ(sink.exiting, 1);
  ILumoMozilla* late = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&late)),
            REGDB_E_CLASSNOTREG);
  // Both drivers outlive the component's stop. They are released while the sink on this test's
  // stack still exists, and before COM is closed.
  again->Release();
  driver->Release();
  CoUninitialize();
}

TEST(Component, ARefusedScriptObjectFailsTheStart) {
  RecordingHost host;
  host.failing = true;
  // The host refuses every command, the preload script included, and the start passes that failure
  // on to its caller.
  EXPECT_EQ(lumo::StartComponent(&host), E_FAIL);
  lumo::StopComponent();
}

TEST(Component, PageCallsWithoutAListenerStartNothingFromTheMapMethod) {
  RecordingHost host;
  ASSERT_EQ(lumo::StartComponent(&host), S_OK);
  // Malformed and foreign events are dropped.
  lumo::OnSessionEvent("script.message", "{not json");
  // The value alone would be a known call; the foreign channel is what rules it out.
  lumo::OnSessionEvent("script.message", R"({"channel":"other","data":{"type":"string","value":"switchToApplication"}})");
  lumo::OnSessionEvent("browsingContext.load", "{}");
  lumo::OnSessionEvent("script.message",
                       R"({"channel":"vek.remoteControl","data":{"type":"string","value":"switchToApplicationMapView"}})");
  // Stopping first lets the accepted page call finish, so its command is in the list before the
  // list is read.
  lumo::StopComponent();
  // The script object, then the map call's wait cursor: nothing else.
  const auto actions = host.Actions();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[1], (nlohmann::json{{"method", "script.callFunction"},
                                        {"params", plat::gecko::WindowCursorParams(RecordingHost::kBrowserWindow,
                                                                                   "wait")}}));
}

// Whether the driver's class object can be found by the main program.
bool DriverPublished() {
  // This creates a real driver and releases it at once, so the caller must have initialised COM.
  ILumoMozilla* driver = nullptr;
  if (CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                       reinterpret_cast<void**>(&driver)) != S_OK)
    return false;
  driver->Release();
  return true;
}

TEST(Component, TheStartPageIsLoadedToItsEndBeforeTheDriverIsPublished) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  plat::com::RegisterLumoInterfaces();
  struct Case {
    const char* name;
    std::string address;
    bool page;               // the browser shows a page to load it in
    std::string failMethod;  // or lateMethod when `late`
    bool late;
    bool navigates;
  };
  const Case cases[] = {
      {"loaded", "about:blank", true, "", false, true},
      {"no start address", "", true, "", false, false},
      {"no page yet", "about:blank", false, "", false, false},
      // A start page that fails or takes too long still leaves a usable view.
      {"refused", "http://127.0.0.1:1/", true, "browsingContext.navigate", false, true},
      {"late", "http://127.0.0.1/slow", true, "browsingContext.navigate", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    if (c.page) host.pages = {{"ctx-1", "about:blank", true}};
    host.startAddress = c.address;
    (c.late ? host.lateMethod : host.failMethod) = c.failMethod;
    // Stays without a value if no navigation is sent, so the comparison with false below also
    // proves that the probe ran.
    std::optional<bool> publishedWhileLoading;
    // The probe runs inside the host's Command, while StartComponent is still waiting for the
    // page. The host calls it before taking its lock.
    host.onCommand = [&](const std::string& method) {
      if (method == "browsingContext.navigate") publishedWhileLoading = DriverPublished();
    };
    ASSERT_EQ(lumo::StartComponent(&host), S_OK);
    EXPECT_TRUE(DriverPublished());
    const auto actions = host.Actions();
    // The preload script is sent in each case, and loading a start page adds one navigation. In
    // "no page yet" there is an address but no context to load it in, so the count stays 1.
    ASSERT_EQ(actions.size(), c.navigates ? 2u : 1u);
    EXPECT_EQ(actions[0]["method"], "script.addPreloadScript");
    if (c.navigates) {
      EXPECT_EQ(publishedWhileLoading, false);
      EXPECT_EQ(actions[1]["method"], "browsingContext.navigate");
      // "complete" makes the command last until the page has loaded, unlike the "none" that
      // LoadURI sends.
      EXPECT_EQ(actions[1]["params"], (nlohmann::json{{"context", "ctx-1"}, {"url", c.address}, {"wait", "complete"}}));
    }
    // Each round has to stop the component, or the next round's StartComponent would return
    // E_UNEXPECTED.
    lumo::StopComponent();
    EXPECT_FALSE(DriverPublished());
  }
  CoUninitialize();
}

}  // namespace
