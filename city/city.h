// CCity: the in-memory description of one city. The city description reader fills it element by
// element on the XML parse thread while the user-interface thread waits for the parse; the build
// steps, the controller, the map view and the page generation read it afterwards. Nothing here
// takes a lock: the maps and the cursors belong to whichever thread holds the city at the time.
//
// The skin operations and the page URLs (city_skins.cpp) work on the process-wide skin table
// (city/skin_table.h), which other threads read under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/geometry.h"
#include "platform/text/cstring.h"

class CQuadArea;
class CSkinInfo;
class CVillage;
struct CUniverseCity;

// Skin flags.
inline constexpr std::uint32_t kSkinFlagImageArrived = 0x01;
inline constexpr std::uint32_t kSkinFlagInTexture = 0x02;
inline constexpr std::uint32_t kSkinFlagComplete = 0x08;
inline constexpr std::uint32_t kSkinFlagMarked = 0x10;
inline constexpr std::uint32_t kSkinFlagRefresh = 0x20;
inline constexpr std::uint32_t kSkinFlagInSlot = 0x400;
inline constexpr std::uint32_t kSkinFlagVillage = 0x1000;
inline constexpr std::uint32_t kSkinFlagForcedRefresh = 0x4000;
inline constexpr std::uint32_t kSkinFlagNotHttp = 0x10000;

// The pixel area of a loaded item's image buffer, which a skin's page image must fit at two
// bytes a pixel.
inline constexpr int kSkinImageBytes = 1048576;

// Skins marked (MarkSkin) while they had no image yet.
int GetMarkedSkinsWithoutImage();

// Quad kinds.
inline constexpr int kQuadKindWindow = 0;
inline constexpr int kQuadKindGateway = 1;
inline constexpr int kQuadKindScenery = 2;
inline constexpr int kQuadKindSignage = 3;
inline constexpr int kQuadKindCount = 4;

// Quad flags.
inline constexpr std::uint32_t kQuadFlagNew = 0x01;
inline constexpr std::uint32_t kQuadFlagThumbnailSent = 0x02;
inline constexpr std::uint32_t kQuadFlagNoBoundingBox = 0x04;
inline constexpr std::uint32_t kQuadFlagQuad = 0x10;
// The description's IsArrivalPoint: where a visitor arrives in the city.
inline constexpr std::uint32_t kQuadFlagArrivalPoint = 0x20;
inline constexpr std::uint32_t kQuadFlagRefreshOnReturn = 0x40;

inline constexpr int kQuadCategoryCount = 4;
inline constexpr int kGatewayTargetSlots = 12;

struct CGatewayData {
  BYTE directConnect = 0;
  BYTE isTube = 0;
  int sendingFrameId = 0;
  int receivingFrameId = 0;
  std::array<int, kGatewayTargetSlots> targets{};
  int afterTargets = 0;  // the word after the target keys, cleared when a quad is finished
};

