// What the web-view program lends the component: its one session with the browser, and the entry
// points through which it starts, feeds and ends the component. The program loads the library by
// absolute path and looks the entries up by name.
#pragma once

#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/base.h"

namespace lumo {

// How a command of the session ended.
enum class Outcome {
  Answered,  // `result` holds the answer
  Failed,    // refused, or the session is gone: `why`
  Late,      // no answer within the bound: still under way, its answer will be dropped
};

// The bound of a command that is answered at once.
inline constexpr int kCommandBoundMs = 30000;

class IWebViewHost {
public:
  // Runs one command of the session and waits up to `boundMs` for its answer.
  virtual Outcome Command(const std::string& method, const nlohmann::json& params, nlohmann::json& result,
                          std::string& why, int boundMs) = 0;
  // The browser's process id (its windows carry it), -1 when not known.
  virtual pid_t BrowserProcessId() const = 0;
  // The address the view shows first, empty for none. The component loads it to its end before it
  // publishes the driver.
  virtual std::string StartAddress() const = 0;

protected:
  ~IWebViewHost() = default;
};

// HRESULT LumoRemoteControlStartup(IWebViewHost*): installs the script object in every page, loads
// the start address and publishes the web-view driver's class object. The host stays valid until the shutdown entry has
// returned.
inline constexpr const char* kStartupEntry = "LumoRemoteControlStartup";
// void LumoRemoteControlEvent(const char* method, const char* params): one event of the session
// (its params as JSON text), from any thread.
inline constexpr const char* kEventEntry = "LumoRemoteControlEvent";
// void LumoRemoteControlShutdown(): withdraws the class object and tells the main program.
inline constexpr const char* kShutdownEntry = "LumoRemoteControlShutdown";

using StartupEntry = HRESULT (*)(IWebViewHost* host);
using EventEntry = void (*)(const char* method, const char* params);
using ShutdownEntry = void (*)();

// The events the component needs the host to subscribe to.
inline constexpr const char* kScriptMessageEvent = "script.message";

}  // namespace lumo
