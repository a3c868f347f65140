/*
 * Checks how the controller turns memory sizes, processor speed and device capabilities into
 * quality levels, and how it takes and gives up the device. The first tests call the static level
 * and cache tables with values at their edges. The fixture's tests give a controller a headless
 * device, fake the video memory through a file the hardware reader is pointed at, and run
 * detection, level set-up and the restoring and deleting of device objects. Settings, system
 * values and the world are shared by the process, so the fixture brings them to a known state
 * around a test.
 */
#include <gtest/gtest.h>

#include "core/system_info.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "city/world.h"
#include "city/page_pool.h"
#include "controller/main_controller.h"
#include "controller/system/applied_settings.h"
#include "core/settings.h"
#include "engine/d3d_app.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/answerer.h"
#include "tests/controller/controller_test_host.h"
#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A limit belongs to the lower level: 32000 KB still gives level 1 and 32001 KB gives 5. With 0 KB
// the result is level 1 too, so there is a usable level without any video memory reported.
TEST(DeviceLevelsTest, VideoMemoryGivesTheLevel) {
  struct Case {
    ULONGLONG kb;
    int level;
  };
  const Case cases[] = {{0, 1},      {32000, 1},  {32001, 5},  {64000, 5},  {64001, 9},
                        {128000, 9}, {128001, 12}, {196001, 13}, {256000, 13}, {256001, 14}};
  for (const Case& c : cases) EXPECT_EQ(CMainController::GraphicsLevelForVideoMemory(c.kb), c.level) << c.kb;
}

// The flag picks between two tables: level 15 gives 20 with it and 16 without. Thumbnail levels
// fall as quality rises, from 5 at level 1 to 3 at level 10. The network table is not a plain
// level plus one: 7 gives 8, but 8 gives 7.
TEST(DeviceLevelsTest, TablesOfTheQualityLevels) {
  EXPECT_EQ(CMainController::XtForLevel(0, true), 3);
  EXPECT_EQ(CMainController::XtForLevel(15, true), 20);
  EXPECT_EQ(CMainController::XtForLevel(15, false), 16);
  EXPECT_EQ(CMainController::XtForLevel(9, false), 7);
  EXPECT_EQ(CMainController::ThumbnailLevelForLevel(1, true), 4);
  EXPECT_EQ(CMainController::ThumbnailLevelForLevel(1, false), 5);
  EXPECT_EQ(CMainController::ThumbnailLevelForLevel(10, false), 3);
  EXPECT_EQ(CMainController::XsForNetworkLevel(7), 8);
  EXPECT_EQ(CMainController::XsForNetworkLevel(8), 7);
  EXPECT_EQ(CMainController::XsForNetworkLevel(0), 1);
}

