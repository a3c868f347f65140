// The test service on the sample data, asked by an independent client (python3's http.client):
// the pages (and a page made missing), the account's login, nothing of the key pair, the request
// log, and the universe and city servers, whose replies the browser's envelope reader opens (the
// city's under the sample key) with the service's own address in place of the placeholder. The
// standard texture files decode with ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/url_utils.h"
#include "platform/text/convert.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/resource_messages.h"
#include "tests/service/data_folder_universe.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kSampleClient = R"PY(
import http.client, os, signal, subprocess, sys
program, data, out = sys.argv[1:4]
service = subprocess.Popen([program, "--data", data], stdout=subprocess.PIPE, text=True)
port = int(service.stdout.readline())
def get(path, at=None):
    c = http.client.HTTPConnection("127.0.0.1", at or port, timeout=30)
    c.request("GET", path)
    r = c.getresponse()
    return r.status, r.getheader("Content-Type"), r.read()
print("port", port)
for page in ("grid", "split", "magenta", "cyan"):
    status, kind, body = get("/pages/%s.html" % page)
    with open(os.path.join(data, "pages", page + ".html"), "rb") as f:
        print(page, status, kind, body == f.read())
print("keys", get("/keys/sample_private.pem")[0], get("/keys/sample_public.pem")[0])
account = dict(line.strip().split("=", 1) for line in open(os.path.join(data, "account.txt")) if "=" in line)
from urllib.parse import urlencode
status, kind, body = get("/register?" + urlencode({"action": "login", "email": account["email"], "pass": account["password"]}))
print("login", status, b'Success="1"' in body, ('UID="%s"' % account["uid"]).encode() in body)
for name, route in (("universe", "/UniverseFES/server"), ("city", "/CityFES/server")):
    req = open(os.path.join(out, name + ".req")).read().strip()
    status, kind, body = get(route + "?req=" + req)
    open(os.path.join(out, name + ".reply"), "wb").write(body)
    print(name, status, kind)
service.send_signal(signal.SIGTERM)
print("exit", service.wait(timeout=30))
gone = subprocess.Popen([program, "--data", data, "--not-found", "/pages/grid.html", "--log"],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
other = int(gone.stdout.readline())
print("not-found", get("/pages/grid.html", other)[0], get("/pages/split.html", other)[0])
gone.send_signal(signal.SIGTERM)
print("log", gone.wait(timeout=30), gone.stderr.read().split("\n"))
)PY";

std::string SampleReqValue(const RequestedResourceCPS& request) {
  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&request, &bytes, true);
  std::unique_ptr<BYTE[]> owned(bytes);
  const std::wstring text = EncodeUrlPayload(bytes, length);
  return std::string(text.begin(), text.end());
}

struct SampleReply {
  std::unique_ptr<CppSerializable> summary;
  std::vector<std::unique_ptr<CppSerializable>> resources;
};

// The reply's summary comes first, under its own security.
SampleReply ReadSampleReply(const std::string& stream, unsigned summarySecurity, unsigned resourceSecurity) {
  SampleReply reply;
  const auto* bytes = reinterpret_cast<const BYTE*>(stream.data());
  for (std::size_t at = 0; at < stream.size();) {
    unsigned used = 0;
    auto object = CpsBytesToObject(bytes + at, static_cast<unsigned>(stream.size() - at), &used,
                                   reply.summary ? resourceSecurity : summarySecurity);
    if (!object || used == 0) break;
    (reply.summary ? reply.resources.emplace_back() : reply.summary) = std::move(object);
    at += used;
  }
  return reply;
}

std::string SampleResourceText(const ResourceCPS& resource) {
  return std::string(reinterpret_cast<const char*>(resource.data.data.get()),
                     static_cast<std::size_t>(resource.data.length));
}

std::string SampleRun(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  output += "status " + std::to_string(::pclose(pipe));
  return output;
}

