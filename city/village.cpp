/*
 * Keeps a village's values, page contents and rooms, passes them from one village to another and
 * writes them out as an XML document. A parse fills the singleton; TakeOverParsedVillage copies
 * its values and contents to the controller's village, moves the rooms after them and empties the
 * singleton. CurrentVillage reads one shared pointer and falls back to the singleton while that is
 * null. WriteVillageFile has the whole text built in memory first, with each content's areas
 * looked up by manager id in the area database, and only then touches the disk.
 */
#include "city/village.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "city/quad_area_db.h"
#include "core/xml_utils.h"
#include "platform/fs/fs.h"

void CVillage::Clear() {
  m_templateCityId = 0;
  m_languageId = 0;
  m_defaultQuadId = 0;
  m_isAdult = 0;
  m_uid = 0;
  m_roomId = 0;
  m_contents.clear();
  m_rooms.clear();
  m_displayName.Empty();
  m_disclaimer.Empty();
  m_refreshUrl.Empty();
}

// A repeated quad id destroys the earlier record, so a reference from the first call dangles.
// References to other quads' records stay valid while the map grows, because each record is its
// own allocation.
CVillageContent& CVillage::AddContent(std::uint32_t quadId) {
  auto& slot = m_contents[quadId];
  slot = std::make_unique<CVillageContent>();
  slot->quadId = quadId;
  return *slot;
}

CRoomObject& CVillage::AddRoomObject(const CObject3DInfo& object) {
  auto& slot = m_rooms[object.objectKeyId];
  slot = std::make_unique<CRoomObject>(std::make_unique<CObject3DInfo>(object));
  return *slot;
}

void CVillage::LoadRooms(int number, void* resources, void* scene) {
  for (auto& [key, room] : m_rooms) room->CreateModel(number, resources, scene);
}

bool CVillage::UpdateRoomObject(int objectKeyId, const CRoomAppearance& appearance, const CVector3& position,
                                const CVector3& rotation, const CVector3& scale) {
  auto it = m_rooms.find(objectKeyId);
  if (it == m_rooms.end()) return false;
  it->second->UpdateModel(appearance, position, rotation, scale);
  return true;
}

bool CVillage::GetRoomDisplayName(int objectKeyId, CString& name) const {
  auto it = m_rooms.find(objectKeyId);
  return it != m_rooms.end() && it->second->GetDisplayName(name);
}

bool CVillage::GetRoomViewpoint(int objectKeyId, CVector3& eye, CVector3& target) const {
  auto it = m_rooms.find(objectKeyId);
  return it != m_rooms.end() && it->second->GetViewpoint(eye, target);
}

// A null source returns before Clear and leaves this village as it was; a source refused for its
// empty refresh URL returns after it, so the old contents and rooms are gone. The user and room
// ids are not copied and stay 0.
bool CVillage::CopyFrom(const CVillage* source, bool requireRefreshUrl) {
  if (!source) return false;
  // Copying onto itself has to end here, since Clear would wipe the source as well.
  if (source == this) return !requireRefreshUrl || !m_refreshUrl.IsEmpty();
  Clear();
  if (requireRefreshUrl && source->m_refreshUrl.IsEmpty()) return false;
  m_templateCityId = source->m_templateCityId;
  m_languageId = source->m_languageId;
  m_defaultQuadId = source->m_defaultQuadId;
  m_isAdult = source->m_isAdult;
  // Each record is duplicated, so the two villages can be cleared independently. The area manager
  // goes along as a number only: both copies name the same manager.
  for (const auto& [quadId, content] : source->m_contents)
    m_contents[quadId] = std::make_unique<CVillageContent>(*content);
  m_displayName = source->m_displayName;
  m_disclaimer = source->m_disclaimer;
  m_refreshUrl = source->m_refreshUrl;
  return true;
}

void TakeOverParsedVillage(CVillage& controllerVillage) {
  CVillage* parsed = CVillage::GetInstance();
  // When the controller's village is the singleton itself, the Clear at the end would throw away
  // what was just parsed.
  if (parsed == &controllerVillage) return;
  // A room read from a file often names no address of its own: its template city still makes it a
  // room. Only a parse without one (a command or group document) needs the address.
  if (controllerVillage.CopyFrom(parsed, parsed->m_templateCityId == 0)) controllerVillage.TakeRoomsFrom(*parsed);
  parsed->Clear();
}

namespace {
// Not owned: whoever sets it keeps the village alive until it is released or replaced. The atomic
// covers the pointer, not the fields of the village behind it.
std::atomic<CVillage*> g_currentVillage{nullptr};
}  // namespace

void SetCurrentVillage(CVillage* village) { g_currentVillage = village; }

// Comparing and resetting are one step, so a village set by another thread in between is not lost.
// A failed exchange writes only to the local parameter.
void ReleaseCurrentVillage(CVillage* village) { g_currentVillage.compare_exchange_strong(village, nullptr); }

CVillage& CurrentVillage() {
  // Loaded once, so the null test and the dereference see the same pointer even if it is reset
  // meanwhile.
  CVillage* village = g_currentVillage.load();
  return village ? *village : *CVillage::GetInstance();
}

