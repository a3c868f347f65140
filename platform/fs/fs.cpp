/*
 * Carries out file and folder operations as POSIX calls and reports their outcome as Windows error
 * codes. An operation typically converts its wide path with NativePath, examines the entry, makes
 * the system call and ends in Finish or FailErrno, which set the thread's last error and give the
 * bool to return. CopyFile and WriteWholeFile build their result through Replacement: Open, fill
 * the descriptor, then Commit, which renames the temporary file to the target's name. Read-only
 * files are refused by looking at the mode bits, since rename and unlink depend on the folder's
 * permissions and not on the file's.
 */
#include "platform/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fs/fs_internal.h"
#include "platform/text/convert.h"

namespace plat {
namespace fsdetail {

// ENOENT alone does not say whether the entry or its folder is missing, so that case examines the
// parent with a further stat. That call may overwrite errno, which is why the code to translate
// comes in as an argument.
DWORD ErrorFromErrno(int err, const std::string& native) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      // Trailing slashes go first so that the parent is sought above the name: "/a/b/" becomes
      // "/a/b" with parent "/a". "/a" keeps one character and has parent "/", and a bare "b" has
      // parent ".".
      std::string path = native;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (path.empty()) return ERROR_PATH_NOT_FOUND;
      const std::size_t sep = path.find_last_of('/');
      const std::string parent = sep == std::string::npos ? "." : path.substr(0, sep == 0 ? 1 : sep);
      struct stat st {};
      return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
      return ERROR_BUSY;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:  // EACCES, EPERM, EROFS, EISDIR, EXDEV, ...: the call is not allowed here
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace fsdetail

using fsdetail::FailErrno;
using fsdetail::Finish;
using fsdetail::IsReadOnlyMode;

namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because a second owner would close the
// same number again, by then perhaps another file's.
class Fd {
public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void Reset(int fd) {
    Close();
    m_fd = fd;
  }
  // The result of close(), which is where a delayed write error shows.
  int Close() {
    // The member becomes -1 even when close() fails, since Linux has released the number by then
    // and a retry could hit a newly opened file. Closing again is harmless and answers 0.
    const int r = m_fd >= 0 ? ::close(m_fd) : 0;
    m_fd = -1;
    return r;
  }

private:
  int m_fd;
};

// read() that resumes after a signal.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do n = ::read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

// write() may take fewer bytes than offered, so the loop moves on by what was taken. On false,
// errno is still that of the failed write; a size of 0 succeeds without a call.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file beside the target that takes the target's place on Commit; removed otherwise.
class Replacement {
public:
  explicit Replacement(std::string target) : m_target(std::move(target)) {}
  ~Replacement() {
    // m_pending is still set here when Commit was not reached or failed. unlink may change errno,
    // but callers have already translated it in their return expression, which is evaluated before
    // this destructor runs.
    m_fd.Close();
    if (m_pending) ::unlink(m_temp.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // errno on failure. The new file's mode is `mode` less the process's umask.
  int Open(mode_t mode) {
    // The process id keeps processes apart and the shared counter keeps threads and successive
    // calls apart. O_EXCL refuses a name that is taken, and only that failure moves on to the next
    // number.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      m_temp = m_target + ".~vek" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
      const int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        m_fd.Reset(fd);
        m_pending = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return m_fd.get(); }

  // errno on failure; without `replace` an existing target stays and the answer is EEXIST.
  int Commit(bool replace) {
    // Closing comes before the rename so that a delayed write error stops the commit while the
    // target still has its old content.
    if (m_fd.Close() != 0) return errno;
    const char* from = m_temp.c_str();
    const char* to = m_target.c_str();
    // RENAME_NOREPLACE makes the check for a target and the rename a single step, so a file
    // created there in the meantime is not lost.
    int err = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, replace ? 0 : RENAME_NOREPLACE) == 0 ? 0 : errno;
    // A file system that cannot refuse to replace: the caller has looked for the target already.
    if (err == EINVAL && !replace) err = ::rename(from, to) == 0 ? 0 : errno;
    // The temporary name is gone after a successful rename, so there is nothing left for the
    // destructor to remove. After a failure the flag stays set and the file is cleaned up.
    if (err == 0) m_pending = false;
    return err;
  }

private:
  std::string m_target;
  std::string m_temp;
  Fd m_fd;
  bool m_pending = false;
};

// Lstat examines a link itself, Stat what it points to. Both leave errno set on failure, to be
// read before any other call.
bool Lstat(const std::string& native, struct stat& st) { return ::lstat(native.c_str(), &st) == 0; }
bool Stat(const std::string& native, struct stat& st) { return ::stat(native.c_str(), &st) == 0; }

// Whether an existing target may be replaced: never a folder or a read-only file.
bool MayReplace(const struct stat& target) { return !S_ISDIR(target.st_mode) && !IsReadOnlyMode(target.st_mode); }

}  // namespace

// ---- entries ----

DWORD FileAttributes(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  // Stat follows links, so a link whose target is missing fails here and also counts as absent for
  // FileExists and FolderExists.
  if (!Stat(native, st)) {
    FailErrno(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  Finish(ERROR_SUCCESS);
  return fsdetail::AttributesOf(st.st_mode);
}

bool FileExists(const std::wstring& path) { return FileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = FileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSize(const std::wstring& path, std::uint64_t& size) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (!Stat(native, st)) return FailErrno(errno, native);
  if (S_ISDIR(st.st_mode)) return Finish(ERROR_ACCESS_DENIED);
  size = static_cast<std::uint64_t>(st.st_size);
  return Finish(ERROR_SUCCESS);
}

bool IsReadableAndWritable(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (!Stat(native, st)) return FailErrno(errno, native);
  // The mode is checked first because access() lets the superuser write whatever the permission
  // bits say.
  if (IsReadOnlyMode(st.st_mode)) return Finish(ERROR_ACCESS_DENIED);
  if (::access(native.c_str(), R_OK | W_OK) != 0) return FailErrno(errno, native);
  return Finish(ERROR_SUCCESS);
}

bool SetReadOnly(const std::wstring& path, bool readOnly) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (!Stat(native, st)) return FailErrno(errno, native);
  if (S_ISDIR(st.st_mode)) return Finish(ERROR_ACCESS_DENIED);
  // Setting takes the write bit from owner, group and others, while clearing gives it back to the
  // owner alone: 0664 becomes 0444, and then 0644.
  const mode_t mode = readOnly ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  // st_mode also carries the file type; the mask leaves only the permission bits, including set-id
  // and sticky.
  if (::chmod(native.c_str(), mode & 07777) != 0) return FailErrno(errno, native);
  return Finish(ERROR_SUCCESS);
}

// ---- changes ----

bool CreateFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  if (::mkdir(native.c_str(), 0777) != 0) return FailErrno(errno, native);
  return Finish(ERROR_SUCCESS);
}

bool CreateFolderTree(const std::wstring& path) {
  const std::string native = NativePath(path);
  if (native.empty()) return Finish(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  std::filesystem::create_directories(native, ec);
  struct stat st {};
  // The state afterwards decides, not ec, so a folder that already existed or that another process
  // made meanwhile is a success. If ec is clear but no folder is there, EEXIST stands in as the
  // reason.
  if (Stat(native, st) && S_ISDIR(st.st_mode)) return Finish(ERROR_SUCCESS);
  return FailErrno(ec ? ec.value() : EEXIST, native);
}

bool DeleteFile(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  // The link itself is examined, so a link to a folder or to a read-only file can be deleted.
  // Linux gives links mode 0777, which never counts as read-only.
  if (!Lstat(native, st)) return FailErrno(errno, native);
  if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) return Finish(ERROR_ACCESS_DENIED);
  if (::unlink(native.c_str()) != 0) return FailErrno(errno, native);
  return Finish(ERROR_SUCCESS);
}

bool RemoveFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (!Lstat(native, st)) return FailErrno(errno, native);
  // rmdir refuses a link, so a link to a folder is unlinked instead and the folder stays. A link
  // to a file, or to nothing, is ERROR_DIRECTORY.
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (!Stat(native, target) || !S_ISDIR(target.st_mode)) return Finish(ERROR_DIRECTORY);
    if (::unlink(native.c_str()) != 0) return FailErrno(errno, native);
    return Finish(ERROR_SUCCESS);
  }
  if (!S_ISDIR(st.st_mode)) return Finish(ERROR_DIRECTORY);
  if (::rmdir(native.c_str()) != 0) {
    // POSIX lets rmdir report a folder with content as EEXIST as well as ENOTEMPTY. The general
    // translation would turn the former into ERROR_ALREADY_EXISTS.
    const int err = errno;
    return Finish(err == EEXIST ? ERROR_DIR_NOT_EMPTY : fsdetail::ErrorFromErrno(err, native));
  }
  return Finish(ERROR_SUCCESS);
}

