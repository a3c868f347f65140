// A tab's session history changed through the browser's own privileged script: the remote
// protocol can load pages and go back and forth, but has no command that adds an entry. Needs an
// engine started with system access (EngineArguments).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace plat::gecko {

// browsingContext.getTree params that list the browser's own windows instead of its pages.
nlohmann::json BrowserWindowTreeParams();
// The first browser window of such a getTree answer, empty for none.
std::string FirstBrowserWindow(const nlohmann::json& tree);

// script.callFunction params, run in the browser window `window`, that enter `url` (referrer: the
// entry shown) in the history of the page context `context` without loading it, so that going back
// from `pageAskedFor` reaches it. The entry goes just before the page shown once that is
// `pageAskedFor` or another page than the blank one (a redirect, an error page); when none comes
// within 20 s, after the entry shown.
nlohmann::json AddHistoryEntryParams(const std::string& window, const std::string& context, const std::string& url,
                                     const std::string& pageAskedFor);
// Whether a callFunction answer of those params says the entry went in.
bool HistoryEntryAdded(const nlohmann::json& answer);

}  // namespace plat::gecko
