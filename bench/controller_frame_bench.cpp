// One frame of the main controller (DoFrameMove and DoRender, frame cap off) over a city of
// textured wall quads in the world's render queue, against the world's own FrameMove and Render
// of the same scene in the same run, headless on the GL backend at 1024 x 721. Two cities: the
// sample city's 64 quads (bench/first_light's baseline) and a large one of 2,000. The
// controller's frame should stay within 1.10 times the world's; the second benchmark reports
// the ratio for each size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "bench/bench_support.h"
#include "city/world.h"
#include "controller/main_controller.h"
#include "engine/entity_object.h"
#include "engine/material.h"

namespace {

// The sample city's quads, and a large city.
constexpr int kSampleQuads = 64;
constexpr int kQuads = 2000;
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr std::uint32_t kQuadLayer = 1;

// The world's frame time by quad count, for the controller's ratio at the same count.
std::map<std::int64_t, double> g_worldFrameMs;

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

struct CityScene {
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
};

void BM_WorldFrame(benchmark::State& state) {
  CityScene scene;
  if (!scene.Open(static_cast<int>(state.range(0)))) {
    state.SkipWithError("no GL device");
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
  };
  const double frameMs = vekbench::RunFrames(state, frame);
  g_worldFrameMs[state.range(0)] = frameMs;
  state.counters["frame_ms"] = frameMs;
  scene.Close();
}
BENCHMARK(BM_WorldFrame)->Arg(kSampleQuads)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ControllerFrame(benchmark::State& state) {
  CityScene scene;
  if (!scene.Open(static_cast<int>(state.range(0)))) {
    state.SkipWithError("no GL device");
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
  };
  const double frameMs = vekbench::RunFrames(state, frame);
  state.counters["frame_ms"] = frameMs;
  const auto world = g_worldFrameMs.find(state.range(0));
  if (world != g_worldFrameMs.end() && world->second > 0.0) state.counters["ratio_to_world"] = frameMs / world->second;
  controller.reset();
  ResetControllerProcessState();
  scene.Close();
}
BENCHMARK(BM_ControllerFrame)->Arg(kSampleQuads)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
