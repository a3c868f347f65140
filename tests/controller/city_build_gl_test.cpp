// A city read from a fixture description, built and entered through the process-event queue by
// the communication layer and the city's build links, then updated and drawn by the controller's
// own frame on the software rasteriser, without the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/city_tour.h"
#include "city/page_pool.h"
#include "city/room_object.h"
#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "city/village.h"
#include "city/visibility_table.h"
#include "city/video_quad_manager.h"
#include "city/world.h"
#include "city/xml_name_tables.h"
#include "tests/controller/comm_layer_test_host.h"
#include "controller/city_entry.h"
#include "controller/city_scene_links.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/controller_input.h"
#include "events/recorder_mode.h"
#include "platform/input/input.h"
#include "controller/main_controller.h"
#include "controller/place_categories.h"
#include "controller/visit_stats.h"
#include "core/settings.h"
#include "core/system_info.h"
#include "core/vek_xml_parser.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/panel.h"
#include "engine/render_queue.h"
#include "engine/entity_object.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "if3d/interface_manager.h"
#include "net/universe.h"
#include "platform/image/image.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"
#include "tests/city/thumbnail_test_support.h"
#include "serialization/stats_events.h"
#include "tests/events/envelope_records.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using namespace Vekra;
using namespace d3d8gltest;

constexpr UINT kBuildWidth = 1020;
constexpr UINT kBuildHeight = 570;

class BuildCity : public C3DCity {
public:
  BuildCity() : C3DCity(2, [](CSkinInfo&, int, int, BYTE) { return false; }) {}
};

struct BuildTexture {
  const char* name;
  BYTE r, g, b;
};
// The standard textures the fixture city shows, one plain colour each.
constexpr BuildTexture kBuildTextures[] = {{"black.dds", 0, 0, 0},          {"sysNotLoaded.png", 200, 40, 40},
                                           {"sysNoContent.png", 40, 40, 200}, {"sysBlank.dds", 128, 128, 128},
                                           {"sysSubwayfront.jpg", 40, 160, 40}, {"sysParticle.tga", 255, 255, 255}};

// Offers the build's process events to the communication layer as the main view does, moving the
// application state on after each build event.
class BuildDispatcher : public CVekEventProcessCallback {
public:
  bool ProcessEvent(std::int32_t code) override {
    codes.push_back(code);
    CInterfaceCommunicationLayer& layer = *g_interfaceCommunicationLayer;
    switch (code) {
      case CityLoaded_NoThumbnails: return layer.DoCityLoaded();
      case CreateCity: layer.DoCreateCity(); return true;
      case TemplateCityLoaded_NoThumbnails: return layer.DoTemplateCityLoaded();
      case TemplateCreateCity: layer.DoCreateRoomCity(); return true;
      case CC_Start_TextureCache:
        if (layer.DoStartTextureCache()) layer.SetApplicationState(16, false, false, 0);
        return true;
      case CC_Init3D:
      case CC_CreateTreeAndQuads:
      case CC_LoadThumbnails:
      case CC_Use3DResources:
      case CC_3DCheck:
      case CC_CreateWalkBys:
      case CC_ParticlePath:
      case CC_3DUserInterface:
        if (layer.DoCityBuildStep(code - CC_Init3D)) layer.SetApplicationState(17 + code - CC_Init3D, false, false, 0);
        return true;
      case CC_SetInCity_Delay: return layer.DoSetInCityDelay();
      case TimerInDelayUpdate: return layer.DoInDelayUpdate();
      case Vekra::EnterCity: layer.DoCityEntered(); return true;
      case StopLoading: return layer.DoStopLoading() && layer.DoFinishStopLoading();
      default: return true;
    }
  }
  std::vector<std::int32_t> codes;
};

// Every colour channel within `tolerance` of tests/fixtures/controller/<name>, but for at most
// `outliers` pixels (edges a rasteriser may place differently).
::testing::AssertionResult BuildMatchesReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                 int tolerance, std::size_t outliers) {
  const std::filesystem::path actual = ActualPicturePath(name);
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("controller/" + name).string(), &reference))
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  if (reference.width != image.width || reference.height != image.height)
    return ::testing::AssertionFailure() << "size differs from the reference";
  std::size_t off = 0;
  for (UINT y = 0; y < image.height; ++y)
    for (UINT x = 0; x < image.width; ++x)
      if (!ColorNear(PixelAt(image, x, y), PixelAt(reference, x, y), tolerance)) ++off;
  if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ (picture: " << actual << ")";
  return ::testing::AssertionSuccess();
}

class CityBuildGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    ResetCommandUrlState();
    ResetCityEntryState();
    // The frame finds the user's octree cell in this city's world, not in one an earlier test left.
    C3DWorld::DestroyInstance();
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->ClearQueue();
    CUniverse::GetInstance()->Clear();
    GetLoadingState() = CLoadingState();
    MainViewState = 0;
    InCity = false;
    // No key or button an earlier test left held, and no demo driving the view.
    plat::input::ResetInputState();
    RecorderMode = 0;

    UseSoftwareRasterizer();
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = SmallParameters(kBuildWidth, kBuildHeight);
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    std::filesystem::create_directories(program.path() / "textures");
    for (const BuildTexture& t : kBuildTextures) {
      plat::d3d8::RgbaImage image;
      image.width = image.height = 8;
      for (int i = 0; i < 64; ++i) image.pixels.insert(image.pixels.end(), {t.r, t.g, t.b, 255});
      ASSERT_TRUE(plat::d3d8::WritePng((program.path() / "textures" / t.name).string(), image));
    }
    CVekSettings& settings = *CVekSettings::GetInstance();
    settings.Reset();
    settings.SetValue(VS_GroundRed, 150);
    settings.SetValue(VS_GroundGreen, 150);
    settings.SetValue(VS_GroundBlue, 150);
    settings.SetValue(VS_GradFogBuildingsOnHeight, 0);
    settings.SetValue(VS_LoadAMapFile, 0);
    settings.SetValue(VS_LanguageLCID, 1);
    settings.SetText(VS_ProgramFolder, CString((program.path().wstring() + L"/").c_str()));
    SetTextureTempFolder(program.path().wstring().c_str());
    CStatsManager::GetInstance()->SetDataFolder(program.path().wstring());
    C3DWorld::GetInstance()->SetDevice(device);
    CMainController::GetInstance()->SetDevice(device);
    GetViewGlobals().aspectRatio = static_cast<float>(kBuildWidth) / kBuildHeight;

    ASSERT_TRUE(AddUniverseCity(31));
    vektest::TestCommLayerHost().pageRendererCount = [] { return 1; };
    InstallCitySceneLinks({[this]() -> C3DCity* { return city.get(); }, [this] { return device; }});
    CityBuildLinks.stepGraphics = [] { return static_cast<void*>(FakeWindow()); };
    FirstEntryRequest = false;
    CVekEventMgr::GetInstance()->SetEventProcessCallback(&dispatcher);
  }

  void TearDown() override {
    // The scene source reads this fixture's city: later tests must not reach it.
    InstallCitySceneLinks({});
    CVekEventMgr::GetInstance()->SetEventProcessCallback(nullptr);
    ResetCityEntryState();
    ResetCommandUrlState();
    ResetCommLayerProcessState();
    ResetControllerProcessState();
    CVekEventMgr::DestroyInstance();
    CHLEventsMgr::GetInstance()->ClearQueue();
    InCity = false;
    CMainController::GetInstance()->GetUserInterface().Reset();
    CMainController::GetInstance()->SetDevice(nullptr);
    city.reset();
    // The video quads' play thread reads the world's player: it ends first, as in the program.
    if (CVideoQuadManager::HasInstance()) CVideoQuadManager::DestroyInstance();
    // The entered city's frames made the interface manager; left alive, it would keep answering
    // the events of later tests (a groups window they open shows on the toolbar's tests).
    if (C3DInterfaceManager::HasInstance()) C3DInterfaceManager::DestroyInstance();
    C3DWorld::DestroyInstance();
    CSkinTable::GetInstance()->Clear();
    CStatsManager::DestroyInstance();
    CVekSettings::GetInstance()->Reset();
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
    plat::d3d8::SetBackendFactory({});
  }

  // A city the universe knows, entered one second after its load, with limits wide enough for
  // the fixture cities (the loaded description is checked against them).
  static CUniverseCity KnownCity(std::int32_t id) {
    CUniverseCity known;
    known.CityId = id;
    known.URL = L"http://cities.invalid/";
    known.PublicKey = L"key";
    known.CityEntryDelay = 1000;
    known.MaxQuads = known.MaxWindows = known.MaxSignages = known.MaxSceneries = known.MaxGateways = 1000;
    known.MaxCategories = 100;
    for (float* size : {&known.MaxWindowWidth, &known.MaxWindowHeight, &known.MaxSignageWidth, &known.MaxSignageHeight,
                        &known.MaxSceneryWidth, &known.MaxSceneryHeight, &known.MaxGatewayWidth,
                        &known.MaxGatewayHeight})
      *size = 1000.0f;
    known.MaxSkinWidth = known.MaxSkinHeight = 4096;
    known.MaxCityRefresh = 100000;
    known.MaxDistrictSize = known.MaxDistrictOverlap = known.MaxTourQuads = 1000.0f;
    return known;
  }
  static bool AddUniverseCity(std::int32_t id) { return CUniverse::GetInstance()->AddCity(KnownCity(id)); }

  // The city as the loader leaves it: the description read into it by the city's reader.
  void ReadFixtureCity() { ReadCity(vektest::FixturePath("city/description_small.xml").string()); }

  void ReadCity(const std::string& path) {
    // The city before goes first. Its stop wakes one worker of each kind and ends every worker
    // (the flags are shared): with the new city's workers beside its own, one stays asleep and
    // the stop waits out its 10 s for it.
    city.reset();
    city = std::make_unique<BuildCity>();
    RegisterCityXmlNameTables();
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(city.get());
    reader.SetReplyTarget(city.get(), &city->Replies());
    CVekXMLParser::SetDocumentReader(&reader);
    const bool parsed = CVekXMLParser::GetInstance()->ParseFile(CString(std::wstring(path.begin(), path.end()).c_str()));
    CVekXMLParser::SetDocumentReader(nullptr);
    reader.SetTargetObject(nullptr);
    reader.SetReplyTarget(nullptr, nullptr);
    ASSERT_TRUE(parsed);
  }

  void Run(float seconds, float step) {
    for (float t = 0.0f; t < seconds; t += step) {
      clock.AdvanceMs(static_cast<std::uint64_t>(step * 1000.0f));
      CVekEventMgr::GetInstance()->ProcessEvents(step);
    }
  }

  // A place read into the city is built again from a main view that shows no city yet.
  // The fixture city read, its load announced and run until the user is in it.
  void EnterFixtureCity() {
    ReadFixtureCity();
    CMainController::GetInstance()->DoResetUserState();
    CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
    Run(4.0f, 0.1f);
  }

  void BuildPlaceAgain() {
    dispatcher.codes.clear();
    MainViewState = 0;
    InCity = false;
    CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
    Run(4.0f, 0.1f);
  }

  bool Seen(std::int32_t code) const {
    return std::find(dispatcher.codes.begin(), dispatcher.codes.end(), code) != dispatcher.codes.end();
  }

  plat::ManualClock clock;
  plat::ScopedClock scopedClock{clock};
  BuildDispatcher dispatcher;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  vektest::TempDir program;
  std::unique_ptr<BuildCity> city;
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
};

