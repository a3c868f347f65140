// The round robin and the transport together: a server name with several addresses, each
// request pinned to the address the round robin chose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "net/rrobin.h"
#include "net/url_downloader.h"
#include "platform/dns/dns.h"
#include "platform/thread/message_loop.h"
#include "tests/service/pump.h"
#include "tests/service/test_service.h"

namespace {

using vektest::PumpUntil;
using vektest::TestService;

// Answers for a single name and fails for others. The caller's records are cleared before the name
// is checked, so a refused lookup leaves an empty list, not stale entries.
class ServerNameResolver : public plat::DnsResolver {
public:
  bool QueryA(const std::string& name, std::vector<plat::DnsRecord>& records) override {
    records.clear();
    if (name != "res.vek.test") return false;
    for (BYTE last : {1, 2, 3, 4}) {
      records.push_back(plat::DnsRecord{"res.vek.test", DNS_TYPE_A, plat::DnsSection::Answer, {127, 0, 0, last}});
    }
    return true;
  }
};

// Collects one transfer. Data may come in several pieces, so each is appended, and the result is
// stored before the flag that the waiting loop polls.
class Result : public HTTPRequestListener {
public:
  void OnData(const BYTE* data, ULONG length) override { body.append(reinterpret_cast<const char*>(data), length); }
  void OnStarted(LONG) override {}
  void OnComplete(LONG, HRESULT hr) override {
    result = hr;
    done = true;
  }
  void OnProgress(ULONG, ULONG, ULONG, const wchar_t*) override {}
  std::string body;
  HRESULT result = S_OK;
  bool done = false;
};

TEST(RRobinE2E, RequestsReachTheChosenAddressesUnderTheirHostName) {
  // 127.0.0.4 is among the answers but nothing listens there.
  TestService service({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
  service.RouteFixed("/res", "resource");
  ServerNameResolver resolver;
  plat::ScopedDnsResolver scopedResolver(resolver);
  plat::MessageLoop loop;
  // A fixed seed makes the order of the untried addresses repeatable with a given C library.
  std::srand(7);

  const std::string port = std::to_string(service.Port());
  // Copying the port character by character into wide text is enough, because it holds only ASCII
  // digits.
  const std::wstring url = L"http://res.vek.test:" + std::wstring(port.begin(), port.end()) + L"/res?req=YWI*";
  RRobin robin;
  std::vector<std::wstring> chosen;
  std::vector<std::string> served;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::wstring address;
    // No port is -1, so the check below proves that the call wrote the value.
    LONG outPort = -1;
    const std::wstring sendUrl = robin.RebuildUrlWithAddress(url, address, outPort);
    // The URL keeps the host name. The chosen address comes back separately and reaches the
    // downloader through SetConnectAddress, which is why the Host header can still name the
    // server.
    ASSERT_EQ(sendUrl, url);
    EXPECT_EQ(outPort, service.Port());
    chosen.push_back(address);

    Result result;
    CUrlDownloader downloader(&result);
    downloader.SetConnectAddress(WideStringToAnsi(address).c_str());
    ASSERT_EQ(downloader.StartText(WideStringToAnsi(sendUrl).c_str(), nullptr), MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(PumpUntil(loop, [&] { return result.done; }));
    // This drives both the expected result and the outcome reported below. The reported times rise
    // from 1000 to 1009, so the oldest success is the address used longest ago.
    const bool worked = address != L"127.0.0.4";
    EXPECT_EQ(result.result, worked ? S_OK : INET_E_CANNOT_CONNECT);
    EXPECT_EQ(result.body, worked ? "resource" : "");
    // Outcomes in the order they happened.
    robin.SetAddressState(
        RRobinAddress{address, outPort, worked ? RRobinAddress::kSuccess : RRobinAddress::kFailure, 1000 + round});
  }

  // Every address once, in the random order; then the served ones again, oldest success first,
  // and never the one that failed.
  EXPECT_EQ(std::set<std::wstring>(chosen.begin(), chosen.begin() + 4),
            (std::set<std::wstring>{L"127.0.0.1", L"127.0.0.2", L"127.0.0.3", L"127.0.0.4"}));
  // Keeps the three working addresses in the order of their first use, which is also the order of
  // their success times.
  std::vector<std::wstring> good;
  for (int i = 0; i < 4; ++i) {
    if (chosen[i] != L"127.0.0.4") good.push_back(chosen[i]);
  }
  // Rounds 4, 5 and 6 expect good[0], good[1] and good[2]; round 7 starts over with good[0].
  for (int i = 4; i < 10; ++i) EXPECT_EQ(chosen[i], good[(i - 4) % 3]) << i;

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 9u);
  // Advances only for addresses that were served, so it pairs each recorded request with its
  // round.
  std::size_t next = 0;
  for (const std::wstring& address : chosen) {
    if (address == L"127.0.0.4") continue;
    EXPECT_EQ(requests[next].localAddress, WideStringToAnsi(address));
    EXPECT_EQ(requests[next].Header("Host"), "res.vek.test:" + port);
    EXPECT_EQ(requests[next].target, "/res?req=YWI*");
    ++next;
  }
}

}  // namespace
