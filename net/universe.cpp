/*
 * Holds the cities, city folders, upgrade messages, parameter sets, driver rules and quad
 * overrides, and answers lookups on them. Filling follows the nesting of a document: BeginDocument
 * resets the position, Begin and End calls open and close folders and parameter sets, and the Add
 * calls in between go to whatever is open. Where records are kept by id, the first one stored
 * under a key wins and a later duplicate leaves it unchanged. Lookups fill their output arguments
 * only on success.
 */
#include "net/universe.h"

#include "core/hook_points.h"
#include "core/program_globals.h"
#include "core/settings.h"
#include "core/system_info.h"

// ---- attribute tables of the records ----

const CUniverseHeader::IntAttribute CUniverseHeader::kIntAttributes[7] = {
    {"CityRequestSummaryTimeout", &CUniverseHeader::CityRequestSummaryTimeout},
    {"CityRequestActivityTimeout", &CUniverseHeader::CityRequestActivityTimeout},
    {"CityRequestTotalTimeout", &CUniverseHeader::CityRequestTotalTimeout},
    {"CityRequestAttempts", &CUniverseHeader::CityRequestAttempts},
    {"FirstCityEntryDelay", &CUniverseHeader::FirstCityEntryDelay},
    {"ThumbnailProcessingSleep", &CUniverseHeader::ThumbnailProcessingSleep},
    {"ThumbnailProcessingPerSecond", &CUniverseHeader::ThumbnailProcessingPerSecond},
};

// The macro makes the text name and the member pointer from one token, so the two cannot drift
// apart.
#define VEK_CITY_INT_ROW(name) {#name, &CUniverseCity::name},
#define VEK_CITY_FLOAT_ROW(name) {#name, &CUniverseCity::name},
// The bounds are fixed: a longer list does not compile, but a shorter one leaves empty rows at the
// end, so change the number together with the list.
const CUniverseCity::IntAttribute CUniverseCity::kIntAttributes[56] = {VEK_UNIVERSE_CITY_INTS(VEK_CITY_INT_ROW)};
const CUniverseCity::FloatAttribute CUniverseCity::kFloatAttributes[40] = {
    VEK_UNIVERSE_CITY_FLOATS(VEK_CITY_FLOAT_ROW)};
#undef VEK_CITY_INT_ROW
#undef VEK_CITY_FLOAT_ROW

// ---- CUniverse ----

namespace {

// Shared by all CUniverse objects and read only in their constructor, so it must be set before the
// object that needs it is made.
UniverseAvatarEmotesFactory g_avatarEmotesFactory = nullptr;
const CHookPointDeclaration g_avatarEmotesHookPoint("universe: avatar emotes",
                                                    [] { return g_avatarEmotesFactory != nullptr; });

std::int32_t UserLanguage() {
  return static_cast<std::int32_t>(CVekSettings::GetInstance()->GetValue(VS_LanguageLCID));
}

// The map's record of the key when this one was stored, null when the key was taken.
template <typename Map, typename Record>
Record* Stored(Map& map, std::int32_t key, const Record& record) {
  // On a duplicate key emplace leaves the existing record untouched, and the null result tells the
  // caller that its data was not taken.
  const auto [it, stored] = map.emplace(key, record);
  return stored ? &it->second : nullptr;
}

}  // namespace

void CUniverse::SetAvatarEmotesFactory(UniverseAvatarEmotesFactory factory) { g_avatarEmotesFactory = factory; }

CUniverse::CUniverse() {
  // Without a factory no emotes object is made here, and AddUniverseParam then skips the avatar
  // emote parameters.
  if (g_avatarEmotesFactory) m_avatarEmotes = g_avatarEmotesFactory();
  Clear();
  ClearFlagsAndDriverRules();
}

CUniverse::~CUniverse() {
  ClearDriverRules();
  Clear();
}

// Leaves the driver rules alone; they have their own ClearDriverRules.
void CUniverse::Clear() {
  m_header = CUniverseHeader();
  m_languages.clear();
  m_upgradeMessages.clear();
  m_languageDefinitions.clear();
  m_cities.clear();
  m_cityFolders.clear();
  m_cityEntries.clear();
  m_upgradeMatched = false;
  // Open folders point into m_cityFolders, so they must not outlive the records cleared above.
  m_openFolders.clear();
  m_openSet = ParamSet::None;
}

void CUniverse::ClearFlagsAndDriverRules() {
  m_universeChecked = false;
  m_universeLevelPosition = false;
  ClearDriverRules();
}

void CUniverse::ClearDriverRules() { m_driverRules.clear(); }

// ---- filling ----

void CUniverse::AddLanguageData(const CUniverseLanguageData& data) { m_languages.push_back(data); }

