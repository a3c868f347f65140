// The program's one tool for working on a folder tree: collect a folder (and its sub-folders),
// list the files that match a wildcard with their sizes and times, sort the list, delete from its
// front, then remove the folders, deepest first.
//
// Paths are built as the rest of the program builds them, "folder\name"; the file layer maps
// them. Symbolic links are never entered: a link met in a folder is listed as an entry of its
// own, like a file, and deleting it removes the link, never what it points to.
#pragma once

#include <functional>
#include <list>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// The page renderer keeps its engine's profile in this subfolder of the cache folder. A running
// engine needs its empty folders too: the cache's sweeps leave it alone.
inline constexpr const wchar_t* kPageEngineFolderName = L"Vekc";

class CDirectoryListing {
public:
  // Status bits of a folder after RemoveFolders.
  static constexpr DWORD kFolderRemoved = 1;
  static constexpr DWORD kFolderNotEmpty = 2;
  static constexpr DWORD kFolderMissing = 4;
  static constexpr DWORD kFolderAccessDenied = 8;
  // Status bits of a file after a deletion.
  static constexpr DWORD kFileDeleted = 1;
  static constexpr DWORD kFileDeleteFailed = 2;

  // Sort keys and orders.
  static constexpr int kSortBySize = 0;
  static constexpr int kSortByCreated = 1;
  static constexpr int kSortByAccessed = 2;
  static constexpr int kSortByWritten = 3;
  static constexpr int kSortByPath = 4;
  static constexpr int kSortByPathLength = 5;
  static constexpr int kFolderSortByPath = 0;
  static constexpr int kFolderSortByPathLength = 1;
  static constexpr int kAscending = 0;
  static constexpr int kDescending = 1;

  struct FolderEntry {
    CString path;  // no trailing separator
    DWORD status = 0;
  };

  struct FileEntry {
    CString path;  // the scanned folder, a backslash, the entry's name
    BYTE isFolder = 0;
    DWORD attributes = 0;
    FILETIME created;
    FILETIME accessed;
    FILETIME written;
    ULONGLONG size = 0;
    DWORD status = 0;
  };

  // Told of every folder (true) and file (false) the recursive collection meets.
  using FolderNotification = std::function<void(const CString& path, bool isFolder)>;
  // Told of every entry before it joins the file list.
  using FileNotification = std::function<void(const FileEntry& entry)>;

  CDirectoryListing() = default;

  // Adds the folder (after all its sub-folders when recursive) to the folder list. An empty
  // text does nothing.
  void SetFolder(const CString& folder, bool recursive, const FolderNotification& notify = nullptr);
  // Appends the entries of every listed folder that match the pattern ("*.tcf"); sub-folders
  // only with includeFolders. False when a folder's scan fails; a folder that cannot be listed
  // adds nothing.
  bool ScanFiles(const CString& pattern, bool includeFolders, const FileNotification& notify = nullptr);

  // Stable sorts; false (nothing sorted) for an unknown key or order.
  bool SortFiles(int key, int order);
  bool SortFolders(int key, int order);

  // Deletes every listed file and marks each entry; the entries stay. Always true.
  bool DeleteAllFiles();
  // Deletes up to `count` files from the front of the list: deleted entries leave the list,
  // failed ones stay (marked) and are passed over. Answers the number deleted.
  int DeleteFiles(int count);
  // Removes the listed folders in list order, each only when empty, except the one to keep.
  // Always true.
  bool RemoveFolders(const wchar_t* keep = nullptr);
  // Takes the start folder's subfolder `name` and every folder inside it off the list.
  void LeaveOutSubfolder(const wchar_t* name);

  // The first listed folder whose path ends with `name`, case ignored.
  bool FindFolderByEnding(const CString& name, CString& path) const;

  const std::list<FolderEntry>& GetFolders() const { return m_folders; }
  std::list<FileEntry>& GetFiles() { return m_files; }
  const std::list<FileEntry>& GetFiles() const { return m_files; }
  const CString& GetStartFolder() const { return m_startFolder; }
  bool GetIncludeFolders() const { return m_includeFolders; }

private:
  void Walk(const CString& folder, const FolderNotification& notify);

  std::list<FolderEntry> m_folders;  // deepest first, the start folder last
  std::list<FileEntry> m_files;
  CString m_startFolder;
  CString m_currentFolder;  // the folder being scanned, with one trailing backslash
  bool m_includeFolders = false;
};
