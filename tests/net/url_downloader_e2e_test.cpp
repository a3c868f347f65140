/*
 * Runs CUrlDownloader against a local HTTP service and checks what its listener is told. StartText
 * only starts a request; the test then pumps its message loop until the collector has seen what it
 * waits for. The tests that delete or abort a download finish with a second request, which keeps
 * the loop running long enough for a late callback of the first to show itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/url_downloader.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"

namespace {

using vektest::PumpUntil;
using vektest::TestService;

// Keeps everything the downloader reports and notes whether a callback came on a foreign thread.
// The expected thread is the one that constructs the collector, so it must be created on the
// thread that pumps the loop.
class Collector : public HTTPRequestListener {
public:
  void OnData(const BYTE* data, ULONG length) override {
    Check();
    body.append(reinterpret_cast<const char*>(data), length);
  }
  void OnStarted(LONG code) override {
    Check();
    started.push_back(code);
  }
  void OnComplete(LONG code, HRESULT hr) override {
    Check();
    ++completions;
    completeCode = code;
    result = hr;
  }
  void OnProgress(ULONG, ULONG, ULONG, const wchar_t* text) override {
    Check();
    progressText = text;
  }

  std::string body;
  std::vector<LONG> started;
  int completions = 0;
  // No HTTP status is -1, so a completion that never came cannot pass for one with a code.
  LONG completeCode = -1;
  HRESULT result = S_OK;
  std::wstring progressText;
  bool otherThread = false;

private:
  void Check() {
    if (std::this_thread::get_id() != m_thread) otherThread = true;
  }
  std::thread::id m_thread = std::this_thread::get_id();
};

class UrlDownloaderE2E : public ::testing::Test {
protected:
  // The proxy is set by a free function and outlives the downloader, so it is reset after each
  // test.
  void TearDown() override { SetUrlmonProxy(nullptr); }
  bool RunToEnd(Collector& c) {
    return PumpUntil(loop, [&] { return c.completions > 0; });
  }
  plat::MessageLoop loop;
  TestService service;
};

TEST_F(UrlDownloaderE2E, StartTextPostsTheTextWithItsZeroByteAsAForm) {
  service.RouteFixed("/form", "answer");
  Collector collector;
  CUrlDownloader downloader(&collector);
  // MK_S_ASYNCHRONOUS says only that the request is under way; success or failure arrives later
  // through OnComplete.
  ASSERT_EQ(downloader.StartText(service.Url("/form").c_str(), "a=1"), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(collector));
  EXPECT_EQ(collector.body, "answer");
  EXPECT_EQ(collector.started, std::vector<LONG>{200});
  EXPECT_EQ(collector.completeCode, 200);
  EXPECT_EQ(collector.result, S_OK);
  EXPECT_EQ(collector.progressText, plat::Utf8ToWide(service.Url("/form")));
  EXPECT_FALSE(collector.otherThread);

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // The explicit length 4 covers "a=1" and its zero byte. Built from the literal alone, the string
  // would end before that byte.
  EXPECT_EQ(requests[0].body, std::string("a=1\0", 4));
}

TEST_F(UrlDownloaderE2E, StartTextWithoutTextIsAPlainGet) {
  service.RouteFixed("/get", "page");
  Collector collector;
  CUrlDownloader downloader(&collector);
  ASSERT_EQ(downloader.StartText(service.Url("/get?req=YWI*").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(collector));
  EXPECT_EQ(collector.body, "page");
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The asterisk must reach the service as written, not percent-encoded.
  EXPECT_EQ(requests[0].query, "req=YWI*");
  EXPECT_EQ(requests[0].Header("Content-Type"), "");
}

TEST_F(UrlDownloaderE2E, ErrorStatusIsReportedButItsPageIsNotData) {
  service.RouteStatus("/missing", 404, "<html>not here</html>");
  Collector collector;
  CUrlDownloader downloader(&collector);
  ASSERT_EQ(downloader.StartText(service.Url("/missing").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(collector));
  EXPECT_EQ(collector.started, std::vector<LONG>{404});
  EXPECT_EQ(collector.body, "");
  EXPECT_EQ(collector.completeCode, 404);
  // An HTTP error is reported twice over: the status stays 404, and the result turns into a
  // failure code.
  EXPECT_EQ(collector.result, INET_E_DOWNLOAD_FAILURE);
}

TEST_F(UrlDownloaderE2E, DeletingTheDownloaderSilencesItsListener) {
  // The service sends 3000 bytes and holds back the rest until the gate opens, so the download is
  // certain to be unfinished when its owner deletes it.
  auto gate = service.RouteSlow("/slow", std::string(3000, 'a'), std::string(3000, 'b'));
  service.RouteFixed("/after", "after");
  auto collector = std::make_unique<Collector>();
  auto downloader = std::make_unique<CUrlDownloader>(collector.get());
  ASSERT_EQ(downloader->StartText(service.Url("/slow").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(PumpUntil(loop, [&] { return collector->body.size() == 3000; }));
  // Owners delete the downloader and the listener together; nothing may reach either afterwards.
  downloader.reset();
  collector.reset();
  gate->Open();
  Collector later;
  CUrlDownloader next(&later);
  ASSERT_EQ(next.StartText(service.Url("/after").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  // Pumping for the second request gives leftover callbacks of the first their chance to run; one
  // that still reached the deleted collector would do so here.
  ASSERT_TRUE(RunToEnd(later));
  EXPECT_EQ(later.body, "after");
}

TEST_F(UrlDownloaderE2E, AbortDuringASlowBodyEndsWithoutCompletion) {
  auto gate = service.RouteSlow("/slow", std::string(100, 'a'), std::string(100, 'b'));
  service.RouteFixed("/after", "after");
  Collector collector;
  CUrlDownloader downloader(&collector);
  ASSERT_EQ(downloader.StartText(service.Url("/slow").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(PumpUntil(loop, [&] { return collector.body.size() == 100; }));
  HRESULT aborted = E_FAIL;
  // Abort is called from another thread, and join makes sure it has returned before its result is
  // read.
  std::thread([&] { aborted = downloader.Abort(); }).join();
  EXPECT_EQ(aborted, 0);
  gate->Open();
  Collector later;
  CUrlDownloader next(&later);
  ASSERT_EQ(next.StartText(service.Url("/after").c_str(), nullptr), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(later));
  // An aborted request ends silently: OnComplete is not called, and the body stays at 100 bytes,
  // without the second 100 released by the gate.
  EXPECT_EQ(collector.completions, 0);
  EXPECT_EQ(collector.body.size(), 100u);
}

TEST_F(UrlDownloaderE2E, UrlmonProxyChoosesProxyOrDirect) {
  TestService proxy;
  proxy.SetProxyMode(true);
  service.RouteFixed("/res", "resource");
  const std::string viaProxy = "127.0.0.1:" + std::to_string(proxy.Port());
  struct Case {
    const char* proxy;
    std::size_t proxiedAfter;
  };
  // The numbers are running totals of requests seen by the proxy. The first case makes it 1, the
  // empty and null settings go direct and leave it at 1, and the last case makes it 2.
  const Case cases[] = {{viaProxy.c_str(), 1}, {"", 1}, {nullptr, 1}, {viaProxy.c_str(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy ? c.proxy : "(null)");
    SetUrlmonProxy(c.proxy);
    Collector collector;
    CUrlDownloader downloader(&collector);
    ASSERT_EQ(downloader.StartText(service.Url("/res").c_str(), nullptr), MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(RunToEnd(collector));
    EXPECT_EQ(collector.body, "resource");
    EXPECT_EQ(proxy.ProxyRecords().size(), c.proxiedAfter);
  }
  // A proxy is asked for the full address, not just the path.
  EXPECT_EQ(proxy.ProxyRecords().back().target, service.Url("/res"));
}

}  // namespace
