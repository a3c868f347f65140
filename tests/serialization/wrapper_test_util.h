// An object as the writer lays it out, as the connection manager wraps it for the wire, and back.
#pragma once

#include <memory>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_writer.h"
#include "tests/serialization/stream_test_util.h"

namespace sertest {

inline std::string Plain(const CppSerializable& object) {
  BufferSocket s;
  CpsWriter w(&s);
  w.WriteObject(&object);
  return sertest::Content(s);
}

inline std::string Wrapped(const CppSerializable& object, bool compress) {
  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&object, &bytes, compress);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  delete[] bytes;
  return out;
}

inline std::unique_ptr<CppSerializable> FromBytes(const std::string& bytes, CpsSecurityFlags demanded, unsigned* consumed = nullptr) {
  return CpsBytesToObject(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned>(bytes.size()), consumed, demanded);
}

}  // namespace sertest
