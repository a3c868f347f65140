// `vek` through the sample universe as `make run` starts it (tools/run-sample, the group server and
// its scripted members included), under an X server of its own: the court, then the harbour
// through a room file whose template city it is, then the harbour's map. Neither run may log a
// dropped resource type. The screens seen (the loading page, the court, a harbour street, the map)
// are kept as PNG files under the build folder's test-pictures/sample/, taken with FFmpeg's X11
// grabber; they are artefacts to look at, not checks.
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
tool, build, home, shots, room = sys.argv[1:6]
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
# The court: the loading page while it loads, then the court with the party's members.
loading = []
def grab_loading():
    if len(loading) < 6:
        loading.append("loading-%d.png" % len(loading))
        shot(loading[-1])
court = start("court", [])
print("court entered", wait("court", r"city 1000 entered", 240, grab_loading))
print("court page", wait("court", r"first page bitmap", 120))
time.sleep(5)
shot("court.png")
stop(court)
# The harbour: a room file whose template city it is.
harbour = start("harbour", ["--", room])
print("harbour entered", wait("harbour", r"city 2000 entered", 240))
print("harbour page", wait("harbour", r"first page bitmap", 120))
time.sleep(15)
shot("harbour-street.png")
click(900, 45)
time.sleep(5)
shot("harbour-map.png")
stop(harbour)
for name in ("court", "harbour"):
    dropped = [line for line in text(name).splitlines() if "are dropped" in line]
    print(name, "dropped", dropped)
)PY";

TEST(SampleUniverseRun, TheBrowserEntersTheCourtAndTheHarbourWithoutDroppingAResourceType) {
  const auto build = vektest::BinaryDir();
  for (const char* program : {"program/vek", "renderer_host/vekc", "tests/service/vek-test-service",
                              "tools/sample-account/vek-sample-account"})
    if (::access((build / program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built here";
  if (vektest::RunUnderXvfb(900)) return;
  vektest::TempDir dir;
  std::filesystem::create_directories(dir / "user");
  // A room file of no rooms on the harbour: the browser opens it as its start document.
  vektest::WriteFile(dir / "harbour.vkx",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE Village>\r\n"
                     "<Village TemplateCityId=\"2000\" LanguageId=\"1\" DefaultQuadId=\"1\" IsAdult=\"0\"/>\r\n");
  vektest::WriteFile(dir / "driver.py", kDriver);
  const std::filesystem::path shots = build / "test-pictures" / "sample";
  std::string output;
  const std::string command = "HOME='" + (dir / "user").string() + "' VEK_HOME= python3 '" + (dir / "driver.py").string() +
                              "' '" + (vektest::SourceDir() / "tools" / "run-sample").string() + "' '" + build.string() +
                              "' '" + (dir / "run-home").string() + "' '" + shots.string() + "' '" +
                              (dir / "harbour.vkx").string() + "' 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  EXPECT_NE(output.find("court entered True\n"), std::string::npos) << output;
  EXPECT_NE(output.find("court page True\n"), std::string::npos) << output;
  EXPECT_NE(output.find("harbour entered True\n"), std::string::npos) << output;
  EXPECT_NE(output.find("harbour page True\n"), std::string::npos) << output;
  EXPECT_NE(output.find("court dropped []\n"), std::string::npos) << output;
  EXPECT_NE(output.find("harbour dropped []\n"), std::string::npos) << output;
}

}  // namespace
