// One frame of the main controller (DoFrameMove and DoRender, frame cap off) over a city of
// 2,000 textured wall quads in the world's render queue, against the world's own FrameMove and
// Render of the same scene in the same run, headless on the GL backend at 1024 x 721. The
// controller's frame should stay within 1.10 times the world's; the second benchmark reports
// the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "bench/bench_support.h"
#include "city/world.h"
#include "controller/main_controller.h"
#include "engine/entity_object.h"
#include "engine/material.h"

namespace {

constexpr int kQuads = 2000;
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr std::uint32_t kQuadLayer = 1;

double g_worldFrameMs = 0.0;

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
    const auto quads = vekbench::StreetPanels<C3DVertexNDT1>(quadCount);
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
  g_worldFrameMs = vekbench::RunFrames(state, frame);
  state.counters["frame_ms"] = g_worldFrameMs;
  scene.Close();
}
BENCHMARK(BM_WorldFrame)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
  if (g_worldFrameMs > 0.0) state.counters["ratio_to_world"] = frameMs / g_worldFrameMs;
  controller.reset();
  ResetControllerProcessState();
  scene.Close();
}
BENCHMARK(BM_ControllerFrame)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
