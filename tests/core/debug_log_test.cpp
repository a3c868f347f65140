/*
 * Sends wide and narrow printf-style messages through the shared log and checks that a second
 * GetInstance returns the same object before DestroyInstance is called.
 */
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugLogTest, TakesTracesOfEitherWidthAndKeepsOneInstance) {
  CVekDebugLog* log = CVekDebugLog::GetInstance();
  ASSERT_NE(log, nullptr);
  log->Write(L"[IF3D] Remove TriggerAreas for IM %u", 7u);
  log->Write("[IF3D] Warning, invalid input. %s %d", "IF3D::CTriggerManager::DoCreateTriggers", 42);
  log->Write(L"CApp::OnIdle");
  EXPECT_EQ(CVekDebugLog::GetInstance(), log);
  CVekDebugLog::DestroyInstance();
}

}  // namespace
