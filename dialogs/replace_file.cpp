/*
 * Saves bytes through open, write, fsync, close and rename on POSIX descriptors, giving up at the
 * first step that fails. The other functions serve loading: one picks which of the two paths to
 * read, the other parses a file and moves a damaged one away.
 */
#include "dialogs/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/vek_xml_parser.h"
#include "platform/fs/fs.h"
#include "platform/fs/set_aside.h"

namespace {
RenameFileFn g_rename = nullptr;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the accepted part is dropped and the loop
    // continues with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

void SetRenameFileForTest(RenameFileFn fn) { g_rename = fn; }

bool WriteFileReplacing(const std::wstring& path, const std::wstring& tempPath, std::string_view bytes) {
  const std::string temp = plat::NativePath(tempPath);
  const std::string target = plat::NativePath(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // close runs even after a failed write, so the descriptor does not leak, and its own error also
  // counts as a failed save.
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return false;
  }
  const int renamed = g_rename ? g_rename(temp.c_str(), target.c_str()) : std::rename(temp.c_str(), target.c_str());
  if (renamed != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::wstring PathToRead(const std::wstring& path, const std::wstring& tempPath) {
  // The final file wins when both exist, because a leftover temporary may be incomplete.
  if (plat::FileExists(path)) return path;
  if (plat::FileExists(tempPath)) return tempPath;
  return {};
}

bool ReadUserFileOrSetAside(const std::wstring& path) {
  CString problem;
  if (CVekXMLParser::GetInstance()->ParseUserFile(CString(path.c_str()), &problem)) return true;
  (void)plat::SetAsideDamagedFile(plat::NativePath(path), problem.str());
  return false;
}
