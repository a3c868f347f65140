/*
 * Gathers folders and files into two lists and then works from those lists, not from the disk.
 * SetFolder fills the folder list, and ScanFiles runs its pattern in each listed folder and fills
 * the file list. Sorting then decides which files DeleteFiles reaches first and in which order
 * RemoveFolders goes. Both lists only grow on repeated calls to SetFolder and ScanFiles.
 * RemoveFolders needs children ahead of their parents, the order in which SetFolder leaves them.
 */
#include "core/directory_listing.h"

#include <exception>

#include "platform/fs/fs.h"

namespace {

// A path in Windows form loses only its final backslashes; one without any backslash loses its
// final slashes.
void CutTrailingSeparators(CString& path) {
  // One backslash anywhere selects the Windows form, so "a\b/" keeps its slash while "/tmp//"
  // becomes "/tmp".
  const wchar_t separator = path.Find(L'\\') >= 0 ? L'\\' : L'/';
  std::wstring& s = path.str();
  while (!s.empty() && s.back() == separator) s.pop_back();
}

// Sorts stably by the key: ascending, or descending with equal keys still in their old order.
template <typename Entry, typename Less>
void SortList(std::list<Entry>& list, int order, Less less) {
  // Swapping the arguments, rather than reversing a sorted list, is what keeps equal entries in
  // their old order.
  if (order == CDirectoryListing::kAscending)
    list.sort(less);
  else
    list.sort([&less](const Entry& a, const Entry& b) { return less(b, a); });
}

bool PathLess(const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; }

// Any other error gives 0, so such a folder ends up with no status bit at all.
DWORD RemovalStatus(DWORD error) {
  switch (error) {
    case ERROR_DIR_NOT_EMPTY:
      return CDirectoryListing::kFolderNotEmpty;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return CDirectoryListing::kFolderMissing;
    case ERROR_ACCESS_DENIED:
      return CDirectoryListing::kFolderAccessDenied;
    default:
      return 0;
  }
}

}  // namespace

// Each call replaces the start folder but adds to the folder list; setting the same folder twice
// lists it twice. An empty argument leaves the former start folder in place.
void CDirectoryListing::SetFolder(const CString& folder, bool recursive, const FolderNotification& notify) {
  if (folder.IsEmpty()) return;
  m_startFolder = folder;
  CutTrailingSeparators(m_startFolder);
  // A bare root would lose its only character: never list or clear a whole file system.
  if (m_startFolder.IsEmpty()) return;
  // The walk must come before the folder's own entry: RemoveFolders follows list order and can
  // remove a folder only once its sub-folders are gone.
  if (recursive) Walk(m_startFolder, notify);
  m_folders.push_back(FolderEntry{m_startFolder, 0});
  if (notify) notify(m_startFolder, true);
}

// Depth first, every folder after its sub-folders. Only real folders are entered: a link is met
// as a file.
void CDirectoryListing::Walk(const CString& folder, const FolderNotification& notify) {
  if (folder.IsEmpty()) return;
  for (const plat::FindData& data : plat::FindFiles(folder.str() + L"\\*.*")) {
    const CString path = folder + L"\\" + CString(data.name);
    if (data.IsFolder()) {
      // Recursing before the push gives the order: for a\b\c below start folder a, the list
      // becomes a\b\c, a\b, a.
      Walk(path, notify);
      if (notify) notify(path, true);
      m_folders.push_back(FolderEntry{path, 0});
    } else if (notify) {
      notify(path, false);
    }
  }
}

// Earlier results are kept, so a file that matches the patterns of two scans is listed twice.
bool CDirectoryListing::ScanFiles(const CString& pattern, bool includeFolders, const FileNotification& notify) {
  m_includeFolders = includeFolders;
  bool ok = true;
  for (const FolderEntry& folder : m_folders) {
    if (folder.path.IsEmpty()) continue;
    // The try block covers one folder: after an exception the entries already added stay and the
    // remaining folders are still scanned.
    try {
      m_currentFolder = folder.path;
      CutTrailingSeparators(m_currentFolder);
      m_currentFolder += L'\\';
      for (const plat::FindData& data : plat::FindFiles((m_currentFolder + pattern).str())) {
        if (data.IsFolder() && !includeFolders) continue;
        FileEntry entry;
        entry.path = m_currentFolder + CString(data.name);
        entry.isFolder = data.IsFolder() ? 1 : 0;
        entry.attributes = data.attributes;
        entry.created = data.created;
        entry.accessed = data.accessed;
        entry.written = data.written;
        entry.size = data.size;
        // The observer has to run before the push, which moves the entry's contents away.
        if (notify) notify(entry);
        m_files.push_back(std::move(entry));
      }
    } catch (const std::exception&) {
      ok = false;
    }
  }
  return ok;
}

