// The city scene built headless on the software rasteriser: the layers, flags and materials of a
// fixture city of twelve quads, the description values the build applies, the clip planes, the
// missing-file boxes and a picture of the court from a fixed camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "city/city3d.h"
#include "city/city_workers.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "city/xml_name_tables.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "platform/gdi/wingdi.h"
#include "events/stats_manager.h"
#include "platform/ui/answerer.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

constexpr UINT kSceneWidth = 1020;
constexpr UINT kSceneHeight = 570;

class SceneCity : public C3DCity {
public:
  explicit SceneCity(CPageSlotTable::RequestPage request = [](CSkinInfo&, int, int, BYTE) { return false; })
      : C3DCity(2, std::move(request)) {}
};

// One colour per standard texture the fixture city shows.
struct SceneTexture {
  const char* name;
  BYTE r, g, b, a;
};
constexpr SceneTexture kSceneTextures[] = {
    {"black.dds", 0, 0, 0, 255},           {"sysNotLoaded.png", 200, 40, 40, 255},
    {"sysNoContent.png", 40, 40, 200, 255}, {"sysBlank.dds", 128, 128, 128, 255},
    {"sysSubwayfront.jpg", 40, 160, 40, 255}, {"sysParticle.tga", 255, 255, 255, 128},
    {"city1.png", 230, 200, 40, 255},
};

bool WriteSceneTexture(const std::filesystem::path& path, const SceneTexture& t) {
  plat::d3d8::RgbaImage image;
  image.width = image.height = 8;
  for (int i = 0; i < 64; ++i) image.pixels.insert(image.pixels.end(), {t.r, t.g, t.b, t.a});
  // The texture loader reads a file by its content; PNG bytes stand for every format here.
  return plat::d3d8::WritePng(path.string(), image);
}

class CitySceneGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseSoftwareRasterizer();
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = SmallParameters(kSceneWidth, kSceneHeight);
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    std::filesystem::create_directories(program.path() / "textures");
    for (const SceneTexture& t : kSceneTextures) ASSERT_TRUE(WriteSceneTexture(program.path() / "textures" / t.name, t));
    CVekSettings& settings = *CVekSettings::GetInstance();
    savedFolder = settings.GetText(VS_ProgramFolder);
    for (int index : kSceneSettings) saved.emplace_back(index, settings.GetValue(index));
    // The program's defaults, but the quads are seen from their front without a map file.
    settings.SetValue(VS_GroundRed, 150);
    settings.SetValue(VS_GroundGreen, 150);
    settings.SetValue(VS_GroundBlue, 150);
    settings.SetValue(VS_CameraHeight, 0.32f);
    settings.SetValue(VS_GradFogBuildingsOnHeight, 0);
    settings.SetValue(VS_Xs, 2);
    settings.SetText(VS_ProgramFolder, CString((program.path().wstring() + L"/").c_str()));
    settings.SetValue(VS_LoadAMapFile, 0);
    SetTextureTempFolder(program.path().wstring().c_str());
    CStatsManager::GetInstance()->SetDataFolder(program.path().wstring());
    C3DWorld::GetInstance()->SetDevice(device);
    C3DWorld::GetInstance()->GetOctree().Create(-10, 10, -1, 5, -10, 10);
  }

  void TearDown() override {
    city.reset();
    C3DWorld::DestroyInstance();
    CSkinTable::GetInstance()->Clear();
    {
      CSingleLock lock(&ItemLock(), TRUE);
      CGenerateQuadPool::GetInstance()->Clear();
    }
    CStatsManager::DestroyInstance();
    CVekSettings& settings = *CVekSettings::GetInstance();
    settings.SetText(VS_ProgramFolder, savedFolder);
    for (const auto& [index, value] : saved) settings.SetValue(index, value);
    CitySceneGlobals().windowQuads.clear();
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
    plat::d3d8::SetBackendFactory({});
  }

  // A wall quad facing -z at depth z, from x0 to x1 and y0 to y1.
  CCityQuad* Wall(int id, float x0, float x1, float y0, float y1, float z) {
    CCityQuad* quad = city->GetOrCreateQuad(id);
    city->SetQuadTopLeft(x0, y1, z);
    city->SetQuadTopRight(x1, y1, z);
    city->SetQuadBottomLeft(x0, y0, z);
    city->SetQuadBottomRight(x1, y0, z);
    city->SetQuadNormal(0, 0, -1);
    // Wrapping coordinates, so that only the exact-window quad is clamped.
    city->SetQuadTextureWindow(1, 0, 0, 1);
    return quad;
  }

  // Twelve quads: a back wall of three pages (one with a skin and an address), two side walls of
  // three, a gateway with a label, a scenery quad of flag 0x8 centred at 1.0 and a window with
  // the exact coordinates.
  void BuildFixtureCity() {
    city = request ? std::make_unique<SceneCity>(request) : std::make_unique<SceneCity>();
    CSkinInfo& skin = CSkinTable::GetInstance()->Add(5);
    skin.url = L"http://pages.invalid/grid.html";
    Wall(1, -1.5f, -0.5f, 0, 1, 3);
    city->SetQuadSkin(5);
    Wall(2, -0.5f, 0.5f, 0, 1, 3);
    Wall(3, 0.5f, 1.5f, 0, 1, 3);
    for (int i = 0; i < 3; ++i) {
      // Left wall (x = -1.5, facing +x) and right wall (x = 1.5, facing -x).
      const float z0 = static_cast<float>(i), z1 = z0 + 1;
      city->GetOrCreateQuad(4 + i);
      city->SetQuadTopLeft(-1.5f, 1, z0);
      city->SetQuadTopRight(-1.5f, 1, z1);
      city->SetQuadBottomLeft(-1.5f, 0, z0);
      city->SetQuadBottomRight(-1.5f, 0, z1);
      city->SetQuadNormal(1, 0, 0);
      city->SetQuadTextureWindow(1, 0, 0, 1);
      city->GetOrCreateQuad(7 + i);
      city->SetQuadTopLeft(1.5f, 1, z1);
      city->SetQuadTopRight(1.5f, 1, z0);
      city->SetQuadBottomLeft(1.5f, 0, z1);
      city->SetQuadBottomRight(1.5f, 0, z0);
      city->SetQuadNormal(-1, 0, 0);
      city->SetQuadTextureWindow(1, 0, 0, 1);
    }
    Wall(10, 0.6f, 1.4f, 1.1f, 1.5f, 2.9f);
    city->SetGateway(0, 0, 77, 0);
    city->SetQuadLabel(L"Gate");
    city->SetQuadTextPlacement(0.5f, 0.5f, 1);
    Wall(11, -0.3f, 0.3f, 0.8f, 1.2f, 2.0f);
    CSceneryData scenery;
    scenery.centre = CVector3(0, 1.0f, 2.0f);
    city->SetScenery(scenery);
    city->SetQuadFlags(0x8);
    Wall(12, -1.0f, -0.6f, 0.2f, 0.6f, 2.5f);
    city->SetQuadTextureWindow(0, 0, 1, 1);
    city->FinishQuad();
    city->SetOuterBox({-1.5f, 0, 0, 1.5f, 1.5f, 3});
  }

  // The fixture city with pages 5, 6 and 7 on the back wall's quads 1 to 3, built, its renderer
  // available and the viewer before the wall.
  static constexpr float kThreePageEye[3] = {0.4f, 0.32f, 0.2f};
  void BuildThreePageCity() {
    BuildFixtureCity();
    for (int id : {5, 6, 7}) {
      CSkinInfo& skin = CSkinTable::GetInstance()->Add(id);
      skin.url = L"http://pages.invalid/page.html";
      skin.width = 64;
      skin.height = 32;
    }
    city->SetQuadSkin(2, 6);
    city->SetQuadSkin(3, 7);
    ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
    city->RendererAvailabilityChanged(true);
    const float ahead[3] = {0, 0, 1};
    city->SetView(kThreePageEye, ahead);
  }

  plat::d3d8::RgbaImage Render() {
    C3DWorld& world = *C3DWorld::GetInstance();
    C3DCamera& camera = world.GetCamera();
    camera.m_eye = D3DXVECTOR3(0, 0.32f, 0.2f);
    camera.m_target = D3DXVECTOR3(0, 0.6f, 3.0f);
    camera.m_up = D3DXVECTOR3(0, 1, 0);
    GetViewGlobals().aspectRatio = static_cast<float>(kSceneWidth) / kSceneHeight;
    EXPECT_EQ(camera.SetProjection(device), S_OK);
    EXPECT_EQ(camera.Update(device), S_OK);
    EXPECT_EQ(world.RestoreRenderStates(device), S_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(world.RenderFrame(device), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    plat::d3d8::RgbaImage image;
    EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
    return image;
  }

  boost::shared_ptr<C3DObject> ObjectOf(int quadId) const {
    const CQuadSceneRecord* record = city->FindQuadScene(quadId);
    return record ? record->object.lock() : nullptr;
  }

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  vektest::TempDir program;
  std::unique_ptr<SceneCity> city;
  CPageSlotTable::RequestPage request;  // the page renderer of the next fixture city
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
  CString savedFolder;
  static constexpr int kSceneSettings[] = {VS_LoadAMapFile, VS_GradFogBuildingsOnHeight, VS_GroundRed, VS_GroundGreen,
                                          VS_GroundBlue,   VS_CameraHeight,             VS_Xs,
                                          VS_Xt};
  std::vector<std::pair<int, float>> saved;
};

TEST_F(CitySceneGlTest, TheFixtureCityFillsItsLayersWithTheQuadsFlagsAndMaterials) {
  BuildFixtureCity();
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  EXPECT_EQ(queue.GetLayerItemCount(CitySceneLayers::kQuads), 11u);
  EXPECT_EQ(queue.GetLayerItemCount(CitySceneLayers::kHighScenery), 1u);
  EXPECT_EQ(queue.GetLayerItemCount(CitySceneLayers::kGround), 1u);
  EXPECT_TRUE(answers->Boxes().empty());

  // The ground: default settings colour, standard material 6 in the floor colour.
  C3DVisibleEntity* ground = nullptr;
  ASSERT_TRUE(queue.GetItem(1, CitySceneLayers::kGround, &ground));
  auto* groundObject = dynamic_cast<C3DObject*>(ground);
  ASSERT_NE(groundObject, nullptr);
  const auto& source = groundObject->GetVertexSource();
  ASSERT_EQ(source.kind, kVertexNormalDiffuse);
  const auto* groundVertices = reinterpret_cast<const C3DVertexND*>(source.bytes.data());
  EXPECT_EQ(groundVertices[0].diffuse & 0xFFFFFF, 0x969696u);

  // Standard materials: the table's ids exist, the skipped ones do not (the managers keep no id 0).
  C3DMaterialManager* standard = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  for (std::uint32_t id = 1; id < 50; ++id) {
    const bool skipped = id == 4 || id == 8 || (id >= 10 && id <= 15);
    EXPECT_EQ(standard->Exists(id), !skipped) << "material " << id;
  }

  // The exact-coordinates window is clamped; a wrapping one is not.
  EXPECT_EQ(ObjectOf(12)->m_renderFlags & 0x3000u, 0x3000u);
  EXPECT_EQ(ObjectOf(2)->m_renderFlags & 0x3000u, 0u);
  // The flag-0x8 scenery quad: blended, opaque white vertices, not in the octree.
  boost::shared_ptr<C3DObject> scenery = ObjectOf(11);
  ASSERT_TRUE(scenery);
  EXPECT_TRUE(scenery->m_renderFlags & C3DObjectRenderFlags::kAlphaBlend);
  EXPECT_EQ(reinterpret_cast<const C3DVertexNDT1*>(scenery->GetVertexSource().bytes.data())[0].diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(city->FindQuadScene(11)->layer, CitySceneLayers::kHighScenery);
  std::vector<C3DObject*> near;
  C3DWorld::GetInstance()->GetOctree().QueryRadius(&near, D3DXVECTOR3(0, 1.0f, 2.0f), 4.0f);
  EXPECT_EQ(std::count(near.begin(), near.end(), scenery.get()), 0);
  EXPECT_GE(std::count(near.begin(), near.end(), ObjectOf(2).get()), 1);

  // Materials: the page with an address waits for its page, a window without a skin shows "no
  // content", the gateway carries the subway front on its second stage and its label on the first.
  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(5, skin));
  C3DMaterial* m = nullptr;
  ASSERT_TRUE(standard->Get(3, &m));
  EXPECT_EQ(ObjectOf(1)->GetStageMaterial(0), m);
  EXPECT_TRUE(skin->flags & kSkinFlagRefresh);
  ASSERT_TRUE(standard->Get(5, &m));
  EXPECT_EQ(ObjectOf(2)->GetStageMaterial(0), m);
  ASSERT_TRUE(standard->Get(17, &m));
  EXPECT_EQ(ObjectOf(10)->GetStageMaterial(1), m);
  const std::uint32_t label = city->FindQuadScene(10)->labelMaterial;
  ASSERT_NE(label, 0u);
  ASSERT_TRUE(standard->Get(label, &m));
  EXPECT_EQ(ObjectOf(10)->GetStageMaterial(0), m);
  EXPECT_TRUE(m->GetTexture() != nullptr) << "the label is drawn";
  EXPECT_TRUE(city->hasGateways());
  EXPECT_EQ(CitySceneGlobals().windowQuads[77], 10);
}

TEST_F(CitySceneGlTest, TheDescriptionSetsTheFocusDelayFloorFogAndClipPlanes) {
  city = std::make_unique<SceneCity>();
  struct FocusCase {
    float ms, seconds;
  } focus[] = {{40, 1}, {60000, 60}, {60001, 1}, {2500, 2.5f}};
  for (const FocusCase& c : focus) {
    city->Data().timeInFocusBeforeGoingLive = c.ms;
    city->BuildScene(device, FakeWindow(), 0.1f);
    EXPECT_FLOAT_EQ(CitySceneGlobals().inFocusSeconds, c.seconds) << c.ms;
  }
  // An empty city: the far plane falls back to 100, the outer visibility 3 beyond. The skins'
  // addresses lose their escaped spaces.
  CSkinTable::GetInstance()->Add(3).url = L"http://pages.invalid/a%20b.html";
  EXPECT_TRUE(city->FinishScene());
  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(3, skin));
  EXPECT_EQ(skin->url, CString(L"http://pages.invalid/a b.html"));
  EXPECT_FLOAT_EQ(GetViewGlobals().farPlane, 100.0f);
  EXPECT_FLOAT_EQ(city->outerVisibility(), 103.0f);
  EXPECT_FLOAT_EQ(city->Data().farClippingPlane, 100.0f);
  city->Data().farClippingPlaneOverride = 42;
  EXPECT_TRUE(city->UpdateClipPlanes());
  EXPECT_FLOAT_EQ(GetViewGlobals().farPlane, 42.0f);

  // The floor's colour: only an absent one (0) becomes the default grey; opaque black stays.
  const struct FloorCase {
    std::uint32_t given, floor;
  } floors[] = {{0, 0x787878}, {0xFF000000u, 0xFF000000u}, {0x00000001, 0x00000001}, {0xFF102030u, 0xFF102030u}};
  for (const FloorCase& c : floors) {
    city->Data().floorRgb = c.given;
    city->BuildScene(device, FakeWindow(), 0.1f);
    EXPECT_EQ(city->Data().floorRgb, c.floor) << std::hex << c.given;
    C3DMaterial* floor = nullptr;
    ASSERT_TRUE(C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0)->Get(6, &floor));
    EXPECT_EQ(floor->GetDiffuseColor(), c.floor) << std::hex << c.given;
  }
}

