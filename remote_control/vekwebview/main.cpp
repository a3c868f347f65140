// vekwebview [-url <address>]: the outside 2D web view. Starts a visible browser with its own
// profile (application data, Mozilla/Webview) and its remote protocol on loopback (with system
// access: the component enters the back page in a tab's history through the browser's own
// script), opens one session, loads liblumoRemoteControl.so from its own folder and starts the
// component with the address to show first, and runs until the browser ends or the program is told to end; then ends
// the component and the browser.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/gecko/bidi_connection.h"
#include "platform/gecko/engine_process.h"
#include "platform/gecko/profile.h"
#include "platform/text/convert.h"
#include "remote_control/webview_host.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A browser on a busy machine may take most of a minute to come up and open its session.
constexpr auto kStartBound = 60s;
constexpr const char* kBrowser = "/usr/bin/firefox-esr";
constexpr const char* kLibrary = "liblumoRemoteControl.so";

// Returning 1 from here lets main leave with `return Fail(...)`. A wrong command line is told
// apart by exit code 2.
int Fail(const std::string& why) {
  std::fprintf(stderr, "vekwebview: %s\n", why.c_str());
  return 1;
}

// Taken from /proc/self/exe, so neither the working directory nor argv[0] matters. readlink does
// not terminate its buffer, which is why the string is built from the returned length:
// "/opt/view/vekwebview" gives "/opt/view".
std::string ProgramFolder() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Answers and events arrive through callbacks of m_connection, while main and the component call
// in from their own side. The state both sides touch, the closed flag and the event entry, is
// therefore atomic.
class Session final : public lumo::IWebViewHost {
public:
  Session(pid_t browser, std::string startAddress)
      : m_browser(browser),
        m_startAddress(std::move(startAddress)),
        m_connection([this](const plat::gecko::BidiMessage& m) { OnEvent(m); },
                     [this](const std::string&) { m_closed = true; }) {}

  // The steps build on one another: the session needs the connection, and the subscription needs
  // the session. Each step gets the whole bound of 60000 ms for itself, so a slow start can take
  // longer than one minute in all.
  bool Open(int port, std::string& why) {
    const int bound = static_cast<int>(std::chrono::milliseconds(kStartBound).count());
    if (!m_connection.Connect(port, bound, why)) return false;
    json result;
    if (Command("session.new", {{"capabilities", json::object()}}, result, why, bound) != lumo::Outcome::Answered)
      return false;
    return Command("session.subscribe", {{"events", json::array({lumo::kScriptMessageEvent})}}, result, why, bound) ==
           lumo::Outcome::Answered;
  }

  // Null stops the forwarding. Events that arrive while no entry is set are dropped, not kept for
  // later.
  void SetEventEntry(lumo::EventEntry entry) { m_eventEntry = entry; }
  bool Closed() const { return m_closed || !m_connection.IsOpen(); }
  void Close() { m_connection.Close(); }

  lumo::Outcome Command(const std::string& method, const json& params, json& result, std::string& why,
                        int boundMs) override {
    // The reply callback shares ownership of the promise. After a timeout this function has
    // returned, and a reply that still came in would otherwise write to a destroyed object.
    auto answer = std::make_shared<std::promise<std::pair<bool, std::pair<json, std::string>>>>();
    auto future = answer->get_future();
    const std::uint64_t id =
        m_connection.Send(method, params, [answer](bool ok, const json& r, const std::string& error) {
          answer->set_value({ok, {r, error}});
        });
    // Blocks the calling thread. On a timeout the id is given up and Late is returned, which says
    // nothing about whether the browser carries the command out.
    if (future.wait_for(std::chrono::milliseconds(boundMs)) != std::future_status::ready) {
      m_connection.Forget(id);
      why = method + ": no answer in time";
      return lumo::Outcome::Late;
    }
    auto [ok, body] = future.get();
    // A refusal leaves `result` as the caller passed it; only `why` is filled, with the method's
    // name in front.
    if (!ok) {
      why = method + ": " + body.second;
      return lumo::Outcome::Failed;
    }
    result = std::move(body.first);
    return lumo::Outcome::Answered;
  }

  // Folds Failed and Late into false, for callers that need only success or a reason.
  bool Run(const std::string& method, const json& params, json& result, std::string& why) {
    return Command(method, params, result, why, lumo::kCommandBoundMs) == lumo::Outcome::Answered;
  }

