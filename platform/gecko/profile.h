// The engine's profile folder: a user.js of preferences written before each start. Every start
// writes the preferences that keep an offline engine quiet (no updates, telemetry, safe browsing,
// captive-portal probes, remote settings, first-run pages) and let pages see their paints; the
// owner's own preferences follow and take effect at that start.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace plat::gecko {

using PrefValue = std::variant<bool, int, std::string>;

struct Pref {
  std::string name;
  PrefValue value;
};

// The fixed preferences of every start.
const std::vector<Pref>& QuietPrefs();

// A JavaScript string literal for user.js: quotes, backslashes and control characters escaped.
std::string QuotePrefString(const std::string& text);
// The user.js text: QuietPrefs() then `extra`, one user_pref line each.
std::string UserJs(const std::vector<Pref>& extra);

// Makes `folder` (mode 0700, created with its parents) ready for a start with `extra`. `fresh`
// empties a folder left by an earlier start first, but only one that carries this layer's marker
// file, so a mistaken setting never empties a folder of the user. False with `why`.
[[nodiscard]] bool PrepareProfile(const std::string& folder, bool fresh, const std::vector<Pref>& extra,
                                  std::string& why);

}  // namespace plat::gecko