TEST_F(CitySceneGlTest, HighQuadsTakeAScaledFogWhenTheSettingAsks) {
  CVekSettings::GetInstance()->SetValue(VS_GradFogBuildingsOnHeight, 1);
  city = std::make_unique<SceneCity>();
  city->Data().fogStartDistance = 2;
  city->Data().fogEndDistance = 10;
  Wall(1, 0, 1, 0.64f, 1.5f, 3);
  Wall(2, 1, 2, 0.63f, 1.5f, 3);
  city->FinishQuad();
  city->BuildScene(device, FakeWindow(), 0.1f);
  boost::shared_ptr<C3DObject> high = ObjectOf(1), low = ObjectOf(2);
  ASSERT_TRUE(high && low);
  EXPECT_TRUE(high->m_renderFlags & C3DObjectRenderFlags::kFog);
  EXPECT_NEAR(high->m_fogStart, 2 * 1.128f, 1e-5);
  EXPECT_NEAR(high->m_fogEnd, 10 * 1.128f, 1e-5);
  EXPECT_FLOAT_EQ(low->m_fogStart, 2);
  EXPECT_FLOAT_EQ(low->m_fogEnd, 10);
}

TEST_F(CitySceneGlTest, MissingStandardFilesLoadBlackAndTheFirstOneAsksOnce) {
  std::filesystem::remove(program.path() / "textures" / "sysNotLoaded.png");
  BuildFixtureCity();
  city->BuildScene(device, FakeWindow(), 0.1f);
  EXPECT_TRUE(answers->Boxes().empty());
  C3DMaterialManager* standard = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0);
  for (std::uint32_t id : {2u, 3u}) {
    C3DMaterial* m = nullptr;
    ASSERT_TRUE(standard->Get(id, &m));
    EXPECT_NE(std::wstring(m->GetSourcePath().GetString()).find(L"black.dds"), std::wstring::npos);
  }
  // A second build finds material 6 and loads nothing again.
  std::filesystem::remove(program.path() / "textures" / "black.dds");
  city->BuildScene(device, FakeWindow(), 0.1f);
  EXPECT_TRUE(answers->Boxes().empty());
  // Once the standard materials are gone, black's absence is told once. The objects that used
  // them stay in the render list: the build gives them their materials again.
  C3DWorld::GetInstance()->GetMaterialManagers().GetManager(0)->Clear();
  city->BuildScene(device, FakeWindow(), 0.1f);
  int told = 0;
  for (const auto& box : answers->Boxes())
    if (std::wstring(box.box.text.GetString()).find(L"( 1.363 )") != std::wstring::npos) ++told;
  EXPECT_EQ(told, 1);
}

