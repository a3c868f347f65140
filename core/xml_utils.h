// The element-name hash and the escaping of texts that the program writes into XML documents of
// its own (history, bookmarks, village files, interface texts).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/singleton.h"
#include "platform/text/cstring.h"

class CXMLUtils : public CTVekSingleton<CXMLUtils> {
public:
  CXMLUtils() = default;
  ~CXMLUtils() override;
  CXMLUtils(const CXMLUtils&) = delete;
  CXMLUtils& operator=(const CXMLUtils&) = delete;

  // h = rotate-left(h, 4) + c over the bytes, each taken as a signed 8-bit value, modulo 2^32.
  // A null or empty name hashes to 0.
  static std::uint32_t HashXMLName(const char* name);

  // The text in UTF-8 with " ' & < > written as entities, in a new[] buffer the caller frees
  // with delete[]. False (out untouched) for an empty text, which has nothing to convert.
  [[nodiscard]] bool Escape(const CString& text, char** out);
  // The same; also false when `out` is null.
  [[nodiscard]] bool EscapeWide(const std::wstring& text, char** out);
  // The same result kept in `data`, replacing the previous one; an empty text keeps "".
  void EscapeToBuffer(const CString& text);
  // Frees the kept text, but only when this thread made it: a handler ending on the reply-parse
  // thread must not pull the buffer from under the user-interface thread.
  void FreeData();

  // The last text that EscapeToBuffer made; valid until its next call or FreeData.
  char* data = nullptr;

private:
  std::mutex m_dataLock;
  std::thread::id m_dataThread;
};
