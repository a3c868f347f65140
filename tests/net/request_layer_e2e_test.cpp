/*
 * Runs uploads and page requests through the request layer against a local test service, with real
 * replies instead of hand-made callbacks. The hooks collect the raised events in vectors, and the
 * tests pump the message loop until the record of a handle is done. Only then do they compare the
 * events, since the answers arrive while the loop is pumped.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "net/request_layer.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

class RequestLayerE2ETest : public ::testing::Test {
protected:
  void SetUp() override {
    RequestLayerHooks hooks;
    hooks.postEvent = [this](LONG code) { events.push_back(code); };
    hooks.postHLEvent = [this](LONG id, const std::vector<std::pair<std::wstring, LONG>>&) {
      // Progress events are left out, so the exact comparisons do not depend on how many of them a
      // transfer raises.
      if (id != RLH_SimpleRequestOnProgress) hlEvents.push_back(id);
    };
    SetRequestLayerHooks(hooks);
    InitRequestLayer();
  }
  void TearDown() override {
    // Pending requests are cancelled before the layer shuts down. The hooks go last because they
    // capture the fixture and must not outlive it.
    CancelAllPendingRequests();
    ShutdownRequestLayer();
    SetRequestLayerHooks({});
  }

  std::wstring Url(const std::string& path) { return plat::Utf8ToWide(service.Url(path)); }

  plat::MessageLoop loop;
  vektest::TestService service;
  std::vector<LONG> events, hlEvents;
};

}  // namespace

TEST_F(RequestLayerE2ETest, ScreenshotUploadPostsTheFileWithATrailingZero) {
  std::mutex mutex;
  std::string body, contentType;
  service.Route("/shot", [&](const vektest::ServiceRequest& request, vektest::ServiceResponse& response) {
    // The route handler and the test body share these strings, so both sides take the lock.
    std::lock_guard<std::mutex> lock(mutex);
    body = request.body;
    contentType = request.Header("Content-Type");
    response.status = 500;
  });
  vektest::TempDir dir;
  std::string file(1000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  const std::string path = (dir / "post_screenshot.jpg").string();
  vektest::WriteFile(path, file);

  LONG handle = CreateRequestHandle(nullptr);
  // A file that cannot be read fails before the record gets a kind, so the same handle still
  // serves for the real send below.
  EXPECT_EQ(SendScreenshotUpload(handle, Url("/shot"), plat::Utf8ToWide((dir / "missing.jpg").string())), -1);
  EXPECT_EQ(FindRequestRecord(handle)->Kind(), RK_None);
  const LONG id = SendScreenshotUpload(handle, Url("/shot"), plat::Utf8ToWide(path));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return FindRequestRecord(handle)->IsDone(); }));
  std::lock_guard<std::mutex> lock(mutex);
  // The 1000 bytes of the file are followed by one zero byte, which counts towards the body
  // length.
  ASSERT_EQ(body.size(), 1001u);
  EXPECT_EQ(body.substr(0, 1000), file);
  EXPECT_EQ(body.back(), '\0');
  EXPECT_EQ(contentType, "application/binary");
  // Status 500 raises the failure event first and the responding event after it.
  EXPECT_EQ(hlEvents, (std::vector<LONG>{RLH_PostScreenShotFailed, RLH_PostScreenShotResponding}));
}

TEST_F(RequestLayerE2ETest, EmptyScreenshotIsNotSent) {
  vektest::TempDir dir;
  const std::string path = (dir / "empty.jpg").string();
  vektest::WriteFile(path, "");
  LONG handle = CreateRequestHandle(nullptr);
  EXPECT_EQ(SendScreenshotUpload(handle, Url("/shot"), plat::Utf8ToWide(path)), -1);
}

TEST_F(RequestLayerE2ETest, TestPageReplyStartPostsByStatus) {
  service.RouteFixed("/ok", "fine");
  service.RouteStatus("/gone", 404);
  for (auto [path, expected] : {std::pair{"/ok", RLE_RespondingTestStartupWebPage},
                                std::pair{"/gone", RLE_CannotConnectTestStartupWebPage}}) {
    events.clear();
    LONG handle = CreateRequestHandle(nullptr);
    ASSERT_TRUE(SendTestPageRequest(handle, Url(path)));
    ASSERT_TRUE(vektest::PumpUntil(loop, [&] { return FindRequestRecord(handle)->IsDone(); }));
    EXPECT_EQ(events, std::vector<LONG>{expected}) << path;
    EXPECT_TRUE(CloseRequestHandle(handle, true));
  }
}
