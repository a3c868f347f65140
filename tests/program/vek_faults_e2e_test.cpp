// `vek` on the sample data with faults put between it and the service: every request of the
// browser goes through the fault proxy (its proxy setting), and each case runs in a home of its
// own under an X server of its own. The browser's log (tools/run-sample's output) tells what it
// did; message boxes are logged and answered with their default button, as in every test run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "tests/platform/registry/home_support.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last, and their short macros undefined at the end of the file: the suite compiles its files as one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace faultrun {

using Clock = std::chrono::steady_clock;
using vektest::Fault;
using vektest::FaultRule;

constexpr const char* kCityPath = "/CityFES/server";
constexpr const char* kUniversePath = "/UniverseFES/server";
constexpr const char* kCityEntered = "vek: city 1000 entered";
constexpr const char* kCityQuestion = "Your city connection failed.";

bool ProgramsBuilt() {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) return false;
  return true;
}

// Every request of the browser in this home goes through the proxy at `port`.
::testing::AssertionResult UseProxy(std::uint16_t port) {
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->ResetSettingsToDefaults(CVekSettings::kNotStored | CVekSettings::kCurrentUser |
                                    CVekSettings::kLocalMachine);
  settings->SetValue(VS_UseProxy, 1.0f);
  const float parts[4] = {127, 0, 0, 1};
  for (int i = 0; i < 4; ++i) settings->SetValue(VS_ProxyAddress1 + i, parts[i]);
  settings->SetValue(VS_ProxyPort, static_cast<float>(port));
  if (!settings->SaveAllSettings(false)) return ::testing::AssertionFailure() << "settings not saved";
  return ::testing::AssertionSuccess();
}

// tools/run-sample on this process's home (VEK_HOME), its output in `log`.
class SampleRun {
public:
  // `environment`: assignments for the run's programs, "NAME=value ...".
  SampleRun(std::filesystem::path log, const std::string& options = "", const std::string& environment = "")
      : m_log(std::move(log)) {
    const auto userHome = m_log.parent_path() / "user";
    std::filesystem::create_directories(userHome);
    const std::string command = environment + " HOME='" + userHome.string() + "' exec python3 '" +
                                (vektest::SourceDir() / "tools" / "run-sample").string() + "' --build '" +
                                vektest::BinaryDir().string() + "' --home '" + plat::WideToUtf8(plat::VekHome()) +
                                "' " + options + " >> '" + m_log.string() + "' 2>&1";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    if (posix_spawnp(&m_pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
  }
  ~SampleRun() { (void)Stop(); }
  SampleRun(const SampleRun&) = delete;
  SampleRun& operator=(const SampleRun&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  std::string Log() const { return vektest::ReadFile(m_log); }
  // Waits until the log holds `text` `count` times; false when the run ended or `limit` passed.
  bool WaitForLog(const std::string& text, int count = 1, std::chrono::seconds limit = std::chrono::seconds(150)) {
    return vektest::WaitUntil(
        [&] { return vektest::CountOccurrences(Log(), text) >= count || Ended(); }, limit,
        std::chrono::milliseconds(200)) &&
           vektest::CountOccurrences(Log(), text) >= count;
  }
  bool Ended() {
    if (m_pid <= 0) return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_status = status;
    m_pid = 0;
    return true;
  }
  // Stops the run as its user would (the tool ends vek and the service); the exit status.
  int Stop() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      if (!vektest::WaitUntil([&] { return Ended(); }, std::chrono::seconds(60), std::chrono::milliseconds(100))) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_pid = 0;
        return -1;
      }
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
  }

private:
  std::filesystem::path m_log;
  pid_t m_pid = 0;
  int m_status = -1;
};

// ---- city request faults ----

// The city server's fault lasts until the browser has asked the user; the user's Retry (the
// default answer of a test run) then finds the service back and the city is entered.
void CityRequestFaultEndsInTheQuestionAndRetryLoadsTheCity(const FaultRule& rule) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  vektest::TempDir dir;
  vektest::FaultProxy proxy;
  ASSERT_TRUE(UseProxy(proxy.Port()));
  proxy.SetFault(kCityPath, rule);
  SampleRun run(dir / "run.log");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForLog(kCityQuestion, 1, std::chrono::seconds(240)))
      << proxy.CountOf(kCityPath) << " city requests\n"
      << run.Log();
  const std::size_t beforeAnswer = proxy.CountOf(kCityPath);
  // The series asked the server the attempts the universe allows, then once more, before it asked.
  EXPECT_GE(beforeAnswer, 4u) << run.Log();
  proxy.ClearFault(kCityPath);
  proxy.ReleaseHung();
  ASSERT_TRUE(run.WaitForLog(kCityEntered)) << run.Log();
  EXPECT_GT(proxy.CountOf(kCityPath), beforeAnswer);
  EXPECT_EQ(run.Stop(), 0) << run.Log();
}