  pid_t BrowserProcessId() const override { return m_browser; }
  std::string StartAddress() const override { return m_startAddress; }

private:
  void OnEvent(const plat::gecko::BidiMessage& message) {
    // Loaded once into a local, so that SetEventEntry(nullptr) on another thread cannot turn the
    // pointer null between the test and the call. Both texts passed on live only until the entry
    // returns, so the component has to copy what it keeps.
    const lumo::EventEntry entry = m_eventEntry.load();
    if (entry && message.kind == plat::gecko::BidiMessage::Kind::Event)
      entry(message.method.c_str(), message.body.dump().c_str());
  }

  pid_t m_browser;
  std::string m_startAddress;
  std::atomic<lumo::EventEntry> m_eventEntry{nullptr};
  std::atomic<bool> m_closed{false};
  // Keep this member last. Its callbacks use m_eventEntry and m_closed, so it must be constructed
  // after them and destroyed before them.
  plat::gecko::BidiConnection m_connection;
};

}  // namespace

int main(int argc, char** argv) {
  std::string url = "about:blank";
  for (int i = 1; i < argc; ++i) {
    // A trailing "-url" without an address fails the second test and ends in the usage message.
    if (std::strcmp(argv[i], "-url") == 0 && i + 1 < argc) {
      url = argv[++i];
    } else {
      std::fprintf(stderr, "usage: vekwebview [-url <address>]\n");
      return 2;
    }
  }
  // The signals that end the program are taken by the main thread only.
  sigset_t ending;
  sigemptyset(&ending);
  // Blocked before the connection and the component exist, because new threads inherit the mask.
  // sigtimedwait below also relies on it: an unblocked SIGTERM would end the program at once and
  // skip the orderly shutdown.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return Fail("no display (DISPLAY is not set)");
  const std::wstring appData = plat::KnownFolderPath(plat::KnownFolder::AppData);
  if (appData.empty()) return Fail("no application-data folder");
  const std::string profile = plat::WideToUtf8(appData) + "/Mozilla/Webview";
  std::string why;
  if (!plat::gecko::PrepareProfile(profile, true, {}, why)) return Fail(why);

  std::vector<std::string> base;
  for (char** entry = environ; entry && *entry; ++entry) base.emplace_back(*entry);
  plat::gecko::EngineProcess browser;
  int port = 0;
  if (!browser.Start(kBrowser, plat::gecko::EngineArguments(false, profile, true), plat::gecko::EngineEnvironment(base),
                     kStartBound, port, why)) {
    return Fail(why);
  }
  // Asks first and forces later: browser.close goes out only over an open session, and its result
  // is ignored because the process exit is what counts. A browser that hangs can hold this up for
  // the command's 30 seconds and then 5 more before it is killed.
  const auto endBrowser = [&browser](Session* session) {
    json ignored;
    std::string why;
    if (session && !session->Closed()) (void)session->Run("browser.close", json::object(), ignored, why);
    if (session) session->Close();
    if (!browser.WaitExit(5s)) browser.Kill();
  };
  auto session = std::make_unique<Session>(browser.Pid(), url);
  if (!session->Open(port, why)) {
    endBrowser(session.get());
    return Fail(why);
  }

  const std::string library = ProgramFolder() + "/" + kLibrary;
  // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
  // middle of a run.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto startup = handle ? reinterpret_cast<lumo::StartupEntry>(::dlsym(handle, lumo::kStartupEntry)) : nullptr;
  auto onEvent = handle ? reinterpret_cast<lumo::EventEntry>(::dlsym(handle, lumo::kEventEntry)) : nullptr;
  auto shutdown = handle ? reinterpret_cast<lumo::ShutdownEntry>(::dlsym(handle, lumo::kShutdownEntry)) : nullptr;
  // The three entries are checked together before the first is called, so a component that could
  // not be ended is not started.
  if (!startup || !onEvent || !shutdown) {
    endBrowser(session.get());
    return Fail(library + ": " + (handle ? "an entry point is missing" : ::dlerror()));
  }
  // Set before the startup entry runs, since that entry loads the start address and the page may
  // already send events.
  session->SetEventEntry(onEvent);
  if (const HRESULT hr = startup(session.get()); FAILED(hr)) {
    endBrowser(session.get());
    return Fail("the component did not start");
  }

  const timespec tick{0, 200 * 1000 * 1000};
  for (;;) {
    // Returns the signal's number, or -1 when 200 ms pass without one. The loop thus looks about
    // five times a second whether the session or the browser has gone.
    const int sig = ::sigtimedwait(&ending, nullptr, &tick);
    if (sig > 0 || session->Closed() || browser.WaitExit(0ms)) break;
  }
  // The component ends first, while the session it borrowed still works. Only then is the
  // forwarding cut and the browser closed.
  shutdown();
  session->SetEventEntry(nullptr);
  endBrowser(session.get());
  return 0;
}
