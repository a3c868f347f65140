/*
 * Runs the Direct3D application frame through creation, rendering, device loss, reset and cleanup,
 * and checks the start-up display check, the timer and the error boxes. A test application records
 * the name of each callback, so that a test can compare the exact order in which the frame calls
 * them. Time comes from a manual clock and dialogs are answered by a script, so nothing waits for
 * real time or a user. Timer, exit flag and display state belong to the process, which is why the
 * fixture resets them around each test. Creation needs a window first, and most tests then discard
 * the calls it recorded.
 */
#include "engine/d3d_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/config.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

using plat::d3d8::DisplayConfig;

// The view's part: counts the scene operations it is asked for.
class TestApp : public CD3DApplication {
public:
  TestApp() {
    // In windowed mode the back buffer takes the size of the window's client area, which the tests
    // rely on.
    m_windowed = true;
    m_useDepthBuffer = true;
  }
  // Cleaning up here, and not in the base destructor, lets the virtual callbacks still reach this
  // class. It also runs for applications that were never created or are already cleaned up, so the
  // cleanup has to cope with both.
  ~TestApp() override { Cleanup3DEnvironment(); }

  HRESULT OneTimeSceneInit() override { return Note("init-once", S_OK); }
  HRESULT InitDeviceObjects() override { return Note("init", S_OK); }
  // A test can set this result to make restoring fail. The call is recorded in either case.
  HRESULT RestoreDeviceObjects() override { return Note("restore", restoreResult); }
  HRESULT FrameMove() override { return Note("move", S_OK); }
  HRESULT Render() override { return Note("render", S_OK); }
  HRESULT InvalidateDeviceObjects() override { return Note("invalidate", S_OK); }
  HRESULT DeleteDeviceObjects() override { return Note("delete", S_OK); }
  HRESULT FinalCleanup() override { return Note("final", S_OK); }
  void OnBeforeDeviceReset() override { Note("before-reset", S_OK); }
  void OnAfterDeviceReset() override { Note("after-reset", S_OK); }

  HRESULT Note(const char* what, HRESULT result) {
    calls.push_back(what);
    return result;
  }
  // Swapping empties the log, so each check sees only the calls made since the last one.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  using CD3DApplication::ConfirmDevice;
  std::vector<std::string> calls;
  HRESULT restoreResult = S_OK;
};

// A backend that draws nothing and can be told to fail its resets.
class ResetFailingBackend final : public plat::d3d8::Backend {
public:
  // Static because the factory creates the backend and a test has no pointer to it. The value
  // outlasts a test and must be set back.
  static inline bool s_failReset = false;
  // Starting up succeeds even while resets are to fail, so that a test gets a working device
  // first.
  HRESULT Initialize(const D3DPRESENT_PARAMETERS&, const plat::d3d8::DeviceState&) override { return D3D_OK; }
  HRESULT Reset(const D3DPRESENT_PARAMETERS&, const plat::d3d8::DeviceState&) override {
    return s_failReset ? E_FAIL : D3D_OK;
  }
  HRESULT Clear(const plat::d3d8::DeviceState&, DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override {
    return D3D_OK;
  }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT Draw(const plat::d3d8::DeviceState&, const plat::d3d8::DrawCall&) override { return D3D_OK; }
  HRESULT Present(const RECT*, const RECT*, HWND) override { return D3D_OK; }
};

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class D3DAppTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"VekD3DAppTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  static void TearDownTestSuite() { UnregisterClassW(L"VekD3DAppTest", nullptr); }