struct CSceneryData {
  int id = 0;
  int type = 0;  // the enclosing quad's Type
  int renderLayer = 0;
  CVector3 centre;
  float rotationY = 0.0f;
  float rotationX = 0.0f;
  float rotationZ = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct CSignageData {
  int linkId = 0;
};

struct CCityQuad {
  int kind = kQuadKindWindow;
  CString streetAddress;
  CString displayName;
  CString shortName;
  CString description;
  CString url;
  CString sendingUrl;
  CString receivingUrl;
  CString label;
  CString contentText;  // the text a content change of the place gives the quad
  bool inService = false;
  int quadId = 0;
  int contentId = 0;
  int layoutOnly = 0;
  int streetId = 0;
  int streetOrder = 0;
  int changeLog = 0;
  std::uint32_t flags = 0;
  std::uint32_t renderFlags = 0;
  std::uint32_t overrideFlags = 0;
  int buildingId = 0;
  int buildingSequence = 0;
  int language = 0;
  int type = 0;
  int replacedQuadId = 0;
  int quadAreaId = 0;
  int skinId = 0;
  std::uint16_t textureId = 0;
  BYTE updatePriority = 0;
  BYTE mapPriority = 0;
  BYTE livePriority = 0;
  // Only the kind's record means anything; the others stay zero.
  CGatewayData gateway;
  CSceneryData scenery;
  CSignageData signage;
  float width = 0.0f;
  float height = 0.0f;
  CVector3 topLeft, topRight, bottomLeft, bottomRight, normal;
  float tux = 0.0f, tuy = 0.0f, tvx = 1.0f, tvy = 1.0f;
  float textX = 0.0f, textY = 0.0f;
  BYTE textType = 0;
  std::array<BYTE, kQuadCategoryCount> categories{};
  BYTE skinKnown = 0;
};

struct CCityStreet {
  int streetId = 0;
  int changeLog = 0;
  int layoutStreetId = 0;
  CString shortName;
  CString displayName;
  BYTE isNew = 0;
};

struct CWindowCategory {
  BYTE id = 0;
  CString shortName;
  CString displayName;
  int sortOrder = 0;
  std::uint32_t rgb = 0;
  int changeLog = 0;
  BYTE isNew = 0;
};

struct CGatewayTarget {
  int key = 0;  // the SortOrder attribute
  int targetCityId = 0;
  int targetQuadId = 0;
  int skinId = 0;
  CString displayName;
  CString url;
  CString shortName;
  BYTE isNew = 0;
  int target = 0;
};

struct CCityLanguageText {
  int language = 0;
  CString displayName;
  CString disclaimer;
  CString webViewRedirectUrl;
};

struct CCityBuilding {
  int buildingId = 0;
  CVector3 position;
  CVector3 rotation;
  CString shortName;
  CString displayName;
  int language = 0;
  std::uint32_t flags = 0;
  int changeLog = 0;
  BYTE isNew = 0;
};

struct CPathNode {
  int id = 0;
  float x = 0.0f;
  float z = 0.0f;
  std::uint32_t flags = 0;
  std::vector<int> links;  // wall and quad ids
};

struct CPathConnection {
  int serial = 0;
  int startId = 0;
  int endId = 0;
  float x1 = 0.0f, z1 = 0.0f, x2 = 0.0f, z2 = 0.0f;
  std::uint32_t flags = 0;
  float baseX1 = 0.0f, baseZ1 = 0.0f, baseX2 = 0.0f, baseZ2 = 0.0f;
  float distance = 0.0f;
};

struct CCityLandmark {
  int quadId = 0;
  CString displayName;
};

struct CCityMapLabel {
  int sortOrder = 0;
  int type = 0;
  std::uint32_t flags = 0;
  float centrePosX = 0.0f, centrePosY = 0.0f, width = 0.0f, height = 0.0f, rotation = 0.0f;
  int textureId = 0;
  int objectId = 0;
  int objectType = 0;
  std::uint32_t boxRgb = 0;
  CString displayName;
};

// The values of the City, CityData, CityLayout and TransportMap elements. Defaults are those of a
// reset city; the settings-backed distances are filled by the reset of the city (ResetCityData).
struct CCityData {
  // City
  int rootCityId = 0;
  int version = 0;
  int rootLanguage = 0;
  std::int64_t rootTimestamp = 0;
  // CityData
  int cityId = 0, parentCityId = 0, parentQuadId = 0, defaultQuadId = 0, leafListId = 0;
  int arrivalPreference = 2, parentArrivalPreference = 0;
  bool arriveAtNonDefaultGateway = false, arrivalPreferenceMandated = false;
  int cityRefresh = 0, universeRefresh = 0, statsFlags = 0, changeLog = 0, checkpointInterval = 0;
  int maxDeltaCount = 0, maxDeltaAge = 0;
  int status = 2, cityType = 2, gatedType = 2;
  std::int64_t timestamp = 0;
  int maxCategories = 0, maxExtraCategories = 0, maxWindowCategories = 0, maxQuads = 0, maxExtraQuads = 0;
  int maxWindows = 0, maxExtraWindows = 0, maxSignages = 0, maxExtraSignages = 0, maxSceneries = 0;
  int maxExtraSceneries = 0, maxGateways = 0, maxExtraGateways = 0, maxGatewayTargets = 0, maxLiveQuads = 0;
  int maxExtraLiveQuads = 0, maxExtraSkins = 0, maxLandmarks = 0, minMapLabels = 0, maxMapLabels = 0;
  int minSkinWidth = 0, maxSkinWidth = 0, defaultSkinWidth = 0, minSkinHeight = 0, maxSkinHeight = 0;
  int defaultSkinHeight = 0, defaultJpegQuality = 0, skinTimeout = 0, mipMapLevel = 0, minSkinInterval = 0;
  int layoutTimeout = 0, layoutMaxTimeout = 0;
  float minHorizontalSeparation = 0, minPixelVariationLarge = 0, maxPixelVariationLarge = 0;
  float defaultPixelVariationLarge = 0, minPixelVariationThumb = 0, maxPixelVariationThumb = 0;
  float defaultPixelVariationThumb = 0, minLeafX = 0, minLeafZ = 0, maxLeafX = 0, maxLeafZ = 0;
  float districtOffsetX = 0, districtOffsetZ = 0, districtSize = 0, districtOverlap = 0;
  float generateTimeout = 0, timeInFocusBeforeGoingLive = 0;
  float nearClippingPlane = 0.1f;
  float farClippingPlane = 0, fogStartDistance = 0, fogEndDistance = 0;
  float farClippingPlaneOverride = 0;
  float fogDensity = 1.0f;
  std::uint32_t fogRgb = 0xFF000000u, floorRgb = 0xFFCDCDCDu;
  float distanceOffQuads = 0.2f;
  CString shortName;
  // Layout
  int layoutHeaderId = 0;
  int layoutVersion = 0;
  int layoutXmlVersion = 0;
  // CityLayout
  int layoutId = 0;
  int welcomeScreenFlags = 0;
  // TransportMap
  CString transportMapShortName;
};

// The extents of one quad kind, squared while they are gathered and plain after validation.
struct CQuadKindExtents {
  float maxWidth = 0.0f;
  float maxHeight = 0.0f;
  float minWidth = 9999999.0f;
  float minHeight = 9999999.0f;
  int count = 0;
};

// The values a new city starts with before any description is read.
struct CCityStartValues {
  std::array<float, 7> distances{128.0f, 256.0f, 196.0f, 196.0f, 98.0f, 98.0f, 3.0f};
  int limit = 10000;
  bool flag = false;
  int mode = 1;
};

class CCity {
public:
  // Runs Reset (clear, not full) and sets the start values. The skin table is the process's and
  // is left as it is: whoever ends a city clears it with ClearAll (true).
  CCity();
  ~CCity();
  CCity(const CCity&) = delete;
  CCity& operator=(const CCity&) = delete;

