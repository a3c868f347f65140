// One frame of the main controller (DoFrameMove and DoRender, frame cap off) over a city of
// textured wall quads in the world's render queue, against the world's own FrameMove and Render
// of the same scene in the same run, headless on the GL backend at 1024 x 721. Three cities: the
// sample court (data/sample's city as `vek` builds it: its 64 quads with their wall materials,
// its four pages as page textures, seen from its start; bench/first_light's baseline), 64 street
// panels and a large street of 2,000. The controller's frame should stay within 1.10 times the
// world's; the controller's rows report the ratio for each city.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "bench/bench_support.h"
#include "city/city3d.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "city/xml_name_tables.h"
#include "controller/city_scene_links.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/user_viewpoint.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "platform/ui/answerer.h"
#include "tests/controller/comm_layer_test_host.h"
#include "tests/controller/controller_test_host.h"
#include "tests/controller/idle_test_hosts.h"
#include "tests/controller/quad_highlight_test_host.h"
#include "tests/controller/ride_leg_test_host.h"
#include "tests/controller/system_work_test_host.h"
#include "tests/controller/user_interface_test_host.h"
#include "tests/controller/visit_stats_test_host.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

// The controller asks its host what the program would answer; the bench answers as the tests do.
const bool HostInstalled = (controller::InstallHost(vektest::TestControllerHost()),
                             controller::InstallCommLayerHost(vektest::TestCommLayerHost()),
                             controller::InstallInactivityHost(vektest::TestInactivityHost()),
                             controller::InstallQuadTooltipHost(vektest::TestQuadTooltipHost()),
                             controller::InstallUserInterfaceHost(vektest::TestUserInterfaceHost()),
                             controller::InstallVisitStatsHost(vektest::TestVisitStatsHost()),
                             controller::InstallQuadHighlightHost(vektest::TestQuadHighlightHost()),
                             controller::InstallDemoQuestionHost(vektest::TestDemoQuestionHost()),
                             controller::InstallRideLegHost(vektest::TestRideLegHost()),
                             controller::InstallSystemWorkHost(vektest::TestSystemWorkHost()), true);

namespace {

// The street rows: as many panels as the sample city has quads, and a large city.
constexpr int kSampleQuads = 64;
constexpr int kQuads = 2000;
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr std::uint32_t kQuadLayer = 1;

// The world's frame time by city (its quad count; the court: kCourt), for the controller's ratio.
constexpr std::int64_t kCourt = -1;
std::map<std::int64_t, double> g_worldFrameMs;
const HWND kParent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));

