/*
 * Turns the texts that describe a quad's clickable areas into records that can be hit-tested, and
 * picks areas out by page point or action kind. CQuadAreaMgr::AddArea matches the shape name,
 * parses the coordinates into a rectangle, hands that to a new CQuadArea and files the area under
 * an id from its map; the lookups then walk the same map. Shape indexes and action kinds are both
 * positions in one name table. Picture slots reach the render list through installed functions,
 * and the mapping methods at the end turn a page rectangle into world corners.
 */
#include "core/area_records.h"

#include <vector>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <iterator>
#include <string>

// Entry 0 is the empty name, so an empty text and an unknown one both give 0, while "RECT" gives
// 1.
std::int32_t FindAreaShapeIndex(const wchar_t* name) {
  const CString text(name);
  for (std::int32_t i = 0; i < kAreaShapeNameCount; ++i)
    if (text.CompareNoCase(AreaTypeNames[i]) == 0) return i;
  return 0;
}

// A kind is the table position less 4: "video" matches entry 5 and gives 1. The scan starts past
// the shape names, so "rect" counts as an unknown action.
std::int32_t FindAreaActionKind(const wchar_t* action) {
  const CString text(action);
  for (std::int32_t i = kAreaActionNameFirst; i < static_cast<std::int32_t>(std::size(AreaTypeNames)); ++i)
    if (text.CompareNoCase(AreaTypeNames[i]) == 0) return i - kAreaActionNameFirst;
  return kAreaActionUnknown;
}

// ---- CAreaShape ----

bool CAreaShape::Parse(const CString& text) {
  std::vector<std::uint32_t> parsed;
  int start = 0;
  // Tokenize sets start to -1 once no token is left, which ends the loop; a run of separators
  // yields no empty pieces.
  for (CString piece = text.Tokenize(L", \t\r\n", start); start >= 0; piece = text.Tokenize(L", \t\r\n", start)) {
    // A piece that is no number reads as 0; numbers outside the coordinates' range are clamped.
    const long long value = std::wcstoll(piece.GetString(), nullptr, 10);
    parsed.push_back(static_cast<std::uint32_t>(std::clamp<long long>(value, 0, UINT32_MAX)));
  }
  // The new numbers must be in the member before the check, because the virtual IsValid reads
  // m_coordinates. The old ones wait in previous in case it refuses.
  std::vector<std::uint32_t> previous;
  previous.swap(m_coordinates);
  m_coordinates = std::move(parsed);
  if (!IsValid()) {
    m_coordinates.swap(previous);
    return false;
  }
  m_text = text;
  m_valid = true;
  return true;
}

// "10,20,,110,70" gives 10, 20, 110 and 70, while "10, ,110,70" fails on its blank piece. The
// numbers collect in m_coordinates itself, so a failure after the swap has to put the previous
// ones back.
bool CAreaShape::SetCoords(const CString& text) {
  if (text.IsEmpty()) return false;
  std::vector<std::uint32_t> previous;
  previous.swap(m_coordinates);
  const std::wstring whole = text.GetString();
  std::size_t start = 0;
  bool failed = false;
  // After a trailing comma start equals the length; that last empty piece is skipped, and start
  // then passes the length and ends the loop.
  while (start <= whole.size() && !failed) {
    std::size_t comma = whole.find(L',', start);
    if (comma == std::wstring::npos) comma = whole.size();
    const std::wstring piece = whole.substr(start, comma - start);
    start = comma + 1;
    if (piece.empty()) continue;
    const std::size_t first = piece.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) {
      failed = true;
      break;
    }
    const long long value = std::wcstoll(piece.c_str() + first, nullptr, 10);
    // The cast wraps where Parse clamps: "-1" is kept as 4294967295 here and as 0 there.
    m_coordinates.push_back(static_cast<std::uint32_t>(value));
  }
  if (failed || !IsValid()) {
    m_coordinates.swap(previous);
    return false;
  }
  m_text = text;
  m_valid = true;
  return true;
}

