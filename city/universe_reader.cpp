/*
 * Turns the elements of a universe document into records of the CUniverse singleton. Element
 * handles start tags and EndElement handles end tags, both switching on the element's code.
 * Cities, language definitions, city entries and driver rules are built in members of the reader
 * and handed over at their end tag, while the other elements go to the universe at once. Child
 * elements carry no parent id, so they attach to whichever parent is current, which makes document
 * order significant.
 */
#include "city/universe_reader.h"

#include <string>

#include "city/city_description_reader.h"
#include "core/xml_handler.h"
#include "net/universe.h"
#include "platform/text/convert.h"

namespace {

using X = CXMLHandlerXerces;

// Universe-table codes.
enum : int {
  // Codes without a case in Element or EndElement fall through to the default there and are
  // ignored.
  kUniCity = 0, kUniCityLanguageData = 2, kUniverse = 63, kUniLanguageData = 64, kUniBrowserUpgrade = 65,
  kUniBrowserUpgradeLanguageData = 66, kUniLanguageDefinition = 68, kUniLanguageVersion = 70, kUniCityStat = 74,
  kUniCityFolder = 89, kUniCityFolderLanguageData = 90, kUniCityEntry = 91, kUniCityEntryLanguageData = 92,
  kUniDriverCheck = 102, kUniDriverCheckLanguageData = 103, kUniParams = 104, kUniParam = 105,
  kUniQuadOverride = 106,
};

// The documents' public keys and language codes are narrow texts of bounded length.
constexpr std::size_t kCityKeyLimit = 9999;
constexpr std::size_t kNarrowTextLimit = 1023;

// A failed read is not reported to the caller, which gets the string as the call left it.
CString UniText(const xercesc::Attributes& attrs, const char* name) {
  CString value;
  (void)X::GetAttributeString(attrs, name, &value);
  return value;
}

// The limit is applied to the UTF-8 bytes before widening, so it does not count wide characters:
// with a limit of 1023, a text of 1500 bytes keeps its first 1023.
CString NarrowText(const xercesc::Attributes& attrs, const char* name, std::size_t limit) {
  std::string text = X::GetAttributeText(attrs, name);
  if (text.size() > limit) text.resize(limit);
  return CString(plat::Utf8ToWide(text).c_str());
}

}  // namespace

void CUniverseDocumentReader::BeginDocument() { CUniverse::GetInstance()->BeginDocument(); }

