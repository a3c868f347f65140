// The page-renderer client against an in-process host: its state table, the rules for finished
// loads, and the picture decoder on hostile streams.
#include <optional>
#include <thread>

#include "tests/webview/fake_host.h"
#include "webview/vekc_client.h"
#include "webview/vekc_sink.h"
#include "webview/vekc_thread.h"

namespace {

using namespace webtest;

class VekcClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    vekc::RegisterInterfaces();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    auto* factory = new FakeFactory(log);
    ASSERT_EQ(CoRegisterClassObject(CLSID_CacheVekApp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
    factory->Release();
  }
  void TearDown() override {
    client.reset();
    // The worker releases the fake host's objects as it ends; they must not outlive the log.
    EXPECT_TRUE(Eventually([] { return CVekcThread::LiveWorkers() == 0; }));
    CoRevokeClassObject(m_cookie);
    CoUninitialize();
  }
  // Starts with one session and waits for the client to be ready.
  void StartReady(int sessions = 1) {
    ASSERT_TRUE(client->Start(sessions, L"/profile", &listener));
    ASSERT_EQ(listener.WaitAvailability(1), true);
    ASSERT_EQ(client->state(), CVekcClient::kReady);
  }
  int Loads() {
    std::scoped_lock lock(log.lock);
    return log.loads;
  }
  int Apps() {
    std::scoped_lock lock(log.lock);
    return log.apps;
  }
  ICacheVekCallback* Callback(std::size_t slot) {
    std::scoped_lock lock(log.lock);
    return slot <= log.callbacks.size() ? log.callbacks[slot - 1] : nullptr;
  }
  // Waits until `done` holds.
  template <class F>
  bool Eventually(F done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  HostLog log;
  RecordingListener listener;
  std::unique_ptr<CVekcClient> client = std::make_unique<CVekcClient>();

private:
  DWORD m_cookie = 0;
};

TEST_F(VekcClientTest, SubmitNeedsTheReadyStateAndAValidSlot) {
  PageRequest request{7, L"http://example.test/a", 256, 128, 9000, 400, 800};
  EXPECT_EQ(client->Submit(1, &request), E_FAIL);  // not started
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  EXPECT_EQ(client->Submit(0, &request), E_INVALIDARG);
  EXPECT_EQ(client->Submit(3, &request), E_INVALIDARG);
  EXPECT_EQ(Loads(), 0);

  // Once its session exists the load is the host's at once.
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(log.lock);
    return log.callbacks.size() == 2;
  }));
  ASSERT_EQ(client->Submit(2, &request), S_OK);
  {
    std::scoped_lock lock(log.lock);
    EXPECT_EQ(log.providerPath, L"/profile");
    EXPECT_EQ(log.loads, 1);
    EXPECT_EQ(log.lastUrl, L"http://example.test/a");
    EXPECT_EQ(log.lastWidth, 256);
    EXPECT_EQ(log.lastHeight, 128);
    EXPECT_EQ(log.lastTimeout, 9000u);
    EXPECT_EQ(log.lastId, 7u);
    EXPECT_EQ(log.lastDelay, 400u);
    EXPECT_EQ(log.lastMaxDelay, 800u);
    EXPECT_EQ(log.stops, 1);  // the slot was stopped before its load
  }
  // A load the host refuses frees its slot and gives the host's answer.
  log.loadAnswer = E_UNEXPECTED;
  EXPECT_EQ(client->Submit(1, &request), E_UNEXPECTED);

  client->Stop();
  EXPECT_EQ(client->state(), CVekcClient::kStopping);
  const int loads = Loads();
  EXPECT_EQ(client->Submit(1, &request), E_FAIL);
  EXPECT_EQ(Loads(), loads);
  EXPECT_TRUE(Eventually([&] {
    client->Watch();
    return client->IsStopped();
  }));
}

