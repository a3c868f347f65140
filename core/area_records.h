// The clickable areas of a city quad and their shapes. The city scene creates the areas, reads
// them from the city description and tests clicks against them; an area owns its shape.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/geometry.h"
#include "core/tmap.h"
#include "platform/text/cstring.h"

// Entries 0 to 3 are the shape names, 4 to 10 the action names.
inline constexpr const wchar_t* AreaTypeNames[11] = {
    L"",      L"rect",       L"circle",      L"poly",          L"ClickThrough", L"Video",
    L"Music", L"Video_Play", L"Video_Pause", L"Video_Restart", L"Video_Spacer",
};
inline constexpr int kAreaShapeNameCount = 4;
inline constexpr int kAreaActionNameFirst = 4;
// The action kind of a text that names no action.
inline constexpr std::int32_t kAreaActionUnknown = 7;

// 0 to 3: the shape whose name equals `name` without regard to case; 0 when none does.
std::int32_t FindAreaShapeIndex(const wchar_t* name);
// 0 ("ClickThrough") to 6 ("Video_Spacer"), compared without regard to case; 7 when none matches.
std::int32_t FindAreaActionKind(const wchar_t* action);

// A shape of no particular kind: it parses and keeps coordinates but hits nothing.
class CAreaShape {
public:
  CAreaShape() = default;
  // Always a plain shape, whatever the class of `source` (use Clone to keep the kind).
  CAreaShape(const CAreaShape& source) = default;
  CAreaShape& operator=(const CAreaShape&) = delete;
  virtual ~CAreaShape() = default;

  // Reads decimal numbers separated by commas or blanks, clamped to 0 .. 2^32-1. When they pass
  // IsValid they become the coordinates, the text is kept and the shape is valid; otherwise
  // nothing changes.
  virtual bool Parse(const CString& text);
  // The description documents' rule: pieces between commas (empty ones skipped), each trimmed
  // and read by its sign and leading digits (none: 0), kept as unsigned 32-bit values; a blank
  // piece fails. The text and the validity change only when the result IsValid; on failure the
  // previous coordinates stay.
  bool SetCoords(const CString& text);
  // For exactly four coordinates: the first corner (x1, y1) and the second (x2, y2).
  bool GetCorners(float& x1, float& y1, float& x2, float& y2) const;
  virtual CString GetText() const { return m_text; }
  virtual bool HitTest(std::uint32_t x, std::uint32_t y) const;
  virtual bool IsValid() const { return true; }
  // Writes the coordinates back into the text, comma-separated.
  virtual void RebuildText();
  // A copy of the same kind, so a copied area keeps its hit test.
  virtual std::unique_ptr<CAreaShape> Clone() const { return std::make_unique<CAreaShape>(*this); }

  const std::vector<std::uint32_t>& GetCoordinates() const { return m_coordinates; }
  // Whether a parse has succeeded; an unset shape hits nothing.
  bool IsSet() const { return m_valid; }
  void SetValid(bool valid) { m_valid = valid; }

protected:
  CString m_text;
  std::vector<std::uint32_t> m_coordinates;
  bool m_valid = false;
};

// Coordinates (left, top, right, bottom); the edges belong to the rectangle.
class CAreaRectShape : public CAreaShape {
public:
  CAreaRectShape() = default;
  CAreaRectShape(const CAreaRectShape&) = default;
  ~CAreaRectShape() override = default;

  bool HitTest(std::uint32_t x, std::uint32_t y) const override;
  bool IsValid() const override;
  std::unique_ptr<CAreaShape> Clone() const override { return std::make_unique<CAreaRectShape>(*this); }
};

// A media source of an area, from a Media element inside its Area.
struct CQuadAreaSource {
  CString url;
  std::int32_t sortOrder = 0;
};

class C3DVisibleEntity;

// The render-list entry of the picture that shows an area. The render list is the scene world's,
// above this library; the scene installs how slots reach it before it fills one.
class CEntryPictureSlot {
public:
  struct RenderList {
    // The new entity's id in the layer `key`.
    std::function<std::uint32_t(const boost::shared_ptr<C3DVisibleEntity>& object, std::uint32_t key)> add;
    std::function<void(std::uint32_t id, std::uint32_t key)> remove;
  };
  static void SetRenderList(RenderList list);

