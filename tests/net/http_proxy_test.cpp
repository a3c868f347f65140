/*
 * Checks the proxy settings object and the free functions beside it, without a server or a script.
 * The object tests show that the fixed proxy and the script address are kept apart and that the
 * last SetProxy decides which one is used. The table tests go through answer parsing, host lookup
 * and network matching, and also check what happens to the output when a call fails. Lookups stay
 * with numeric addresses, localhost and a host name listed in the hosts file.
 */
#include "net/http_proxy.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(CHttpProxy, FixedProxyAnswersForEveryUrl) {
  Vekra::CHttpProxy proxy;
  proxy.SetProxy(L"10.1.2.3:8080", false);
  // The last text is no URL at all: with a fixed proxy the answer does not depend on what is asked
  // for.
  for (const wchar_t* url : {L"http://a.example/x", L"https://b.example:8443/", L"not a url"}) {
    CString out;
    EXPECT_TRUE(proxy.GetProxyForUrl(url, out));
    EXPECT_EQ(out, L"10.1.2.3:8080");
  }
  // A null text removes the proxy. The call still gives true and overwrites the old output with an
  // empty text, which means a direct connection.
  proxy.SetProxy(nullptr, false);
  CString out(L"left over");
  EXPECT_TRUE(proxy.GetProxyForUrl(L"http://a.example/", out));
  EXPECT_EQ(out, L"");
}

TEST(CHttpProxy, AutomaticWithoutScriptAddressAnswersFalse) {
  Vekra::CHttpProxy proxy;
  proxy.SetProxy(L"10.1.2.3:8080", false);
  // The flag chooses which text is set, so this leaves the fixed proxy stored. Automatic mode with
  // an empty script address answers false and does not touch the output, which a caller can tell
  // apart from a direct connection.
  proxy.SetProxy(L"", true);
  CString out(L"caller's");
  EXPECT_FALSE(proxy.GetProxyForUrl(L"http://a.example/", out));
  EXPECT_EQ(out, L"caller's");
  // Each text keeps its value when the other is set.
  EXPECT_EQ(proxy.FixedProxy(), L"10.1.2.3:8080");
  proxy.SetProxy(L"10.9.9.9:1", false);
  EXPECT_EQ(proxy.ScriptAddress(), L"");
  EXPECT_FALSE(proxy.IsAutomatic());
}