// The `count` panels of the streets nearest the camera's eye (0, 1.7, 0): the sample city's 64
// stand around the viewer as its court does, rather than down a street out of view.
std::vector<std::array<C3DVertexNDT1, 4>> NearestPanels(int count) {
  auto panels = vekbench::StreetPanels<C3DVertexNDT1>(std::numeric_limits<int>::max());
  const auto distance = [](const std::array<C3DVertexNDT1, 4>& panel) {
    const float x = panel[0].x, z = 0.5f * (panel[0].z + panel[1].z);
    return x * x + z * z;
  };
  std::stable_sort(panels.begin(), panels.end(),
                   [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
  if (static_cast<int>(panels.size()) > count) panels.resize(static_cast<std::size_t>(count));
  return panels;
}

struct StreetScene {
  vekbench::HeadlessDevice gl;
  IDirect3DDevice8* device = nullptr;
  std::vector<std::unique_ptr<C3DMaterial>> materials;

  bool Open(int quadCount) {
    if (!gl.Open()) return false;
    device = gl.device;
    for (int i = 0; i < kMaterials; ++i) {
      auto material = std::make_unique<C3DMaterial>();
      if (material->CreateTexture(device, kTextureSide, kTextureSide, D3DFMT_R5G6B5, true) != S_OK) return false;
      vekbench::FillPage(material->GetTexture(), i, kTextureSide);
      materials.push_back(std::move(material));
    }
    C3DWorld* world = C3DWorld::GetInstance();
    const auto quads = NearestPanels(quadCount);
    for (std::size_t i = 0; i < quads.size(); ++i) {
      boost::shared_ptr<C3DObject> object(new C3DObject());
      if (object->SetVerticesNormalDiffuseTex1(device, quads[i].data(), 4, false, true) != S_OK) return false;
      object->SetTexture(materials[i % kMaterials].get(), 0);
      world->GetRenderQueue().AddItem(object, kQuadLayer);
    }
    C3DCamera& camera = world->GetCamera();
    camera.m_eye = D3DXVECTOR3(0.0f, 1.7f, 0.0f);
    camera.m_target = D3DXVECTOR3(0.3f, 1.7f, 2.0f);
    camera.m_up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    // The direction the controller's viewpoint gives the camera, so both runs see the same walls.
    D3DXVECTOR3 direction = camera.m_target - camera.m_eye;
    D3DXVec3Normalize(&direction, &direction);
    camera.m_direction = direction;
    return SUCCEEDED(world->RestoreDeviceObjects(nullptr, device));
  }

  void Close() {
    C3DWorld::DestroyInstance();
    materials.clear();
    gl.Close();
    device = nullptr;
  }
  void Pump() {}
};

// The sample city as `vek` builds it: its description read by the city's reader, its octree and
// scene made by the build's own steps (the standard wall materials from data/textures, fog, culling
// and filters as the city sets them), each page quad showing a page texture of the size, format
// and levels the page pipeline gives it, and the camera at the city's start. Only the quads: the
// ground is hidden, and the court's object, the interface and the window are `vek`'s own work.
// With VEK_BENCH_WINDOW=1 and an X display, the court is drawn into a window of the main view's
// size and each frame shown there, through the same swap as `vek`'s (bench/first_light's
// like-for-like baseline); otherwise off-screen.
struct CourtWindow {
  std::optional<plat::MessageLoop> loop;
  HWND window = nullptr;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  static bool Wanted() {
    const char* wanted = std::getenv("VEK_BENCH_WINDOW");
    return wanted && std::string_view(wanted) == "1" && std::getenv("DISPLAY");
  }
  // False when a window was wanted and could not be made.
  bool Open() {
    if (!Wanted()) return true;
    if (!plat::screen::Open()) return false;
    loop.emplace();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"vekcourtbench";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, L"vekcourtbench", L"Vek", WS_POPUP | WS_VISIBLE, 0, 0,
                             static_cast<int>(vekbench::kViewWidth), static_cast<int>(vekbench::kViewHeight), nullptr,
                             nullptr, nullptr, nullptr);
    return window != nullptr;
  }
  // What the program does between frames: its window's messages.
  void Pump() {
    if (!window) return;
    plat::screen::Pump();
    loop->PumpPending();
  }
  void Close() {
    if (!window) return;
    DestroyWindow(window);
    window = nullptr;
    plat::screen::Pump();
    plat::screen::Close();
    loop.reset();
  }
};

struct SampleCourt {
  CourtWindow shown;
  vekbench::HeadlessDevice gl;
  IDirect3DDevice8* device = nullptr;
  std::unique_ptr<C3DCity> city;
  std::vector<boost::shared_ptr<C3DMaterial>> pages;
  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
  D3DXVECTOR3 eye, target;

  bool Open() {
    const std::filesystem::path description = vekbench::FindSourceFile("data/sample/city/sample_city.xml");
    if (description.empty() || !shown.Open() ||
        !gl.Open(vekbench::kViewWidth, vekbench::kViewHeight, shown.window))
      return false;
    device = gl.device;
    CVekSettings& settings = *CVekSettings::GetInstance();
    for (int index : {VS_FOV, VS_CameraHeight, VS_DistanceOffQuads})
      settings.SetValue(index, CVekSettings::DefaultOf(index));
    // Never stored, so always 1 in the program: quads are culled clockwise.
    settings.SetValue(VS_LoadAMapFile, 1.0f);
    // The program folder holds data/textures (the standard materials' files).
    const std::filesystem::path data = description.parent_path().parent_path().parent_path();
    settings.SetText(VS_ProgramFolder, CString((data.wstring() + L"/").c_str()));
    C3DWorld* world = C3DWorld::GetInstance();
    world->SetDevice(device);
    city = std::make_unique<C3DCity>(1, [](CSkinInfo&, int, int, BYTE) { return false; });
    if (!Read(description) || !city->ComputeBoundingBox()) return false;
    if (!RunCitySceneStep(*city, 1, device, kParent) || !RunCitySceneStep(*city, 4, device, kParent)) return false;
    world->GetRenderQueue().SetLayerVisible(CitySceneLayers::kGround, false);
    if (!ShowPages() || !PlaceAtStart()) return false;
    C3DCamera& camera = world->GetCamera();
    camera.m_eye = eye;
    camera.m_target = target;
    camera.m_up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 direction = target - eye;
    D3DXVec3Normalize(&direction, &direction);
    camera.m_direction = direction;
    return SUCCEEDED(world->RestoreDeviceObjects(nullptr, device)) && answers->Boxes().empty();
  }

  bool Read(const std::filesystem::path& path) {
    RegisterCityXmlNameTables();
    CCityDocumentReader& reader = GetCityDocumentReader();
    reader.SetTargetObject(city.get());
    reader.SetReplyTarget(city.get(), &city->Replies());
    CVekXMLParser::SetDocumentReader(&reader);
    const bool parsed = CVekXMLParser::GetInstance()->ParseFile(CString(path.wstring().c_str()));
    CVekXMLParser::SetDocumentReader(nullptr);
    reader.SetTargetObject(nullptr);
    reader.SetReplyTarget(nullptr, nullptr);
    return parsed && city->GetQuads().size() == kSampleQuads;
  }

  // Each skin's page as BuildQuadTexture leaves it, on every quad that shows the skin.
  bool ShowPages() {
    std::vector<int> skins;
    CSkinTable::GetInstance()->ForEach([&skins](CSkinInfo& skin) { skins.push_back(skin.skinId); });
    for (int skin : skins) {
      auto page = boost::make_shared<C3DMaterial>();
      if (FAILED(page->CreateTexture(device, kDefaultPageTextureWidth, kDefaultPageTextureHeight, kPageTextureFormat,
                                     true)))
        return false;
      vekbench::FillPage(page->GetTexture(), skin, kDefaultPageTextureWidth, kDefaultPageTextureHeight);
      page->SetDiffuseColor(0xFFFFFF);
      page->SetAmbientColor(0xFFFFFF);
      if (FAILED(page->GenerateMipMaps(device, kPageTextureLevels))) return false;
      page->SetFiltersFromCaps(device);
      if (!city->SetQuadMaterial(skin, page)) return false;
      pages.push_back(std::move(page));
    }
    return !pages.empty();
  }

  // Where the controller puts the user on entry: before the start quad, facing away from it.
  bool PlaceAtStart() {
    C3DCity* placed = city.get();
    InstallCitySceneLinks({[placed] { return placed; }, [this] { return device; }});
    bool found = false;
    {
      CMainController controller;
      // As the program's settings set it.
      ViewDistances.eyeHeight = CVekSettings::GetInstance()->GetValue(VS_CameraHeight);
      CVector3 position, lookAt;
      found = controller.GetQuadViewPoint(city->Data().defaultQuadId, false, &position, &lookAt);
      eye = D3DXVECTOR3(position.x, position.y, position.z);
      target = D3DXVECTOR3(lookAt.x, lookAt.y, lookAt.z);
    }
    InstallCitySceneLinks({});
    ResetControllerProcessState();
    ViewDistances.eyeHeight = CVekSettings::GetInstance()->GetValue(VS_CameraHeight);
    return found;
  }

  void Close() {
    pages.clear();
    city.reset();
    C3DWorld::DestroyInstance();
    gl.Close();
    shown.Close();
    device = nullptr;
  }
  void Pump() { shown.Pump(); }
};

template <class Scene>
bool OpenScene(Scene& scene, std::int64_t quads) {
  if constexpr (std::is_same_v<Scene, SampleCourt>) {
    (void)quads;
    return scene.Open();
  } else {
    return scene.Open(static_cast<int>(quads));
  }
}

template <class Scene>
void WorldFrame(benchmark::State& state, std::int64_t city) {
  Scene scene;
  if (!OpenScene(scene, city)) {
    state.SkipWithError("no GL device or no scene");
    scene.Close();
    return;
  }
  C3DWorld* world = C3DWorld::GetInstance();
  IDirect3DDevice8* device = scene.device;
  auto last = std::chrono::steady_clock::now();
  const auto frame = [&] {
    const auto now = std::chrono::steady_clock::now();
    const float elapsed = std::chrono::duration<float>(now - last).count();
    last = now;
    (void)world->FrameMove(device, elapsed);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF35B1FF, 1.0f, 0);
    device->BeginScene();
    (void)world->Render(device);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    scene.Pump();
  };
  const double frameMs = vekbench::RunFrames(state, frame);
  g_worldFrameMs[city] = frameMs;
  state.counters["frame_ms"] = frameMs;
  scene.Close();
}

