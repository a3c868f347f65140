// The sample universe as `make run` serves it, checked by an independent client (python3): every
// link, picture and form target of every page resolves on the service; the redirect, the slow
// page and the page gone answer as their routes say; the group server the universe names is
// there with its two scripted members, who both walk, the guide a buddy of the newcomer's, the
// walker one it can ask for and who answers a whisper. The court's demo reads as the player reads
// it. And the generator: run twice into empty folders, it writes the same bytes both times, and
// the bytes committed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Drives outside programs and judges them by the text they print. RunCommand puts a command's
// output and exit status into one string, which the tests then search or compare. Two tests write
// an embedded python script into a temporary folder and run it over data/sample; the script does
// the checking and prints labelled verdicts, so its print lines and the strings expected in C++
// must change together. The generator test instead runs the tool twice and uses Tree to turn each
// output folder into a sorted list of paths and bytes, compared between the runs and with the
// source tree.
std::string RunCommand(const std::string& command) {
  std::string out;
  // The pipe carries standard output only, so callers add 2>&1 to see error text as well. If the
  // pipe can't be opened the result stays empty, without a status, and a check for "status 0"
  // fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Read to the end before closing, so that the child is never cut off while it still writes.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose waits for the child and returns a wait status, not an exit code, hence the decoding
    // on the next line.
    const int status = ::pclose(pipe);
    // No newline goes in front, so a command that succeeds silently gives exactly "status 0". An
    // end other than a normal exit gives -1.
    out += "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return out;
}

