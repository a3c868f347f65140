// Starting the 2D web view from its folder, and the repair of its saved window state.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/webview/heartbeat_test_support.h"
#include "webview/client_utilities.h"
#include "webview/lumo_application.h"
#include "webview/thread_context.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns an empty folder below VEK_HOME, which must be set. Anything left there by an earlier run
// is deleted first.
fs::path Scratch(const std::string& name) {
  const fs::path p = fs::path(std::getenv("VEK_HOME")) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

TEST(WebviewWindowState, MaximisedBecomesNormalInEveryLocalstoreBelowTheRoot) {
  const fs::path root = Scratch("profiles");
  fs::create_directories(root / "abc.default" / "deeper");
  // Two occurrences on one line, so replacing only the first would fail.
  const std::string maximised = "<a sizemode=\"maximized\"/><b sizemode=\"maximized\"/>";
  // Puts the attribute behind 100000 characters, so a repair that read lines into a small fixed
  // buffer would miss or split it.
  const std::string longLine(100000, 'x');
  struct Case {
    fs::path file;
    std::string before;
    std::string after;
  };
  // The "\r" before a line end is kept, and a last line without "\n" gains one. An empty file has
  // no lines and so stays empty.
  const Case cases[] = {
      // Every occurrence in a line, lines joined with "\n" and the last one ended too.
      {root / "abc.default" / "localstore.rdf", maximised + "\r\nkeep\n" + longLine + "sizemode=\"maximized\"",
       "<a sizemode=\"normal\"/><b sizemode=\"normal\"/>\r\nkeep\n" + longLine + "sizemode=\"normal\"\n"},
      {root / "abc.default" / "deeper" / "localstore.rdf", "sizemode=\"maximized\"\n", "sizemode=\"normal\"\n"},
      // Other names are left alone.
      {root / "abc.default" / "other.rdf", maximised, maximised},
      {root / "abc.default" / "localstore.rdf.bak", maximised, maximised},
      {root / "empty" / "localstore.rdf", "", ""},
  };
  // Every file is in place before the single repair call, which therefore has to find both
  // localstore files at their different depths.
  for (const Case& c : cases) {
    fs::create_directories(c.file.parent_path());
    std::ofstream(c.file, std::ios::binary) << c.before;
  }
  RepairWebviewWindowState(root);
  for (const Case& c : cases) EXPECT_EQ(vektest::ReadFile(c.file), c.after) << c.file;
  RepairWebviewWindowState(root / "missing");  // nothing to do, nothing thrown
}

// Keeps the start reports in the order they come; the other callbacks give fixed answers or do
// nothing.
class StartRecorder : public RemoteWebViewListener {
public:
  bool IsMozillaExiting() override { return false; }
  bool MozillaIsDying() override { return false; }
  void MozillaIsExiting() override {}
  void DoReturnToVekBrowser(bool, bool) override {}
  void ReturnToVekWorld() override {}
  void WebviewIsVisible() override {}
  void webviewStarted(bool ok) override {
    std::scoped_lock lock(m_lock);
    started.push_back(ok);
  }
  // Takes the lock because the test polls this while reports may still be arriving from another
  // thread.
  std::size_t count() {
    std::scoped_lock lock(m_lock);
    return started.size();
  }
  std::mutex m_lock;
  // Guarded by m_lock. The test reads it directly only after shutdown and Release.
  std::vector<bool> started;
};

TEST(WebviewStart, AFolderThatIsEmptyRelativeOrWithoutTheProgramStartsNothing) {
  // A program of that name on PATH must never be the one that runs.
  const fs::path onPath = Scratch("onpath");
  // The script on PATH creates this file, so its existence would prove that the wrong program ran.
  const fs::path marker = onPath / "ran";
  {
    // The inner scope closes the stream, so the script is complete on disk and no longer open for
    // writing, which would stop it from being executed.
    std::ofstream script(onPath / WebviewSpawner::kProgram);
    script << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(onPath / WebviewSpawner::kProgram, fs::perms::owner_all);
  ::setenv("PATH", (onPath.string() + ":" + std::getenv("PATH")).c_str(), 1);
  const fs::path empty = Scratch("no-program");

  // The relative case has the same name as the folder holding the script, and the last one is an
  // absolute path to a folder that exists but lacks the program.
  for (const std::wstring& folder : {std::wstring(), std::wstring(L"onpath"), empty.wstring()}) {
    ThreadContext context;
    StartRecorder recorder;
    auto* app = new CLumoApplication(context, nullptr);
    // Folder, pause and profile root are all set before init, which begins the start.
    app->setWebviewFolder(folder);
    app->setHidePause(0);
    app->setProfileRoot(empty / "profiles");
    EXPECT_TRUE(app->init(&recorder));
    // Waits for both reports, but at most 10 seconds. On a timeout the loop simply ends and the
    // comparison below fails with what had arrived.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (recorder.count() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    app->shutdown();
    app->Release();
    // Told at once that nothing runs yet, then that the start failed.
    EXPECT_EQ(recorder.started, (std::vector<bool>{false, false}));
    EXPECT_TRUE(CClientUtilities::GetInstance()->ProcessesNamed(CClientUtilities::kWebviewName).empty());
  }
  EXPECT_FALSE(fs::exists(marker));
}

// The same MozillaIsDying call is made twice, and only the WebviewIsVisible call between them
// changes the answer from false to true.
TEST(WebviewDeath, OnlyAVisibleWebViewThatDiesEndsTheBridge) {
  webviewtest::Bridge bridge;
  ASSERT_TRUE(bridge.proxy.StartHeartBeat(&bridge.watcher, L""));
  // The 3D browser is the visible one: nothing happens.
  EXPECT_FALSE(bridge.proxy.MozillaIsDying());
  EXPECT_TRUE(bridge.context.appRunning);
  EXPECT_EQ(bridge.watcher.fronts(), 0);
  bridge.proxy.WebviewIsVisible();
  EXPECT_TRUE(bridge.proxy.MozillaIsDying());
  EXPECT_FALSE(bridge.context.appRunning);
  // The count was 0 after the first call, so the watcher is brought in once, by the death that
  // ended the bridge.
  EXPECT_EQ(bridge.watcher.fronts(), 1);
}

}  // namespace
