/*
 * Implements the stream interface over a C FILE, with the path and mode kept so that Open can be
 * called again. Failures are raised as Exception with the path in the message. After Close, m_file
 * is null: Read and Remaining then give 0 and Write does nothing.
 */
#include "serialization/file_socket.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

FileSocket::FileSocket(const std::wstring& path, const std::wstring& mode) : m_path(path), m_mode(mode) { Open(); }

FileSocket::~FileSocket() {
  if (m_file) std::fclose(m_file);
}

void FileSocket::Raise(int line, const char* what) const {
  throw Exception(__FILE__, line, plat::WideToUtf8(m_path) + what);
}

void FileSocket::Open() {
  // An open file is closed first, so calling Open again starts over with the stored mode; a mode
  // of "w" empties the file.
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_file = std::fopen(plat::NativePath(m_path).c_str(), plat::WideToUtf8(m_mode).c_str());
  if (!m_file) Raise(__LINE__, ": FILE NOT FOUND OR COULD NOT BE OPENED");
}

void FileSocket::Close() {
  if (!m_file) return;
  std::fflush(m_file);
  std::fclose(m_file);
  m_file = nullptr;
}

void FileSocket::Reopen(const std::wstring& path, const std::wstring& mode) {
  // Stored before opening, so after a failure the object keeps the new path and has no open file.
  m_path = path;
  m_mode = mode;
  Open();
}

void FileSocket::Flush() {
  if (m_file) std::fflush(m_file);
}

LONG FileSocket::Read(void* destination, LONG count) {
  if (!m_file || count <= 0) return 0;
  const std::size_t got = std::fread(destination, 1, static_cast<std::size_t>(count), m_file);
  // Only a read of nothing raises. A shorter read is returned as it is: asking for 100 bytes with
  // 40 left gives 40.
  if (got == 0) Raise(__LINE__, ": no data to read");
  return static_cast<LONG>(got);
}

void FileSocket::Write(const void* data, LONG count) {
  if (!m_file || count <= 0) return;
  if (std::fwrite(data, 1, static_cast<std::size_t>(count), m_file) != static_cast<std::size_t>(count))
    Raise(__LINE__, ": Failure Writing");
}

void FileSocket::ReadExact(void* destination, LONG count, const timeval* timeLimit) {
  if (!m_file) return;
  if (timeLimit) throw Exception(__FILE__, __LINE__, "FileSocket does not support timeouts");
  if (count <= 0) return;
  if (std::fread(destination, 1, static_cast<std::size_t>(count), m_file) != static_cast<std::size_t>(count))
    Raise(__LINE__, ": not enough data to read");
}

LONGLONG FileSocket::Remaining() const {
  if (!m_file) return 0;
  struct stat st {};
  // Pipes and devices have no meaningful size, and -1 tells CpsReader to read in pieces.
  if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long position = std::ftell(m_file);
  if (position < 0) return -1;
  // Size 100 at position 40 gives 60. The position can pass the size, for example while written
  // bytes are still in the FILE buffer, so the result is held at 0 or above.
  return std::max<LONGLONG>(0, static_cast<LONGLONG>(st.st_size) - position);
}
