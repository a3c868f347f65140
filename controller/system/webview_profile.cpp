#include "controller/system/webview_profile.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "controller/system/system_work.h"
#include "platform/gecko/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBookmarks = "bookmarks.html";

std::optional<fs::path> FindBookmarks(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kBookmarks && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

// Removes the empty folders of the tree, deepest first; files and the folders holding them stay.
void RemoveEmptyFolders(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
  if (fs::is_empty(root, ec)) fs::remove(root, ec);
}

}  // namespace

bool CreateWebviewProfileIn(const fs::path& profile) {
  if (profile.empty()) return false;
  const fs::path keep = profile.string() + "_temp";
  std::error_code ec;
  const std::optional<fs::path> current = FindBookmarks(profile);
  // A "_temp" folder left by a start that ended before its bookmarks went back is the only copy
  // of them when the profile has none: it stays, and they go back below.
  if (current || !FindBookmarks(keep)) fs::remove_all(keep, ec);
  if (current) {
    fs::rename(profile, keep, ec);
    if (ec) return false;
  }
  RemoveEmptyFolders(profile);

  std::string why;
  if (!plat::gecko::PrepareProfile(profile.string(), false, {}, why)) return false;

  const std::optional<fs::path> kept = FindBookmarks(keep);
  if (kept) {
    // Back to the place it had in the old profile, over the new profile's own when it has one.
    const fs::path target = FindBookmarks(profile).value_or(profile / kept->lexically_relative(keep));
    fs::create_directories(target.parent_path(), ec);
    fs::rename(*kept, target, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(*kept, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return false;  // the bookmarks stay in "_temp"
    }
  }
  fs::remove_all(keep, ec);
  return true;
}

bool DoCreateWebviewProfile() {
  CString profile;
  if (!GetWebviewProfileFolder(&profile)) return false;
  return CreateWebviewProfileIn(fs::path(profile.str()));
}
