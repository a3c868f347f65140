#include "platform/gecko/session_history.h"

namespace plat::gecko {

using nlohmann::json;

namespace {

// Resolves to true once the entry is in. The page context is found by the remote protocol's own id.
// It first waits (up to 20 s, within the driver's bound for a command) until the page asked for,
// or another page than the blank one that came after the call (a redirect's end), is shown: until
// then the commits under way rewrite the history (the first page replaces the initial blank one,
// the blank page loaded before every page commits late on a busy machine), and an entry put in
// ends behind the page or is replaced by it. The entry then goes just before the page shown, which
// keeps its place in the history object (replaceEntry then addEntry of the same entry), so its
// document stays the one the tab shows. Marked as touched by the user, or the browser's own Back
// button passes over it. The page shows before the entry can go in: a user who went back from it
// meanwhile is on the blank page just before it, which then gives its place to the entry and loads
// it, as going back would have.
constexpr const char* kAddEntry = R"js(async function (contextId, url, asked) {
  const { NavigableManager } = ChromeUtils.importESModule("chrome://remote/content/shared/NavigableManager.sys.mjs");
  const historyOf = () => {
    const context = NavigableManager.getBrowsingContextById(contextId);
    return context ? context.sessionHistory : null;
  };
  const shownOf = history => (history && history.index >= 0 ? history.getEntryAtIndex(history.index) : null);
  const isAsked = entry => {
    try {
      return !!entry && asked !== "" && Services.io.newURI(asked).equalsExceptRef(entry.URI);
    } catch (e) {
      return false;
    }
  };
  const before = shownOf(historyOf());
  const beforeId = before ? before.ID : -1;
  const isPage = entry => !!entry && (isAsked(entry) || (entry.ID !== beforeId && entry.URI.spec !== "about:blank"));
  const wentBack = history => {
    const shown = shownOf(history);
    return !!shown && shown.URI.spec === "about:blank" && history.index + 1 < history.count &&
           isAsked(history.getEntryAtIndex(history.index + 1));
  };
  const settled = () => isPage(shownOf(historyOf())) || wentBack(historyOf());
  for (const end = Date.now() + 20000; !settled() && Date.now() < end;)
    await new Promise(resolve => setTimeout(resolve, 50));
  const history = historyOf();
  if (!history) return false;
  const shown = shownOf(history);
  const entry = history.createEntry();
  entry.URI = Services.io.newURI(url);
  entry.title = "";
  entry.hasUserInteraction = true;
  entry.triggeringPrincipal = Services.scriptSecurityManager.getSystemPrincipal();
  if (shown) {
    const ReferrerInfo = Components.Constructor("@mozilla.org/referrer-info;1", "nsIReferrerInfo", "init");
    entry.referrerInfo = new ReferrerInfo(Ci.nsIReferrerInfo.EMPTY, true, shown.URI);
  }
  if (wentBack(history)) {
    history.replaceEntry(history.index, entry);
    history.reloadCurrentEntry();
  } else if (isPage(shown)) {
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
          {"awaitPromise", true}};
}

bool HistoryEntryAdded(const json& answer) {
  if (!answer.is_object() || answer.value("type", "") != "success") return false;
  const auto result = answer.find("result");
  return result != answer.end() && result->is_object() && result->value("type", "") == "boolean" &&
         result->value("value", false) == true;
}

}  // namespace plat::gecko