  CEntryPictureSlot() = default;
  // A copy names the same render-list entry.
  CEntryPictureSlot(const CEntryPictureSlot&) = default;
  CEntryPictureSlot& operator=(const CEntryPictureSlot&) = delete;
  ~CEntryPictureSlot() { Remove(); }

  // Replaces the picture: the old one leaves the render list, the new one goes in under `key`.
  void Set(std::uint32_t key, const boost::shared_ptr<C3DVisibleEntity>& object);
  void Remove();

  std::uint32_t GetId() const { return m_id; }
  std::uint32_t GetKey() const { return m_key; }
  boost::shared_ptr<C3DVisibleEntity> GetObject() const { return m_object.lock(); }

private:
  std::uint32_t m_id = 0;
  std::uint32_t m_key = 0;
  boost::weak_ptr<C3DVisibleEntity> m_object;
};

// Area states of a video entry.
inline constexpr std::int32_t kAreaStateIdle = 0;
inline constexpr std::int32_t kAreaStateLoading = 1;
inline constexpr std::int32_t kAreaStatePlaying = 2;
inline constexpr std::int32_t kAreaStatePaused = 3;
inline constexpr std::int32_t kAreaStateFailed = 4;

// One clickable area of a quad. The city scene gives the two texts their meaning and adds the
// members only it reads (its container, a weak reference, two values, the map of the area's small
// records); the area's own part is its shape and action.
class CQuadArea {
public:
  CQuadArea() = default;
  // Copies every member and a clone of the shape, sharing the sources; the id (0) and the video
  // link (empty) are left for the copy's owner to give.
  CQuadArea(const CQuadArea& source);
  CQuadArea& operator=(const CQuadArea&) = delete;
  virtual ~CQuadArea();

  // Takes ownership of `shape` (null leaves the area without one) after deleting the shape held.
  // A shape index outside 0 to 3 gets the empty shape name.
  void Set(const CString& firstText, const CString& secondText, std::int32_t shapeIndex, CAreaShape* shape,
           const CString& actionText, void* data1, void* data2);
  void SetAction(const CString& actionText);

  const CString& GetFirstText() const { return m_firstText; }
  const CString& GetSecondText() const { return m_secondText; }
  const CString& GetActionText() const { return m_actionText; }
  std::int32_t GetActionKind() const { return m_actionKind; }
  void* GetData1() const { return m_data1; }
  void* GetData2() const { return m_data2; }
  const CString& GetShapeName() const { return m_shapeName; }
  std::int32_t GetShapeIndex() const { return m_shapeIndex; }
  CAreaShape* GetShape() const { return m_shape.get(); }
  std::uint32_t GetId() const { return m_id; }
  void SetId(std::uint32_t id) { m_id = id; }

  // The first source of a sort order stays (false for a later one); a copied area shares the
  // sources of its original.
  bool AddSource(std::int32_t sortOrder, const CString& url);
  const std::map<std::int32_t, CQuadAreaSource>& GetSources() const { return *m_sources; }
  // The source stored under `id`; false when there is none.
  bool GetSource(std::int32_t id, CQuadAreaSource* out) const;