TEST(DeviceLevelsTest, AutomaticCacheSizes) {
  struct Case {
    ULONGLONG cached, freeDisk, limit, reduction;
  };
  // The step is chosen by cached plus free bytes, and the sum must exceed a threshold to reach its
  // step. At 400 MB or less both sizes are computed from the free space: with 100 MB cached and
  // 300 MB free, the limit is 100 + 150 = 250 MB and the reduction 100 + 37.5 = 137.5 MB.
  const Case cases[] = {
      {0, 3'200'000'001ULL, 2'400'000'000ULL, 80'000'000ULL},
      {200'000'000ULL, 3'000'000'000ULL, 1'600'000'000ULL, 64'000'000ULL},  // exactly 3.2 GB steps down
      {0, 2'400'000'001ULL, 1'600'000'000ULL, 64'000'000ULL},
      {0, 1'600'000'001ULL, 800'000'000ULL, 48'000'000ULL},
      {0, 800'000'001ULL, 400'000'000ULL, 32'000'000ULL},
      {0, 400'000'001ULL, 200'000'000ULL, 20'000'000ULL},
      {100'000'000ULL, 300'000'000ULL, 250'000'000ULL, 137'500'000ULL},  // 400 MB: cached + half, cached + an eighth
  };
  for (const Case& c : cases) {
    ULONGLONG limit = 0, reduction = 0;
    CMainController::AutoCacheLimits(c.cached, c.freeDisk, &limit, &reduction);
    EXPECT_EQ(limit, c.limit) << c.cached + c.freeDisk;
    EXPECT_EQ(reduction, c.reduction) << c.cached + c.freeDisk;
  }
}

class DeviceSetupTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    ResetControllerProcessState();
    // Message boxes go to this answerer instead of the screen, and the tests read them back from
    // it.
    answerer = std::make_shared<plat::ScriptedAnswerer>();
    scopedAnswerer = std::make_unique<plat::ScopedAnswerer>(answerer);
    CVekSettings::GetInstance()->SetValue(VS_GFXSetting, 16);
    CVekSettings::GetInstance()->SetValue(VS_NetworkProcessing, 8);
    CVekSettings::GetInstance()->SetGraphicsSupported(false);
    savedApplied = AppliedSettings();
    AppliedSettings().graphicsQuality = 16;  // as the start-up work applies those two
    AppliedSettings().networkProcessing = 8;
    controller = std::make_unique<CMainController>();
  }
  void TearDown() override {
    // The controller goes first and the base fixture last, so that neither the controller nor the
    // world outlives the device they were given.
    controller.reset();
    AppliedSettings() = savedApplied;
    C3DWorld::DestroyInstance();
    plat::SetHardwareSourcesForTesting("", "");
    GetSystemInfoValues() = CSystemInfoValues();
    ResetControllerProcessState();
    SetApplicationExitFlag(false);
    scopedAnswerer.reset();
    d3d8test::DeviceTest::TearDown();
  }
  // Must run before the detection that reads it. The kernel's file holds bytes, so the size is
  // multiplied: 64001 KB is written as 65537024. A second call overwrites the first, which lets a
  // test loop over several sizes.
  void FakeVideoMemory(ULONGLONG kb) {
    const std::filesystem::path card = dir.path() / "sys" / "class" / "drm" / "card0" / "device";
    std::filesystem::create_directories(card);
    std::ofstream(card / "mem_info_vram_total") << kb * 1024 << "\n";
    plat::SetHardwareSourcesForTesting((dir.path() / "sys").string(), (dir.path() / "none.ids").string());
  }

  vektest::TempDir dir;
  std::shared_ptr<plat::ScriptedAnswerer> answerer;
  std::unique_ptr<plat::ScopedAnswerer> scopedAnswerer;
  std::unique_ptr<CMainController> controller;
  CAppliedSettings savedApplied;
};

TEST_F(DeviceSetupTest, DetectedLevelFollowsVideoAndMachineMemory) {
  struct Case {
    ULONGLONG videoKB;
    ULONGLONG memoryKB;
    int level;
    int slots[2];
  };
  // Machine memory below 260000 KB caps the level at 5 and does not set it: 300000 KB of video
  // memory falls from 14 to 5, while 32000 KB stays at 1. The same limit lowers the generator
  // slots from 5 and 8 to 3 and 3.
  const Case cases[] = {{64001, 260000, 9, {5, 8}},  {32000, 260000, 1, {5, 8}}, {300000, 260000, 14, {5, 8}},
                        {300000, 259999, 5, {3, 3}}, {32000, 259999, 1, {3, 3}}};
  for (const Case& c : cases) {
    controller = std::make_unique<CMainController>();
    controller->SetDevice(device);
    FakeVideoMemory(c.videoKB);
    GetSystemInfoValues().totalPhysicalKB = c.memoryKB;
    // Zeros are not an expected result, so they show up if the host is never told the slots.
    int slots[2] = {0, 0};
    vektest::TestControllerHost().setGeneratorSlots = [&](int a, int b) {
      slots[0] = a;
      slots[1] = b;
    };
    controller->DetectVideoMemory();
    EXPECT_EQ(controller->GetLevels().videoMemoryKB, c.videoKB);
    EXPECT_EQ(controller->GetLevels().graphicsLevel, c.level) << c.videoKB << " / " << c.memoryKB;
    EXPECT_EQ(controller->GetLevels().networkLevel, 2);
    EXPECT_EQ(slots[0], c.slots[0]);
    EXPECT_EQ(slots[1], c.slots[1]);
  }
}

