// Tests that need an X server of their own run again in a child under xvfb-run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vektest {

// In the parent: runs the current test again in a child under its own X server (software GL,
// no key auto-repeat: a loaded server may take a fake key's release after the repeat delay),
// fails when the child does, and returns true. In that child: returns false, so the test goes on.
inline bool RunUnderXvfb(int timeoutSeconds = 120) {
  if (std::getenv("VEK_XVFB_CHILD")) return false;
  char self[4096] = {};
  EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string command = "VEK_XVFB_CHILD=1 LIBGL_ALWAYS_SOFTWARE=1 timeout -k 5 " + std::to_string(timeoutSeconds) +
                              " xvfb-run -a -s '-screen 0 1280x1024x24 -r' '" + std::string(self) +
                              "' --gtest_filter=" + info->test_suite_name() + "." + info->name() + " 2>&1";
  FILE* child = popen(command.c_str(), "r");
  EXPECT_NE(child, nullptr);
  if (!child) return true;
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, child)) output += buffer;
  EXPECT_EQ(pclose(child), 0) << output;
  return true;
}

}  // namespace vektest
