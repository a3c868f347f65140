/*
 * Checks a city document before it is parsed, routes its elements to the reader for its kind, and
 * handles a fatal parse error. Each callback asks for the document kind, turns the element name
 * into a code from that kind's table and passes the code on. The pre-parse check has to run first,
 * because the fatal-error routine relies on the village flag it clears to tell a broken village
 * from a reply that never was one.
 */
#include "city/city_xml_errors.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "city/error_box.h"
#include "city/language_save_document.h"
#include "city/reply_documents.h"
#include "city/xml_name_tables.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

constexpr int kStopLoading = 0;
constexpr int kStopLoadingLists = 2;

}  // namespace

// Built on first use and shared by every caller; the initialization of a local static is
// thread-safe.
CCityXmlFlags& GetCityXmlFlags() {
  static CCityXmlFlags flags;
  return flags;
}

bool CityXmlPreParseCheck(int documentKind, const void* target) {
  CCityXmlFlags& flags = GetCityXmlFlags();
  if (documentKind != kXmlDocumentKindNone && !target) {
    // A refused document leaves the other flags as the previous parse set them, since they are
    // cleared only further down.
    flags.parseError = true;
    ShowErrorBox(kErrorTextReceiving, 2, 38);
    return false;
  }
  // `xmlError` is not among the flags cleared here, so an error shown earlier stays on record
  // through later parses.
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
  // Off the user-interface thread the box is normally just queued, so this event can be posted
  // before the user has answered it.
  Vekra::CVekEventMgr::GetInstance()->PostEvent(kStopLoading, false, 0.0f, 0.0f, kStopLoadingLists);
}

void CCityXmlHandler::fatalError(const xercesc::SAXParseException& exc) {
  // A user's file that does not parse is its reader's to report; no city data came.
  if (IsUserFileParse()) return CXMLHandlerXerces::fatalError(exc);
  const XMLCh* message = exc.getMessage();
  // A parser exception without a message gives an empty text, and the line number is still
  // reported.
  const CString text = message ? CString(plat::Utf16ToWide(std::u16string_view(message))) : CString();
  CityXmlFatalError(GetXmlDocumentKind(), text, static_cast<int>(exc.getLineNumber()));
}

namespace {

// Element names are looked up by their first 63 bytes.
constexpr std::size_t kElementNameLimit = 63;
// City-table codes above this are no element of a description.
constexpr int kLastCityElementCode = 113;

// Fails only for a null name. The limit applies to the UTF-8 bytes, not the characters: a 70-byte
// name is looked up by its first 63.
bool ElementName(const XMLCh* qname, std::string& name) {
  if (!qname) return false;
  name = plat::WideToUtf8(plat::Utf16ToWide(std::u16string_view(qname)));
  if (name.size() > kElementNameLimit) name.resize(kElementNameLimit);
  return true;
}

}  // namespace

void CCityXmlHandler::startDocument() {
  if (GetXmlDocumentKind() == kXmlDocumentKindUniverse) CUniverseDocumentReader::BeginDocument();
}

// The order of the branches matters: universe, description and language-save documents are handled
// before the check for a city and a reply reader, because they can be read without them. The reply
// kinds after it dereference both.
void CCityXmlHandler::startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                                   const xercesc::Attributes& attrs) {
  std::string name;
  if (!ElementName(qname, name)) return;
  using namespace CityXmlCode;
  const int kind = GetXmlDocumentKind();
  if (kind == kXmlDocumentKindUniverse) {
    m_universe.Element(GetUniverseElementCode(name.c_str()), attrs);
    return;
  }
  if (kind == kXmlDocumentKindCityData || kind >= kXmlDocumentKindNone) {
    // A file read without a city (My Places, history) still walks its elements.
    const int code = GetCityElementCode(name.c_str());
    // Code 113 is still passed on; 114 and above are dropped like unknown names.
    if (code == kXMLUnknownElementCode || code > kLastCityElementCode) return;
    m_description.Element(m_city, m_replies, code, attrs);
    return;
  }
  if (kind == kXmlDocumentKindLanguageSave) {
    LanguageSaveElement(GetLanguageSaveElementCode(name.c_str()), attrs);
    return;
  }
  if (!m_city || !m_replies) return;
  switch (kind) {
    // The tables are tried in turn and the first match wins: village, then URL command, then user
    // group. Object3D and jukebox names are found in the village table but go to the reply reader,
    // so they must be picked out before the general village case.
    case kXmlDocumentKindVillage: {
      // A village reply may hold a URL command or a user group instead of a village.
      const int villageCode = GetVillageElementCode(name.c_str());
      if (villageCode == kObject3D) {
        m_replies->Object3DElement(attrs, true);
        return;
      }
      if (villageCode == kJukeBox || villageCode == kJukeBoxTrack) {
        m_replies->UrlCommandElement(villageCode, attrs);
        return;
      }
      if (villageCode != kXMLUnknownElementCode) {
        m_description.VillageElement(villageCode, attrs);
        return;
      }
      const int commandCode = GetURLCommandElementCode(name.c_str());
      if (commandCode != kXMLUnknownElementCode) {
        m_replies->UrlCommandElement(commandCode, attrs);
        return;
      }
      if (GetUserGroupElementCode(name.c_str()) == kUserGroup) m_replies->UserGroupElement(attrs);
      return;
    }
    case kXmlDocumentKindUrlCommand:
      m_replies->UrlCommandElement(GetURLCommandElementCode(name.c_str()), attrs);
      return;
    case kXmlDocumentKindContentChange:
      if (SkipContentChanges) return;
      m_replies->ContentChangeElement(*m_city, GetContentChangeElementCode(name.c_str()), attrs);
      // One rejection stops the rest: if the third element is rejected, the fourth and later ones
      // return at the check above. This handler does not clear the flag.
      if (m_replies->contentChangeRejected) SkipContentChanges = true;
      return;
    case kXmlDocumentKindUserGroup:
      if (GetUserGroupElementCode(name.c_str()) == kUserGroup) m_replies->UserGroupElement(attrs);
      return;
    default:
      return;
  }
}

// Only kinds with work to do at an element's end get past the switch; the default case looks names
// up in the city table, as for description documents.
void CCityXmlHandler::endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) {
  std::string name;
  if (!ElementName(qname, name)) return;
  const int kind = GetXmlDocumentKind();
  int code;
  switch (kind) {
    case kXmlDocumentKindVillage: code = GetVillageElementCode(name.c_str()); break;
    case kXmlDocumentKindContentChange: code = GetContentChangeElementCode(name.c_str()); break;
    case kXmlDocumentKindUniverse:
      m_universe.EndElement(GetUniverseElementCode(name.c_str()));
      return;
    case kXmlDocumentKindUrlCommand:
    case kXmlDocumentKindLanguageSave:
    case kXmlDocumentKindUserGroup: return;
    default: code = GetCityElementCode(name.c_str()); break;
  }
  if (code == CityXmlCode::kArea) m_description.EndArea();
  if (kind == kXmlDocumentKindVillage && code == CityXmlCode::kContent) m_description.EndContent();
  // Unlike the start of a reply element, this needs only the city, because the call goes to the
  // class and not to the reader object.
  if (m_city) CReplyDocumentReader::EndElement(*m_city, kind, code);
}