TEST_F(CityBuildGlTest, TheLoadedCityIsBuiltEnteredAndDrawnByTheControllersFrame) {
  ReadFixtureCity();
  // As before every place: the per-visit state, which makes the particle system.
  CMainController::GetInstance()->DoResetUserState();
  CitySceneGlobals().startupSlowdown = 3;
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  Run(4.0f, 0.1f);
  ASSERT_EQ(MainViewState, 26) << "entered";
  EXPECT_EQ(CitySceneGlobals().startupSlowdown, 0) << "the resource step ended the start-up slow-down";
  EXPECT_TRUE(InCity);
  EXPECT_TRUE(ThreeDInterfaceCreated);
  EXPECT_FALSE(Seen(StopLoading));
  EXPECT_TRUE(FrameCapEnabled) << "the place load finished";
  EXPECT_EQ(FrameCap.waitStepCount, CFrameCapValues::kStepCount3D);

  // Step 0: the place name of the user's language, the viewpoint at the default start.
  EXPECT_EQ(CMainController::GetInstance()->GetPlaceName(), CString(L"Harbour"));
  EXPECT_FLOAT_EQ(UserEye.x, 1.0f);
  EXPECT_FLOAT_EQ(UserEye.z, 1.0f);
  // Step 1: the octree over the quads' box (every corner counts), one unit
  // wider and from the ground to one above the top; both quads of the description are in the scene.
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  ASSERT_NE(tree.GetRoot(), nullptr);
  const float* bounds = tree.GetRoot()->bounds;
  EXPECT_FLOAT_EQ(bounds[0], -1.0f);
  EXPECT_FLOAT_EQ(bounds[1], 0.0f);
  EXPECT_FLOAT_EQ(bounds[3], 3.0f);
  EXPECT_FLOAT_EQ(bounds[4], 3.0f);
  EXPECT_EQ(tree.m_depthLimit, 4u);
  EXPECT_GT(tree.m_leafCount, 0u);
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(CitySceneLayers::kQuads), 2u);
  EXPECT_NE(city->FindQuadScene(5), nullptr);
  // Step 4: the far plane comes from the finished scene.
  EXPECT_GT(city->outerVisibility(), 3.0f);
  // Step 5: the fixture's quads name no outward side, so they get no walk-by zone; step 6: the
  // route particles are in the first route layer.
  EXPECT_TRUE(CityWalkByZones().zones.empty());
  EXPECT_NE(CMainController::GetInstance()->GetRouteRenderItem(0), 0u);
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(RouteParticleLayers::kFirst), 1u);

  // The controller's frame runs the city's page pipeline (which takes the changed-quads flag)
  // and draws the scene, from a place inside the city in front of the wall.
  CMainController& controller = *CMainController::GetInstance();
  CVector3 eye, target;
  ASSERT_TRUE(controller.GetQuadViewPoint(5, true, &eye, &target)) << "the quad map reaches the controller";
  // Through the controller's own road, so a placement the entry left pending cannot undo it.
  controller.SetUserTarget(CVector3(-0.9f, 0.5f, -0.9f), CVector3(0.6f, 0.35f, 0.0f));
  // A content change that moves no window, read as the loader reads one: its end marks the
  // changed quads for the city's next frame.
  CCityDocumentReader& reader = GetCityDocumentReader();
  reader.SetTargetObject(city.get());
  reader.SetReplyTarget(city.get(), &city->Replies());
  CVekXMLParser::SetDocumentReader(&reader);
  ASSERT_TRUE(city->ParseResourceXml(R"(<?xml version="1.0"?><ContentChange ContentListTimestamp="0" Timestamp="1"/>)", 9));
  ASSERT_TRUE(city->WaitForReplyParse(std::chrono::seconds(10)));
  CVekXMLParser::SetDocumentReader(nullptr);
  reader.SetTargetObject(nullptr);
  reader.SetReplyTarget(nullptr, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    clock.AdvanceMs(60);
    // As while a load holds the frame: no idle wait, and the page textures are updated this frame
    // (the controller's frame timers may carry the clock of an earlier test).
    controller.SetLoadingLock(true);
    ASSERT_EQ(controller.DoFrameMove(), S_OK);
    ASSERT_EQ(controller.DoRender(), S_OK);
  }
  EXPECT_FALSE(TakeContentChangeParsed()) << "the city's FrameMove ran";
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  plat::d3d8::RgbaImage image;
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
  ASSERT_EQ(image.width, kBuildWidth);
  ASSERT_EQ(image.height, kBuildHeight);
  EXPECT_TRUE(BuildMatchesReference(image, "city_build_entered.png", 12, kBuildWidth * 4));
  EXPECT_TRUE(answers->Boxes().empty());
}

