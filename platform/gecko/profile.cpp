/*
 * Prepares the folder the engine starts from and generates its user.js. PrepareProfile first
 * decides whether the folder may be used, then empties or creates it, restricts its mode, and
 * writes the marker and the preferences. The text comes from UserJs, which formats the fixed list
 * and the caller's list through PrefLine, with QuotePrefString escaping names and string values.
 * Order matters throughout: when a preference is named twice in user.js, the later line wins. It
 * has to run before the engine starts, because the engine reads user.js only then.
 */
#include "platform/gecko/profile.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/gecko/engine_process.h"

namespace plat::gecko {

namespace {

namespace fs = std::filesystem;

// Only the presence of this file is tested, not its content. Renaming it would make PrepareProfile
// refuse the non-empty folders prepared under the old name.
constexpr const char* kMarker = ".vek-engine-profile";

// Booleans and integers are written bare and strings quoted, since the engine takes a preference's
// type from the literal: the integer 2 becomes 2, the string "2" becomes "2" with its quotes.
std::string PrefLine(const Pref& pref) {
  std::string value;
  if (const bool* b = std::get_if<bool>(&pref.value)) {
    value = *b ? "true" : "false";
  } else if (const int* i = std::get_if<int>(&pref.value)) {
    value = std::to_string(*i);
  } else {
    value = QuotePrefString(std::get<std::string>(pref.value));
  }
  return "user_pref(" + QuotePrefString(pref.name) + ", " + value + ");\n";
}

}  // namespace

// Built once at the first call and kept until the program ends, so the reference stays valid. Text
// values are spelled as std::string because, under the older conversion rules of std::variant, a
// bare literal would be stored as a bool.
const std::vector<Pref>& QuietPrefs() {
  static const std::vector<Pref> prefs = {
      // Pages learn of their paints: the repaint notification.
      {"dom.send_after_paint_to_content", true},
      // No first-run, welcome or default-browser pages.
      {"browser.shell.checkDefaultBrowser", false},
      {"browser.startup.page", 0},
      {"browser.startup.homepage", std::string("about:blank")},
      {"browser.startup.homepage_override.mstone", std::string("ignore")},
      {"startup.homepage_welcome_url", std::string("about:blank")},
      {"startup.homepage_welcome_url.additional", std::string()},
      {"browser.aboutwelcome.enabled", false},
      {"browser.newtabpage.enabled", false},
      {"browser.newtab.preload", false},
      {"browser.sessionstore.resume_from_crash", false},
      {"browser.tabs.warnOnClose", false},
      {"browser.warnOnQuit", false},
      {"toolkit.startup.max_resumed_crashes", -1},
      // No update checks of the program, its add-ons or its search engines.
      {"app.update.auto", false},
      {"app.update.checkInstallTime", false},
      {"app.update.disabledForTesting", true},
      {"extensions.update.enabled", false},
      {"extensions.getAddons.cache.enabled", false},
      {"extensions.blocklist.enabled", false},
      {"extensions.systemAddon.update.enabled", false},
      {"browser.search.update", false},
      {"media.gmp-manager.url", std::string()},
      {"media.gmp-manager.updateEnabled", false},
      // No telemetry, studies or health reports.
      {"datareporting.policy.dataSubmissionEnabled", false},
      {"datareporting.healthreport.uploadEnabled", false},
      {"toolkit.telemetry.enabled", false},
      {"toolkit.telemetry.unified", false},
      {"toolkit.telemetry.archive.enabled", false},
      {"toolkit.telemetry.server", std::string()},
      {"toolkit.telemetry.newProfilePing.enabled", false},
      {"toolkit.telemetry.shutdownPingSender.enabled", false},
      {"toolkit.telemetry.firstShutdownPing.enabled", false},
      {"toolkit.telemetry.updatePing.enabled", false},
      {"toolkit.telemetry.bhrPing.enabled", false},
      {"app.normandy.enabled", false},
      {"app.shield.optoutstudies.enabled", false},
      {"browser.discovery.enabled", false},
      {"browser.ping-centre.telemetry", false},
      {"browser.newtabpage.activity-stream.feeds.telemetry", false},
      {"browser.newtabpage.activity-stream.telemetry", false},
      // No safe-browsing lists, remote settings, captive-portal or connectivity probes.
      {"browser.safebrowsing.malware.enabled", false},
      {"browser.safebrowsing.phishing.enabled", false},
      {"browser.safebrowsing.downloads.enabled", false},
      {"browser.safebrowsing.downloads.remote.enabled", false},
      {"browser.safebrowsing.blockedURIs.enabled", false},
      {"browser.safebrowsing.provider.mozilla.updateURL", std::string()},
      {"browser.safebrowsing.provider.google4.updateURL", std::string()},
      {"services.settings.server", std::string("data:,#remote-settings-dummy/v1")},
      {"security.remote_settings.crlite_filters.enabled", false},
      {"security.remote_settings.intermediates.enabled", false},
      {"network.captive-portal-service.enabled", false},
      {"network.connectivity-service.enabled", false},
      {"security.OCSP.enabled", 0},
      {"network.trr.mode", 5},
      {"browser.region.network.url", std::string()},
      {"browser.region.update.enabled", false},
      {"geo.provider.network.url", std::string()},
      {"dom.push.connection.enabled", false},
      {"dom.push.serverURL", std::string()},
      {"browser.topsites.contile.enabled", false},
      {"extensions.pocket.enabled", false},
      {"identity.fxaccounts.enabled", false},
      // No speculative connections to hosts a page merely names.
      {"network.dns.disablePrefetch", true},
      {"network.prefetch-next", false},
      {"network.http.speculative-parallel-limit", 0},
      {"network.predictor.enabled", false},
      // A page's window.open reaches the owner, which refuses it; the engine must not block it first.
      {"dom.disable_open_during_load", false},
  };
  return prefs;
}

std::string QuotePrefString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters. As it is, they pass through unchanged, which keeps UTF-8 text whole.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// `extra` comes last so that the caller can override a fixed preference by naming it again.
std::string UserJs(const std::vector<Pref>& extra) {
  std::string text = "// Written by Vek before each start of the page engine.\n";
  for (const Pref& pref : QuietPrefs()) text += PrefLine(pref);
  for (const Pref& pref : extra) text += PrefLine(pref);
  return text;
}

// The checks on an existing folder come before anything is changed in it. A later failure does not
// undo earlier steps: the folder may by then be created or emptied.
bool PrepareProfile(const std::string& folder, bool fresh, const std::vector<Pref>& extra, std::string& why) {
  std::error_code ec;
  const fs::path root(folder);
  if (folder.empty() || !root.is_absolute()) {
    why = "profile folder must be an absolute path";
    return false;
  }
  if (fs::exists(root, ec)) {
    // symlink_status looks at the path itself and not at what it points to, so a path that names a
    // symbolic link is refused even when the link leads to a folder.
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
      why = "profile path is not a folder";
      return false;
    }
    const bool empty = fs::is_empty(root, ec);
    // An empty folder is accepted without the marker, as there is nothing in it to lose. A folder
    // with content needs the marker even when `fresh` is false, because user.js in it would be
    // overwritten.
    if (!empty && !fs::exists(root / kMarker, ec)) {
      why = "profile folder holds files this program did not write";
      return false;
    }
    // Removes the entries but keeps the folder itself. The marker goes with them and is written
    // again below.
    if (fresh && !empty) {
      for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
      if (ec) {
        why = "cannot empty the profile folder: " + ec.message();
        return false;
      }
    }
  } else {
    fs::create_directories(root, ec);
    if (ec) {
      why = "cannot create the profile folder: " + ec.message();
      return false;
    }
  }
  // Applies to folders that already existed as well as to new ones, whose mode would otherwise
  // follow the umask. Parents created above keep their default mode.
  if (::chmod(folder.c_str(), 0700) != 0) {
    why = "cannot restrict the profile folder";
    return false;
  }
  // Downloads go to the program's home: the engine's default is a folder in the user's.
  std::vector<Pref> withDownloads = extra;
  // Put in front of the caller's preferences, so these lines come after the fixed ones yet a
  // download folder named in `extra` still wins. Without a home nothing is added and the engine's
  // default stands.
  if (const std::string downloads = EngineDownloadsFolder(); !downloads.empty())
    withDownloads.insert(withDownloads.begin(), {{"browser.download.dir", downloads}, {"browser.download.folderList", 2}});
  {
    // Opening the stream is enough to create the marker, which stays empty. The enclosing block
    // closes both files before the mode of user.js is changed.
    std::ofstream marker(root / kMarker, std::ios::binary | std::ios::trunc);
    // Truncating replaces the whole file, so user.js holds only the lines of this call and none
    // from an earlier start.
    std::ofstream prefs(root / "user.js", std::ios::binary | std::ios::trunc);
    prefs << UserJs(withDownloads);
    // The flush hands the buffered text to the system here, so that a failed write, on a full disk
    // for example, is reported; the destructor would drop the error silently.
    if (!marker || !prefs.flush()) {
      why = "cannot write user.js";
      return false;
    }
  }
  ::chmod((root / "user.js").c_str(), 0600);
  return true;
}

}  // namespace plat::gecko
