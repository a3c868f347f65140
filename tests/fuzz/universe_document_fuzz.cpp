// A universe document read into the universe with the city's handler.
#include <cstdint>
#include <string>

#include "city/city3d.h"
#include "city/xml_name_tables.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "events/vek_event_mgr.h"
#include "net/universe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    RegisterCityXmlNameTables();
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    // Malformed documents raise the error box each time: its statistics would only slow the run.
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
    return true;
  }();
  (void)ready;
  CUniverse& universe = *CUniverse::GetInstance();
  GetCityDocumentReader().SetTargetObject(&universe);
  SetXmlDocumentKind(kXmlDocumentKindUniverse);
  (void)CVekXMLParser::GetInstance()->ParseBuffer(std::string(reinterpret_cast<const char*>(data), size));
  SetXmlDocumentKind(kXmlDocumentKindNone);
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::StopLoading);
  Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
  GetCityDocumentReader().SetTargetObject(nullptr);
  universe.Clear();
  universe.ClearDriverRules();
  return 0;
}