// The sample city entered with nothing but its own start: the user stands at the start quad
// looking across the court, and the controller's frames (which take the viewpoint back from the
// world camera) draw the far wall's quads in the middle of the view, not sky or bare ground.
TEST_F(CityBuildGlTest, TheSampleCityShowsItsFarWallFromTheStart) {
  ASSERT_TRUE(AddUniverseCity(1000));
  // The program's view settings (the fixture's reset leaves them 0: no view wedge at all).
  CVekSettings::GetInstance()->SetValue(VS_FOV, 45.0f);
  CVekSettings::GetInstance()->SetValue(VS_DistanceOffQuads, 0.2f);
  // Never stored, so always 1 in the program: quads are culled clockwise.
  CVekSettings::GetInstance()->SetValue(VS_LoadAMapFile, 1.0f);
  ReadCity((vektest::SourceDir() / "data" / "sample" / "city" / "sample_city.xml").string());
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  Run(4.0f, 0.1f);
  ASSERT_EQ(MainViewState, 26) << "entered";
  // In front of the start quad (south wall, z = 0), looking north along +z.
  EXPECT_NEAR(UserEye.x, 0.0f, 0.01f);
  EXPECT_GT(UserEye.z, 0.0f);
  EXPECT_LT(UserEye.z, 1.0f);
  EXPECT_NEAR(ViewDirection.z, 1.0f, 0.01f);
  // Step 5: each of the court's 64 quads stands on the ground or above it with its outward side
  // named; the start position lies in the walk-by zone of the start quad.
  const CWalkByZones& zones = CityWalkByZones();
  EXPECT_FALSE(zones.zones.empty());
  EXPECT_FALSE(zones.leafQuads.empty());
  const std::int32_t startQuad = city->Data().defaultQuadId;
  ASSERT_EQ(zones.zones.count(startQuad), 1u);
  EXPECT_TRUE(IsInWalkByZone(zones.zones.at(startQuad), UserEye));
  CMainController& controller = *CMainController::GetInstance();
  for (int frame = 0; frame < 3; ++frame) {
    clock.AdvanceMs(60);
    controller.SetLoadingLock(true);
    ASSERT_EQ(controller.DoFrameMove(), S_OK);
    ASSERT_EQ(controller.DoRender(), S_OK);
  }
  const C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  EXPECT_NEAR(camera.m_eye.z, UserEye.z, 0.01f) << "the camera holds the start";
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  plat::d3d8::RgbaImage image;
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
  (void)plat::d3d8::WritePng(ActualPicturePath("sample_city_start.png").string(), image);
  // The grid quad (not loaded yet) lies left of the middle at eye height, the split quad right.
  const auto left = PixelAt(image, kBuildWidth / 4, kBuildHeight / 2 + 20);
  const auto right = PixelAt(image, kBuildWidth * 3 / 4, kBuildHeight / 2 + 20);
  const auto ground = PixelAt(image, kBuildWidth / 2, kBuildHeight - 2);
  EXPECT_TRUE(ColorNear(ground, {150, 150, 150, 255}, 12)) << "the ground below";
  for (const auto& pixel : {left, right}) {
    EXPECT_FALSE(ColorNear(pixel, ground, 12)) << "a quad, not the ground, at eye height";
    EXPECT_FALSE(ColorNear(pixel, PixelAt(image, kBuildWidth / 2, 1), 12)) << "a quad, not the sky";
  }
  EXPECT_TRUE(answers->Boxes().empty());
}

// The room models of step 3, counted with what they were given.
struct StepRoomModels {
  static inline int count = 0;
  static inline int number = 0;
  static inline void* scene = nullptr;
  StepRoomModels() {
    CObject3DInfo room;
    room.objectKeyId = 3;
    CurrentVillage().AddRoomObject(room);
    count = number = 0;
    scene = nullptr;
    SetRoomModelHooks({[](int n, const CString&, void*, void* s) {
      ++count;
      number = n;
      scene = s;
      return boost::shared_ptr<CRoomModel>();
    }});
  }
  ~StepRoomModels() {
    SetRoomModelHooks({});
    CurrentVillage().Clear();
  }
};

// Steps 2 and 3: the thumbnails cached for the city come onto its items from the cache folder,
// and the village's rooms get their models with the world's render list.
TEST_F(CityBuildGlTest, TheBuildReadsTheCachedThumbnailsAndMakesTheRoomModels) {
  ReadFixtureCity();
  vektest::TempDir cache;
  {
    // A blue 64 x 32 picture for the fixture's only item, in the city's primary cache file.
    plat::image::Picture picture;
    picture.width = 64;
    picture.height = 32;
    for (UINT i = 0; i < picture.width * picture.height; ++i) picture.bgra.insert(picture.bgra.end(), {255, 0, 0, 255});
    std::vector<BYTE> png;
    ASSERT_EQ(plat::image::Encode(picture, plat::image::Format::Png, {}, &png), plat::image::Error::None);
    thumbtest::FakeThumbnailTextures written;
    written.images[70].assign(png.begin(), png.end());
    ASSERT_TRUE(WriteThumbnailFile(written, ThumbnailFilePath(cache.path().wstring(), 31, kThumbnailPrimaryExt), 9));
  }
  CVekSettings::GetInstance()->SetText(VS_CacheFolder, CString(cache.path().wstring().c_str()));
  EXPECT_EQ(thumbtest::ItemFlags(70) & kItemFlagHasThumbnail, 0u);
  StepRoomModels rooms;
  // The thumbnails' manager is found as the program's world start-up leaves it.
  SetMaterialManagerMap(&C3DWorld::GetInstance()->GetMaterialManagers());
  CMainController::GetInstance()->DoResetUserState();
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  Run(4.0f, 0.1f);
  ASSERT_EQ(MainViewState, 26) << "entered";
  EXPECT_EQ(city->ThumbnailCache().CityId(), 31);
  EXPECT_EQ(thumbtest::ItemFlags(70) & kItemFlagHasThumbnail, kItemFlagHasThumbnail);
  EXPECT_TRUE(city->ThumbnailTextures().Has(70));
  EXPECT_EQ(StepRoomModels::count, 1);
  EXPECT_EQ(StepRoomModels::number, kRoomModelNumber);
  EXPECT_EQ(StepRoomModels::scene, &C3DWorld::GetInstance()->GetRenderQueue());
  EXPECT_TRUE(answers->Boxes().empty());
  EXPECT_EQ(PublishedThumbnailBudget().load(),
            C3DCity::ThumbnailBudgetForLevel(CMainController::GetInstance()->GetLevels().graphicsLevel))
      << "the thumbnail step sets the city's budget";

  // Leaving the place writes what the quads showed back to the city's cache (the second file,
  // which then replaces the first).
  const std::filesystem::path file = ThumbnailFilePath(cache.path().wstring(), 31, kThumbnailAlternateExt);
  ASSERT_FALSE(std::filesystem::exists(file));
  CMainController::GetInstance()->DoLeavePlace(true);
  std::ifstream saved(file, std::ios::binary);
  ASSERT_TRUE(saved) << "saved on leaving";
  std::array<BYTE, kThumbnailHeaderBytes> header{};
  ASSERT_TRUE(saved.read(reinterpret_cast<char*>(header.data()), header.size()));
  EXPECT_EQ(DecodeThumbnailHeader(header.data()).recordCount, 1u);
}

