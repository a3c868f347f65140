// Paths, folders, listings and files of the system, over POSIX and std::filesystem.
//
// Paths arrive as the system builds them: wide text, `\` or `/` as separator. At the boundary
// every `\` becomes `/`, and dots end no name: a segment loses one trailing dot and the last
// segment all trailing dots ("FDB." and "FDB" name the same file), as the Windows file system
// resolves them. Names are otherwise case-sensitive; only wildcard matching ignores case.
//
// Operations that can fail answer false and leave a Windows error code as the thread's last
// error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIR_NOT_EMPTY,
// ERROR_ALREADY_EXISTS, ...); on success the last error is ERROR_SUCCESS.
//
// A file is read-only when its owner may not write it. Such a file is not deleted, replaced or
// overwritten (ERROR_ACCESS_DENIED), whoever runs the process, because callers keep files that
// way on purpose.
//
// Symbolic links are never followed into: a link to a folder is listed as an entry of its own
// (FILE_ATTRIBUTE_REPARSE_POINT, without FILE_ATTRIBUTE_DIRECTORY), so no walk enters it and a
// delete removes the link, not what it points to. A link to a file lists as that file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

namespace plat {

// ---- paths ----

// The path as the file system sees it: `/` separators, trailing dots dropped (see above).
std::wstring MapPath(const std::wstring& path);
// The mapped path in UTF-8, for system calls.
std::string NativePath(const std::wstring& path);
// `folder` and `name` with one separator between them (none added after an empty folder).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The last segment ("c.tcf" of "a\b/c.tcf"); the whole text when it has no separator.
std::wstring FileNameOf(const std::wstring& path);
// The extension of the last segment with its dot (".tcf"); empty when it has none.
std::wstring ExtensionOf(const std::wstring& path);
// Everything before the last separator ("/" for "/a"); empty when there is no separator.
std::wstring ParentOf(const std::wstring& path);
// Whether `name` matches `pattern`: `*` any run of characters, `?` one character, case ignored.
// "*.*" matches every name, dotted or not.
bool MatchWildcard(std::wstring_view name, std::wstring_view pattern);

// ---- listing ----

struct FindData {
  std::wstring name;  // the entry's name, without its folder
  DWORD attributes = 0;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  std::uint64_t size = 0;  // 0 for folders and links to folders

  // A real folder: what a walk may enter (never a link).
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The entries of a folder that match a wildcard, given as "folder\pattern" ("c:\cache\*.tcf"),
// sorted by name ignoring case. "." and ".." are never listed. Last error: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the folder is missing.
std::vector<FindData> FindFiles(const std::wstring& folderAndPattern);

struct WalkEntry {
  std::wstring path;  // the root joined with the entry's relative path, `/` separated
  FindData data;
};
// Every entry below `root`, depth first, each folder after everything in it, so the list can be
// deleted front to back. Links are listed, never entered. An unreadable folder adds nothing.
std::vector<WalkEntry> WalkTree(const std::wstring& root);

// ---- entries ----

// The attributes of a path (following links), or INVALID_FILE_ATTRIBUTES with the last error.
DWORD FileAttributes(const std::wstring& path);
// Whether the path names anything (a file or a folder).
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// The size of a file in bytes; false (size untouched) when it cannot be had.
[[nodiscard]] bool FileSize(const std::wstring& path, std::uint64_t& size);
// Whether the file exists and may be both read and written (not read-only).
bool IsReadableAndWritable(const std::wstring& path);
// Sets or clears the read-only state of a file (a folder: ERROR_ACCESS_DENIED).
[[nodiscard]] bool SetReadOnly(const std::wstring& path, bool readOnly);

// ---- changes ----

// One folder; its parent must exist (ERROR_PATH_NOT_FOUND) and it must not (ERROR_ALREADY_EXISTS).
[[nodiscard]] bool CreateFolder(const std::wstring& path);
// The folder and every missing folder above it; true when it exists as a folder afterwards.
[[nodiscard]] bool CreateFolderTree(const std::wstring& path);
// A file (or a link); never a folder (ERROR_ACCESS_DENIED).
[[nodiscard]] bool DeleteFile(const std::wstring& path);
// An empty folder (or a link to one): ERROR_DIR_NOT_EMPTY, ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY.
[[nodiscard]] bool RemoveFolder(const std::wstring& path);
// Copies a file's bytes, permissions and write time. An existing target fails with
// ERROR_FILE_EXISTS unless `replaceExisting`; a folder is never a source or a target.
[[nodiscard]] bool CopyFile(const std::wstring& from, const std::wstring& to, bool replaceExisting);
// Renames a file or folder, across file systems too for a file. An existing target fails with
// ERROR_ALREADY_EXISTS unless `replaceExisting` and it is a file that is not read-only.
[[nodiscard]] bool MoveFile(const std::wstring& from, const std::wstring& to, bool replaceExisting);

// ---- whole files ----

[[nodiscard]] bool ReadWholeFile(const std::wstring& path, std::string& bytes);
// Writes the bytes as the file's new content. They go to a fresh file beside it that then takes
// its place, so a reader never sees half of them and a failed write keeps the old content.
[[nodiscard]] bool WriteWholeFile(const std::wstring& path, std::string_view bytes);
// Creates a new empty file with a unique name in `folder` and answers its path; empty on failure.
std::wstring CreateTempFile(const std::wstring& folder, const std::wstring& prefix);

// ---- disk space ----

struct DiskSpace {
  std::uint64_t freeToCaller = 0;  // bytes this process may still use
  std::uint64_t total = 0;
  std::uint64_t totalFree = 0;  // including what only the administrator may use
  std::uint64_t blockSize = 0;  // the allocation unit
};
// The space of the file system that holds `path` (a file or folder that exists).
[[nodiscard]] bool GetDiskSpace(const std::wstring& path, DiskSpace& space);

// ---- the program and its folders ----

// The full path of the running program file; its folder with a trailing `/`.
std::wstring ModulePath();
std::wstring ModuleFolder();

// Every folder the system writes lies under one root: $VEK_HOME, by default
// ~/.local/share/vek, created (mode 0700) on first use. Empty when it cannot be had.
std::wstring VekHome();

enum class KnownFolder {
  AppData,        // the user's roaming application data
  LocalAppData,   // the user's data kept on this machine
  CommonAppData,  // data shared by every user of the machine
  Temp,           // temporary files
};
// The folder under VekHome(), created (mode 0700) when missing; no trailing separator. Empty
// (with the last error) when it cannot be had.
std::wstring KnownFolderPath(KnownFolder folder);

}  // namespace plat