bool CopyFile(const std::wstring& from, const std::wstring& to, bool replaceExisting) {
  const std::string source = NativePath(from), target = NativePath(to);
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return FailErrno(errno, source);
  struct stat st {};
  // The open descriptor is examined, not the path, so mode, time and identity belong to the very
  // file whose bytes are read.
  if (::fstat(in.get(), &st) != 0) return FailErrno(errno, source);
  if (S_ISDIR(st.st_mode)) return Finish(ERROR_ACCESS_DENIED);
  struct stat existing {};
  // Lstat also finds a link that leads nowhere, which counts as an existing target. When
  // replacing, such a link skips the checks below, and the final rename takes the place of the
  // link itself.
  if (Lstat(target, existing)) {
    if (!replaceExisting) return Finish(ERROR_FILE_EXISTS);
    if (Stat(target, existing)) {
      // Equal device and inode mean that both paths lead to one file, perhaps through a link, so
      // there is nothing to copy.
      if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) return Finish(ERROR_SHARING_VIOLATION);
      if (!MayReplace(existing)) return Finish(ERROR_ACCESS_DENIED);
    }
  }

  Replacement out(target);
  // Mode 0600 keeps the unfinished copy private to its owner; the source's permissions are applied
  // once the content is complete.
  if (const int err = out.Open(0600)) return FailErrno(err, target);
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ReadSome(in.get(), buffer, sizeof buffer)) > 0)
    if (!WriteAll(out.fd(), buffer, static_cast<std::size_t>(n))) return FailErrno(errno, target);
  if (n < 0) return Finish(ERROR_READ_FAULT);
  // The copy keeps the source's permissions (so its read-only state) and its write time.
  const struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
  // Both calls follow the last write, which would otherwise renew the write time. fchmod is needed
  // because the umask does not apply to it, and a read-only mode does no harm to a descriptor
  // already open.
  if (::fchmod(out.fd(), st.st_mode & 07777) != 0 || ::futimens(out.fd(), times) != 0) return FailErrno(errno, target);
  const int err = out.Commit(replaceExisting);
  // A target that appeared after the check above gets the same code as one found there, not the
  // ERROR_ALREADY_EXISTS of the general translation.
  if (err == EEXIST) return Finish(ERROR_FILE_EXISTS);
  if (err) return FailErrno(err, target);
  return Finish(ERROR_SUCCESS);
}

