/*
 * Hashes XML names and escapes text in two passes, one that measures and one that writes. Escape,
 * EscapeWide and EscapeToBuffer share that path; the last one also keeps the result.
 */
#include "core/xml_utils.h"

#include <cstring>

#include "platform/text/convert.h"

namespace {

// Must agree with EscapeUtf8 case by case, since its buffer is sized from this sum: a<b gives 1 +
// 4 + 1 = 6.
std::size_t EscapedLength(const std::string& utf8) {
  std::size_t length = 0;
  for (char c : utf8) {
    switch (c) {
      case '"':
      case '\'': length += 6; break;
      case '&': length += 5; break;
      case '<':
      case '>': length += 4; break;
      default: length += 1; break;
    }
  }
  return length;
}

char* EscapeUtf8(const std::string& utf8) {
  // The extra byte, zeroed by the trailing (), is the terminator; nothing below writes it.
  char* out = new char[EscapedLength(utf8) + 1]();
  char* p = out;
  auto put = [&p](const char* entity) {
    const std::size_t n = std::strlen(entity);
    std::memcpy(p, entity, n);
    p += n;
  };
  for (char c : utf8) {
    switch (c) {
      case '"': put("&quot;"); break;
      case '\'': put("&apos;"); break;
      case '&': put("&amp;"); break;
      case '<': put("&lt;"); break;
      case '>': put("&gt;"); break;
      default: *p++ = c; break;
    }
  }
  return out;
}

}  // namespace

CXMLUtils::~CXMLUtils() { delete[] data; }

std::uint32_t CXMLUtils::HashXMLName(const char* name) {
  std::uint32_t h = 0;
  if (!name) return h;
  for (const char* p = name; *p; ++p) {
    // Going through signed char makes byte 0xE9 add -23 even where plain char is unsigned.
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    // For "ab": 0x61 rotated is 0x610, plus 0x62 gives 0x672.
    h = ((h << 4) | (h >> 28)) + c;
  }
  return h;
}

bool CXMLUtils::EscapeWide(const std::wstring& text, char** out) {
  if (!out || text.empty()) return false;
  *out = EscapeUtf8(plat::WideToUtf8(text));
  return true;
}

bool CXMLUtils::Escape(const CString& text, char** out) { return EscapeWide(text.str(), out); }

void CXMLUtils::EscapeToBuffer(const CString& text) {
  char* escaped = nullptr;
  // Allocated before the lock is taken, which then covers only the swap.
  if (!EscapeWide(text.str(), &escaped)) escaped = new char[1]();
  std::scoped_lock lock(m_dataLock);
  delete[] data;
  data = escaped;
  m_dataThread = std::this_thread::get_id();
}

void CXMLUtils::FreeData() {
  std::scoped_lock lock(m_dataLock);
  if (!data || m_dataThread != std::this_thread::get_id()) return;
  delete[] data;
  data = nullptr;
}
