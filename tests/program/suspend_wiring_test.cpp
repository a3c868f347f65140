// The main window's power notices reach the page bridge in the program: a suspend query takes the
// bridge's network lock for writing, the resume gives it back.
#include <gtest/gtest.h>

#include "app/menu_hooks.h"
#include "program/program_hooks.h"
#include "platform/ui/afxwin.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/thread_context.h"

namespace {

// Any case of this program may make the page bridge through the program's hooks: its threads end
// before the process does, as when the program ends, not while the statics they read go away.
class EndTheBridge : public ::testing::Environment {
  void TearDown() override {
    BitmapSourceProxy::GetInstance()->quit();
  }
};
const auto* const kEndTheBridge = ::testing::AddGlobalTestEnvironment(new EndTheBridge);

class SuspendWiringApp : public CWinApp {};

TEST(SuspendWiring, ASuspendQueryHoldsTheBridgesNetworkUntilTheResume) {
  InstallProgramHooks();
  SuspendWiringApp app;
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
  app.m_pMainWnd = frame;
  ASSERT_TRUE(MenuLoopHook().HookWindow(frame->GetSafeHwnd()));
  BitmapSourceProxy* proxy = BitmapSourceProxy::GetInstance();
  proxy->StartSuspender();
  proxy->renderersSpawned(true);  // as the bridge's start leaves it
  ASSERT_TRUE(proxy->renderersReady());
  ThreadContext& context = *ThreadContext::GetInstance();

  constexpr WPARAM kQuerySuspend = 0, kResumeSuspend = 7;
  frame->SendMessage(WM_POWERBROADCAST, kQuerySuspend, 0);
  EXPECT_TRUE(PowerSuspended);
  EXPECT_TRUE(SuspendGranted);
  EXPECT_TRUE(context.networkWriteLocked);
  frame->SendMessage(WM_POWERBROADCAST, kResumeSuspend, 0);
  EXPECT_FALSE(PowerSuspended);
  EXPECT_FALSE(context.networkWriteLocked);

  (void)MenuLoopHook().Unhook();
  frame->DestroyWindow();
  app.m_pMainWnd = nullptr;
  // As the program ends: the bridge's threads end before the process does, and the context is
  // running again for the suites after this one.
  proxy->quit();
  context.appRunning = true;
}

}  // namespace