  // ---- what a video entry shows and where it stands ----
  // Kinds 1 and 3 to 6 (a video and its controls); 3 to 6; 2.
  bool IsPlayable() const;
  bool IsControl() const;
  bool IsMusic() const { return m_actionKind == 2; }
  // Loading, playing or paused.
  bool IsActive() const { return m_state >= kAreaStateLoading && m_state <= kAreaStatePaused; }
  std::int32_t GetLoop() const { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(m_data1)); }
  std::int32_t GetDownloadFirst() const {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(m_data2));
  }
  std::int32_t GetState() const { return m_state; }
  void SetState(std::int32_t state) { m_state = state; }
  std::uint32_t GetQuadId() const { return m_quadId; }
  void SetQuadId(std::uint32_t quadId) { m_quadId = quadId; }
  // The video entry a control entry belongs to.
  boost::shared_ptr<CQuadArea> GetLink() const { return m_link.lock(); }
  void SetLink(const boost::shared_ptr<CQuadArea>& video) { m_link = video; }
  CEntryPictureSlot& GetPictureSlot() { return m_picture; }

  // A page pixel on the quad: its column on the line from A toward B (page column `pageWidth` at
  // A, column 0 at B), its world height from its row (row 0 at `quadHeight`, the last row at 0).
  static CVector3 MapPagePoint(float quadWidth, float quadHeight, float pageWidth, float pageHeight,
                               const CVector3& a, const CVector3& b, float x, float y);
  // The rectangle's corners on the quad whose bottom edge runs from A to B, with C above A and D
  // above B. False without a rectangle.
  bool MapRectToQuad(std::uint32_t pageWidth, std::uint32_t pageHeight, const CVector3& a, const CVector3& b,
                     const CVector3& c, const CVector3& d, CVector3* bottomLeft, CVector3* bottomRight,
                     CVector3* topLeft, CVector3* topRight) const;

private:
  CString m_firstText;
  CString m_secondText;
  CString m_actionText;
  std::int32_t m_actionKind = kAreaActionUnknown;
  void* m_data1 = nullptr;
  void* m_data2 = nullptr;
  std::uint32_t m_id = 0;
  CString m_shapeName;
  std::int32_t m_shapeIndex = 0;
  std::unique_ptr<CAreaShape> m_shape;
  std::shared_ptr<std::map<std::int32_t, CQuadAreaSource>> m_sources =
      std::make_shared<std::map<std::int32_t, CQuadAreaSource>>();
  CEntryPictureSlot m_picture;
  std::int32_t m_state = kAreaStateIdle;
  std::uint32_t m_quadId = 0;
  boost::weak_ptr<CQuadArea> m_link;
};

// The areas of one quad by id.
class CQuadAreaMgr {
public:
  CQuadAreaMgr() = default;
  // A copy shares the areas under the same ids (the registry of managers keeps them in a CTMap).
  CQuadAreaMgr(const CQuadAreaMgr&) = default;
  CQuadAreaMgr& operator=(const CQuadAreaMgr&) = delete;
  // An area whose last shared pointer was in the map goes with it.
  virtual ~CQuadAreaMgr() { m_areas.Clear(); }

  CTMap<CQuadArea>& GetAreas() { return m_areas; }

  // A rectangle area (shape "rect" in any case, coordinates by SetCoords) under a new id; false,
  // and nothing added, for an empty shape or coordinates, another shape or no rectangle.
  bool AddArea(const CString& href, const CString& alt, const CString& shape, const CString& coords,
               const CString& type, std::int32_t loop, std::int32_t download, boost::shared_ptr<CQuadArea>& area);
  // The same from the shape and action tables' indexes.
  bool AddAreaByIndex(const CString& href, const CString& alt, std::int32_t shapeIndex, const CString& coords,
                      std::int32_t kind, std::int32_t loop, std::int32_t download,
                      boost::shared_ptr<CQuadArea>& area);
  // The first area by id whose shape holds the page pixel (overlaps go to the lowest id).
  bool FindAreaAt(std::uint32_t x, std::uint32_t y, boost::shared_ptr<CQuadArea>& area);
  // The video area (action kind 1) of the lowest id.
  bool GetDefaultVideoArea(boost::shared_ptr<CQuadArea>& area);
  // Whether a video area (action kind 1) exists; whether one is loading, playing or paused.
  bool HasVideoArea();
  bool HasActiveVideoArea();
  // Removes every area of the action kind; the number removed.
  std::int32_t RemoveAreasOfKind(std::int32_t kind);
  // Removes the video control entries (action kinds 3 to 6) that a played video put on the quad.
  void RemoveControlAreas();

private:
  CTMap<CQuadArea> m_areas;
};

// The names the quads' documents give these classes.
using QuadAreaShape = CAreaShape;
using QuadAreaRectShape = CAreaRectShape;
using QuadAreaRecord = CQuadArea;
using QuadAreaSource = CQuadAreaSource;
