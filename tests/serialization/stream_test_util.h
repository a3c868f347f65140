// Helpers shared by the serialization suites: hex spelling of bytes and streams built from it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/cps_reader.h"

namespace sertest {

// "7a 0a 00" -> the three bytes; spaces are ignored.
inline std::string Bytes(const std::string& hex) {
  std::string out, digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

// A stream holding the bytes, read position at the start.
inline void Fill(BufferSocket& stream, const std::string& bytes) {
  stream.Write(bytes.data(), static_cast<LONG>(bytes.size()));
  stream.Seek(0);
}

// Reads from the bytes and reports the stream error's text, or "" when nothing was raised.
inline std::string ReadError(const std::string& bytes, const std::function<void(CpsReader&)>& read) {
  BufferSocket s;
  Fill(s, bytes);
  CpsReader r(&s);
  try {
    read(r);
  } catch (const CpsFatalStreamException& e) {
    return e.what();
  }
  return "";
}

// The error of reading one object from the bytes, or "".
inline std::string ObjectReadError(const std::string& bytes) {
  return ReadError(bytes, [](CpsReader& r) { std::unique_ptr<CppSerializable>(r.ReadObject()); });
}

// Everything written to the stream, leaving the read position at the end.
inline std::string Content(BufferSocket& stream) {
  std::string out(static_cast<std::size_t>(stream.Size()), '\0');
  stream.Seek(0);
  out.resize(static_cast<std::size_t>(stream.Read(out.data(), stream.Size())));
  return out;
}

// A stream error's text is "file(line): message".
inline bool IsStreamError(const std::string& text, const std::string& file, const std::string& message) {
  const std::string prefix = file + "(";
  const std::string suffix = "): " + message;
  if (text.size() < prefix.size() + suffix.size() + 1) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string line = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  for (char c : line)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace sertest

#define EXPECT_STREAM_ERROR(statement, file, message)                                              \
  do {                                                                                             \
    try {                                                                                          \
      statement;                                                                                   \
      ADD_FAILURE() << "no Exception from " #statement;                                            \
    } catch (const Exception& e) {                                                                 \
      EXPECT_PRED3(sertest::IsStreamError, std::string(e.what()), std::string(file), std::string(message)); \
    }                                                                                              \
  } while (0)
