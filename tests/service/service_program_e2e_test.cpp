// The service as a program, checked with an independent client (python3's urllib).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

namespace {

// A folder with a nested page, a picture, its two accounts, a link to a file outside it and one to a
// folder outside, its key pair and private keys elsewhere in it.
constexpr const char* kDataClient = R"PY(
import http.client, signal, subprocess, sys
service = subprocess.Popen([sys.argv[1], "--data", sys.argv[2]], stdout=subprocess.PIPE, text=True)
port = int(service.stdout.readline())
def get(path, method="GET"):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request(method, path)
    r = c.getresponse()
    body = r.read()
    return r.status, r.getheader("Content-Type"), body
print("page", *get("/pages/grid.html")[:2], get("/pages/grid.html")[2] == b"<html>grid</html>")
print("picture", *get("/Tex.PNG")[:2], len(get("/Tex.PNG")[2]))
print("linked-file", get("/outside.txt")[0])
print("linked-folder", get("/elsewhere/secret.txt")[0])
print("dot-dot", get("/pages/../pages/grid.html")[0], get("/../outside-folder/secret.txt")[0])
print("post", get("/pages/grid.html", "POST")[0])
print("account-file", get("/account.txt")[0], get("/account-b.txt")[0])
print("keys", get("/keys/README.md")[0], get("/keys/sample_private.pem")[0], get("/KEYS/x.txt")[0], get("/Keys/x.txt")[0])
print("private-key", get("/deep/server.key")[0], get("/deep/rsa.pem")[0], get("/public.pem")[0])
ok = get("/register?action=login&email=%61%40%62%2e%65%78&pass=%70%77")
print("login", ok[0], ok[1], b'Success="1"' in ok[2], b'UID="77"' in ok[2])
print("wrong-password", b'Success="0"' in get("/register?action=login&email=%61%40%62%2e%65%78&pass=%70")[2])
second = get("/register?action=login&email=%63%40%62%2e%65%78&pass=%70%77%32")[2]
print("login-second", b'Success="1"' in second, b'UID="78"' in second)
print("second-other-password", b'Success="0"' in get("/register?action=login&email=%63%40%62%2e%65%78&pass=%70%77")[2])
print("register", b'Success="0"' in get("/register?action=register&email=%61%40%62%2e%65%78&pass=%70%77")[2])
new = "/register?action=register&email=%6e%40%62%2e%65%78&pass=%71&nickname=%4e%65%64&yob=1990"
made = get(new)[2]
print("register-new", b'Success="1"' in made, b'UID="79"' in made, b'Nickname="Ned"' in made)
print("register-again", b'Success="0"' in get(new)[2])
back = get("/register?action=login&email=%6e%40%62%2e%65%78&pass=%71")[2]
print("login-new", b'UID="79"' in back, b'Nickname="Ned"' in back, b'YOB="1990"' in back)
print("login-new-wrong", b'Success="0"' in get("/register?action=login&email=%6e%40%62%2e%65%78&pass=%70%77")[2])
service.send_signal(signal.SIGTERM)
print("exit", service.wait(timeout=30))
missing = subprocess.run([sys.argv[1], "--data", sys.argv[2] + "/none"], capture_output=True, text=True)
print("missing-folder", missing.returncode, "no such folder" in missing.stderr)
)PY";

TEST(TestServiceProgram, ServesTheFilesOfItsDataFolderNothingOutsideItAndLogsItsAccountsIn) {
  vektest::TempDir dir;
  const auto data = dir / "data";
  vektest::WriteFile(data / "pages" / "grid.html", "<html>grid</html>");
  vektest::WriteFile(data / "Tex.PNG", std::string(37, 'p'));
  vektest::WriteFile(data / "account.txt", "email=a@b.ex\npassword=pw\nuid=77\n");
  // The second account takes the UID after the first: a registered account gets the next free one.
  vektest::WriteFile(data / "account-b.txt", "email=c@b.ex\npassword=pw2\nuid=78\n");
  vektest::WriteFile(dir / "outside-folder" / "secret.txt", "secret");
  vektest::WriteFile(data / "keys" / "README.md", "the key pair");
  vektest::WriteFile(data / "keys" / "sample_private.pem", "-----BEGIN PRIVATE KEY-----\nMII=\n-----END PRIVATE KEY-----\n");
  vektest::WriteFile(data / "Keys" / "x.txt", "x");
  vektest::WriteFile(data / "deep" / "server.key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMII=\n");
  vektest::WriteFile(data / "deep" / "rsa.pem", "x\n-----BEGIN RSA PRIVATE KEY-----\nMII=\n");
  vektest::WriteFile(data / "public.pem", "-----BEGIN PUBLIC KEY-----\nMII=\n-----END PUBLIC KEY-----\n");
  std::filesystem::create_symlink(dir / "outside-folder" / "secret.txt", data / "outside.txt");
  std::filesystem::create_directory_symlink(dir / "outside-folder", data / "elsewhere");
  vektest::WriteFile(dir / "client.py", kDataClient);
  const std::string command = "python3 " + (dir / "client.py").string() + " " +
                              (vektest::BinaryDir() / "tests/service/vek-test-service").string() + " " +
                              data.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output,
            "page 200 text/html; charset=utf-8 True\n"
            "picture 200 image/png 37\n"
            "linked-file 404\n"
            "linked-folder 404\n"
            "dot-dot 404 404\n"
            "post 405\n"
            "account-file 404 404\n"
            "keys 404 404 404 404\n"
            "private-key 404 404 200\n"
            "login 200 text/xml True True\n"
            "wrong-password True\n"
            "login-second True True\n"
            "second-other-password True\n"
            "register True\n"
            "register-new True True True\n"
            "register-again True\n"
            "login-new True True True\n"
            "login-new-wrong True\n"
            "exit 0\n"
            "missing-folder 2 True\n");
}

}  // namespace