// Each window tried overwrites the header until one matches. For client version 50, the window 10
// to 40 is written and returns false, 45 to 60 replaces it and returns true, and a third window
// returns false without touching the header. When none matches, the values of the last one remain.
bool CUniverse::BeginBrowserUpgrade(std::int32_t minVersion, std::int32_t maxVersion, std::int32_t isMandated) {
  // The first matching window's values stay; the messages of every later window still count.
  if (m_upgradeMatched) return false;
  m_header.MinVersion = minVersion;
  m_header.MaxVersion = maxVersion;
  m_header.IsMandated = isMandated;
  // Compared as unsigned numbers, a maximum of -1 becomes 4294967295 and so sets no upper limit.
  m_upgradeMatched = static_cast<std::uint32_t>(minVersion) <= kClientVersion &&
                     static_cast<std::uint32_t>(maxVersion) >= kClientVersion;
  return m_upgradeMatched;
}

// Messages are refused until a window has matched, so those of windows before the match are not
// kept.
bool CUniverse::AddBrowserUpgradeLanguageData(const CBrowserUpgradeLanguageData& data) {
  if (!m_upgradeMatched) return false;
  m_upgradeMessages.push_back(data);
  return true;
}

CLanguageDefinition* CUniverse::AddLanguageDefinition(const CLanguageDefinition& definition) {
  return Stored(m_languageDefinitions, definition.LanguageId, definition);
}

CUniverseCity* CUniverse::AddCity(const CUniverseCity& city) { return Stored(m_cities, city.CityId, city); }

// Records already stored stay, so a further document adds to them. The match is forgotten, which
// lets a window of the new document write the header again.
void CUniverse::BeginDocument() {
  m_upgradeMatched = false;
  m_openFolders.clear();
  EndUniverseParams();
}

void CUniverse::BeginCityFolder(const CCityFolder& folder) {
  const auto [it, stored] = m_cityFolders.emplace(folder.FolderId, folder);
  if (stored) {
    m_openFolders.push_back(OpenFolder{&it->second, nullptr});
  } else {
    // A folder whose id is taken is still opened, on a private copy. Its contents then land there
    // instead of in the outer folder, and its EndCityFolder pops the right level and destroys the
    // copy.
    auto dropped = std::make_unique<CCityFolder>(folder);
    CCityFolder* open = dropped.get();
    m_openFolders.push_back(OpenFolder{open, std::move(dropped)});
  }
}

void CUniverse::EndCityFolder() {
  // A surplus end is ignored.
  if (!m_openFolders.empty()) m_openFolders.pop_back();
}

bool CUniverse::AddCityFolderLanguageData(const CCityFolderLanguageData& data) {
  if (m_openFolders.empty()) return false;
  return m_openFolders.back().folder->LanguageData.emplace(data.Language, data).second;
}

CCityEntry* CUniverse::AddCityEntry(const CCityEntry& entry) {
  // An entry outside any folder goes to the top-level list. Keys are unique per list only, so a
  // city may appear in several folders.
  auto& entries = m_openFolders.empty() ? m_cityEntries : m_openFolders.back().folder->Entries;
  CCityEntry* stored = Stored(entries, entry.CityId, entry);
  // An entry in a dropped folder dies with the copy at EndCityFolder, so no pointer to it is
  // handed out.
  return m_openFolders.empty() || !m_openFolders.back().dropped ? stored : nullptr;
}

// The order of adding matters, because CheckDriverRules stops at the first match.
void CUniverse::AddDriverRule(std::unique_ptr<CDriverRule> rule) {
  if (rule) m_driverRules.push_back(std::move(rule));
}

void CUniverse::BeginUniverseParams(const wchar_t* name) {
  switch (FindParameterSetIndex(name)) {
    case kParameterSetGroups:
      m_openSet = ParamSet::Groups;
      return;
    case kParameterSetSearch: {
      // "Search2" is rule 2; letters left before the digits ("MySearch2") make rule 0.
      const CString text(name);
      CString number(text);
      number.Replace(L"Search", L"");
      m_searchChecker.BeginRule(Vekra::ReadParamNumber(number), text);
      m_openSet = ParamSet::Search;
      return;
    }
    case kParameterSetAvatarEmotes:
      m_openSet = ParamSet::AvatarEmotes;
      return;
    case kParameterSetImageUpload:
      m_openSet = ParamSet::ImageUpload;
      return;
    case kParameterSetGeneral:
      m_openSet = ParamSet::General;
      return;
    case kParameterSetUrlLookup:
      m_openSet = ParamSet::UrlLookup;
      return;
    default:
      // An unknown set name closes the previous set, so that its parameters are ignored rather
      // than added to the wrong set.
      m_openSet = ParamSet::None;
      return;
  }
}

