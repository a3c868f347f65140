// The main menu's state as the program computes it from the place, the settings, the tour and the
// party, and the communication layer's link to it.
#include "program/comm_layer_host.h"
#include "program/app_menu_wiring.h"

#include <gtest/gtest.h>

#include "app/app_resources.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "app/vek_menu.h"
#include "city/city3d.h"
#include "controller/interface_comm_layer.h"
#include "controller/place_categories.h"
#include "core/settings.h"
#include "platform/input/input.h"
#include "platform/ui/menu.h"

namespace {

// Computes the main menu's enabled and grayed commands from the default city, the tours, the load
// state and the party, and reads the result back from a real menu. The fixture loads that menu and
// puts it in place through CVekMenu's override, so that the update calls act on it. Settings,
// TourMap and the menu services are global, which is why they are reset around each test.
class AppMenuWiring : public ::testing::Test {
protected:
  void SetUp() override {
    ResetShellState();
    RegisterAppResources();
    menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_NE(menu, nullptr);
    CVekMenu::SetMenuOverride(menu);
    city.Data().cityId = 5;
    TourMap.clear();
  }
  void TearDown() override {
    // Withdraws the override before the menu is destroyed, so that CVekMenu is not left with a
    // dead handle.
    CVekMenu::SetMenuOverride(nullptr);
    SetAppMenuServices({});
    CVekSettings::GetInstance()->SetValue(VS_DefaultCityID, 0);
    TourMap.clear();
    ::DestroyMenu(menu);
    ResetShellState();
  }
  // By the Win32 contract an id missing from the menu yields all bits set, and so counts as
  // disabled here.
  bool Enabled(UINT id) const { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; }

  HMENU menu = nullptr;
  C3DCity city{1, [](CSkinInfo&, int, int, BYTE) { return false; }};
};

TEST_F(AppMenuWiring, OnlyAnotherDefaultCityCanBeGoneTo) {
  EXPECT_FALSE(IsOtherDefaultCity(0, 5)) << "no default city";
  EXPECT_FALSE(IsOtherDefaultCity(5, 5)) << "already there";
  EXPECT_TRUE(IsOtherDefaultCity(7, 5));
  EXPECT_TRUE(IsOtherDefaultCity(7, 0)) << "from a room or the start";
}

TEST_F(AppMenuWiring, TheLoadsEndEnablesWhatThePlaceAllows) {
  controller::CommLayerHost& host = controller::TheProgramCommLayerHost();
  host.UpdateMenuState(0, 1);  // a load runs
  EXPECT_FALSE(Enabled(195));
  EXPECT_FALSE(Enabled(193));
  EXPECT_FALSE(Enabled(183));

  CVekSettings::GetInstance()->SetValue(VS_DefaultCityID, 5);
  host.UpdateMenuState(1, 1);
  EXPECT_TRUE(Enabled(183)) << "navigation once idle";
  EXPECT_FALSE(Enabled(195)) << "the default city is the one shown";
  EXPECT_FALSE(Enabled(193)) << "no tour in this city";

  // City 7 differs from the shown city 5, and the new TourMap entry supplies a tour, so both
  // commands refused above become available.
  CVekSettings::GetInstance()->SetValue(VS_DefaultCityID, 7);
  TourMap[1] = 40;
  UpdateMainMenuState(true, true);
  EXPECT_TRUE(Enabled(195));
  EXPECT_TRUE(Enabled(193));

  // A follower goes where the leader goes.
  AppMenuServices services;
  services.following = [] { return true; };
  SetAppMenuServices(std::move(services));
  UpdateMainMenuState(true, true);
  EXPECT_FALSE(Enabled(193));
  EXPECT_FALSE(Enabled(183));
}

}  // namespace
