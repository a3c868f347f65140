// `vek` through the sample universe as `make run` starts it (tools/run-sample, the group server and
// its scripted members included), under an X server of its own: the court, then the harbour and
// the hilltop city through the city menu, and the harbour's map. The run may not log a dropped
// resource type. The screens seen (the loading page, the court, the city menu, the streets, the
// map) are kept as PNG files under the build folder's test-pictures/sample/, read back with XGetImage;
// they are artefacts to look at, not checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr const char* kDriver = R"PY(
import os, re, signal, subprocess, sys, time
tool, build, home, shots, journeys = sys.argv[1:6]
sys.path.insert(0, journeys)
from journey import Screen
os.makedirs(shots, exist_ok=True)
screen = Screen(os.environ["DISPLAY"])
def shot(name):
    screen.grab(0, 0, 1024, 768).save_png(os.path.join(shots, name))
# The 3D view below the toolbars and above the party's window.
VIEW = (0, 150, 1024, 370)
def changed(before, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if screen.grab(before.x, before.y, before.width, before.height).difference(before) > 0.02:
            return True
        time.sleep(0.1)
    return False
def steady(region, seconds):
    last = screen.grab(*region)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
        now = screen.grab(*region)
        if now.difference(last) < 0.005:
            return True
        last = now
    return False
def start(name, extra):
    log = open(os.path.join(shots, name + ".log"), "w")
    return subprocess.Popen(["python3", tool, "--build", build, "--home", home] + extra, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)
def text(name):
    return open(os.path.join(shots, name + ".log"), errors="replace").read()
def wait(name, pattern, seconds, during=None, since=0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if re.search(pattern, text(name)[since:]):
            return True
        if during:
            during()
        time.sleep(0.5)
    return False
def stop(process):
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
# The court: the loading page while it loads, then the court.
loading = []
def grab_loading():
    if len(loading) < 6:
        loading.append("loading-%d.png" % len(loading))
        shot(loading[-1])
# The service's request log (printed as it stops) shows which pages were asked for.
run = start("run", ["--service-arg=--log"])
print("court entered", wait("run", r"city 1000 entered", 240, grab_loading))
print("court page", wait("run", r"first page bitmap", 180))
steady(VIEW, 30)
shot("court.png")
# The city menu (the menu bar's "Cities"), then its harbour and hilltop entries.
for city, item_y, name in ((2000, 105, "harbour"), (3000, 125, "hilltop")):
    menu = screen.grab(218, 56, 130, 80)
    screen.click(240, 44)
    print(name, "menu", changed(menu, 30))
    shot("cities-menu.png")
    since = len(text("run"))
    screen.click(262, item_y)
    print(name, "entered", wait("run", r"city %d entered" % city, 240, since=since))
    # Its pages arrive on the walls after the entry; the street is taken once they stopped changing.
    steady(VIEW, 60)
    shot(name + "-street.png")
    if city == 2000:
        view = screen.grab(*VIEW)
        screen.click(950, 99)
        print("map shown", changed(view, 30))
        steady(VIEW, 30)
        shot("harbour-map.png")
        view = screen.grab(*VIEW)
        screen.click(950, 69)
        print("3D again", changed(view, 30))
stop(run)
print("harbour pages", re.search(r"GET /pages/harbour/", text("run")) is not None)
print("dropped", [line for line in text("run").splitlines() if "are dropped" in line])
)PY";

TEST(SampleUniverseRun, TheBrowserWalksTheThreeCitiesWithoutDroppingAResourceType) {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built here";
  if (vektest::RunUnderXvfb(1200)) return;
  vektest::TempDir dir;
  std::filesystem::create_directories(dir / "user");
  vektest::WriteFile(dir / "driver.py", kDriver);
  const std::filesystem::path shots = build / "test-pictures" / "sample";
  std::string output;
  const std::string command = "HOME='" + (dir / "user").string() + "' VEK_HOME= python3 '" + (dir / "driver.py").string() +
                              "' '" + (vektest::SourceDir() / "tools" / "run-sample").string() + "' '" + build.string() +
                              "' '" + (dir / "run-home").string() + "' '" + shots.string() + "' '" +
                              (vektest::SourceDir() / "tests" / "journeys").string() + "' 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  for (const char* line : {"court entered True\n", "court page True\n", "harbour menu True\n", "harbour entered True\n",
                           "hilltop menu True\n", "hilltop entered True\n", "harbour pages True\n",
                           "dropped []\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

}  // namespace