TEST_F(CitySceneGlTest, TheResetMakesEveryRendererSlotFreeAndTheWaitIsBounded) {
  CVekSettings& settings = *CVekSettings::GetInstance();
  settings.SetValue(VS_Xs, 3);
  city = std::make_unique<SceneCity>();
  city->ResetPageImageSlots(false);
  ASSERT_EQ(city->Slots().count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(city->Slots().slot(i).send, 1);
    EXPECT_EQ(city->Slots().slot(i).skin, nullptr);
  }

  // A worker that stays on its record: the wait gives up after 20 polls and the record waits
  // for the worker's report before it is freed; an idle record goes at once.
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    pool.Insert(1).state = 2;
    pool.Insert(2).state = 4;
  }
  int sleeps = 0;
  city->sleep = [&sleeps](unsigned ms) {
    EXPECT_EQ(ms, 200u);
    ++sleeps;
  };
  EXPECT_EQ(city->ReleaseLoadQueues(device, true), 0);
  EXPECT_EQ(sleeps, 20);
  {
    CSingleLock lock(&ItemLock(), TRUE);
    ASSERT_NE(pool.Find(1), nullptr);
    EXPECT_EQ(pool.Find(1)->abandon, 1);
    EXPECT_EQ(pool.Find(2), nullptr);
  }
  EXPECT_EQ(pool.SweepAbandoned(), 0) << "the worker has not reported";
  {
    CSingleLock lock(&ItemLock(), TRUE);
    EXPECT_TRUE(pool.ResetIfCancelled(1));  // the worker's report
  }
  EXPECT_EQ(pool.SweepAbandoned(), 1);
  CSingleLock lock(&ItemLock(), TRUE);
  EXPECT_EQ(pool.Find(1), nullptr);
}

