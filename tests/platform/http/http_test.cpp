/*
 * Covers what an HTTP transfer decides without a server: which requests Start refuses, what Abort
 * does before a start, and whether the session proxy can be set and read from several threads.
 * Refusals come back as the return value of Start and must not reach the listener as well. The
 * tests therefore pump the message loop after the call and expect a count of zero.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread/message_loop.h"

namespace {

class CountingListener : public plat::HttpTransferListener {
public:
  void OnHttpStarted(LONG) override { ++calls; }
  void OnHttpData(const BYTE*, ULONG) override { ++calls; }
  void OnHttpProgress(ULONG, ULONG, ULONG, const std::wstring&) override { ++calls; }
  void OnHttpComplete(LONG, HRESULT) override { ++calls; }
  int calls = 0;
};

TEST(HttpTransfer, StartRefusesWhatCannotRun) {
  plat::MessageLoop loop;
  struct Case {
    const char* url;
    bool post;
    const char* contentType;
    HRESULT expected;
  };
  // The file URL has no host, so it fails as a malformed URL before its scheme is judged, unlike
  // the ftp one. The last case would smuggle a second header in through the content type.
  const Case cases[] = {
      {"not a url", false, "", INET_E_INVALID_URL},
      {"http://", false, "", INET_E_INVALID_URL},
      {"ftp://127.0.0.1/file", false, "", INET_E_UNKNOWN_PROTOCOL},
      {"file:///etc/passwd", false, "", INET_E_INVALID_URL},
      {"http://127.0.0.1:9/x", true, "text/plain\r\nX-Injected: 1", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CountingListener listener;
    plat::HttpTransfer transfer(&listener);
    EXPECT_EQ(transfer.Start(plat::HttpRequest{c.url, c.post, "x", c.contentType}), c.expected);
    // A refusal that had queued a callback would show up here.
    loop.PumpPending();
    EXPECT_EQ(listener.calls, 0);
  }
}

TEST(HttpTransfer, StartRefusesAConnectAddressThatIsNotNumeric) {
  plat::MessageLoop loop;
  // Names, ports, line breaks, short forms and stray brackets are all refused; only a bare numeric
  // address may pass.
  for (const char* address : {"res.vek.test", "127.0.0.1:80", "127.0.0.1\r\nX: y", "1.2.3", "::1]:80:[::2"}) {
    SCOPED_TRACE(address);
    CountingListener listener;
    plat::HttpTransfer transfer(&listener);
    transfer.SetConnectAddress(address);
    EXPECT_EQ(transfer.Start(plat::HttpRequest{"http://res.vek.test:8080/x", false, "", ""}), E_INVALIDARG);
    loop.PumpPending();
    EXPECT_EQ(listener.calls, 0);
  }
}

TEST(HttpTransfer, StartNeedsTheThreadsMessageQueue) {
  CountingListener listener;
  HRESULT hr = S_OK;
  // The new thread has no MessageLoop, so there is no queue to deliver callbacks through.
  std::thread([&] {
    plat::HttpTransfer transfer(&listener);
    hr = transfer.Start(plat::HttpRequest{"http://127.0.0.1:9/", false, "", ""});
  }).join();
  EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST(HttpTransfer, AbortBeforeStartChangesNothing) {
  plat::MessageLoop loop;
  CountingListener listener;
  plat::HttpTransfer transfer(&listener);
  transfer.Abort();
  transfer.Abort();
  loop.PumpPending();
  EXPECT_EQ(listener.calls, 0);
}

TEST(SessionProxy, SetFromSeveralThreadsAtOnce) {
  const std::vector<std::string> values = {"", "127.0.0.1:3128", "10.0.0.1:8080"};
  std::vector<std::thread> setters;
  for (const std::string& value : values) {
    // The reference stays valid because the vector is constant and outlives the threads, which are
    // joined below.
    setters.emplace_back([&value] {
      for (int i = 0; i < 2000; ++i) plat::SetSessionProxy(value);
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string seen = plat::SessionProxy();
    // A read that overlaps a write must give one whole value; a mix of two would match no entry.
    ASSERT_NE(std::find(values.begin(), values.end(), seen), values.end()) << seen;
  }
  for (std::thread& t : setters) t.join();
  plat::SetSessionProxy("");
}

}  // namespace
