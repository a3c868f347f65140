// A stream over a C runtime file; the statistics sender keeps its spool files with it.
// Paths are mapped as the file layer maps them ('\' separators) when the file is opened.
#pragma once

#include <cstdio>
#include <string>

#include "serialization/socket.h"

class FileSocket : public SocketInterface {
public:
  // Opens the file at once; a failure to open raises.
  FileSocket(const std::wstring& path, const std::wstring& mode);
  ~FileSocket() override;
  FileSocket(const FileSocket&) = delete;
  FileSocket& operator=(const FileSocket&) = delete;

  void Open() override;
  void Close() override;
  // Raises when nothing can be read (end of file or error); 0 while closed.
  LONG Read(void* destination, LONG count) override;
  void Write(const void* data, LONG count) override;
  void WriteAll(const void* data, LONG count) override { Write(data, count); }
  // Refuses any time limit.
  void ReadExact(void* destination, LONG count, const timeval* timeLimit) override;
  // Known for regular files only.
  LONGLONG Remaining() const override;
  virtual void Reopen(const std::wstring& path, const std::wstring& mode);
  void Flush();

private:
  [[noreturn]] void Raise(int line, const char* what) const;

  FILE* m_file = nullptr;
  std::wstring m_path;
  std::wstring m_mode;
};