TEST(VekFaults, ACityRequestAnswered500EndsInTheQuestion) {
  if (vektest::RunUnderXvfb(300)) return;
  CityRequestFaultEndsInTheQuestionAndRetryLoadsTheCity({.fault = Fault::HttpError, .status = 500});
}

TEST(VekFaults, ATruncatedCityAnswerEndsInTheQuestion) {
  if (vektest::RunUnderXvfb(300)) return;
  CityRequestFaultEndsInTheQuestionAndRetryLoadsTheCity({.fault = Fault::Truncate, .bytes = 100});
}

TEST(VekFaults, AGarbledCityAnswerEndsInTheQuestion) {
  if (vektest::RunUnderXvfb(300)) return;
  CityRequestFaultEndsInTheQuestionAndRetryLoadsTheCity({.fault = Fault::Garbage, .bytes = 2000});
}

// A city server that takes the request and never answers: each attempt is given up when the
// summary's timer finds nothing came, and the user is asked; nothing waits for ever.
TEST(VekFaults, ACityRequestNeverAnsweredEndsInTheQuestion) {
  if (vektest::RunUnderXvfb(300)) return;
  CityRequestFaultEndsInTheQuestionAndRetryLoadsTheCity({.fault = Fault::Hang});
}

// ---- oversized answers ----

// A universe answer far past any the browser takes is cut off early: the service could not hand
// over even half of it, and the browser did not grow by it.
TEST(VekFaults, AnOversizedUniverseAnswerIsCutOffEarly) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(300)) return;
  constexpr std::size_t kSent = 512u << 20;
  vektest::TempDir dir;
  vektest::FaultProxy proxy;
  ASSERT_TRUE(UseProxy(proxy.Port()));
  proxy.SetFault(kUniversePath, {.fault = Fault::Oversize, .bytes = kSent, .announce = false, .times = 1});
  SampleRun run(dir / "run.log");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(proxy.WaitForCount(kUniversePath, 1, std::chrono::seconds(150))) << run.Log();
  const auto first = [&] {
    for (const vektest::FaultRecord& record : proxy.Records())
      if (record.path == kUniversePath) return record;
    return vektest::FaultRecord{};
  };
  ASSERT_TRUE(vektest::WaitUntil([&] { return first().finished || run.Ended(); }, std::chrono::seconds(120)));
  EXPECT_LT(first().bodyBytesSent, kSent / 2) << run.Log();
  EXPECT_FALSE(run.Ended()) << run.Log();
  EXPECT_EQ(run.Stop(), 0) << run.Log();
}

// ---- a city beyond its universe's limits ----

// The universe allows the court one window fewer than it has: the description is refused with
// the error box, and the city is never entered.
TEST(VekFaults, ACityBeyondItsUniverseLimitsIsRefused) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(300)) return;
  vektest::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::copy(vektest::SourceDir() / "data" / "sample", data, std::filesystem::copy_options::recursive);
  std::string universe = vektest::ReadFile(data / "universe.xml");
  const std::string court = "MaxQuads=\"64\" MaxWindows=\"64\"";
  const std::size_t at = universe.find(court);
  ASSERT_NE(at, std::string::npos) << "the court's limits moved in the sample universe";
  universe.replace(at, court.size(), "MaxQuads=\"64\" MaxWindows=\"63\"");
  vektest::WriteFile(data / "universe.xml", universe);

  SampleRun run(dir / "run.log", "--data '" + data.string() + "'");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForLog("Error City or Room data invalid. ( 9.2604 )", 1, std::chrono::seconds(240))) << run.Log();
  EXPECT_EQ(vektest::CountOccurrences(run.Log(), kCityEntered), 0) << run.Log();
  (void)run.Stop();
}

