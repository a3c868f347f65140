// CUniverse: the configuration the universe server supplies (client versions, languages,
// cities and their limits, the city menu's folders, graphics-driver rules, quad overrides, the
// named parameter sets and the search rules), held for the life of the program.
//
// The universe reader fills it element by element through the "filling" operations below; the
// main controller empties it with Clear and ClearFlagsAndDriverRules before a new document.
// Clear keeps the parameter sets, the search rules and the quad overrides: a new document
// changes the parameters it names, its rules with a number already present are ignored, and
// its overrides follow those read before. Only the user-interface thread uses it; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/singleton.h"
#include "net/driver_rule.h"
#include "net/search_checker.h"
#include "net/universe_params.h"
#include "net/universe_records.h"
#include "platform/text/cstring.h"

// The avatar subsystem's keeper of the "AvatarEmotes" parameter set. It lives in a library above
// this one, so the universe owns it through this interface and gets it from the factory that
// subsystem registers at start-up, before the universe is first used.
class IUniverseAvatarEmotes {
public:
  virtual ~IUniverseAvatarEmotes() = default;
  virtual void SetParam(const wchar_t* name, const wchar_t* value) = 0;
};
using UniverseAvatarEmotesFactory = std::unique_ptr<IUniverseAvatarEmotes> (*)();

class CUniverse : public CTVekSingleton<CUniverse> {
public:
  // The client's own version, which a `BrowserUpgrade` window must hold to apply.
  static constexpr std::uint32_t kClientVersion = 391100;

  // The factory of the emote keeper; null leaves universes made afterwards without one.
  static void SetAvatarEmotesFactory(UniverseAvatarEmotesFactory factory);

  CUniverse();
  ~CUniverse() override;
  CUniverse(const CUniverse&) = delete;
  CUniverse& operator=(const CUniverse&) = delete;

  // Empties the header, the languages, the upgrade messages, the language definitions, the
  // cities, the folders and the top-level entries, and forgets an upgrade window of the
  // document being read.
  void Clear();
  // The start of a universe document: an upgrade window, open folders and an open parameter set
  // left by an earlier document (one that broke off) are forgotten; the records stay.
  void BeginDocument();
  void ClearFlagsAndDriverRules();
  void ClearDriverRules();

  // ---- filling (the universe reader) ----

  CUniverseHeader& GetHeader() { return m_header; }
  void AddLanguageData(const CUniverseLanguageData& data);
  // A `BrowserUpgrade` window: ignored once an earlier one of this document matched; otherwise
  // it goes into the header and matches when it holds kClientVersion (compared unsigned). Gives
  // whether this window matched.
  bool BeginBrowserUpgrade(std::int32_t minVersion, std::int32_t maxVersion, std::int32_t isMandated);
  // Appended only after a window matched (the later windows' messages too); false before.
  bool AddBrowserUpgradeLanguageData(const CBrowserUpgradeLanguageData& data);
  // The map insertions keep the first record of a key and give the stored record, null for a
  // later one of the same key.
  CLanguageDefinition* AddLanguageDefinition(const CLanguageDefinition& definition);
  CUniverseCity* AddCity(const CUniverseCity& city);
  // A folder goes into the folders map at once and becomes the innermost open folder until its
  // EndCityFolder. A folder whose id is taken stays open too, but what goes into it is dropped
  // with it.
  void BeginCityFolder(const CCityFolder& folder);
  void EndCityFolder();
  // Into the innermost open folder; false when none is open.
  bool AddCityFolderLanguageData(const CCityFolderLanguageData& data);
  // Into the innermost open folder's entries, or the top-level entries when none is open. Gives
  // the stored entry; null when the key was taken or the folder is one that is dropped (the
  // entry goes with it at its EndCityFolder).
  CCityEntry* AddCityEntry(const CCityEntry& entry);
  void AddDriverRule(std::unique_ptr<CDriverRule> rule);
  // A `UniverseParams` set by name ("Groups", any name holding "Search", "AvatarEmotes",
  // "ImageUpload", "General", "UrlLookup"; others are ignored), its `Param`s, and its end,
  // which also finishes a search rule it opened. A `Param` outside a set or with an empty value
  // changes nothing.
  void BeginUniverseParams(const wchar_t* name);
  void AddUniverseParam(const wchar_t* name, const wchar_t* value);
  void EndUniverseParams();
  void AddQuadOverride(const wchar_t* domain, std::int32_t flags);

  // ---- lookups ----

  // The Flags of the first override whose domain equals `domain` ignoring case, else those of
  // the last "*" override, else 0.
  std::int32_t GetQuadOverrideFlags(const wchar_t* domain) const;
  // The city's text in the language, when the city has valid data in it. Without a language,
  // the user's (the integer part of the setting "Language LCID").
  bool GetCityDescription(std::int32_t cityId, std::int32_t language, CString& out) const;
  bool GetCityDisplayName(std::int32_t cityId, std::int32_t language, CString& out) const;
  bool GetCityDescription(std::int32_t cityId, CString& out) const;
  bool GetCityDisplayName(std::int32_t cityId, CString& out) const;
  bool IsGatedCity(std::int32_t cityId) const;
  bool HasCity(std::int32_t cityId) const;

