/*
 * Turns start tags of city and village XML into calls on the city model, the village singleton and
 * the document hooks. Element dispatches on a numeric element code, and VillageElement does the
 * same for the village table, handing media back to Element. State passes between tags through
 * members: a parent tag stores the current quad, building, street, skin, path node or object, and
 * the child tags that follow write to it, so document order matters. Scenery placement is gathered
 * by the quad tags and reaches the model later. The corner mode, the highest My Places sort order
 * and the hooks are shared by all readers.
 */
#include "city/city_description_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>

#include "city/city.h"
#include "city/city_xml_errors.h"
#include "city/quad_area_db.h"
#include "engine/light.h"
#include "city/reply_documents.h"
#include "city/village.h"
#include "core/area_records.h"
#include "core/color.h"
#include "core/settings.h"
#include "core/xml_handler.h"
#include "engine/managers.h"

namespace {

using X = CXMLHandlerXerces;

// The lookup's success result is dropped, so a caller sees only the string. Use Present or
// OptionalReal where absence has to lead to a different value.
CString Text(const xercesc::Attributes& attrs, const char* name) {
  CString value;
  (void)X::GetAttributeString(attrs, name, &value);
  return value;
}
float Real(const xercesc::Attributes& attrs, const char* name) {
  return static_cast<float>(X::GetAttributeDouble(attrs, name));
}
// The fallback is returned explicitly on failure, so the result does not depend on what the lookup
// leaves in value.
float OptionalReal(const xercesc::Attributes& attrs, const char* name, float absent) {
  float value = absent;
  return X::GetAttributeFloat(attrs, name, &value) ? value : absent;
}
// An attribute that exists but has empty text counts as absent.
bool Present(const xercesc::Attributes& attrs, const char* name) {
  return !X::GetAttributeText(attrs, name).empty();
}
float Setting(int index) { return CVekSettings::GetInstance()->GetValue(index); }

// Guards g_documentHooks, which may be replaced while a document is being read.
std::mutex g_documentHooksLock;
CityDocumentHooks g_documentHooks;

// Returns a copy so that the lock is released before a hook runs. Calling a hook under this
// non-recursive mutex would deadlock if the hook called SetCityDocumentHooks.
CityDocumentHooks DocumentHooks() {
  std::lock_guard<std::mutex> hold(g_documentHooksLock);
  return g_documentHooks;
}

// Elements of the city table.
enum : int {
  // The values are the codes passed to Element and must match the handler's element table. kArea
  // and kMedia also serve as case labels in VillageElement.
  kCity = 0, kCityData = 1, kCityLanguageData = 2, kStreet = 3, kStreetLanguageData = 4, kWindowCategory = 5,
  kWindowCategoryLanguageData = 6, kTransportMap = 7, kDeleteQuad = 10, kQuad = 11, kQuadLanguageData = 12,
  kArea = 13, kMedia = 14, kWindowLanguageData = 16, kSignage = 17, kScenery = 18, kGateway = 19,
  kGatewayTarget = 21, kWindowCat = 22, kLocation = 23, kTopLeft = 24, kTopRight = 25, kBottomRight = 26,
  kBottomLeft = 27, kNormal = 28, kSkin = 36, kQuadSkin = 38, kPathNode = 40, kPathNodeQuad = 41,
  kPathNodeWall = 42, kPathNodeConnection = 44, kBuilding = 45, kBuildingLanguageData = 46, kBaseLocation = 47,
  kMapLabel = 48, kLandmark = 57, kTour = 58, kTourQuad = 59, kMyPlaceLabel = 61, kQuadLocation = 75,
  kContentList = 76, kQuadContent = 77, kLocationList = 78, kTextureResource = 86, kLight = 88, kLayout = 107,
  kCityLayout = 108, kLayoutStreet = 109, kLayoutWall = 110, kHistoryItem = 112, kHistoryQuad = 113,
};
// Elements of the village table.
enum : int { kVillageCode = 79, kContentCode = 80 };

// Limit given to TakeQuadSlot for the window categories of one quad.
constexpr int kMaxWindowCats = 4;
// Given to layout walls that belong to a building; walls without one get kQuadTypeScenery.
constexpr int kQuadTypeWindow = 1;
constexpr int kQuadTypeScenery = 101;
// Merged into the quad flags when the Alterable attribute is exactly 1.
constexpr std::uint32_t kReaderFlagAlterable = 0x10;

}  // namespace

