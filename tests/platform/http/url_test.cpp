/*
 * Checks splitting a URL into parts and putting it together again. CrackUrl fills a UrlComponents
 * only when the whole text is valid, and BuildUrl and HostAndPort turn the parts back into text.
 * The building tests start from a cracked URL, so they depend on the splitting being right.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(CrackUrl, SplitsEveryPart) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    unsigned port;
    bool explicitPort;
    const char* path;
    const char* extra;
  };
  // The scheme is lowered but the host keeps its case. User info ends at the last @, so "u:p@w@h"
  // gives the password "p@w". An empty port counts as not given and takes the scheme's default,
  // and an unknown scheme gets 0.
  const Case cases[] = {
      {"http://example.org", "http", "", "", "example.org", 80, false, "", ""},
      {"HTTPS://Example.org/a/b.html", "https", "", "", "Example.org", 443, false, "/a/b.html", ""},
      {"http://h:8080/r?req=abc*#top", "http", "", "", "h", 8080, true, "/r", "?req=abc*#top"},
      {"http://u:p@w@h:81/", "http", "u", "p@w", "h", 81, true, "/", ""},
      {"http://[::1]:9000/x", "http", "", "", "::1", 9000, true, "/x", ""},
      {"http://h?q=1", "http", "", "", "h", 80, false, "", "?q=1"},
      {"http://h:/p", "http", "", "", "h", 80, false, "/p", ""},
      {"vek+x://h/p", "vek+x", "", "", "h", 0, false, "/p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    plat::UrlComponents parts;
    ASSERT_TRUE(plat::CrackUrl(c.url, parts));
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.userName, c.user);
    EXPECT_EQ(parts.password, c.password);
    EXPECT_EQ(parts.hostName, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.explicitPort, c.explicitPort);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.extraInfo, c.extra);
  }
}

TEST(CrackUrl, RejectsWhatIsNotAUrl) {
  // Ports must lie in 1 to 65535, so 0 and 65536 both fail. Spaces and control characters are
  // refused wherever they stand.
  const char* bad[] = {
      "",          "example.org/x", "://h/x",           "1http://h/",        "http:/h/x", "http:///x",
      "http://h:0/", "http://h:65536/", "http://h:8o/", "http://h x/",       "http://h/a\r\nb",
      "http://[::1/", "http://[::1]x/", "ht tp://h/",  "http://h\t/",
  };
  for (const char* url : bad) {
    SCOPED_TRACE(url);
    plat::UrlComponents parts;
    // A marker value: a failed call must leave the caller's parts as they were.
    parts.hostName = "untouched";
    EXPECT_FALSE(plat::CrackUrl(url, parts));
    EXPECT_EQ(parts.hostName, "untouched");
  }
}

TEST(BuildUrl, WritesThePortOnlyWhenUnusual) {
  struct Case {
    const char* in;
    const char* out;
    const char* hostAndPort;
  };
  // Whether a port is written depends on the scheme: 443 vanishes for https but stays for http. An
  // IPv6 host gets back the brackets that splitting removed.
  const Case cases[] = {
      {"http://h:80/a?b", "http://h/a?b", "h"},
      {"https://h:443", "https://h", "h"},
      {"http://h:443/", "http://h:443/", "h:443"},
      {"https://u:p@h:8443/x#f", "https://u:p@h:8443/x#f", "h:8443"},
      {"http://[fe80::1]:81/", "http://[fe80::1]:81/", "[fe80::1]:81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    plat::UrlComponents parts;
    ASSERT_TRUE(plat::CrackUrl(c.in, parts));
    EXPECT_EQ(plat::BuildUrl(parts), c.out);
    EXPECT_EQ(plat::HostAndPort(parts), c.hostAndPort);
  }
}

TEST(BuildUrl, ReplacingTheHostKeepsTheRest) {
  plat::UrlComponents parts;
  ASSERT_TRUE(plat::CrackUrl("http://a.example:8080/res?req=x", parts));
  // Port, path and query are separate parts, so a new host leaves them alone.
  parts.hostName = "10.0.0.7";
  EXPECT_EQ(plat::BuildUrl(parts), "http://10.0.0.7:8080/res?req=x");
}

}  // namespace
