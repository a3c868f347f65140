/*
 * Runs real HTTP transfers against servers on the loopback interface. A test registers a route,
 * hands a Recorder to an HttpTransfer, calls Start, which returns at once, and then pumps the
 * fixture's message loop until the recorder has seen what it waits for. Callbacks are expected
 * only while that loop is pumped and only on the thread that started the transfer, and the
 * recorder notes any breach. Proxy, timeouts and body cap are set through global functions, so the
 * fixture restores them after each test.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/test_support.h"

namespace {

using vektest::PumpUntil;
using vektest::TestService;

// Bytes that differ from position to position, so a lost or repeated chunk shows.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // Times seven alone would repeat every 256 bytes; the i / 251 term shifts later stretches. Byte
  // 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Records every call and where it ran: on which thread, and whether inside the test's pump.
class Recorder : public plat::HttpTransferListener {
public:
  // Takes the current thread as the expected one, so build the recorder on the thread that calls
  // Start. The flag is held by pointer and must outlive the recorder.
  explicit Recorder(const bool* pumping) : m_pumping(pumping), m_thread(std::this_thread::get_id()) {}

  void OnHttpStarted(LONG status) override {
    Check();
    starts.push_back(status);
    order += 'S';
  }
  void OnHttpData(const BYTE* data, ULONG length) override {
    Check();
    chunks.push_back(length);
    body.append(reinterpret_cast<const char*>(data), length);
    order += 'D';
    // Runs after the chunk is recorded, so a hook that aborts the transfer still leaves its own
    // chunk counted. The test for an empty function is needed because calling one throws.
    if (onData) onData();
  }
  void OnHttpProgress(ULONG progress, ULONG, ULONG code, const std::wstring&) override {
    Check();
    progressCodes.push_back(code);
    lastProgress = progress;
  }
  void OnHttpComplete(LONG status, HRESULT result) override {
    Check();
    ++completions;
    completeStatus = status;
    completeResult = result;
    order += 'C';
  }

  std::vector<LONG> starts;
  std::vector<ULONG> chunks;
  std::vector<ULONG> progressCodes;
  ULONG lastProgress = 0;
  std::string body;
  // One letter for each start, data and completion call, for example "SDDDC". Progress calls leave
  // no letter.
  std::string order;
  int completions = 0;
  // Starts at -1 because 0 is a real outcome: a transfer that fails before any answer completes
  // with status 0.
  LONG completeStatus = -1;
  // S_OK is also the initial value, so it means success only once completions is above zero.
  HRESULT completeResult = S_OK;
  // Stays true after the first misplaced call, so one check at the end covers the whole transfer.
  bool misplaced = false;
  std::function<void()> onData;

private:
  void Check() {
    if (!*m_pumping || std::this_thread::get_id() != m_thread) misplaced = true;
  }
  const bool* m_pumping;
  std::thread::id m_thread;
};

class HttpE2E : public ::testing::Test {
protected:
  void SetUp() override { plat::SetSessionProxy(""); }
  // Runs after a failed assertion too, so a short timeout or a small cap does not leak into the
  // next test.
  void TearDown() override {
    plat::SetSessionProxy("");
    plat::SetHttpTimeouts(plat::HttpTimeouts{});
    plat::SetHttpMaxBody(plat::kDefaultMaxHttpBody);
  }

  // Pumps with the flag that the recorder checks.
  bool Pump(const std::function<bool()>& done) {
    // The flag is lowered while the condition is evaluated, so a callback that arrives from there
    // counts as misplaced. It is raised again even when the condition holds, so the flag is still
    // true when this returns and the caller has to lower it.
    return PumpUntil(loop, [&] {
      pumping = false;
      const bool d = done();
      pumping = true;
      return d;
    });
  }
  bool RunToEnd(Recorder& recorder) {
    // Any completion ends the wait, success or failure; tests check the result themselves.
    const bool ok = Pump([&] { return recorder.completions > 0; });
    pumping = false;
    return ok;
  }

  plat::MessageLoop loop;
  bool pumping = false;
  TestService service;
};

TEST_F(HttpE2E, GetDeliversStartChunksAndCompletionOnTheStartingThread) {
  const std::string page = Pattern(20000);
  service.RouteFixed("/page", page);
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  ASSERT_EQ(transfer.Start({service.Url("/page"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));

  EXPECT_FALSE(recorder.misplaced);
  EXPECT_EQ(recorder.starts, std::vector<LONG>{200});
  EXPECT_EQ(recorder.body, page);
  // At most 8192 bytes a call means that the 20000 bytes need at least three calls.
  for (const ULONG chunk : recorder.chunks) EXPECT_LE(chunk, 8192u);
  EXPECT_EQ(recorder.order.front(), 'S');
  EXPECT_EQ(recorder.order.back(), 'C');
  EXPECT_EQ(recorder.completions, 1);
  EXPECT_EQ(recorder.completeStatus, 200);
  EXPECT_EQ(recorder.completeResult, S_OK);
  ASSERT_FALSE(recorder.progressCodes.empty());
  EXPECT_EQ(recorder.progressCodes.front(), BINDSTATUS_BEGINDOWNLOADDATA);
  EXPECT_EQ(recorder.progressCodes.back(), BINDSTATUS_ENDDOWNLOADDATA);
  // Progress counts body bytes, so its last value equals the full page size.
  EXPECT_EQ(recorder.lastProgress, page.size());
}

TEST_F(HttpE2E, LargeBodyArrivesWholeWhenTheOwnerFallsBehind) {
  // Several times what the engine buffers for a slow owner, so reading stops and resumes.
  const std::string page = Pattern(5u << 20);
  service.RouteFixed("/big", page);
  Recorder recorder(&pumping);
  std::size_t calls = 0;
  recorder.onData = [&] {
    // A slow owner: every call of the first ones takes a moment.
    if (++calls < 20) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  plat::HttpTransfer transfer(&recorder);
  ASSERT_EQ(transfer.Start({service.Url("/big"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));
  EXPECT_EQ(recorder.completeResult, S_OK);
  EXPECT_EQ(recorder.body.size(), page.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(recorder.body == page);
  EXPECT_FALSE(recorder.misplaced);
}

TEST_F(HttpE2E, PostSendsTheContentTypeAndTheExactBody) {
  service.RouteFixed("/post", "ok");
  std::string body = Pattern(3000);
  // The body now has zero bytes at index 0 and index 10, so code that treats it as a C string
  // would send too little.
  body[10] = '\0';
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  ASSERT_EQ(transfer.Start({service.Url("/post?x=1"), true, body, "application/binary"}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));
  EXPECT_EQ(recorder.body, "ok");

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/post?x=1");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/binary");
  EXPECT_TRUE(requests[0].body == body);
  // With an Expect header a client may hold the body back until the server sends an interim
  // answer, so none may be sent.
  EXPECT_EQ(requests[0].Header("Expect"), "");
}

TEST_F(HttpE2E, GetCarriesNoContentType) {
  service.RouteFixed("/get", "ok");
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  // Body and content type are filled in on purpose: with the post flag false, neither may reach
  // the server.
  ASSERT_EQ(transfer.Start({service.Url("/get"), false, "ignored", "text/plain"}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("Content-Type"), "");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(HttpE2E, RedirectReportsOnlyTheFinalAnswer) {
  service.RouteFixed("/new", "moved here");
  // The redirect answer has a body of its own, which would show up in the recorder if the first
  // hop were reported.
  service.Route("/old", [&](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    response.status = 302;
    response.headers.emplace_back("Location", service.Url("/new"));
    response.body = "see elsewhere";
  });
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  ASSERT_EQ(transfer.Start({service.Url("/old"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));
  // A single 200 means that the 302 never caused a start call.
  EXPECT_EQ(recorder.starts, std::vector<LONG>{200});
  EXPECT_EQ(recorder.body, "moved here");
  EXPECT_EQ(recorder.completeResult, S_OK);
}

TEST_F(HttpE2E, ConnectAddressPinsEachTransferAndKeepsTheHostName) {
  // One server listens on three loopback addresses under the same port, so only the address tells
  // the connections apart.
  TestService pinned({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
  pinned.RouteFixed("/who", "ok");
  // Names under .test are reserved and do not resolve in public DNS, so reaching the server shows
  // that the pinned address was used.
  const std::string host = "pinned.vek.test:" + std::to_string(pinned.Port());
  // One after another on the same host name: a connection kept open to one address must not
  // carry the transfer pinned to another.
  const std::vector<std::string> addresses = {"127.0.0.3", "127.0.0.2", "127.0.0.2", "127.0.0.1"};
  // The list changes address, repeats one, then changes again, so both a switch and a repeat are
  // covered.
  for (const std::string& address : addresses) {
    Recorder recorder(&pumping);
    plat::HttpTransfer transfer(&recorder);
    transfer.SetConnectAddress(address);
    ASSERT_EQ(transfer.Start({"http://" + host + "/who", false, "", ""}), MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(RunToEnd(recorder));
    EXPECT_EQ(recorder.completeResult, S_OK);
    EXPECT_EQ(recorder.body, "ok");
  }
  const auto requests = pinned.Requests();
  ASSERT_EQ(requests.size(), addresses.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The server notes the address on which each request came in; requests arrive in list order
    // because each transfer ends before the next starts.
    EXPECT_EQ(requests[i].localAddress, addresses[i]);
    // Pinning changes only where the connection goes. The Host header still carries the name and
    // port of the URL.
    EXPECT_EQ(requests[i].Header("Host"), host);
    EXPECT_EQ(requests[i].target, "/who");
  }

  // Through a proxy the address is not used: the proxy is asked for the host name (and this one
  // refuses anything but 127.0.0.1).
  service.SetProxyMode(true);
  plat::SetSessionProxy("127.0.0.1:" + std::to_string(service.Port()));
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  transfer.SetConnectAddress("127.0.0.2");
  ASSERT_EQ(transfer.Start({"http://" + host + "/who", false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(recorder));
  // 403 is the proxy's refusal, so the request reached the proxy and was not sent to 127.0.0.2.
  EXPECT_EQ(recorder.completeStatus, 403);
  ASSERT_EQ(service.ProxyRecords().size(), 1u);
  EXPECT_EQ(service.ProxyRecords()[0].target, "http://" + host + "/who");
  // Still the four requests of the loop above: the fifth transfer did not get here.
  EXPECT_EQ(pinned.Requests().size(), addresses.size());
}

TEST_F(HttpE2E, AbortFromAnotherThreadDuringASlowBodyEndsEveryCall) {
  // The first 5000 bytes are sent at once and the other 9000 wait for the gate, which fixes the
  // moment of the abort.
  auto gate = service.RouteSlow("/slow", Pattern(5000), Pattern(9000));
  service.RouteFixed("/after", "after");
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  ASSERT_EQ(transfer.Start({service.Url("/slow"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(Pump([&] { return recorder.body.size() == 5000; }));
  pumping = false;

  // The owner thread sits in join and pumps nothing, so Abort must finish without help from the
  // message loop or this would hang.
  std::thread([&] { transfer.Abort(); }).join();
  // Opened only after the abort, so the rest of the body can arrive late and would be recorded if
  // the transfer still delivered.
  gate->Open();
  // A later transfer on the same queue runs to its end; the aborted one must stay silent meanwhile.
  const std::string seen = recorder.order;
  Recorder later(&pumping);
  plat::HttpTransfer next(&later);
  ASSERT_EQ(next.Start({service.Url("/after"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(later));
  // Comparing the whole sequence catches any late start, data or completion call, not just extra
  // body bytes.
  EXPECT_EQ(recorder.order, seen);
  EXPECT_EQ(recorder.completions, 0);
  EXPECT_EQ(later.body, "after");
  transfer.Abort();  // again: nothing left to do
}

TEST_F(HttpE2E, AbortFromAnotherThreadWaitsForTheRunningCall) {
  auto gate = service.RouteSlow("/slow", Pattern(100), Pattern(100));
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  std::atomic<bool> inCall{false};
  std::atomic<bool> aborting{false};
  // Starts as true, so only a value actually read after Abort returned can make the test pass.
  bool callRanWhenAbortReturned = true;
  std::thread aborter;
  recorder.onData = [&] {
    // A later chunk must not start a second thread: assigning to a joinable std::thread ends the
    // program.
    if (aborter.joinable()) return;
    inCall = true;
    aborter = std::thread([&] {
      aborting = true;
      transfer.Abort();
      // If Abort waited, the callback has already set inCall to false and this reads false. If it
      // returned early, the callback is still asleep and this reads true.
      callRanWhenAbortReturned = inCall;
    });
    while (!aborting) std::this_thread::yield();
    // Give an Abort that did not wait every chance to return while this call still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inCall = false;
  };
  ASSERT_EQ(transfer.Start({service.Url("/slow"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(Pump([&] { return aborter.joinable(); }));
  pumping = false;
  // Joining first makes it valid to read callRanWhenAbortReturned, a plain bool written by the
  // other thread.
  aborter.join();
  EXPECT_FALSE(callRanWhenAbortReturned);
  gate->Open();
  // Handles messages still queued from before the abort; they must not turn into calls.
  loop.PumpPending();
  EXPECT_EQ(recorder.completions, 0);
}

TEST_F(HttpE2E, AbortInsideACallbackOfItsOwnThreadDoesNotWait) {
  service.RouteFixed("/page", Pattern(30000));
  Recorder recorder(&pumping);
  plat::HttpTransfer transfer(&recorder);
  // The call that Abort would have to wait for is the one it is made from, so waiting here would
  // never end.
  recorder.onData = [&] { transfer.Abort(); };
  ASSERT_EQ(transfer.Start({service.Url("/page"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(Pump([&] { return !recorder.chunks.empty(); }));
  // Whatever was already received is not delivered after the abort.
  service.RouteFixed("/after", "after");
  Recorder later(&pumping);
  plat::HttpTransfer next(&later);
  ASSERT_EQ(next.Start({service.Url("/after"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(later));
  // 30000 bytes need at least four chunks of 8192, so a count of one shows that the rest was
  // dropped.
  EXPECT_EQ(recorder.chunks.size(), 1u);
  EXPECT_EQ(recorder.completions, 0);
}

// A port on which nothing listens while the socket is held: connecting is refused.
class RefusingPort {
public:
  RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port is left at zero by the initializer, which lets the system choose a free one;
    // getsockname then reads which.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ~RefusingPort() { ::close(m_fd); }
  // Remains 0 if the socket could not be bound, so callers check it before use.
  unsigned port = 0;

private:
  int m_fd = -1;
};

TEST_F(HttpE2E, FailuresEndWithTheirCodes) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port, 0u);
  service.RouteStatus("/missing", 404, "an error page that must not arrive as data");
  service.RouteStatus("/broken-server", 500, "");
  service.RouteSilent("/silent");
  service.RouteBroken("/cut", 10000, Pattern(1000));
  // Short limits, so the silent route ends in a timeout within seconds.
  plat::SetHttpTimeouts(plat::HttpTimeouts{std::chrono::milliseconds(5000), std::chrono::seconds(1)});
  std::string tlsUrl = service.Url("/missing");
  // Only the first four letters, "http", are replaced. The URL then speaks TLS to a plain HTTP
  // port, and the handshake fails before any status exists.
  tlsUrl.replace(0, 4, "https");
  struct Case {
    std::string url;
    LONG status;
    HRESULT result;
  };
  // Status 0 means that no answer was received. The cut route has 200 because its headers came
  // through before the body stopped at 1000 of the 10000 announced bytes.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusing.port) + "/", 0, INET_E_CANNOT_CONNECT},
      {service.Url("/missing"), 404, INET_E_DOWNLOAD_FAILURE},
      {service.Url("/broken-server"), 500, INET_E_DOWNLOAD_FAILURE},
      {service.Url("/silent"), 0, INET_E_CONNECTION_TIMEOUT},
      {service.Url("/cut"), 200, INET_E_DOWNLOAD_FAILURE},
      {tlsUrl, 0, INET_E_SECURITY_PROBLEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Recorder recorder(&pumping);
    plat::HttpTransfer transfer(&recorder);
    ASSERT_EQ(transfer.Start({c.url, false, "", ""}), MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(RunToEnd(recorder));
    EXPECT_FALSE(recorder.misplaced);
    EXPECT_EQ(recorder.completeStatus, c.status);
    EXPECT_EQ(recorder.completeResult, c.result);
    // An error status is still reported as a start, but the error page is held back from the data
    // calls.
    if (c.status >= 400) {
      EXPECT_EQ(recorder.starts, std::vector<LONG>{c.status});
      EXPECT_TRUE(recorder.chunks.empty());
    }
  }
}

// A transfer's total bound ends it however steadily its body comes: the server sends a byte every
// 100 ms, never idle long enough to time out that way, and the transfer ends timed out after about
// its bound with part of the body delivered. Without the bound the same answer runs on.
TEST_F(HttpE2E, ATotalTimeoutEndsABodyThatKeepsTrickling) {
  service.Route("/trickle", [](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    // The raw handler writes the whole answer itself, headers included, which lets it control the
    // pace byte by byte.
    response.raw = [](vektest::RawConnection& connection) {
      if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
      // At 100 ms a byte the full body would take 10000 seconds. The loop ends early when a write
      // fails, as it does once the client has closed the connection.
      for (int i = 0; i < 100000 && connection.Write("x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
  });
  // Both limits are far above the 100 ms gap between bytes and above the 2 s total bound, so only
  // that bound can end the transfer.
  plat::SetHttpTimeouts(plat::HttpTimeouts{std::chrono::milliseconds(5000), std::chrono::seconds(3)});
  Recorder bounded(&pumping);
  plat::HttpTransfer transfer(&bounded);
  transfer.SetTotalTimeout(std::chrono::seconds(2));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(transfer.Start({service.Url("/trickle"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(bounded));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(bounded.completeResult, INET_E_CONNECTION_TIMEOUT);
  EXPECT_FALSE(bounded.body.empty()) << "the body was coming";
  // The transfer's clock is not this one: it may end a fraction of a millisecond before 2 s here.
  EXPECT_GE(took, std::chrono::milliseconds(1990));
  // A loose limit for slow machines, yet far below the 10000 seconds that the whole body needs.
  EXPECT_LT(took, std::chrono::seconds(30));

  // Unbounded, it is still running at the moment the bounded one ended.
  Recorder unbounded(&pumping);
  plat::HttpTransfer open(&unbounded);
  ASSERT_EQ(open.Start({service.Url("/trickle"), false, "", ""}), MK_S_ASYNCHRONOUS);
  // Ten bytes more than the bounded transfer got means about a second longer at this pace. The
  // completion test stops the wait if the transfer ends early, and the next check then fails.
  ASSERT_TRUE(Pump([&] { return unbounded.body.size() >= bounded.body.size() + 10 || unbounded.completions > 0; }));
  pumping = false;
  EXPECT_EQ(unbounded.completions, 0);
  // Ends the transfer while its recorder still exists; left alone it would go on for hours.
  open.Abort();
}

// A body past the cap ends the transfer early, announced or not: the server could not hand over
// even half of what it meant to send.
TEST_F(HttpE2E, ABodyPastTheCapIsCutOffAndRefusedEarly) {
  // The cap is 1 MiB and the server tries to send 64 MiB.
  constexpr std::size_t kCap = 1u << 20, kSent = 64u << 20;
  plat::SetHttpMaxBody(kCap);
  vektest::FaultProxy proxy(service.Port());
  // An announced size can be refused before the body is read; an unannounced one can only be
  // noticed by counting bytes as they arrive.
  for (const bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "announced" : "unannounced");
    const std::string path = announce ? "/huge-announced" : "/huge";
    proxy.SetFault(path, {.fault = vektest::Fault::Oversize, .bytes = kSent, .announce = announce});
    Recorder recorder(&pumping);
    plat::HttpTransfer transfer(&recorder);
    ASSERT_EQ(transfer.Start({"http://127.0.0.1:" + std::to_string(proxy.Port()) + path, false, "", ""}),
              MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(RunToEnd(recorder));
    EXPECT_EQ(recorder.completeResult, INET_E_DOWNLOAD_FAILURE);
    // Data may be delivered up to the cap, but not a byte beyond it.
    EXPECT_LE(recorder.body.size(), kCap);
    // The proxy works at its own pace, so its count is final only once the record is marked
    // finished.
    ASSERT_TRUE(vektest::WaitUntil([&] { return proxy.Records().back().finished; }));
    // The limit is 32 MiB rather than the cap, because socket buffers accept bytes that the client
    // never reads.
    EXPECT_LT(proxy.Records().back().bodyBytesSent, kSent / 2);
  }
}

TEST_F(HttpE2E, SessionProxyRoutesTheNextTransfers) {
  TestService proxy;
  proxy.SetProxyMode(true);
  service.RouteFixed("/via", "through the proxy");

  plat::SetSessionProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  Recorder first(&pumping);
  plat::HttpTransfer viaProxy(&first);
  ASSERT_EQ(viaProxy.Start({service.Url("/via"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(first));
  EXPECT_EQ(first.body, "through the proxy");
  auto records = proxy.ProxyRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].method, "GET");
  // A proxy gets the full URL as the request target, not just the path.
  EXPECT_EQ(records[0].target, service.Url("/via"));

  plat::SetSessionProxy("");
  Recorder second(&pumping);
  plat::HttpTransfer direct(&second);
  ASSERT_EQ(direct.Start({service.Url("/via"), false, "", ""}), MK_S_ASYNCHRONOUS);
  ASSERT_TRUE(RunToEnd(second));
  EXPECT_EQ(second.body, "through the proxy");
  EXPECT_EQ(proxy.ProxyRecords().size(), 1u);
  // The proxy passed the first request on and the second came directly, so the service saw both
  // while the proxy saw one.
  EXPECT_EQ(service.Requests().size(), 2u);
}

TEST_F(HttpE2E, DownloadToFileGoesDirectAndChecksWhatArrives) {
  TestService proxy;
  proxy.SetProxyMode(true);
  plat::SetSessionProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  service.RouteFixed("/script", "function FindProxyForURL(u, h) { return \"DIRECT\"; }");
  service.RouteStatus("/gone", 410, "gone");
  vektest::TempDir dir;
  const std::string path = (dir / "download").string();
  // Longer than the script, so a write that did not cut the file first would leave old text at the
  // end.
  vektest::WriteFile(path, "old content that is longer than the new one, to be replaced");

  // Returns the final result itself, so the file can be read right after the call.
  ASSERT_EQ(plat::DownloadToFile(service.Url("/script"), path, 1000), S_OK);
  EXPECT_EQ(vektest::ReadFile(path), "function FindProxyForURL(u, h) { return \"DIRECT\"; }");
  // The session proxy is set and working, yet the download must not touch it.
  EXPECT_TRUE(proxy.ProxyRecords().empty());

  EXPECT_EQ(plat::DownloadToFile(service.Url("/gone"), path, 1000), INET_E_DOWNLOAD_FAILURE);
  // The same script as before, now longer than the limit of 10 bytes, so size alone makes it fail.
  EXPECT_EQ(plat::DownloadToFile(service.Url("/script"), path, 10), INET_E_DOWNLOAD_FAILURE);
  // The target file must already exist; the call does not create it.
  EXPECT_EQ(plat::DownloadToFile(service.Url("/script"), (dir / "absent").string(), 1000), E_ACCESSDENIED);
}

}  // namespace
