// The element step of documents read with the city table: the city description with its
// layout, streets, window categories, buildings, quads, skins, path network, map labels,
// landmarks, tour, 3D objects and lights, and the My Places and history files, which share its
// vocabulary. Elements act on what the elements before them selected (the current quad, street,
// category, building, path node, object), so their order in a document matters.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "city/city.h"
#include "city/village.h"
#include "platform/text/cstring.h"

class C3DLight;
class CQuadArea;
class CReplyDocumentReader;
struct CObject3DInfo;

// One MyPlaceLabel element.
struct CMyPlaceLabelRecord {
  int sortOrder = 0;
  int cityId = 0;
  int flags = 0;
  int popularity = 0;
  CString displayName;
  CString url;
};

// What the reader hands to the My Places list and the history; the program installs them. An
// unset hook drops what it would carry.
struct CityDocumentHooks {
  void (*addMyPlaceLabel)(const CMyPlaceLabelRecord& label) = nullptr;
  // Type 1 a city (no URL), 2 a web address.
  void (*addHistoryItem)(std::uint32_t sortOrder, int type, const CString& url, int cityId,
                         const CString& displayName, bool isAdult) = nullptr;
  // A quad of the history item added last.
  void (*addHistoryQuad)(int quadId, std::uint32_t sortOrder, const CString& displayName,
                         const CString& tooltip) = nullptr;
};
void SetCityDocumentHooks(const CityDocumentHooks& hooks);

// Integer attributes of these documents: leading blanks, a sign, then digits accumulated modulo
// 2^32, so the signed and unsigned forms of a colour are the same value. Missing or no digits: 0.
std::int32_t ReadWrappingInt(const xercesc::Attributes& attrs, const char* name);

class CCityDescriptionReader {
public:
  // Corner elements act only after a Location (and before the next BaseLocation).
  enum class ECornerMode { None, Location, BaseLocation };

  // One element with its city-table code; `model` may be null (a file read without a city).
  void Element(CCity* model, CReplyDocumentReader* replies, int code, const xercesc::Attributes& attrs);

  // The end of an Area element: the media that follow belong to no area.
  void EndArea() { m_lastArea.reset(); }

  // The village document's own elements (Village, Content, Area, Media), with village-table codes.
  void VillageElement(int code, const xercesc::Attributes& attrs);
  // The end of a Content element: the areas that follow belong to no content.
  void EndContent();

  static ECornerMode& CornerMode();
  // The largest My Places sort order read so far, compared unsigned.
  static std::int32_t& MyPlacesMaxSortOrder();
  // The light a description marked as the city's global light (null for none).
  static boost::shared_ptr<C3DLight>& CityGlobalLight();

private:
  // The quad's sequence within its building: a given one stays, scenery gets 0, any other the
  // building's next number.
  void AssignBuildingSequence(CCity& model);
  // The scenery placement of a type-101 quad element (without width and height for a wall).
  void ReadSceneryPlacement(const xercesc::Attributes& attrs, bool withSize);
  void QuadContentElement(CCity& model, const xercesc::Attributes& attrs);
  void QuadElement(CCity& model, const xercesc::Attributes& attrs);
  // A new quad starts its category and gateway-target lists empty.
  void ResetQuadSlots();
  // The next slot of one of the current quad's lists; -1 without a quad or when the list is full.
  static int TakeQuadSlot(bool hasQuad, int& counter, int limit);
  void LayoutWallElement(CCity& model, const xercesc::Attributes& attrs);
  void LightElement(const xercesc::Attributes& attrs);
  void HistoryElement(int code, const xercesc::Attributes& attrs);
  void MyPlaceLabelElement(const xercesc::Attributes& attrs);

  int m_currentQuadId = 0;
  int m_currentQuadType = 0;
  int m_currentContentId = 0;
  int m_currentBuildingId = 0;
  int m_currentBuildingSequence = 0;
  std::uint32_t m_currentQuadFlags = 0;
  std::uint32_t m_currentRenderFlags = 0;
  std::uint32_t m_currentOverrideFlags = 0;
  int m_currentSkinId = 0;
  int m_currentTextureId = 0;
  int m_currentStreetId = 0;
  int m_currentWindowCategoryId = 0;
  int m_currentPathNodeId = 0;
  int m_windowCatSlot = 0;
  int m_gatewayTargetSlot = 0;
  CSceneryData m_scenery;
  CObject3DInfo* m_currentObject = nullptr;
  boost::shared_ptr<C3DLight> m_currentLight;
  boost::shared_ptr<CQuadArea> m_lastArea;
  // The village content being read; one the village does not keep is held here until its end.
  CVillageContent* m_currentContent = nullptr;
  std::unique_ptr<CVillageContent> m_unkeptContent;
};