  void SetUp() override {
    // Comes before anything else, so that no exit flag or stopped timer from an earlier test is
    // carried over.
    ResetD3DAppProcessState();
    // The head start keeps absolute time and application time apart: 1.5 s after a reset they read
    // 101.5 and 1.5.
    clock.AdvanceMs(100'000);  // a performance counter that has run a while
    window = CreateWindowExW(0, L"VekD3DAppTest", L"view", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    // Read back from the window, because the client area need not be the full 320 by 240.
    clientWidth = client.right;
    clientHeight = client.bottom;
  }
  void TearDown() override {
    // Some tests make the application close this window, so it may be gone by now.
    if (IsWindow(window)) DestroyWindow(window);
    ResetD3DAppProcessState();
  }

  // A created frame on the default display configuration.
  void CreateApp(TestApp& app) {
    app.SetWindow(window);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.IsReady());
    // Drops the calls made during creation, so that a test starts with an empty log.
    app.TakeCalls();
  }

  // The order of these members matters. The scoped clock refers to the clock above it, and since
  // members are destroyed in reverse, the clock is still there when the scope ends.
  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  std::shared_ptr<plat::ScriptedAnswerer> answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scopedAnswerer{answerer};
  HWND window = nullptr;
  LONG clientWidth = 0;
  LONG clientHeight = 0;
};

// A viewport that is a child of its view keeps its place in the view once the device is made.
TEST_F(D3DAppTest, AChildViewportKeepsItsPlaceInItsParent) {
  // The parent is moved away from the screen's corner, so that screen coordinates and parent
  // coordinates differ. A viewport placed by the wrong ones would end up shifted.
  MoveWindow(window, 40, 30, 320, 240, FALSE);
  HWND viewport = CreateWindowExW(0, L"VekD3DAppTest", L"viewport", WS_CHILD | WS_VISIBLE, 10, 20, 200, 100, window,
                                  nullptr, nullptr, nullptr);
  ASSERT_NE(viewport, nullptr);
  TestApp app;
  app.SetWindow(viewport);
  ASSERT_EQ(app.Create(nullptr), S_OK);
  POINT corner{0, 0};
  // Converts the viewport's own origin into the parent's client coordinates, the ones it was
  // created with.
  MapWindowPoints(viewport, window, &corner, 1);
  EXPECT_EQ(corner.x, 10);
  EXPECT_EQ(corner.y, 20);
  RECT client;
  GetClientRect(viewport, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
}

TEST_F(D3DAppTest, DeviceListSortsAndChoosesTheStartMode) {
  DisplayConfig config;
  config.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  config.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5},  {640, 480, 60, D3DFMT_X8R8G8B8},
                  {320, 200, 60, D3DFMT_R5G6B5},   {640, 480, 60, D3DFMT_R5G6B5},  {640, 480, 75, D3DFMT_R5G6B5},
                  {640, 350, 60, D3DFMT_R5G6B5}};
  // Must be in place before Create, which builds the device list from it.
  plat::d3d8::ScopedDisplayConfig scoped(config);

  TestApp app;
  app.SetWindow(window);
  ASSERT_EQ(app.Create(nullptr), S_OK);
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"init-once", "init", "restore"}));
  ASSERT_EQ(app.GetAdapterCount(), 1u);
  const AdapterInfo& adapter = app.GetAdapter(0);
  ASSERT_EQ(adapter.deviceCount, 1u) << "no reference device here";
  const DeviceInfo& device = adapter.devices[0];
  // Seven modes go in and four come out. 320x200 and 640x350 are too small, and the two 16-bit
  // 640x480 entries, which differ only in refresh rate, become one. The rest are ordered by format
  // first, 16-bit before 32-bit, and then by size.
  struct Expected {
    DWORD width, height;
    D3DFORMAT format;
  } expected[] = {{640, 480, D3DFMT_R5G6B5},
                  {800, 600, D3DFMT_R5G6B5},
                  {640, 480, D3DFMT_X8R8G8B8},
                  {800, 600, D3DFMT_X8R8G8B8}};
  ASSERT_EQ(device.modeCount, 4u);
  for (DWORD i = 0; i < 4; ++i) {
    EXPECT_EQ(device.modes[i].width, expected[i].width) << i;
    EXPECT_EQ(device.modes[i].height, expected[i].height) << i;
    EXPECT_EQ(device.modes[i].format, expected[i].format) << i;
    EXPECT_EQ(device.modes[i].depthStencilFormat, D3DFMT_D16) << i;
  }
  // The start mode is the first of the sorted list, 640x480 in 16 bits.
  EXPECT_EQ(device.currentMode, 0u);
  EXPECT_TRUE(device.canDoWindowed);
  EXPECT_EQ(device.modes[0].behavior, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);

  EXPECT_TRUE(app.IsWindowed());
  EXPECT_TRUE(app.IsActive());
  EXPECT_EQ(std::wstring(app.GetDeviceStats().GetString()), L"HAL (sw vp): Vek OpenGL adapter");
  EXPECT_EQ(app.GetBackBufferDesc().Width, static_cast<UINT>(clientWidth));
  EXPECT_EQ(app.GetBackBufferDesc().Height, static_cast<UINT>(clientHeight));
  // In a window the back buffer takes the desktop's 32-bit format, not the 16-bit format of the
  // chosen mode.
  EXPECT_EQ(app.GetPresentParameters().BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_TRUE(app.GetPresentParameters().EnableAutoDepthStencil);
  EXPECT_FALSE(GetMultisampleGranted());
  EXPECT_TRUE(answerer->Boxes().empty());
}