// ---- graphics-driver rules ----

// The universe names the software renderer the test's X server draws with (llvmpipe, forced by
// LIBGL_ALWAYS_SOFTWARE): after a warning the run goes on into the city; after the box of a
// driver that cannot run the browser ends before any city.
TEST(VekFaults, ADriverTheUniverseRulesOutIsToldAndEndsTheRunWhenItCannotRun) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(420)) return;
  struct Case {
    const char* flags;
    bool ends;
  };
  for (const Case& c : {Case{"ExitOnStart=\"0\"", false}, Case{"ExitOnStart=\"1\"", true}}) {
    SCOPED_TRACE(c.flags);
    vektest::TempDir dir;
    const auto data = dir / "data";
    std::filesystem::copy(vektest::SourceDir() / "data" / "sample", data, std::filesystem::copy_options::recursive);
    std::string universe = vektest::ReadFile(data / "universe.xml");
    const std::size_t at = universe.find("</Universe>");
    ASSERT_NE(at, std::string::npos);
    universe.insert(at, std::string("  <DriverCheck Name=\"llvmpipe\" ") + c.flags +
                            "><DriverCheckLanguageData Language=\"1\" Message=\"This driver draws wrongly.\" "
                            "URL=\"https://help.vek.example/driver\"/></DriverCheck>\n");
    vektest::WriteFile(data / "universe.xml", universe);

    SampleRun run(dir / "run.log", "--data '" + data.string() + "'", "LIBGL_ALWAYS_SOFTWARE=1");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLog("(template 13)", 1, std::chrono::seconds(240))) << run.Log();
    const std::string log = run.Log();
    const std::size_t box = log.find("dialog Graphics Driver Error (template 13)");
    ASSERT_NE(box, std::string::npos) << log;
    const std::string shown = log.substr(box, log.find('\n', box) - box);
    EXPECT_NE(shown.find("This driver draws wrongly."), std::string::npos) << shown;
    if (c.ends) {
      EXPECT_TRUE(vektest::WaitUntil([&] { return run.Ended(); }, std::chrono::seconds(120),
                                     std::chrono::milliseconds(200)))
          << run.Log();
      EXPECT_EQ(vektest::CountOccurrences(run.Log(), kCityEntered), 0) << run.Log();
    } else {
      EXPECT_TRUE(run.WaitForLog(kCityEntered, 1, std::chrono::seconds(240))) << run.Log();
    }
    (void)run.Stop();
  }
}

// ---- damaged files of the user's ----

std::string PythonOutput(const std::string& script, const std::string& argument) {
  const auto result = vektest::RunChild({"python3", "-c", script, argument});
  return result.exitCode == 0 ? result.output : "error: " + result.output;
}