// With any other count the four outputs are left untouched.
bool CAreaShape::GetCorners(float& x1, float& y1, float& x2, float& y2) const {
  if (m_coordinates.size() != 4) return false;
  x1 = static_cast<float>(m_coordinates[0]);
  y1 = static_cast<float>(m_coordinates[1]);
  x2 = static_cast<float>(m_coordinates[2]);
  y2 = static_cast<float>(m_coordinates[3]);
  return true;
}

bool CAreaShape::HitTest(std::uint32_t, std::uint32_t) const { return false; }

void CAreaShape::RebuildText() {
  CString text;
  for (std::size_t i = 0; i < m_coordinates.size(); ++i) {
    if (i > 0) text += L',';
    CString number;
    number.Format(L"%u", m_coordinates[i]);
    text += number;
  }
  m_text = text;
}

// ---- CAreaRectShape ----

bool CAreaRectShape::HitTest(std::uint32_t x, std::uint32_t y) const {
  if (!m_valid || m_coordinates.size() != 4) return false;
  return m_coordinates[0] <= x && x <= m_coordinates[2] && m_coordinates[1] <= y && y <= m_coordinates[3];
}

// Equal edges pass, so 10,20,10,70 is a rectangle one column wide. The corner order required here
// is what lets HitTest compare without sorting.
bool CAreaRectShape::IsValid() const {
  return m_coordinates.size() == 4 && m_coordinates[2] >= m_coordinates[0] && m_coordinates[3] >= m_coordinates[1];
}

// ---- CQuadArea ----

CQuadArea::CQuadArea(const CQuadArea& source)
    : m_firstText(source.m_firstText),
      m_secondText(source.m_secondText),
      m_actionText(source.m_actionText),
      m_actionKind(source.m_actionKind),
      m_data1(source.m_data1),
      m_data2(source.m_data2),
      m_shapeName(source.m_shapeName),
      m_shapeIndex(source.m_shapeIndex),
      m_shape(source.m_shape ? source.m_shape->Clone() : nullptr),
      m_sources(source.m_sources),
      m_picture(source.m_picture),
      m_state(source.m_state),
      m_quadId(source.m_quadId) {}

// The shape goes first; the picture slot's own destructor then takes its entry off the render
// list.
CQuadArea::~CQuadArea() { m_shape.reset(); }

void CQuadArea::Set(const CString& firstText, const CString& secondText, std::int32_t shapeIndex, CAreaShape* shape,
                    const CString& actionText, void* data1, void* data2) {
  m_firstText = firstText;
  m_secondText = secondText;
  m_shapeIndex = shapeIndex;
  m_shapeName = shapeIndex >= 0 && shapeIndex < kAreaShapeNameCount ? AreaTypeNames[shapeIndex] : L"";
  // Resetting to the pointer already held would delete the shape and keep a dangling pointer to
  // it, so passing the area's own shape again is left alone.
  if (shape != m_shape.get()) m_shape.reset(shape);
  SetAction(actionText);
  m_data1 = data1;
  m_data2 = data2;
}

bool CQuadArea::AddSource(std::int32_t sortOrder, const CString& url) {
  // emplace never overwrites, which is how the first source of a sort order stays. The map is
  // shared, so a source added here also shows in copies of the area.
  return m_sources->emplace(sortOrder, CQuadAreaSource{url, sortOrder}).second;
}

void CQuadArea::SetAction(const CString& actionText) {
  m_actionText = actionText;
  m_actionKind = FindAreaActionKind(actionText);
}

// ---- CQuadAreaMgr ----

