/*
 * Turns the registration server's XML answer into a CRegReply. The parser hashes the two known
 * element names once and lends that table to a new handler for each Parse call. Start events fill
 * the reply and push the element's code, while end events compare their code with the top of the
 * stack and pop it. A failure is recorded in the handler first, and the library callbacks then
 * leave the parse by throwing XmlParseStopped.
 */
#include "net/reg_server_xml.h"

#include <stdexcept>

#include <xercesc/sax/SAXParseException.hpp>

#include "core/xml_utils.h"
#include "platform/text/convert.h"

namespace Vekra {

namespace {

constexpr std::size_t kMaxElementName = 63;

std::string Narrow(const XMLCh* text) { return text ? plat::WideToUtf8(plat::Utf16ToWide(text)) : std::string(); }

}  // namespace

const char* RegElementName(int code) { return code == kRegElementLogin ? "Login" : "LastinArray"; }

CRegServerXMLHandler::CRegServerXMLHandler(CRegReply& reply, const std::pair<int, std::uint32_t> (&codes)[2])
    : m_codes(codes), m_reply(reply) {}

int CRegServerXMLHandler::CodeOf(const std::string& name) const {
  // Names are compared by hash over their first 63 bytes at most, so longer names that agree up to
  // there get the same code.
  const std::string cut = name.substr(0, kMaxElementName);
  const std::uint32_t hash = CXMLUtils::HashXMLName(cut.c_str());
  for (const auto& [code, known] : m_codes)
    if (known == hash) return code;
  return kRegElementUnknown;
}

void CRegServerXMLHandler::Fail(const CString& text, int line, int column) {
  SetError(text.GetString(), line, column);
  m_failed = true;
}

void CRegServerXMLHandler::startElement(const XMLCh*, const XMLCh* localname, const XMLCh*,
                                        const xercesc::Attributes& attrs) {
  StartElement(Narrow(localname), &attrs);
}

void CRegServerXMLHandler::endElement(const XMLCh*, const XMLCh* localname, const XMLCh*) {
  EndElement(Narrow(localname));
  // The throw sits here and not in EndElement, so a direct call of EndElement reports a failure
  // through Failed() alone.
  if (m_failed) throw XmlParseStopped{};
}

void CRegServerXMLHandler::StartElement(const std::string& name, const xercesc::Attributes* attrs) {
  m_currentCode = CodeOf(name);
  if (m_currentCode == kRegElementLogin && attrs) {
    // Each Login element starts from an empty record, so with two of them nothing from the first
    // survives.
    m_reply = CRegReply{};
    m_reply.success = GetAttributeInt(*attrs, "Success") != 0 ? 1 : 0;
    (void)GetAttributeString(*attrs, "Message", &m_reply.message);
    (void)GetAttributeString(*attrs, "Nickname", &m_reply.nickname);
    (void)GetAttributeString(*attrs, "Email", &m_reply.email);
    (void)GetAttributeString(*attrs, "Password", &m_reply.password);
    (void)GetAttributeString(*attrs, "Show", &m_reply.show);
    (void)GetAttributeString(*attrs, "Note", &m_reply.note);
    (void)GetAttributeString(*attrs, "FirstName", &m_reply.firstName);
    (void)GetAttributeString(*attrs, "LastName", &m_reply.lastName);
    const std::string gender = GetAttributeText(*attrs, "Gender");
    // The match is exact: "f" or "Male" leaves the gender at 0, not given.
    if (gender == "F")
      m_reply.gender = 2;
    else if (gender == "M")
      m_reply.gender = 1;
    const int day = GetAttributeInt(*attrs, "DOB");
    // An out-of-range day or month stays 0, so a MOB of 13 reads as not given. The year is taken
    // over unchecked.
    if (day >= 1 && day <= 31) m_reply.birthDay = day;
    const int month = GetAttributeInt(*attrs, "MOB");
    if (month >= 1 && month <= 12) m_reply.birthMonth = month;
    m_reply.birthYear = GetAttributeInt(*attrs, "YOB");
    m_reply.userId = GetAttributeInt64(*attrs, "UID");
  }
  // Unknown elements are pushed too, so that their end events find a partner: a Login around an
  // unknown element stacks 0, 2 and then pops 2, 0.
  m_stack.push_back(m_currentCode);
}

void CRegServerXMLHandler::EndElement(const std::string& name) {
  const int code = CodeOf(name);
  // This test must come before the one below, because back() on an empty deque is undefined.
  if (m_stack.empty()) {
    Fail(plat::Format(L"Syntax - Closing token [%hs] arrived but stack was already empty!", RegElementName(code)),
         0, 0);
    return;
  }
  if (m_stack.back() != code) {
    Fail(plat::Format(L"Syntax - Closing token [%hs] arrived but different token on stack: %hs", RegElementName(code),
                      RegElementName(m_stack.back())),
         0, 0);
    return;
  }
  m_stack.pop_back();
}

void CRegServerXMLHandler::ParserError(const xercesc::SAXParseException& exc) {
  // The position and text are recorded before the throw, since Parse reads them from the handler
  // afterwards.
  RecordParseError(exc);
  m_failed = true;
  throw XmlParseStopped{};
}

void CRegServerXMLHandler::error(const xercesc::SAXParseException& exc) { ParserError(exc); }

void CRegServerXMLHandler::fatalError(const xercesc::SAXParseException& exc) { ParserError(exc); }

CRegServerXMLParser::CRegServerXMLParser() {
  m_codes[0] = {kRegElementLogin, CXMLUtils::HashXMLName(RegElementName(kRegElementLogin))};
  m_codes[1] = {kRegElementEnd, CXMLUtils::HashXMLName(RegElementName(kRegElementEnd))};
}

// The reply may already be filled when a later error makes this return false, so callers must go
// by the result and not by the reply's fields.
bool CRegServerXMLParser::Parse(const BYTE* bytes, std::size_t length, CRegReply& reply, CString& error) {
  CRegServerXMLHandler handler(reply, m_codes);
  const std::string text(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
  // An empty text would pass without a document.
  const bool parsed = !text.empty() && ParseBuffer(text, &handler) && !handler.Failed();
  if (!parsed) error = handler.GetErrorText();
  return parsed;
}

}  // namespace Vekra