  // The action code (kDriverAction...) of the first rule, in document order, that concerns
  // this system and the adapter; kDriverActionNone, outputs untouched, when none does.
  std::int32_t CheckDriverRules(std::int32_t phase, const wchar_t* adapterCompatibility, const wchar_t* name,
                                const wchar_t* driverVersion, const wchar_t* pnpDeviceId, const wchar_t* infSection,
                                CString& message, CString& url) const;
  // The same for a given system code.
  std::int32_t CheckDriverRules(int osCode, std::int32_t phase, const wchar_t* adapterCompatibility,
                                const wchar_t* name, const wchar_t* driverVersion, const wchar_t* pnpDeviceId,
                                const wchar_t* infSection, CString& message, CString& url) const;

  const std::vector<std::unique_ptr<CDriverRule>>& GetDriverRules() const { return m_driverRules; }
  const std::vector<CQuadOverride>& GetQuadOverrides() const { return m_quadOverrides; }
  const std::vector<CUniverseLanguageData>& GetLanguages() const { return m_languages; }
  const std::vector<CBrowserUpgradeLanguageData>& GetBrowserUpgradeMessages() const { return m_upgradeMessages; }
  const std::map<std::int32_t, CLanguageDefinition>& GetLanguageDefinitions() const { return m_languageDefinitions; }
  // The definition of the language, null when the universe has none.
  CLanguageDefinition* FindLanguageDefinition(std::int32_t languageId) {
    const auto found = m_languageDefinitions.find(languageId);
    return found == m_languageDefinitions.end() ? nullptr : &found->second;
  }
  const std::map<std::int32_t, CUniverseCity>& GetCities() const { return m_cities; }
  const std::map<std::int32_t, CCityFolder>& GetCityFolders() const { return m_cityFolders; }
  const std::map<std::int32_t, CCityEntry>& GetCityEntries() const { return m_cityEntries; }

  Vekra::CGroupsParams& GetGroupsParams() { return m_groupsParams; }
  Vekra::CImageUploadUniParams& GetImageUploadParams() { return m_imageUploadParams; }
  // Null when no factory was registered.
  IUniverseAvatarEmotes* GetAvatarEmotesMgr() { return m_avatarEmotes.get(); }
  CSearchChecker& GetSearchChecker() { return m_searchChecker; }
  Vekra::CGeneralUniParams& GetGeneralParams() { return m_generalParams; }
  Vekra::CUrlLookupUniParams& GetUrlLookupParams() { return m_urlLookupParams; }

  // Set by the application shell once it has processed a newly arrived universe.
  bool IsUniverseChecked() const { return m_universeChecked; }
  void SetUniverseChecked(bool checked) { m_universeChecked = checked; }
  // Set by the city scene: a user at no quad then stands at quad 0.
  bool IsUniverseLevelPosition() const { return m_universeLevelPosition; }
  void SetUniverseLevelPosition(bool set) { m_universeLevelPosition = set; }

private:
  enum class ParamSet { None, Groups, Search, AvatarEmotes, ImageUpload, General, UrlLookup };
  struct OpenFolder {
    CCityFolder* folder;
    std::unique_ptr<CCityFolder> dropped;  // owns a folder whose id was taken
  };

  const CCityLanguageData* FindCityLanguage(std::int32_t cityId, std::int32_t language) const;

  std::vector<std::unique_ptr<CDriverRule>> m_driverRules;
  std::vector<CQuadOverride> m_quadOverrides;

  CUniverseHeader m_header;
  std::vector<CUniverseLanguageData> m_languages;
  std::vector<CBrowserUpgradeLanguageData> m_upgradeMessages;
  std::map<std::int32_t, CLanguageDefinition> m_languageDefinitions;
  std::map<std::int32_t, CUniverseCity> m_cities;
  std::map<std::int32_t, CCityFolder> m_cityFolders;
  std::map<std::int32_t, CCityEntry> m_cityEntries;

  Vekra::CGroupsParams m_groupsParams;
  Vekra::CImageUploadUniParams m_imageUploadParams;
  std::unique_ptr<IUniverseAvatarEmotes> m_avatarEmotes;
  CSearchChecker m_searchChecker;
  Vekra::CGeneralUniParams m_generalParams;
  Vekra::CUrlLookupUniParams m_urlLookupParams;

  bool m_universeChecked = false;
  bool m_universeLevelPosition = false;

  // The document being read.
  bool m_upgradeMatched = false;
  std::vector<OpenFolder> m_openFolders;
  ParamSet m_openSet = ParamSet::None;
};
