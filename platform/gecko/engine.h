// The page engine: Debian's firefox-esr, started by us with a profile of our own under $VEK_HOME
// and driven over WebDriver BiDi on a loopback port. This is what the host asks of its layout
// engine: browsing contexts (tabs) that navigate, stop, report their loads, HTTP status and
// content type, prompts and repaints, and hand back screenshots of their viewport; the proxy,
// changed live through a user context; preferences, which take effect at the next start.
//
// Commands block the calling thread up to a bound (30 s by default) and may be called from any
// thread; Start and Stop belong to the owner's thread. Notifications are posted to the owner thread's plat::MessageLoop and delivered while it
// pumps; destroy the engine on that thread. Dialogs are dismissed by the engine itself (an alert
// gets OK, a confirmation false, a prompt cancel), and a window a page opens on its own is closed
// at once. An engine that dies fails every waiting command at once and posts one Gone event; it
// is not restarted by itself.
//
// Not done: windowed mode is started (without --headless, on DISPLAY) but nothing here places or
// sizes its window; preferences other than the proxy cannot change in a running engine.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/base.h"
#include "platform/gecko/bidi_message.h"
#include "platform/gecko/picture.h"
#include "platform/gecko/profile.h"

namespace plat::gecko {

class BidiConnection;
class EngineProcess;

struct EngineOptions {
  std::string program = "/usr/bin/firefox-esr";
  // Empty: "engine-profile" under $VEK_HOME.
  std::string profileFolder;
  // Empty the profile of an earlier start first.
  bool freshProfile = true;
  bool headless = true;
  std::chrono::milliseconds startBound{30000};
  std::chrono::milliseconds commandBound{30000};
  // How long a start waits for another engine still holding the profile (one being stopped
  // ends within its quit bound, or is killed).
  std::chrono::milliseconds profileBound{15000};
  // The thread whose message loop gets the notifications; 0: the thread that calls Start.
  DWORD ownerThread = 0;
};

// The result of a command: empty `error` when it succeeded.
struct [[nodiscard]] EngineResult {
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

// When a setting takes effect.
enum class SettingEffect {
  Live,       // in the running engine, for the contexts created from now on
  AtStart,    // the engine is not running; the next Start applies it
  NextStart,  // the running engine keeps the old value until it is started again
};

struct ProxySettings {
  enum class Mode { Direct, Manual, AutoConfig };
  Mode mode = Mode::Direct;
  std::string address;  // Manual: "host:port"; AutoConfig: the script's URL
};

class Engine {
public:
  using EventHandler = std::function<void(const EngineEvent& event)>;

  Engine(EngineOptions options, EventHandler onEvent);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Writes the profile, starts the engine, opens the session. An engine that stopped or died may
  // be started again, with the preferences set meanwhile.
  EngineResult Start();
  // Ends the session and the engine: browser.close (session.end when refused) first, then by its
  // process group when it lingers past a short bound.
  void Stop();
  bool IsRunning() const;
  // The engine's process id while it runs, else -1.
  pid_t ProcessId() const;
  // The profile folder in use.
  const std::string& ProfileFolder() const { return m_options.profileFolder; }

  SettingEffect SetPref(const std::string& name, PrefValue value);
  // The proxy of the contexts created from now on.
  SettingEffect SetProxy(const ProxySettings& proxy, EngineResult* result = nullptr);

  // A new context in the current user context. Headless, a window of its own, whose page is the
  // selected one and so paints (a background tab does not); windowed, a background tab.
  EngineResult CreateContext(std::string& context);
  EngineResult SetViewport(const std::string& context, int width, int height);
  // Starts a navigation and returns once the engine has started it (not when it has loaded);
  // `navigation` names it in later notifications.
  EngineResult Navigate(const std::string& context, const std::string& url, std::string* navigation = nullptr);
  // Stops the context's loading (window.stop()).
  EngineResult StopLoad(const std::string& context);
  EngineResult Close(const std::string& context);
  // Evaluates a script expression in the page; `result` gets the protocol's remote value.
  EngineResult Evaluate(const std::string& context, const std::string& expression, bool awaitPromise,
                        nlohmann::json* result = nullptr);
  // The top-level contexts of the engine, ours and any other.
  EngineResult ListContexts(std::vector<std::string>& contexts);
  // The viewport's pixels; the picture must have the size of the last SetViewport.
  EngineResult CaptureScreenshot(const std::string& context, Picture& picture);

private:
  struct Sink;
  struct NavigationWait;

  EngineResult Command(const std::string& method, nlohmann::json params, nlohmann::json* result = nullptr);
  EngineResult CreateUserContext(const ProxySettings& proxy, std::string& userContext);
  void OnEvent(const BidiMessage& message);
  void OnClosed(const std::string& why);
  void Post(const EngineEvent& event);
  void CloseUnasked(const std::string& context);
  void DropUserContextIfUnused(const std::string& userContext);
  void SettleUnasked();

  EngineOptions m_options;
  std::shared_ptr<Sink> m_sink;
  std::unique_ptr<EngineProcess> m_process;
  std::unique_ptr<BidiConnection> m_connection;
  ProxySettings m_proxy;
  bool m_proxySet = false;

  mutable std::mutex m_processMutex;  // m_process's kill and wait
  mutable std::mutex m_mutex;         // the rest below
  std::vector<Pref> m_prefs;
  bool m_running = false;
  bool m_stopping = false;
  bool m_subscribed = false;  // contexts announced before are the engine's own, not a page's
  std::map<std::string, std::vector<std::shared_ptr<NavigationWait>>> m_navigationWaits;
  std::string m_userContext = "default";
  std::map<std::string, std::string> m_owned;  // our contexts and their user contexts
  std::map<std::string, std::pair<int, int>> m_viewports;
  int m_creating = 0;
  std::vector<EngineEvent> m_unasked;  // created while a creation of ours was unanswered
};

}  // namespace plat::gecko
