/*
 * Reads typed values out of SAX attribute lists and keeps the record of a parse's error. A number
 * reader looks the attribute up by its UTF-16 name, narrows the value to bounded UTF-8 and hands
 * that to the C conversions. A missing attribute becomes an empty text on the way, so those
 * readers treat it like an empty value. The readers are static and touch no members, while the
 * error methods write through SetError into the shared error fields.
 */
#include "core/xml_handler.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <xercesc/sax/SAXParseException.hpp>

#include "platform/text/convert.h"

namespace {

// The value of the named attribute; null when it is missing.
const XMLCh* FindValue(const xercesc::Attributes& attrs, const char* name) {
  if (!name) return nullptr;
  const std::u16string qname = plat::WideToUtf16(plat::Utf8ToWide(name));
  return attrs.getValue(qname.c_str());
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// At most `limit` bytes of the value in UTF-8, cut on a character boundary.
std::string NarrowValue(const XMLCh* value, std::size_t limit) {
  const std::u16string_view units(value);
  // Every unit yields at least one byte, so later units cannot fit.
  std::size_t n = std::min(units.size(), limit);
  // A cut between the halves of a surrogate pair would leave a lone high half to convert, so the
  // pair is dropped whole.
  if (n < units.size() && n > 0 && IsHighSurrogate(units[n - 1])) --n;
  std::string text = plat::WideToUtf8(plat::Utf16ToWide(units.substr(0, n)));
  if (text.size() > limit) {
    // With a limit of 1023, 600 two-byte characters make 1200 bytes; byte 1023 is the second of a
    // character, so the cut moves back to 1022 and 511 characters stay.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// The narrow value the number readers parse; empty when the attribute is missing.
std::string NumberText(const xercesc::Attributes& attrs, const char* name) {
  const XMLCh* value = FindValue(attrs, name);
  return value ? NarrowValue(value, kXMLAttributeTextLimit) : std::string();
}

std::int64_t ReadInt64(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);  // out of range: the limit, as wanted
}

std::int32_t ReadInt32(const std::string& text) {
  // Read wide first, then clamped: "3000000000" gives 2147483647, where a bare cast would give a
  // negative number.
  const std::int64_t v = ReadInt64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

float NarrowToFloat(double v) {
  // Beyond float's range the cast is undefined; the C conversion gives infinity there.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(v);
}

}  // namespace

void CXMLHandlerXerces::fatalError(const xercesc::SAXParseException& exc) {
  // A non-empty text marks an error as recorded, so an empty message becomes "malformed" below;
  // left empty, it would let the next fatal error replace this one.
  if (!m_errorText.IsEmpty()) return;
  const XMLCh* message = exc.getMessage();
  const std::wstring text = message && *message ? plat::Utf16ToWide(std::u16string_view(message)) : L"malformed";
  SetError(text.c_str(), static_cast<int>(exc.getLineNumber()), static_cast<int>(exc.getColumnNumber()));
}

// Unlike fatalError, this does not look for an earlier record, so the latest error wins.
void CXMLHandlerXerces::RecordParseError(const xercesc::SAXParseException& exc) {
  const std::wstring message = plat::Utf16ToWide(exc.getMessage() ? exc.getMessage() : u"");
  const int line = static_cast<int>(exc.getLineNumber());
  const int column = static_cast<int>(exc.getColumnNumber());
  SetError(plat::Format(L"%s Line %d Col %d", message.c_str(), line, column).c_str(), line, column);
}

int CXMLHandlerXerces::GetAttributeInt(const xercesc::Attributes& attrs, const char* name) {
  return ReadInt32(NumberText(attrs, name));
}

// Goes by the number: "1" and "-2" are true, while "true" has no digits and is false.
bool CXMLHandlerXerces::GetAttributeBool(const xercesc::Attributes& attrs, const char* name) {
  return GetAttributeInt(attrs, name) != 0;
}

std::int64_t CXMLHandlerXerces::GetAttributeInt64(const xercesc::Attributes& attrs, const char* name) {
  return ReadInt64(NumberText(attrs, name));
}

double CXMLHandlerXerces::GetAttributeDouble(const xercesc::Attributes& attrs, const char* name) {
  return std::strtod(NumberText(attrs, name).c_str(), nullptr);
}

bool CXMLHandlerXerces::GetAttributeLong(const xercesc::Attributes& attrs, const char* name, LONG* value) {
  const std::string text = NumberText(attrs, name);
  // Text without digits, such as "abc", is not empty, so it gives true with 0 stored.
  if (text.empty() || !value) return false;
  *value = ReadInt32(text);
  return true;
}

bool CXMLHandlerXerces::GetAttributeFloat(const xercesc::Attributes& attrs, const char* name, float* value) {
  const std::string text = NumberText(attrs, name);
  if (text.empty() || !value) return false;
  *value = NarrowToFloat(std::strtod(text.c_str(), nullptr));
  return true;
}

std::string CXMLHandlerXerces::GetAttributeText(const xercesc::Attributes& attrs, const char* name) {
  const XMLCh* value = FindValue(attrs, name);
  return value ? NarrowValue(value, kXMLAttributeTextLimit) : std::string();
}

std::string CXMLHandlerXerces::GetAttributeLongText(const xercesc::Attributes& attrs, const char* name) {
  const XMLCh* value = FindValue(attrs, name);
  return value ? NarrowValue(value, kXMLAttributeLongTextLimit) : std::string();
}

bool CXMLHandlerXerces::GetAttributeString(const xercesc::Attributes& attrs, const char* name, CString* value) {
  const XMLCh* found = FindValue(attrs, name);
  if (!found || !value) return false;
  *value = CString(plat::Utf16ToWide(found));
  return true;
}

// Replaces whatever was recorded, which lets CXMLParserXerces::Parse put its expansion-limit error
// over the one fatalError kept.
void CXMLHandlerXerces::SetError(const wchar_t* text, int line, int column) {
  m_errorText = text ? text : L"";
  m_errorLine = line;
  m_errorColumn = column;
}