bool MoveFile(const std::wstring& from, const std::wstring& to, bool replaceExisting) {
  const std::string source = NativePath(from), target = NativePath(to);
  struct stat st {};
  if (!Lstat(source, st)) return FailErrno(errno, source);
  if (source == target) return Finish(ERROR_SUCCESS);
  struct stat existing {};
  if (Lstat(target, existing)) {
    if (!replaceExisting) return Finish(ERROR_ALREADY_EXISTS);
    // A folder never replaces anything here, and a link at the target is judged by its own mode,
    // not by that of its file.
    if (S_ISDIR(st.st_mode) || !MayReplace(existing)) return Finish(ERROR_ACCESS_DENIED);
  }
  const int flags = replaceExisting ? 0 : RENAME_NOREPLACE;
  int err = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0 ? 0 : errno;
  // A file system that cannot refuse to replace: the target was looked for above.
  if (err == EINVAL && !replaceExisting) err = ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (err == 0) return Finish(ERROR_SUCCESS);
  // A rename cannot cross file systems, so a regular file is copied and then removed. The source
  // goes only after the copy is committed; if removing it fails, both files remain and the answer
  // is false. Folders and links are not copied and end as ERROR_ACCESS_DENIED.
  if (err == EXDEV && S_ISREG(st.st_mode)) {
    if (!CopyFile(from, to, replaceExisting)) return false;
    if (::unlink(source.c_str()) != 0) return FailErrno(errno, source);
    return Finish(ERROR_SUCCESS);
  }
  if (err == EEXIST) return Finish(ERROR_ALREADY_EXISTS);
  // The source was there, so a missing entry is the target's folder.
  return FailErrno(err, err == ENOENT ? target : source);
}