// The script starts the service itself and takes the HTTP port from the first line it prints.
// Group messages have a 16-byte header (1+1+2+4+4+4), then a body of the length given there; text
// is a 16-bit length that counts the closing zero, so "hello walker" is sent with 13. It reads
// until it knows its own id, three users on line and two buddies, and only then sorts the other
// ids: the lower is the guide, the higher the walker. Later steps rely on that order. A wait of 30
// seconds without data raises an error.
constexpr const char* kCrawler = R"PY(
import html.parser, http.client, os, signal, socket, struct, subprocess, sys, time, urllib.parse
program, data = sys.argv[1:3]
service = subprocess.Popen([program, "--data", data, "--groups", "--group-members"], stdout=subprocess.PIPE, text=True)
port = int(service.stdout.readline())
def get(path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", path)
    r = c.getresponse()
    return r.status, r.getheader("Location"), r.read()
class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []
    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src", "action") and value:
                self.found.append(value)
pages = sorted(os.path.relpath(os.path.join(d, f), data) for d, _, fs in os.walk(data) for f in fs if f.endswith(".html"))
targets, broken = set(), []
for page in pages:
    parser = Links()
    parser.feed(open(os.path.join(data, page), encoding="utf-8").read())
    for link in parser.found:
        path = urllib.parse.urljoin("/" + page, link).split("#")[0].split("?")[0]
        targets.add((path, page))
for path, page in sorted(targets):
    status = get(path)[0]
    if status != 200:
        broken.append("%s -> %s %d" % (page, path, status))
print("pages", len(pages))
print("targets", len({p for p, _ in targets}))
print("broken", broken)
status, location, _ = get("/pages/harbour/old-market.html")
print("redirect", status, location == "http://127.0.0.1:%d/pages/harbour/market/01.html" % port)
start = time.monotonic()
status = get("/pages/hilltop/observatory.html")[0]
print("slow", status, time.monotonic() - start >= 2.0)
print("gone", get("/pages/harbour/closed-shop.html")[0])
# The universe names the group server's port in place of its placeholder.
universe = get("/universe.xml")[2].decode()
at = universe.index('<Param Name="ServerPort" Value="') + len('<Param Name="ServerPort" Value="')
groups = int(universe[at:universe.index('"', at)])
print("groups port", groups > 0 and groups != port)
# Join as a browser would; the guide and the walker are there; a whisper to the walker is answered.
s = socket.create_connection(("127.0.0.1", groups), timeout=30)
def text(t):
    b = t.encode() + b"\0"
    return struct.pack("<H", len(b)) + b
def send(kind, target, payload):
    s.sendall(struct.pack("<BBHIII", 2, kind, len(payload), 1, 0xFFFFFFFF, target) + payload)
def receive():
    head = b""
    while len(head) < 16:
        head += s.recv(16 - len(head))
    version, kind, length, flags, sender, target = struct.unpack("<BBHIII", head)
    body = b""
    while len(body) < length:
        body += s.recv(length - len(body))
    return kind, sender, target, body
send(0, 0xFFFFFFFF, struct.pack("<IIqIII", 391100, 1, 7, 0, 1000, 0) + text("") * 5)
def list_entry(body):
    """A buddy list entry: user id, nick name, flags."""
    n = struct.unpack("<H", body[8:10])[0]
    return struct.unpack("<I", body[:4])[0], body[10:10 + n].rstrip(b"\0").decode(), body[10 + n]
me, online, buddies = None, set(), {}
while me is None or len(online) < 3 or len(buddies) < 2:
    kind, sender, target, body = receive()
    if kind == 1:
        me, leader = struct.unpack("<II", body[12:20])
    elif kind == 3:
        online.add(struct.unpack("<I", body[4:8])[0])
    elif kind == 19:
        user, nick, flags = list_entry(body)
        buddies[user] = (nick, flags)
members = sorted(online - {me})
print("members", len(members), leader == members[0])
def event_params(body):
    """A relayed high-level event: its id and its parameters by name (floats and 64-bit integers)."""
    at, params = 4, {}
    for _ in range(struct.unpack("<H", body[2:4])[0]):
        n = struct.unpack("<H", body[at:at + 2])[0]
        name = body[at + 2:at + 2 + n].rstrip(b"\0").decode()
        kind, size = body[at + 2 + n], struct.unpack("<H", body[at + 3 + n:at + 5 + n])[0]
        value = body[at + 5 + n:at + 5 + n + size]
        params[name] = struct.unpack("<f" if kind == 3 else "<q", value)[0]
        at += 5 + n + size
    return body[0], params
# Both walk: each step comes as the user's position (event 24) with its eye and the time since the
# last, and the places differ from step to step.
steps = {m: set() for m in members}
while min(len(places) for places in steps.values()) < 3:
    kind, sender, target, body = receive()
    if kind == 12 and sender in steps:
        event, params = event_params(body)
        if event == 24 and params.get("ETA", 0) > 0 and abs(params["PosY"] - 0.32) < 1e-6:
            steps[sender].add((round(params["PosX"], 3), round(params["PosZ"], 3)))
print("walking", all(len(places) >= 3 for places in steps.values()))
# The guide is the newcomer's buddy, on line (0x82), by the name the players list gives it, and one
# who is away (0x02).
print("buddies", buddies == {members[0]: ("user%d" % members[0], 0x82), 900: ("user900", 0x02)})
# Removed, the walker leaves the list; asked again, it accepts at once.
for flags, wanted in ((0x00, 0x00), (0x01, 0x82)):
    send(20, 0xFFFFFFFF, struct.pack("<IB", members[1], flags))
    while True:
        kind, sender, target, body = receive()
        if kind == 19:
            break
    print("buddy answer", list_entry(body) == (members[1], "user%d" % members[1], wanted))
send(13, members[1], text("hello walker"))
answer = None
while answer is None:
    kind, sender, target, body = receive()
    if kind == 13 and sender == members[1] and target == me:
        answer = body[2:2 + struct.unpack("<H", body[:2])[0] - 1].decode()
print("answer", "hello walker" in answer)
s.close()
service.send_signal(signal.SIGTERM)
print("exit", service.wait(timeout=30))
)PY";

