/*
 * Checks that a hook point declared by a static object appears in the declared list, with a
 * callback that reports the current state.
 */
#include "core/hook_points.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool g_set = false;
const CHookPointDeclaration g_point("test: a hook of this test", [] { return g_set; });

TEST(HookPoints, ADeclaredPointIsListedWithItsState) {
  auto find = [] {
    for (const VekHookPoint& point : GetDeclaredHookPoints())
      if (std::strcmp(point.name, "test: a hook of this test") == 0) return point;
    // A null isSet marks "not found".
    return VekHookPoint{nullptr, nullptr};
  };
  const VekHookPoint point = find();
  ASSERT_NE(point.isSet, nullptr);
  EXPECT_FALSE(point.isSet());
  g_set = true;
  EXPECT_TRUE(point.isSet());
  g_set = false;
}

}  // namespace