// The shipped "automatic" settings (GFXSetting and NetworkProcessing 100), applied at start-up,
// give the device set-up the detected graphics level and the machine's network level, and with
// them the texture pool and the number of page renderers.
TEST_F(DeviceSetupTest, AutomaticSettingsTakeTheDetectedLevels) {
  // Little memory outweighs a fast processor: 400000 KB at 2400 MHz gives level 1. With 1000000 KB
  // the speed decides, 1000 MHz giving 2 and 1700 MHz giving 3.
  struct Case {
    ULONGLONG memoryKB;
    float processorMHz;
    int networkLevel;
  } cases[] = {{400000, 2400.0f, 1}, {1000000, 1000.0f, 2}, {1000000, 1700.0f, 3}};
  CVekSettings* settings = CVekSettings::GetInstance();
  // Applying the levels writes settings as well, so these values are saved here and put back after
  // the loop. The loop's checks use EXPECT, which carries on after a failure, so the values are
  // put back then too.
  const std::map<int, float> saved = {{VS_GFXSetting, settings->GetValue(VS_GFXSetting)},
                                      {VS_NetworkProcessing, settings->GetValue(VS_NetworkProcessing)},
                                      {VS_Xs, settings->GetValue(VS_Xs)},
                                      {VS_Xt, settings->GetValue(VS_Xt)},
                                      {VS_ThumbnailLevel, settings->GetValue(VS_ThumbnailLevel)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memoryKB) + " KiB, " + std::to_string(c.processorMHz) + " MHz");
    CVekSettings::GetInstance()->SetValue(VS_GFXSetting, 100);
    CVekSettings::GetInstance()->SetValue(VS_NetworkProcessing, 100);
    // What the start-up work applies on this machine.
    AppliedSettings() = ConvertSettings(*CVekSettings::GetInstance(), c.memoryKB, c.processorMHz);
    GetSystemInfoValues().totalPhysicalKB = c.memoryKB;
    controller = std::make_unique<CMainController>();
    controller->SetDevice(device);
    // 64000 KB is the top of level 5, and the three memory sizes all lie above the 260000 KB
    // limit, so the graphics level stays the same while the network level changes.
    FakeVideoMemory(64000);
    controller->DetectVideoMemory();
    controller->ApplyGraphicsLevel();
    EXPECT_EQ(controller->GetLevels().graphicsLevel, 5) << "detected from 64000 KB of video memory";
    EXPECT_EQ(controller->GetLevels().networkLevel, c.networkLevel);
    EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_Xs), static_cast<float>(c.networkLevel + 1));
  }
  for (const auto& [index, value] : saved) settings->SetValue(index, value);
}

TEST_F(DeviceSetupTest, HeadlessDeviceMeetsTheDisplayRequirements) {
  controller->ReadDeviceCaps(device);
  const CDeviceCapsValues& caps = controller->GetCaps();
  EXPECT_EQ(caps.vertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_TRUE(caps.srcBlendCaps & 0x20);
  EXPECT_TRUE(caps.srcBlendCaps & 0x80);
  // The check also records its result in the settings; SetUp stored false there, so the true read
  // next comes from this call.
  EXPECT_TRUE(controller->CheckDisplayRequirements());
  EXPECT_TRUE(CVekSettings::GetInstance()->IsGraphicsSupported());
  EXPECT_TRUE(answerer->Boxes().empty());

  // The first device set-up: capabilities, levels and the world's device objects.
  FakeVideoMemory(64001);
  GetSystemInfoValues().totalPhysicalKB = 1000000;
  const CAppliedSettings savedSettings = AppliedSettings();
  // The 6 differs from the 2 expected after the set-up, so the later check proves that the set-up
  // wrote the radius.
  AppliedSettings().generateDistanceRadius = 6.0f;
  UserEye = CVector3(0, 0, 7);
  controller->DoRecentreGeneration();  // the user left the generation point
  ASSERT_FALSE(controller->GetPageGeneration().generated);
  // The first set-up also describes the machine: the processor (a speed measured before), the
  // names.
  CVekSettings::GetInstance()->SetValue(VS_CPUSpeed, 2400.0f);
  // Name and speed are emptied so that finding them filled afterwards shows the set-up supplied
  // them.
  CSystemInfo::GetInstance()->computerName.Empty();
  CSystemInfo::GetInstance()->processorMHz = 0.0f;
  EXPECT_EQ(controller->RestoreDeviceObjects(device, L"test"), S_OK);
  EXPECT_GT(CSystemInfo::GetInstance()->processorMHz, 0.0f);
  EXPECT_FALSE(CSystemInfo::GetInstance()->computerName.IsEmpty());
  EXPECT_EQ(AppliedSettings().generateDistanceRadius, 2.0f);
  EXPECT_EQ(AppliedSettings().generateDistanceRadiusOuter, 1.35f);
  EXPECT_TRUE(controller->GetPageGeneration().generated);
  EXPECT_EQ(controller->GetPageGeneration().travelSum, 0.0f);
  AppliedSettings() = savedSettings;
  EXPECT_FALSE(controller->IsFirstDeviceInitPending());
  EXPECT_EQ(controller->GetDeviceFlags() & 1, 1);
  // The 64001 KB faked above are just past the limit of level 5, and the machine has enough memory
  // to keep the resulting 9.
  EXPECT_EQ(controller->GetLevels().graphicsLevel, 9);
  EXPECT_EQ(PublishedThumbnailBudget().load(), 5 * 1048576) << "the city's thumbnail budget of level 9";
  EXPECT_FALSE(GetApplicationExitFlag());
}

TEST_F(DeviceSetupTest, SmallTexturesGetTheNotSupportedBox) {
  controller->GetCaps().maxTextureWidth = 2048;
  // One short side is enough to fail, although the width is fine. The capabilities are set by hand
  // and the others keep their initial values, yet a single box appears.
  controller->GetCaps().maxTextureHeight = 256;
  EXPECT_FALSE(controller->CheckDisplayRequirements());
  const auto boxes = answerer->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.caption, L"Vek Error");
  EXPECT_NE(boxes[0].box.text.Find(L"( 0.12132 )"), -1) << boxes[0].box.text.GetString();
}