  // ---- lifecycle ----
  // Zeroes the running counters, empties the local base text and `*cleared` (when given); with
  // `clear`, runs ClearAll (full).
  void Reset(bool full, bool clear, BYTE* cleared = nullptr);
  // Back to the empty city: every table, the city values and the URL parts; with `full` also
  // the skin table and the skin maps. The highest skin id is kept.
  void ClearAll(bool full);
  // Set to 1 by every ClearAll.
  static int& CityClearedValue();
  const CCityStartValues& StartValues() const { return m_startValues; }

  // ---- city-wide values ----
  CCityData& Data() { return m_data; }
  const CCityData& Data() const { return m_data; }
  void SetArrivalPreference(int value) { m_data.arrivalPreference = value; }
  void SetCityRefresh(int value) { m_data.cityRefresh = value; }
  void SetUniverseRefresh(int value) { m_data.universeRefresh = value; }
  void SetStatsFlags(int value) { m_data.statsFlags = value; }
  void SetLeafListId(int value) { m_data.leafListId = value; }
  void SetParentCityId(int value) { m_data.parentCityId = value; }
  void SetCityId(int value) { m_data.cityId = value; }
  void SetParentArrivalPreference(int value) { m_data.parentArrivalPreference = value; }
  void SetParentQuadId(int value) { m_data.parentQuadId = value; }
  void SetDefaultQuadId(int value) { m_data.defaultQuadId = value; }
  void SetArriveAtNonDefaultGateway(bool value) { m_data.arriveAtNonDefaultGateway = value; }
  void SetArrivalPreferenceMandated(bool value) { m_data.arrivalPreferenceMandated = value; }
  void SetTimestamp(std::int64_t value) { m_data.timestamp = value; }
  void GetWelcomeScreenFlags(bool& first, bool& second) const;
  // The quad whose welcome screen the city offers: its start quad while welcome flag bit 1 is
  // clear; otherwise 0, offered (true) only when bit 0 is clear and the universe has set its
  // level position.
  bool GetCurrentQuadId(int& id) const;
  // The city scene takes a newly arrived universe into use: from now on a user at no quad stands
  // at the universe level (GetCurrentQuadId). Static: the universe arrives before any city.
  static void TakeUniverse();