// Leaving a place stops the worker and the next place starts the renderer again at once: a worker
// that has not ended yet (here held in the host while it opens its second session) does not keep
// the new one from starting.
TEST_F(VekcClientTest, AStartRightAfterAStopDoesNotWaitForTheEndingWorker) {
  log.holdSessionsFrom = 2;
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(log.lock);
    return log.sessionsMade == 2;
  }));
  client->Close();
  client->Stop();
  EXPECT_FALSE(client->IsStopped());
  {
    std::scoped_lock lock(log.lock);
    log.holdSessionsFrom = 0;
  }
  const int apps = Apps();
  client->Recheck();
  EXPECT_EQ(listener.WaitAvailability(2), false);
  EXPECT_EQ(listener.WaitAvailability(3), true);
  EXPECT_EQ(client->state(), CVekcClient::kReady);
  EXPECT_EQ(Apps(), apps + 1);
  PageRequest request{3, L"http://example.test/b", 8, 8, 1000, 0, 0};
  EXPECT_EQ(client->Submit(1, &request), S_OK);
  {
    std::scoped_lock lock(log.lock);
    log.sessionsReleased = true;
  }
  log.sessionsChanged.notify_all();
}

TEST_F(VekcClientTest, ClosedClientForwardsNothingUntilRecheck) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  client->Close();
  EXPECT_EQ(client->state(), CVekcClient::kClosed);
  PageRequest request{1, L"http://example.test/", 4, 4, 1000, 0, 0};
  EXPECT_EQ(client->Submit(1, &request), E_FAIL);
  EXPECT_EQ(Loads(), 0);

  // Neither completions nor availability changes reach the listener.
  Callback(1)->LoadCompleted(404, E_FAIL, 1, nullptr);
  client->OnAvailabilityChanged(false);
  client->Retry();
  client->Watch();
  EXPECT_EQ(client->state(), CVekcClient::kClosed);
  EXPECT_TRUE(listener.pages().empty());
  EXPECT_EQ(listener.availability().size(), 1u);
  const int apps = Apps();

  client->Recheck();
  // The worker may already have taken the re-check up.
  const int state = client->state();
  EXPECT_TRUE(state == CVekcClient::kRechecking || state == CVekcClient::kReady) << state;
  ASSERT_EQ(listener.WaitAvailability(2), true);
  EXPECT_EQ(client->state(), CVekcClient::kReady);
  EXPECT_EQ(Apps(), apps);  // the sessions were alive: no new connection
  Callback(1)->LoadCompleted(404, E_FAIL, 1, nullptr);
  EXPECT_TRUE(listener.WaitPages(1));
}

