// A device's frames on screen, in a window laid out as the main view (1024 x 721, its 1020 x 570
// view below the bands): clear, a few hundred triangles, present, one pass of the display
// thread. Two back buffers: without alpha the device draws straight into the window's drawable;
// with alpha (the drawable has none) it draws into its own framebuffer, whose frame each present
// copies into the window. The difference is that copy. Besides the wall time a frame, the process's
// CPU time a frame (its threads, the renderer's included: steadier on a shared machine). Needs an
// X display (xvfb-run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A strip of small triangles over the whole view, the device's work of a frame.
std::vector<Vertex> Triangles(int width, int height) {
  std::vector<Vertex> vertices;
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 32; ++column) {
      const float x = static_cast<float>(column * width / 32), y = static_cast<float>(row * height / 12);
      const float w = static_cast<float>(width / 32), h = static_cast<float>(height / 12);
      const D3DCOLOR colour = 0xFF000000u | static_cast<D3DCOLOR>((row * 20) << 16 | (column * 8) << 8 | 0x40);
      vertices.push_back({x, y, 0.5f, 1, colour});
      vertices.push_back({x + w, y, 0.5f, 1, colour});
      vertices.push_back({x, y + h, 0.5f, 1, colour});
    }
  return vertices;
}

void Frames(benchmark::State& state, D3DFORMAT format) {
  if (std::getenv("DISPLAY") == nullptr || !plat::screen::Open()) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  plat::MessageLoop loop;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"vekpresentbench";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, L"vekpresentbench", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               static_cast<int>(vekbench::kViewWidth), static_cast<int>(vekbench::kViewHeight),
                               nullptr, nullptr, nullptr, nullptr);
  RECT client;
  GetClientRect(frame, &client);
  HWND view = CreateWindowExW(0, L"vekpresentbench", L"", WS_CHILD | WS_VISIBLE, 0, 93, 1020, 570, frame, nullptr,
                              nullptr, nullptr);
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 1020;
  pp.BackBufferHeight = 570;
  pp.BackBufferFormat = format;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = view;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice8* device = nullptr;
  if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) !=
      D3D_OK) {
    state.SkipWithError("no device on the window");
  } else {
    const std::vector<Vertex> triangles = Triangles(1020, 570);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const auto frameOnce = [&] {
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3), triangles.data(),
                              sizeof(Vertex));
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
      plat::screen::Pump();
      loop.PumpPending();
    };
    for (int i = 0; i < vekbench::kWarmUpFrames; ++i) frameOnce();
    const double cpuStart = vekbench::ProcessCpuMs();
    for (auto _ : state) frameOnce();
    if (state.iterations() > 0)
      state.counters["process_cpu_ms"] =
          (vekbench::ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
    plat::d3d8::GlBackendStats stats;
    if (plat::d3d8::GetGlBackendStats(device, &stats))
      state.counters["direct_frames"] = static_cast<double>(stats.directFrames);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    device->Release();
  }
  d3d->Release();
  plat::d3d8::SetBackendFactory({});
  DestroyWindow(frame);
  plat::screen::Pump();
  plat::screen::Close();
}

void BM_DrawnIntoTheWindow(benchmark::State& state) { Frames(state, D3DFMT_X8R8G8B8); }
BENCHMARK(BM_DrawnIntoTheWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_CopiedIntoTheWindow(benchmark::State& state) { Frames(state, D3DFMT_A8R8G8B8); }
BENCHMARK(BM_CopiedIntoTheWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
