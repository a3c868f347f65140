// The records a universe document becomes: its header, languages, upgrade messages, language
// definitions, cities, city folders and entries, and quad overrides. Plain values; maps keep the
// first record of a key.
#pragma once

#include <cstdint>
#include <map>

#include "platform/text/cstring.h"

// The elements `Universe` and `BrowserUpgrade`.
struct CUniverseHeader {
  std::int32_t MinVersion = 0;
  std::int32_t MaxVersion = 0;
  std::int32_t IsMandated = 0;  // 1: the upgrade is mandatory
  std::int32_t CityRequestSummaryTimeout = 0;
  std::int32_t CityRequestActivityTimeout = 0;
  std::int32_t CityRequestTotalTimeout = 0;
  std::int32_t CityRequestAttempts = 0;
  std::int32_t FirstCityEntryDelay = 0;
  std::int32_t ThumbnailProcessingSleep = 0;
  std::int32_t ThumbnailProcessingPerSecond = 0;
  CString ShortName;
  CString PublicKey;
  std::int64_t Timestamp = 0;

  // The seven integer attributes of `Universe`, by name.
  struct IntAttribute {
    const char* name;
    std::int32_t CUniverseHeader::*member;
  };
  static const IntAttribute kIntAttributes[7];
};

struct CUniverseLanguageData {
  std::int32_t Language = 0;
  std::int32_t DefaultCityId = 0;
  CString DisplayName;
  CString WebViewStartupURL;
};

struct CBrowserUpgradeLanguageData {
  std::int32_t Language = 0;
  CString Message;
  CString URL;
};

struct CLanguageVersion {
  std::int32_t Language = 0;
  CString Name;
  // Set by the language availability from the saved languages.
  bool Available = false;
};

struct CLanguageDefinition {
  std::int32_t LanguageId = 0;
  CString Code;
  std::map<std::int32_t, CLanguageVersion> Versions;

  void Reset() { *this = CLanguageDefinition(); }
  // False when the language already has a version.
  bool AddVersion(const CLanguageVersion& version) { return Versions.emplace(version.Language, version).second; }
};

struct CCityLanguageData {
  std::int32_t Language = 0;
  std::int32_t SortOrder = 0;
  bool IsValid = false;  // the attribute's value is 1
  CString DisplayName;
  CString Description;
};

// The integer and float attributes of a `City` element; each is a member of that name.
#define VEK_UNIVERSE_CITY_INTS(X)                                                                                \
  X(CityId) X(BaseLanguage) X(Status) X(CityType) X(GatedType) X(SetMapCategories) X(SetClickThroughs)           \
  X(SetSendingURL) X(SetSendingFrame) X(SetReceivingURL) X(SetReceivingFrame) X(ParentCityId)                    \
  X(ParentArrivalPreference) X(ArrivalPreference) X(ParentQuadId) X(MaxCategories) X(MaxExtraCategories)         \
  X(MaxWindowCategories) X(MaxQuads) X(MaxExtraQuads) X(MaxWindows) X(MaxExtraWindows) X(MaxSignages)            \
  X(MaxExtraSignages) X(MaxSceneries) X(MaxExtraSceneries) X(MaxGateways) X(MaxExtraGateways)                    \
  X(MaxGatewayTargets) X(MaxLiveQuads) X(MaxExtraLiveQuads) X(MaxExtraSkins) X(MaxLandmarks) X(MinMapLabels)     \
  X(MaxMapLabels) X(MinSkinWidth) X(MaxSkinWidth) X(DefaultSkinWidth) X(MinSkinHeight) X(MaxSkinHeight)          \
  X(DefaultSkinHeight) X(MinCityRefresh) X(MaxCityRefresh) X(MinUniverseRefresh) X(MaxUniverseRefresh)           \
  X(MinDeltaQuantity) X(MaxDeltaQuantity) X(MinDeltaAge) X(MaxDeltaAge) X(MinCheckpointInterval)                 \
  X(MaxCheckpointInterval) X(MinMipMapLevel) X(MaxMipMapLevel) X(MinSkinInterval) X(MaxSkinInterval)             \
  X(CityEntryDelay)