TEST_F(D3DAppTest, DeviceListFailuresCloseTheWindowWithoutABox) {
  // Two different ways to end up without a usable device: in the first no mode is large enough, in
  // the second the desktop's format cannot be rendered into.
  struct Case {
    const char* what;
    D3DDISPLAYMODE desktop;
    std::vector<D3DDISPLAYMODE> modes;
  } cases[] = {
      {"only small modes", {1024, 768, 60, D3DFMT_X8R8G8B8}, {{320, 200, 60, D3DFMT_R5G6B5}, {600, 400, 60, D3DFMT_R5G6B5}}},
      {"a desktop no device can render into", {1024, 768, 60, D3DFMT_R8G8B8}, {{640, 480, 60, D3DFMT_R5G6B5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayConfig config;
    config.desktop = c.desktop;
    config.modes = c.modes;
    plat::d3d8::ScopedDisplayConfig scoped(config);
    // Each case gets its own window, because the failing Create closes the one it was given.
    HWND own = CreateWindowExW(0, L"VekD3DAppTest", L"v", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    TestApp app;
    app.SetWindow(own);
    EXPECT_EQ(app.Create(nullptr), D3DAPPERR_NODIRECT3D);
    EXPECT_FALSE(app.IsReady());
    EXPECT_EQ(app.GetDirect3D(), nullptr);
    EXPECT_FALSE(IsWindow(own)) << "closed";
    EXPECT_TRUE(answerer->Boxes().empty());
    // This failure closes the window but does not ask the program to exit, unlike those that go
    // through DisplayErrorMsg.
    EXPECT_FALSE(GetApplicationExitFlag());
  }
}

TEST_F(D3DAppTest, LostAndResetDevices) {
  TestApp app;
  CreateApp(app);
  IDirect3DDevice8* device = app.GetDevice();

  // Without this step no frame would be due, and the empty log below would prove nothing about the
  // lost device.
  clock.AdvanceMs(16);
  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICELOST), D3D_OK);
  // While the device is lost, the argument decides the result: true reports the failure, false
  // passes over it as success. Neither draws.
  EXPECT_EQ(app.Render3DEnvironment(true), E_FAIL);
  EXPECT_EQ(app.Render3DEnvironment(false), S_OK);
  EXPECT_TRUE(app.TakeCalls().empty()) << "no frame while the device is lost";

  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICENOTRESET), D3D_OK);
  // The device can now be reset, and this call does only that. Drawing waits for the next call.
  EXPECT_EQ(app.Render3DEnvironment(false), S_OK);
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"before-reset", "invalidate", "restore", "after-reset"}));
  // The clock has not moved since the 16 ms step at the top. The calls during the loss and the
  // reset did not use that time up, so a frame is still due.
  EXPECT_EQ(app.Render3DEnvironment(false), S_OK);
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"move", "render"}));
  EXPECT_TRUE(app.IsReady());
}