bool CDirectoryListing::SortFiles(int key, int order) {
  if (order != kAscending && order != kDescending) return false;
  switch (key) {
    case kSortBySize:
      SortList(m_files, order, [](const FileEntry& a, const FileEntry& b) { return a.size < b.size; });
      return true;
    case kSortByCreated:
      SortList(m_files, order, [](const FileEntry& a, const FileEntry& b) {
        // A FILETIME is split into two 32-bit halves; joined into one 64-bit number they compare
        // in time order.
        return FileTimeToUInt64(a.created) < FileTimeToUInt64(b.created);
      });
      return true;
    case kSortByAccessed:
      SortList(m_files, order, [](const FileEntry& a, const FileEntry& b) {
        return FileTimeToUInt64(a.accessed) < FileTimeToUInt64(b.accessed);
      });
      return true;
    case kSortByWritten:
      SortList(m_files, order, [](const FileEntry& a, const FileEntry& b) {
        return FileTimeToUInt64(a.written) < FileTimeToUInt64(b.written);
      });
      return true;
    case kSortByPath:
      SortList(m_files, order, [](const FileEntry& a, const FileEntry& b) { return PathLess(a.path, b.path); });
      return true;
    case kSortByPathLength:
      SortList(m_files, order,
               [](const FileEntry& a, const FileEntry& b) { return a.path.GetLength() < b.path.GetLength(); });
      return true;
    default:
      return false;
  }
}

bool CDirectoryListing::SortFolders(int key, int order) {
  if (order != kAscending && order != kDescending) return false;
  switch (key) {
    case kFolderSortByPath:
      SortList(m_folders, order, [](const FolderEntry& a, const FolderEntry& b) { return PathLess(a.path, b.path); });
      return true;
    // A sub-folder's path is longer than its parent's, so descending order still suits
    // RemoveFolders; ascending order would meet parents while they are full.
    case kFolderSortByPathLength:
      SortList(m_folders, order,
               [](const FolderEntry& a, const FolderEntry& b) { return a.path.GetLength() < b.path.GetLength(); });
      return true;
    default:
      return false;
  }
}

bool CDirectoryListing::DeleteAllFiles() {
  // The bits are added to the status, so marks from earlier deletions remain.
  for (FileEntry& entry : m_files) entry.status |= plat::DeleteFile(entry.path.str()) ? kFileDeleted : kFileDeleteFailed;
  return true;
}

int CDirectoryListing::DeleteFiles(int count) {
  int deleted = 0;
  // The count limits attempts, not successes: with 3 and one failure, two files go. The next call
  // starts at the front again and retries the failed entries.
  for (auto it = m_files.begin(); count > 0 && it != m_files.end(); --count) {
    if (plat::DeleteFile(it->path.str())) {
      it = m_files.erase(it);
      ++deleted;
    } else {
      it->status |= kFileDeleteFailed;
      ++it;
    }
  }
  return deleted;
}

bool CDirectoryListing::RemoveFolders(const wchar_t* keep) {
  CString kept(keep);
  CutTrailingSeparators(kept);
  for (FolderEntry& folder : m_folders) {
    // Stored paths have no final separator, hence the trimming of the kept name before this
    // comparison. Parents of the kept folder are still tried, and fail as not empty.
    if (keep && folder.path == kept) continue;
    // The error code must be read straight after the failed call, before another system call can
    // replace it.
    folder.status = plat::RemoveFolder(folder.path.str()) ? kFolderRemoved : RemovalStatus(::GetLastError());
  }
  return true;
}

void CDirectoryListing::LeaveOutSubfolder(const wchar_t* name) {
  if (!name || !*name || m_startFolder.IsEmpty()) return;
  const std::wstring top = m_startFolder.str() + L"\\" + name;
  std::erase_if(m_folders, [&top](const FolderEntry& folder) {
    const std::wstring& path = folder.path.str();
    // The backslash test stops a shared prefix from matching: for "a\Vekc" it drops "a\Vekc\x" but
    // leaves "a\Vekc2".
    return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == L'\\');
  });
}

bool CDirectoryListing::FindFolderByEnding(const CString& name, CString& path) const {
  for (const FolderEntry& folder : m_folders) {
    if (folder.path.GetLength() < name.GetLength()) continue;
    // This compares plain text endings, so "che" also finds "a\cache"; begin the name with a
    // backslash to match a whole folder name.
    if (folder.path.Right(name.GetLength()).CompareNoCase(name) == 0) {
      path = folder.path;
      return true;
    }
  }
  return false;
}