// Every expectation prints the whole script output on failure, since the script's own lines tell
// which page, port or buddy was wrong.
TEST(SampleDataService, EveryPageLinkResolvesAndThePeopleAreThere) {
  const vektest::TempDir dir;
  vektest::WriteFile(dir / "crawl.py", kCrawler);
  // The script's two arguments are the service program and the data folder. With 2>&1 a python
  // traceback lands in the output too.
  const std::string output =
      RunCommand("python3 " + (dir / "crawl.py").string() + " " +
                 (vektest::BinaryDir() / "tests/service/vek-test-service").string() + " " +
                 (vektest::SourceDir() / "data" / "sample").string() + " 2>&1");
  // This must stop the test: with npos the offset below would wrap round to 5 and stoi would be
  // given unrelated text.
  const std::size_t pagesAt = output.find("pages ");
  ASSERT_NE(pagesAt, std::string::npos) << output;
  // The 6 skips "pages " itself, and stoi stops at the line's end, so "pages 152" gives 152.
  EXPECT_GE(std::stoi(output.substr(pagesAt + 6)), 150) << output;
  // Python prints an empty list as []; a target that doesn't answer 200 would stand between the
  // brackets with its page and status.
  EXPECT_NE(output.find("broken []\n"), std::string::npos) << output;
  // The python client doesn't follow redirects, so the 302 itself is seen; True means that its
  // Location is the market's first page on this very port.
  EXPECT_NE(output.find("redirect 302 True\n"), std::string::npos) << output;
  // True means the answer took at least two seconds.
  EXPECT_NE(output.find("slow 200 True\n"), std::string::npos) << output;
  EXPECT_NE(output.find("gone 404\n"), std::string::npos) << output;
  // True means the port put in place of the placeholder is above zero and isn't the HTTP port.
  EXPECT_NE(output.find("groups port True\n"), std::string::npos) << output;
  // The count leaves out the script's own user; True means the leader named on joining is the
  // lower of the two ids.
  EXPECT_NE(output.find("members 2 True\n"), std::string::npos) << output;
  // True needs three different places from each member, rounded to a thousandth, at eye height
  // 0.32.
  EXPECT_NE(output.find("walking True\n"), std::string::npos) << output;
  // The whole buddy table is compared, so an extra buddy, another name or another flag fails as
  // well.
  EXPECT_NE(output.find("buddies True\n"), std::string::npos) << output;
  // Counted, because the script prints this line twice: once for the removal (flags 0x00) and once
  // for the new request (0x82).
  EXPECT_EQ(vektest::CountOccurrences(output, "buddy answer True\n"), 2) << output;
  EXPECT_NE(output.find("answer True\n"), std::string::npos) << output;
  // The first 0 is the service's own exit code after SIGTERM, which would be negative if the
  // signal had killed it; the second is the script's. They are adjacent because RunCommand appends
  // the status right after the last line.
  EXPECT_NE(output.find("exit 0\nstatus 0"), std::string::npos) << output;
}

// The court's demo as the browser's player reads it (its .rec lines, read here with python): served
// by the airport city as its recorder file 1, a start record of the recorder's version, the court
// asked for and its load awaited before the keys, frames in order, one end record; the universe
// lets the browser stand idle a while before the attract demo plays.
constexpr const char* kDemoReader = R"PY(
import os, sys, xml.etree.ElementTree as ET
data = sys.argv[1]
entries = [line.split() for line in open(os.path.join(data, "resources.txt")) if line.strip() and not line.startswith("#")]
demos = [e for e in entries if e[1] == "10005"]
print("served", [(e[0], e[2]) for e in demos])
raw = open(os.path.join(data, demos[0][5]), "rb").read()
print("crlf", raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""))
records = [line.split(",") for line in raw.decode("ascii").split("\r\n")[:-1]]
types = [r[0] for r in records]
print("start", records[0] == ["0", "391100", "0", "0", "0", "0"])
print("end", types[-1] == "1" and types.count("1") == 1)
frames = [int(r[1]) for r in records[1:]]
print("frames", frames == sorted(frames))
universe = ET.parse(os.path.join(data, "universe.xml")).getroot()
airport = {e.get("DefaultCityId") for e in universe.iter("UniverseLanguageData")}
commands = [r[2] for r in records if r[0] == "13"]
print("asks the airport", len(airport) == 1 and commands == ["VekCity:%s/RefreshCity:0" % airport.pop()])
keys = [r for r in records if r[0] == "2"]
print("keys", bool(keys) and types.index("13") < types.index("10") < types.index("2") and
      all(int(r[2]) == len(r) - 3 and all(0 <= int(k) < 68 for k in r[3:]) for r in keys))
general = {p.get("Name"): p.get("Value") for s in universe.iter("UniverseParams") if s.get("Name") == "General"
           for p in s.iter("Param")}
