// The bridge with two fixture renderers: start, init values, proxy settings and images.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/webview/heartbeat_test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RecordingCity : public ClientImageUpdateListener {
public:
  struct Update {
    void* quad;
    std::int32_t imageId;  // the renderer's, read from a complete image
    bool hasPayload;
    int width, height;
    bool complete;
    int completeValue;
  };
  void OnImageUpdate(void* quad, const unsigned char* payload, int, int, int width, int height, bool complete,
                     int completeValue) override {
    std::int32_t imageId = -1;
    if (payload) std::memcpy(&imageId, payload + RenderedImageInfo::kImageId, 4);
    std::scoped_lock lock(m_lock);
    updates.push_back({quad, imageId, payload != nullptr, width, height, complete, completeValue});
  }
  std::size_t count() {
    std::scoped_lock lock(m_lock);
    return updates.size();
  }
  std::mutex m_lock;
  std::vector<Update> updates;
};

TEST(BridgeRenderers, StartedRenderersGetInitValuesProxySettingsAndDeliverImages) {
  RecordingCity city;  // outlives the bridge's reader threads
  webviewtest::Bridge bridge;
  const fs::path root = fs::path(std::getenv("VEK_HOME")) / ("bridge-" + std::to_string(::getpid()));
  fs::create_directories(root);
  bridge.folders.rootPath = root.wstring();
  BitmapSourceProxy& proxy = bridge.proxy;
  proxy.SetRendererProgram((vektest::BinaryDir() / "tests/webview/fake_renderer").wstring());
  proxy.ipc().setStartDelay(0);
  proxy.ipc().setGrace([] { return 1; });
  ASSERT_TRUE(proxy.StartHeartBeat(&bridge.watcher, L""));
  ASSERT_TRUE(proxy.init(2, &city, nullptr, false));
  // The city's values, set while the spawner starts the renderers.
  ASSERT_NE(proxy.rendererRecord(1), nullptr);
  EXPECT_EQ(proxy.rendererRecord(2), nullptr);
  proxy.rendererRecord(1)->initValue = 7;
  ASSERT_TRUE(vektest::WaitUntil([&] { return proxy.renderersReady(); }));
  EXPECT_TRUE(proxy.spawnSucceeded());
  const auto log = [&](int n) { return vektest::ReadFile(root / ("renderer" + std::to_string(n) + ".log")); };
  ASSERT_TRUE(vektest::WaitUntil([&] { return log(1).find("msg 12 4") != std::string::npos; })) << log(1);
  EXPECT_EQ(log(0).find("msg 12 4"), std::string::npos);

  EXPECT_FALSE(proxy.SetProxy(std::wstring(511, L'h'), 80, true));
  ASSERT_TRUE(proxy.SetProxyFromAddress(1, 2, 3, 4, 8080, true));
  for (int n : {0, 1}) {
    ASSERT_TRUE(vektest::WaitUntil([&] { return log(n).find("msg 14 1028") != std::string::npos; })) << log(n);
    const std::string raw = vektest::ReadFile(root / ("renderer" + std::to_string(n) + ".msg14"));
    ASSERT_EQ(raw.size(), 1036u);
    EXPECT_EQ(raw.substr(8, 14), std::string("1\0.\0002\0.\0003\0.\0004\0", 14));
    EXPECT_EQ(static_cast<unsigned char>(raw[8 + 1024]) | static_cast<unsigned char>(raw[8 + 1025]) << 8, 8080);
    EXPECT_EQ(raw[8 + 1026], 1);
    EXPECT_EQ(raw[8 + 1027], 0);
  }

  // Renderer 0 works for quad 5: an image for quad 4 is dropped, the one for 5 arrives.
  int quad = 0;
  RendererRecord* record = proxy.rendererRecord(0);
  {
    std::scoped_lock lock(proxy.imageLock());
    record->width = 640;
    record->height = 480;
    record->awaitedQuadId = 5;
    record->awaitedQuad = &quad;
  }
  // The renderer's images arrive in order on one reader: a delivered image 4 would come first.
  std::ofstream(root / "renderer0.ctl") << "image 4\n";
  ASSERT_TRUE(vektest::WaitUntil([&] { return log(0).find("sent image") != std::string::npos; }));
  std::ofstream(root / "renderer0.ctl") << "image 5\n";
  ASSERT_TRUE(vektest::WaitUntil([&] { return city.count() >= 1; }));
  std::scoped_lock lock(city.m_lock);
  // A restarted renderer may send its image again: each delivery is for quad 5.
  for (const auto& update : city.updates) EXPECT_EQ(update.imageId, 5);
  EXPECT_EQ(city.updates[0].quad, &quad);
  EXPECT_TRUE(city.updates[0].hasPayload);
  EXPECT_EQ(city.updates[0].width, 640);
  EXPECT_EQ(city.updates[0].height, 480);
  EXPECT_TRUE(city.updates[0].complete);
}

}  // namespace
