#include "city/city_description_reader.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "city/city.h"
#include "city/reply_documents.h"
#include "core/settings.h"
#include "core/xml_handler.h"

namespace {

using X = CXMLHandlerXerces;

CString Text(const xercesc::Attributes& attrs, const char* name) {
  CString value;
  (void)X::GetAttributeString(attrs, name, &value);
  return value;
}
float Real(const xercesc::Attributes& attrs, const char* name) {
  return static_cast<float>(X::GetAttributeDouble(attrs, name));
}
float OptionalReal(const xercesc::Attributes& attrs, const char* name, float absent) {
  float value = absent;
  return X::GetAttributeFloat(attrs, name, &value) ? value : absent;
}
bool Present(const xercesc::Attributes& attrs, const char* name) {
  return !X::GetAttributeText(attrs, name).empty();
}
float Setting(int index) { return CVekSettings::GetInstance()->GetValue(index); }

// Elements of the city table.
enum : int {
  kCity = 0, kCityData = 1, kCityLanguageData = 2, kStreet = 3, kStreetLanguageData = 4, kWindowCategory = 5,
  kWindowCategoryLanguageData = 6, kTransportMap = 7, kDeleteQuad = 10, kQuadLanguageData = 12,
  kWindowLanguageData = 16, kWindowCat = 22, kLocation = 23, kTopLeft = 24, kTopRight = 25, kBottomRight = 26,
  kBottomLeft = 27, kNormal = 28, kSkin = 36, kQuadSkin = 38, kPathNode = 40, kPathNodeQuad = 41,
  kPathNodeWall = 42, kPathNodeConnection = 44, kBaseLocation = 47, kLandmark = 57, kTour = 58, kTourQuad = 59,
  kQuadLocation = 75, kContentList = 76, kLocationList = 78, kTextureResource = 86,
};

constexpr int kMaxWindowCats = 4;

}  // namespace