TEST_F(VekcClientTest, StartIsRefusedWithoutPathOrSessions) {
  struct Case {
    int sessions;
    const wchar_t* path;
  } cases[] = {{1, L""}, {0, L"/profile"}, {-2, L"/profile"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(client->Start(c.sessions, c.path, &listener)) << c.sessions;
    EXPECT_EQ(client->state(), CVekcClient::kUnavailable);
  }
  EXPECT_EQ(Apps(), 0);
}

TEST_F(VekcClientTest, FinishedLoadsReachTheListenerByTheClientsRules) {
  const COLORREF colour = RGB(0x33, 0x66, 0x99);
  struct Case {
    const char* name;
    ULONG http;
    HRESULT status;
    std::optional<StreamSpec> stream;
    HRESULT heardStatus;
    std::int32_t heardHttp;
    bool heardPicture;
    bool reconnects;
  } cases[] = {
      {"page", 200, S_OK, StreamSpec{}, S_OK, 200, true, false},
      {"200 without picture", 200, S_OK, std::nullopt, E_FAIL, 0, false, true},
      {"404 without picture", 404, S_FALSE, std::nullopt, E_FAIL, 404, false, false},
      {"picture without answer", 0, S_OK, StreamSpec{}, E_FAIL, 0, false, true},
      {"timeout drops the picture", 200, BITMAPBROWSER_E_TIMEOUT, StreamSpec{}, BITMAPBROWSER_E_TIMEOUT, 200, false,
       false},
      {"picture of another size", 200, S_OK, StreamSpec{.width = 5}, E_FAIL, 200, false, false},
      {"cancelled", 0, BITMAPBROWSER_E_CANCELLED, std::nullopt, BITMAPBROWSER_E_CANCELLED, 0, false, false},
  };
  ASSERT_NO_FATAL_FAILURE(StartReady());
  std::size_t heard = 0, reports = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRequest request{41, L"http://example.test/", 4, 4, 1000, 0, 0};
    ASSERT_EQ(client->Submit(1, &request), S_OK);
    const int apps = Apps();
    IStream* stream = c.stream ? StreamOf(PictureBytes(*c.stream)) : nullptr;
    EXPECT_EQ(Callback(1)->LoadCompleted(c.http, c.status, 41, stream), S_OK);
    if (stream) stream->Release();
    ASSERT_TRUE(listener.WaitPages(++heard));
    const Heard page = listener.pages().back();
    EXPECT_EQ(page.status, c.heardStatus);
    EXPECT_EQ(page.http, c.heardHttp);
    EXPECT_EQ(page.picture, c.heardPicture);
    if (c.heardPicture) {
      EXPECT_EQ(page.centre, colour);
    }
    EXPECT_EQ(page.loadingId, 41);
    EXPECT_EQ(page.requestId, 41);
    EXPECT_EQ(page.slot, 1);
    if (c.reconnects) {
      // Unavailable, then available again over a new connection.
      EXPECT_EQ(listener.WaitAvailability(reports + 1), false);
      EXPECT_EQ(listener.WaitAvailability(reports + 2), true);
      reports += 2;
      EXPECT_EQ(Apps(), apps + 1);
      ASSERT_TRUE(Eventually([&] { return client->state() == CVekcClient::kReady; }));
    } else {
      EXPECT_EQ(Apps(), apps);
    }
  }
}

TEST_F(VekcClientTest, HostThatStopsAnsweringDuringALoadIsReconnected) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  PageRequest request{3, L"http://example.test/", 4, 4, 1000, 0, 0};
  ASSERT_EQ(client->Submit(1, &request), S_OK);
  {
    std::scoped_lock lock(log.lock);
    log.alive = false;
  }
  // The worker's own ping notices within about a second.
  EXPECT_EQ(listener.WaitAvailability(2), false);
  EXPECT_EQ(client->state(), CVekcClient::kUnavailable);
  {
    std::scoped_lock lock(log.lock);
    log.alive = true;
  }
  // The re-check connects again, unless the worker's next ping found the host answering first.
  client->Recheck();
  EXPECT_TRUE(listener.WaitFor([](const auto&, const auto& availability) {
    return availability.size() > 2 && availability.back();
  }));
  EXPECT_EQ(client->state(), CVekcClient::kReady);
}

TEST_F(VekcClientTest, PagesForSessionsStillBeingOpenedLoadOnceTheSessionsExist) {
  {
    std::scoped_lock lock(log.lock);
    log.holdSessionsFrom = 2;
  }
  // Asked from the worker itself as the renderer becomes available (lost pages sent again), and
  // from another thread while the host makes the second session: both are taken, neither waits.
  PageRequest first{5, L"http://example.test/first", 64, 48, 1000, 0, 0};
  PageRequest second{6, L"http://example.test/second", 64, 48, 1000, 0, 0};
  PageRequest third{7, L"http://example.test/third", 64, 48, 1000, 0, 0};
  std::optional<HRESULT> fromWorker;
  listener.onAvailability = [&](bool available) {
    if (available && !fromWorker) fromWorker = client->Submit(2, &second);
  };
  ASSERT_NO_FATAL_FAILURE(StartReady(3));
  // The host is making the second session, after the worker told its availability.
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(log.lock);
    return log.sessionsMade == 2;
  }));
  EXPECT_EQ(fromWorker, S_OK);
  EXPECT_EQ(client->Submit(3, &third), S_OK);
  EXPECT_EQ(client->Submit(1, &first), S_OK);
  {
    std::scoped_lock lock(log.lock);
    EXPECT_EQ(log.loaded, (std::vector<std::pair<int, ULONG>>{{1, 5}}));
    log.sessionsReleased = true;
  }
  log.sessionsChanged.notify_all();
  ASSERT_TRUE(Eventually([&] { return Loads() == 3; }));
  {
    std::scoped_lock lock(log.lock);
    EXPECT_EQ(log.loaded, (std::vector<std::pair<int, ULONG>>{{1, 5}, {2, 6}, {3, 7}}));
  }
  // Each finishes on its own slot.
  Callback(3)->LoadCompleted(404, E_FAIL, 7, nullptr);
  ASSERT_TRUE(listener.WaitPages(1));
  EXPECT_EQ(listener.pages()[0].slot, 3);
  EXPECT_EQ(listener.pages()[0].requestId, 7);
  EXPECT_EQ(listener.availability(), (std::vector<bool>{true}));
}

