// The base of every XML handler of the program: every SAX callback does nothing and none throws
// (so a fatal error does not end a parse unless a handler says so), typed attribute readers, and
// the record of the last parse error.
//
// The attribute readers take the element's attribute list and the attribute's name as narrow
// text. Every value is the caller's own (no buffer is shared between calls or threads), so the
// reply-parse thread and the user-interface thread may read attributes at the same time.
#pragma once

#include <cstdint>
#include <string>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// The most narrow characters the text readers give; a longer value is cut there, never inside a
// UTF-8 sequence.
inline constexpr std::size_t kXMLAttributeTextLimit = 1023;
inline constexpr std::size_t kXMLAttributeLongTextLimit = 9999;

// Thrown by a handler to end a parse at once; the parser catches it.
struct XmlParseStopped {};

class CXMLHandlerXerces : public xercesc::DefaultHandler {
public:
  CXMLHandlerXerces() = default;
  ~CXMLHandlerXerces() override = default;

  // The library's default handler throws here; the program's handlers decide for themselves.
  // This one records the first fatal error (message, line and column) and goes on.
  void fatalError(const xercesc::SAXParseException& exc) override;

  // Numbers are read as the C conversions read them (leading blanks, a sign, the digits that
  // follow; 0 when there are none); a number past the type's range gives its limit. A missing
  // or empty attribute gives 0, false or 0.0.
  static int GetAttributeInt(const xercesc::Attributes& attrs, const char* name);
  static bool GetAttributeBool(const xercesc::Attributes& attrs, const char* name);
  static std::int64_t GetAttributeInt64(const xercesc::Attributes& attrs, const char* name);
  static double GetAttributeDouble(const xercesc::Attributes& attrs, const char* name);
  // False and `value` untouched when the attribute is missing or empty.
  [[nodiscard]] static bool GetAttributeLong(const xercesc::Attributes& attrs, const char* name, LONG* value);
  [[nodiscard]] static bool GetAttributeFloat(const xercesc::Attributes& attrs, const char* name, float* value);
  // The value in UTF-8, at most 1,023 (long form 9,999) bytes; empty when missing.
  static std::string GetAttributeText(const xercesc::Attributes& attrs, const char* name);
  static std::string GetAttributeLongText(const xercesc::Attributes& attrs, const char* name);
  // The whole value as wide text. False only when the attribute is missing (`value` untouched);
  // an empty value gives true and an empty text.
  [[nodiscard]] static bool GetAttributeString(const xercesc::Attributes& attrs, const char* name, CString* value);

  // Records an error; a null text records an empty one.
  void SetError(const wchar_t* text, int line, int column);
  const CString& GetErrorText() const { return m_errorText; }
  int GetErrorLine() const { return m_errorLine; }
  int GetErrorColumn() const { return m_errorColumn; }

protected:
  // Records the parser's error as "<message> Line <n> Col <m>" with its place.
  void RecordParseError(const xercesc::SAXParseException& exc);

  CString m_errorText;
  int m_errorLine = 0;
  int m_errorColumn = 0;
};
