// Frame time of a live in-scene interface of 40 faced image controls and 20 texts, built by the
// live manager and drawn through the world's render list, against the same sprite and text draws
// issued straight on the device, headless on the GL backend at 1024 × 721. The interface's frame
// should stay within 1.3 times the straight one; the second benchmark reports the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "bench/bench_support.h"
#include "city/world.h"
#include "engine/font.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/sprite.h"
#include "if3d/manager.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "net/vek_resource.h"

#include <zlib.h>

namespace {

constexpr UINT kWidth = vekbench::kViewWidth;
constexpr UINT kHeight = vekbench::kViewHeight;
constexpr int kImages = 40;
constexpr int kTexts = 20;
using vekbench::kWarmUpFrames;
constexpr unsigned kBenchInterface = 31;
// The same type appears below as the code 20004 in the images' resources, so the two must be
// changed together.
constexpr ResourceType kBenchTextureType = 36;  // code 20004

// Written by BM_StraightDraws and read by BM_InterfaceFrame, so the straight benchmark must be
// registered first. If it did not run, this stays 0 and no ratio is reported.
double g_straightFrameMs = 0.0;

// PNG stores its numbers with the highest byte first: 64 becomes 00 00 00 40.
void BenchPut32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(v >> shift));
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, which is why start is taken after the length.
void BenchChunk(std::vector<BYTE>& out, const char* type, const std::vector<BYTE>& data) {
  BenchPut32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  BenchPut32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A 64 × 64 RGB PNG in one colour.
std::vector<BYTE> BenchPng(BYTE r, BYTE g, BYTE b) {
  std::vector<BYTE> raw;
  for (int y = 0; y < 64; ++y) {
    // Each PNG row starts with a filter byte, 0 for none, so the raw picture has 64 * (1 + 192) =
    // 12352 bytes.
    raw.push_back(0);
    for (int x = 0; x < 64; ++x) raw.insert(raw.end(), {r, g, b});
  }
  // compressBound gives the worst case; compress then writes the real size back, and the resize
  // below cuts off the unused tail.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<BYTE> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<BYTE> header;
  BenchPut32(header, 64);
  BenchPut32(header, 64);
  // Eight bits per channel, colour type 2 for RGB, then the standard compression and filter
  // methods and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  BenchChunk(png, "IHDR", header);
  BenchChunk(png, "IDAT", packed);
  BenchChunk(png, "IEND", {});
  return png;
}

// Eight images to a row: image 10 is in column 2 of row 1, so it spans 260 to 360 across and 110
// to 150 down. The last row ends at 420, above the texts.
RECT ImageRect(int i) {
  const int x = 20 + (i % 8) * 120, y = 20 + (i / 8) * 90;
  return RECT{x, y, x + 100, y + 40};
}

// Five texts to a row: text 7 starts at x = 420, y = 540. The last row ends at 640, inside the
// view.
RECT TextRect(int i) {
  const int x = 20 + (i % 5) * 200, y = 500 + (i / 5) * 40;
  return RECT{x, y, x + 180, y + 20};
}

LRESULT CALLBACK BenchViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Both benchmarks draw through Frame, so clearing and presenting cost the same on each side and
// only the draws differ.
struct BenchDevice : vekbench::HeadlessDevice {
  template <class Draw>
  void Frame(Draw draw) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
};

// Reports the GL draws of one frame, so that both sides can be seen to draw the same picture.
template <class Frame>
double BenchRun(benchmark::State& state, IDirect3DDevice8* device, Frame frame) {
  // The backend's counters run on, so the draws of one frame are the difference between two
  // readings.
  plat::d3d8::GlBackendStats before, after;
  plat::d3d8::GetGlBackendStats(device, &before);
  frame();
  plat::d3d8::GetGlBackendStats(device, &after);
  state.counters["draws"] = static_cast<double>(after.draws - before.draws);
  // The counted frame above has already served as one warm-up frame, hence one fewer here.
  return vekbench::RunFrames(state, frame, kWarmUpFrames - 1);
}

// One sprite and one font, as a hand-written overlay would draw the same rectangles and texts.
void BM_StraightDraws(benchmark::State& state) {
  BenchDevice bench;
  if (!bench.Open()) {
    state.SkipWithError("no GL device");
    bench.Close();
    return;
  }
  {
    // The inner block makes the materials, sprite and font go away before the device is closed.
    std::vector<boost::shared_ptr<C3DMaterial>> materials;
    // The same red and green as the two PNG pictures of the interface benchmark.
    for (DWORD argb : {0xFFC02020u, 0xFF20C040u}) {
      auto material = boost::make_shared<C3DMaterial>();
      D3DLOCKED_RECT locked;
      if (material->CreateTexture(bench.device, 64, 64, D3DFMT_A8R8G8B8, true) == S_OK &&
          material->GetTexture()->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
        for (int y = 0; y < 64; ++y) {
          // Rows are stepped by the pitch in bytes, which may be larger than 64 * 4 = 256.
          auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
          for (int x = 0; x < 64; ++x) row[x] = argb;
        }
        material->GetTexture()->UnlockRect(0);
      }
      materials.push_back(material);
    }
    C3DSprite sprite;
    sprite.CreateD3DXSprite(bench.device);
    sprite.SetVisible(true);
    C2DFont font;
    font.Create(bench.device, CString(L"DejaVu Sans"), 12, 400, 0, 0, 0);
    const RECT source{0, 0, 64, 64};
    CColorARGB white;
    white.Set(255, 255, 255, 255);
    g_straightFrameMs = BenchRun(state, bench.device, [&] {
      bench.Frame([&] {
        for (int i = 0; i < kImages; ++i) {
          const RECT r = ImageRect(i);
          sprite.SetPosition(D3DXVECTOR3(static_cast<float>(r.left), static_cast<float>(r.top), 0.0f));
          // Stretches the 64 × 64 picture to 100 × 40: the factors are 1.5625 and 0.625.
          sprite.SetScale(D3DXVECTOR3(100.0f / 64.0f, 40.0f / 64.0f, 0.0f));
          sprite.m_sourceRect = source;
          sprite.m_material = materials[static_cast<std::size_t>(i % 2)];
          materials[static_cast<std::size_t>(i % 2)]->SetDiffuseColor(0xFFFFFFFF);
          sprite.Render(bench.device);
        }
        for (int i = 0; i < kTexts; ++i) {
          // One font object serves all the texts, so its colour, text and rectangle are set anew
          // before each draw. Building the string is part of the measured time.
          font.SetColor(white);
          font.SetText(CString((L"Text " + std::to_wstring(i)).c_str()));
          font.SetRect(TextRect(i));
          font.SetFormat(0);
          font.Render(bench.device);
        }
      });
    });
  }
  bench.Close();
}
BENCHMARK(BM_StraightDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same picture as a live interface: images and texts of one definition, built by the manager.
void BM_InterfaceFrame(benchmark::State& state) {
  BenchDevice bench;
  if (!bench.Open()) {
    state.SkipWithError("no GL device");
    bench.Close();
    return;
  }
  // The world gets the device before the interface is built and gives it up before the device
  // closes.
  C3DWorld::GetInstance()->SetDevice(bench.device);
  C3DWorld::GetInstance()->GetMaterialManagers().AddManager(5);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &BenchViewProc;
  wc.lpszClassName = L"VekInterfaceBenchView";
  RegisterClassW(&wc);
  // The window is never shown; it only gives the manager a view of the scene's size.
  HWND view = CreateWindowExW(0, L"VekInterfaceBenchView", L"", WS_OVERLAPPED, 0, 0, static_cast<int>(kWidth),
                              static_cast<int>(kHeight), nullptr, nullptr, nullptr, nullptr);
  {
    // The definition stays owned here and the manager gets a plain pointer to it, so it must
    // outlive the DestroyInstance call at the end of this block.
    auto definition = std::make_unique<IFD::CInterfaceMgr>(kBenchInterface, IFD::IFGeneric);
    definition->Width = static_cast<int>(kWidth);
    definition->Height = static_cast<int>(kHeight);
    for (int i = 0; i < kImages; ++i) {
      auto image = std::make_unique<IFD::CImage>();
      image->Id = static_cast<std::uint32_t>(i + 1);
      image->ImgResource.ResourceType = 20004;
      // Alternates between resources 1 and 2, the ids under which the red and green pictures are
      // added below.
      image->ImgResource.ResourceId = 1 + i % 2;
      const RECT r = ImageRect(i);
      image->Position.X = static_cast<float>(r.left);
      image->Position.Y = static_cast<float>(r.top);
      image->Position.XSet = image->Position.YSet = true;
      image->Size.X = 100;
      image->Size.Y = 40;
      image->Size.XSet = image->Size.YSet = true;
      definition->AddImage(std::move(image));
    }
    for (int i = 0; i < kTexts; ++i) {
      auto text = std::make_unique<IFD::CText>();
      text->Id = static_cast<std::uint32_t>(i + 1);
      text->String = L"Text " + std::to_wstring(i);
      const RECT r = TextRect(i);
      text->Position.X = static_cast<float>(r.left);
      text->Position.Y = static_cast<float>(r.top);
      text->Position.XSet = text->Position.YSet = true;
      text->Font.Name = L"DejaVu Sans";
      text->Font.NameSet = true;
      definition->AddText(std::move(text));
    }
    // Looks for the first type set that holds the texture type. ResourceTypeSetEnd doubles as "not
    // found yet" and keeps the loop going.
    ResourceTypeSet set = ResourceTypeSetEnd;
    for (ResourceTypeSet s = 0; s < ResourceTypeSetEnd && set == ResourceTypeSetEnd; ++s) {
      ResourceTypeSetRecord record;
      if (!GetResourceTypeSet(s, record)) continue;
      for (ResourceType member : record.types)
        if (member == kBenchTextureType) set = s;
    }
    definition->GetRMI()->SetResourceTypeSet(set, true);
    if (CVekResourceMgr* textures = definition->GetRMI()->GetManager(kBenchTextureType)) {
      const std::vector<BYTE> red = BenchPng(0xC0, 0x20, 0x20), green = BenchPng(0x20, 0xC0, 0x40);
      textures->AddFromMemory(red.data(), static_cast<LONG>(red.size()), 1, L"");
      textures->AddFromMemory(green.data(), static_cast<LONG>(green.size()), 2, L"");
    }
    IF3D::CManager* manager = IF3D::CManager::GetInstance();
    // A result of 0 means that no interface was made. The pictures are added before this call, so
    // they are already there when it is built.
    if (manager->DoCreate(view, definition.get()) == 0) {
      state.SkipWithError("no interface");
    } else {
      CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
      const double frameMs = BenchRun(state, bench.device, [&] { bench.Frame([&] { queue.Render(bench.device); }); });
      // The figure to hold against the limit: 2.6 ms against 2.0 ms gives 1.3.
      if (g_straightFrameMs > 0.0) state.counters["ratio"] = frameMs / g_straightFrameMs;
    }
    // The manager goes while the definition, the window and the device still exist.
    IF3D::CManager::DestroyInstance();
  }
  DestroyWindow(view);
  C3DWorld::GetInstance()->SetDevice(nullptr);
  bench.Close();
}
BENCHMARK(BM_InterfaceFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