TEST(SampleService, AnIndependentClientGetsThePagesTheLoginAndTheWrappedUniverseAndCity) {
  vektest::TempDir dir;
  const auto sample = vektest::SourceDir() / "data" / "sample";
  RequestedResourceCPS universe;
  universe.version = CpsClientVersion;
  universe.cacheSet = 0;
  universe.language = 1;
  universe.types = std::vector<LONG>{6, 10007, 10013};
  universe.timestamps = std::vector<LONGLONG>{0, 0, 0};
  vektest::WriteFile(dir / "universe.req", SampleReqValue(universe));
  RequestedResourceCPS city;
  city.version = CpsClientVersion;
  city.cacheSet = 1000;
  city.language = 1;
  city.types = std::vector<LONG>{1, 2, 3, 4, 5, 10000, 10003, 10004, 10002};
  city.timestamps = std::vector<LONGLONG>(9, 0);
  vektest::WriteFile(dir / "city.req", SampleReqValue(city));
  vektest::WriteFile(dir / "client.py", kSampleClient);

  const std::string output =
      SampleRun("python3 " + (dir / "client.py").string() + " " +
                (vektest::BinaryDir() / "tests/service/vek-test-service").string() + " " + sample.string() + " " +
                dir.path().string() + " 2>&1");
  const std::size_t portAt = output.find("port ");
  ASSERT_NE(portAt, std::string::npos) << output;
  const std::string port = output.substr(portAt + 5, output.find('\n', portAt) - portAt - 5);
  EXPECT_EQ(output,
            "port " + port + "\n"
            "grid 200 text/html; charset=utf-8 True\n"
            "split 200 text/html; charset=utf-8 True\n"
            "magenta 200 text/html; charset=utf-8 True\n"
            "cyan 200 text/html; charset=utf-8 True\n"
            "keys 404 404\n"
            "login 200 True True\n"
            "universe 200 application/binary\n"
            "city 200 application/binary\n"
            "exit 0\n"
            "not-found 404 200\n"
            "log 0 ['GET /pages/grid.html', 'GET /pages/split.html', '']\n"
            "status 0");
  const std::string service = "http://127.0.0.1:" + port;

  // The universe's summary and resources travel signed and encrypted like the city's (the browser
  // asks without a key and verifies them with its configured server key): the document with the
  // city's server base on this service, and every interface and avatar resource of the universe's
  // route, each type named as stored.
  std::string key = vektest::ReadFile(sample / "keys" / "sample_public_spki.hex");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  CpsSetPublicKey(std::wstring(key.begin(), key.end()));
  SampleReply universeReply = ReadSampleReply(vektest::ReadFile(dir / "universe.reply"),
                                              CpsSecurityEncrypted | CpsSecuritySigned,
                                              CpsSecurityEncrypted | CpsSecuritySigned);
  auto* summary = dynamic_cast<ResourceReplyCPS*>(universeReply.summary.get());
  ASSERT_TRUE(summary);
  ASSERT_TRUE(summary->entryTypes && summary->entryFlags);
  std::map<LONG, LONG> flags;
  for (std::size_t i = 0; i < summary->entryTypes->size(); ++i) flags[(*summary->entryTypes)[i]] = (*summary->entryFlags)[i];
  std::set<LONG> universeTypes;
  for (const auto& entry : vektest::ParseResourceManifest(vektest::ReadFile(sample / "resources.txt")))
    if (entry.route == "/UniverseFES/server" && !entry.unchanged) universeTypes.insert(entry.type);
  for (LONG type : {6L, 20005L, 20006L, 20008L, 20011L, 20012L, 20013L, 20014L}) EXPECT_TRUE(universeTypes.count(type)) << type;
  for (LONG type : universeTypes) EXPECT_EQ(flags[type], ResourceReplyCPS::kEntryStored) << type;
  std::map<LONG, std::string> universeData;
  for (const auto& object : universeReply.resources) {
    auto* resource = dynamic_cast<ResourceCPS*>(object.get());
    ASSERT_TRUE(resource);
    universeData[resource->type] = SampleResourceText(*resource);
  }
  ASSERT_EQ(universeData.size(), universeTypes.size());
  EXPECT_NE(universeData[6].find("URL=\"" + service + "/CityFES/\""), std::string::npos);
  EXPECT_EQ(universeData[6].find(vektest::kServicePlaceholder), std::string::npos);
  EXPECT_NE(universeData[20011].find("<Interface"), std::string::npos);

  // The city is signed and encrypted, summary included: it opens under the sample key (the
  // ServerPublicKey the sample's users set).
  SampleReply cityReply = ReadSampleReply(vektest::ReadFile(dir / "city.reply"), CpsSecurityEncrypted | CpsSecuritySigned,
                                          CpsSecurityEncrypted | CpsSecuritySigned);
  CpsSetPublicKey(L"");
  ASSERT_TRUE(dynamic_cast<ResourceReplyCPS*>(cityReply.summary.get()));
  std::map<LONG, std::string> cityData;
  for (const auto& object : cityReply.resources) {
    auto* resource = dynamic_cast<ResourceCPS*>(object.get());
    ASSERT_TRUE(resource);
    cityData[resource->type] = SampleResourceText(*resource);
  }
  ASSERT_EQ(cityData.size(), 4u);
  for (const char* page : {"grid", "split", "magenta", "cyan"})
    EXPECT_NE(cityData[10000].find("URL=\"" + service + "/pages/" + page + ".html\""), std::string::npos) << page;
  EXPECT_EQ(cityData[10000].find(vektest::kServicePlaceholder), std::string::npos);
  EXPECT_EQ(cityData[10004], vektest::ReadFile(sample / "effects" / "textured_fog.fx"));
  EXPECT_EQ(cityData[10003], vektest::ReadFile(sample / "city" / "court_box.x"));
  EXPECT_EQ(cityData[10002], vektest::ReadFile(sample / "city" / "court_box.png"));
}

