#include "city/city_xml_errors.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "city/error_box.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

constexpr int kStopLoading = 0;
constexpr int kStopLoadingLists = 2;

}  // namespace

CCityXmlFlags& GetCityXmlFlags() {
  static CCityXmlFlags flags;
  return flags;
}

bool CityXmlPreParseCheck(int documentKind, const void* target) {
  CCityXmlFlags& flags = GetCityXmlFlags();
  if (documentKind != kXmlDocumentKindNone && !target) {
    flags.parseError = true;
    ShowErrorBox(kErrorTextReceiving, 2, 38);
    return false;
  }
  flags.villageRead = false;
  flags.villageRefresh = false;
  flags.parseError = false;
  flags.parseFlag = false;
  flags.parseStart = plat::ProcessClock();
  return true;
}

void CityXmlFatalError(int documentKind, const CString& message, int line) {
  CCityXmlFlags& flags = GetCityXmlFlags();
  if (documentKind == kXmlDocumentKindVillage) {
    flags.parseError = true;
    // A reply that breaks before its Village element is not a village: it is dropped quietly.
    if (!flags.villageRead) return;
  }
  CString detail;
  detail.Format(L"%s Line %d", message.GetString(), line);
  ShowXmlErrorBox(kErrorTextReceiving, 2, 6286, detail);
  flags.xmlError = true;
  Vekra::CVekEventMgr::GetInstance()->PostEvent(kStopLoading, false, 0.0f, 0.0f, kStopLoadingLists);
}

void CCityXmlHandler::fatalError(const xercesc::SAXParseException& exc) {
  const XMLCh* message = exc.getMessage();
  const CString text = message ? CString(plat::Utf16ToWide(std::u16string_view(message))) : CString();
  CityXmlFatalError(GetXmlDocumentKind(), text, static_cast<int>(exc.getLineNumber()));
}