// The history cut short (as a full disk leaves it) and My Places with a stray byte (a failing
// sector) between runs: each is set aside with the time in its name and told in a box that names
// it and what is wrong, the history's entries before the damage are kept, no city error is
// raised, and the close writes the history whole again.
TEST(VekFaults, ADamagedHistoryAndMyPlacesAreSetAsideReportedAndKept) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(300)) return;
  vektest::TempDir dir;
  const std::filesystem::path folder = std::filesystem::path(plat::WideToUtf8(plat::VekHome())) / "appdata" / "Vek";
  struct DamagedFile {
    const char* name;
    const char* entry;  // the one entry left whole, its end and what the damage left after it
    const char* end;
    const char* after;
    const char* told;   // in the box
    std::string damaged;
  };
  DamagedFile files[] = {
      {"MyPlacesHistory.xml", "CityId=\"2000\"", "</HistoryItem>", "<HistoryItem SortOrder=\"2\" Displ", "line", {}},
      {"MyPlaces.xml", "DisplayName=\"First &quot;1&quot;\"", "/>", "<\x9c\x01", "invalid byte '?'", {}},
  };
  for (DamagedFile& file : files) {
    const std::string sound = vektest::ReadFile(vektest::FixturePath(std::string("dialogs/") + file.name));
    const std::size_t entry = sound.find(file.entry);
    ASSERT_NE(entry, std::string::npos) << file.name;
    file.damaged = sound.substr(0, sound.find('\n', sound.find(file.end, entry)) + 1) + file.after;
    vektest::WriteFile(folder / file.name, file.damaged);
  }

  SampleRun run(dir / "run.log");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForLog(kCityEntered)) << run.Log();
  // My Places is read at the start, the history once the universe came: a box each.
  ASSERT_TRUE(run.WaitForLog("Vek found damaged files", 2)) << run.Log();
  EXPECT_EQ(run.Stop(), 0) << run.Log();
  const std::string log = run.Log();
  EXPECT_EQ(vektest::CountOccurrences(log, "Error receiving City"), 0) << log;

  for (const DamagedFile& file : files) {
    SCOPED_TRACE(file.name);
    std::vector<std::filesystem::path> setAside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind(std::string(file.name) + ".damaged-", 0) == 0)
        setAside.push_back(entry.path());
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_EQ(vektest::ReadFile(setAside[0]), file.damaged);
    // The box names it and what the parser found wrong.
    const std::size_t named = log.find(setAside[0].filename().string());
    ASSERT_NE(named, std::string::npos) << log;
    EXPECT_NE(log.find(file.told, named), std::string::npos) << log;
  }
  // Written anew at the close, whole (python's own parser reads it), with the entry kept.
  const char* kHistoryCities =
      "import sys, xml.etree.ElementTree as t\n"
      "print('2000' in [e.get('CityId') for e in t.parse(sys.argv[1]).getroot().iter('HistoryItem')])";
  EXPECT_EQ(PythonOutput(kHistoryCities, (folder / "MyPlacesHistory.xml").string()), "True\n");
}

// ---- page pictures from the texture cache ----

// Where each page colour of the sample court lies on the screen: pixel count and mean position.
struct ColourSpot {
  long count = 0;
  double x = 0, y = 0;
};
struct CourtPicture {
  std::vector<ColourSpot> spots;
};

// The split page's halves, the side pages and the first cells of the grid page.
constexpr unsigned kCourtColours[] = {0xFF00FF, 0x00FFFF, 0xFF0000, 0x00C000, 0x0000FF, 0xFFFF00};
constexpr long kSeen = 400;

CourtPicture ReadCourt(Display* display) {
  CourtPicture picture;
  picture.spots.resize(std::size(kCourtColours));
  XWindowAttributes attributes{};
  const Window root = DefaultRootWindow(display);
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return picture;
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      for (std::size_t c = 0; c < std::size(kCourtColours); ++c) {
        bool near = true;
        for (int shift : {0, 8, 16})
          near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                  static_cast<int>((kCourtColours[c] >> shift) & 0xFF)) <= 24;
        if (!near) continue;
        ColourSpot& spot = picture.spots[c];
        ++spot.count, spot.x += x, spot.y += y;
      }
    }
  XDestroyImage(image);
  for (ColourSpot& spot : picture.spots)
    if (spot.count) spot.x /= spot.count, spot.y /= spot.count;
  return picture;
}