namespace {

// One blank, then name="value".
void PutText(std::string& out, const char* name, const CString& value) {
  out += ' ';
  out += name;
  out += "=\"";
  char* escaped = nullptr;
  // The escaped text arrives in a buffer that this function must free with delete[]. If escaping
  // fails, the attribute is still written, with an empty value.
  if (CXMLUtils::GetInstance()->Escape(value, &escaped)) {
    out += escaped;
    delete[] escaped;
  }
  out += '"';
}
void PutUnsigned(std::string& out, const char* name, std::uint32_t value) {
  out += ' ';
  out += name;
  out += "=\"" + std::to_string(value) + '"';
}
void PutSigned(std::string& out, const char* name, std::int32_t value) {
  out += ' ';
  out += name;
  out += "=\"" + std::to_string(value) + '"';
}

constexpr char kLineEnd[] = "\r\n";

// Areas of these kinds are the page's own (link, video, music); the rest are controls the video
// quads add at run time.
bool IsSavedAreaKind(std::int32_t kind) { return kind >= 0 && kind <= 2; }

void FormatAreas(std::string& out, std::uint32_t managerId) {
  boost::shared_ptr<CQuadAreaMgr> manager;
  // An unknown manager id adds nothing, which leaves the caller's Content element open and closed
  // with no areas inside.
  if (!CQuadAreaMgrDB::GetInstance()->GetManagers().GetShared(managerId, manager) || !manager) return;
  CTMap<CQuadArea>& areas = manager->GetAreas();
  boost::shared_ptr<CQuadArea> area;
  for (bool more = areas.GetFirstShared(area); more; more = areas.GetNextShared(area)) {
    if (!area || !IsSavedAreaKind(area->GetActionKind())) continue;
    out += "<Area";
    PutText(out, "Type", area->GetActionText());
    PutText(out, "href", area->GetFirstText());
    PutText(out, "alt", area->GetSecondText());
    PutSigned(out, "Loop", area->GetLoop());
    PutSigned(out, "Download", area->GetDownloadFirst());
    PutText(out, "shape", area->GetShapeName());
    if (const CAreaShape* shape = area->GetShape(); shape && !shape->GetText().IsEmpty())
      PutText(out, "coords", shape->GetText());
    out += '>';
    out += kLineEnd;
    const auto& sources = area->GetSources();
    // Orders count up from 1 and end at the first gap: with sources 1, 2 and 4, only 1 and 2 are
    // written.
    for (std::int32_t order = 1;; ++order) {
      const auto found = sources.find(order);
      if (found == sources.end()) break;
      out += "<Media";
      PutSigned(out, "SortOrder", order);
      PutText(out, "URL", found->second.url);
      out += "/>";
      out += kLineEnd;
    }
    out += "</Area>";
    out += kLineEnd;
  }
}

}  // namespace

// Appends to whatever `out` already holds. Rooms, user id and room id have no place in the
// document. A reader must skip the leading byte before an XML parser sees the text.
void CVillage::FormatVillageDocument(std::string& out) const {
  out += '\x02';
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += kLineEnd;
  out += "<!DOCTYPE Village>";
  out += kLineEnd;
  out += "<Village";
  PutUnsigned(out, "TemplateCityId", m_templateCityId);
  PutUnsigned(out, "LanguageId", m_languageId);
  PutUnsigned(out, "DefaultQuadId", m_defaultQuadId);
  if (!m_displayName.IsEmpty()) PutText(out, "DisplayName", m_displayName);
  out += m_isAdult ? " IsAdult=\"1\"" : " IsAdult=\"0\"";
  if (!m_disclaimer.IsEmpty()) PutText(out, "Disclaimer", m_disclaimer);
  if (!m_refreshUrl.IsEmpty()) PutText(out, "RefreshURL", m_refreshUrl);
  out += '>';
  out += kLineEnd;
  // The map runs in ascending quad id, so equal contents give the same text whatever order they
  // were added in.
  for (const auto& [quadId, content] : m_contents) {
    out += "<Content";
    PutUnsigned(out, "QuadId", content->quadId);
    if (content->contentHeight) PutUnsigned(out, "ContentHeight", content->contentHeight);
    if (content->contentWidth) PutUnsigned(out, "ContentWidth", content->contentWidth);
    PutUnsigned(out, "IsIndented", content->isIndented);
    if (!content->url.IsEmpty()) PutText(out, "URL", content->url);
    if (!content->clickThroughUrl.IsEmpty()) PutText(out, "ClickThroughURL", content->clickThroughUrl);
    if (!content->displayName.IsEmpty()) PutText(out, "DisplayName", content->displayName);
    if (!content->areaManagerId) {
      out += "/>";
      out += kLineEnd;
      continue;
    }
    out += '>';
    out += kLineEnd;
    FormatAreas(out, content->areaManagerId);
    out += "</Content>";
    out += kLineEnd;
  }
  out += "</Village>";
  out += kLineEnd;
}

bool CVillage::WriteVillageFile(const wchar_t* path) const {
  if (!path || !*path) return false;
  std::string text;
  FormatVillageDocument(text);
  // Written beside the target and moved over it, so a failed write leaves an earlier file whole.
  const std::string target = plat::NativePath(path);
  const std::string temporary = target + ".part";
  // Binary mode keeps the CR LF pairs as they were built, with no translation of line ends.
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The close comes first in the condition so that the handle is released even after a short
  // write. It also flushes, so a full disk may show only here; the rename runs only when both
  // succeeded.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
