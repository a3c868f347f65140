// The city description reader's side of parse errors: the pre-parse check that refuses a
// document without a target object, and the fatal-error routine that tells the user about a
// malformed document and stops the loading. The reader's element callbacks build on the handler
// and the document reader below.
#pragma once

#include <atomic>
#include <memory>

#include "city/city_description_reader.h"
#include "city/universe_reader.h"
#include "core/vek_xml_parser.h"
#include "platform/text/cstring.h"

// The document kind of a village reply.
inline constexpr int kXmlDocumentKindVillage = 1;

// Flags the reader shares with the rest of the city scene; any thread reads them.
struct CCityXmlFlags {
  std::atomic<bool> parseError{false};   // the last parse failed
  std::atomic<bool> xmlError{false};     // a fatal XML error was shown
  std::atomic<bool> villageRead{false};  // the Village element of a village reply was read
  std::atomic<bool> villageRefresh{false};
  std::atomic<bool> parseFlag{false};
  std::atomic<long long> parseStart{0};  // process clock at the start of the last parse
};
CCityXmlFlags& GetCityXmlFlags();

// Before every parse: a document of any kind but 7 needs a target object; without one the parse
// is refused with error box 53 (2.38). Otherwise clears the per-parse flags.
[[nodiscard]] bool CityXmlPreParseCheck(int documentKind, const void* target);

// A fatal XML error with the parser's message and line. Early in a village reply (before its
// Village element) only the parse-error flag is set; otherwise error box 53 (2.6286) with
// "<message> Line <n>" on its second line, then StopLoading.
void CityXmlFatalError(int documentKind, const CString& message, int line);

class CCity;
class CReplyDocumentReader;

// The handler of the city's documents. The reply documents (village replies, URL commands,
// content changes, user groups) are read into `city` by `replies`; without either their
// elements are skipped.
class CCityXmlHandler : public sax2handler_c {
public:
  CCityXmlHandler() = default;
  CCityXmlHandler(CCity* city, CReplyDocumentReader* replies) : m_city(city), m_replies(replies) {}

  void startDocument() override;
  void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

private:
  CCity* m_city = nullptr;
  CReplyDocumentReader* m_replies = nullptr;
  CCityDescriptionReader m_description;
  CUniverseDocumentReader m_universe;
};

// The reader that start-up registers with the main parser.
class CCityDocumentReader : public IVekXMLDocumentReader {
public:
  // The object the documents are read into (the city being loaded), null for none.
  void SetTargetObject(void* target) { m_target = target; }
  void* GetTargetObject() const { return m_target; }
  // The city the documents change and the reader of its reply documents.
  void SetReplyTarget(CCity* city, CReplyDocumentReader* replies) {
    m_city = city;
    m_replies = replies;
  }
  CReplyDocumentReader* GetReplyReader() const { return m_replies.load(); }

  bool CanParse() override { return CityXmlPreParseCheck(GetXmlDocumentKind(), m_target.load()); }
  std::unique_ptr<sax2handler_c> CreateHandler() override {
    return std::make_unique<CCityXmlHandler>(m_city.load(), m_replies.load());
  }

private:
  std::atomic<void*> m_target{nullptr};
  std::atomic<CCity*> m_city{nullptr};
  std::atomic<CReplyDocumentReader*> m_replies{nullptr};
};
