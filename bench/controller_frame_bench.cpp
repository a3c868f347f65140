// One frame of the main controller (DoFrameMove and DoRender, frame cap off) over a city of
// 2,000 textured wall quads in the world's render queue, against the world's own FrameMove and
// Render of the same scene in the same run, headless on the GL backend at 1024 x 721. The
// controller's frame should stay within 1.10 times the world's; the second benchmark reports
// the ratio.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "city/world.h"
#include "controller/main_controller.h"
#include "engine/entity_object.h"
#include "engine/material.h"
#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"

namespace {

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 721;
constexpr int kQuads = 2000;
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr int kWarmUpFrames = 3;
constexpr std::uint32_t kQuadLayer = 1;

double g_worldFrameMs = 0.0;

// Wall quads along nine streets, two floors on each side.
std::vector<std::array<C3DVertexNDT1, 4>> Quads(int count) {
  std::vector<std::array<C3DVertexNDT1, 4>> quads;
  const float w = 3.6f, h = 2.7f;
  for (int street = -4; street <= 4 && static_cast<int>(quads.size()) < count; ++street) {
    for (int side = -1; side <= 1; side += 2) {
      const float x = static_cast<float>(street) * 20.0f + static_cast<float>(side) * 6.0f;
      const float nx = static_cast<float>(-side);
      for (int floor = 0; floor < 2; ++floor) {
        for (int i = 0; i < 56 && static_cast<int>(quads.size()) < count; ++i) {
          const float z0 = 4.0f + static_cast<float>(i) * 4.0f;
          const float y0 = static_cast<float>(floor) * 3.0f;
          const float zNear = side < 0 ? z0 + w : z0;
          const float zFar = side < 0 ? z0 : z0 + w;
          quads.push_back({{{x, y0 + h, zNear, nx, 0, 0, 0xFFFFFFFF, 0, 0},
                            {x, y0 + h, zFar, nx, 0, 0, 0xFFFFFFFF, 1, 0},
                            {x, y0, zNear, nx, 0, 0, 0xFFFFFFFF, 0, 1},
                            {x, y0, zFar, nx, 0, 0, 0xFFFFFFFF, 1, 1}}});
        }
      }
    }
  }
  return quads;
}

void FillPage(IDirect3DTexture8* texture, int index) {
  D3DLOCKED_RECT locked;
  if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return;
  for (int y = 0; y < kTextureSide; ++y) {
    auto* row = reinterpret_cast<std::uint16_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
    for (int x = 0; x < kTextureSide; ++x)
      row[x] = ((y % 12) < 7 && ((x / 6 + y / 12 + index) % 5) != 0) ? static_cast<std::uint16_t>(index * 977)
                                                                       : static_cast<std::uint16_t>(0xFFFF);
  }
  texture->UnlockRect(0);
}

struct CityScene {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  std::vector<std::unique_ptr<C3DMaterial>> materials;

  bool Open(int quadCount) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    if (d3d == nullptr || d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                            &device) != D3D_OK)
      return false;
    for (int i = 0; i < kMaterials; ++i) {
      auto material = std::make_unique<C3DMaterial>();
      if (material->CreateTexture(device, kTextureSide, kTextureSide, D3DFMT_R5G6B5, true) != S_OK) return false;
      FillPage(material->GetTexture(), i);
      materials.push_back(std::move(material));
    }
    C3DWorld* world = C3DWorld::GetInstance();
    const auto quads = Quads(quadCount);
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
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
    plat::d3d8::SetBackendFactory({});
  }
};

template <class Frame>
double RunFrames(benchmark::State& state, Frame frame) {
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(state.iterations());
}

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
  g_worldFrameMs = RunFrames(state, frame);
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
  const double frameMs = RunFrames(state, frame);
  state.counters["frame_ms"] = frameMs;
  if (g_worldFrameMs > 0.0) state.counters["ratio_to_world"] = frameMs / g_worldFrameMs;
  controller.reset();
  ResetControllerProcessState();
  scene.Close();
}
BENCHMARK(BM_ControllerFrame)->Arg(kQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