TEST_F(CitySceneGlTest, AContentChangeReadAfterTheBuildMovesItsQuadsTextureOnTheNextFrame) {
  BuildFixtureCity();
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  InstallCityDocumentReader();
  const auto corners = [&](int quadId) {
    const auto* v = reinterpret_cast<const C3DVertexNDT1*>(ObjectOf(quadId)->GetVertexSource().bytes.data());
    return std::vector<float>{v[0].u, v[0].v, v[3].u, v[3].v};  // bottom left, top right
  };
  ASSERT_EQ(corners(2), (std::vector<float>{0, 1, 1, 0}));
  // Quad 3 keeps its window; quad 99 is not in the city.
  const std::string change = R"(<?xml version="1.0"?>
<ContentChange ContentListTimestamp="0" Timestamp="4">
  <QuadContentChange QuadId="2" TUX="0.75" TUY="0.25" TVX="0.5" TVY="0.5"/>
  <QuadContentChange QuadId="3" DisplayName="Three"/>
  <QuadContentChange QuadId="99" TUX="0.5"/>
</ContentChange>)";
  ASSERT_TRUE(city->ParseResourceXml(change, 9));
  ASSERT_TRUE(city->WaitForReplyParse(std::chrono::seconds(10)));
  EXPECT_EQ(corners(2), (std::vector<float>{0, 1, 1, 0})) << "the objects change on the frame, not on the parse thread";
  city->FrameMove(device, 0.0f);
  EXPECT_EQ(corners(2), (std::vector<float>{0.5f, 0.5f, 0.75f, 0.25f}));
  EXPECT_EQ(corners(3), (std::vector<float>{0, 1, 1, 0}));
  EXPECT_FALSE(ObjectOf(99)) << "a quad the scene does not have gets no object";
  EXPECT_EQ(C3DWorld::GetInstance()->GetRenderQueue().GetLayerItemCount(CitySceneLayers::kQuads), 11u);
  EXPECT_FALSE(TakeContentChangeParsed()) << "the frame took the mark";
  CVekXMLParser::SetDocumentReader(nullptr);
}

TEST_F(CitySceneGlTest, AnObjectIsAsFarAsTheNearestQuadOfItsPage) {
  BuildFixtureCity();
  city->SetQuadSkin(3, 5);  // the back wall's first page shows on its third quad too
  city->RebuildSkinMaps();
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  const float viewer[3] = {1.0f, 0.5f, 0.0f}, ahead[3] = {0, 0, 1};
  CGenerateQuadPool::GetInstance()->SetViewer(viewer, ahead);
  CGenerateQuadPool::GetInstance()->nearbyQuads.clear();
  // Quads facing the viewer count half their distance.
  const float toThird = 3.0f * 0.5f;
  const float toFirst = std::sqrt(4.0f + 9.0f) * 0.5f;
  EXPECT_FLOAT_EQ(city->ObjectDistanceToViewer(ObjectOf(3).get()), toThird);
  EXPECT_FLOAT_EQ(city->ObjectDistanceToViewer(ObjectOf(1).get()), toThird) << "the page's nearer quad";
  EXPECT_FLOAT_EQ(city->QuadDistanceToViewer(2), std::sqrt(1.0f + 9.0f) * 0.5f);
  EXPECT_LT(toThird, toFirst);
  EXPECT_FLOAT_EQ(city->ObjectDistanceToViewer(nullptr), C3DCity::kNoObjectDistance);
  C3DObject loose;
  EXPECT_FLOAT_EQ(city->ObjectDistanceToViewer(&loose), C3DCity::kNoObjectDistance);
  EXPECT_FLOAT_EQ(city->QuadDistanceToViewer(999), C3DCity::kNoObjectDistance);
}