template <class Scene>
void ControllerFrame(benchmark::State& state, std::int64_t city) {
  Scene scene;
  if (!OpenScene(scene, city)) {
    state.SkipWithError("no GL device or no scene");
    scene.Close();
    return;
  }
  ResetControllerProcessState();
  FrameCapEnabled = false;
  InCity = true;
  auto controller = std::make_unique<CMainController>();
  controller->SetDevice(scene.device);
  const C3DCamera& camera = C3DWorld::GetInstance()->GetCamera();
  controller->GetViewpoint().SetEyeAndTarget(CVector3(camera.m_eye.x, camera.m_eye.y, camera.m_eye.z),
                                             CVector3(camera.m_target.x, camera.m_target.y, camera.m_target.z));
  IDirect3DDevice8* device = scene.device;
  const auto frame = [&] {
    (void)controller->DoFrameMove();
    (void)controller->DoRender();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    scene.Pump();
  };
  const double frameMs = vekbench::RunFrames(state, frame);
  state.counters["frame_ms"] = frameMs;
  const auto world = g_worldFrameMs.find(city);
  if (world != g_worldFrameMs.end() && world->second > 0.0) state.counters["ratio_to_world"] = frameMs / world->second;
  controller.reset();
  ResetControllerProcessState();
  scene.Close();
}

void BM_WorldFrame_SampleCourt(benchmark::State& state) { WorldFrame<SampleCourt>(state, kCourt); }
BENCHMARK(BM_WorldFrame_SampleCourt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ControllerFrame_SampleCourt(benchmark::State& state) { ControllerFrame<SampleCourt>(state, kCourt); }
BENCHMARK(BM_ControllerFrame_SampleCourt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WorldFrame(benchmark::State& state) { WorldFrame<StreetScene>(state, state.range(0)); }
BENCHMARK(BM_WorldFrame)->Arg(kSampleQuads)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ControllerFrame(benchmark::State& state) { ControllerFrame<StreetScene>(state, state.range(0)); }
BENCHMARK(BM_ControllerFrame)->Arg(kSampleQuads)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