TEST_F(VekcClientTest, AWaitingPageTheHostRefusesIsHeardOnceAsRefused) {
  {
    std::scoped_lock lock(log.lock);
    log.holdSessionsFrom = 2;
  }
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(log.lock);
    return log.sessionsMade == 2;
  }));
  PageRequest request{9, L"http://example.test/refused", 64, 48, 1000, 0, 0};
  EXPECT_EQ(client->Submit(2, &request), S_OK);
  {
    std::scoped_lock lock(log.lock);
    log.loadAnswer = E_UNEXPECTED;
    log.sessionsReleased = true;
  }
  log.sessionsChanged.notify_all();
  ASSERT_TRUE(listener.WaitPages(1));
  const Heard refused = listener.pages()[0];
  EXPECT_EQ(refused.status, E_UNEXPECTED);
  EXPECT_EQ(refused.http, 0);
  EXPECT_EQ(refused.requestId, 9);
  EXPECT_EQ(refused.slot, 2);
  // The slot is free again: a host lost afterwards has no load of it to report.
  {
    std::scoped_lock lock(log.lock);
    log.alive = false;
  }
  ASSERT_TRUE(Eventually([&] { return Apps() == 2; }));
  EXPECT_EQ(listener.pages().size(), 1u);
}

TEST_F(VekcClientTest, ASessionTheHostRefusesAfterTheFirstEndsTheConnection) {
  {
    std::scoped_lock lock(log.lock);
    log.refuseSessionsFrom = 2;
  }
  // A page taken for the second session before the host refused it is reported lost, once the
  // renderer is reported unavailable: a listener resending lost pages keeps it for later.
  PageRequest waiting{8, L"http://example.test/waiting", 64, 48, 1000, 0, 0};
  std::optional<HRESULT> taken;
  listener.onAvailability = [&](bool available) {
    if (available && !taken) taken = client->Submit(2, &waiting);
  };
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  EXPECT_EQ(listener.WaitAvailability(2), false);
  ASSERT_TRUE(listener.WaitPages(1));
  EXPECT_EQ(taken, S_OK);
  const Heard lost = listener.pages()[0];
  EXPECT_EQ(lost.status, RPC_E_DISCONNECTED);
  EXPECT_EQ(lost.http, 0);
  EXPECT_EQ(lost.requestId, 8);
  EXPECT_EQ(lost.slot, 2);
  EXPECT_EQ(lost.availabilityBefore, 2u);
  EXPECT_EQ(Loads(), 0);
  EXPECT_EQ(client->state(), CVekcClient::kUnavailable);
  PageRequest request{5, L"http://example.test/", 64, 48, 1000, 0, 0};
  EXPECT_EQ(client->Submit(2, &request), E_FAIL);
}