// The standard materials' files decode with an independent decoder (ffprobe) at a power-of-two
// size.
TEST(SampleTextures, StandardMaterialFilesDecodeIndependently) {
  // One file of each format and writer of tools/make-sample-data.
  const char* const kFiles[] = {"black.dds", "sysBlank.dds", "sysNotLoaded.png", "sysSubwayfront.jpg",
                                "sysParticle.tga", "load1.bmp"};
  // One ffprobe per file, several at once; each answers "<name> <width>,<height>" on one line.
  const auto folder = vektest::SourceDir() / "data" / "textures";
  std::string command = "cd '" + folder.string() + "' && printf '%s\\n'";
  for (const char* name : kFiles) command += std::string(" '") + name + "'";
  command += " | xargs -P 6 -I{} sh -c 'echo {} $(ffprobe -v error -select_streams v:0 -show_entries "
             "stream=width,height -of csv=p=0 {} 2>&1)'";
  std::map<std::string, std::string> sizes;
  std::istringstream lines(SampleRun(command));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) sizes[line.substr(0, blank)] = line.substr(blank + 1);
  }
  for (const char* name : kFiles) {
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(sizes[name].c_str(), "%d,%d", &width, &height), 2) << name << ": " << sizes[name];
    EXPECT_TRUE(width > 0 && (width & (width - 1)) == 0 && height > 0 && (height & (height - 1)) == 0) << name;
  }
}

// run-sample's account tool stores the sample account in a home as the browser's remembered
// login: the browser's settings read it back, and the hive (read with the sqlite3 shell) holds
// the password only sealed. A second run keeps the home's other settings; without VEK_HOME the
// tool refuses rather than writing the user's own home.
TEST(SampleAccountTool, StoresTheAccountWithThePasswordSealed) {
  const std::string tool = (vektest::BinaryDir() / "tools/sample-account/vek-sample-account").string();
  const std::string account = (vektest::SourceDir() / "data/sample/account.txt").string();
  const char* home = std::getenv("VEK_HOME");
  ASSERT_TRUE(home && *home);
  EXPECT_EQ(SampleRun("'" + tool + "' '" + account + "' 2>&1"), "status 0");
  std::string email, password;
  for (const std::string& line : {std::string("email="), std::string("password=")}) {
    const std::string text = vektest::ReadFile(account);
    const std::size_t at = text.find(line) + line.size();
    (line == "email=" ? email : password) = text.substr(at, text.find('\n', at) - at);
  }
  CVekSettings* settings = CVekSettings::GetInstance();
  bool fresh = false;
  settings->LoadAllSettings(&fresh);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(plat::WideToUtf8(settings->GetText(VS_REmail).GetString()), email);
  EXPECT_EQ(plat::WideToUtf8(settings->GetText(VS_RPassword).GetString()), password);
  const std::string hive = (std::filesystem::path(home) / "registry" / "current_user.db").string();
  const std::string dump = SampleRun("sqlite3 '" + hive + "' .dump 2>&1");
  EXPECT_NE(dump.find("RPassword"), std::string::npos) << dump.substr(0, 200);
  EXPECT_EQ(dump.find(password), std::string::npos) << "the password in the clear";
  const std::string hex = SampleRun("sqlite3 '" + hive + "' \"SELECT hex(data) FROM reg_value WHERE name='RPassword';\"");
  EXPECT_EQ(hex.rfind("564B5031", 0), 0u) << hex;  // "VKP1": a sealed blob

  settings->SetValue(VS_RCountry, 7.0f);
  ASSERT_TRUE(settings->SaveSetting(VS_RCountry));
  EXPECT_EQ(SampleRun("'" + tool + "' '" + account + "' 2>&1"), "status 0");
  settings->SetValue(VS_RCountry, 0.0f);
  settings->LoadAllSettings(&fresh);
  EXPECT_EQ(settings->GetValue(VS_RCountry), 7.0f);
  EXPECT_NE(SampleRun("env -u VEK_HOME '" + tool + "' '" + account + "' 2>&1").find("VEK_HOME must name"),
            std::string::npos);
  CVekSettings::DestroyInstance();
}

}  // namespace