TEST_F(CitySceneGlTest, TheBudgetWeighsAPageShownOnSeveralQuadsByItsNearest) {
  BuildFixtureCity();
  city->SetQuadSkin(3, 5);  // page 5 shows on the back wall's first and third quads
  CSkinTable::GetInstance()->Add(6);
  city->SetQuadSkin(2, 6);
  city->RebuildSkinMaps();
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  const CPageQuad* first = city->Scheduler().quads.at(1).scene;
  const CPageQuad* middle = city->Scheduler().quads.at(2).scene;
  const CPageQuad* third = city->Scheduler().quads.at(3).scene;
  EXPECT_EQ(first->nextOfItem, third);
  EXPECT_EQ(third->nextOfItem, first);
  EXPECT_EQ(middle->nextOfItem, nullptr) << "a page on one quad";

  // The look-ahead point lies at (1, 0.5, 0): the third quad 3.0 away, the middle one 3.16, the
  // first 3.61. One large page fits; page 5's record sits on its farther quad.
  const float viewer[3] = {1.0f, 0.5f, -1.35f}, ahead[3] = {0, 0, 1};
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  CSingleLock lock(&ItemLock(), TRUE);
  pool.Clear();
  pool.SetViewer(viewer, ahead);
  pool.budget.budget[0] = pool.budget.budget[1] = 1048576;
  const auto shown = [&](const CPageQuad* quad) -> CGenerateQuadSlot& {
    CGenerateQuadSlot& slot = *pool.Find(pool.AllocateId());
    slot.quad = const_cast<CPageQuad*>(quad);
    slot.state = 16;
    slot.size = 1048576;
    slot.noLargeTexture = 0;
    return slot;
  };
  CGenerateQuadSlot& shared = shown(first);
  CGenerateQuadSlot& single = shown(middle);
  lock.Unlock();
  pool.UpdateBudget();
  lock.Lock();
  EXPECT_FLOAT_EQ(shared.value, 3.0f) << "the distance of its nearer quad";
  EXPECT_FLOAT_EQ(single.value, std::sqrt(10.0f));
  EXPECT_EQ(shared.state, 16) << "the nearer page keeps its large texture";
  EXPECT_EQ(single.state, 19);
}

TEST_F(CitySceneGlTest, ANearbyCachedPageIsRequestedAndTakenByTheLoadWorkerOnItsWake) {
  BuildFixtureCity();
  // The city's load worker reads the page from a cache that says yes and builds its texture.
  std::atomic<int> loads{0};
  CityWorkers::SetJobs(
      {[&loads](CGenerateQuadSlot&) { return ++loads, true; }, [](CGenerateQuadSlot&) { return true; }});
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(5, skin));
  CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    skin->flags |= kSkinFlagInTexture;
    pool.budget.budget[0] = 8 * 1048576;
  }
  // Quad 1 (page 5) lies 1.15 from the look-ahead point; the others have no page.
  const float eye[3] = {-1.0f, 0.5f, 0.5f}, ahead[3] = {0, 0, 1};
  city->SetView(eye, ahead);
  city->RequestNearbyPages(0.1f);
  EXPECT_EQ(skin->jobId, 0) << "not due before a quarter second";
  city->RequestNearbyPages(0.2f);
  ASSERT_NE(skin->jobId, 0);
  const int id = skin->jobId;
  ASSERT_TRUE(vektest::WaitUntil([&] {
    CSingleLock lock(&ItemLock(), TRUE);
    return pool.GetItemState(id) == 14;
  }));
  EXPECT_EQ(loads, 1);
  city->CollectFinishedPages();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    EXPECT_EQ(pool.GetItemState(id), 17);
  }
  city.reset();
  CityWorkers::SetJobs({});
}

::testing::AssertionResult SceneMatchesReference(const plat::d3d8::RgbaImage& image, const std::string& name,
                                                 int tolerance, std::size_t outliers) {
  const std::filesystem::path actual = ActualPicturePath(name);
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(vektest::FixturePath("city/" + name).string(), &reference))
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

TEST_F(CitySceneGlTest, TheCourtFromTheStartLooksAsItsReference) {
  BuildFixtureCity();
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  ASSERT_TRUE(city->FinishScene());
  const plat::d3d8::RgbaImage image = Render();
  ASSERT_EQ(image.width, kSceneWidth);
  ASSERT_EQ(image.height, kSceneHeight);
  EXPECT_TRUE(SceneMatchesReference(image, "city_scene_court.png", 12, kSceneWidth * 4));
}

}  // namespace

namespace {

constexpr int kPageWidth = 800;
constexpr int kPageHeight = 512;

// A page whose top half is magenta and whose bottom half is cyan, as 16-bit rows.
HBITMAP MakeSplitPage() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kPageWidth;
  info.bmiHeader.biHeight = -kPageHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!picture || !bits) return nullptr;
  const WORD magenta = 0x7C1F, cyan = 0x03FF;
  auto* rows = static_cast<BYTE*>(bits);
  for (int y = 0; y < kPageHeight; ++y) {
    const WORD p = y < kPageHeight / 2 ? magenta : cyan;
    for (int x = 0; x < kPageWidth; ++x) std::memcpy(rows + (static_cast<std::size_t>(y) * kPageWidth + x) * 2, &p, 2);
  }
  return picture;
}

// The page renderer: answers each submitted page on its own thread through the page generator.
class SplitPageRenderer {
public:
  SplitPageRenderer() : m_thread([this] { Run(); }) {}
  ~SplitPageRenderer() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  bool Request(CSkinInfo& skin, int slotIndex) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_jobs.push_back({skin.skinId, slotIndex});
      ++m_requests;
    }
    m_wake.notify_all();
    return true;
  }
  int requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
  }

