/*
 * Deletes the files, folders and registry entries that the program leaves behind. Folder clean-ups
 * share one path: a tree is scanned into a CDirectoryListing, keep rules take entries off that
 * list, what is still listed is deleted, and the folders follow. RunUninstall goes through the
 * whole sequence, while RunCacheCleanup handles only the cache folder and its stored path values.
 * Both set the install folder first and return 0 whatever happened, because a failed deletion is
 * passed over so that the remaining steps still run.
 */
#include "zudo/pins_uninstall.h"

#include <algorithm>
#include <string>

#include "controller/system/system_work.h"
#include "core/settings.h"
#include "core/time_utils.h"
#include "dialogs/folder_services.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"
#include "zudo/wait_dlg.h"

namespace {

bool UninstallEndsWith(const std::wstring& text, const std::wstring& end, bool ignoreCase) {
  // Has to come first: for a text shorter than the ending the subtraction below would wrap around
  // and substr would throw.
  if (end.size() > text.size()) return false;
  const std::wstring tail = text.substr(text.size() - end.size());
  if (!ignoreCase) return tail == end;
  return CString(tail).CompareNoCase(end.c_str()) == 0;
}

// Counts both kinds of separator because callers mix them, as in appData + L"/Webview":
// "C:\a/b\c.txt" has depth 3.
std::size_t UninstallDepth(const CString& path) {
  return static_cast<std::size_t>(std::count_if(path.str().begin(), path.str().end(),
                                                [](wchar_t c) { return c == L'\\' || c == L'/'; }));
}

// One key on its own: a key that still has subkeys stays.
void UninstallDeleteKey(plat::Hive hive, const std::wstring& path) { (void)plat::RegDeleteKey(hive, path); }

}  // namespace

void ExcludeExtension(CDirectoryListing& listing, const wchar_t* text) {
  // Leaving the list is what saves a file from deletion. The ending is plain text with no dot
  // implied, so L"cr" matches "a.cr" and "a.ocr" but not "a.CR".
  listing.GetFiles().remove_if(
      [&](const CDirectoryListing::FileEntry& entry) { return UninstallEndsWith(entry.path.str(), text, false); });
}

void ExcludeName(CDirectoryListing& listing, const wchar_t* name) {
  auto& files = listing.GetFiles();
  auto best = files.end();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (!UninstallEndsWith(it->path.str(), name, true)) continue;
    // Of "C:\d\x\TDB" (depth 3) and "C:\d\TDB" (depth 2) the second wins; at equal depth the
    // earlier entry stays. Only the winner is spared, and deeper files of the same name remain
    // listed for deletion.
    if (best == files.end() || UninstallDepth(it->path) < UninstallDepth(best->path)) best = it;
  }
  if (best != files.end()) files.erase(best);
}

void DeleteListedFilesInBatches(CDirectoryListing& listing, const std::function<void()>& tick) {
  const auto doTick = [&] { tick ? tick() : TickWaitDialog(); };
  const std::size_t count = listing.GetFiles().size();
  if (count > 0) {
    // Rounds up: 10 files give 1 round, 25 give 3. The check for zero above keeps count - 1 from
    // wrapping around.
    const std::size_t rounds = (count - 1) / 10 + 1;
    // The number of rounds is fixed beforehand, so the loop ends even when some files cannot be
    // deleted and the list does not empty.
    for (std::size_t i = 0; i < rounds; ++i) {
      listing.DeleteFiles(10);
      doTick();
    }
    if (!listing.GetFiles().empty()) listing.DeleteAllFiles();
  }
  doTick();
}

void ListFolderTree(CDirectoryListing& listing, const std::wstring& folder) {
  listing.SetFolder(CString(folder), true, [](const CString&, bool) { TickWaitDialog(); });
  (void)listing.ScanFiles(L"*.*", false, [](const CDirectoryListing::FileEntry&) { TickWaitDialog(); });
}