TEST(ParseProxyAnswer, FirstUsableEntryWins) {
  struct Case {
    const char* answer;
    bool ok;
    const char* proxy;
  };
  // Unusable entries are skipped and the first usable one ends the search, so a PROXY after DIRECT
  // does not count. Keywords match in any case but must be whole words. A missing port becomes 80,
  // while an empty, non-numeric or out-of-range one, such as 0 or 65536, spoils the entry.
  const Case cases[] = {
      {"PROXY 10.0.0.5:3128", true, "10.0.0.5:3128"},
      {"PROXY 127.0.0.1:3128; DIRECT", true, "127.0.0.1:3128"},
      {"DIRECT", true, ""},
      {"DIRECT; PROXY 10.0.0.5:3128", true, ""},
      {"  proxy\tcache.example:8080 ;", true, "cache.example:8080"},
      {"SOCKS s.example:1080; PROXY p.example:81", true, "p.example:81"},
      {"PROXY p.example", true, "p.example:80"},
      {"PROXY [fe80::1]:3128", true, "[fe80::1]:3128"},
      {"PROXY bad host:1; DIRECT", true, ""},
      {"PROXY h:0; PROXY h:65536; PROXY h:; PROXY :80; PROXY h:8o", false, ""},
      {"PROXY h:1 extra", false, ""},
      {"PROXY", false, ""},
      {"DIRECTLY", false, ""},
      {"DIRECT now", false, ""},
      {"XXXXX10.0.0.5:3128", false, ""},
      {"", false, ""},
      {";;", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The marker separates two results that would otherwise look alike: an empty text means
    // direct, while the marker means that nothing was written.
    std::string proxy = "untouched";
    EXPECT_EQ(Vekra::ParseProxyAnswer(c.answer, proxy), c.ok);
    EXPECT_EQ(proxy, c.ok ? c.proxy : "untouched");
  }
}

TEST(ResolveHostName, CopiesANumericHostWhenItFits) {
  struct Case {
    const char* host;
    DWORD size;
    DWORD result;
    DWORD sizeAfter;
    const char* out;
  };
  const Case cases[] = {
      {"127.0.0.1", 10, ERROR_SUCCESS, 10, "127.0.0.1"},
      {"127.0.0.1", 9, ERROR_INSUFFICIENT_BUFFER, 10, ""},
      {"::1", 4, ERROR_SUCCESS, 4, "::1"},
      {"10.1.2.3", 0, ERROR_INSUFFICIENT_BUFFER, 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    char out[32] = {};
    DWORD size = c.size;
    EXPECT_EQ(Vekra::ResolveHostName(c.host, out, &size), c.result);
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_STREQ(out, c.out);
  }
  // A null buffer counts as too small whatever size is given, so it serves to ask for the needed
  // size: 100 becomes 10.
  DWORD size = 100;
  EXPECT_EQ(Vekra::ResolveHostName("127.0.0.1", nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 10u);
}

TEST(ResolveHostName, LooksUpANameAndGivesItsIpv4Address) {
  char out[64] = {};
  DWORD size = sizeof out;
  ASSERT_EQ(Vekra::ResolveHostName("localhost", out, &size), ERROR_SUCCESS);
  EXPECT_STREQ(out, "127.0.0.1");
  char tiny[4] = {};
  size = sizeof tiny;
  // A looked-up name that does not fit is reported as not resolved, unlike a numeric host, which
  // gives the insufficient buffer code.
  EXPECT_EQ(Vekra::ResolveHostName("localhost", tiny, &size), ERROR_INTERNET_NAME_NOT_RESOLVED);
  EXPECT_TRUE(Vekra::IsResolvable("localhost"));
  EXPECT_TRUE(Vekra::IsResolvable("10.20.30.40"));
}

TEST(IsInNet, ComparesTheMaskedAddress) {
  struct Case {
    const char* address;
    const char* destination;
    const char* mask;
    BOOL inNet;
  };
  const Case cases[] = {
      {"192.168.1.7", "192.168.1.0", "255.255.255.0", TRUE},
      {"192.168.1.7", "192.168.2.0", "255.255.255.0", FALSE},
      {"not.an.address", "192.168.1.0", "255.255.255.0", FALSE},
      {"192.168.1.7", "nowhere", "255.255.255.0", FALSE},
      {"10.1.2.3", "10.0.0.0", "255.0.0.0", TRUE},
      {"10.1.2.3", "10.1.2.3", "255.255.255.255", TRUE},
      {"10.1.2.4", "10.1.2.3", "255.255.255.255", FALSE},
      {"172.16.5.5", "0.0.0.0", "0.0.0.0", TRUE},
      // The all-ones address reads as "not an address".
      {"255.255.255.255", "255.255.255.0", "255.255.255.0", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.destination + " " + c.mask);
    EXPECT_EQ(Vekra::IsInNet(c.address, c.destination, c.mask), c.inNet);
  }
}

// Only where the host name is in the hosts file: a lookup elsewhere would leave the machine.
TEST(GetIPAddress, GivesTheHostsIpv4Address) {
  char name[256] = {};
  // One byte is held back because a name that was cut short may come without a closing zero; the
  // zeroed array then supplies it.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::ifstream hosts("/etc/hosts");
  bool listed = false;
  // Whole words are compared, so a longer name that merely begins with the host name does not
  // count.
  for (std::string word; hosts >> word;) listed = listed || word == name;
  if (!listed) GTEST_SKIP() << "host name not in /etc/hosts";
  char out[64] = {};
  DWORD size = sizeof out;
  ASSERT_EQ(Vekra::GetIPAddress(out, &size), ERROR_SUCCESS);
  // The address differs between machines, so the test asks whether the text is a valid IPv4
  // address and not which one it is.
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, out, &parsed), 1) << out;
}

}  // namespace
