// The splash that never gets its window: ending it gives up after five seconds.
#include <gtest/gtest.h>

#include <chrono>

#include "app/splash.h"
#include "tests/app/splash_fixture.h"

namespace {

using namespace std::chrono_literals;
using splashtest::g_release;
using splashtest::HoldBeforeCreate;

class SplashSlow : public splashtest::SplashFixture {};

TEST_F(SplashSlow, EndSplashGivesUpAfterFiveSecondsWithoutAWindow) {
  g_release = false;
  SetSplashBeforeCreateHook(&HoldBeforeCreate);
  StartSplash();
  const auto begin = std::chrono::steady_clock::now();
  EndSplash();
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 50s);  // ten times the bound: it gives up, however busy the machine
  EXPECT_EQ(g_pSplashThread.load(), nullptr);
  // Once it gets going, the thread finds the quit and ends by itself.
  g_release = true;
}

}  // namespace