bool CQuadAreaMgr::AddArea(const CString& href, const CString& alt, const CString& shape, const CString& coords,
                           const CString& type, std::int32_t loop, std::int32_t download,
                           boost::shared_ptr<CQuadArea>& area) {
  if (shape.IsEmpty() || coords.IsEmpty()) return false;
  const std::int32_t shapeIndex = FindAreaShapeIndex(shape.GetString());
  // Index 1 is "rect"; circles and polygons are refused before their coordinates are read.
  if (shapeIndex != 1) return false;
  auto rect = std::make_unique<CAreaRectShape>();
  if (!rect->SetCoords(coords) || !rect->IsSet()) return false;
  auto created = boost::make_shared<CQuadArea>();
  // The two data words of an area are its loop and download-first values.
  created->Set(href, alt, shapeIndex, rect.release(), type, reinterpret_cast<void*>(static_cast<std::intptr_t>(loop)),
               reinterpret_cast<void*>(static_cast<std::intptr_t>(download)));
  // The id exists only once the map has taken the area, so it is written into the area afterwards.
  // The caller's pointer is set last and stays as it was on failure.
  const unsigned id = m_areas.AddShared(created);
  if (id == 0) return false;
  created->SetId(id);
  area = created;
  return true;
}

// Turns the indexes back into names for AddArea to look up again: kind 1 becomes entry 5, "Video",
// and ends as kind 1. A kind outside 0 to 6 becomes an empty text and so ends as 7, unknown.
bool CQuadAreaMgr::AddAreaByIndex(const CString& href, const CString& alt, std::int32_t shapeIndex,
                                  const CString& coords, std::int32_t kind, std::int32_t loop, std::int32_t download,
                                  boost::shared_ptr<CQuadArea>& area) {
  const CString shape = shapeIndex >= 0 && shapeIndex < kAreaShapeNameCount ? AreaTypeNames[shapeIndex] : L"";
  const std::int32_t action = kAreaActionNameFirst + kind;
  const CString type =
      kind >= 0 && action < static_cast<std::int32_t>(std::size(AreaTypeNames)) ? AreaTypeNames[action] : L"";
  return AddArea(href, alt, shape, coords, type, loop, download, area);
}

bool CQuadAreaMgr::FindAreaAt(std::uint32_t x, std::uint32_t y, boost::shared_ptr<CQuadArea>& area) {
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = m_areas.GetFirstShared(walk); more; more = m_areas.GetNextShared(walk)) {
    if (walk && walk->GetShape() && walk->GetShape()->HitTest(x, y)) {
      area = walk;
      return true;
    }
  }
  return false;
}

bool CQuadAreaMgr::GetDefaultVideoArea(boost::shared_ptr<CQuadArea>& area) {
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = m_areas.GetFirstShared(walk); more; more = m_areas.GetNextShared(walk)) {
    if (walk && walk->GetActionKind() == 1) {
      area = walk;
      return true;
    }
  }
  return false;
}

bool CQuadAreaMgr::HasVideoArea() {
  boost::shared_ptr<CQuadArea> video;
  return GetDefaultVideoArea(video);
}

// Looks at every video area until one is active; GetDefaultVideoArea would stop at the first, even
// when a later one is playing.
bool CQuadAreaMgr::HasActiveVideoArea() {
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = m_areas.GetFirstShared(walk); more; more = m_areas.GetNextShared(walk))
    if (walk && walk->GetActionKind() == 1 && walk->IsActive()) return true;
  return false;
}

std::int32_t CQuadAreaMgr::RemoveAreasOfKind(std::int32_t kind) {
  // The ids are collected first so that the map does not change while it is being walked.
  std::vector<unsigned> ids;
  boost::shared_ptr<CQuadArea> walk;
  for (bool more = m_areas.GetFirstShared(walk); more; more = m_areas.GetNextShared(walk))
    if (walk && walk->GetActionKind() == kind) ids.push_back(walk->GetId());
  std::int32_t removed = 0;
  for (unsigned id : ids) removed += m_areas.Remove(id) ? 1 : 0;
  return removed;
}

void CQuadAreaMgr::RemoveControlAreas() {
  for (std::int32_t kind = 3; kind <= 6; ++kind) (void)RemoveAreasOfKind(kind);
}

// ---- video entries ----

