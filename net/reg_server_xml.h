// The registration server's answer: one "Login" element whose attributes carry the reply, read
// into a CRegReply by a SAX handler that also checks that the elements nest.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "core/singleton.h"
#include "core/xml_handler.h"
#include "core/xml_parser.h"
#include "platform/text/cstring.h"

namespace Vekra {

struct CRegReply {
  std::int32_t success = 0;
  CString message;
  CString nickname;
  CString password;
  CString show;
  CString note;
  CString email;
  CString firstName;
  CString lastName;
  std::int32_t gender = 0;  // 1 male, 2 female, 0 not given
  std::int32_t birthYear = 0;
  std::int32_t birthDay = 0;
  std::int32_t birthMonth = 0;
  std::int64_t userId = 0;
};

// Element codes of the reply's name table.
inline constexpr int kRegElementLogin = 0;
inline constexpr int kRegElementEnd = 1;  // "LastinArray", the end row
inline constexpr int kRegElementUnknown = 2;

class CRegServerXMLHandler : public CXMLHandlerXerces {
public:
  // `codes` are the parser's (code, hash) pairs of the table's names.
  CRegServerXMLHandler(CRegReply& reply, const std::pair<int, std::uint32_t> (&codes)[2]);

  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
  void error(const xercesc::SAXParseException& exc) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

  // Element callbacks by narrow name, as the library's callbacks pass them on.
  void StartElement(const std::string& name, const xercesc::Attributes* attrs);
  void EndElement(const std::string& name);

  bool Failed() const { return m_failed; }
  int CurrentCode() const { return m_currentCode; }
  std::size_t Depth() const { return m_stack.size(); }

private:
  int CodeOf(const std::string& name) const;
  void Fail(const CString& text, int line, int column);
  void ParserError(const xercesc::SAXParseException& exc);

  const std::pair<int, std::uint32_t> (&m_codes)[2];
  int m_currentCode = kRegElementUnknown;
  std::deque<int> m_stack;
  CRegReply& m_reply;
  bool m_failed = false;
};

class CRegServerXMLParser : public CTVekSingleton<CRegServerXMLParser>, public CXMLParserXerces {
public:
  CRegServerXMLParser();

  // False when the bytes are not a well-formed document whose elements nest; `error` then holds
  // the handler's error text.
  [[nodiscard]] bool Parse(const BYTE* bytes, std::size_t length, CRegReply& reply, CString& error);

private:
  std::pair<int, std::uint32_t> m_codes[2];
};

// The table's name of an element code ("LastinArray" for every code but "Login"'s).
const char* RegElementName(int code);

}  // namespace Vekra