void CleanFolderTree(const std::wstring& folder, const std::function<void(CDirectoryListing&)>& keep) {
  CDirectoryListing listing;
  ListFolderTree(listing, folder);
  // The rules must run between the scan and the deletion, since they work only by shortening the
  // list.
  if (keep) keep(listing);
  DeleteListedFilesInBatches(listing);
  // A subfolder's path is longer than its parent's, so this order reaches children first; a parent
  // can go only once it is empty.
  listing.SortFolders(CDirectoryListing::kFolderSortByPathLength, CDirectoryListing::kDescending);
  listing.RemoveFolders();
}

void CleanSharedDataFolder(bool keep) {
  CSharedDataFolder shared(L"Vek");
  if (shared.GetPath().empty()) return;
  CleanFolderTree(shared.GetPath(), [keep](CDirectoryListing& listing) {
    // Without keep nothing leaves the list, and the user's places are deleted along with the rest.
    if (!keep) return;
    for (const wchar_t* ending : {L"tcf", L"cto", L"ctb", L"cr"}) ExcludeExtension(listing, ending);
    for (const wchar_t* name : {L"TDB", L"catalog.dat", L"MyPlaces.xml"}) ExcludeName(listing, name);
  });
  TickWaitDialog();
}

bool GetMyPlacesHistoryLocation(std::wstring& path) {
  CString folder;
  if (!CVekSettings::GetUserProductFolder(folder, false) || folder.IsEmpty()) return false;
  // No separator is added here, so the folder must already end with one. On failure above, path is
  // left as it was.
  path = folder.str() + L"MyPlacesHistory.xml";
  return true;
}

void RemoveFirefoxUserAgent() {
  for (const std::wstring& folder : ListFirefoxPrefFolders())
    (void)plat::DeleteFile(pins::TrimFolderEnd(folder) + L"\\local-ver.js");
}

void RemoveUserAgentTokens() {
  plat::RegKey key;
  if (key.Open(plat::Hive::LocalMachine, kPostPlatformKey) != ERROR_SUCCESS) return;
  std::vector<plat::RegValueInfo> values;
  // Names are collected first and deleted afterwards, so the enumeration never runs over a
  // changing key. The match looks at the value's name, not its data, and is case-sensitive.
  std::vector<std::wstring> doomed;
  if (key.EnumValues(values) == ERROR_SUCCESS)
    for (const plat::RegValueInfo& value : values)
      if (value.name.size() <= 16383 && value.name.find(L"Vek") != std::wstring::npos) doomed.push_back(value.name);
  for (const std::wstring& name : doomed) (void)key.DeleteValue(name);
  (void)key.Flush();
  key.Close();
}