namespace {
// Never destroyed: the area registry's areas leave the render list at exit, after the
// function-local objects made at first use are gone.
CEntryPictureSlot::RenderList& AreaPictureRenderList() {
  static CEntryPictureSlot::RenderList& list = *new CEntryPictureSlot::RenderList;
  return list;
}
}  // namespace

void CEntryPictureSlot::SetRenderList(RenderList list) { AreaPictureRenderList() = std::move(list); }

// The old picture leaves even when object is null, so a null object just empties the slot. The
// same happens while no add function is installed.
void CEntryPictureSlot::Set(std::uint32_t key, const boost::shared_ptr<C3DVisibleEntity>& object) {
  Remove();
  const RenderList& list = AreaPictureRenderList();
  if (!object || !list.add) return;
  m_id = list.add(object, key);
  m_key = m_id ? key : 0;
  // Held weakly: the slot does not keep the picture alive, and GetObject gives null once it is
  // gone.
  m_object = object;
}

void CEntryPictureSlot::Remove() {
  if (m_id != 0) {
    const RenderList& list = AreaPictureRenderList();
    if (list.remove) list.remove(m_id, m_key);
  }
  // With the id cleared a second call removes nothing, so the destructor may follow an explicit
  // Remove.
  m_id = 0;
  m_key = 0;
  m_object.reset();
}

// A null out turns the call into a plain test for the source.
bool CQuadArea::GetSource(std::int32_t id, CQuadAreaSource* out) const {
  const auto found = m_sources->find(id);
  if (found == m_sources->end()) return false;
  if (out) *out = found->second;
  return true;
}

bool CQuadArea::IsPlayable() const { return m_actionKind == 1 || IsControl(); }

bool CQuadArea::IsControl() const { return m_actionKind >= 3 && m_actionKind <= 6; }

// On a 200 by 100 page and a quad 10 wide and 5 high, the pixel (50, 20) has fx 0.25 and fy 0.2:
// it lies 7.5 from A toward B at height 4. Columns and rows past the page end count as its last
// edge, and a page size of 0 gives the fraction 0.
CVector3 CQuadArea::MapPagePoint(float quadWidth, float quadHeight, float pageWidth, float pageHeight,
                                 const CVector3& a, const CVector3& b, float x, float y) {
  const float fx = std::min(pageWidth > 0 ? x / pageWidth : 0.0f, 1.0f);
  const float fy = std::min(pageHeight > 0 ? y / pageHeight : 0.0f, 1.0f);
  CVector3 along = b - a;
  // Dropping the height keeps the direction level, so a sloping bottom edge does not shorten the
  // horizontal step. When A and B coincide in plan, along stays zero and the point keeps A's x and
  // z.
  along.y = 0;
  const float length = std::sqrt(along.x * along.x + along.z * along.z);
  if (length > 0) along *= 1.0f / length;
  CVector3 point = a + along * ((1.0f - fx) * quadWidth);
  point.y = (1.0f - fy) * quadHeight;
  return point;
}

bool CQuadArea::MapRectToQuad(std::uint32_t pageWidth, std::uint32_t pageHeight, const CVector3& a,
                              const CVector3& b, const CVector3& c, const CVector3& d, CVector3* bottomLeft,
                              CVector3* bottomRight, CVector3* topLeft, CVector3* topRight) const {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (m_shapeIndex != 1 || !m_shape || !m_shape->GetCorners(x1, y1, x2, y2)) return false;
  const float w = GetDistanceXZ(c, d);
  const float h = GetDistanceXY(c, a);
  const float pw = static_cast<float>(pageWidth), ph = static_cast<float>(pageHeight);
  // Page rows grow downward, so the larger y is the bottom edge. The outputs are written only from
  // here on and must not be null.
  const float left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
  *bottomLeft = MapPagePoint(w, h, pw, ph, a, b, left, bottom);
  *bottomRight = MapPagePoint(w, h, pw, ph, a, b, right, bottom);
  *topLeft = MapPagePoint(w, h, pw, ph, a, b, left, top);
  *topRight = MapPagePoint(w, h, pw, ph, a, b, right, top);
  return true;
}
