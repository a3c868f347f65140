// The web view driven over the browser's remote protocol: the script object installed in every
// page, the context the user sees, navigation, stopping, focusing. The browser's protocol cannot
// place or raise windows, so those go to the X server (window_x11).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "remote_control/webview_host.h"

namespace lumo {

// The channel on which the page global reports its calls.
inline constexpr const char* kScriptChannel = "vek.remoteControl";

// The preload script: defines the global with its two methods, each sending its own name.
std::string ScriptObjectSource();

// The method of the page global that a script.message event carries, or none for any other event,
// channel or payload.
std::optional<std::string> ScriptCallOf(const nlohmann::json& params);

struct WebContext {
  std::string id;
  std::string url;
};

class CWebViewDriver {
public:
  explicit CWebViewDriver(IWebViewHost& host) : m_host(host) {}

  // Installs the page global in every page loaded from now on.
  [[nodiscard]] bool AddScriptObject(std::string& why);
  // The top-level context the user sees (visible), or none. False only when the browser fails.
  [[nodiscard]] bool ActiveContext(std::optional<WebContext>& context, std::string& why);
  // The first top-level context, or none.
  [[nodiscard]] bool FirstContext(std::optional<WebContext>& context, std::string& why);
  // Starts a navigation; with `waitComplete` returns once the page has loaded.
  [[nodiscard]] bool Navigate(const std::string& context, const std::string& url, bool waitComplete,
                              std::string& why);
  // Stops every load of the context, as the page's own window.stop() does.
  [[nodiscard]] bool Stop(const std::string& context, std::string& why);
  // Enters `url` in the context's history without loading it, so that going back from
  // `pageAskedFor` (the page asked for last, perhaps still loading) reaches it.
  [[nodiscard]] bool AddHistoryEntry(const std::string& context, const std::string& url,
                                     const std::string& pageAskedFor, std::string& why);
  // Shows the system's wait cursor over the browser's window until the pointer moves.
  [[nodiscard]] bool ShowWaitCursor(std::string& why);
  // Selects the context's tab.
  [[nodiscard]] bool Activate(const std::string& context, std::string& why);

  pid_t BrowserProcessId() const { return m_host.BrowserProcessId(); }

private:
  bool TopContexts(nlohmann::json& contexts, std::string& why);
  // The browser's own window, for its privileged script.
  bool BrowserWindow(std::string& window, std::string& why);
  // A command answered within the usual bound.
  bool Run(const std::string& method, const nlohmann::json& params, nlohmann::json& result, std::string& why);

  IWebViewHost& m_host;
};

}  // namespace lumo