TEST_F(D3DAppTest, FailingResetClearsReady) {
  // The factory has to be replaced before the application creates its device, since that is when
  // the backend is made.
  plat::d3d8::SetBackendFactory(
      [](const plat::d3d8::BackendParams&) { return std::make_unique<ResetFailingBackend>(); });
  ResetFailingBackend::s_failReset = true;
  {
    // The inner scope destroys the application while the test's backend settings are still in
    // force.
    TestApp app;
    CreateApp(app);
    ASSERT_EQ(plat::d3d8::SetCooperativeLevel(app.GetDevice(), D3DERR_DEVICENOTRESET), D3D_OK);
    EXPECT_EQ(app.Render3DEnvironment(false), E_FAIL);
    EXPECT_TRUE(app.HasResetFailed());
    EXPECT_FALSE(app.IsReady());
    // The sequence stops at the failed reset: neither restore nor after-reset may follow, because
    // there is no usable device to restore.
    EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"before-reset", "invalidate"}));
  }
  // The flag and the factory are both shared by the whole process and would otherwise affect later
  // tests.
  ResetFailingBackend::s_failReset = false;
  plat::d3d8::SetBackendFactory({});
}

TEST_F(D3DAppTest, FrameTimingAndStatistics) {
  TestApp app;
  CreateApp(app);
  EXPECT_EQ(AppTimer(TIMER_GETAPPTIME), 0.0f) << "application time starts at creation";
  // Reading the elapsed time moves its starting mark, so the next frame measures from here.
  AppTimer(TIMER_GETELAPSEDTIME);

  clock.AdvanceMs(20);
  ASSERT_EQ(app.Render3DEnvironment(false), S_OK);
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"move", "render"}));
  EXPECT_NEAR(app.GetElapsedTime(), 0.02f, 1e-4f);
  EXPECT_NEAR(app.GetTime(), 0.02f, 1e-4f);
  // The first frame already writes the text: one frame over the whole clock time.
  const std::wstring first = app.GetFrameStats().GetString();
  // The clock stands at 100.02 s after one frame, and 1 / 100.02 rounds to 0.01.
  EXPECT_EQ(first, L"0.01 fps (" + std::to_wstring(clientWidth) + L"x" + std::to_wstring(clientHeight) +
                       L"x32) (D16)");

  // With no time passed the call succeeds but skips the frame, so neither callback runs.
  ASSERT_EQ(app.Render3DEnvironment(false), S_OK);  // the same clock tick: nothing drawn
  EXPECT_TRUE(app.TakeCalls().empty());

  // Four frames of 250 ms bring the time since the last text to exactly 1 s, which is not yet
  // enough for a new one.
  for (int i = 0; i < 4; ++i) {
    clock.AdvanceMs(250);
    ASSERT_EQ(app.Render3DEnvironment(false), S_OK);
  }
  EXPECT_EQ(std::wstring(app.GetFrameStats().GetString()), first) << "exactly 1 s is not more than 1 s";
  // The fifth frame passes the limit at 1.25 s. Five frames in that time make 5 / 1.25 = 4.00 per
  // second.
  clock.AdvanceMs(250);
  ASSERT_EQ(app.Render3DEnvironment(false), S_OK);
  EXPECT_EQ(std::wstring(app.GetFrameStats().GetString()).substr(0, 9), L"4.00 fps ");
  EXPECT_NEAR(app.GetFPS(), 5 / 1.25f, 1e-3f);
}

TEST_F(D3DAppTest, AppTimerCommands) {
  // Sets application time to zero at the clock's present 100 s; the values below count from here.
  EXPECT_EQ(AppTimer(TIMER_RESET), 0.0f);
  clock.AdvanceMs(1500);
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), 1.5f, 1e-4f);
  EXPECT_NEAR(AppTimer(TIMER_GETELAPSEDTIME), 1.5f, 1e-4f);
  EXPECT_EQ(AppTimer(TIMER_GETELAPSEDTIME), 0.0f) << "shared: the time since the previous call";
  EXPECT_NEAR(AppTimer(TIMER_GETABSOLUTETIME), 101.5f, 1e-3f);

  // Application time is held at 1.5 s from here until the start command.
  EXPECT_EQ(AppTimer(TIMER_STOP), 0.0f);
  clock.AdvanceMs(1000);
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), 1.5f, 1e-4f) << "a stopped clock stands";
  EXPECT_NEAR(AppTimer(TIMER_GETABSOLUTETIME), 102.5f, 1e-3f) << "absolute time always runs";
  // Moves the stopped time on by a tenth of a second, from 1.5 to 1.6.
  EXPECT_EQ(AppTimer(TIMER_ADVANCE), 0.0f);
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), 1.6f, 1e-4f);
  // Continues from 1.6 s. The second that passed while stopped is left out, so 400 ms later the
  // time is 2.0.
  EXPECT_EQ(AppTimer(TIMER_START), 0.0f);
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), 1.6f, 1e-4f) << "the stopped time is not counted";
  clock.AdvanceMs(400);
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), 2.0f, 1e-4f);
  // Commands outside the known range give −1, a value that no valid command in this test returns.
  EXPECT_EQ(AppTimer(7), -1.0f);
  EXPECT_EQ(AppTimer(-1), -1.0f);
}

