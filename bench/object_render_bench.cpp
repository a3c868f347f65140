// Frame time of 2,000 textured kind-4 objects from 64 materials drawn through C3DObject::Render
// (state cache and combine key on), against the same draws issued straight on the device with
// only the state changes they need, headless on the GL backend. The engine's frame should stay
// within 1.3 times the straight one; the second benchmark reports the ratio.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/entity_object.h"
#include "engine/material.h"
#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"

namespace {

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 721;
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr int kObjects = 2000;
constexpr int kWarmUpFrames = 3;

double g_straightFrameMs = 0.0;

// Wall panels along nine streets, two floors on each side, the camera looking down the middle.
std::vector<std::array<C3DVertexNDT1, 4>> Panels() {
  std::vector<std::array<C3DVertexNDT1, 4>> panels;
  const float w = 3.6f, h = 2.7f;
  for (int street = -4; street <= 4 && static_cast<int>(panels.size()) < kObjects; ++street) {
    for (int side = -1; side <= 1; side += 2) {
      const float x = static_cast<float>(street) * 20.0f + static_cast<float>(side) * 6.0f;
      const float nx = static_cast<float>(-side);
      for (int floor = 0; floor < 2; ++floor) {
        for (int i = 0; i < 56 && static_cast<int>(panels.size()) < kObjects; ++i) {
          const float z0 = 4.0f + static_cast<float>(i) * 4.0f;
          const float y0 = static_cast<float>(floor) * 3.0f;
          const float zNear = side < 0 ? z0 + w : z0;
          const float zFar = side < 0 ? z0 : z0 + w;
          panels.push_back({{{x, y0 + h, zNear, nx, 0, 0, 0xFFFFFFFF, 0, 0},
                             {x, y0 + h, zFar, nx, 0, 0, 0xFFFFFFFF, 1, 0},
                             {x, y0, zNear, nx, 0, 0, 0xFFFFFFFF, 0, 1},
                             {x, y0, zFar, nx, 0, 0, 0xFFFFFFFF, 1, 1}}});
        }
      }
    }
  }
  return panels;
}

void FillPage(IDirect3DTexture8* texture, int index) {
  D3DLOCKED_RECT locked;
  if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return;
  const int r = (index * 7) % 32, g = (index * 13) % 64, b = (index * 23) % 32;
  for (int y = 0; y < kTextureSide; ++y) {
    auto* row = reinterpret_cast<std::uint16_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
    for (int x = 0; x < kTextureSide; ++x) {
      const bool ink = (y % 12) < 7 && ((x / 6 + y / 12 + index) % 5) != 0;
      row[x] = ink ? static_cast<std::uint16_t>((r / 2) << 11 | (g / 2) << 5 | b / 2) : static_cast<std::uint16_t>(0xFFFF);
    }
  }
  texture->UnlockRect(0);
}

D3DMATRIX Projection() {
  const float yScale = 1.0f / std::tan(0.5f);
  const float zNear = 1.0f, zFar = 250.0f;
  D3DMATRIX m{};
  m._11 = yScale / (static_cast<float>(kWidth) / kHeight);
  m._22 = yScale;
  m._33 = zFar / (zFar - zNear);
  m._34 = 1.0f;
  m._43 = -zNear * zFar / (zFar - zNear);
  return m;
}

D3DMATRIX View() {
  const float yaw = 0.15f;
  D3DMATRIX m{};
  m._11 = std::cos(yaw);
  m._13 = std::sin(yaw);
  m._22 = 1.0f;
  m._31 = -std::sin(yaw);
  m._33 = std::cos(yaw);
  m._42 = -1.7f;
  m._44 = 1.0f;
  return m;
}

struct Scene {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  std::vector<std::unique_ptr<C3DMaterial>> materials;
  std::vector<std::unique_ptr<C3DObject>> objects;

  bool Open() {
    // The software rasteriser's per-frame blocks would otherwise go back to the kernel each frame.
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
                                            &device) != D3D_OK) {
      return false;
    }
    for (int i = 0; i < kMaterials; ++i) {
      auto material = std::make_unique<C3DMaterial>();
      if (material->CreateTexture(device, kTextureSide, kTextureSide, D3DFMT_R5G6B5, true) != S_OK) return false;
      FillPage(material->GetTexture(), i);
      material->SetFilters(C3DMaterial::kFilterLinear, C3DMaterial::kFilterLinear, C3DMaterial::kFilterNone);
      materials.push_back(std::move(material));
    }
    const auto panels = Panels();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      auto object = std::make_unique<C3DObject>();
      if (object->SetVerticesNormalDiffuseTex1(device, panels[i].data(), 4, false, true) != S_OK) return false;
      object->SetTexture(materials[i % kMaterials].get(), 0);
      objects.push_back(std::move(object));
    }
    const D3DMATRIX projection = Projection();
    const D3DMATRIX view = View();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    return true;
  }

  void Close() {
    if (device != nullptr) {
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0);
    }
    objects.clear();
    materials.clear();
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
    plat::d3d8::SetBackendFactory({});
  }

  bool AllDrawsReachedGl(std::int64_t frames) {
    plat::d3d8::GlBackendStats stats;
    plat::d3d8::GetGlBackendStats(device, &stats);
    return stats.draws == static_cast<std::uint64_t>(frames + kWarmUpFrames) * objects.size();
  }
};

template <class Frame>
double RunFrames(benchmark::State& state, Frame frame) {
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  return spent.count() / static_cast<double>(state.iterations());
}

// The draws as a hand-written renderer would issue them: the shared states once, then per object
// its texture, its buffer and the strip.
void BM_StraightDraws(benchmark::State& state) {
  Scene scene;
  if (!scene.Open()) {
    state.SkipWithError("no GL device");
    scene.Close();
    return;
  }
  IDirect3DDevice8* device = scene.device;
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  const auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetVertexShader(0x152);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    for (const auto& object : scene.objects) {
      device->SetTexture(0, object->GetStageMaterial(0)->GetTexture());
      device->SetStreamSource(0, object->m_vertexBuffer, sizeof(C3DVertexNDT1));
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  g_straightFrameMs = RunFrames(state, frame);
  state.counters["frame_ms"] = g_straightFrameMs;
  if (!scene.AllDrawsReachedGl(state.iterations())) state.SkipWithError("the device dropped draws");
  scene.Close();
}
BENCHMARK(BM_StraightDraws)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ObjectRender(benchmark::State& state) {
  Scene scene;
  if (!scene.Open()) {
    state.SkipWithError("no GL device");
    scene.Close();
    return;
  }
  IDirect3DDevice8* device = scene.device;
  GetRenderStateCache() = C3DRenderStateCache();
  C3DMaterial::ResetFilterStateCache();
  const auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
    device->BeginScene();
    for (const auto& object : scene.objects) object->Render(device);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  const double frameMs = RunFrames(state, frame);
  state.counters["frame_ms"] = frameMs;
  if (g_straightFrameMs > 0.0) state.counters["ratio_to_straight"] = frameMs / g_straightFrameMs;
  if (!scene.AllDrawsReachedGl(state.iterations())) state.SkipWithError("the device dropped draws");
  scene.Close();
}
BENCHMARK(BM_ObjectRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