#define VEK_UNIVERSE_CITY_FLOATS(X)                                                                              \
  X(MinWindowWidth) X(MaxWindowWidth) X(DefaultWindowWidth) X(MinWindowHeight) X(MaxWindowHeight)                \
  X(DefaultWindowHeight) X(MinSignageWidth) X(MaxSignageWidth) X(DefaultSignageWidth) X(MinSignageHeight)        \
  X(MaxSignageHeight) X(DefaultSignageHeight) X(MinSceneryWidth) X(MaxSceneryWidth) X(DefaultSceneryWidth)       \
  X(MinSceneryHeight) X(MaxSceneryHeight) X(DefaultSceneryHeight) X(MinGatewayWidth) X(MaxGatewayWidth)          \
  X(DefaultGatewayWidth) X(MinGatewayHeight) X(MaxGatewayHeight) X(DefaultGatewayHeight)                         \
  X(MinHorizontalSeparation) X(MinPixelVariationLarge) X(MaxPixelVariationLarge) X(MinPixelVariationThumb)       \
  X(MaxPixelVariationThumb) X(MaxLeafDiffX) X(MaxLeafDiffZ) X(MaxTours) X(MinTourQuads) X(MaxTourQuads)          \
  X(MinDistrictSize) X(MaxDistrictSize) X(MinDistrictOverlap) X(MaxDistrictOverlap)                              \
  X(CityEntryDelaySelectionDistance) X(CityEntryDelaySelectionRadius)

struct CUniverseCity {
#define VEK_CITY_INT_MEMBER(name) std::int32_t name = 0;
#define VEK_CITY_FLOAT_MEMBER(name) float name = 0.0f;
  VEK_UNIVERSE_CITY_INTS(VEK_CITY_INT_MEMBER)
  VEK_UNIVERSE_CITY_FLOATS(VEK_CITY_FLOAT_MEMBER)
#undef VEK_CITY_INT_MEMBER
#undef VEK_CITY_FLOAT_MEMBER
  bool SetStartLocation = false;  // the attribute's value is not 0
  CString ShortName;
  CString URL;
  CString PublicKey;
  std::map<std::int32_t, CCityLanguageData> LanguageData;
  std::map<std::int32_t, std::int32_t> ObjectTypes;  // used as a set

  void Reset() { *this = CUniverseCity(); }
  // False when the language already has data.
  bool AddLanguageData(const CCityLanguageData& data) { return LanguageData.emplace(data.Language, data).second; }
  void AddObjectType(std::int32_t type) { ObjectTypes.emplace(type, type); }

  // Every integer and float attribute by name, in the document's order, so that the reader
  // fills a city with one loop over each table.
  struct IntAttribute {
    const char* name;
    std::int32_t CUniverseCity::*member;
  };
  struct FloatAttribute {
    const char* name;
    float CUniverseCity::*member;
  };
  static const IntAttribute kIntAttributes[56];
  static const FloatAttribute kFloatAttributes[40];
};

struct CCityFolderLanguageData {
  std::int32_t Language = 0;
  std::int32_t SortOrder = 0;
  bool IsSeparator = false;
  CString DisplayName;
  CString Description;
};

struct CCityEntryLanguageData {
  std::int32_t Language = 0;
  std::int32_t SortOrder = 0;
  bool IsSeparator = false;
};

struct CCityEntry {
  std::int32_t CityId = 0;
  std::map<std::int32_t, CCityEntryLanguageData> LanguageData;

  void Reset() { *this = CCityEntry(); }
  bool AddLanguageData(const CCityEntryLanguageData& data) { return LanguageData.emplace(data.Language, data).second; }
};

struct CCityFolder {
  std::int32_t FolderId = 0;
  std::int32_t ParentFolderId = 0;
  bool IsAdult = false;  // the attribute's value is 1
  CString Name;
  std::map<std::int32_t, CCityFolderLanguageData> LanguageData;
  std::map<std::int32_t, CCityEntry> Entries;
};

struct CQuadOverride {
  CString Domain;
  std::int32_t Flags = 0;  // the city scene's business
};