// A load the host did not report when it was stopped (this host reports none), and a load under
// way when the client starts over, each end for the listener as failed without an answer, so
// that their pages do not wait for nothing.
TEST_F(VekcClientTest, LoadsAStopOrAStartOverDropsEndForTheListener) {
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  PageRequest first{51, L"http://example.test/1", 4, 4, 1000, 0, 0};
  PageRequest second{52, L"http://example.test/2", 4, 4, 1000, 0, 0};
  ASSERT_EQ(client->Submit(1, &first), S_OK);
  ASSERT_EQ(client->Submit(2, &second), S_OK);
  // The first slot's page ends: the worker counts no load running, though the second still is.
  EXPECT_EQ(Callback(1)->LoadCompleted(404, S_FALSE, 51, nullptr), S_OK);
  ASSERT_TRUE(listener.WaitPages(1));
  client->CancelLoads();
  ASSERT_TRUE(listener.WaitPages(2));
  Heard stopped = listener.pages().back();
  EXPECT_EQ(stopped.status, BITMAPBROWSER_E_CANCELLED);
  EXPECT_EQ(stopped.http, 0);
  EXPECT_EQ(stopped.slot, 2);
  EXPECT_EQ(stopped.requestId, 52);

  ASSERT_EQ(client->Submit(1, &first), S_OK);
  ASSERT_TRUE(client->Start(2, L"/profile", &listener));
  ASSERT_TRUE(listener.WaitPages(3));
  const Heard dropped = listener.pages().back();
  EXPECT_EQ(dropped.status, RPC_E_DISCONNECTED);
  EXPECT_EQ(dropped.http, 0);
  EXPECT_EQ(dropped.slot, 1);
  EXPECT_EQ(dropped.requestId, 51);
  EXPECT_EQ(listener.pages().size(), 3u) << "each load ends once";
}

TEST(PictureDecoding, HostileStreamsAreRefusedBeforeAnyLargeAllocation) {
  struct Case {
    const char* name;
    StreamSpec spec;
    LONG width, height;
  } cases[] = {
      {"count not stride x height", {.count = 60}, 4, 4},
      {"width 0", {.width = 0}, 0, 4},
      {"height -300", {.height = -300}, 4, -300},
      {"header size 12", {.headerSize = 12}, 4, 4},
      {"count 2^31", {.count = 0x80000000LL, .dataBytes = 64}, 4, 4},
      {"rows missing", {.dataBytes = 32}, 4, 4},
      {"two planes", {.planes = 2}, 4, 4},
      {"8 bits", {.bits = 8}, 4, 4},
      {"wider than asked", {.width = 8}, 4, 4},
      {"past 4096", {.width = 5000, .height = 1, .dataBytes = 0}, 5000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IStream* stream = StreamOf(PictureBytes(c.spec));
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    EXPECT_EQ(DecodePictureStream(stream, c.width, c.height, &bitmap), E_FAIL);
    EXPECT_EQ(bitmap, nullptr);
    stream->Release();
  }
  IStream* truncated = StreamOf(std::vector<BYTE>(30, 0));
  HBITMAP bitmap = nullptr;
  EXPECT_EQ(DecodePictureStream(truncated, 4, 4, &bitmap), E_FAIL);
  truncated->Release();
  EXPECT_EQ(DecodePictureStream(nullptr, 4, 4, &bitmap), E_FAIL);
}

TEST(PictureDecoding, RowsComeBottomUpInTheStreamsOwnFormat) {
  for (std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
    SCOPED_TRACE(bits);
    // 2 x 2: the bottom row blue, the top row red (24 bits: rows of 6 bytes padded to 8).
    std::vector<BYTE> bytes = PictureBytes({.width = 2, .height = 2, .bits = bits, .dataBytes = 0});
    const std::size_t px = bits / 8, stride = (2 * bits + 31) / 32 * 4;
    std::vector<BYTE> rows(stride * 2, 0);
    for (int x = 0; x < 2; ++x) {
      rows[x * px + 0] = 0xFF;           // bottom row: B
      rows[stride + x * px + 2] = 0xFF;  // top row: R
    }
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    IStream* stream = StreamOf(bytes);
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(DecodePictureStream(stream, 2, 2, &bitmap), S_OK);
    stream->Release();
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0xFF, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0xFF));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

}  // namespace
