// A handler for the XML tests that writes every event it receives as one line of text.
#pragma once

#include <string>
#include <vector>

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "platform/text/convert.h"

namespace vektest {

// A null pointer is written as "(null)", so a missing string stays distinct from an empty one in
// the recorded lines.
inline std::string Narrow(const XMLCh* text) {
  return text ? plat::WideToUtf8(plat::Utf16ToWide(text)) : std::string("(null)");
}

// "start <name> <attr>=<value>...", "chars <text>" (adjacent runs joined), "end <name>",
// "error <message>", "fatal <message>", "warning <message>".
template <class Base>
class XmlRecorder : public Base {
public:
  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const xercesc::Attributes& attrs) override {
    std::string line = "start " + Narrow(qname);
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
      line += " " + Narrow(attrs.getQName(i)) + "=" + Narrow(attrs.getValue(i));
    events.push_back(line);
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override {
    events.push_back("end " + Narrow(qname));
  }
  // A SAX parser may hand over one stretch of text in several calls, so a run is appended when the
  // line before it is also a "chars " line: "ab" then "c" gives "chars abc". Another event in
  // between starts a new line. The text is taken by its length, as it need not end in a null.
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    const std::string text = plat::WideToUtf8(plat::Utf16ToWide(std::u16string_view(chars, length)));
    if (!events.empty() && events.back().starts_with("chars "))
      events.back() += text;
    else
      events.push_back("chars " + text);
  }
  void error(const xercesc::SAXParseException& exc) override { events.push_back("error " + Narrow(exc.getMessage())); }
  void fatalError(const xercesc::SAXParseException& exc) override {
    events.push_back("fatal " + Narrow(exc.getMessage()));
  }
  void warning(const xercesc::SAXParseException& exc) override {
    events.push_back("warning " + Narrow(exc.getMessage()));
  }

  // Matches by prefix alone, so "start a" also counts "start ab"; the prefix has to run as far as
  // the match must be exact.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.starts_with(prefix) ? 1 : 0;
    return n;
  }

  std::vector<std::string> events;
};

}  // namespace vektest