  // ---- quads ----
  // Finishes an open quad first; an existing quad becomes current as it is, a new one starts
  // with its label "W<id>: ".
  CCityQuad* GetOrCreateQuad(int quadId);
  CCityQuad* GetCurrentQuad() const { return m_current; }
  bool IsQuadOpen() const { return m_quadOpen; }
  // Sorts the open quad's categories into its category bytes (at most four kept).
  void FinishQuad();
  // The end of a LayoutWall: a quad outside a building takes its size from its corners.
  void ComputeQuadSize();

  void SetQuadStreetId(int value);
  void SetQuadContentId(int value);
  void SetQuadLayoutOnly(int value);
  void SetQuadChangeLog(int value);
  void SetQuadInService(bool value);
  void SetQuadStreetOrder(int value);
  void SetQuadTextureId(std::uint16_t value);
  void SetQuadPriorities(BYTE update, BYTE map, BYTE live);
  void SetQuadTextureWindow(float tux, float tuy, float tvx, float tvy);
  void SetQuadLanguage(int value);
  void SetQuadThumbnailSent(bool sent);
  void SetQuadTextPlacement(float x, float y, BYTE type);
  void SetQuadRefreshOnReturn(bool set);
  void SetQuadFlags(std::uint32_t value);
  void SetQuadRenderFlags(std::uint32_t value);
  void SetQuadOverrideFlags(std::uint32_t value);
  // The raw Type value; 1, 102, 101 and 2 also choose the kind.
  void SetQuadType(int type);
  void SetQuadReplacedQuadId(int value);
  void SetQuadBuildingSequence(int value);

  void SetQuadTopLeft(float x, float y, float z);
  void SetQuadTopRight(float x, float y, float z);
  void SetQuadBottomLeft(float x, float y, float z);
  void SetQuadBottomRight(float x, float y, float z);
  void SetQuadNormal(float x, float y, float z);

  // The display name changes only to a non-empty, different text; the label, description and
  // street address to any different text; the others always.
  void SetQuadDisplayName(const CString& text);
  void SetQuadLabel(const CString& text);
  void SetQuadStreetAddress(const CString& text);
  void SetQuadDescription(const CString& text);
  void SetQuadUrl(const CString& text);
  void SetQuadSendingUrl(const CString& text);
  void SetQuadReceivingUrl(const CString& text);
  void SetQuadShortName(const CString& text);

  void SetQuadSkin(int skinId);
  // The QuadSkin element: the quad by id, nothing for an unknown one.
  void SetQuadSkin(int quadId, int skinId);
  void AddQuadCategory(int position, int categoryId, int sortOrder);
  // A quad is listed once under its building, however often it is read.
  void LinkQuadToBuilding(int buildingId, CCityQuad* quad);
  void AddQuadToBuilding(int buildingId, int quadId) { LinkQuadToBuilding(buildingId, FindQuad(quadId)); }
  // A scenery quad that belongs to no building.
  void AddStandaloneScenery(int quadId);
  // The next sequence number of a quad in the building (1 for its first).
  int NextBuildingSequence(int buildingId) { return ++m_buildingSequences[buildingId]; }
  // An image-map area on the current quad; its manager is made with the quad's first area.
  // False (no area) without a current quad or when the shape is not a rectangle.
  bool AddAreaToCurrentQuad(const CString& href, const CString& alt, const CString& shape, const CString& coords,
                            const CString& type, int loop, int download, boost::shared_ptr<CQuadArea>& area);

  // Switch the current quad's kind and fill its record.
  void SetGateway(BYTE directConnect, BYTE isTube, int sendingFrameId, int receivingFrameId);
  void SetScenery(const CSceneryData& scenery);
  void SetSignage(int linkId);

  void SetStreet(const CCityStreet& street);
  void SetStreetDisplayName(int streetId, const CString& text);
  void SetWindowCategory(const CWindowCategory& category);
  void SetWindowCategoryText(BYTE id, const CString& displayName, int sortOrder, std::uint32_t rgb);
  // Slots from kGatewayTargetSlots on are not kept in the quad.
  void SetGatewayTarget(const CGatewayTarget& target, int slot);
  void RemoveQuad(int quadId);