void CUniverseDocumentReader::Element(int code, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  auto Real = [&](const char* name) { return static_cast<float>(X::GetAttributeDouble(attrs, name)); };
  CUniverse& universe = *CUniverse::GetInstance();
  switch (code) {
    case kUniCity: {
      // Begin replaces a city that was never filed and redirects later language and statistics
      // elements to the new one.
      m_city.Begin();
      CUniverseCity& city = *m_city.target;
      city.ShortName = UniText(attrs, "ShortName");
      city.URL = UniText(attrs, "URL");
      city.PublicKey = NarrowText(attrs, "PublicKey", kCityKeyLimit);
      // The record's own table pairs attribute names with member pointers, so an integer attribute
      // added to that table is read here without a change to this code.
      for (const auto& a : CUniverseCity::kIntAttributes) city.*a.member = Int(a.name);
      city.SetStartLocation = Int("SetStartLocation") != 0;
      for (const auto& a : CUniverseCity::kFloatAttributes) city.*a.member = Real(a.name);
      return;
    }
    case kUniCityLanguageData: {
      // Null only before the first city; after a city's end tag the target is still set, so late
      // children are accepted.
      if (!m_city.target) return;
      CCityLanguageData data;
      data.Language = Int("Language");
      data.SortOrder = Int("SortOrder");
      // Only 1 counts as true here, whereas SetStartLocation accepts any nonzero value: a 2 would
      // be false here and true there.
      data.IsValid = Int("IsValid") == 1;
      data.DisplayName = UniText(attrs, "DisplayName");
      data.Description = UniText(attrs, "Description");
      (void)m_city.target->AddLanguageData(data);
      return;
    }
    case kUniverse: {
      // The header is filled in place through the reference, so it needs no step at the end tag.
      CUniverseHeader& header = universe.GetHeader();
      header.ShortName = UniText(attrs, "ShortName");
      header.Timestamp = X::GetAttributeInt64(attrs, "Timestamp");
      header.PublicKey = NarrowText(attrs, "PublicKey", kNarrowTextLimit);
      for (const auto& a : CUniverseHeader::kIntAttributes) header.*a.member = Int(a.name);
      return;
    }
    case kUniLanguageData:
      // The values are matched to the record's fields by position, so their order here must follow
      // the declaration.
      universe.AddLanguageData(CUniverseLanguageData{Int("Language"), Int("DefaultCityId"),
                                                     UniText(attrs, "DisplayName"),
                                                     UniText(attrs, "WebViewStartupURL")});
      return;
    // The notice is opened in the universe, not in this reader, and the language elements that
    // follow are passed there too.
    case kUniBrowserUpgrade:
      (void)universe.BeginBrowserUpgrade(Int("MinVersion"), Int("MaxVersion"), Int("IsMandated"));
      return;
    case kUniBrowserUpgradeLanguageData:
      (void)universe.AddBrowserUpgradeLanguageData(
          CBrowserUpgradeLanguageData{Int("Language"), UniText(attrs, "Message"), UniText(attrs, "URL")});
      return;
    case kUniLanguageDefinition:
      m_definition.Begin();
      m_definition.target->LanguageId = Int("LanguageId");
      m_definition.target->Code = NarrowText(attrs, "Code", kNarrowTextLimit);
      return;
    case kUniLanguageVersion:
      // A version that comes before any definition is dropped, as there is nothing to attach it
      // to.
      if (m_definition.target)
        (void)m_definition.target->AddVersion(CLanguageVersion{Int("Language"), UniText(attrs, "Name"), false});
      return;
    case kUniCityStat:
      if (m_city.target) m_city.target->AddObjectType(Int("ObjectType"));
      return;
    case kUniCityFolder: {
      CCityFolder folder;
      folder.Name = UniText(attrs, "Name");
      folder.FolderId = Int("FolderId");
      folder.ParentFolderId = Int("ParentFolderId");
      folder.IsAdult = Int("IsAdult") == 1;
      // Unlike a city, a folder is handed over at its start tag with all its attributes read; the
      // end tag only closes it.
      universe.BeginCityFolder(folder);
      return;
    }
    case kUniCityFolderLanguageData: {
      CCityFolderLanguageData data;
      data.Language = Int("Language");
      data.SortOrder = Int("SortOrder");
      data.IsSeparator = Int("IsSeparator") != 0;
      data.Description = UniText(attrs, "Description");
      data.DisplayName = UniText(attrs, "DisplayName");
      (void)universe.AddCityFolderLanguageData(data);
      return;
    }
    case kUniCityEntry:
      // The new entry becomes the target of the language elements below and reaches the universe
      // at its end tag.
      m_entry.Begin();
      m_entry.target->CityId = Int("CityId");
      return;
    case kUniCityEntryLanguageData:
      if (m_entry.target)
        (void)m_entry.target->AddLanguageData(
            CCityEntryLanguageData{Int("Language"), Int("SortOrder"), Int("IsSeparator") != 0});
      return;
    case kUniDriverCheck: {
      // The rule is held by a plain owning pointer instead of a Current, so a new start tag
      // discards one that was not handed over.
      m_driverRule = std::make_unique<CDriverRule>();
      CDriverRule& rule = *m_driverRule;
      rule.SetManufacturer(UniText(attrs, "Manufacturer").GetString());
      rule.SetName(UniText(attrs, "Name").GetString());
      rule.SetDriverVersion(UniText(attrs, "DriverVersion").GetString());
      rule.SetDeviceID(UniText(attrs, "DeviceID").GetString());
      rule.SetChipsetDriver(UniText(attrs, "ChipsetDriver").GetString());
      rule.SetOS(Int("OS"));
      rule.SetExitOnStart(Int("ExitOnStart") != 0);
      rule.SetExitOnInvalidate(Int("ExitOnInvalidate") != 0);
      rule.SetNoEnvironment(Int("NoEnvironment") != 0);
      rule.SetDisableAntiAliasing(Int("DisableAntiAliasing") != 0);
      rule.SetSafeFonts(Int("SafeFonts") != 0);
      return;
    }
    case kUniDriverCheckLanguageData:
      // The pointer is null again after the rule's end tag, so a message written later is dropped,
      // unlike a late child of a city.
      if (m_driverRule) m_driverRule->AddMessage(Int("Language"), UniText(attrs, "Message"), UniText(attrs, "URL"));
      return;
    case kUniParams:
      // Opens a named set; the parameters that follow carry no set name, and EndUniverseParams
      // closes it at the end tag.
      universe.BeginUniverseParams(UniText(attrs, "Name").GetString());
      return;
    case kUniParam:
      universe.AddUniverseParam(UniText(attrs, "Name").GetString(), UniText(attrs, "Value").GetString());
      return;
    case kUniQuadOverride:
      universe.AddQuadOverride(UniText(attrs, "Domain").GetString(), Int("Flags"));
      return;
    default:
      return;
  }
}

void CUniverseDocumentReader::EndElement(int code) {
  CUniverse& universe = *CUniverse::GetInstance();
  switch (code) {
    case kUniCity:
      // AddCity's result decides what happens next: a stored record becomes the target and the
      // reader's copy is released, while null leaves that copy as the target. With nothing being
      // read, a stray end tag does nothing.
      if (m_city.reading) m_city.Filed(universe.AddCity(*m_city.reading));
      return;
    case kUniLanguageDefinition:
      if (m_definition.reading) m_definition.Filed(universe.AddLanguageDefinition(*m_definition.reading));
      return;
    case kUniCityFolder:
      universe.EndCityFolder();
      return;
    case kUniCityEntry:
      if (m_entry.reading) m_entry.Filed(universe.AddCityEntry(*m_entry.reading));
      return;
    case kUniDriverCheck:
      if (m_driverRule) universe.AddDriverRule(std::move(m_driverRule));
      // Leaves the pointer null whether or not the call above took the rule over.
      m_driverRule.reset();
      return;
    case kUniParams:
      universe.EndUniverseParams();
      return;
    // Elements stored completely at their start tag need nothing here.
    default:
      return;
  }
}
