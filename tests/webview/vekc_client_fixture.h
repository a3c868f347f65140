// A copy of vekc for the client, and the client with its listener; stopped after each test.
#pragma once

#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/renderer_host/vekc_process.h"
#include "tests/webview/fake_host.h"
#include "webview/vekc_client.h"
#include "webview/vekc_thread.h"

namespace webtest {

using namespace hosttest;



template <class F>
inline bool Eventually(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The processes whose parent is `parent`.
inline std::set<pid_t> ChildrenOf(pid_t parent) {
  std::set<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.insert(std::stoi(name));
  }
  return children;
}

// The host and its engine die together, as in a crash of the whole host.
inline void KillHost(pid_t host) {
  const std::set<pid_t> engine = ChildrenOf(host);
  ::kill(host, SIGKILL);
  for (pid_t child : engine) ::kill(child, SIGKILL);
  EXPECT_TRUE(WaitGone(host, 5s).has_value());
}

class VekcClientE2e : public ::testing::Test {
protected:
  void SetUp() override {
    vekc::RegisterInterfaces();
    client.SetHostFolder(vekc.folder().wstring());
  }
  void TearDown() override {
    client.Stop();
    Eventually([&] {
      client.Watch();
      return client.IsStopped();
    }, 5s);
    ::unsetenv("VEKC_ENGINE");
  }
  void UseEngine(const std::string& engine) {
    if (engine.empty())
      ::unsetenv("VEKC_ENGINE");
    else
      ::setenv("VEKC_ENGINE", engine.c_str(), 1);
  }
  std::wstring Profile() const { return (vekc.dir() / "profile").wstring(); }
  std::optional<pid_t> HostPid() {
    const std::set<pid_t> pids = ProcessesOf(vekc.exe());
    if (pids.size() != 1) return std::nullopt;
    return *pids.begin();
  }
  // Starts the client and waits until it is ready; a host whose engine did not come up in time on
  // a busy machine is asked again, as the page generator does.
  bool StartReady(int sessions) {
    if (!client.Start(sessions, Profile(), &listener)) return false;
    std::size_t seen = 0;
    for (int round = 0; round < 6; ++round) {
      // A report of "ready", or a new "not ready" after which the host is asked again.
      if (!listener.WaitFor([seen](const auto&, const std::vector<bool>& a) { return a.size() > seen; }, 120s))
        return false;
      const std::vector<bool> reports = listener.availability();
      for (bool available : reports)
        if (available) return true;
      seen = reports.size();
      client.Recheck();
    }
    return false;
  }
  bool HaveEngine() const { return std::filesystem::exists("/usr/bin/firefox-esr"); }

  VekcCopy vekc;
  RecordingListener listener;
  CVekcClient client;
};

}  // namespace webtest