// Both show the same colours at the same places (within a few pixels and a fifth of their area).
::testing::AssertionResult SameCourt(const CourtPicture& a, const CourtPicture& b) {
  if (a.spots.size() != b.spots.size()) return ::testing::AssertionFailure() << "no screen";
  for (std::size_t c = 0; c < a.spots.size(); ++c) {
    const ColourSpot &p = a.spots[c], &q = b.spots[c];
    const bool pSeen = p.count >= kSeen, qSeen = q.count >= kSeen;
    if (pSeen != qSeen || (pSeen && (std::abs(p.x - q.x) > 12 || std::abs(p.y - q.y) > 12 ||
                                     std::abs(p.count - q.count) > std::max(p.count, q.count) / 5)))
      return ::testing::AssertionFailure() << std::hex << "colour " << kCourtColours[c] << std::dec << ": " << p.count
                                           << " px at " << p.x << "," << p.y << " against " << q.count << " px at "
                                           << q.x << "," << q.y;
  }
  return ::testing::AssertionSuccess();
}

// The run's programs log each page picture that reaches a wall, for SettledCourt.
constexpr const char* kPageLines = "VEK_LOG_LEVEL=debug";
constexpr int kCourtPages = 4;

// The court once each of its pages has reached its wall (the browser's line for each page
// picture: the colours alone do not tell, the split page shows the side pages' colours too) and
// every page colour it shows has stood still for two seconds; empty spots when that did not
// happen in time.
CourtPicture SettledCourt(Display* display, SampleRun& run, std::size_t coloursWanted) {
  for (int page = 1; page <= kCourtPages; ++page)
    if (!run.WaitForLog("(page " + std::to_string(page) + ") at monotonic", 1, std::chrono::seconds(300))) return {};
  CourtPicture last;
  int still = 0;
  for (auto end = Clock::now() + std::chrono::seconds(300); Clock::now() < end && !run.Ended();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const CourtPicture now = ReadCourt(display);
    const auto seen = std::count_if(now.spots.begin(), now.spots.end(),
                                    [](const ColourSpot& s) { return s.count >= kSeen; });
    still = static_cast<std::size_t>(seen) >= coloursWanted && SameCourt(now, last) ? still + 1 : 0;
    last = now;
    if (still >= 4) return now;
  }
  return {};
}

// The index rows of the texture cache in this home, as the sqlite3 shell reads them.
std::string CacheRows(const std::string& columns) {
  std::string index;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(plat::WideToUtf8(plat::VekHome())))
    if (entry.path().filename() == "TDB") index = entry.path().string();
  if (index.empty()) return "no index";
  std::string out;
  const std::string command = "sqlite3 -readonly '" + index + "' \"SELECT " + columns +
                              " FROM texturetable ORDER BY skinid\" 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The port of the run's test service, from the log's first line; empty when not there yet.
std::string ServicePort(const std::string& log) {
  const std::string marker = "test service on 127.0.0.1:";
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  return log.substr(from, log.find_first_not_of("0123456789", from) - from);
}

// A second run in the same home, with the service refusing every page, shows the pages its first
// run stored on the same walls: the cache keys them by city and wall, in the city's own folder,
// one file each. The second service listens where the first did: a page's URL names the port,
// and a cached file is only taken for the same URL.
TEST(VekFaults, CachedPagesReturnToTheirOwnWalls) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  if (vektest::RunUnderXvfb(900)) return;
  vektest::TempDir dir;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  CourtPicture first;
  std::string rowsAfterFirst;
  std::string port;
  std::string firstLog;
  {
    SampleRun run(dir / "first.log", "", kPageLines);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLog(kCityEntered)) << run.Log();
    port = ServicePort(run.Log());
    ASSERT_FALSE(port.empty()) << run.Log();
    first = SettledCourt(display, run, std::size(kCourtColours));
    ASSERT_FALSE(first.spots.empty()) << "the pages never settled\n" << run.Log();
    (void)run.Stop();
    rowsAfterFirst = CacheRows("cityid, skinid, path");
    firstLog = run.Log();
  }
  // Every row under the city and in the city's folder, one a wall.
  const std::string rows = rowsAfterFirst;
  const int count = vektest::CountOccurrences(rows, "\n");
  EXPECT_EQ(count, 4) << rows << firstLog;
  EXPECT_EQ(vektest::CountOccurrences(rows, "1000|"), count) << rows;
  EXPECT_EQ(vektest::CountOccurrences(rows, "|c1000\\"), count) << rows;
  for (int skin = 1; skin <= 4; ++skin)
    EXPECT_LE(vektest::CountOccurrences(rows, "|" + std::to_string(skin) + "|"), 1) << rows;

  std::string refuse = " --service-arg=--log --service-arg=--port --service-arg=" + port;
  for (const char* page : {"/pages/grid.html", "/pages/split.html", "/pages/magenta.html", "/pages/cyan.html"})
    refuse += std::string(" --service-arg=--not-found --service-arg=") + page;
  SampleRun again(dir / "second.log", refuse, kPageLines);
  ASSERT_TRUE(again.Started());
  ASSERT_TRUE(again.WaitForLog(kCityEntered, 1, std::chrono::seconds(300))) << again.Log();
  const CourtPicture second = SettledCourt(display, again, std::size(kCourtColours));
  EXPECT_TRUE(SameCourt(first, second)) << again.Log();
  (void)again.Stop();
  EXPECT_EQ(CacheRows("cityid, skinid, path"), rowsAfterFirst);
  XCloseDisplay(display);
}