// Leaving the built place for the next one sends the visit's end and takes the scene down: the
// octree, the city's render layers, the route particles, the walk-by zones; the view closing
// sends nothing.
TEST_F(CityBuildGlTest, LeavingThePlaceSendsTheVisitEndAndTakesTheSceneDown) {
  CMainController& controller = *CMainController::GetInstance();
  EnterFixtureCity();
  ASSERT_EQ(MainViewState, 26) << "entered";
  ASSERT_TRUE(InCity);
  // The visit-end records queued since the last count.
  CStatsManager::GetInstance()->SetEnabledEvents({32});
  const auto visitEnds = [] {
    std::vector<BYTE> bytes;
    int count = 0;
    if (CStatsManager::GetInstance()->Harvest(1, bytes))
      for (const auto& record : eventstest::UnpackEnvelopes(bytes)) count += record && record->Tag() == 32 ? 1 : 0;
    return count;
  };
  (void)visitEnds();
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  city->SetWalkMapUsable(true);
  ASSERT_FALSE(GetCityTour().CityTourQuadMap.empty()) << "the fixture has a tour";
  ASSERT_TRUE(TourAvailable());
  controller.DoLeavePlace(true);
  EXPECT_EQ(visitEnds(), 0) << "the view closes: no statistics";
  EXPECT_FALSE(city->IsWalkMapUsable()) << "the walk map goes with the place";
  EXPECT_FALSE(ThreeDInterfaceCreated);
  EXPECT_EQ(C3DWorld::GetInstance()->GetOctree().GetRoot(), nullptr);
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(CitySceneLayers::kQuads), 0u);
  EXPECT_EQ(controller.GetRouteRenderItem(0), 0u);
  EXPECT_TRUE(CityWalkByZones().zones.empty());
  // The next place is read into the same city: nothing of this one stays in its description.
  EXPECT_TRUE(city->GetQuads().empty());
  EXPECT_TRUE(city->GetTourQuads().empty());
  EXPECT_TRUE(GetCityTour().CityTourQuadMap.empty());
  EXPECT_EQ(GetCityTour().TourName, nullptr);
  EXPECT_FALSE(TourAvailable()) << "Go > Take a tour is no longer offered";

  // Read and built again, then left for another place (as the layer does before the next request).
  ReadFixtureCity();
  BuildPlaceAgain();
  ASSERT_EQ(MainViewState, 26) << "entered again";
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(CitySceneLayers::kQuads), 2u);
  // Entering the city again enabled its own statistics.
  CStatsManager::GetInstance()->SetEnabledEvents({32});
  g_interfaceCommunicationLayer->DoPrepareForNewLoad(false);
  EXPECT_EQ(visitEnds(), 1);
  EXPECT_FALSE(InCity);
  EXPECT_EQ(C3DWorld::GetInstance()->GetOctree().GetRoot(), nullptr);
}

// The universe names the statistics each city wants (its CityStat types): entering the city
// leaves only those built; a city with other types, entered next, switches to its own.
TEST_F(CityBuildGlTest, EnteringACityEnablesTheStatisticsItsUniverseEntryNames) {
  struct Case {
    std::vector<std::int32_t> types;
    std::vector<LONG> enabled, disabled;
  };
  const Case cases[] = {
      {{45, 46}, {45, 46}, {74, 18, 52}},
      {{74, 52}, {74, 52}, {45, 46, 18}},
  };
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  for (const Case& c : cases) {
    CUniverse::GetInstance()->Clear();
    CUniverseCity known = KnownCity(31);
    for (std::int32_t type : c.types) known.AddObjectType(type);
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(known));
    ReadFixtureCity();
    CMainController::GetInstance()->DoResetUserState();
    BuildPlaceAgain();
    ASSERT_EQ(MainViewState, 26) << "entered";
    CStatsManager* stats = CStatsManager::GetInstance();
    for (LONG tag : c.enabled) EXPECT_TRUE(stats->IsEventEnabled(tag)) << tag;
    for (LONG tag : c.disabled) EXPECT_FALSE(stats->IsEventEnabled(tag)) << tag;
    CMainController::GetInstance()->DoLeavePlace(true);
  }
}

