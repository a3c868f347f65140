#include "remote_control/component.h"

#include <gtest/gtest.h>

#include "platform/com/com.h"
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
  EXPECT_EQ(sink.exiting, 1);
  lumo::StopComponent();
  EXPECT_EQ(sink.exiting, 1);
  ILumoMozilla* late = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_LumoMozilla, nullptr, CLSCTX_LOCAL_SERVER, IID_ILumoMozilla,
                             reinterpret_cast<void**>(&late)),
            REGDB_E_CLASSNOTREG);
  again->Release();
  driver->Release();
  CoUninitialize();
}

TEST(Component, ARefusedScriptObjectFailsTheStart) {
  RecordingHost host;
  host.failing = true;
  EXPECT_EQ(lumo::StartComponent(&host), E_FAIL);
  lumo::StopComponent();
}

TEST(Component, PageCallsWithoutAListenerStartNothingFromTheMapMethod) {
  RecordingHost host;
  ASSERT_EQ(lumo::StartComponent(&host), S_OK);
  // Malformed and foreign events are dropped.
  lumo::OnSessionEvent("script.message", "{not json");
  lumo::OnSessionEvent("script.message", R"({"channel":"other","data":{"type":"string","value":"switchToApplication"}})");
  lumo::OnSessionEvent("browsingContext.load", "{}");
  lumo::OnSessionEvent("script.message",
                       R"({"channel":"vek.remoteControl","data":{"type":"string","value":"switchToApplicationMapView"}})");
  lumo::StopComponent();
  EXPECT_EQ(host.Actions().size(), 1u);
}

}  // namespace
