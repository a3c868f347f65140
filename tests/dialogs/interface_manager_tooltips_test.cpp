// The tooltips the 3D interface manager's chat and popups show and hide through their hooks.
#include "dialogs/interface_manager_tooltips.h"

#include <gtest/gtest.h>

#include "dialogs/tooltips_mgr.h"
#include "events/hl_events_mgr.h"
#include "platform/time/time.h"

namespace {

using Vekra::CTooltipsMgr;

// Gives the tooltip manager a real parent window and fills the hooks that the tests call in place
// of the interface manager.
class InterfaceManagerTooltipsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_POPUP | WS_VISIBLE, CRect(100, 50, 1124, 818), nullptr, 0));
    CTooltipsMgr::GetInstance()->SetParentWindow(&main);
    FillInterfaceManagerTooltipHooks(hooks);
  }
  // The tooltips and their manager go before the window whose address the manager was given.
  void TearDown() override {
    CTooltipsMgr::GetInstance()->HideAll(true);
    CTooltipsMgr::DestroyInstance();
    Vekra::CHLEventsMgr::DestroyInstance();
    main.DestroyWindow();
  }

  plat::ManualClock clock{1'000'000};
  // Declared after the clock it installs, so it is destroyed first and the clock outlives its use.
  plat::ScopedClock useClock{clock};
  CWnd main;
  InterfaceManagerHooks hooks;
};

TEST_F(InterfaceManagerTooltipsTest, HintsShowByKindAndHide) {
  CTooltipsMgr* tooltips = CTooltipsMgr::GetInstance();
  hooks.showHint(17, L"In order to move, click on the floor outside the chat area");
  ASSERT_TRUE(tooltips->IsShown(17));
  // FindShown is checked for null before its text is read through the pointer.
  ASSERT_NE(tooltips->FindShown(17, 0), nullptr);
  EXPECT_EQ(tooltips->FindShown(17, 0)->text, L"In order to move, click on the floor outside the chat area");
  hooks.showHint(3, L"other");
  EXPECT_TRUE(tooltips->IsShown(3));

  // Hiding works by kind: 17 goes and 3 stays.
  hooks.hideTooltipKind(17);
  EXPECT_FALSE(tooltips->IsShown(17));
  EXPECT_TRUE(tooltips->IsShown(3)) << "only the kind asked for goes";
  hooks.showHint(17, L"");
  EXPECT_FALSE(tooltips->IsShown(17)) << "an empty hint shows nothing";
}

}  // namespace
