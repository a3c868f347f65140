/*
 * Creates and recognises the cache folder and deletes files in it by extension. Each deleting
 * function first asks IsMarkedCacheFolder and does nothing when the answer is no, so
 * MarkCacheFolder must have succeeded on a folder before it can be cleared. The searching and
 * deleting itself is done by CDirectoryListing.
 */
#include "controller/system/cache_files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/directory_listing.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"

const CCacheFileKind kCacheFileKinds[15] = {
    {L".scf", true},  {L".ctb", false}, {L".ctp", false},   {L".cto", false}, {L".txt", true},
    {L".dds", true},  {L".xml", true},  {L".ooo", true},    {L".jpg", true},  {L".scache", true},
    {L".old", false}, {L".dat", false}, {L".ttv", false},   {L".rec", true},  {L".res", true},
};

namespace {

// weakly_canonical also accepts a path whose last parts do not exist yet, which MarkCacheFolder
// needs before creating the folder. A failure gives an empty path.
std::filesystem::path Canonical(const std::wstring& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(plat::NativePath(path), error);
  return error ? std::filesystem::path() : canonical;
}

std::wstring MarkerPath(const CString& folder) { return plat::JoinPath(folder.str(), kCacheMarkerName); }

bool IsForbiddenFolder(const CString& folder) {
  const std::filesystem::path path = Canonical(folder.str());
  // A path that could not be resolved is refused like the root.
  if (path.empty() || path == path.root_path()) return true;
  const char* home = std::getenv("HOME");
  // Both sides are resolved, so a link that leads to the home folder is recognised too.
  return home && *home && path == Canonical(plat::Utf8ToWide(home));
}

}  // namespace

bool MarkCacheFolder(const CString& folder) {
  if (folder.IsEmpty() || IsForbiddenFolder(folder)) return false;
  if (!plat::FolderExists(folder.str()) && !plat::CreateFolderTree(folder.str())) return false;
  // A marker already there is enough, even when the folder holds other files.
  if (plat::FileExists(MarkerPath(folder))) return true;
  std::error_code error;
  // A folder with content but no marker is refused, and so is one whose content cannot be read.
  if (!std::filesystem::is_empty(plat::NativePath(folder.str()), error) || error) return false;
  return plat::WriteWholeFile(MarkerPath(folder), "Vek cache folder\n");
}

bool IsMarkedCacheFolder(const CString& folder) {
  if (folder.IsEmpty() || !plat::FolderExists(folder.str()) || IsForbiddenFolder(folder)) return false;
  // A folder that happens to have the marker's name does not count.
  return plat::FileExists(MarkerPath(folder)) && !plat::FolderExists(MarkerPath(folder));
}

int DeleteCacheFilesIn(const CString& cacheFolder, const CString& extension, bool withSubFolders) {
  if (extension.IsEmpty() || !IsMarkedCacheFolder(cacheFolder)) return 0;
  CDirectoryListing listing;
  listing.SetFolder(cacheFolder, withSubFolders);
  (void)listing.ScanFiles(CString(L"*") + extension, false);
  (void)listing.DeleteAllFiles();
  // Counts entries flagged as deleted, so files that could not be removed are left out.
  int deleted = 0;
  for (const CDirectoryListing::FileEntry& file : listing.GetFiles())
    if (file.status & CDirectoryListing::kFileDeleted) ++deleted;
  return deleted;
}

void ClearRendererCacheFoldersIn(const CString& cacheFolder) {
  if (!IsMarkedCacheFolder(cacheFolder)) return;
  for (unsigned i = 0; i < kRendererCacheFolderCount; ++i) {
    CDirectoryListing listing;
    // The marker is checked on the parent only; these sub-folders need none of their own.
    listing.SetFolder(CString(plat::JoinPath(cacheFolder.str(), L"CacheVek-28-" + std::to_wstring(i))), true);
    (void)listing.ScanFiles(CString(L"*.*"), false);
    (void)listing.DeleteAllFiles();
  }
}

void DeleteAllCacheFilesIn(const CString& cacheFolder) {
  if (!IsMarkedCacheFolder(cacheFolder)) return;
  for (const CCacheFileKind& kind : kCacheFileKinds)
    (void)DeleteCacheFilesIn(cacheFolder, CString(kind.extension), kind.withSubFolders);
  ClearRendererCacheFoldersIn(cacheFolder);
  // Runs after the files are gone. Longest paths come first, so a sub-folder is removed before its
  // parent, which can then be empty in turn.
  CDirectoryListing listing;
  listing.SetFolder(cacheFolder, true);
  (void)listing.SortFolders(CDirectoryListing::kFolderSortByPathLength, CDirectoryListing::kDescending);
  (void)listing.RemoveFolders();
}
