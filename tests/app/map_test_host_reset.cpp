// Installs the map's, the web view watch's, the screenshots' and the shell controller's test
// hosts, with nothing set, before each test of the suite.
#include <gtest/gtest.h>

#include "tests/app/app_controller_test_host.h"
#include "tests/app/map_test_host.h"
#include "tests/app/screenshot_test_host.h"
#include "tests/app/web_view_watch_test_host.h"

namespace vektest {

namespace {

void InstallFreshMapHost() {
  TestMapHost().Reset();
  app::InstallMapHost(TestMapHost());
  TestWebViewWatchHost().Reset();
  app::InstallWebViewWatchHost(TestWebViewWatchHost());
  TestScreenshotHost().Reset();
  InstallScreenshotHost(TestScreenshotHost());
  TestAppControllerHost().Reset();
  app::InstallControllerHost(TestAppControllerHost());
}

class FreshMapHostEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { InstallFreshMapHost(); }
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMapHostEachTest);
  InstallFreshMapHost();
  return true;
}();

}  // namespace

}  // namespace vektest
