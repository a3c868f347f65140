/*
 * Gives every stream one copy loop built on Read and Write alone, and gives stream errors a text
 * that carries the raising file's name without its directories.
 */
#include "serialization/socket.h"

#include <cstring>
#include <memory>

namespace {

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void CopyStream(SocketInterface& target, SocketInterface& source) {
  constexpr LONG kChunk = 4096;
  auto buffer = std::make_unique<BYTE[]>(kChunk);
  for (;;) {
    const LONG got = source.Read(buffer.get(), kChunk);
    target.Write(buffer.get(), got);
    // A read shorter than the chunk ends the copy. For 8192 bytes there are two full reads, then
    // one of 0 whose empty Write still happens.
    if (got != kChunk) break;
  }
}

}  // namespace

Exception::Exception(const char* sourceFile, int line, const std::string& message)
    : m_text(std::string(BaseName(sourceFile)) + "(" + std::to_string(line) + "): " + message) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return m_text.c_str(); }

SocketInterface::~SocketInterface() = default;

LONG SocketInterface::CopyFrom(SocketInterface* source, const timeval*) {
  if (source) CopyStream(*this, *source);
  return 0;
}

void SocketInterface::AppendFrom(SocketInterface* source, const timeval*) {
  if (source) CopyStream(*this, *source);
}
