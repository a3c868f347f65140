// Installs the shared controller test host, with nothing set, before each test of the suite.
#include <gtest/gtest.h>

#include "tests/controller/controller_test_host.h"

namespace vektest {

namespace {

// Each test starts from the shared host with nothing set, whatever host the test before left.
class FreshHostEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    TestControllerHost().Reset();
    controller::InstallHost(TestControllerHost());
  }
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHostEachTest);
  controller::InstallHost(TestControllerHost());
  return true;
}();

}  // namespace

}  // namespace vektest
