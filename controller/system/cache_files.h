// Deleting cache files by kind. The cache folder's location is a setting, so nothing is deleted
// unless the folder carries the program's marker file (made when the program creates the folder
// or first finds it empty): a setting naming a folder of the user's own deletes nothing.
#pragma once

#include "platform/text/cstring.h"

inline constexpr const wchar_t* kCacheMarkerName = L"vek-cache.marker";
// The page renderers' folders inside the cache folder: "CacheVek-28-0" to "-7".
inline constexpr unsigned kRendererCacheFolderCount = 8;

struct CCacheFileKind {
  const wchar_t* extension;
  bool withSubFolders;
};
// The kinds a full clean-up removes, in order.
extern const CCacheFileKind kCacheFileKinds[15];

// Makes the folder (and the folders above it) when missing and puts the marker into it when it
// is empty. True when the folder carries the marker afterwards.
bool MarkCacheFolder(const CString& folder);
// The folder exists, carries the marker and is neither the file system's root nor the home folder.
bool IsMarkedCacheFolder(const CString& folder);

// Deletes the files "*<extension>" of the cache folder (and of its sub-folders). Nothing for an
// empty folder or extension, or a folder without the marker. Answers the number deleted.
int DeleteCacheFilesIn(const CString& cacheFolder, const CString& extension, bool withSubFolders);
// Empties the renderer folders (the folders themselves stay).
void ClearRendererCacheFoldersIn(const CString& cacheFolder);
// Every kind of the table, the renderer folders, then every empty folder below the cache folder.
void DeleteAllCacheFilesIn(const CString& cacheFolder);
