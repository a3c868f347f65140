// The service as a program, checked with an independent client (python3's urllib).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

constexpr const char* kClient = R"PY(
import signal, subprocess, sys, urllib.request
service = subprocess.Popen([sys.argv[1], "--proxy"], stdout=subprocess.PIPE, text=True)
port = int(service.stdout.readline())
base = "http://127.0.0.1:%d" % port
request = urllib.request.Request(base + "/echo?x=1", data=b"a\x00b", headers={"Content-Type": "application/binary"})
echo = urllib.request.urlopen(request, timeout=30).read()
print("echo-line", echo.split(b"\r\n")[0].decode())
print("echo-type", b"\r\nContent-Type: application/binary\r\n" in echo)
print("echo-body", echo.endswith(b"\r\n\r\na\x00b"))
try:
    urllib.request.urlopen(base + "/none", timeout=30)
except urllib.error.HTTPError as e:
    print("missing", e.code)
proxied = urllib.request.build_opener(urllib.request.ProxyHandler({"http": base}))
print("proxied", proxied.open(base + "/echo", timeout=30).read().split(b"\r\n")[0].decode())
service.send_signal(signal.SIGTERM)
print("exit", service.wait(timeout=30))
)PY";

TEST(TestServiceProgram, ServesEchoMissingAndProxyToAnIndependentClient) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "client.py", kClient);
  const std::string command = "python3 " + (dir / "client.py").string() + " " +
                              (vektest::BinaryDir() / "tests/service/vek-test-service").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output,
            "echo-line POST /echo?x=1 HTTP/1.1\n"
            "echo-type True\n"
            "echo-body True\n"
            "missing 404\n"
            "proxied GET /echo HTTP/1.1\n"
            "exit 0\n");
}

}  // namespace