  void AddPathNode(int id);
  void SetPathNodePosition(float x, float z);
  void SetPathNodeFlags(std::uint32_t flags);
  void AddPathConnection(CPathConnection connection);
  void AddPathNodeLink(int nodeId, int linkId);
  void SetLanguageText(int language, const CString& displayName, const CString& disclaimer, const CString& redirectUrl);
  // The first record of a building id stays.
  void SetBuilding(const CCityBuilding& building);
  // False for a building not read.
  bool SetBuildingText(int buildingId, const CString& displayName, int language);
  void SetTour(const CString& displayName, float delayTime);
  void AddTourQuad(int sortOrder, int quadId);
  void AddLandmark(int sortOrder, const CCityLandmark& landmark);
  // The first label of a sort order stays.
  void AddMapLabel(int sortOrder, const CCityMapLabel& label);

  // ---- queries ----
  CCityQuad* FindQuad(int quadId);
  bool FindQuad(int quadId, CCityQuad*& quad);
  CString GetCurrentPlaceName() const { return m_placeName; }
  int GetHighestCategoryId() const;
  bool FindNearestGateway(int& quadId, const CVector3& position);
  bool GetSkinQuads(int skinId, std::vector<CCityQuad*>& quads) const;
  int CountPathNodeLinks(int nodeId) const;
  // The language's disclaimer, null when it has none.
  const CString* GetLanguageText(int language) const;

  void ComputeTypeExtents();
  [[nodiscard]] bool ValidateAgainstUniverse();
  [[nodiscard]] bool ComputeBoundingBox();
  bool HasCompleteBuildingSequences() const;
  void RebuildSkinMaps();

  const std::map<int, std::unique_ptr<CCityQuad>>& GetQuads() const { return m_quads; }
  const std::map<int, CCityStreet>& GetStreets() const { return m_streets; }
  const std::map<BYTE, CWindowCategory>& GetWindowCategories() const { return m_categories; }
  // The category record of an id (null for none), and its removal.
  CWindowCategory* FindWindowCategory(BYTE id) {
    const auto it = m_categories.find(id);
    return it == m_categories.end() ? nullptr : &it->second;
  }
  void RemoveWindowCategory(BYTE id) { m_categories.erase(id); }
  const std::map<int, CGatewayTarget>& GetGatewayTargets() const { return m_gatewayTargets; }
  const std::map<int, CCityLanguageText>& GetLanguageTexts() const { return m_languageTexts; }
  const std::map<int, CCityBuilding>& GetBuildings() const { return m_buildings; }
  const std::multimap<int, CCityQuad*>& GetBuildingQuads() const { return m_buildingQuads; }
  const std::map<int, CPathNode>& GetPathNodes() const { return m_pathNodes; }
  const std::map<int, CPathConnection>& GetPathConnections() const { return m_pathConnections; }
  const std::multimap<int, int>& GetNodeConnections() const { return m_nodeConnections; }
  const std::map<int, int>& GetTourQuads() const { return m_tourQuads; }
  const CString& GetTourName() const { return m_tourName; }
  float GetTourDelay() const { return m_tourDelay; }
  const std::map<int, CCityLandmark>& GetLandmarks() const { return m_landmarks; }
  const std::map<int, CCityMapLabel>& GetMapLabels() const { return m_mapLabels; }
  const std::multimap<int, int>& GetSkinQuadIds() const { return m_skinQuadIds; }
  const std::multimap<int, CCityQuad*>& GetSkinQuadMap() const { return m_skinQuads; }
  const std::vector<int>& GetGatewayQuadIds() const { return m_gatewayQuadIds; }
  const std::vector<CCityQuad*>& GetSceneryWithoutBuilding() const { return m_sceneryWithoutBuilding; }
  const CQuadKindExtents& GetExtents(int kind) const { return m_extents[static_cast<std::size_t>(kind)]; }
  // Minima x, y, z then maxima x, y, z.
  const std::array<float, 6>& GetBoundingBox() const { return m_boundingBox; }
  int GetHighestSkinId() const { return m_highestSkinId; }