// Reads a decimal number modulo 2^32, so unsigned values such as colours survive the signed return
// type: "4294967295" comes back as -1, and casting that to uint32 restores 0xFFFFFFFF. Text that
// is empty or does not start with a number gives 0, and reading stops at the first non-digit, so
// "12px" gives 12. Callers cannot tell 0 from a blank attribute.
std::int32_t ReadWrappingInt(const xercesc::Attributes& attrs, const char* name) {
  const std::string text = X::GetAttributeText(attrs, name);
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Takes at most one sign. The increment happens inside the comparison, so a plus is also stepped
  // over while negative stays false.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  // The arithmetic is unsigned because signed overflow would be undefined. "4294967297" wraps to
  // 1.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  // Negates modulo 2^32: "-5" becomes 0xFFFFFFFB, which the final cast turns into -5.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Replaces the whole set of hooks at once. An element already being handled goes on with the copy
// it took from DocumentHooks.
void SetCityDocumentHooks(const CityDocumentHooks& hooks) {
  std::lock_guard<std::mutex> hold(g_documentHooksLock);
  g_documentHooks = hooks;
}

// A function-local static, so there is one mode for the whole program and it outlives a single
// reader. Element sets it on the Location and BaseLocation tags and checks it before storing
// corners.
CCityDescriptionReader::ECornerMode& CCityDescriptionReader::CornerMode() {
  static ECornerMode mode = ECornerMode::None;
  return mode;
}

// Highest sort order met by MyPlaceLabelElement, starting at 0 and kept across documents. It is
// compared as an unsigned number.
std::int32_t& CCityDescriptionReader::MyPlacesMaxSortOrder() {
  static std::int32_t value = 0;
  return value;
}

// The engine's own holder, so that effects read the light the description names.
boost::shared_ptr<C3DLight>& CCityDescriptionReader::CityGlobalLight() { return GlobalLightHolder(); }

// A sequence of 0 means the document gave none. Scenery then stays at 0, while other quads take
// the next number of their building. The caller must already have set the quad type, building id
// and sequence and have selected the quad, because the model call names no quad.
void CCityDescriptionReader::AssignBuildingSequence(CCity& model) {
  if (m_currentBuildingSequence == 0)
    m_currentBuildingSequence =
        m_currentQuadType == kQuadTypeScenery ? 0 : model.NextBuildingSequence(m_currentBuildingId);
  model.SetQuadBuildingSequence(m_currentBuildingSequence);
}

// Fills m_scenery only; nothing reaches the model until SetScenery is called, by the Scenery
// element or by LayoutWallElement. The id is left for that caller to set. With withSize false,
// width and height keep their earlier values.
void CCityDescriptionReader::ReadSceneryPlacement(const xercesc::Attributes& attrs, bool withSize) {
  m_scenery.renderLayer = ReadWrappingInt(attrs, "RenderLayer");
  m_scenery.type = ReadWrappingInt(attrs, "Type");
  m_scenery.centre = CVector3{Real(attrs, "CentrePosX"), Real(attrs, "CentrePosY"), Real(attrs, "CentrePosZ")};
  if (withSize) {
    m_scenery.width = Real(attrs, "Width");
    m_scenery.height = Real(attrs, "Height");
  }
  m_scenery.rotationX = Real(attrs, "RotationX");
  m_scenery.rotationY = Real(attrs, "RotationY");
  m_scenery.rotationZ = Real(attrs, "RotationZ");
  // An offset of 0 keeps the centre coordinate.
  if (const float x = Real(attrs, "OffsetCentrePosX"); x != 0) m_scenery.centre.x = x;
  // The offset replaces the coordinate and is not added to it: CentrePosY 5 with OffsetCentrePosY
  // 2 gives 2.
  if (const float y = Real(attrs, "OffsetCentrePosY"); y != 0) m_scenery.centre.y = y;
  if (const float z = Real(attrs, "OffsetCentrePosZ"); z != 0) m_scenery.centre.z = z;
}

// Handles a quad tag that carries its own id, unlike QuadElement. The attributes are read into
// members first, then the quad is selected, and the setters that follow act on that selection.
void CCityDescriptionReader::QuadContentElement(CCity& model, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  m_currentQuadId = Int("QuadId");
  m_currentContentId = Int("ContentId");
  m_currentQuadType = Int("Type");
  m_currentBuildingId = Int("BuildingId");
  m_currentBuildingSequence = Int("BuildingSequence");
  m_currentQuadFlags = static_cast<std::uint32_t>(Int("Flags"));
  const int arrival = Int("IsArrivalPoint");
  const int alterable = Int("Alterable");
  m_currentRenderFlags = static_cast<std::uint32_t>(Int("RenderFlags"));
  m_currentOverrideFlags = static_cast<std::uint32_t>(Int("OverrideFlags"));
  // Only the value 1 sets the bit. Any other value leaves the bit as the Flags attribute had it,
  // so these attributes can add a flag but not clear one.
  if (arrival == 1) m_currentQuadFlags |= kQuadFlagArrivalPoint;
  if (alterable == 1) m_currentQuadFlags |= kReaderFlagAlterable;
  // Has to come before the setters below, which take no quad id and write to the model's current
  // quad.
  model.GetOrCreateQuad(m_currentQuadId);
  ResetQuadSlots();
  model.SetQuadContentId(m_currentContentId);
  model.SetQuadStreetId(Int("StreetId"));
  model.SetQuadStreetOrder(Int("StreetOrder"));
  AssignBuildingSequence(model);
  // A quad with a building id joins that building whatever its type. Without one, only scenery is
  // registered as standalone; other types are added to neither list.
  if (m_currentBuildingId == 0 && m_currentQuadType == kQuadTypeScenery)
    model.AddStandaloneScenery(m_currentQuadId);
  else if (m_currentBuildingId != 0)
    model.AddQuadToBuilding(m_currentBuildingId, m_currentQuadId);
  model.SetQuadFlags(m_currentQuadFlags);
  model.SetQuadRenderFlags(m_currentRenderFlags);
  model.SetQuadOverrideFlags(m_currentOverrideFlags);
  model.SetQuadType(m_currentQuadType);
  // Only stored here; the Scenery element that follows sends it to the model.
  if (m_currentQuadType == kQuadTypeScenery) ReadSceneryPlacement(attrs, true);
}

// Called when a tag selects or starts a quad, so that its categories and gateway targets are
// numbered from 0 and do not continue the previous quad's count.
void CCityDescriptionReader::ResetQuadSlots() {
  m_windowCatSlot = 0;
  m_gatewayTargetSlot = 0;
}

// Hands out slots in document order and returns -1 when there is no quad or the limit is reached.
// With limit 4, successive calls give 0, 1, 2, 3 and then -1, the counter staying at 4. A call
// without a quad uses up no slot.
int CCityDescriptionReader::TakeQuadSlot(bool hasQuad, int& counter, int limit) {
  if (!hasQuad || counter >= limit) return -1;
  return counter++;
}

// Reads no quad id of its own: m_currentQuadId must have been set by an earlier element such as
// QuadLocation. It also leaves the content id and the override flags alone, which
// QuadContentElement does set.
void CCityDescriptionReader::QuadElement(CCity& model, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  ResetQuadSlots();
  // Cleared so that the previous quad's skin and texture ids are not carried over;
  // QuadLanguageData fills them in again.
  m_currentSkinId = 0;
  m_currentTextureId = 0;
  m_currentQuadType = Int("Type");
  m_currentBuildingId = Int("BuildingId");
  m_currentQuadFlags = static_cast<std::uint32_t>(Int("Flags"));
  const int arrival = Int("IsArrivalPoint");
  const int alterable = Int("Alterable");
  m_currentRenderFlags = static_cast<std::uint32_t>(Int("RenderFlags"));
  if (arrival == 1) m_currentQuadFlags |= kQuadFlagArrivalPoint;
  if (alterable == 1) m_currentQuadFlags |= kReaderFlagAlterable;
  // The quad the element before this one selected.
  model.GetOrCreateQuad(m_currentQuadId);
  model.SetQuadChangeLog(Int("ChangeLog"));
  model.SetQuadInService(Int("IsInService") == 1);
  model.SetQuadStreetId(Int("StreetId"));
  model.SetQuadStreetOrder(Int("StreetOrder"));
  // Must be read before AssignBuildingSequence, which replaces only a 0.
  m_currentBuildingSequence = Int("BuildingSequence");
  AssignBuildingSequence(model);
  if (m_currentBuildingId == 0 && m_currentQuadType == kQuadTypeScenery)
    model.AddStandaloneScenery(m_currentQuadId);
  else if (m_currentBuildingId != 0)
    model.AddQuadToBuilding(m_currentBuildingId, m_currentQuadId);
  // Has to precede SetQuadFlags, which passes on the combined word.
  if (Int("IsNew") == 1) m_currentQuadFlags |= kQuadFlagNew;
  model.SetQuadFlags(m_currentQuadFlags);
  model.SetQuadRenderFlags(m_currentRenderFlags);
  model.SetQuadType(Int("Type"));
  model.SetQuadReplacedQuadId(Int("ReplacedQuadId"));
  model.SetQuadShortName(Text(attrs, "ShortName"));
  if (m_currentQuadType == kQuadTypeScenery) ReadSceneryPlacement(attrs, true);
}

// Stores a layout wall as a quad. The building id decides its kind: non-zero makes it a window of
// that building, zero makes it standalone scenery, whose placement is read and stored at once.
void CCityDescriptionReader::LayoutWallElement(CCity& model, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  ResetQuadSlots();
  m_currentContentId = 0;
  m_currentSkinId = 0;
  m_currentTextureId = 0;
  // The kind is settled further down, from the building id; until then no type left by an earlier
  // quad may show through.
  m_currentQuadType = 0;
  // The wall id is used as a quad id, so walls and quads share one range of ids in the model.
  m_currentQuadId = Int("LayoutWallId");
  m_currentBuildingId = Int("BuildingId");
  m_currentQuadFlags = static_cast<std::uint32_t>(Int("Flags"));
  m_currentRenderFlags = static_cast<std::uint32_t>(Int("RenderFlags"));
  model.GetOrCreateQuad(m_currentQuadId);
  model.SetQuadLayoutOnly(Int("LayoutOnly"));
  model.SetQuadChangeLog(Int("ChangeLog"));
  model.SetQuadInService(Int("IsInService") == 1);
  m_currentBuildingSequence = Int("BuildingSequence");
  AssignBuildingSequence(model);
  const bool standalone = m_currentBuildingId == 0;
  if (standalone) {
    model.AddStandaloneScenery(m_currentQuadId);
    m_currentQuadType = kQuadTypeScenery;
  } else {
    model.AddQuadToBuilding(m_currentBuildingId, m_currentQuadId);
    m_currentQuadType = kQuadTypeWindow;
  }
  model.SetQuadType(m_currentQuadType);
  model.SetQuadFlags(m_currentQuadFlags);
  model.SetQuadRenderFlags(m_currentRenderFlags);
  model.SetQuadReplacedQuadId(Int("ReplacedQuadId"));
  if (!standalone) return;
  // A wall keeps the width and height of the placement before it; its end tag sizes it from
  // its corners.
  ReadSceneryPlacement(attrs, false);
  // The wall supplies the scenery id itself, so no separate Scenery element is needed to hand the
  // placement over.
  m_scenery.id = m_currentQuadId;
  model.SetScenery(m_scenery);
}

// Builds a light, registers it with the light manager and, if marked, makes it the city's global
// light. It writes nothing to the city model.
void CCityDescriptionReader::LightElement(const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  // Keeps the low eight bits, so out-of-range values wrap and do not clamp: 300 becomes 44 and -1
  // becomes 255.
  auto Byte = [&](const char* name) { return Int(name) & 0xFF; };
  // Made whole before the table holds it: the frame walks the table on the user-interface thread.
  boost::shared_ptr<C3DLight> light(new C3DLight);
  light->SetPosition(D3DXVECTOR3(Real(attrs, "PosX"), Real(attrs, "PosY"), Real(attrs, "PosZ")));
  light->SetScale(D3DXVECTOR3(Real(attrs, "ScaleX"), Real(attrs, "ScaleY"), Real(attrs, "ScaleZ")));
  CColorARGB diffuse, ambient, specular;
  // Alpha is fixed at 255 for all three colours; only red, green and blue come from the document.
  diffuse.Set(255, Byte("DiffuseRed"), Byte("DiffuseGreen"), Byte("DiffuseBlue"));
  ambient.Set(255, Byte("AmbientRed"), Byte("AmbientGreen"), Byte("AmbientBlue"));
  specular.Set(255, Byte("SpecularRed"), Byte("SpecularGreen"), Byte("SpecularBlue"));
  light->SetDiffuse(diffuse);
  light->SetAmbient(ambient);
  light->SetSpecular(specular);
  light->CreateUnitBounding();
  // The manager assigns the id as it takes the light, so the id can be written into the light only
  // afterwards.
  const std::uint32_t id = C3DLightManager::GetInstance()->AddShared(light);
  light->SetId(id);
  // A later light marked as global replaces an earlier one.
  if (Int("GlobalLight") > 0) CityGlobalLight() = light;
  m_currentLight = light;
}

// Passes history entries to the installed hooks. A history quad is forwarded as it is; a history
// item is interpreted by its type.
void CCityDescriptionReader::HistoryElement(int code, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  // One copy serves the whole element, so the test for a hook and the call to it see the same hook
  // even if the set is replaced meanwhile.
  const CityDocumentHooks hooks = DocumentHooks();
  const auto sortOrder = static_cast<std::uint32_t>(Int("SortOrder"));
  if (code == kHistoryQuad) {
    if (hooks.addHistoryQuad)
      hooks.addHistoryQuad(Int("QuadId"), sortOrder, Text(attrs, "DisplayName"), Text(attrs, "Tooltip"));
    return;
  }
  const int type = Int("Type");
  const int cityId = Int("CityId");
  const bool adult = Int("IsAdult") == 1;
  const CString name = Text(attrs, "DisplayName");
  const CString url = Text(attrs, "URL");
  if (!hooks.addHistoryItem) return;
  // Type 1 identifies its target by city id and sends an empty URL; type 2 sends the URL and city
  // id 0. Items of other types are dropped.
  if (type == 1)
    hooks.addHistoryItem(sortOrder, 1, CString(), cityId, name, adult);
  else if (type == 2)
    hooks.addHistoryItem(sortOrder, 2, url, 0, name, adult);
}

// Handles the village table, writing to the CVillage singleton and not to a CCity. Areas belong to
// the content read last, through m_currentContent.
void CCityDescriptionReader::VillageElement(int code, const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  switch (code) {
    case kVillageCode: {
      CCityXmlFlags& flags = GetCityXmlFlags();
      // Raised before the attributes are read, so it records that a village element was met,
      // whatever its values.
      flags.villageRead = true;
      CVillage& village = *CVillage::GetInstance();
      village.m_templateCityId = static_cast<std::uint32_t>(Int("TemplateCityId"));
      village.m_languageId = static_cast<std::uint32_t>(Int("LanguageId"));
      village.m_defaultQuadId = static_cast<std::uint32_t>(Int("DefaultQuadId"));
      village.m_isAdult = Int("IsAdult") == 1;
      village.m_displayName = Text(attrs, "DisplayName");
      village.m_disclaimer = Text(attrs, "Disclaimer");
      village.m_refreshUrl = Text(attrs, "RefreshURL");
      // This only raises the flag; an empty URL does not lower one raised earlier.
      if (!village.m_refreshUrl.IsEmpty()) flags.villageRefresh = true;
      // Read as 64 bits, since ReadWrappingInt would keep only the low 32 bits.
      village.m_uid = static_cast<std::uint64_t>(X::GetAttributeInt64(attrs, "UID"));
      village.m_roomId = static_cast<std::uint64_t>(X::GetAttributeInt64(attrs, "RoomID"));
      return;
    }
    case kContentCode: {
      // Built apart from the village because its own quad id and URL decide whether it is kept.
      auto content = std::make_unique<CVillageContent>();
      content->quadId = static_cast<std::uint32_t>(Int("QuadId"));
      content->contentWidth = static_cast<std::uint32_t>(Int("ContentWidth"));
      content->contentHeight = static_cast<std::uint32_t>(Int("ContentHeight"));
      content->isIndented = static_cast<std::uint32_t>(Int("IsIndented"));
      content->clickThroughUrl = Text(attrs, "ClickThroughURL");
      content->url = Text(attrs, "URL");
      content->displayName = Text(attrs, "DisplayName");
      CVillage& village = *CVillage::GetInstance();
      // Frees the previous rejected record. m_currentContent may still point to it here, so both
      // branches below assign that pointer anew before it is used.
      m_unkeptContent.reset();
      // The first content of a quad stays; one without quad or URL is read but not kept.
      if (content->quadId != 0 && !content->url.IsEmpty() && !village.GetContents().count(content->quadId)) {
        CVillageContent& kept = village.AddContent(content->quadId);
        kept = *content;
        // Points into the village's own record, which the village keeps owning, so that areas that
        // follow add to the stored content and not to the temporary.
        m_currentContent = &kept;
      } else {
        // A rejected content still needs somewhere for its areas to go; without this holder they
        // would be added to the content before it. It lasts until EndContent or the next content.
        m_unkeptContent = std::move(content);
        m_currentContent = m_unkeptContent.get();
      }
      return;
    }
    case kArea: {
      const CString href = Text(attrs, "href"), alt = Text(attrs, "alt");
      const CString shape = Text(attrs, "shape"), coords = Text(attrs, "coords");
      // An area without shape or coordinates has no outline and is skipped.
      if (shape.IsEmpty() || coords.IsEmpty()) return;
      const CString type = Text(attrs, "Type");
      const int loop = Int("Loop"), download = Int("Download");
      // Areas outside a content are ignored. The call receives m_lastArea, to which a following
      // Media element adds its sources.
      if (m_currentContent)
        (void)AddQuadAreaToManager(m_currentContent->areaManagerId, href, alt, shape, coords, type, loop, download,
                                   m_lastArea);
      return;
    }
    case kMedia:
      // The null model and reply reader are fine for this code: Element handles media in its first
      // switch and returns before it looks at either.
      Element(nullptr, nullptr, kMedia, attrs);
      return;
    default:
      return;
  }
}

// Ends the scope of a content, so later areas are no longer attached to it. The pointer is cleared
// first because it may refer to the record freed next. A kept content stays with the village.
void CCityDescriptionReader::EndContent() {
  m_currentContent = nullptr;
  m_unkeptContent.reset();
}

void CCityDescriptionReader::MyPlaceLabelElement(const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  // A fresh record per label: a label without URL must not take the previous label's address.
  CMyPlaceLabelRecord label;
  label.sortOrder = Int("SortOrder");
  label.cityId = Int("CityId");
  label.flags = Int("Flags");
  label.popularity = Int("Popularity");
  label.displayName = Text(attrs, "DisplayName");
  label.url = Text(attrs, "URL");
  std::int32_t& highest = MyPlacesMaxSortOrder();
  // The unsigned comparison ranks negative orders above all others: -1 counts as 4294967295, and
  // once stored a 5 does not replace it.
  if (static_cast<std::uint32_t>(label.sortOrder) > static_cast<std::uint32_t>(highest)) highest = label.sortOrder;
  // The maximum above is updated even when no hook takes the label.
  if (const CityDocumentHooks hooks = DocumentHooks(); hooks.addMyPlaceLabel) hooks.addMyPlaceLabel(label);
}

// Runs two switches: the first handles elements that work without a city, the second those reached
// only with a model. The replies argument may be null; the cases that use it check first.
void CCityDescriptionReader::Element(CCity* model, CReplyDocumentReader* replies, int code,
                                     const xercesc::Attributes& attrs) {
  auto Int = [&](const char* name) { return ReadWrappingInt(attrs, name); };
  // My Places and history files are read without a city.
  switch (code) {
    case kMyPlaceLabel:
      MyPlaceLabelElement(attrs);
      return;
    case kHistoryItem:
    case kHistoryQuad:
      HistoryElement(code, attrs);
      return;
    case kMedia:
      // Media attaches to the area read last, whether a quad or a village content owns it. Without
      // an area, or with an empty URL, it is dropped.
      if (m_lastArea) {
        const CString url = Text(attrs, "URL");
        const int sortOrder = Int("SortOrder");
        if (!url.IsEmpty()) m_lastArea->AddSource(sortOrder, url);
      }
      return;
    default:
      break;
  }
  // Elements that write the model do nothing without one; quad elements need a current quad.
  if (!model) return;
  // Taken before the switch and null when no quad is selected. A case that selects another quad
  // must not use this pointer afterwards, since it still refers to the earlier selection.
  CCityQuad* quad = model->GetCurrentQuad();
  CCityData& d = model->Data();
  switch (code) {
    case kCity:
      d.rootCityId = Int("CityId");
      d.version = Int("Version");
      d.rootLanguage = Int("Language");
      // Timestamps are read as 64 bits; ReadWrappingInt would cut them to 32.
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
      // Pointers and names are matched by position: ints[3], checkpointInterval, takes
      // "CheckpointInterval". Add, remove or reorder entries in both arrays together. The loop
      // runs over the pointers, so a shorter name list would be read past its end.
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
      // Fields are overwritten unconditionally, so a blank attribute stores 0 and does not keep
      // the old value.
      for (std::size_t i = 0; i < std::size(ints); ++i) *ints[i] = Int(intNames[i]);
      d.minHorizontalSeparation = Real(attrs, "MinHorizontalSeparation");
      // The same pairing by position as above, as is the list of reals after it.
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
      // Clipping, fog and distance values have fallbacks, some constant and some from the user
      // settings, because a plain 0 would be taken as a real distance.
      d.nearClippingPlane = OptionalReal(attrs, "NearClippingPlane", 0.1f);
      d.farClippingPlane = OptionalReal(attrs, "FarClippingPlane", Setting(VS_FarPlane));
      d.farClippingPlaneOverride = OptionalReal(attrs, "FarClippingPlaneOverride", 0);
      d.fogStartDistance = OptionalReal(attrs, "FogStartDistance", Setting(VS_FogStart));
      d.fogEndDistance = OptionalReal(attrs, "FogEndDistance", Setting(VS_FogEnd));
      d.fogDensity = OptionalReal(attrs, "FogDensity", 1.0f);
      // Needs Present because Int gives 0 for a blank attribute, which is also a valid colour. The
      // fallback is black with the top byte full. A document can write the same value as
      // 4278190080, which fits only because ReadWrappingInt wraps.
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
    // Stores the street and remembers its id for the StreetLanguageData elements that follow,
    // which carry no id here.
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
      // Ids are kept to one byte, so 257 becomes 1. The narrowed id is also the one remembered, so
      // WindowCategoryLanguageData addresses the same category.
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
    // Selects the quad, creating it if needed, for the corner elements and for a Quad element that
    // follows.
    case kQuadLocation:
      m_currentQuadId = Int("QuadId");
      m_currentQuadType = Int("Type");
      ResetQuadSlots();
      model->GetOrCreateQuad(m_currentQuadId);
      return;
    case kQuadContent:
      QuadContentElement(*model, attrs);
      return;
    case kQuad:
      QuadElement(*model, attrs);
      return;
    case kLayoutWall:
      LayoutWallElement(*model, attrs);
      return;
    case kLayout:
      d.layoutHeaderId = Int("LayoutId");
      d.layoutVersion = Int("Version");
      d.layoutXmlVersion = Int("XMLVersion");
      return;
    // Writes many of the same fields as CityData, so whichever element comes later wins. MaxWalls
    // and DistanceOffWalls land in the quad fields, as walls are stored as quads.
    case kCityLayout:
      d.layoutId = Int("LayoutId");
      d.maxQuads = Int("MaxWalls");
      d.minLeafX = Real(attrs, "MinLeafX");
      d.minLeafZ = Real(attrs, "MinLeafZ");
      d.maxLeafX = Real(attrs, "MaxLeafX");
      d.maxLeafZ = Real(attrs, "MaxLeafZ");
      d.districtOffsetX = Real(attrs, "DistrictOffsetX");
      d.districtOffsetZ = Real(attrs, "DistrictOffsetZ");
      d.districtSize = Real(attrs, "DistrictSize");
      d.districtOverlap = Real(attrs, "DistrictOverlap");
      d.nearClippingPlane = OptionalReal(attrs, "NearClippingPlane", 0.1f);
      d.farClippingPlane = OptionalReal(attrs, "FarClippingPlane", Setting(VS_FarPlane));
      d.farClippingPlaneOverride = OptionalReal(attrs, "FarClippingPlaneOverride", 0);
      d.fogStartDistance = OptionalReal(attrs, "FogStartDistance", Setting(VS_FogStart));
      d.fogEndDistance = OptionalReal(attrs, "FogEndDistance", Setting(VS_FogEnd));
      d.distanceOffQuads = OptionalReal(attrs, "DistanceOffWalls", 0.2f);
      d.welcomeScreenFlags = Int("WelcomeScreenFlags");
      return;
    case kLayoutStreet: {
      CCityStreet street;
      street.layoutStreetId = Int("LayoutStreetId");
      street.isNew = 1;
      model->SetStreet(street);
      // Only a layout street id is read here, so the previous street's id must not stay current.
      m_currentStreetId = 0;
      return;
    }
    case kBuilding: {
      // Remembered for BuildingLanguageData. Quad and wall elements overwrite it with their own
      // building id, so the language data has to come before them.
      m_currentBuildingId = Int("BuildingId");
      CCityBuilding building;
      building.buildingId = m_currentBuildingId;
      building.shortName = Text(attrs, "ShortName");
      building.rotation = CVector3{Real(attrs, "RotationX"), Real(attrs, "RotationY"), Real(attrs, "RotationZ")};
      building.position = CVector3{Real(attrs, "PositionX"), Real(attrs, "PositionY"), Real(attrs, "PositionZ")};
      building.flags = static_cast<std::uint32_t>(Int("Flags"));
      building.changeLog = Int("ChangeLog");
      building.isNew = Int("IsNew") != 0;
      model->SetBuilding(building);
      return;
    }
    case kBuildingLanguageData:
      (void)model->SetBuildingText(m_currentBuildingId, Text(attrs, "DisplayName"), Int("Language"));
      return;
    case kSignage:
      if (quad) model->SetSignage(Int("LinkId"));
      return;
    // Sends the placement gathered by the preceding scenery quad, adding only the id. A quad
    // element of type 101 has to come first, or the placement is that of an earlier one.
    case kScenery:
      if (!quad) return;
      m_scenery.id = Int("Id");
      model->SetScenery(m_scenery);
      return;
    case kGateway: {
      if (!quad) return;
      const BYTE direct = Int("DirectConnect") == 1;
      const BYTE tube = Int("IsTube") == 1;
      const int sending = Int("SendingFrameId");
      const int receiving = Int("ReceivingFrameId");
      model->SetQuadSendingUrl(Text(attrs, "SendingURL"));
      model->SetQuadReceivingUrl(Text(attrs, "ReceivingURL"));
      model->SetGateway(direct, tube, sending, receiving);
      // Targets are numbered per gateway, so a second gateway on the same quad starts again at
      // slot 0.
      m_gatewayTargetSlot = 0;
      return;
    }
    case kGatewayTarget: {
      // Twelve target slots in a gateway: a thirteenth target is dropped.
      const int slot = TakeQuadSlot(quad != nullptr, m_gatewayTargetSlot, kGatewayTargetSlots);
      if (slot < 0) return;
      CGatewayTarget target;
      // The sort order is only the key; the slot follows document order.
      target.key = Int("SortOrder");
      target.targetCityId = Int("TargetCityId");
      target.targetQuadId = Int("TargetQuadId");
      target.skinId = Int("SkinId");
      target.isNew = Int("IsNew") != 0;
      target.target = Int("Target");
      target.displayName = Text(attrs, "DisplayName");
      target.url = Text(attrs, "URL");
      target.shortName = Text(attrs, "ShortName");
      model->SetGatewayTarget(target, slot);
      return;
    }
    case kArea: {
      const CString href = Text(attrs, "href"), alt = Text(attrs, "alt");
      const CString shape = Text(attrs, "shape"), coords = Text(attrs, "coords");
      if (shape.IsEmpty() || coords.IsEmpty()) return;
      const CString type = Text(attrs, "Type");
      const int loop = Int("Loop"), download = Int("Download");
      // The quad counterpart of the village's area case. It passes m_lastArea as well, so media
      // elements work the same for both.
      if (quad) (void)model->AddAreaToCurrentQuad(href, alt, shape, coords, type, loop, download, m_lastArea);
      return;
    }
    case kMapLabel: {
      CCityMapLabel label;
      label.sortOrder = Int("SortOrder");
      label.type = Int("Type");
      label.flags = static_cast<std::uint32_t>(Int("Flags"));
      label.centrePosX = Real(attrs, "CentrePosX");
      label.centrePosY = Real(attrs, "CentrePosY");
      label.width = Real(attrs, "Width");
      label.height = Real(attrs, "Height");
      label.rotation = Real(attrs, "Rotation");
      // Kept to 16 bits, as is the quad's texture id.
      label.textureId = static_cast<std::uint16_t>(Int("TextureId"));
      label.objectId = Int("ObjectId");
      label.objectType = Int("ObjectType");
      label.boxRgb = static_cast<std::uint32_t>(Int("BoxRGB"));
      label.displayName = Text(attrs, "DisplayName");
      model->AddMapLabel(label.sortOrder, label);
      return;
    }
    case kLight:
      LightElement(attrs);
      return;
    case kLocation:
      CornerMode() = ECornerMode::Location;
      return;
    // Corners after this tag are skipped, because the corner case accepts only Location mode. This
    // keeps base corners from overwriting the quad's actual ones.
    case kBaseLocation:
      CornerMode() = ECornerMode::BaseLocation;
      return;
    case kTopLeft:
    case kTopRight:
    case kBottomRight:
    case kBottomLeft:
    case kNormal: {
      // Needs both a preceding Location tag and a selected quad.
      if (CornerMode() != ECornerMode::Location || !quad) return;
      const float x = Real(attrs, "x"), y = Real(attrs, "y"), z = Real(attrs, "z");
      switch (code) {
        case kTopLeft: model->SetQuadTopLeft(x, y, z); break;
        case kTopRight: model->SetQuadTopRight(x, y, z); break;
        case kBottomRight: model->SetQuadBottomRight(x, y, z); break;
        case kBottomLeft: model->SetQuadBottomLeft(x, y, z); break;
        // Only kNormal can get here, as the outer labels admit just these five codes.
        default: model->SetQuadNormal(x, y, z); break;
      }
      return;
    }
    case kQuadLanguageData: {
      if (!quad) return;
      // Replaces the current skin id, so a QuadSkin element that follows would use this one.
      m_currentSkinId = Int("SkinId");
      m_currentTextureId = Int("TextureId");
      model->SetQuadPriorities(static_cast<BYTE>(Int("UpdatePriority")), static_cast<BYTE>(Int("MapPriority")),
                               static_cast<BYTE>(Int("LivePriority")));
      model->SetQuadSkin(m_currentSkinId);
      model->SetQuadTextureId(static_cast<std::uint16_t>(m_currentTextureId));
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
    case kWindowCat: {
      // A quad has four category ids; further ones are dropped.
      const int slot = TakeQuadSlot(quad != nullptr, m_windowCatSlot, kMaxWindowCats);
      if (slot < 0) return;
      model->AddQuadCategory(std::min(slot, 3), static_cast<BYTE>(Int("WindowCategoryId")), Int("SortOrder"));
      return;
    }
    case kSkin:
      // Remembered so that the QuadSkin elements that follow can attach this skin to their quads.
      m_currentSkinId = Int("SkinId");
      model->SetSkin(m_currentSkinId, Text(attrs, "URL"), X::GetAttributeInt64(attrs, "Timestamp"), Int("Width"),
                     Int("Height"), Int("IsNew") == 1, Int("JPEGQuality"), Real(attrs, "MinPixelVariationLarge"),
                     Real(attrs, "MinPixelVariationThumb"), Int("IsIndented"), Int("ContentWidth"),
                     Int("ContentHeight"), Int("LayoutTimeout"), Int("LayoutMaxTimeout"));
      return;
    case kQuadSkin:
      // Also changes the id that a later Quad element would use, since that element reads none of
      // its own.
      m_currentQuadId = Int("Id");
      model->SetQuadSkin(m_currentQuadId, m_currentSkinId);
      return;
    case kPathNode:
      // Kept for the PathNodeQuad and PathNodeWall links that follow. The position and flags calls
      // below take no id, so they must come straight after AddPathNode.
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
    // Linked exactly like a quad, because a wall's id is its quad id.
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
      // Stored for the caller only when a reply reader was supplied; otherwise the element has no
      // effect.
      if (replies) replies->contentListTimestamp = X::GetAttributeInt64(attrs, "Timestamp");
      return;
    case kLocationList:
      if (replies) replies->locationListTimestamp = X::GetAttributeInt64(attrs, "Timestamp");
      return;
    case CityXmlCode::kObject3D:
      // Without a reply reader the pointer becomes null, so texture resources that follow are
      // skipped and do not go to an earlier object.
      m_currentObject = replies ? replies->Object3DElement(attrs, false) : nullptr;
      return;
    case kTextureResource: {
      if (!m_currentObject) return;
      // The byte cast rules out a negative index: -1 becomes 255 and fails the limit below. Larger
      // values wrap first, so 257 selects entry 1.
      const int index = static_cast<BYTE>(Int("TextureResourceIndex"));
      if (index >= 8) return;
      m_currentObject->textureResources[index] = Int("TextureResourceID");
      return;
    }
    default:
      return;
  }
}
