// Page to texture, the city's steady work: a 1024 x 512 page picture of 5-5-5 pixels written into a
// 5-6-5 texture and given its 6-level mip chain, against a plain loop that converts the same
// pixels and averages 2 x 2 blocks for each further level. The material path is to stay under
// 1.5 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/material.h"
#include "platform/d3d8/d3d8.h"

namespace {

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 512;
constexpr UINT kLevels = 6;

std::vector<WORD> Page() {
  std::vector<WORD> page(std::size_t(kWidth) * kHeight);
  std::uint32_t seed = 12345;
  for (WORD& p : page) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<WORD>((seed >> 16) & 0x7FFF);
  }
  return page;
}

struct Device {
  Device() {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = reinterpret_cast<HWND>(std::uintptr_t{0x1000});
    pp.Windowed = TRUE;
    if (d3d != nullptr) {
      (void)d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device);
    }
  }
  ~Device() {
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
  }
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
};

void BM_MaterialPageToTexture(benchmark::State& state) {
  Device d;
  if (d.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  const std::vector<WORD> page = Page();
  const auto* bits = reinterpret_cast<const BYTE*>(page.data());
  // The page's texture exists; each new picture is written into its level 0 and the chain made
  // again, as the city does when a page changes.
  C3DMaterial material;
  if (material.CreateTexture(d.device, kWidth, kHeight, D3DFMT_R5G6B5, true) != S_OK) {
    state.SkipWithError("no texture");
    return;
  }
  for (auto _ : state) {
    if (material.CopyPixels(d.device, bits, kWidth * 2, kWidth, kHeight, kWidth, kHeight, 0, 0) != S_OK ||
        material.GenerateMipMaps(d.device, kLevels) != S_OK) {
      state.SkipWithError("material path failed");
      return;
    }
    benchmark::DoNotOptimize(material.GetTexture());
  }
}
BENCHMARK(BM_MaterialPageToTexture)->Unit(benchmark::kMillisecond);

WORD Average565(WORD a, WORD b, WORD c, WORD d) {
  const unsigned r = ((a >> 11) + (b >> 11) + (c >> 11) + (d >> 11) + 2) / 4;
  const unsigned g = (((a >> 5) & 63) + ((b >> 5) & 63) + ((c >> 5) & 63) + ((d >> 5) & 63) + 2) / 4;
  const unsigned bl = ((a & 31) + (b & 31) + (c & 31) + (d & 31) + 2) / 4;
  return static_cast<WORD>((r << 11) | (g << 5) | bl);
}

void BM_PlainLoopBaseline(benchmark::State& state) {
  const std::vector<WORD> page = Page();
  for (auto _ : state) {
    std::vector<std::vector<WORD>> levels(kLevels);
    levels[0].resize(std::size_t(kWidth) * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
      const WORD* from = page.data() + std::size_t(kHeight - 1 - y) * kWidth;
      WORD* to = levels[0].data() + std::size_t(y) * kWidth;
      for (UINT x = 0; x < kWidth; ++x) {
        const WORD p = from[x];
        to[x] = static_cast<WORD>(((p & 0x7FE0u) << 1) | (p & 0x1Fu) | ((p >> 4) & 0x20u));
      }
    }
    UINT w = kWidth, h = kHeight;
    for (UINT level = 1; level < kLevels; ++level) {
      const UINT nw = w / 2, nh = h / 2;
      levels[level].resize(std::size_t(nw) * nh);
      const WORD* up = levels[level - 1].data();
      WORD* out = levels[level].data();
      for (UINT y = 0; y < nh; ++y) {
        for (UINT x = 0; x < nw; ++x) {
          const WORD* a = up + std::size_t(2 * y) * w + 2 * x;
          out[std::size_t(y) * nw + x] = Average565(a[0], a[1], a[w], a[w + 1]);
        }
      }
      w = nw, h = nh;
    }
    benchmark::DoNotOptimize(levels.back().data());
  }
}
BENCHMARK(BM_PlainLoopBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
