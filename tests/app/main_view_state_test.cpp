/*
 * Checks that the event pump answers from MainViewState only while the hook is registered, and
 * follows later state changes without registering again.
 */
#include "app/main_view_state.h"

#include <gtest/gtest.h>

#include "events/hl_events_mgr.h"

using namespace Vekra;

namespace {

TEST(MainViewState, ThePumpSeesTheCityViewOnceRegistered) {
  MainViewState = kMainViewStateCity;
  EXPECT_FALSE(IsHLEventCityViewShown());
  RegisterMainViewStateWithEventPump();
  EXPECT_TRUE(IsHLEventCityViewShown());
  MainViewState = 25;
  EXPECT_FALSE(IsHLEventCityViewShown());
  SetHLEventMainViewStateHook(nullptr);
  MainViewState = 0;
}

}  // namespace
