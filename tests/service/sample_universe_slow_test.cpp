// `vek` through the sample universe as `make run` starts it (tools/run-sample, the group server and
// its scripted members included), under an X server of its own: the court, then the harbour and
// the hilltop city through the city menu, and the harbour's map. The run may not log a dropped
// resource type. The screens seen (the loading page, the court, the city menu, the streets, the
// map) are kept as PNG files under the build folder's test-pictures/sample/, taken with FFmpeg's
// X11 grabber; they are artefacts to look at, not checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr const char* kDriver = R"PY(
import ctypes, os, re, signal, subprocess, sys, time
tool, build, home, shots = sys.argv[1:5]
os.makedirs(shots, exist_ok=True)
def shot(name):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1024x768",
                    "-i", os.environ["DISPLAY"], "-frames:v", "1", os.path.join(shots, name)], check=False)
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.3)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
def start(name, extra):
    log = open(os.path.join(shots, name + ".log"), "w")
    return subprocess.Popen(["python3", tool, "--build", build, "--home", home] + extra, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)
def text(name):
    return open(os.path.join(shots, name + ".log"), errors="replace").read()
def wait(name, pattern, seconds, during=None):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if re.search(pattern, text(name)):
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
# The court: the loading page while it loads, then the court with the party's window.
loading = []
def grab_loading():
    if len(loading) < 6:
        loading.append("loading-%d.png" % len(loading))
        shot(loading[-1])
run = start("run", [])
print("court entered", wait("run", r"city 1000 entered", 240, grab_loading))
print("court page", wait("run", r"first page bitmap", 180))
time.sleep(5)
shot("court.png")
# The city menu (the menu bar's "Cities"), then its harbour and hilltop entries.
for city, item_y, name in ((2000, 105, "harbour"), (3000, 125, "hilltop")):
    click(240, 44)
    time.sleep(2)
    shot("cities-menu.png")
    click(262, item_y)
    print(name, "entered", wait("run", r"city %d entered" % city, 240))
    time.sleep(20)
    shot(name + "-street.png")
    if city == 2000:
        click(950, 99)
        time.sleep(8)
        shot("harbour-map.png")
        click(950, 69)
        time.sleep(3)
stop(run)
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
                              "' '" + (dir / "run-home").string() + "' '" + shots.string() + "' 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  for (const char* line : {"court entered True\n", "court page True\n", "harbour entered True\n",
                           "hilltop entered True\n", "dropped []\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

}  // namespace