private:
  void Run() {
    for (;;) {
      std::pair<int, int> job;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return m_quit || !m_jobs.empty(); });
        if (m_quit) return;
        job = m_jobs.front();
        m_jobs.pop_front();
      }
      PageRequest page;
      page.id = job.first;
      page.width = kPageWidth;
      page.height = kPageHeight;
      PageResult result;
      result.status = S_OK;
      result.httpResponse = 200;
      result.loadingId = job.first;
      result.width = kPageWidth;
      result.height = kPageHeight;
      result.picture = MakeSplitPage();
      CGeneratorManager::GetInstance()->OnPageLoaded(&result, &page, job.second + 1);
      DeleteObject(result.picture);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::pair<int, int>> m_jobs;
  int m_requests = 0;
  bool m_quit = false;
  std::thread m_thread;
};

struct SceneColourCount {
  int pixels = 0;
  double meanY = 0;
};

SceneColourCount CountColour(const plat::d3d8::RgbaImage& image, bool magenta) {
  SceneColourCount count;
  double sumY = 0;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const BYTE* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      const bool hit = magenta ? (p[0] > 200 && p[1] < 60 && p[2] > 200) : (p[0] < 60 && p[1] > 200 && p[2] > 200);
      if (!hit) continue;
      ++count.pixels;
      sumY += y;
    }
  }
  if (count.pixels > 0) count.meanY = sumY / count.pixels;
  return count;
}

TEST_F(CitySceneGlTest, TheFramesRequestTheVisiblePageAndPutTheRenderersBitmapOnItsWall) {
  SplitPageRenderer renderer;
  request = [&renderer](CSkinInfo& skin, int slotIndex, int, BYTE) { return renderer.Request(skin, slotIndex); };
  CVekSettings::GetInstance()->SetValue(VS_Xt, 8);
  BuildFixtureCity();
  city->SetThumbnailBudget(4 * 1048576);
  CSkinInfo* skin = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(5, skin));
  skin->width = kPageWidth;
  skin->height = kPageHeight;
  skin->textureWidth = 1024;
  skin->textureHeight = 512;
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  ASSERT_TRUE(city->FinishScene());
  EXPECT_EQ(CountColour(Render(), true).pixels, 0) << "no page before the frames ask for it";

  city->RendererAvailabilityChanged(true);
  const float eye[3] = {0, 0.32f, 0.2f};
  const float ahead[3] = {0, 0, 1};
  city->SetView(eye, ahead);
  const boost::shared_ptr<C3DObject> wall = ObjectOf(1);
  ASSERT_TRUE(wall);
  const C3DMaterial* before = wall->m_stage0.get();
  int record = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    city->FrameMove(device, 0.25f);
    {
      CSingleLock lock(&ItemLock(), TRUE);
      record = skin->jobId;
      const CGenerateQuadSlot* slot = record ? CGenerateQuadPool::GetInstance()->Find(record) : nullptr;
      if (slot && slot->state == 16 && wall->m_stage0 && wall->m_stage0.get() != before) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(record, 0) << "the page got a record";
  {
    CSingleLock lock(&ItemLock(), TRUE);
    const CGenerateQuadSlot* slot = CGenerateQuadPool::GetInstance()->Find(record);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->state, 16) << "shown full size";
    EXPECT_EQ(wall->m_stage0, slot->pageMaterial);
  }
  EXPECT_EQ(renderer.requests(), 1) << "one page, asked for once";
  EXPECT_FALSE(city->Slots().slot(0).skin != nullptr && city->Slots().slot(1).skin != nullptr);

  // The wall shows the page the right way up: magenta above cyan.
  const plat::d3d8::RgbaImage image = Render();
  const SceneColourCount top = CountColour(image, true);
  const SceneColourCount bottom = CountColour(image, false);
  EXPECT_GT(top.pixels, 400);
  EXPECT_GT(bottom.pixels, 400);
  EXPECT_LT(top.meanY, bottom.meanY);
  // The renderer's thread ends after the city that calls it.
  city.reset();
}

}  // namespace

namespace {

int ScheduleFocusSkin = 0;

TEST_F(CitySceneGlTest, AFocusedQuadPreEmptsTheFarthestPageAndWaitingThumbnailsHoldThePass) {
  ASSERT_NO_FATAL_FAILURE(BuildThreePageCity());
  const float* eye = kThreePageEye;
  PageSlotHooks hooks;
  hooks.focusSkinId = [] { return ScheduleFocusSkin; };
  SetPageSlotHooks(hooks);
  CSkinInfo* far = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(5, far));

