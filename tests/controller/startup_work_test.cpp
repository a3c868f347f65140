/*
 * Tests the path from stored settings and files on disk to the controller's running state. The
 * first tests call the conversion, parsing and stamp functions directly; the fixture's tests drive
 * the controller singleton through loading, applying, listening, start-up and shutdown. Settings,
 * view globals and the controller outlive a test, so values that would disturb a later one are put
 * back by hand. Files live in a temporary folder made for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "city/city3d.h"
#include "city/thumbnail.h"
#include "controller/city_scene_links.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/startup_work.h"
#include "controller/system/cache_files.h"
#include "controller/system/system_work.h"
#include "controller/system/textures_list.h"
#include "core/settings.h"
#include "engine/camera.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "events/hl_event.h"
#include "events/hl_events_mgr.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Settings and expected values both go through this one conversion, so paths compare equal as
// text.
CString StartupText(const fs::path& path) { return CString(plat::Utf8ToWide(path.string())); }

TEST(StartupWorkTest, SettingsAreConvertedAsTheFrameReadsThem) {
  CVekSettings settings;
  settings.SetValue(VS_FOV, 45);
  settings.SetValue(VS_CappingMaxFPS, 30);
  settings.SetValue(VS_GFXSetting, 100);
  settings.SetValue(VS_UserMoveSpeed, 7);
  settings.SetValue(VS_UserTurnSpeed, 90);
  settings.SetValue(VS_SkyRed, 1);
  settings.SetValue(VS_SkyGreen, 2);
  // Out of range on purpose: with red 1 and green 2 it must give FF 01 02 FF, not spill into the
  // green byte.
  settings.SetValue(VS_SkyBlue, 300);
  settings.SetValue(VS_GenerateDistanceRadius, 5);
  settings.SetValue(VS_FarPlane, 40);
  settings.SetValue(VS_SmallMapStartX, 739);
  settings.SetValue(VS_SmallMapWidth, 121);
  settings.SetValue(VS_Xa, 0.5f);
  settings.SetValue(VS_TryMultiSample2, 1);
  settings.SetValue(VS_CacheSizeLimit, 300);
  settings.SetValue64(VS_TimestampDiffServerToClient, -5000000000LL);
  // The last two arguments are the memory and processor clock figures that the automatic levels
  // are chosen from.
  CAppliedSettings a = ConvertSettings(settings, 1000000, 1000.0f);
  EXPECT_NEAR(a.fieldOfView, 0.7853982f, 1e-6f);
  EXPECT_EQ(a.viewFieldOfView, a.fieldOfView);
  EXPECT_FLOAT_EQ(a.secondsPerFrame, 1.0f / 30.0f);
  EXPECT_EQ(a.graphicsQuality, 16);
  // Step 7 ends at level 3, with a move speed of 1.5; the button speeds are nine tenths of the
  // normal ones, so 1.5 becomes 1.35.
  EXPECT_EQ(a.speedLevel, 3);
  EXPECT_EQ(a.moveSpeed, 1.5f);
  EXPECT_NEAR(a.turnSpeed, 1.5707963f, 1e-6f);
  EXPECT_NEAR(a.buttonTurnSpeed, a.turnSpeed * 0.9f, 1e-6f);
  EXPECT_NEAR(a.buttonMoveSpeed, 1.35f, 1e-6f);
  EXPECT_EQ(a.skyColour, 0xFF0102FFu);  // a channel above 255 is taken as 255
  // The outer distances lie a fixed step beyond the settings: 5 gives 7 here, and 40 gives 43 for
  // the far plane.
  EXPECT_EQ(a.generateDistanceRadiusOuter, 7.0f);
  EXPECT_EQ(a.farPlaneOuter, 43.0f);
  // Half of the width 121 is taken in whole numbers, so the centre is 739 + 60 = 799.
  EXPECT_EQ(a.smallMapCentreX, 739 + 60);
  // A flag set to 0.5 counts as off, while the 1 given to the multisample flag counts as on.
  EXPECT_FALSE(a.xa);
  EXPECT_TRUE(a.tryMultiSample2);
  EXPECT_EQ(a.cacheSizeLimitBytes, 300ULL * 1048576ULL);
  // The value does not fit in 32 bits, so this fails if the difference is narrowed anywhere on the
  // way.
  EXPECT_EQ(a.timestampDiffServerToClient, -5000000000LL);

  // The automatic network level: memory first, then the processor clock.
  settings.SetValue(VS_NetworkProcessing, 100);
  // Both edges are pinned: 500000 gives level 1 however fast the clock is, and one more lets the
  // clock decide, with 1700 giving 3 and 1699 giving 2. An explicit 4 is kept even with both
  // figures at zero.
  EXPECT_EQ(ConvertSettings(settings, 500000, 3000.0f).networkProcessing, 1);
  EXPECT_EQ(ConvertSettings(settings, 500001, 1700.0f).networkProcessing, 3);
  EXPECT_EQ(ConvertSettings(settings, 500001, 1699.0f).networkProcessing, 2);
  settings.SetValue(VS_NetworkProcessing, 4);
  EXPECT_EQ(ConvertSettings(settings, 0, 0.0f).networkProcessing, 4);
  // No cap is no frame time; a negative speed step is the slowest.
  settings.SetValue(VS_CappingMaxFPS, 0);
  settings.SetValue(VS_UserMoveSpeed, -2);
  a = ConvertSettings(settings, 0, 0.0f);
  EXPECT_EQ(a.secondsPerFrame, 0.0f);
  EXPECT_EQ(a.speedLevel, 0);
}

TEST(StartupWorkTest, TexturesListSectionsShareOneTable) {
  CTexturesList list;
  ASSERT_EQ(ParseTexturesList("Standard 3\n1 textures/a.dds\n2 textures/b.dds\n3 textures/c.dds\n"
                              "City 2\n1 textures/city one.dds\n2 textures/d.dds\n",
                              list),
            TexturesListStatus::Damaged);  // a name is one field: "one.dds" is taken as an id
  ASSERT_EQ(ParseTexturesList("Standard 3\n1 textures/a.dds\n2 textures/b.dds\n3 textures/c.dds\n"
                              "City 2\n1 textures/e.dds\n7 textures/a-very-long-name-beyond-any-buffer-"
                              "0123456789012345678901234567890123456789.dds\n",
                              list),
            TexturesListStatus::Read);
  // The counts are numbers of entries, not highest ids: the second section holds two entries with
  // ids 1 and 7. The id limit is 150 plus both counts, here 150 + 3 + 2 = 155.
  EXPECT_EQ(list.count1, 3);
  EXPECT_EQ(list.count2, 2);
  EXPECT_EQ(list.idLimit, 155);
  ASSERT_EQ(list.table.size(), 5u);
  // First section keys are the id plus 50. The second section's offset adds the first one's count,
  // 50 + 3 = 53, so its ids 1 and 7 become 54 and 60 and do not collide with 51 to 53.
  EXPECT_EQ(list.table.at(51).name, CString(L"textures/a.dds"));
  EXPECT_EQ(list.table.at(54).name, CString(L"textures/e.dds"));  // second section: id + 53
  EXPECT_EQ(list.table.at(60).name,
            CString(L"textures/a-very-long-name-beyond-any-buffer-0123456789012345678901234567890123456789.dds"));

  // The city takes the whole table under the same keys, and both group sizes.
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  // A leftover entry under a key the list lacks shows that the city's table is replaced, not
  // merged.
  city.TextureNames()[999] = L"stale.dds";
  ApplyTexturesListToCity(list, city);
  EXPECT_EQ(city.TextureNames().size(), 5u);
  EXPECT_EQ(city.TextureNames().at(54), CString(L"textures/e.dds"));
  EXPECT_EQ(city.TextureNames().count(999), 0u);
  EXPECT_EQ(city.TextureGroup1(), 3);
  EXPECT_EQ(city.TextureGroup2(), 2);
  EXPECT_EQ(list.table.at(60).key, 60);

  // The list still holds five entries from the good parse when this loop begins, so the first pass
  // also proves that a failed parse empties the table and resets the limit. The inputs include too
  // few entries, a negative or very large count, a missing second section, an id that is no
  // number, and no text at all.
  for (const char* damaged : {"S 3\n1 a\n2 b\nC 0\n", "S -1\nC 0\n", "S 40000\nC 0\n", "S 1\n1 a\n", "S 1\nx a\nC 0\n",
                              "S 1\n70000 a\nC 0\n", ""}) {
    SCOPED_TRACE(damaged);
    EXPECT_EQ(ParseTexturesList(damaged, list), TexturesListStatus::Damaged);
    EXPECT_TRUE(list.table.empty());
    EXPECT_EQ(list.idLimit, 0);
  }
}

// A city request sends the newest stamp of the first readable cached thumbnail file, as two halves.
TEST(CachedThumbnailStamp, HalvesOfTheNewestStampOfTheCitysFile) {
  vektest::TempDir dir;
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, plat::Utf8ToWide(dir.path().string()).c_str());
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  // Both start at 9 so that the zeros expected below must have been written by the call.
  LONG low = 9, high = 9;
  GetCachedThumbnailStamp(city, 31, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);

  CThumbnailFileHeader header;
  header.version = kThumbnailFileVersion;
  // The total size equals the header size: the stamp can be read from a file that holds no
  // thumbnails.
  header.totalSize = kThumbnailHeaderBytes;
  header.newestStamp = 0x0000000500000007ll;
  const auto bytes = EncodeThumbnailHeader(header);
  const std::wstring folder = CacheFolderOnDisk(CVekSettings::GetInstance()->GetText(VS_CacheFolder));
  // Only the file with the alternate extension exists, so the search must go on to it when the
  // other one is not there.
  const std::filesystem::path file(plat::WideToUtf8(ThumbnailFilePath(folder, 31, kThumbnailAlternateExt)));
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before the next call reads them.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  GetCachedThumbnailStamp(city, 31, &low, &high);
  // The stamp 0x0000000500000007 splits into 7 in the low 32 bits and 5 in the high 32 bits.
  EXPECT_EQ(low, 7);
  EXPECT_EQ(high, 5);
  EXPECT_EQ(city.cachedThumbnailStamp, 0x0000000500000007ull) << "the city keeps what it sent";
  GetCachedThumbnailStamp(city, 32, &low, &high);
  EXPECT_EQ(low, 0) << "another city's file";
  EXPECT_EQ(high, 0);
  // A lookup that finds nothing also clears the stamp kept from city 31, so an old value cannot
  // linger in the city.
  EXPECT_EQ(city.cachedThumbnailStamp, 0u);
  // The cache folder setting is process-wide and names a directory that goes away with this test.
  CVekSettings::GetInstance()->Reset();
}

// The listener is a plain function pointer and can carry no state, so the ids it sees are gathered
// in a global that the test clears first.
std::vector<std::int32_t> g_startupSeenIds;
void StartupListener(Vekra::CHLEvent* event) { g_startupSeenIds.push_back(event->GetId()); }

class StartupControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The program folder ends in a slash and the cache folder does not; the expected paths below
    // rely on that.
    settings->SetText(VS_ProgramFolder, StartupText(dir.path()) + L"/");
    settings->SetText(VS_CacheFolder, StartupText(dir / "cache"));
    ASSERT_TRUE(MarkCacheFolder(settings->GetText(VS_CacheFolder)));
  }
  void TearDown() override {
    settings->ClearText(VS_CacheFolder);
    // Shutdown sets this global, and left set it would carry over into the next test.
    ControllerShuttingDown = false;
  }

  CVekSettings* settings = CVekSettings::GetInstance();
  vektest::TempDir dir;
};

TEST_F(StartupControllerTest, TheTexturesListIsReadFromTheProgramFolderOrTheBoxShown) {
  // Message boxes are recorded here instead of waiting for a user, which lets the test count them
  // and read their text.
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  CMainController* controller = CMainController::GetInstance();
  controller->DoLoadTexturesList();
  ASSERT_EQ(answerer->Boxes().size(), 1u);
  EXPECT_NE(answerer->Boxes()[0].box.text.str().find(L"( 0.8678 )"), std::wstring::npos);
  EXPECT_TRUE(ControllerTexturesList().table.empty());

  vektest::WriteFile(dir / "textures" / "textures.txt", "Standard 1\n4 textures/a.dds\nCity 0\n");
  controller->DoLoadTexturesList();
  // Still one box, the one from the failed load: a successful load shows none.
  EXPECT_EQ(answerer->Boxes().size(), 1u);
  ASSERT_EQ(ControllerTexturesList().table.count(54), 1u);
  settings->SetText(VS_MozillaPath, CString(L"webview"));
  controller->DoMakeTexturePathsAbsolute();
  EXPECT_EQ(ControllerTexturesList().table.at(54).name, StartupText(dir.path()) + L"/textures/a.dds");
  EXPECT_EQ(settings->GetText(VS_MozillaPath), StartupText(dir.path()) + L"/webview");
  // A second run must not put the program folder in front of a path that already has it.
  controller->DoMakeTexturePathsAbsolute();  // a rooted path stays
  EXPECT_EQ(settings->GetText(VS_MozillaPath), StartupText(dir.path()) + L"/webview");
}

TEST_F(StartupControllerTest, AppliedSettingsReachTheViewpointAndTheTemporaryFiles) {
  CMainController* controller = CMainController::GetInstance();
  settings->SetValue(VS_UserMoveSpeed, 0);
  settings->SetValue(VS_UserStrafeSpeed, 0.4f);
  settings->SetValue(VS_CameraHeight, 0.3f);
  settings->SetValue(VS_FOV, 60.0f);
  settings->SetValue(VS_AspectRatio, 1.78f);
  settings->SetValue(VS_FarPlane, 30.0f);
  // Written before the settings are applied, because applying them is what has to delete both
  // files.
  vektest::WriteFile(dir / "cache" / "tlw1.bmp", "x");
  vektest::WriteFile(dir / "cache" / "tlw2.bmp", "x");
  // The engine's multisample request follows TryMultiSample2 both ways.
  for (const float multisample : {0.0f, 1.0f}) {
    settings->SetValue(VS_TryMultiSample2, multisample);
    controller->DoApplySettings();
    EXPECT_EQ(GetMultisampleRequested(), multisample == 1.0f);
  }
  // The camera's projection takes the view settings (degrees to radians for the field of view).
  EXPECT_FLOAT_EQ(GetViewGlobals().fieldOfView, settings->GetValue(VS_FOV) * 0.017453292f);
  EXPECT_EQ(GetViewGlobals().aspectRatio, settings->GetValue(VS_AspectRatio));
  EXPECT_EQ(GetViewGlobals().farPlane, settings->GetValue(VS_FarPlane));
  EXPECT_EQ(SpeedLevel, 0);
  // Speed setting 0 is level 0, which still moves at 0.5 and does not stand still.
  EXPECT_EQ(controller->GetViewpoint().moveSpeed, 0.5f);
  EXPECT_EQ(controller->GetViewpoint().strafeSpeed, 0.4f);
  EXPECT_EQ(ViewDistances.eyeHeight, 0.3f);
  EXPECT_EQ(TempFilePaths().bitmap1, (dir / "cache" / "tlw1.bmp").wstring());
  EXPECT_EQ(GetCurrentTempDdsName(), CString((dir / "cache" / "temp.dds").wstring().c_str()));
  EXPECT_EQ(TempFilePaths().textureFont, (dir / "cache" / "temptexturefont").wstring());
  EXPECT_FALSE(fs::exists(dir / "cache" / "tlw1.bmp"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "tlw2.bmp"));
  settings->SetValue(VS_FOV, 45.0f);
  // Later tests read the same view globals, so they go back to their defaults along with the field
  // of view.
  GetViewGlobals() = C3DViewGlobals();
  // The city's scheduling period follows TexturePoolUpdate; 0 keeps the last period.
  for (const auto& [setting, period] : {std::pair{0.1f, 0.1f}, std::pair{0.0f, 0.1f}, std::pair{0.2f, 0.2f}}) {
    settings->SetValue(VS_TexturePoolUpdate, setting);
    controller->DoApplySettings();
    EXPECT_FLOAT_EQ(CitySceneGlobals().schedulingPeriod, period) << setting;
  }
}

// The inset map's starting scale goes into the current city; without a city nothing holds it.
TEST_F(StartupControllerTest, TheInsetMapScaleGoesIntoTheCurrentCity) {
  CMainController* controller = CMainController::GetInstance();
  settings->SetValue(VS_InsetMapScaleStart, 5.5f);
  controller->DoApplySettings();
  C3DCity city(1, [](CSkinInfo&, int, int, BYTE) { return false; });
  // The city is made after the first apply and still has its default of 8, so the 5.5 was not held
  // anywhere for it.
  EXPECT_EQ(city.insetMapScaleStart, 8.0f);
  InstallCitySceneLinks({[&city]() -> C3DCity* { return &city; }, {}});
  GetViewGlobals().farPlane = 77.0f;  // the city's own, from its size
  controller->DoApplySettings();
  // The link holds a reference to the local city, so it is taken out before the city goes out of
  // scope.
  InstallCitySceneLinks({});
  EXPECT_EQ(city.insetMapScaleStart, 5.5f);
  // With a city installed, applying settings leaves the far plane alone; without one it takes the
  // setting, as the test above checks.
  EXPECT_EQ(GetViewGlobals().farPlane, 77.0f);
  GetViewGlobals() = C3DViewGlobals();
  settings->SetValue(VS_InsetMapScaleStart, 8.0f);
}

TEST_F(StartupControllerTest, ListenerIsRegisteredForTheControllerIds) {
  g_startupSeenIds.clear();
  CMainController::DoRegisterControllerListeners(&StartupListener);
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  // Ids 15 and 63 are sent although the controller does not register for them; they must be
  // missing from the ids seen, while the rest arrive in the order sent.
  for (std::int32_t id : {14, 24, 25, 28, 110, 113, 115, 116, 118, 114, 129, 64, 65, 15, 63}) {
    Vekra::CHLEvent event(id);
    events->DispatchEvent(&event);
  }
  events->RemoveListener(&StartupListener);
  EXPECT_EQ(g_startupSeenIds, (std::vector<std::int32_t>{14, 24, 25, 28, 110, 113, 115, 116, 118, 114, 129, 64, 65}));
}

TEST_F(StartupControllerTest, StartUpWorkSetsTheTokenAndShutDownUndoesTheRun) {
  const wchar_t* postPlatform =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\User Agent\\Post Platform";
  const wchar_t* sound = L"AppEvents\\Schemes\\Apps\\.Default\\.Default\\.Current";
  // An older token is planted so that start-up has one to remove as well as its own to add.
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, postPlatform, L"Vek/2.0", L""));
  // A null name writes the key's default value, which is read back at the end under an empty name.
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, sound, nullptr, L"ding.wav"));
  vektest::WriteFile(dir / "textures" / "textures.txt", "Standard 0\nCity 0\n");
  CMainController* controller = CMainController::GetInstance();
  // The flag and the lock both start opposite to what is expected, so start-up itself must change
  // them.
  UniverseReRequestPending = false;
  controller->SetLoadingLock(true);
  controller->DoStartOrShutDown(false);
  // Set again so that the shutdown below works on the temporary folder, whatever start-up left in
  // the setting.
  settings->SetText(VS_CacheFolder, StartupText(dir / "cache"));
  EXPECT_TRUE(UniverseReRequestPending);
  EXPECT_FALSE(controller->GetLoadingLock());
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, postPlatform), ERROR_SUCCESS);
  std::wstring value;
  EXPECT_NE(key.QueryString(L"Vek/2.0", value, 64), ERROR_SUCCESS);
  EXPECT_EQ(key.QueryString(L"Vek/3.11", value, 64), ERROR_SUCCESS);
  // Two empty sections leave just the base of 150.
  EXPECT_EQ(ControllerTexturesList().idLimit, 150);

  DoMuteDefaultSound();
  const fs::path cache = dir / "cache";
  vektest::WriteFile(cache / "temp.dds", "x");
  // Shutdown removes the temporary file at the top of the cache but must leave cached files in
  // subfolders for the next run.
  vektest::WriteFile(cache / "city" / "wall.dds", "x");
  controller->DoStartOrShutDown(true);
  EXPECT_TRUE(ControllerShuttingDown);
  EXPECT_FALSE(fs::exists(cache / "temp.dds"));
  EXPECT_TRUE(fs::exists(cache / "city" / "wall.dds"));
  EXPECT_TRUE(ControllerTexturesList().table.empty());
  plat::RegKey soundKey;
  ASSERT_EQ(soundKey.Open(plat::Hive::CurrentUser, sound), ERROR_SUCCESS);
  EXPECT_EQ(soundKey.QueryString(L"", value, 4096), ERROR_SUCCESS);
  // The sound was muted just before shutdown, so finding the first file name here shows that the
  // user's own choice is back.
  EXPECT_EQ(value, L"ding.wav");
}

}  // namespace
