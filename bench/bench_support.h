// What the headless GL benchmarks share: the device at the main view's size on the software
// rasteriser, the street of wall panels they draw, page-like textures, the street camera and the
// timed frame loop.
#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device_gl.h"

namespace vekbench {

constexpr UINT kViewWidth = 1024;
constexpr UINT kViewHeight = 721;
constexpr int kWarmUpFrames = 3;

// Mesa's software rasteriser takes and gives back its per-frame memory in large blocks; with
// glibc's adaptive thresholds that memory goes back to the kernel each frame and is faulted in
// again, so frame times follow the allocator's state more than the drawing.
inline void SteadyAllocator() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// A windowed device with a depth buffer on the headless GL backend, or, given a window, on the
// window's surface (each Present shows the frame in it, as in the program).
struct HeadlessDevice {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;

  bool Open(UINT width = kViewWidth, UINT height = kViewHeight, HWND window = nullptr) {
    SteadyAllocator();
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    plat::d3d8::SetBackendFactory(
        plat::d3d8::GlBackendFactory(window ? plat::d3d8::GlSurface::Window : plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    pp.hDeviceWindow = window;
    return d3d != nullptr && d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                               D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                               &device) == D3D_OK;
  }

  // Unbinds what the last frame left on the device first, so nothing outlives its owner.
  void Close() {
    if (device != nullptr) {
      device->SetTexture(0, nullptr);
      device->SetStreamSource(0, nullptr, 0);
      device->Release();
      device = nullptr;
    }
    if (d3d != nullptr) d3d->Release();
    d3d = nullptr;
    plat::d3d8::SetBackendFactory({});
  }
};

// Wall panels along nine parallel streets, two floors on each side, wound clockwise as seen from
// the street. V is any vertex of position, normal, colour and one coordinate set, in that order.
template <class V>
std::vector<std::array<V, 4>> StreetPanels(int count) {
  std::vector<std::array<V, 4>> panels;
  const float w = 3.6f, h = 2.7f;
  for (int street = -4; street <= 4 && static_cast<int>(panels.size()) < count; ++street) {
    for (int side = -1; side <= 1; side += 2) {
      const float x = static_cast<float>(street) * 20.0f + static_cast<float>(side) * 6.0f;
      const float nx = static_cast<float>(-side);
      for (int floor = 0; floor < 2; ++floor) {
        for (int i = 0; i < 56 && static_cast<int>(panels.size()) < count; ++i) {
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

// A page-like R5G6B5 picture of width x height: bands of text-like stripes in a colour of its own.
inline std::vector<std::uint16_t> PagePixels(int index, int width, int height) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
  const int r = (index * 7) % 32, g = (index * 13) % 64, b = (index * 23) % 32;
  const auto ink = static_cast<std::uint16_t>((r / 2) << 11 | (g / 2) << 5 | b / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inked = (y % 12) < 7 && ((x / 6 + y / 12 + index) % 5) != 0;
      pixels[static_cast<std::size_t>(y) * width + x] = inked ? ink : static_cast<std::uint16_t>(0xFFFF);
    }
  }
  return pixels;
}
inline std::vector<std::uint16_t> PagePixels(int index, int side) { return PagePixels(index, side, side); }

// Fills level 0 of an R5G6B5 texture of width x height with PagePixels.
inline void FillPage(IDirect3DTexture8* texture, int index, int width, int height) {
  D3DLOCKED_RECT locked;
  if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return;
  const std::vector<std::uint16_t> pixels = PagePixels(index, width, height);
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                pixels.data() + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width) * 2);
  texture->UnlockRect(0);
}
inline void FillPage(IDirect3DTexture8* texture, int index, int side) { FillPage(texture, index, side, side); }

// A file of the source tree (`relative` to its top), looked for above the working folder and
// above the program; empty when not found.
inline std::filesystem::path FindSourceFile(const std::filesystem::path& relative) {
  std::error_code ignored;
  for (std::filesystem::path start : {std::filesystem::current_path(ignored),
                                      std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path()}) {
    for (std::filesystem::path folder = start; !folder.empty(); folder = folder.parent_path()) {
      if (std::filesystem::exists(folder / relative, ignored)) return folder / relative;
      if (folder == folder.parent_path()) break;
    }
  }
  return {};
}

// A left-handed perspective of about 57 degrees vertically.
inline D3DMATRIX Projection(float zNear, float zFar, UINT width = kViewWidth, UINT height = kViewHeight) {
  const float yScale = 1.0f / std::tan(0.5f);
  D3DMATRIX m{};
  m._11 = yScale / (static_cast<float>(width) / static_cast<float>(height));
  m._22 = yScale;
  m._33 = zFar / (zFar - zNear);
  m._34 = 1.0f;
  m._43 = -zNear * zFar / (zFar - zNear);
  return m;
}

// The camera 1.7 units up, turned slightly to the right, looking down the middle street.
inline D3DMATRIX StreetView() {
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

// The CPU time of the whole process so far (all its threads: the software rasteriser's too), in
// milliseconds.
inline double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the warm-up frames (the first send the textures and buffers and build the programs), then
// the timed ones; reports frames per second and the process's CPU time per frame ("process_cpu_ms",
// the rasteriser's threads included, as a program's own frame costs), and returns the mean frame
// time in milliseconds.
template <class Frame>
double RunFrames(benchmark::State& state, Frame frame, int warmUpFrames = kWarmUpFrames) {
  for (int i = 0; i < warmUpFrames; ++i) frame();
  const double cpuStart = ProcessCpuMs();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) frame();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  if (frames > 0) state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpuStart) / frames;
  return frames > 0 ? spent.count() / frames : 0.0;
}

}  // namespace vekbench