print("idle", int(general.get("Demo_InactivityTime", "0")) >= 60)
)PY";

// No service runs here: the script reads the manifest, the recording and the universe straight
// from the folder.
TEST(SampleDataDemo, TheCourtsDemoIsARecordingThePlayerReads) {
  const vektest::TempDir dir;
  vektest::WriteFile(dir / "demo.py", kDemoReader);
  const std::string output = RunCommand("python3 " + (dir / "demo.py").string() + " " +
                                        (vektest::SourceDir() / "data" / "sample").string() + " 2>&1");
  // This is python's print of a list of route and id pairs, so it also demands that the manifest
  // has just one entry of type 10005.
  EXPECT_NE(output.find("served [('/CityFES/server', '1')]\n"), std::string::npos) << output;
  // An error in the script leaves out the labels after it, so the first one reported missing is
  // the place to look.
  for (const char* check : {"crlf", "start", "end", "frames", "asks the airport", "keys", "idle"})
    EXPECT_NE(output.find(std::string(check) + " True\n"), std::string::npos) << check << "\n" << output;
  EXPECT_NE(output.find("status 0"), std::string::npos) << output;
}

// Every file the generator writes, relative to its data folder, with its bytes.
std::vector<std::pair<std::string, std::string>> Tree(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Skipping a folder here drops only its own entry; the iterator still goes down into it.
    if (!entry.is_regular_file()) continue;
    // Forward slashes on every platform, as the prefix tests on these paths expect.
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    // The test puts the key there itself before the generator runs, so it isn't output to compare.
    if (relative.rfind("sample/keys/", 0) == 0) continue;
    files.emplace_back(relative, vektest::ReadFile(entry.path()));
  }
  // Directory order is unspecified; sorted by path, the same index means the same file in both
  // runs.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SampleDataGenerator, TwoRunsWriteTheSameBytesAsTheCommittedData) {
  const vektest::TempDir dir;
  const std::filesystem::path source = vektest::SourceDir() / "data";
  std::vector<std::vector<std::pair<std::string, std::string>>> runs;
  for (const char* name : {"first", "second"}) {
    const std::filesystem::path out = dir / name;
    // copy_file doesn't create parent folders, so this comes first.
    std::filesystem::create_directories(out / "sample" / "keys");
    // The universe document carries this key's text, so each empty folder gets the committed key
    // before the run.
    std::filesystem::copy_file(source / "sample" / "keys" / "sample_public_spki.hex",
                               out / "sample" / "keys" / "sample_public_spki.hex");
    const std::string log =
        RunCommand((vektest::SourceDir() / "tools" / "make-sample-data").string() + " " + out.string() + " 2>&1");
    // Exact equality: the generator must succeed and also print nothing, not even a warning.
    ASSERT_EQ(log, "status 0");
    runs.push_back(Tree(out));
  }
  // The loop below indexes both lists by the first one's size, so unequal sizes must stop the test
  // here.
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (std::size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].first, runs[1][i].first);
    // Compared inside EXPECT_TRUE so that a mismatch names the file instead of dumping its bytes.
    EXPECT_TRUE(runs[0][i].second == runs[1][i].second) << runs[0][i].first << " differs between the runs";
  }
  // Two runs that wrote nothing would agree with each other; this rules that out.
  EXPECT_GT(runs[0].size(), 200u);
  std::size_t sampleBytes = 0;
  for (const auto& [relative, bytes] : runs[0])
    if (relative.rfind("sample/", 0) == 0) sampleBytes += bytes.size();
  // 30u << 20 is 30 * 1,048,576 = 31,457,280 bytes.
  EXPECT_LT(sampleBytes, 30u << 20) << "the sample stays small in the repository";
  // The first run can stand for both, as they were just compared. The output folder mirrors data,
  // so "sample/universe.xml" is looked up as data/sample/universe.xml. Only generated paths are
  // visited; other files in data play no part.
  for (const auto& [relative, bytes] : runs[0])
    EXPECT_TRUE(vektest::ReadFile(source / relative) == bytes) << relative << " is not as committed: run the generator";
}

}  // namespace