TEST_F(D3DAppTest, PauseNestsAndStopsTheClock) {
  TestApp app;
  CreateApp(app);
  clock.AdvanceMs(500);
  app.Pause(true);
  // Pauses are counted: after two of them, one release is not enough to make the application ready
  // again.
  app.Pause(true);
  EXPECT_FALSE(app.IsReady());
  const float stopped = AppTimer(TIMER_GETAPPTIME);
  clock.AdvanceMs(3000);
  EXPECT_EQ(AppTimer(TIMER_GETAPPTIME), stopped);
  app.Pause(false);
  EXPECT_FALSE(app.IsReady());
  app.Pause(false);
  EXPECT_TRUE(app.IsReady());
  clock.AdvanceMs(100);
  // The 3 s spent paused are missing from application time; it goes on from the stopped value.
  EXPECT_NEAR(AppTimer(TIMER_GETAPPTIME), stopped + 0.1f, 1e-4f);
}

TEST_F(D3DAppTest, ConfirmDeviceBase) {
  TestApp app;
  // Hardware and mixed vertex processing need vertex shader 1.0 or later, while software
  // processing passes even with version 0. The low 16 bits hold the major and minor number, so
  // 0xFFFE00FF is version 0.255 and just misses, and 0xFFFE0100 is 1.0 and just passes.
  struct Case {
    DWORD behavior;
    DWORD vertexShaderVersion;
    HRESULT expected;
  } cases[] = {
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0, S_OK},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, E_FAIL},
      {D3DCREATE_MIXED_VERTEXPROCESSING, 0xFFFE00FFu, E_FAIL},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 0xFFFE0100u, S_OK},  // 1.0
      {D3DCREATE_MIXED_VERTEXPROCESSING, 0xFFFE0101u, S_OK},                            // 1.1
  };
  for (const Case& c : cases) {
    D3DCAPS8 caps;
    caps.VertexShaderVersion = c.vertexShaderVersion;
    EXPECT_EQ(app.ConfirmDevice(&caps, c.behavior, D3DFMT_X8R8G8B8), c.expected) << std::hex << c.behavior;
  }
}

TEST_F(D3DAppTest, ErrorBoxMinorsAndShownOnce) {
  // Each error code selects the number printed after "1857." in the box. For example, 0x8007000E
  // is E_OUTOFMEMORY and gives 12, the number that the failed restore further down shows as well.
  struct Case {
    DWORD code;
    int minor;
  } cases[] = {{0x82000001u, 1},  {0x82000003u, 2},  {0x82000004u, 3},  {0x82000009u, 8}, {0x8200000Bu, 9},
               {0x8200000Cu, 10}, {0x8200000Au, 11}, {0x8007000Eu, 12}, {0x8876017Cu, 13}, {0x80004005u, 14},
               {1u, 15}};
  TestApp windowless;
  for (const Case& c : cases) {
    EXPECT_EQ(windowless.DisplayErrorMsg(static_cast<HRESULT>(c.code), 0), static_cast<HRESULT>(c.code));
  }
  const auto boxes = answerer->Boxes();
  // Also guards the loop below, which uses the same index for the boxes and the cases.
  ASSERT_EQ(boxes.size(), std::size(cases)) << "without a window every call shows its box";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(std::wstring(boxes[i].box.text.GetString()),
              L"Cannot create DirectX window. ( 1857." + std::to_wstring(cases[i].minor) + L" )");
    EXPECT_EQ(std::wstring(boxes[i].box.caption.GetString()), L"Vek Error");
    EXPECT_EQ(boxes[i].box.type, MB_ICONERROR);
  }
  EXPECT_TRUE(GetApplicationExitFlag());

  TestApp app;
  app.SetWindow(window);
  // With a window the first error shows its box, closes the window and returns its code. The next
  // call on the same application shows nothing and returns 0.
  EXPECT_EQ(app.DisplayErrorMsg(D3DERR_OUTOFVIDEOMEMORY, 0), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(IsWindow(window)) << "the box closes the window";
  EXPECT_EQ(app.DisplayErrorMsg(E_OUTOFMEMORY, 0), 0);
  // Only one box was added for the two calls.
  EXPECT_EQ(answerer->Boxes().size(), std::size(cases) + 1);
}

