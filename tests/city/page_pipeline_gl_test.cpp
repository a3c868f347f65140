// The page pipeline end to end on a headless GL device: the city hands skins to renderer slots,
// a fake renderer thread answers each request with a 16-bit picture through the page generator,
// the build worker makes the page textures, and the user-interface thread draws them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/city3d.h"
#include "city/page_texture.h"
#include "city/skin_table.h"
#include "engine/d3d_app.h"
#include "engine/material.h"
#include "platform/gdi/wingdi.h"
#include "tests/platform/d3d8/gl_fixture.h"

namespace {

using namespace d3d8gltest;

constexpr int kPages = 3;
constexpr int kWidth = 800;
constexpr int kHeight = 512;

WORD X555(int r, int g, int b) { return static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); }

// Page n: its top half one colour, its bottom half another; the pairs differ per page.
const Rgba kTop[kPages] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
const Rgba kBottom[kPages] = {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}};

HBITMAP MakePicture(int page) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!picture || !bits) return nullptr;
  auto* rows = static_cast<BYTE*>(bits);
  for (int y = 0; y < kHeight; ++y) {
    const Rgba& c = y < kHeight / 2 ? kTop[page] : kBottom[page];
    const WORD p = X555(c.r, c.g, c.b);
    for (int x = 0; x < kWidth; ++x) std::memcpy(rows + (static_cast<std::size_t>(y) * kWidth + x) * 2, &p, 2);
  }
  return picture;
}

// The renderer: takes requests from the dispatcher and answers each on its own thread as the page
// renderer client does (the answer gives the slot back).
class FakeRenderer {
public:
  FakeRenderer() : m_thread([this] { Run(); }) {}
  ~FakeRenderer() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  bool Request(CSkinInfo& skin, int slotIndex) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_requests.push_back({skin.skinId, slotIndex});
    }
    m_wake.notify_all();
    return true;
  }
  int answered() const { return m_answered; }

private:
  struct Job {
    int skinId;
    int slotIndex;
  };
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return m_quit || !m_requests.empty(); });
        if (m_quit) return;
        job = m_requests.front();
        m_requests.pop_front();
      }
      PageRequest request;
      request.id = job.skinId;
      request.width = kWidth;
      request.height = kHeight;
      PageResult result;
      result.status = S_OK;
      result.httpResponse = 200;
      result.loadingId = job.skinId;
      result.width = kWidth;
      result.height = kHeight;
      result.picture = MakePicture(job.skinId - 1);
      CGeneratorManager::GetInstance()->OnPageLoaded(&result, &request, job.slotIndex + 1);
      DeleteObject(result.picture);
      ++m_answered;
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_requests;
  bool m_quit = false;
  std::atomic<int> m_answered{0};
  std::thread m_thread;
};

class PagePipelineGlTest : public GlDeviceTest {
protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // Made here, before any other thread asks for them.
    CFrameRate::GetInstance();
    CGeneratorManager::GetInstance()->SetHostPriorityAction({});
    PageTextureOptions().device = device;
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool& pool = *CGenerateQuadPool::GetInstance();
    pool.Clear();
    pool.pendingWakes = 0;
    for (int id = 1; id <= kPages; ++id) {
      CSkinInfo& skin = CSkinTable::GetInstance()->Add(id);
      skin.url = L"http://pages.test/page.html";
      skin.width = kWidth;
      skin.height = kHeight;
      skin.textureWidth = 1024;
      skin.textureHeight = 512;
      skin.jobId = id;
      quads[id - 1].id = 100 + id;
      CGenerateQuadSlot& item = pool.Insert(id);
      item.item = &skin;
      item.quad = &quads[id - 1];
      item.state = 0;
      item.pageMaterial = boost::make_shared<C3DMaterial>();
    }
  }
  void TearDown() override {
    {
      CSingleLock lock(&ItemLock(), TRUE);
      CGenerateQuadPool::GetInstance()->Clear();
    }
    CSkinTable::GetInstance()->Clear();
    PageTextureOptions().device = nullptr;
    CGeneratorManager::DestroyInstance();
    GlDeviceTest::TearDown();
  }

  static int State(int id) {
    CSingleLock lock(&ItemLock(), TRUE);
    return CGenerateQuadPool::GetInstance()->GetItemState(id);
  }
  static boost::shared_ptr<C3DMaterial> PageMaterial(int id) {
    CSingleLock lock(&ItemLock(), TRUE);
    return CGenerateQuadPool::GetInstance()->Find(id)->pageMaterial;
  }

  CPageQuad quads[kPages];
};

TEST_F(PagePipelineGlTest, RendererPagesBecomeTexturesTheInterfaceThreadDraws) {
  FakeRenderer renderer;
  {
    C3DCity city(2, [&](CSkinInfo& skin, int slotIndex, int, BYTE) { return renderer.Request(skin, slotIndex); });
    CGeneratorManager::GetInstance()->OnAvailabilityChanged(true);

    // The frame loop: fill free slots, wake the worker the records ask for, until every page is
    // built.
    int next = 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool built = false;
    while (std::chrono::steady_clock::now() < until) {
      int slot = -1;
      if (next <= kPages && city.Slots().FindFreeSlot(slot)) {
        CSkinInfo* skin = nullptr;
        ASSERT_TRUE(CSkinTable::GetInstance()->Find(next, skin));
        city.Slots().AssignRendererSlot(slot, skin, 0);
        ++next;
      }
      EXPECT_FALSE(city.WakePendingWorker());
      built = true;
      for (int id = 1; id <= kPages; ++id) built &= State(id) == 8;
      if (built) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(built) << "states " << State(1) << " " << State(2) << " " << State(3);
    EXPECT_EQ(renderer.answered(), kPages);
    EXPECT_TRUE(city.Slots().imageApplied());
    EXPECT_TRUE(CFrameRate::GetInstance()->IsAwake());
  }
  EXPECT_FALSE(C3DCity::IsPresent());

  // Each page drawn over the whole view: its top and bottom colours, the margins repeating them.
  for (int id = 1; id <= kPages; ++id) {
    boost::shared_ptr<C3DMaterial> page = PageMaterial(id);
    ASSERT_TRUE(page && page->GetTexture());
    EXPECT_EQ(page->GetTexture()->GetLevelCount(), 6u);
    BeginFrame();
    ASSERT_EQ(page->Apply(device, 0), S_OK);
    DrawTexturedRect(0, 0, kSize, kSize, 0xFFFFFFFF);
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    const plat::d3d8::RgbaImage image = EndFrame();
    for (UINT x : {2u, 32u, 61u}) {
      EXPECT_TRUE(ColorNear(PixelAt(image, x, 8), kTop[id - 1], 16)) << "page " << id << " x " << x;
      EXPECT_TRUE(ColorNear(PixelAt(image, x, 56), kBottom[id - 1], 16)) << "page " << id << " x " << x;
    }
  }
}

}  // namespace
