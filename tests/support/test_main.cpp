// The main of every test executable: each run gets a fresh VEK_HOME, so no test touches the
// user's real data, and the folder is removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  vektest::TempDir home("vek-home-");
  setenv("VEK_HOME", home.path().c_str(), 1);
  setenv("VEK_TEST", "1", 1);
  return RUN_ALL_TESTS();
}