// ---- the page renderer and its engine dying ----

// The processes below `root` now with that name.
std::vector<pid_t> DescendantsNamed(pid_t root, const std::string& name) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = vektest::ReadFile(entry.path() / "stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    pid_t parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) != 2 || state == 'Z') continue;
    const pid_t pid = static_cast<pid_t>(std::stol(id));
    parents.emplace_back(pid, parent);
    names[pid] = stat.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found, frontier{root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    for (const auto& [pid, of] : parents)
      if (of == parent) {
        if (names[pid] == name) found.push_back(pid);
        frontier.push_back(pid);
      }
  }
  return found;
}

// The sample's pages come slowly, so that a kill meets their loads: the pages that were on their
// way are asked for again once the renderer is back, and every wall shows its page.
void PagesComeBackAfterAKill(const std::string& victim) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "the browser, renderer and service are not built here";
  vektest::TempDir dir;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::string slow;
  for (const char* page : {"/pages/grid.html", "/pages/split.html", "/pages/magenta.html", "/pages/cyan.html"})
    slow += std::string(" --service-arg=--slow --service-arg=") + page + " --service-arg=3000";
  // The renderer's trace tells when a load is under way.
  SampleRun run(dir / "run.log", slow, std::string("VEKC_TRACE=1 ") + kPageLines);
  ASSERT_TRUE(run.Started());
  std::vector<pid_t> victims;
  ASSERT_TRUE(vektest::WaitUntil([&] { return !(victims = DescendantsNamed(run.Pid(), victim)).empty() || run.Ended(); },
                                 std::chrono::seconds(150), std::chrono::milliseconds(100)));
  ASSERT_FALSE(victims.empty()) << run.Log();
  // The first page is on its way: the renderer's engine has started loading it.
  ASSERT_TRUE(run.WaitForLog("BrowserMonitor::LoadURI(", 1, std::chrono::seconds(240))) << run.Log();
  ASSERT_EQ(vektest::CountOccurrences(run.Log(), "first page bitmap"), 0) << "a page came before the kill";
  victims = DescendantsNamed(run.Pid(), victim);
  for (const pid_t pid : victims) ::kill(pid, SIGKILL);
  const CourtPicture court = SettledCourt(display, run, std::size(kCourtColours));
  EXPECT_FALSE(court.spots.empty()) << "the pages never all showed\n" << run.Log();
  (void)run.Stop();
  XCloseDisplay(display);
}

TEST(VekFaults, PagesComeBackAfterThePageEngineIsKilled) {
  if (vektest::RunUnderXvfb(600)) return;
  PagesComeBackAfterAKill("firefox-esr");
}

TEST(VekFaults, PagesComeBackAfterThePageRendererIsKilled) {
  if (vektest::RunUnderXvfb(600)) return;
  PagesComeBackAfterAKill("vekc");
}

}  // namespace faultrun

#include "tests/support/x11_macros_end.h"