void CUniverse::AddUniverseParam(const wchar_t* name, const wchar_t* value) {
  // An empty value is skipped for every set, so it cannot blank out an earlier one.
  if (!value || !*value) return;
  switch (m_openSet) {
    case ParamSet::None:
      return;
    case ParamSet::Groups:
      m_groupsParams.SetParam(name, value);
      return;
    case ParamSet::Search: {
      switch (FindSearchParameterIndex(name)) {
        case kSearchParameterStandardMessage:
          m_searchChecker.SetStandardMessage(value);
          return;
        case kSearchParameterStandardURL:
          m_searchChecker.SetStandardURL(value);
          return;
        case kSearchParameterSearch:
          m_searchChecker.AddSearchPhrases(value);
          return;
        case kSearchParameterIgnore:
          m_searchChecker.AddIgnorePhrases(value);
          return;
        case kSearchParameterIsAdult:
          m_searchChecker.SetIsAdult(Vekra::ReadParamNumber(value) != 0);
          return;
        default:
          return;
      }
    }
    case ParamSet::AvatarEmotes:
      if (m_avatarEmotes) m_avatarEmotes->SetParam(name, value);
      return;
    case ParamSet::ImageUpload:
      m_imageUploadParams.SetParamByName(name, value);
      return;
    case ParamSet::General:
      m_generalParams.SetParamByName(name, value);
      return;
    case ParamSet::UrlLookup:
      m_urlLookupParams.SetParam(name, value);
      return;
  }
}

void CUniverse::EndUniverseParams() {
  // Must be tested before the reset below, or the rule begun for a Search set would not be ended
  // here. With no set open the call has no effect.
  if (m_openSet == ParamSet::Search) m_searchChecker.EndRule();
  m_openSet = ParamSet::None;
}

void CUniverse::AddQuadOverride(const wchar_t* domain, std::int32_t flags) {
  m_quadOverrides.push_back(CQuadOverride{domain ? CString(domain) : CString(), flags});
}

// ---- lookups ----

std::int32_t CUniverse::GetQuadOverrideFlags(const wchar_t* domain) const {
  if (!domain) return 0;
  // An exact match, ignoring case, returns at once and beats the wildcard wherever that stands;
  // among wildcards the last one counts. With "*" 1, "a.com" 4 and "*" 2, asking for "A.COM" gives
  // 4 and "b.com" gives 2. With no match the result is 0.
  std::int32_t wildcard = 0;
  for (const CQuadOverride& entry : m_quadOverrides) {
    if (entry.Domain.CompareNoCase(domain) == 0) return entry.Flags;
    if (entry.Domain == L"*") wildcard = entry.Flags;
  }
  return wildcard;
}

const CCityLanguageData* CUniverse::FindCityLanguage(std::int32_t cityId, std::int32_t language) const {
  const auto city = m_cities.find(cityId);
  if (city == m_cities.end()) return nullptr;
  const auto data = city->second.LanguageData.find(language);
  // A text marked as not valid is treated like a missing one.
  if (data == city->second.LanguageData.end() || !data->second.IsValid) return nullptr;
  return &data->second;
}

bool CUniverse::GetCityDescription(std::int32_t cityId, std::int32_t language, CString& out) const {
  const CCityLanguageData* data = FindCityLanguage(cityId, language);
  if (!data) return false;
  out = data->Description;
  return true;
}

bool CUniverse::GetCityDisplayName(std::int32_t cityId, std::int32_t language, CString& out) const {
  const CCityLanguageData* data = FindCityLanguage(cityId, language);
  if (!data) return false;
  out = data->DisplayName;
  return true;
}

bool CUniverse::GetCityDescription(std::int32_t cityId, CString& out) const {
  return GetCityDescription(cityId, UserLanguage(), out);
}

bool CUniverse::GetCityDisplayName(std::int32_t cityId, CString& out) const {
  return GetCityDisplayName(cityId, UserLanguage(), out);
}

// An unknown city also gives false; HasCity tells the two cases apart.
bool CUniverse::IsGatedCity(std::int32_t cityId) const {
  const auto city = m_cities.find(cityId);
  return city != m_cities.end() && city->second.GatedType == 1;
}

bool CUniverse::HasCity(std::int32_t cityId) const { return m_cities.count(cityId) != 0; }

std::int32_t CUniverse::CheckDriverRules(std::int32_t phase, const wchar_t* adapterCompatibility, const wchar_t* name,
                                         const wchar_t* driverVersion, const wchar_t* pnpDeviceId,
                                         const wchar_t* infSection, CString& message, CString& url) const {
  // Uses the code of the running Windows; the other overload takes the code as an argument.
  return CheckDriverRules(GetWindowsVersionCode(), phase, adapterCompatibility, name, driverVersion, pnpDeviceId,
                          infSection, message, url);
}

std::int32_t CUniverse::CheckDriverRules(int osCode, std::int32_t phase, const wchar_t* adapterCompatibility,
                                         const wchar_t* name, const wchar_t* driverVersion,
                                         const wchar_t* pnpDeviceId, const wchar_t* infSection, CString& message,
                                         CString& url) const {
  // The first matching rule decides, even if its action for this phase is none; later rules are
  // not asked.
  for (const auto& rule : m_driverRules)
    if (rule->Matches(osCode, adapterCompatibility, name, driverVersion, pnpDeviceId, infSection))
      return rule->GetAction(phase, message, url);
  return kDriverActionNone;
}