// ---- whole files ----

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  const std::string native = NativePath(path);
  Fd in(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return FailErrno(errno, native);
  std::string content;
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ReadSome(in.get(), buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
  if (n < 0) return FailErrno(errno, native);
  // The caller's string is assigned only after the whole file was read, so a failure leaves it as
  // it was. A folder can be opened for reading on Linux, but read() then fails.
  bytes = std::move(content);
  return Finish(ERROR_SUCCESS);
}

bool WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  const std::string native = NativePath(path);
  struct stat existing {};
  const bool exists = Stat(native, existing);
  if (exists && !MayReplace(existing)) return Finish(ERROR_ACCESS_DENIED);
  Replacement out(native);
  if (const int err = out.Open(0666)) return FailErrno(err, native);
  // The fresh file starts with 0666 less the umask, so an existing file's permissions are carried
  // over before it is replaced.
  if (exists && ::fchmod(out.fd(), existing.st_mode & 07777) != 0) return FailErrno(errno, native);
  if (!WriteAll(out.fd(), bytes.data(), bytes.size())) return FailErrno(errno, native);
  if (const int err = out.Commit(true)) return FailErrno(err, native);
  return Finish(ERROR_SUCCESS);
}

std::wstring CreateTempFile(const std::wstring& folder, const std::wstring& prefix) {
  // mkstemps overwrites the six X in place, so templ holds the real path afterwards. Its argument
  // 4 is the length of ".tmp", the part after the X that must stay.
  std::string templ = NativePath(JoinPath(folder, prefix + L"XXXXXX.tmp"));
  const int fd = ::mkstemps(templ.data(), 4);
  if (fd < 0) {
    FailErrno(errno, templ);
    return std::wstring();
  }
  ::close(fd);
  Finish(ERROR_SUCCESS);
  return Utf8ToWide(templ);
}

// ---- disk space ----

bool GetDiskSpace(const std::wstring& path, DiskSpace& space) {
  const std::string native = NativePath(path);
  struct statvfs vfs {};
  if (::statvfs(native.empty() ? "." : native.c_str(), &vfs) != 0) return FailErrno(errno, native);
  // The block counts are in units of f_frsize, with f_bsize used when that is 0. With a unit of
  // 4096, 1000 blocks make 4,096,000 bytes.
  const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  space.freeToCaller = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
  space.total = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
  space.totalFree = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
  space.blockSize = unit;
  return Finish(ERROR_SUCCESS);
}

}  // namespace plat