// Entering a place starts the statistics visit: its first record describes the machine and the
// device, and the place's EnterCity that follows is stamped on the visit's own clock.
TEST_F(CityBuildGlTest, EnteringACityStartsTheStatisticsVisitWithTheMachine) {
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CUniverse::GetInstance()->Clear();
  CUniverseCity known = KnownCity(31);
  for (std::int32_t type : {18, 45}) known.AddObjectType(type);
  ASSERT_TRUE(CUniverse::GetInstance()->AddCity(known));
  CSystemInfo& system = *CSystemInfo::GetInstance();
  system.processorVendor = L"GenuineTest";
  system.processorName = L"Test CPU";
  system.processorMHz = 2400.5f;
  system.freeSpaceKB = 0x100000005ull;  // sent as its low 32 bits
  GetSystemInfoValues().videoMemoryKB = 65536;
  GetSystemInfoValues().totalPhysicalKB = 524288;
  CMainController& controller = *CMainController::GetInstance();
  controller.GetCaps().maxTextureWidth = 2048;
  controller.GetCaps().maxTextureHeight = 1024;
  controller.GetCaps().textureFilters = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  controller.GetCaps().compressedFormats = {1, 0, 0, 0, 0};
  std::vector<BYTE> bytes;
  (void)CStatsManager::GetInstance()->Harvest(1, bytes);  // what earlier tests left
  const LONGLONG before = plat::ProcessClock();

  ReadFixtureCity();
  controller.DoResetUserState();
  BuildPlaceAgain();
  ASSERT_EQ(MainViewState, 26) << "entered";

  bytes.clear();
  ASSERT_TRUE(CStatsManager::GetInstance()->Harvest(1, bytes));
  std::vector<std::int32_t> tags;
  const VisitStart* start = nullptr;
  const Event* enter = nullptr;
  const auto records = eventstest::UnpackEnvelopes(bytes);
  for (const auto& record : records) {
    if (!record || record->Tag() == 49) continue;
    tags.push_back(record->Tag());
    if (record->Tag() == 18) start = static_cast<const VisitStart*>(record.get());
    if (record->Tag() == 45) enter = static_cast<const Event*>(record.get());
  }
  ASSERT_EQ(tags, (std::vector<std::int32_t>{18, 45}));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->time, 0);
  EXPECT_EQ(start->startValue, 31);
  EXPECT_EQ(start->cpuMHz, 2400);
  EXPECT_EQ(start->freeDiskKB, 5);
  EXPECT_EQ(start->videoMemoryKB, 65536);
  EXPECT_EQ(start->pageFileKB, 524288);
  EXPECT_EQ(start->processorVendor, "GenuineTest");
  EXPECT_EQ(start->maxTextureWidth, 2048);
  EXPECT_EQ(start->maxTextureHeight, 1024);
  EXPECT_EQ(start->filterCaps, 0x1 | 0x200 | 0x400);
  EXPECT_NE(start->displayText.find(" |"), std::string::npos) << start->displayText;
  // Stamped from the visit's start, not from the program's.
  ASSERT_NE(enter, nullptr);
  EXPECT_LE(enter->time, plat::ProcessClock() - before);
  CMainController::GetInstance()->DoLeavePlace(true);
}

// The movement buttons come from textures 32 to 37 of material manager 0, sized by them and placed
// on the back buffer; a row without its texture has no button; a rebuild keeps the panels the
// render list still holds and replaces one it lost; the reset takes them all out.
TEST_F(CityBuildGlTest, TheMovementButtonsAreBuiltFromTheirTexturesOnTheBackBuffer) {
  C3DMaterialManagerMap& managers = C3DWorld::GetInstance()->GetMaterialManagers();
  managers.AddManager(0);
  C3DMaterialManager& materials = *managers.GetManager(0);
  for (std::uint32_t id : {32u, 33u, 34u, 35u, 36u}) {  // no 37
    C3DMaterial* texture = materials.CreateWithId(id);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->CreateTexture(device, id == 35 ? 32 : 16, 8, D3DFMT_A8R8G8B8, true), D3D_OK);
    // The turn-left button is red, the others green (X1R5G5B5 source).
    const std::vector<WORD> pixels(32 * 8, id == 32 ? 0x7C00 : 0x03E0);
    ASSERT_EQ(texture->CopyPixels(device, reinterpret_cast<const BYTE*>(pixels.data()), 32 * sizeof(WORD), 32, 8, 32,
                                  8, 0, 0),
              D3D_OK);
  }
  CMainController& controller = *CMainController::GetInstance();
  CUserInterface& buttons = controller.GetUserInterface();
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  controller.DoCreateUserInterfacePanels();
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kFirst), 4u);
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kSecond), 1u);
  EXPECT_EQ(buttons.width, float(kBuildWidth));
  EXPECT_EQ(buttons.height, float(kBuildHeight));
  // Right edge, centred; step back at the bottom centre with its own width.
  EXPECT_EQ(buttons.GetRow(1).x, float(kBuildWidth - 16));
  EXPECT_EQ(buttons.GetRow(1).y, float(kBuildHeight / 2 - 4));
  EXPECT_EQ(buttons.GetRow(3).x, float(kBuildWidth / 2 - 16));
  EXPECT_EQ(buttons.GetRow(3).w, 32.0f);
  EXPECT_FALSE(buttons.GetRow(5).panel) << "no texture, no button";
  ASSERT_TRUE(buttons.GetRow(4).panel);
  EXPECT_FALSE(buttons.GetRow(4).panel->m_shown) << "the lower turn buttons start hidden";
  EXPECT_TRUE(buttons.GetRow(0).panel->m_shown);
  // Drawn by the render list: red at the left edge's middle, green at the top centre, black between.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(queue.Render(device), S_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  plat::d3d8::RgbaImage image;
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
  (void)plat::d3d8::WritePng(ActualPicturePath("movement_buttons.png").string(), image);
  const auto red = PixelAt(image, 6, kBuildHeight / 2);
  const auto green = PixelAt(image, kBuildWidth / 2, 3);
  const auto between = PixelAt(image, kBuildWidth / 4, kBuildHeight / 2);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.g, 40);
  EXPECT_GT(green.g, 200);
  EXPECT_LT(green.r, 40);
  EXPECT_LT(between.r + between.g + between.b, 30);

  const C3DInterfacePanel* kept = buttons.GetRow(0).panel.get();
  const auto lost = buttons.GetRow(2).panel;
  ASSERT_TRUE(queue.RemoveItem(lost->GetQueueId(), lost->GetQueueKey()));
  controller.DoCreateUserInterfacePanels();
  EXPECT_EQ(buttons.GetRow(0).panel.get(), kept);
  EXPECT_NE(buttons.GetRow(2).panel, lost);
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kFirst), 4u) << "nothing added twice";
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kSecond), 1u);
  // Losing the focus ends a running slide where it was going.
  C3DInterfacePanel& sliding = *buttons.GetRow(0).panel;
  sliding.StartMove(1.0f, 40.0f, 50.0f, false);
  ASSERT_GT(sliding.m_moveDuration, 0.0f);
  FinishUserInterfacePanelAnimations();
  EXPECT_EQ(sliding.m_moveDuration, 0.0f);
  EXPECT_EQ(sliding.m_centre.x, 40.0f);
  EXPECT_EQ(sliding.m_centre.y, 50.0f);
  // Entering the city shows them again (the build hid them), unless the setting turns them off.
  const float setting = CVekSettings::GetInstance()->GetValue(VS_Show3DMovementButtons);
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 1.0f);
  ShowMovementButtons(false);
  EXPECT_FALSE(buttons.GetRow(0).panel->m_shown);
  ShowMovementButtons(true);
  EXPECT_TRUE(buttons.GetRow(0).panel->m_shown);
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, 0.0f);
  ShowMovementButtons(true);
  EXPECT_FALSE(buttons.GetRow(0).panel->m_shown);
  CVekSettings::GetInstance()->SetValue(VS_Show3DMovementButtons, setting);

  buttons.Reset();
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kFirst), 0u);
  EXPECT_EQ(queue.GetLayerItemCount(UserInterfaceLayers::kSecond), 0u);
  EXPECT_FALSE(buttons.GetRow(0).panel);
  // What the last draw bound stays with the device, which each of them holds in turn.
  for (DWORD stage = 0; stage < 8; ++stage) (void)device->SetTexture(stage, nullptr);
  (void)device->SetStreamSource(0, nullptr, 0);
  (void)device->SetIndices(nullptr, 0);
}