  // ---- skins and page URLs (city_skins.cpp) ----
  void SetSkin(int id, const CString& url, std::int64_t timestamp, int width, int height, bool isNew, int jpegQuality,
               float pixelVariationLarge, float pixelVariationThumb, int indented, int contentWidth,
               int contentHeight, int layoutTimeout, int layoutMaxTimeout);
  static int GetSkinJobId(int skinId);
  static void MarkSkin(int skinId);
  static void MarkSkinChanged(int skinId);
  static void SetSkinTimestamp(int skinId, std::int64_t timestamp);
  static void SetAllSkinTimestamps(std::int64_t timestamp);
  static void UpdateSkinHttpFlag(int skinId);
  static int FindSkinByContent(const CString& url, int contentWidth, int contentHeight, int indented);
  static void DecodeSkinUrls();
  static void ComputeSkinTextureSize(CSkinInfo* skin);
  static bool GetSkinTextureWindow(const CSkinInfo* skin, float& u0, float& v0, float& u1, float& v1,
                                   float targetWidth, float targetHeight);
  // Keeps a skin's page image inside the pixel area of a loaded item.
  static void LimitSkinArea(CSkinInfo& skin);

  void SetServerUrl(const CString& scheme, const CString& host, const CString& path, int port);
  void SetLocalBase(const CString& filePath, const CString& root);
  // Empty out-text when the URL may not be used (see city_skins.cpp).
  void MakeAbsoluteUrl(CString& url, bool localMode) const;
  void ApplyVillageContent(const CVillage& village, bool localMode, const CString& placeName,
                           const CString& secondName, const CString& localFilePath, const CString& localRoot,
                           const CString& scheme, const CString& host, const CString& path, int port);

  const CString& GetUrlScheme() const { return m_scheme; }
  const CString& GetUrlHostWithPort() const { return m_hostWithPort; }
  const CString& GetUrlHost() const { return m_host; }
  const CString& GetUrlPath() const { return m_path; }
  const CString& GetUrlDirectory() const { return m_directory; }
  const CString& GetUrlPort() const { return m_portText; }
  const CString& GetLocalBase() const { return m_localBase; }

protected:
  CCityData m_data;
  CString m_placeName;
  int m_highestSkinId = 0;

private:
  void SwitchKind(CCityQuad& quad, int kind);
  void RemoveSkinEntries(const CCityQuad* quad);
  void AssignSkin(CCityQuad& quad, int skinId);

  std::map<int, std::unique_ptr<CCityQuad>> m_quads;
  CCityQuad* m_cursor = nullptr;   // the last quad found
  CCityQuad* m_current = nullptr;  // the quad being read
  bool m_quadOpen = false;
  std::vector<std::pair<int, int>> m_pendingCategories;  // (sort key, category id)

  std::map<int, CCityStreet> m_streets;
  std::map<BYTE, CWindowCategory> m_categories;
  std::map<int, CGatewayTarget> m_gatewayTargets;
  std::multimap<int, int> m_skinQuadIds;
  std::multimap<int, CCityQuad*> m_skinQuads;
  std::vector<int> m_gatewayQuadIds;

  std::map<int, CCityLanguageText> m_languageTexts;
  std::map<int, CCityBuilding> m_buildings;
  std::multimap<int, CCityQuad*> m_buildingQuads;
  std::vector<CCityQuad*> m_sceneryWithoutBuilding;
  std::map<int, CPathNode> m_pathNodes;
  CPathNode* m_currentNode = nullptr;
  std::map<int, CPathConnection> m_pathConnections;
  int m_nextConnectionSerial = 1;
  std::multimap<int, int> m_nodeConnections;
  std::multimap<int, int> m_nodeLinks;
  CString m_tourName;
  float m_tourDelay = 0.0f;
  std::map<int, int> m_tourQuads;
  std::map<int, CCityLandmark> m_landmarks;
  std::map<int, CCityMapLabel> m_mapLabels;
  std::map<int, int> m_buildingSequences;  // building id to the last sequence number given

  std::array<CQuadKindExtents, kQuadKindCount> m_extents{};
  std::array<float, 6> m_boundingBox{};

  CCityStartValues m_startValues;

  // Page URL parts.
  CString m_scheme, m_hostWithPort, m_host, m_path, m_directory, m_portText, m_localBase;
};
