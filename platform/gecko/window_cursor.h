// The cursor of a browser window set through the browser's own privileged script, as a program
// sets the system's cursor: it holds until the pointer next moves over the window. Needs an engine
// started with system access (EngineArguments).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace plat::gecko {

// script.callFunction params, run in the browser window `window` (session_history.h finds it),
// that show `cursor` (a CSS cursor name such as "wait") over the whole window.
nlohmann::json WindowCursorParams(const std::string& window, const std::string& cursor);

}  // namespace plat::gecko
