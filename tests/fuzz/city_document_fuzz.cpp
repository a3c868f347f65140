// A document read into a city with the city's handler: the first byte chooses the document kind
// (city description, village reply, URL command, content change, user group; with 0x40 set the
// saved language list), the rest is the document.
#include <cstdint>
#include <string>

#include "city/background_music.h"
#include "city/city.h"
#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/language_save_document.h"
#include "city/quad_area_db.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "city/xml_name_tables.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/managers.h"
#include "events/vek_event_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const bool ready = [] {
    RegisterCityXmlNameTables();
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    // Malformed documents raise the error box each time: its statistics would only slow the run.
    CVekSettings::GetInstance()->SetValue(VS_SessionPrivate, 1);
    return true;
  }();
  (void)ready;
  static const int kinds[] = {kXmlDocumentKindNone, kXmlDocumentKindCityData, 1, kXmlDocumentKindUrlCommand,
                              kXmlDocumentKindContentChange, kXmlDocumentKindUserGroup};
  CCity city;
  CReplyDocumentReader replies;
  replies.SetReplyFromUniverseServer(data[0] & 0x80);
  GetCityDocumentReader().SetTargetObject(&city);
  GetCityDocumentReader().SetReplyTarget(&city, &replies);
  SkipContentChanges = false;
  SetXmlDocumentKind((data[0] & 0x40) ? kXmlDocumentKindLanguageSave : kinds[data[0] % 6]);
  (void)CVekXMLParser::GetInstance()->ParseBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  SetXmlDocumentKind(kXmlDocumentKindNone);
  // The StopLoading a malformed document posts would pile up between runs.
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::StopLoading);
  Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
  GetCityDocumentReader().SetReplyTarget(nullptr, nullptr);
  GetCityDocumentReader().SetTargetObject(nullptr);
  // Lights and area managers outlive a city; each run starts without them.
  CCityDescriptionReader::CityGlobalLight().reset();
  C3DLightManager::GetInstance()->ClearLocked();
  CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  CVillage::GetInstance()->Clear();
  CSavedLanguages::Clear();
  Vekra::CMusicMgr::GetInstance()->Clear();
  return 0;
}