void CleanRegistryAtUninstall() {
  // An upgrade keeps the setup key in both hives.
  if (!IsUpgrade()) {
    UninstallDeleteKey(plat::Hive::CurrentUser, kSetupKey);
    UninstallDeleteKey(plat::Hive::LocalMachine, kSetupKey);
  }
  DoDeleteBrowserRegValues();
  // The application key is named after the program as the program and the setup register it.
  const std::wstring application = std::wstring(L"Applications\\") + kProgramFileName;
  // Runs from the innermost keys outwards, because UninstallDeleteKey leaves a key that still has
  // subkeys. A subkey not named here therefore keeps its parents in place.
  for (const wchar_t* key : {L"\\shell\\Open My File\\Command", L"\\shell\\Open My File",
                             L"\\shell\\Open\\ddeexec\\Application", L"\\shell\\Open\\command",
                             L"\\shell\\Open\\ddeexec", L"\\shell\\Open", L"\\shell", L""})
    UninstallDeleteKey(plat::Hive::ClassesRoot, application + key);
  // These two go with everything below them, unlike the keys above.
  for (const wchar_t* key : {L".VKX", L"VKXFile"}) (void)plat::RegDeleteTree(plat::Hive::ClassesRoot, key);
  const std::wstring explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  for (const std::wstring& key : {L"Software\\Classes\\" + application + L"\\shell\\open\\command",
                                  explorer + L"FileExts\\.VKX", explorer + L"MenuOrder\\Start Menu2\\Programs\\Vek"})
    UninstallDeleteKey(plat::Hive::CurrentUser, key);
  plat::RegKey openWith;
  if (openWith.Create(plat::Hive::CurrentUser,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.VKX\\OpenWithList") ==
      ERROR_SUCCESS) {
    (void)openWith.Flush();
    openWith.Close();
  }
  // The desktop's side of the file type goes with the association.
  DoRemoveDesktopFileType();
}

void CleanProfileFolders() {
  const std::wstring appData = plat::KnownFolderPath(plat::KnownFolder::AppData);
  // Without a profile path the two Webview trees are skipped, but the shared data folder is still
  // cleaned.
  const bool haveProfile = !appData.empty();
  const int answer = ::MessageBoxW(nullptr, PinsString(IDS_KeepPreferences), PinsString(IDS_UninstallCaption),
                                   MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND);
  // Anything but a clear No keeps the data, including the 0 that MessageBoxW returns when it
  // fails.
  const bool keep = answer != IDNO;
  // Comes after the question, so the wait dialog is not up while the user is still deciding.
  ShowWaitDialog();
  TickWaitDialog();
  if (haveProfile) {
    std::wstring history;
    const bool historyKnown = GetMyPlacesHistoryLocation(history);
    CleanFolderTree(appData + L"/Webview", [keep, historyKnown](CDirectoryListing& listing) {
      // DLLs stay whichever answer was given; only the rules after this one depend on it.
      ExcludeExtension(listing, L"dll");
      if (keep && historyKnown) ExcludeName(listing, L"MyPlacesHistory.xml");
    });
    CleanFolderTree(appData + L"/Mozilla/Webview", [keep](CDirectoryListing& listing) {
      ExcludeExtension(listing, L"dll");
      if (!keep) return;
      ExcludeName(listing, L"bookmarks.html");
      ExcludeName(listing, L"profiles.ini");
    });
  }
  TickWaitDialog();
  CleanSharedDataFolder(keep);
  CloseWaitDialog();
}

int RunUninstall() {
  SetInstallFolder();
  CleanInstallFolder();
  RemoveFirefoxUserAgent();
  RemoveUserAgentTokens();
  CleanRegistryAtUninstall();
  // On an upgrade the user is not asked and the profile and shared data stay.
  if (!IsUpgrade()) CleanProfileFolders();
  return 0;
}

void CleanCachePath() {
  plat::RegKey key;
  // If the key cannot be opened nothing is cleaned, not even the default cache folder.
  if (key.Open(plat::Hive::LocalMachine, kBrowserKey) != ERROR_SUCCESS) return;
  std::wstring path;
  const bool stored = key.QueryString(L"CachePath", path, 1024) == ERROR_SUCCESS;
  if (!stored) {
    // The main program keeps its cache in its default folder and never stores the path.
    CString common;
    if (CVekSettings::GetCommonProductFolder(common, false) && !common.IsEmpty()) path = common.str() + L"Cache";
  }
  // Everything below this path is deleted without keep rules, and a stored value could name any
  // folder, so it must pass as a cache folder and exist first.
  if (!path.empty() && IsCacheFolderPath(CString(path), CString()) && plat::FolderExists(path)) {
    CDirectoryListing listing;
    listing.SetFolder(CString(path), true);
    (void)listing.ScanFiles(L"*.*", false);
    listing.DeleteAllFiles();
    listing.SortFolders(CDirectoryListing::kFolderSortByPathLength, CDirectoryListing::kDescending);
    listing.RemoveFolders();
  }
  // The values go even when the folder was skipped above.
  for (const wchar_t* name : {L"CachePath", L"MozillaPath", L"LanguagesPath", L"MyPlacesPath"})
    (void)key.DeleteValue(name);
  (void)key.Flush();
  key.Close();
}

int RunCacheCleanup() {
  SetInstallFolder();
  const ULONGLONG started = GetTimeMs64();
  CleanCachePath();
  const ULONGLONG elapsed = GetTimeMs64() - started;
  // Stretches a short run to five seconds: a clean-up of 1200 ms sleeps another 3800. The
  // comparison also keeps the unsigned subtraction from wrapping around.
  if (elapsed < 5000) plat::Sleep(static_cast<DWORD>(5000 - elapsed));
  return 0;
}