TEST_F(DeviceSetupTest, MissingBlendCapsGetTheRequirementsWarning) {
  controller->GetCaps().maxTextureWidth = 2048;
  controller->GetCaps().maxTextureHeight = 2048;
  // Texture size and shader version match what the other tests accept; the headless device that
  // passes has both 0x20 and 0x80, and here 0x80 is left out.
  controller->GetCaps().srcBlendCaps = 0x20;
  controller->GetCaps().vertexShaderVersion = D3DVS_VERSION(1, 1);
  // The warning switches its own setting off: it is 1 before the check and must be 0 after it.
  CVekSettings::GetInstance()->SetValue(VS_ShowGFXCardWarning, 1);
  EXPECT_FALSE(controller->CheckDisplayRequirements());
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_EQ(answerer->Boxes()[0].box.caption, L"Vek Warning");
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue(VS_ShowGFXCardWarning), 0.0f);
  EXPECT_FALSE(CVekSettings::GetInstance()->IsGraphicsSupported());
}

}  // namespace

// The frame releases its device right after the controller deletes its objects (at exit, or when
// a start-up restore fails): the controller and the world must not keep it for a later frame step.
TEST_F(DeviceSetupTest, DeletedDeviceObjectsLeaveNoDeviceForTheNextFrameStep) {
  FakeVideoMemory(64001);
  GetSystemInfoValues().totalPhysicalKB = 1000000;
  ASSERT_EQ(controller->RestoreDeviceObjects(device, L"test"), S_OK);
  // The world got the device through the controller's set-up, so it holds a pointer of its own
  // that the deletion has to clear as well.
  C3DWorld* world = C3DWorld::GetInstance();
  ASSERT_EQ(world->GetDevice(), device);

  controller->DoInvalidateDeviceObjects();
  controller->DoDeleteDeviceObjects();
  EXPECT_EQ(controller->GetDevice(), nullptr);
  EXPECT_EQ(world->GetDevice(), nullptr);

  // The device is still alive here, so a step that reached it shows as a changed view transform.
  D3DXMATRIX marker;
  D3DXMatrixTranslation(&marker, 7.0f, 8.0f, 9.0f);
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &marker), D3D_OK);
  // With no device the step must still report success, since a frame can run after the objects are
  // gone.
  EXPECT_EQ(controller->DoUpdateUnderLock(), S_OK);
  D3DXMATRIX view;
  ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &view), D3D_OK);
  EXPECT_EQ(std::memcmp(&view, &marker, sizeof view), 0) << "the frame step set a transform on the released device";
}