// The fixture's quads span x 0..2, z 0 and heights 0..2. A walk map widening by 2 (x, z) and 3
// (height) gives a box 6 x 4 x 5: 16 levels of 0.375, so trunc(10.67 × 16) = 170 grid cells.
TEST_F(CityBuildGlTest, TheTreeStepTakesTheWalkMapsMarginsAndGivesUpAMapWithTooFewCells) {
  struct Case {
    std::uint32_t cells;
    bool keptUsable;
  };
  for (const Case& c : {Case{170, true}, Case{169, false}}) {
    SCOPED_TRACE(c.cells);
    ReadFixtureCity();
    std::vector<BYTE> blob;
    for (std::uint32_t value : {10100u, c.cells, 1u, 2u, 3u, 0u, 0u})
      for (int b = 0; b < 4; ++b) blob.push_back(static_cast<BYTE>(value >> (8 * b)));
    blob.resize(blob.size() + c.cells, 0xFF);
    ASSERT_TRUE(city->LoadWalkMap(blob.data(), blob.size()));
    ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(0));
    ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(1));
    const float* bounds = C3DWorld::GetInstance()->GetOctree().GetRoot()->bounds;
    EXPECT_FLOAT_EQ(bounds[0], -2.0f);
    EXPECT_FLOAT_EQ(bounds[2], -2.0f);
    EXPECT_FLOAT_EQ(bounds[3], 4.0f);
    EXPECT_FLOAT_EQ(bounds[4], 5.0f);
    EXPECT_FLOAT_EQ(bounds[5], 2.0f);
    EXPECT_EQ(city->IsWalkMapUsable(), c.keptUsable);
    city->ReleaseWalkMap();
  }
  // Without a walk map the margins are one unit.
  ReadFixtureCity();
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(0));
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(1));
  EXPECT_FLOAT_EQ(C3DWorld::GetInstance()->GetOctree().GetRoot()->bounds[0], -1.0f);
  EXPECT_FLOAT_EQ(C3DWorld::GetInstance()->GetOctree().GetRoot()->bounds[4], 3.0f);
}

// The tree step makes the tree's leaves the cells of the walk-map grid: the fixture's box is 4 wide
// (16 leaves of 0.25 a side in x), so the viewer's cell key is floor(z / 0.25) × 256 +
// floor(x / 0.25) of the centre of the leaf that holds it.
TEST_F(CityBuildGlTest, TheTreeStepKeysTheViewersCellByTheTreesLeaves) {
  InstallVisibilityTableInOctree();
  ReadFixtureCity();
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(0));
  ASSERT_TRUE(g_interfaceCommunicationLayer->DoCityBuildStep(1));
  C3DOctree& tree = C3DWorld::GetInstance()->GetOctree();
  struct Case {
    D3DXVECTOR3 at;
    std::int32_t key;
  };
  // Leaf centres (-0.875, -0.9375) and (2.625, 0.5625).
  for (const Case& c : {Case{{-0.9f, 0.5f, -0.95f}, -4 * 256 - 4}, Case{{2.6f, 0.5f, 0.55f}, 2 * 256 + 10}}) {
    tree.LocateViewer(c.at);
    EXPECT_NE(tree.m_currentLeaf, 0u);
    EXPECT_EQ(tree.m_currentCellKey, c.key) << c.at.x << ", " << c.at.z;
  }
  SetGridCellSize(0.0f);
}

