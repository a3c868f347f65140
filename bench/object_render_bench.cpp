// Frame time of 2,000 textured kind-4 objects from 64 materials drawn through C3DObject::Render
// (state cache and combine key on), against the same draws issued straight on the device with
// only the state changes they need, headless on the GL backend. The engine's frame should stay
// within 1.3 times the straight one; the second benchmark reports the ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "engine/entity_object.h"
#include "engine/material.h"

namespace {

using vekbench::kWarmUpFrames;

// Both benchmarks build the same scene on a device of their own, draw its objects in the same
// order and hand a frame function to the shared frame runner. The straight benchmark leaves its
// frame time in a global, which the engine benchmark divides by, so it has to run first. Each then
// compares the backend's draw count with the expected one before closing the scene, since the
// count is read from the device.
constexpr int kMaterials = 64;
constexpr int kTextureSide = 256;
constexpr int kObjects = 2000;

// Zero until the straight benchmark has run; the ratio is left out in that case, for instance when
// a filter selects only the other benchmark.
double g_straightFrameMs = 0.0;

struct Scene {
  vekbench::HeadlessDevice gl;
  IDirect3DDevice8* device = nullptr;
  std::vector<std::unique_ptr<C3DMaterial>> materials;
  std::vector<std::unique_ptr<C3DObject>> objects;

  // A failure can leave the scene half built, so callers run Close on that path too.
  bool Open() {
    if (!gl.Open()) return false;
    device = gl.device;
    for (int i = 0; i < kMaterials; ++i) {
      auto material = std::make_unique<C3DMaterial>();
      if (material->CreateTexture(device, kTextureSide, kTextureSide, D3DFMT_R5G6B5, true) != S_OK) return false;
      vekbench::FillPage(material->GetTexture(), i, kTextureSide);
      material->SetFilters(C3DMaterial::kFilterLinear, C3DMaterial::kFilterLinear, C3DMaterial::kFilterNone);
      materials.push_back(std::move(material));
    }
    const auto panels = vekbench::StreetPanels<C3DVertexNDT1>(kObjects);
    for (std::size_t i = 0; i < panels.size(); ++i) {
      auto object = std::make_unique<C3DObject>();
      if (object->SetVerticesNormalDiffuseTex1(device, panels[i].data(), 4, false, true) != S_OK) return false;
      // Materials go round in turn: object 63 gets material 63 and object 64 gets material 0
      // again. Neighbours in drawing order therefore never share a texture, and each draw needs a
      // texture change. The object is given a plain pointer, so the materials must outlive the
      // objects.
      object->SetTexture(materials[i % kMaterials].get(), 0);
      objects.push_back(std::move(object));
    }
    const D3DMATRIX projection = vekbench::Projection(1.0f, 250.0f);
    const D3DMATRIX view = vekbench::StreetView();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    return true;
  }

  // The objects and materials go before the device they were made on.
  void Close() {
    // The device is null when it could not be opened. Otherwise the last texture and vertex buffer
    // are unbound first, because a Direct3D device holds references to what is bound.
    if (device != nullptr) {
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0);
    }
    objects.clear();
    materials.clear();
    gl.Close();
    device = nullptr;
  }

  // Expects exactly one draw per object in each frame, warm-up frames included: 10 frames in all
  // must show 20,000 draws. Without this a run that lost draws would look fast.
  bool AllDrawsReachedGl(std::int64_t frames) {
    plat::d3d8::GlBackendStats stats;
    plat::d3d8::GetGlBackendStats(device, &stats);
    return stats.draws == static_cast<std::uint64_t>(frames + kWarmUpFrames) * objects.size();
  }
};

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
  // One world matrix serves all the panels, so it is set once a frame and not per object.
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  const auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(D3DTS_WORLD, &identity);
    // Direct3D 8 takes a fixed vertex format code through this call. It must describe the layout
    // of C3DVertexNDT1, whose size is the stride given below.
    device->SetVertexShader(0x152);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Colour and alpha both come from the texture alone, so the vertices' diffuse colour has no
    // effect on the picture.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    for (const auto& object : scene.objects) {
      device->SetTexture(0, object->GetStageMaterial(0)->GetTexture());
      device->SetStreamSource(0, object->m_vertexBuffer, sizeof(C3DVertexNDT1));
      // Two triangles in a strip use the four vertices each object was made with.
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  g_straightFrameMs = vekbench::RunFrames(state, frame);
  state.counters["frame_ms"] = g_straightFrameMs;
  if (!scene.AllDrawsReachedGl(state.iterations())) state.SkipWithError("the device dropped draws");
  scene.Close();
}
// With a minimum time the library may call the function several times with growing iteration
// counts. Each call builds a new scene, and the last one's frame time is what stays in the global.
BENCHMARK(BM_StraightDraws)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ObjectRender(benchmark::State& state) {
  Scene scene;
  if (!scene.Open()) {
    state.SkipWithError("no GL device");
    scene.Close();
    return;
  }
  IDirect3DDevice8* device = scene.device;
  // These caches outlive a scene, while the device is new. Starting them afresh keeps states
  // remembered from an earlier device from being taken as already set on this one.
  GetRenderStateCache() = C3DRenderStateCache();
  C3DMaterial::ResetFilterStateCache();
  const auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
    device->BeginScene();
    for (const auto& object : scene.objects) object->Render(device);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  const double frameMs = vekbench::RunFrames(state, frame);
  state.counters["frame_ms"] = frameMs;
  // An engine frame of 2.6 ms against a straight one of 2.0 ms reports 1.3.
  if (g_straightFrameMs > 0.0) state.counters["ratio_to_straight"] = frameMs / g_straightFrameMs;
  if (!scene.AllDrawsReachedGl(state.iterations())) state.SkipWithError("the device dropped draws");
  scene.Close();
}
BENCHMARK(BM_ObjectRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
