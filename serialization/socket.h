// The byte streams under the object format: the abstract stream, its error type, and the copy
// between two streams that every kind shares.
#pragma once

#include <sys/time.h>

#include <exception>
#include <string>

#include "platform/base/base.h"

// The stream error. Its text names where it was raised: "file(line): message".
class Exception : public std::exception {
public:
  Exception(const char* sourceFile, int line, const std::string& message);
  ~Exception() override;
  const char* what() const noexcept override;

private:
  std::string m_text;
};

class SocketInterface {
public:
  virtual ~SocketInterface();
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Copies everything the source still delivers into this stream; the time limit is not used.
  virtual LONG CopyFrom(SocketInterface* source, const timeval* timeLimit = nullptr);
  // Up to count bytes; fewer at the end of the data.
  virtual LONG Read(void* destination, LONG count) = 0;
  virtual void AppendFrom(SocketInterface* source, const timeval* timeLimit = nullptr);
  // Writes everything or raises.
  virtual void Write(const void* data, LONG count) = 0;
  virtual void WriteAll(const void* data, LONG count) = 0;
  // Exactly count bytes or raises; timeLimit may be null for none.
  virtual void ReadExact(void* destination, LONG count, const timeval* timeLimit) = 0;
  // Bytes left before the end of the data, or -1 when the stream cannot tell. Readers check
  // lengths from the data against it before they allocate.
  virtual LONGLONG Remaining() const { return -1; }
};