// The controller's frame hands the statistics the grid cell of the tree leaf in front of the
// viewer, which the page-generation and selection records report.
TEST_F(CityBuildGlTest, TheFrameGivesTheStatisticsTheViewersGridCell) {
  InstallVisibilityTableInOctree();
  // The program's value (the fixture's reset leaves it 0).
  CVekSettings::GetInstance()->SetValue(VS_DistanceOffQuads, 0.2f);
  EnterFixtureCity();
  ASSERT_EQ(MainViewState, 26) << "entered";
  CMainController& controller = *CMainController::GetInstance();
  const C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  struct Case {
    CVector3 eye;
    std::int32_t key;
  };
  // Looking along +x, the view step locates the point 0.199 ahead (the setting's 0.2 less
  // 0.001): x -0.701 and 2.599 lie in the leaves centred at -0.625 and 2.625.
  for (const Case& c : {Case{{-0.9f, 0.5f, -0.95f}, -4 * 256 - 3}, Case{{2.4f, 0.5f, 0.55f}, 2 * 256 + 10}}) {
    controller.SetUserTarget(c.eye, CVector3(c.eye.x + 1.0f, c.eye.y, c.eye.z));
    bool there = false;
    for (int frame = 0; frame < 100 && !there; ++frame) {
      clock.AdvanceMs(60);
      controller.SetLoadingLock(true);
      ASSERT_EQ(controller.DoFrameMove(), S_OK);
      ASSERT_EQ(controller.DoRender(), S_OK);
      there = std::fabs(camera.m_eye.x - c.eye.x) < 0.001f && std::fabs(camera.m_eye.z - c.eye.z) < 0.001f &&
              camera.m_direction.x > 0.99f;
    }
    ASSERT_TRUE(there) << "the camera reached " << c.eye.x << ", " << c.eye.z;
    std::scoped_lock guard(CStatsManager::GetInstance()->State().lock);
    EXPECT_EQ(CStatsManager::GetInstance()->State().gridLeaf, c.key) << c.eye.x << ", " << c.eye.z;
  }
  CMainController::GetInstance()->DoLeavePlace(true);
  SetGridCellSize(0.0f);
}

// Each place's build hands the statistics the place before it, which the entry record reports:
// its city id and, for a room, the room's owner and name; a room without a name is "Room".
TEST_F(CityBuildGlTest, EnteringAPlaceReportsThePlaceBeforeIt) {
  struct Visit {
    std::int32_t cityId;
    bool room;
    std::uint64_t owner;
    const wchar_t* roomName;
    // The entry record.
    LONG previousCity;
    LONGLONG previousOwner;
    std::string previousName;
  };
  const Visit visits[] = {
      {32, false, 0, L"", 0, 0, ""},
      {31, true, 77, L"", 32, 0, ""},
      {31, true, 5000000000, L"Den", 31, 77, "Room"},
      {32, false, 0, L"", 31, 5000000000, "Den"},
  };
  CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 0);
  CUniverse::GetInstance()->Clear();
  for (std::int32_t id : {31, 32}) {
    CUniverseCity known = KnownCity(id);
    known.AddObjectType(45);  // EnterCity, and ExitCity, which ends a visit's record
    known.AddObjectType(46);
    ASSERT_TRUE(CUniverse::GetInstance()->AddCity(known));
  }
  CStatsManager* stats = CStatsManager::GetInstance();
  CMainController& controller = *CMainController::GetInstance();
  for (const Visit& visit : visits) {
    SCOPED_TRACE(testing::Message() << "city " << visit.cityId << (visit.room ? " room" : ""));
    ReadFixtureCity();
    city->Data().cityId = visit.cityId;
    CVillage& village = CurrentVillage();
    village.m_uid = visit.owner;
    village.m_displayName = visit.roomName;
    RoomMode = false;
    controller.DoResetUserState();
    dispatcher.codes.clear();
    MainViewState = 0;
    InCity = false;
    CVekEventMgr::GetInstance()->PostEvent(visit.room ? TemplateCityLoaded_NoThumbnails : CityLoaded_NoThumbnails,
                                           false, 0, 0, VEK_LIST_BOTH);
    Run(4.0f, 0.1f);
    ASSERT_EQ(MainViewState, 26) << "entered";
    if (visit.room) {
      const std::wstring name = *visit.roomName ? visit.roomName : L"Room";
      EXPECT_EQ(controller.GetPlaceName().str(), name);
      EXPECT_EQ(village.m_displayName.str(), name) << "the room keeps the name it is shown by";
    }
    std::vector<BYTE> bytes;
    ASSERT_TRUE(stats->Harvest(visit.cityId, bytes));
    std::vector<const ::EnterCity*> entries;
    const auto records = eventstest::UnpackEnvelopes(bytes);
    for (const auto& record : records)
      if (const auto* entry = dynamic_cast<const ::EnterCity*>(record.get())) entries.push_back(entry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->previousCity, visit.previousCity);
    EXPECT_EQ(entries[0]->previousPlace, visit.previousOwner);
    EXPECT_EQ(entries[0]->previousPlaceName, visit.previousName);
    stats->AddExitCity({});
    controller.DoLeavePlace(true);
  }
}

TEST_F(CityBuildGlTest, ACityWithoutQuadsStopsAtTheFirstStep) {
  city = std::make_unique<BuildCity>();
  CVekEventMgr::GetInstance()->PostEvent(CityLoaded_NoThumbnails, false, 0, 0, VEK_LIST_BOTH);
  Run(1.0f, 0.1f);
  EXPECT_TRUE(Seen(StopLoading));
  EXPECT_FALSE(Seen(CC_CreateTreeAndQuads));
  EXPECT_NE(MainViewState, 26);
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(CitySceneLayers::kQuads), 0u);
}

}  // namespace