TEST_F(D3DAppTest, CleanupAndForceWindowed) {
  TestApp app;
  CreateApp(app);
  EXPECT_EQ(app.CheckDeviceWhileFullscreen(), S_OK);  // windowed: nothing to do
  EXPECT_TRUE(app.TakeCalls().empty());

  // The device is torn down and built again even though the application is already windowed. The
  // one-time steps, init-once and final, are not part of this.
  EXPECT_EQ(app.ForceWindowed(), S_OK);
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"invalidate", "delete", "init", "restore"}));
  EXPECT_TRUE(app.IsReady());
  ASSERT_NE(app.GetDevice(), nullptr);

  app.Cleanup3DEnvironment();
  // A full cleanup runs the same two teardown steps and then the final one.
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"invalidate", "delete", "final"}));
  EXPECT_EQ(app.GetDevice(), nullptr);
  EXPECT_EQ(app.GetDirect3D(), nullptr);
  EXPECT_FALSE(app.IsReady());
  EXPECT_FALSE(app.IsActive());
  // Without a device, rendering fails even for the argument that overlooks a lost device.
  EXPECT_EQ(app.Render3DEnvironment(false), E_FAIL);
}

TEST_F(D3DAppTest, FailedRestoreReleasesTheDeviceAndShowsTheBox) {
  TestApp app;
  app.SetWindow(window);
  app.restoreResult = E_OUTOFMEMORY;
  // The second box is not shown, but the failure is still reported.
  EXPECT_EQ(app.Create(nullptr), E_FAIL);
  // The failed restore is followed by invalidate and delete, which undo the steps already taken.
  // The final cleanup is not run at this point.
  EXPECT_EQ(app.TakeCalls(), (std::vector<std::string>{"init-once", "init", "restore", "invalidate", "delete"}));
  EXPECT_EQ(app.GetDevice(), nullptr);
  EXPECT_FALSE(app.IsReady());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(std::wstring(answerer->Boxes()[0].box.text.GetString()), L"Cannot create DirectX window. ( 1857.12 )");
  EXPECT_TRUE(GetApplicationExitFlag());
}

