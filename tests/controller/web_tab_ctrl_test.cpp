#include "controller/web_tab_ctrl.h"

#include <gtest/gtest.h>

namespace {

// Read by a static initialiser of this test program, before main and before or after the
// control's own module started: it holds its numbers either way.
struct StartupView {
  int values[4];
  StartupView() {
    for (int i = 0; i < 4; ++i) values[i] = g_webTabWindowCtrl.GetValue(i);
  }
};
const StartupView g_startup;

TEST(WebTabWindowCtrl, BuiltWithItsFourNumbersBeforeMain) {
  const int expected[4] = {6, 26, 126, 80};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_startup.values[i], expected[i]) << i;
    EXPECT_EQ(g_webTabWindowCtrl.GetValue(i), expected[i]) << i;
  }
}

}  // namespace