std::int32_t ReadWrappingInt(const xercesc::Attributes& attrs, const char* name) {
  const std::string text = X::GetAttributeText(attrs, name);
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

CCityDescriptionReader::ECornerMode& CCityDescriptionReader::CornerMode() {
  static ECornerMode mode = ECornerMode::None;
  return mode;
}

void CCityDescriptionReader::Element(CCity* model, CReplyDocumentReader* replies, int code,
                                     const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  // Elements that write the model do nothing without one; quad elements need a current quad.
  if (!model) return;
  CCityQuad* quad = model->GetCurrentQuad();
  CCityData& d = model->Data();
  switch (code) {
    case kCity:
      d.rootCityId = Int("CityId");
      d.version = Int("Version");
      d.rootLanguage = Int("Language");
      d.rootTimestamp = X::GetAttributeInt64(attrs, "Timestamp");
      return;
    case kCityData: {
      d.arrivalPreference = Int("ArrivalPreference");
      d.cityRefresh = Int("CityRefresh");
      d.universeRefresh = Int("UniverseRefresh");
      d.statsFlags = Int("StatsFlags");
      d.leafListId = Int("LeafListId");
      d.parentCityId = Int("ParentCityId");
      d.cityId = Int("CityId");
      d.parentArrivalPreference = Int("ParentArrivalPreference");
      d.parentQuadId = Int("ParentQuadId");
      d.defaultQuadId = Int("DefaultQuadId");
      d.arriveAtNonDefaultGateway = Int("ArriveAtNonDefaultGateway") != 0;
      d.arrivalPreferenceMandated = Int("ArrivalPreferenceMandated") != 0;
      d.timestamp = X::GetAttributeInt64(attrs, "Timestamp");
      int* const ints[] = {&d.status, &d.cityType, &d.gatedType, &d.checkpointInterval, &d.maxDeltaCount,
                           &d.maxDeltaAge, &d.maxCategories, &d.maxExtraCategories, &d.maxWindowCategories,
                           &d.maxQuads, &d.maxExtraQuads, &d.maxWindows, &d.maxExtraWindows, &d.maxSignages,
                           &d.maxExtraSignages, &d.maxSceneries, &d.maxExtraSceneries, &d.maxGateways,
                           &d.maxExtraGateways, &d.maxGatewayTargets, &d.maxLiveQuads, &d.maxExtraLiveQuads,
                           &d.maxExtraSkins, &d.maxLandmarks, &d.minMapLabels, &d.maxMapLabels, &d.changeLog};
      const char* const intNames[] = {"Status", "CityType", "GatedType", "CheckpointInterval", "MaxDeltaCount",
                                      "MaxDeltaAge", "MaxCategories", "MaxExtraCategories", "MaxWindowCategories",
                                      "MaxQuads", "MaxExtraQuads", "MaxWindows", "MaxExtraWindows", "MaxSignages",
                                      "MaxExtraSignages", "MaxSceneries", "MaxExtraSceneries", "MaxGateways",
                                      "MaxExtraGateways", "MaxGatewayTargets", "MaxLiveQuads", "MaxExtraLiveQuads",
                                      "MaxExtraSkins", "MaxLandmarks", "MinMapLabels", "MaxMapLabels", "ChangeLog"};
      for (std::size_t i = 0; i < std::size(ints); ++i) *ints[i] = Int(intNames[i]);
      d.minHorizontalSeparation = Real(attrs, "MinHorizontalSeparation");
      int* const skinInts[] = {&d.minSkinWidth, &d.maxSkinWidth, &d.defaultSkinWidth, &d.minSkinHeight,
                               &d.maxSkinHeight, &d.defaultSkinHeight, &d.layoutTimeout, &d.layoutMaxTimeout,
                               &d.defaultJpegQuality, &d.skinTimeout, &d.mipMapLevel, &d.minSkinInterval};
      const char* const skinNames[] = {"MinSkinWidth", "MaxSkinWidth", "DefaultSkinWidth", "MinSkinHeight",
                                       "MaxSkinHeight", "DefaultSkinHeight", "LayoutTimeout", "LayoutMaxTimeout",
                                       "DefaultJPEGQuality", "SkinTimeout", "MipMapLevel", "MinSkinInterval"};
      for (std::size_t i = 0; i < std::size(skinInts); ++i) *skinInts[i] = Int(skinNames[i]);
      float* const reals[] = {&d.minPixelVariationLarge, &d.maxPixelVariationLarge, &d.defaultPixelVariationLarge,
                              &d.minPixelVariationThumb, &d.maxPixelVariationThumb, &d.defaultPixelVariationThumb,
                              &d.minLeafX, &d.minLeafZ, &d.maxLeafX, &d.maxLeafZ, &d.districtOffsetX,
                              &d.districtOffsetZ, &d.districtSize, &d.districtOverlap, &d.generateTimeout};
      const char* const realNames[] = {"MinPixelVariationLarge", "MaxPixelVariationLarge",
                                       "DefaultPixelVariationLarge", "MinPixelVariationThumb",
                                       "MaxPixelVariationThumb", "DefaultPixelVariationThumb", "MinLeafX", "MinLeafZ",
                                       "MaxLeafX", "MaxLeafZ", "DistrictOffsetX", "DistrictOffsetZ", "DistrictSize",
                                       "DistrictOverlap", "GenerateTimeout"};
      for (std::size_t i = 0; i < std::size(reals); ++i) *reals[i] = Real(attrs, realNames[i]);
      d.nearClippingPlane = OptionalReal(attrs, "NearClippingPlane", 0.1f);
      d.farClippingPlane = OptionalReal(attrs, "FarClippingPlane", Setting(VS_FarPlane));
      d.farClippingPlaneOverride = OptionalReal(attrs, "FarClippingPlaneOverride", 0);
      d.fogStartDistance = OptionalReal(attrs, "FogStartDistance", Setting(VS_FogStart));
      d.fogEndDistance = OptionalReal(attrs, "FogEndDistance", Setting(VS_FogEnd));
      d.fogDensity = OptionalReal(attrs, "FogDensity", 1.0f);
      d.fogRgb = Present(attrs, "FogRGB") ? static_cast<std::uint32_t>(Int("FogRGB")) : 0xFF000000u;
      d.floorRgb = Present(attrs, "FloorRGB") ? static_cast<std::uint32_t>(Int("FloorRGB")) : 0xFFCDCDCDu;
      d.distanceOffQuads = OptionalReal(attrs, "DistanceOffQuads", 0.2f);
      d.timeInFocusBeforeGoingLive = Real(attrs, "TimeInFocusBeforeGoingLive");
      (void)X::GetAttributeString(attrs, "ShortName", &d.shortName);
      return;
    }
    case kCityLanguageData:
      model->SetLanguageText(Int("Language"), Text(attrs, "DisplayName"), Text(attrs, "Disclaimer"),
                             Text(attrs, "WebViewRedirectURL"));
      return;
    case kTransportMap:
      (void)X::GetAttributeString(attrs, "ShortName", &d.transportMapShortName);
      return;
    case kStreet: {
      CCityStreet street;
      street.streetId = Int("StreetId");
      street.changeLog = Int("ChangeLog");
      street.shortName = Text(attrs, "ShortName");
      street.isNew = Int("IsNew") == 1;
      model->SetStreet(street);
      m_currentStreetId = street.streetId;
      return;
    }
    case kStreetLanguageData:
      model->SetStreetDisplayName(m_currentStreetId, Text(attrs, "DisplayName"));
      return;
    case kWindowCategory: {
      CWindowCategory category;
      category.id = static_cast<BYTE>(Int("WindowCategoryId"));
      category.changeLog = Int("ChangeLog");
      category.shortName = Text(attrs, "ShortName");
      category.isNew = Int("IsNew") == 1;
      model->SetWindowCategory(category);
      m_currentWindowCategoryId = category.id;
      return;
    }
    case kWindowCategoryLanguageData:
      model->SetWindowCategoryText(static_cast<BYTE>(m_currentWindowCategoryId), Text(attrs, "DisplayName"),
                                   Int("SortOrder"), static_cast<std::uint32_t>(Int("RGB")));
      return;
    case kDeleteQuad:
      model->RemoveQuad(Int("Id"));
      return;
    case kQuadLocation:
      m_currentQuadId = Int("QuadId");
      m_windowCatSlot = 0;
      model->GetOrCreateQuad(m_currentQuadId);
      return;
    case kLocation:
      CornerMode() = ECornerMode::Location;
      return;
    case kBaseLocation:
      CornerMode() = ECornerMode::BaseLocation;
      return;
    case kTopLeft:
    case kTopRight:
    case kBottomRight:
    case kBottomLeft:
    case kNormal: {
      if (CornerMode() != ECornerMode::Location || !quad) return;
      const float x = Real(attrs, "x"), y = Real(attrs, "y"), z = Real(attrs, "z");
      switch (code) {
        case kTopLeft: model->SetQuadTopLeft(x, y, z); break;
        case kTopRight: model->SetQuadTopRight(x, y, z); break;
        case kBottomRight: model->SetQuadBottomRight(x, y, z); break;
        case kBottomLeft: model->SetQuadBottomLeft(x, y, z); break;
        default: model->SetQuadNormal(x, y, z); break;
      }
      return;
    }
    case kQuadLanguageData: {
      if (!quad) return;
      m_currentSkinId = Int("SkinId");
      model->SetQuadPriorities(static_cast<BYTE>(Int("UpdatePriority")), static_cast<BYTE>(Int("MapPriority")),
                               static_cast<BYTE>(Int("LivePriority")));
      model->SetQuadSkin(m_currentSkinId);
      model->SetQuadTextureId(static_cast<std::uint16_t>(Int("TextureId")));
      model->SetQuadDisplayName(Text(attrs, "DisplayName"));
      model->SetQuadStreetAddress(Text(attrs, "StreetAddress"));
      model->SetQuadDescription(Text(attrs, "Description"));
      model->SetQuadTextureWindow(Real(attrs, "TUX"), Real(attrs, "TUY"), Real(attrs, "TVX"), Real(attrs, "TVY"));
      model->SetQuadLanguage(Int("Language"));
      model->SetQuadThumbnailSent(Int("ThumbnailSent") != 0);
      model->SetQuadTextPlacement(Real(attrs, "TextX"), Real(attrs, "TextY"), static_cast<BYTE>(Int("TextType")));
      model->SetQuadRefreshOnReturn(Int("RefreshOnReturn") == 1);
      return;
    }
    case kWindowLanguageData:
      if (quad) model->SetQuadUrl(Text(attrs, "URL"));
      return;
    case kWindowCat:
      // A quad has four category ids; further ones are dropped.
      if (!quad || m_windowCatSlot >= kMaxWindowCats) return;
      model->AddQuadCategory(std::min(m_windowCatSlot, 3), static_cast<BYTE>(Int("WindowCategoryId")),
                             Int("SortOrder"));
      ++m_windowCatSlot;
      return;
    case kSkin:
      m_currentSkinId = Int("SkinId");
      model->SetSkin(m_currentSkinId, Text(attrs, "URL"), X::GetAttributeInt64(attrs, "Timestamp"), Int("Width"),
                     Int("Height"), Int("IsNew") == 1, Int("JPEGQuality"), Real(attrs, "MinPixelVariationLarge"),
                     Real(attrs, "MinPixelVariationThumb"), Int("IsIndented"), Int("ContentWidth"),
                     Int("ContentHeight"), Int("LayoutTimeout"), Int("LayoutMaxTimeout"));
      return;
    case kQuadSkin:
      m_currentQuadId = Int("Id");
      model->SetQuadSkin(m_currentQuadId, m_currentSkinId);
      return;
    case kPathNode:
      m_currentPathNodeId = Int("Id");
      model->AddPathNode(m_currentPathNodeId);
      // The vocabulary names the position PosX and PosZ; the reader asks for x and z first.
      model->SetPathNodePosition(Present(attrs, "x") ? Real(attrs, "x") : Real(attrs, "PosX"),
                                 Present(attrs, "z") ? Real(attrs, "z") : Real(attrs, "PosZ"));
      model->SetPathNodeFlags(static_cast<std::uint32_t>(Int("Flags")));
      return;
    case kPathNodeQuad:
      model->AddPathNodeLink(m_currentPathNodeId, Int("QuadId"));
      return;
    case kPathNodeWall:
      model->AddPathNodeLink(m_currentPathNodeId, Int("WallId"));
      return;
    case kPathNodeConnection: {
      CPathConnection connection;
      connection.startId = Int("StartId");
      connection.endId = Int("EndId");
      connection.x1 = Real(attrs, "x1");
      connection.z1 = Real(attrs, "z1");
      connection.x2 = Real(attrs, "x2");
      connection.z2 = Real(attrs, "z2");
      connection.flags = static_cast<std::uint32_t>(Int("Flags"));
      connection.distance = Real(attrs, "Distance");
      model->AddPathConnection(connection);
      return;
    }
    case kLandmark:
      model->AddLandmark(Int("SortOrder"), CCityLandmark{Int("QuadId"), Text(attrs, "DisplayName")});
      return;
    case kTour:
      model->SetTour(Text(attrs, "DisplayName"), Real(attrs, "DelayTime"));
      return;
    case kTourQuad:
      model->AddTourQuad(Int("SortOrder"), Int("QuadId"));
      return;
    case kContentList:
      if (replies) replies->contentListTimestamp = X::GetAttributeInt64(attrs, "Timestamp");
      return;
    case kLocationList:
      if (replies) replies->locationListTimestamp = X::GetAttributeInt64(attrs, "Timestamp");
      return;
    case CityXmlCode::kObject3D:
      m_currentObject = replies ? replies->Object3DElement(attrs, false) : nullptr;
      return;
    case kTextureResource: {
      if (!m_currentObject) return;
      const int index = static_cast<BYTE>(Int("TextureResourceIndex"));
      if (index >= 8) return;
      m_currentObject->textureResources[index] = Int("TextureResourceID");
      return;
    }
    default:
      return;
  }
}
