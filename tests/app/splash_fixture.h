// The splash tests' fixture: the skin images loaded from the data folder, and every splash
// thread ended afterwards. A hook holds the splash thread before its window exists.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/skin_images.h"
#include "app/splash.h"
#include "core/settings.h"
#include "tests/support/test_support.h"

namespace splashtest {

using namespace std::chrono_literals;

template <class Pred>
inline bool WaitFor(Pred done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class SplashFixture : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::GetInstance()->SetText(VS_ProgramFolder,
                                         CString(((vektest::SourceDir() / "data").wstring() + L"\\").c_str()));
    for (int i = kSkinSplashSmall; i <= kSkinProgressBar; ++i) LoadSkinImage(i);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitFor([] { return LiveSplashThreads() == 0; }));
    EXPECT_TRUE(WaitForSplashThreadsEnded(5000));
    SetSplashBeforeCreateHook(nullptr);
    ReleaseAllSkinImages();
    CVekSettings::GetInstance()->ClearText(VS_ProgramFolder);
  }
};

// The hook: the thread waits here until the test releases it.
inline std::atomic<bool> g_release{false};
inline void HoldBeforeCreate() {
  while (!g_release.load()) std::this_thread::sleep_for(5ms);
}

}  // namespace splashtest
