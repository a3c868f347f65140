#include "platform/gecko/session_history.h"

namespace plat::gecko {

using nlohmann::json;

namespace {

// Returns true once the entry is in. The page context is found by the remote protocol's own id.
// The entry shown keeps its place in the history object (replaceEntry then addEntry of the same
// entry), so its document stays the one the tab shows. Marked as touched by the user, or the
// browser's own Back button passes over it.
constexpr const char* kAddEntry = R"js(function (contextId, url, asked) {
  const { NavigableManager } = ChromeUtils.importESModule("chrome://remote/content/shared/NavigableManager.sys.mjs");
  const context = NavigableManager.getBrowsingContextById(contextId);
  const history = context && context.sessionHistory;
  if (!history) return false;
  const shown = history.index >= 0 ? history.getEntryAtIndex(history.index) : null;
  const entry = history.createEntry();
  entry.URI = Services.io.newURI(url);
  entry.title = "";
  entry.hasUserInteraction = true;
  entry.triggeringPrincipal = Services.scriptSecurityManager.getSystemPrincipal();
  if (shown) {
    const ReferrerInfo = Components.Constructor("@mozilla.org/referrer-info;1", "nsIReferrerInfo", "init");
    entry.referrerInfo = new ReferrerInfo(Ci.nsIReferrerInfo.EMPTY, true, shown.URI);
  }
  let askedIsShown = false;
  try {
    askedIsShown = !!shown && asked !== "" && Services.io.newURI(asked).equalsExceptRef(shown.URI);
  } catch (e) {}
  if (askedIsShown) {
    history.replaceEntry(history.index, entry);
    history.addEntry(shown, true);
  } else {
    history.addEntry(entry, true);
  }
  return true;
})js";

json Text(const std::string& value) { return {{"type", "string"}, {"value", value}}; }

}  // namespace

json BrowserWindowTreeParams() { return {{"maxDepth", 0}, {"moz:scope", "chrome"}}; }

std::string FirstBrowserWindow(const json& tree) {
  const auto list = tree.is_object() ? tree.find("contexts") : tree.end();
  if (list == tree.end() || !list->is_array()) return {};
  for (const json& c : *list) {
    const auto id = c.find("context");
    if (id != c.end() && id->is_string() && !id->get<std::string>().empty()) return id->get<std::string>();
  }
  return {};
}

json AddHistoryEntryParams(const std::string& window, const std::string& context, const std::string& url,
                           const std::string& pageAskedFor) {
  return {{"functionDeclaration", kAddEntry},
          {"target", {{"context", window}}},
          {"arguments", json::array({Text(context), Text(url), Text(pageAskedFor)})},
          {"awaitPromise", false}};
}

bool HistoryEntryAdded(const json& answer) {
  if (!answer.is_object() || answer.value("type", "") != "success") return false;
  const auto result = answer.find("result");
  return result != answer.end() && result->is_object() && result->value("type", "") == "boolean" &&
         result->value("value", false) == true;
}

}  // namespace plat::gecko
