/*
 * Reads folders and turns their entries into FindData records. FindFiles splits its argument into
 * folder and pattern, and WalkTree descends from a root; both gather entries through ListNative,
 * which filters, describes and sorts one folder and answers an error code for the public function
 * to set. Describe decides how a symbolic link appears, and the walk relies on that to stay out of
 * linked folders.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace plat {
namespace fsdetail {
namespace {

// Seconds and nanoseconds are joined into one count since the Unix epoch: 2 s and 5 ns give
// 2,000,000,005.
FILETIME ToFileTime(const struct statx_timestamp& t) {
  return UnixNanosToFileTime(t.tv_sec * 1'000'000'000LL + t.tv_nsec);
}

void Fill(const struct statx& st, FindData& data) {
  data.attributes = AttributesOf(st.stx_mode);
  data.size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
  data.written = ToFileTime(st.stx_mtime);
  data.accessed = ToFileTime(st.stx_atime);
  // Not every file system keeps a birth time; the last change of content is the closest.
  data.created = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime) : data.written;
}

// Asking for the birth time does not guarantee it; stx_mask tells what was supplied, which Fill
// checks.
bool StatX(const std::string& native, bool follow, struct statx& st) {
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  return statx(AT_FDCWD, native.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, mask, &st) == 0;
}

}  // namespace

// The entry itself is examined first, and its target only if it is a link. A link to a folder or
// to nothing keeps its own times, but its attributes and size are overwritten, since Fill would
// record an ordinary file as long as the link's text.
bool Describe(const std::string& native, FindData& data) {
  struct statx st {};
  if (!StatX(native, false, st)) return false;
  if (S_ISLNK(st.stx_mode)) {
    struct statx target {};
    if (StatX(native, true, target) && !S_ISDIR(target.stx_mode)) {
      Fill(target, data);
      return true;
    }
    Fill(st, data);
    data.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    data.size = 0;
    return true;
  }
  Fill(st, data);
  return true;
}

// The matching entries of one folder given in native form; answers the last error to leave.
DWORD ListNative(const std::string& nativeFolder, const std::wstring& pattern, std::vector<FindData>& out) {
  const std::string folder = nativeFolder.empty() ? std::string(".") : nativeFolder;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    // A missing folder is answered here because ErrorFromErrno would say ERROR_FILE_NOT_FOUND
    // whenever the folder's parent exists.
    const int err = errno;
    return (err == ENOENT || err == ENOTDIR) ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err, folder);
  }
  const std::string prefix = folder.back() == '/' ? folder : folder + '/';
  while (const dirent* ent = readdir(dir.get())) {
    const std::string_view raw(ent->d_name);
    if (raw == "." || raw == "..") continue;
    FindData data;
    data.name = Utf8ToWide(raw);
    if (!MatchWildcard(data.name, pattern)) continue;
    if (!Describe(prefix + ent->d_name, data)) continue;  // gone since it was read
    out.push_back(std::move(data));
  }
  std::sort(out.begin(), out.end(), [](const FindData& a, const FindData& b) {
    const int folded = CompareFolded(a.name, b.name);
    // Names that differ only in case compare equal when folded; the plain comparison gives them a
    // fixed order, "A" before "a".
    return folded != 0 ? folded < 0 : a.name < b.name;
  });
  return out.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace fsdetail

std::vector<FindData> FindFiles(const std::wstring& folderAndPattern) {
  const std::size_t sep = folderAndPattern.find_last_of(L"/\\");
  std::wstring folder, pattern;
  if (sep == std::wstring::npos) {
    pattern = folderAndPattern;
  } else {
    // A separator at the very start is kept, so "\*.tcf" searches the root. Without any separator
    // the folder stays empty, which ListNative takes as the current one.
    folder = folderAndPattern.substr(0, sep == 0 ? 1 : sep);
    pattern = folderAndPattern.substr(sep + 1);
  }
  // A plain name resolves as any other path ("FDB." finds FDB); a wildcard stays as given.
  if (pattern.find_first_of(L"*?") == std::wstring::npos) pattern = MapPath(pattern);
  std::vector<FindData> out;
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return out;
  }
  SetLastError(fsdetail::ListNative(NativePath(folder), pattern, out));
  return out;
}

namespace {

DWORD Walk(const std::string& native, const std::wstring& wide, std::vector<WalkEntry>& out) {
  std::vector<FindData> entries;
  const DWORD listed = fsdetail::ListNative(native, L"*", entries);
  for (FindData& data : entries) {
    // Braced initializers run left to right, so the name is read before data is moved away.
    WalkEntry entry{JoinPath(wide, data.name), std::move(data)};
    // Names read from disk go through WideToUtf8 and not NativePath, which would trim trailing
    // dots and miss the folder. The result of the inner walk is dropped, so only the root's own
    // failure is reported.
    if (entry.data.IsFolder()) Walk(WideToUtf8(entry.path), entry.path, out);
    out.push_back(std::move(entry));
  }
  // An empty root is a successful walk with no entries.
  return listed == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : listed;
}

}  // namespace

std::vector<WalkEntry> WalkTree(const std::wstring& root) {
  std::vector<WalkEntry> out;
  std::wstring base = MapPath(root);
  while (base.size() > 1 && base.back() == L'/') base.pop_back();
  SetLastError(Walk(WideToUtf8(base), base, out));
  return out;
}

}  // namespace plat
