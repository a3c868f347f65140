// The pieces of the uninstall clean-up that tests drive one by one.
#pragma once

#include <functional>

#include "core/directory_listing.h"
#include "platform/text/cstring.h"

// Takes every listed file whose path ends with `text` (case kept) off the list.
void ExcludeExtension(CDirectoryListing& listing, const wchar_t* text);
// Takes the first listed file whose path ends with `name` (case ignored) off the list; "first" is
// the one nearest the top of the tree.
void ExcludeName(CDirectoryListing& listing, const wchar_t* name);
// Deletes the listed files ten at a time, ticking after each round, then tries what is left once
// more and ticks a last time. `tick` defaults to the wait dialog's.
void DeleteListedFilesInBatches(CDirectoryListing& listing, const std::function<void()>& tick = nullptr);
// The folder tree listed with every file, ticking the wait dialog for each entry met.
void ListFolderTree(CDirectoryListing& listing, const std::wstring& folder);
// Cleans one folder tree: listing, the keep rules, deletion, then its empty folders.
void CleanFolderTree(const std::wstring& folder, const std::function<void(CDirectoryListing&)>& keep);
// The shared data folder's clean-up; keeping leaves the cache and the user's places.
void CleanSharedDataFolder(bool keep);
// The cache folder of the "S" mode and the four path values.
void CleanCachePath();
