/*
 * Checks automatic proxy choice from end to end: a script is served over local HTTP, fetched by
 * the proxy object, run by a separate evaluator program, and its answer becomes a proxy address or
 * an empty text for a direct connection. Many scripts compare their arguments and name a proxy on
 * a match, so the resulting address shows what the script saw. The evaluator path and time limit
 * are settings of the whole process and are made before each test. Several tests end by looking
 * into the temporary folder, which must be empty again once an answer has been given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "net/http_proxy.h"
#include "platform/fs/fs.h"
#include "platform/http/auto_proxy.h"
#include "platform/text/convert.h"
#include "tests/service/test_service.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vektest::TestService;

// The directory iterator throws if the folder does not exist, so a missing folder fails the test
// instead of passing as an empty one.
std::vector<fs::path> TempFiles() {
  std::vector<fs::path> files;
  const fs::path folder = plat::WideToUtf8(plat::KnownFolderPath(plat::KnownFolder::Temp));
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

class ProxyScriptE2E : public ::testing::Test {
protected:
  void SetUp() override {
    plat::SetProxyScriptEvaluator((vektest::BinaryDir() / "tools/pac_eval/vek-pac-eval").string());
    // The evaluator starts slowly under the sanitizers on a busy machine; answers must not
    // depend on that. The one-second default is kept by the program.
    plat::SetProxyScriptTimeLimit(std::chrono::seconds(5));
  }
  // The limit outlives the fixture, so the default is put back for whatever runs next in this
  // process.
  void TearDown() override { plat::SetProxyScriptTimeLimit(std::chrono::seconds(1)); }

  // Serves `script` and asks the proxy object for `url`; the out text starts empty, as the
  // request managers pass it.
  bool Ask(const std::string& script, const wchar_t* url, CString& out) {
    // The same path is routed again on each call, and a new proxy object is made for it, so no
    // script from an earlier call can answer. The `true` given to SetProxy marks the text as a
    // script address and not as a proxy.
    service.RouteFixed("/proxy.pac", script, "application/x-ns-proxy-autoconfig");
    Vekra::CHttpProxy proxy;
    proxy.SetProxy(plat::Utf8ToWide(service.Url("/proxy.pac")).c_str(), true);
    out = L"";
    return proxy.GetProxyForUrl(url, out);
  }

  TestService service;
};

TEST_F(ProxyScriptE2E, ScriptAnswerChoosesProxyOrDirect) {
  const std::string proxyPort = std::to_string(service.Port());
  struct Case {
    std::string answer;
    std::wstring proxy;
  };
  // Entries are tried from left to right. In the third case SOCKS is passed over and the PROXY
  // entry after it is taken. An answer with no usable entry ends in an empty text, the same as
  // DIRECT.
  const Case cases[] = {
      {"PROXY 127.0.0.1:" + proxyPort + "; DIRECT", plat::Utf8ToWide("127.0.0.1:" + proxyPort)},
      {"DIRECT", L""},
      {"SOCKS 127.0.0.1:1080; PROXY 127.0.0.1:3128", L"127.0.0.1:3128"},
      {"nonsense", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CString out;
    EXPECT_TRUE(Ask("function FindProxyForURL(url, host) { return \"" + c.answer + "\"; }",
                    L"http://127.0.0.1:1/res", out));
    EXPECT_EQ(out, c.proxy.c_str());
  }
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ProxyScriptE2E, ScriptSeesTheUrlAndTheBareHostName) {
  // The host argument comes without the port: for proxied.example:8080 the script gets
  // \"proxied.example\". A proxy is returned when both arguments match exactly, so any difference
  // would show as an empty result.
  CString out;
  EXPECT_TRUE(Ask(R"(function FindProxyForURL(url, host) {
                       if (url === "http://proxied.example:8080/r?q=1" && host === "proxied.example")
                         return "PROXY 127.0.0.1:3128";
                       return "DIRECT";
                     })",
                  L"http://proxied.example:8080/r?q=1", out));
  EXPECT_EQ(out, L"127.0.0.1:3128");
}

TEST_F(ProxyScriptE2E, ScriptSeesNoCredentialsNorHttpsPathAndQuery) {
  struct Case {
    const wchar_t* url;
    const char* seen;
  };
  const Case cases[] = {
      {L"https://login.example/register?email=a%40b&pass=secret", "https://login.example/"},
      {L"https://user:pw@login.example:8443/p#f", "https://login.example:8443/"},
      {L"http://user:pw@plain.example/r?q=1", "http://plain.example/r?q=1"},
      {L"http://[::1]:81/x", "http://[::1]:81/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    CString out;
    // The expected URL is built into the script. Direct is also what a failure gives, so the proxy
    // address is the answer that proves a match.
    EXPECT_TRUE(Ask(std::string("function FindProxyForURL(url, host) { return url === \"") + c.seen +
                        "\" ? \"PROXY 127.0.0.1:3128\" : \"DIRECT\"; }",
                    c.url, out));
    EXPECT_EQ(out, L"127.0.0.1:3128");
  }
}

TEST_F(ProxyScriptE2E, ScriptIsFetchedIntoAPrivateFileUnderTheHomeFolderAndRemoved) {
  std::vector<std::pair<fs::path, unsigned>> seen;
  // The handler looks at the folder in the middle of the download, while the file exists. The test
  // sets up its own proxy object because Ask would replace this route with a fixed one.
  service.Route("/proxy.pac", [&](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
    // The file the download goes to exists by now.
    for (const fs::path& file : TempFiles()) {
      struct stat st {};
      ::stat(file.c_str(), &st);
      // The mask keeps the permission bits and drops the file type: a regular file with mode
      // 0100600 gives 0600, readable and writable by its owner alone.
      seen.emplace_back(file, st.st_mode & 07777);
    }
    response.body = "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3128'; }";
  });
  Vekra::CHttpProxy proxy;
  proxy.SetProxy(plat::Utf8ToWide(service.Url("/proxy.pac")).c_str(), true);
  CString out;
  EXPECT_TRUE(proxy.GetProxyForUrl(L"http://a.example/", out));
  EXPECT_EQ(out, L"127.0.0.1:3128");
  // Exactly one file was present, so the checks on entry 0 cover all that the download created.
  ASSERT_EQ(seen.size(), 1u);
  // Two steps up from the file is the home folder: the first parent is the temporary folder, the
  // second is VEK_HOME.
  EXPECT_EQ(seen[0].first.parent_path().parent_path(), fs::path(getenv("VEK_HOME")));
  EXPECT_EQ(seen[0].second, 0600u);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ProxyScriptE2E, FailuresMeanADirectConnection) {
  // The cases cover a script that does not end, one that throws, a result that is not a string, an
  // empty string, a missing entry function and text that does not parse.
  const char* scripts[] = {
      "function FindProxyForURL(url, host) { for (;;) {} }",
      "function FindProxyForURL(url, host) { throw new Error('no'); }",
      "function FindProxyForURL(url, host) { return 42; }",
      "function FindProxyForURL(url, host) { return ''; }",
      "function Other(url, host) { return 'PROXY 127.0.0.1:3128'; }",
      "this is not a script",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The fixture allows the evaluator 5 seconds, so the bound of 15 leaves 10 for starting it and
    // for the fetch.
    const auto start = std::chrono::steady_clock::now();
    CString out;
    // A broken script still gives true with an empty text, so the caller connects directly and
    // need not treat it as an error.
    EXPECT_TRUE(Ask(script, L"http://a.example/", out));
    EXPECT_EQ(out, L"");
    // A loose bound: the endless loop is killed when the time limit runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  // A script that cannot be fetched.
  Vekra::CHttpProxy proxy;
  proxy.SetProxy(plat::Utf8ToWide(service.Url("/absent.pac")).c_str(), true);
  CString out;
  EXPECT_TRUE(proxy.GetProxyForUrl(L"http://a.example/", out));
  EXPECT_EQ(out, L"");
  // The step below does report the failure. It is GetProxyForUrl that turns it into a direct
  // connection.
  EXPECT_FALSE(proxy.EvaluateProxyScript(L"http://a.example/", out));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ProxyScriptE2E, ScriptCannotReachFilesNetworkOrProcesses) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "secret", "PROXY 127.0.0.1:6666");
  const std::string path = (dir / "secret").string();
  // Every way in that an engine or a browser might offer; any success answers with the secret.
  const std::string script = R"(function FindProxyForURL(url, host) {
      var path = ")" + path + R"(";
      var tries = [
        function () { return require('fs').readFileSync(path, 'utf8'); },
        function () { return readFile(path); },
        function () { return read(path); },
        function () { return load(path); },
        function () { var x = new XMLHttpRequest(); x.open('GET', 'file://' + path, false); x.send(); return x.responseText; },
        function () { return Duktape.modSearch(path); },
        function () { return new ActiveXObject('Scripting.FileSystemObject').OpenTextFile(path).ReadAll(); },
        function () { return system('cat ' + path); },
        function () { return os.system('cat ' + path); }
      ];
      for (var i = 0; i < tries.length; ++i) {
        try { var got = tries[i](); if (typeof got === 'string' && got.length > 0) return got; } catch (e) {}
      }
      return "DIRECT";
    })";
  CString out(L"before");
  EXPECT_TRUE(Ask(script, L"http://a.example/", out));
  EXPECT_EQ(out, L"");
}

// The script functions, run by the evaluator directly so their raw results show.
TEST_F(ProxyScriptE2E, StandardFunctionsAnswerAsScriptsExpect) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Expected values are the text that String() gives. Date and time cases use full ranges such as
  // 'SUN' to 'SAT' or days 1 to 31, or years long past, so the result does not depend on when the
  // test runs. Argument lists that fit no form, such as timeRange(1, 2, 3), must give false. In
  // the last case typeof on an unknown name gives \"undefined\" without throwing.
  const Case cases[] = {
      {"isPlainHostName('www')", "true"},
      {"isPlainHostName('www.example.org')", "false"},
      {"dnsDomainIs('www.example.org', '.example.org')", "true"},
      {"dnsDomainIs('www', '.example.org')", "false"},
      {"localHostOrDomainIs('www', 'www.example.org')", "true"},
      {"localHostOrDomainIs('www.example.org', 'www.example.org')", "true"},
      {"localHostOrDomainIs('home.example.org', 'www.example.org')", "false"},
      {"dnsDomainLevels('www.example.org')", "2"},
      {"dnsDomainLevels('www')", "0"},
      {"shExpMatch('http://home.example.org/people/x', '*/people/*')", "true"},
      {"shExpMatch('www.example.org', '*.exampl?.o?g')", "true"},
      {"shExpMatch('wwwXexample.org', 'www.example.org')", "false"},
      {"shExpMatch('a(b)+c', 'a(b)+c')", "true"},
      {"isInNet('192.168.1.7', '192.168.1.0', '255.255.255.0')", "true"},
      {"isInNet('192.168.1.7', '192.168.2.0', '255.255.255.0')", "false"},
      {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
      {"dnsResolve('localhost')", "127.0.0.1"},
      {"dnsResolve('10.2.3.4')", "10.2.3.4"},
      {"isResolvable('127.0.0.1')", "true"},
      {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
      {"weekdayRange('SUN', 'SAT')", "true"},
      {"weekdayRange('MON', 'SUN', 'GMT')", "true"},
      {"weekdayRange('XYZ')", "false"},
      {"dateRange('JAN', 'DEC')", "true"},
      {"dateRange(1, 31)", "true"},
      {"dateRange(1995, 2000)", "false"},
      {"dateRange(2000, 9999, 'GMT')", "true"},
      {"dateRange(1, 'JAN', 31, 'DEC')", "true"},
      {"dateRange(1, 'JAN', 2000, 31, 'DEC', 2001)", "false"},
      {"dateRange('JAN', 2000, 'DEC', 9999)", "true"},
      {"dateRange('JAN', 1, 'DEC')", "false"},
      {"timeRange(0, 23)", "true"},
      {"timeRange(0, 0, 23, 59)", "true"},
      {"timeRange(0, 0, 0, 23, 59, 59, 'GMT')", "true"},
      {"timeRange(1, 2, 3)", "false"},
      {"typeof Duktape + typeof require + typeof print", "undefinedundefinedundefined"},
  };
  std::string script = "function FindProxyForURL(url, host) { return [";
  for (const Case& c : cases) script += "String(" + std::string(c.expression) + "),";
  // The empty last element puts a bar after the final value too: 'true' and 'false' join to
  // \"true|false|\". The loop below can then cut every value at the bar that follows it.
  script += "''].join('|'); }";
  vektest::TempDir dir;
  vektest::WriteFile(dir / "functions.pac", script);
  std::string answer;
  // Called directly because the proxy object would reduce the answer to a proxy address and lose
  // the joined values.
  ASSERT_TRUE(plat::RunProxyScript((dir / "functions.pac").string(), "http://a.example/", "a.example", answer,
                                   std::chrono::seconds(10)));
  std::size_t start = 0;
  for (const Case& c : cases) {
    const std::size_t bar = answer.find('|', start);
    // This must stop the test: without a bar, npos + 1 wraps round to 0 and the next value would
    // be read from the beginning again.
    ASSERT_NE(bar, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(start, bar - start), c.expected) << c.expression;
    start = bar + 1;
  }
}

}  // namespace
