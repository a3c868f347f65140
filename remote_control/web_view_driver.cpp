/*
 * Turns each request of the component into JSON commands sent through the host, and reads the
 * answers leniently, so that a missing or mistyped field counts as absent. Failures come back as
 * false with a reason in `why`; finding no context is a success with an empty result.
 * ScriptObjectSource and ScriptCallOf are the two ends of one path: the installed script sends a
 * method name over the channel, and the resulting event is decoded back into that name. History
 * entries and the wait cursor take another route, a script run in the browser's own window, which
 * is looked up anew for each call. The driver keeps only a reference to the host, which must
 * outlive it.
 */
#include "remote_control/web_view_driver.h"

#include "platform/gecko/session_history.h"
#include "platform/gecko/window_cursor.h"
#include "remote_control/identifiers.h"

namespace lumo {

using nlohmann::json;

namespace {

// How long a navigation that does not wait for its page may take to be refused.
constexpr int kNavigationStartMs = 2000;

// Gives empty text for a non-object, a missing field or a value that is not a string, so callers
// need a single check and no exception handling.
std::string Text(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Builds the source of a function whose parameter `send` is the channel passed by AddScriptObject.
// `call` binds a name early, so whatever arguments a page passes are ignored and only that name is
// sent. The method names are inserted as unquoted keys and must stay valid JavaScript identifiers.
std::string ScriptObjectSource() {
  // Frozen and not writable, so a page cannot swap the methods for others that send other names.
  return std::string("(send) => {\n"
                     "  const call = (name) => function () { send(name); };\n"
                     "  const object = Object.freeze({\n"
                     "    ") +
         kSwitchToApplication + ": call('" + kSwitchToApplication + "'),\n    " + kSwitchToApplicationMapView +
         ": call('" + kSwitchToApplicationMapView +
         "'),\n"
         "  });\n"
         "  Object.defineProperty(window, '" +
         kScriptGlobal +
         "', {value: object, enumerable: true, configurable: false, writable: false});\n"
         "}";
}

std::optional<std::string> ScriptCallOf(const json& params) {
  if (Text(params, "channel") != kScriptChannel) return std::nullopt;
  // Params that passed the channel test must be an object, because Text gives empty text for
  // anything else; that is why find can be used directly.
  const auto data = params.find("data");
  if (data == params.end() || Text(*data, "type") != "string") return std::nullopt;
  const std::string name = Text(*data, "value");
  // Only the two known names get through. A payload {"type": "string", "value": "other"} gives
  // none, as does a number or an object.
  if (name == kSwitchToApplication || name == kSwitchToApplicationMapView) return name;
  return std::nullopt;
}

bool CWebViewDriver::Run(const std::string& method, const json& params, json& result, std::string& why) {
  switch (m_host.Command(method, params, result, why, kCommandBoundMs)) {
    case Outcome::Answered: return true;
    case Outcome::Failed: return false;
    case Outcome::Late: break;
  }
  // The reason is written here for a late answer, since the host promises `why` only for Failed.
  why = method + ": no answer in time";
  return false;
}

bool CWebViewDriver::AddScriptObject(std::string& why) {
  // The browser turns this argument into a function inside the page. What the page passes to it
  // returns as a script.message event carrying the same channel name, which ScriptCallOf compares.
  const json channel = {{"type", "channel"}, {"value", {{"channel", kScriptChannel}}}};
  json result;
  return Run("script.addPreloadScript",
                        {{"functionDeclaration", ScriptObjectSource()}, {"arguments", json::array({channel})}},
                        result, why);
}

// maxDepth 0 leaves out the frames inside pages. Entries without an id are dropped, so callers can
// use the id unchecked, and an answer without a list counts as no contexts.
bool CWebViewDriver::TopContexts(json& contexts, std::string& why) {
  json result;
  if (!Run("browsingContext.getTree", {{"maxDepth", 0}}, result, why)) return false;
  contexts = json::array();
  const auto list = result.is_object() ? result.find("contexts") : result.end();
  if (list == result.end() || !list->is_array()) return true;
  for (const json& c : *list)
    if (!Text(c, "context").empty()) contexts.push_back(c);
  return true;
}

bool CWebViewDriver::FirstContext(std::optional<WebContext>& context, std::string& why) {
  context.reset();
  json contexts;
  if (!TopContexts(contexts, why)) return false;
  if (!contexts.empty()) context = WebContext{Text(contexts[0], "context"), Text(contexts[0], "url")};
  return true;
}

// Asks the contexts one after another for their visibility and takes the first that says
// "visible", in the browser's order. Each question is a command with its own bound, so the time
// grows with the number of tabs.
bool CWebViewDriver::ActiveContext(std::optional<WebContext>& context, std::string& why) {
  context.reset();
  json contexts;
  if (!TopContexts(contexts, why)) return false;
  for (const json& c : contexts) {
    const std::string id = Text(c, "context");
    json result;
    std::string ignored;
    // A context that cannot answer (it is being torn down) is not the one the user sees.
    if (!Run("script.evaluate",
                        {{"expression", "document.visibilityState"},
                         {"target", {{"context", id}}},
                         {"awaitPromise", false}},
                        result, ignored)) {
      continue;
    }
    // The evaluated value sits one level down, under "result". A script that threw has no such
    // field, and the context is passed over.
    const auto value = result.is_object() ? result.find("result") : result.end();
    if (value != result.end() && Text(*value, "value") == "visible") {
      context = WebContext{id, Text(c, "url")};
      return true;
    }
  }
  return true;
}

// Without `waitComplete`, true means the navigation was not refused within 2 seconds, not that the
// page arrived. An NS_ERROR_ failure then also counts as true, with `why` still filled; with
// `waitComplete` the same failure returns false.
bool CWebViewDriver::Navigate(const std::string& context, const std::string& url, bool waitComplete,
                              std::string& why) {
  json result;
  const json params = {{"context", context}, {"url", url}, {"wait", waitComplete ? "complete" : "none"}};
  if (waitComplete) return Run("browsingContext.navigate", params, result, why);
  // The browser answers once the server's response has begun; a refused address is answered at
  // once, a slow server only later, and then the navigation is under way.
  if (m_host.Command("browsingContext.navigate", params, result, why, kNavigationStartMs) != Outcome::Failed) return true;
  // An address that cannot be reached is the page's own failure: the browser shows its error page
  // in the context, as it would for a link the user followed.
  return why.find("NS_ERROR_") != std::string::npos;
}

bool CWebViewDriver::Stop(const std::string& context, std::string& why) {
  json result;
  if (!Run("script.evaluate",
                      {{"expression", "window.stop()"}, {"target", {{"context", context}}}, {"awaitPromise", false}},
                      result, why)) {
    return false;
  }
  // The command itself succeeds even when the script throws; only the type in the answer tells the
  // two apart.
  if (Text(result, "type") == "exception") {
    why = "window.stop() threw";
    return false;
  }
  return true;
}

bool CWebViewDriver::BrowserWindow(std::string& window, std::string& why) {
  json tree;
  if (!Run("browsingContext.getTree", plat::gecko::BrowserWindowTreeParams(), tree, why)) return false;
  window = plat::gecko::FirstBrowserWindow(tree);
  if (!window.empty()) return true;
  why = "no browser window";
  return false;
}

bool CWebViewDriver::AddHistoryEntry(const std::string& context, const std::string& url,
                                     const std::string& pageAskedFor, std::string& why) {
  std::string window;
  if (!BrowserWindow(window, why)) return false;
  json answer;
  if (!Run("script.callFunction", plat::gecko::AddHistoryEntryParams(window, context, url, pageAskedFor), answer, why))
    return false;
  // An answered command shows only that the script ran. Whether the entry was accepted stands in
  // its answer, which goes into `why` when it was not.
  if (plat::gecko::HistoryEntryAdded(answer)) return true;
  why = "the history entry was refused: " + answer.dump();
  return false;
}

bool CWebViewDriver::ShowWaitCursor(std::string& why) {
  std::string window;
  json answer;
  // The && keeps the script from being sent when no window was found, and `why` then holds
  // BrowserWindow's reason.
  return BrowserWindow(window, why) &&
         Run("script.callFunction", plat::gecko::WindowCursorParams(window, "wait"), answer, why);
}

bool CWebViewDriver::Activate(const std::string& context, std::string& why) {
  json result;
  return Run("browsingContext.activate", {{"context", context}}, result, why);
}

}  // namespace lumo
