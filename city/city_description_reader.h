// The element step of documents read with the city table: the city description's header and
// city data, streets, window categories, quads with their corners, texts and categories, skins,
// the path network, landmarks, the tour and the texture slots of 3D objects. Elements act on
// what the elements before them selected (the current quad, street, category, path node, object).
#pragma once

#include <cstdint>

#include <xercesc/sax2/Attributes.hpp>

class CCity;
class CReplyDocumentReader;
struct CObject3DInfo;

// Integer attributes of these documents: leading blanks, a sign, then digits accumulated modulo
// 2^32, so the signed and unsigned forms of a colour are the same value. Missing or no digits: 0.
std::int32_t ReadWrappingInt(const xercesc::Attributes& attrs, const char* name);

class CCityDescriptionReader {
public:
  // Corner elements act only after a Location (and before the next BaseLocation).
  enum class ECornerMode { None, Location, BaseLocation };

  // One element with its city-table code; `model` may be null (a file read without a city).
  void Element(CCity* model, CReplyDocumentReader* replies, int code, const xercesc::Attributes& attrs);

  static ECornerMode& CornerMode();

private:
  int m_currentQuadId = 0;
  int m_currentSkinId = 0;
  int m_currentStreetId = 0;
  int m_currentWindowCategoryId = 0;
  int m_currentPathNodeId = 0;
  int m_windowCatSlot = 0;
  CObject3DInfo* m_currentObject = nullptr;
};