  // Both renderer slots busy with the pages of quads 1 and 2.
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(1));
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(2));
  EXPECT_EQ(city->SchedulePagesPass(-1), 2);
  EXPECT_FALSE(city->Slots().IsAnySlotFree());
  ASSERT_EQ(city->focusList().size(), 2u);

  // Quad 3 in focus: the page of quad 1, the farther one, makes room and is marked.
  ScheduleFocusSkin = 7;
  EXPECT_TRUE(city->RefreshFocusQuad());
  EXPECT_TRUE(far->flags & kSkinFlagMarked);
  EXPECT_FALSE(far->flags & kSkinFlagExcluded);
  ASSERT_EQ(city->focusList().size(), 1u);
  EXPECT_EQ(city->focusList()[0].quadId, 2);
  EXPECT_TRUE(city->Slots().IsAnySlotFree());
  ASSERT_EQ(city->Scheduler().priorityRequests().size(), 1u);
  EXPECT_EQ(city->Scheduler().priorityRequests()[0].quadId, 3);
  EXPECT_EQ(city->SchedulePagesPass(1), 1);
  EXPECT_FALSE(city->Slots().IsAnySlotFree());
  // Quad 2 already has a page in work: it is not pre-empted.
  EXPECT_FALSE(city->MakeRoomForFocusQuad(eye, 2));
  ScheduleFocusSkin = 0;
  SetPageSlotHooks({});

  // After a stop, eight records waiting for thumbnails hold the pass; seven let one page through.
  city->StopAndReleaseAllPages();
  EXPECT_TRUE(city->focusList().empty());
  EXPECT_TRUE(city->Slots().IsAnySlotFree());
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(1));
  {
    CSingleLock lock(&ItemLock(), TRUE);
    for (int id = 100; id < 108; ++id) CGenerateQuadPool::GetInstance()->Insert(id).state = 9;
  }
  EXPECT_EQ(city->SchedulePagesPass(1), 0);
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->Find(107)->state = 21;
  }
  EXPECT_EQ(city->SchedulePagesPass(1), 1);
  city.reset();
}

// Two renderers, three pages: the page the server refuses ends its request at the renderer's
// answer, so the third page is asked for at the next pass rather than once the refused one's wait
// (a minute or more) has run out; the refused quad waits for its first refresh.
TEST_F(CitySceneGlTest, ARefusedPageMakesRoomForTheNextPageAtOnce) {
  request = [](CSkinInfo&, int, int, BYTE) { return true; };
  ASSERT_NO_FATAL_FAILURE(BuildThreePageCity());
  ASSERT_EQ(CGenerateQuadPool::GetInstance()->budget.maxActive, 2);
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(1));
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(2));
  ASSERT_EQ(city->SchedulePagesPass(-1), 2);
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(3));
  CSkinInfo* refused = nullptr;
  CSkinInfo* next = nullptr;
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(5, refused));
  ASSERT_TRUE(CSkinTable::GetInstance()->Find(7, next));
  const float period = CitySceneGlobals().schedulingPeriod;
  city->SchedulePages(period);
  EXPECT_FALSE(next->flags & kSkinFlagExcluded) << "both renderers are busy";

  PageResult answer;
  answer.status = static_cast<HRESULT>(0x80040001u);
  answer.httpResponse = 404;
  PageRequest asked;
  asked.id = 5;
  CGeneratorManager::GetInstance()->OnPageLoaded(&answer, &asked, refused->slotIndex + 1);
  EXPECT_EQ(CGenerateQuadPool::GetInstance()->FailedQuads().count(5), 1u);
  city->SchedulePages(period);
  EXPECT_TRUE(next->flags & kSkinFlagExcluded) << "the third page has the refused one's renderer";
  EXPECT_FALSE(refused->flags & kSkinFlagExcluded);
  EXPECT_TRUE(refused->flags & kSkinFlagMarked) << "the refused quad waits for its refresh";
  std::vector<int> requested;
  for (const auto& entry : city->focusList()) requested.push_back(entry.quadId);
  EXPECT_EQ(requested, (std::vector<int>{2, 3}));
  city.reset();
}

// The movement's nudge: a timer advanced by less than its period waits; advanced by a period, the
// next frame's scheduling pass runs at once.
TEST_F(CitySceneGlTest, TheUpdateTimersAdvancedByAPeriodRunTheNextPass) {
  BuildFixtureCity();
  CSkinInfo& skin = CSkinTable::GetInstance()->Add(5);
  skin.url = L"http://pages.invalid/page.html";
  skin.width = 64;
  skin.height = 32;
  ASSERT_TRUE(city->BuildScene(device, FakeWindow(), 0.1f));
  city->RendererAvailabilityChanged(true);
  const float eye[3] = {0.4f, 0.32f, 0.2f};
  const float ahead[3] = {0, 0, 1};
  city->SetView(eye, ahead);
  ASSERT_TRUE(city->Scheduler().AddPriorityRequest(1));
  city->SchedulePages(0.0f);
  ASSERT_TRUE(city->focusList().empty()) << "the pass is not due";
  city->AdvanceUpdateTimers(CitySceneGlobals().schedulingPeriod * 0.25f);
  city->SchedulePages(0.0f);
  EXPECT_TRUE(city->focusList().empty()) << "a part of the period";
  city->AdvanceUpdateTimers(-1.0f);
  city->SchedulePages(0.0f);
  EXPECT_EQ(city->focusList().size(), 1u);
  city.reset();
}

}  // namespace