// The desktop check at start-up, with the keep dialog answered by the answerer.
TEST_F(D3DAppTest, DisplayCheck) {
  // At 1024x768 there are four refresh rates in 16 bits but only 70 Hz in 32 bits, so the cases
  // can tell which depth and rate were chosen.
  const std::vector<D3DDISPLAYMODE> offered = {
      {1024, 768, 60, D3DFMT_R5G6B5}, {1024, 768, 75, D3DFMT_R5G6B5},   {1024, 768, 85, D3DFMT_R5G6B5},
      {1024, 768, 100, D3DFMT_R5G6B5}, {1024, 768, 70, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
      {800, 600, 60, D3DFMT_R5G6B5}};
  const std::wstring question =
      L"Vek Display Settings|In order for Vek to run correctly, it needs to change the resolution to 1024 by 768 "
      L"pixels.\n\nIf your display cannot handle the new settings, your original settings will be restored in 15 "
      L"seconds.";
  const std::wstring error =
      L"Vek Error|Your display has not been configured to support Vek.\nPlease contact support at "
      L"https://www.vek.example/support for\nassistance in adjusting your display";
  // For the box, kNone queues no answer. For the keep dialog it also means that the dialog must
  // not appear at all.
  enum Answer { kNone, kOk, kCancel };
  // The new mode keeps the desktop's depth, except that 24 bits becomes 16. Its refresh rate is
  // the highest offered that does not exceed the present one, with 60 as the lowest limit. So 85
  // picks 85 and not 100, 75 in 32 bits picks 70, and both 0 and 50 pick 60.
  struct Case {
    const char* what;
    D3DDISPLAYMODE desktop;
    std::vector<D3DDISPLAYMODE> modes;
    Answer box;
    Answer keep;
    bool accepted;
    D3DDISPLAYMODE after;  // the desktop afterwards
    bool asked;
  } cases[] = {
      {"1024x768x32 passes", {1024, 768, 60, D3DFMT_X8R8G8B8}, offered, kNone, kNone, true,
       {1024, 768, 60, D3DFMT_X8R8G8B8}, false},
      {"larger 16-bit passes", {1280, 1024, 75, D3DFMT_R5G6B5}, offered, kNone, kNone, true,
       {1280, 1024, 75, D3DFMT_R5G6B5}, false},
      {"24 bits switches to 16", {1280, 1024, 60, D3DFMT_R8G8B8}, offered, kOk, kOk, true,
       {1024, 768, 60, D3DFMT_R5G6B5}, true},
      {"refresh 0: up to 60", {800, 600, 0, D3DFMT_R5G6B5}, offered, kOk, kOk, true, {1024, 768, 60, D3DFMT_R5G6B5},
       true},
      {"refresh 50: up to 60", {800, 600, 50, D3DFMT_R5G6B5}, offered, kOk, kOk, true,
       {1024, 768, 60, D3DFMT_R5G6B5}, true},
      {"refresh 85: up to 85", {800, 600, 85, D3DFMT_R5G6B5}, offered, kOk, kOk, true,
       {1024, 768, 85, D3DFMT_R5G6B5}, true},
      {"32 bits at 800x600 keeps 32", {800, 600, 75, D3DFMT_X8R8G8B8}, offered, kOk, kOk, true,
       {1024, 768, 70, D3DFMT_X8R8G8B8}, true},
      {"cancel restores nothing", {800, 600, 60, D3DFMT_R5G6B5}, offered, kCancel, kNone, false,
       {800, 600, 60, D3DFMT_R5G6B5}, true},
      {"not kept: the saved mode comes back", {800, 600, 60, D3DFMT_R5G6B5}, offered, kOk, kCancel, false,
       {800, 600, 60, D3DFMT_R5G6B5}, true},
      {"no 1024x768 at that depth", {800, 600, 60, D3DFMT_R5G6B5}, {{800, 600, 60, D3DFMT_R5G6B5}}, kOk, kNone, false,
       {800, 600, 60, D3DFMT_R5G6B5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh answerer for each case takes the place of the fixture's, so boxes and answers cannot
    // carry over from one case to the next.
    auto script = std::make_shared<plat::ScriptedAnswerer>();
    plat::ScopedAnswerer scoped(script);
    // Answers are queued beforehand, because the check asks and waits for its answer within a
    // single call.
    if (c.box != kNone) script->QueueBoxAnswer(c.box == kOk ? IDOK : IDCANCEL);
    if (c.keep != kNone) script->QueueDialogAnswer(c.keep == kOk ? IDOK : IDCANCEL);
    DisplayConfig config;
    config.desktop = c.desktop;
    config.modes = c.modes;
    plat::d3d8::ScopedDisplayConfig scopedConfig(config);

    TestApp app;
    EXPECT_EQ(app.CheckDisplayMode(), c.accepted);
    EXPECT_EQ(GetDisplayAcceptable(), c.accepted);
    // Read from the display itself rather than from the application, to show that the mode was
    // really switched or really put back.
    const D3DDISPLAYMODE now = plat::d3d8::GetDisplayConfig().desktop;
    EXPECT_EQ(now.Width, c.after.Width);
    EXPECT_EQ(now.Height, c.after.Height);
    EXPECT_EQ(now.RefreshRate, c.after.RefreshRate);
    EXPECT_EQ(now.Format, c.after.Format);

    // The question comes first and the error last. A refused question, a mode not kept and a
    // missing mode all end with the same error.
    std::vector<std::wstring> expected;
    if (c.asked) expected.push_back(question);
    if (!c.accepted) expected.push_back(error);
    std::vector<std::wstring> boxes;
    for (const auto& record : script->Boxes()) {
      boxes.push_back(record.box.caption.GetString() + std::wstring(L"|") + record.box.text.GetString());
    }
    EXPECT_EQ(boxes, expected);
    if (c.asked) {
      EXPECT_EQ(script->Boxes()[0].box.type, MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND);
    }
    const auto dialogs = script->Dialogs();
    // The keep dialog appears only after a mode has been switched to, so it is absent when the
    // question is cancelled or no mode fits.
    EXPECT_EQ(dialogs.size(), c.keep != kNone ? 1u : 0u);
    if (!dialogs.empty()) {
      EXPECT_EQ(dialogs[0].dialog.templateId, 248u);
    }
    // No answer may be left over, which proves that each queued one was asked for.
    EXPECT_EQ(script->UnusedAnswers(), 0u);
  }
}

TEST_F(D3DAppTest, KeepDialogHook) {
  // Static, because the lambda below captures nothing and has no other way to pass its arguments
  // out.
  static DWORD s_timeout = 0, s_tick = 0;
  SetKeepDisplaySettingsHook([](DWORD timeoutMs, DWORD tickMs) {
    s_timeout = timeoutMs;
    s_tick = tickMs;
    // True means that the user keeps the new settings. The hook replaces the dialog, so none is
    // recorded below and the desktop stays at 1024.
    return true;
  });
  DisplayConfig config;
  config.desktop = {800, 600, 60, D3DFMT_R5G6B5};
  config.modes = {{1024, 768, 60, D3DFMT_R5G6B5}};
  plat::d3d8::ScopedDisplayConfig scoped(config);
  answerer->QueueBoxAnswer(IDOK);
  TestApp app;
  EXPECT_TRUE(app.CheckDisplayMode());
  // Removed before the checks, because the hook is global and other tests expect the real dialog.
  SetKeepDisplaySettingsHook(nullptr);
  // The 15 seconds promised in the question's text, counted down in steps of one second.
  EXPECT_EQ(s_timeout, 15000u);
  EXPECT_EQ(s_tick, 1000u);
  EXPECT_TRUE(answerer->Dialogs().empty());
  EXPECT_EQ(plat::d3d8::GetDisplayConfig().desktop.Width, 1024u);
}

// The frame's own loop renders while idle until the program quits.
TEST_F(D3DAppTest, RunRendersWhileIdle) {
  class LoopApp : public TestApp {
  public:
    explicit LoopApp(plat::ManualClock& clock) : m_clock(clock) {}
    HRESULT Render() override {
      m_clock.AdvanceMs(10);  // each frame takes a while, so the next one is drawn too
      // The third frame asks the loop to quit. The 7 travels with the quit message and comes back
      // as the result of Run.
      if (++frames == 3) plat::PostQuitMessage(7);
      return S_OK;
    }
    int frames = 0;

  private:
    plat::ManualClock& m_clock;
  };
  // Declared before the application, so that the loop is destroyed after it.
  plat::MessageLoop loop;
  LoopApp app(clock);
  CreateApp(app);
  // Creation leaves no time elapsed. Without this step the first frame would not be due, and the
  // clock moves on only inside Render.
  clock.AdvanceMs(10);
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.frames, 3);
}

TEST(FrameRate, WakeAndActiveTime) {
  CFrameRate* rate = CTVekSingleton<CFrameRate>::GetInstance();
  // Both ways of reaching the singleton must lead to the same object, since its state is shared.
  ASSERT_EQ(rate, CFrameRate::GetInstance());
  EXPECT_FALSE(rate->IsAwake());
  rate->WakeUp();
  EXPECT_TRUE(rate->IsAwake());
  // The wake request stays until it is cleared; reading it does not reset it.
  rate->ClearWake();
  EXPECT_FALSE(rate->IsAwake());
  rate->SetActiveTime(2.0f);
  // A negative amount is accepted and shortens the active time: 2.0 − 0.5 = 1.5.
  rate->AddActiveTime(-0.5f);
  EXPECT_EQ(rate->GetActiveTime(), 1.5f);

  DWORD version = 0, revision = 0;
  ASSERT_TRUE(GetDirectXVersion(&version, &revision));
  EXPECT_EQ(version, 0x00040008u);
  EXPECT_EQ(revision, 0x00010371u);
}

}  // namespace
