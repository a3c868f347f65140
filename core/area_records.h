// The clickable areas of a city quad and their shapes. The city scene creates the areas, reads
// them from the city description and tests clicks against them; an area owns its shape.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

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

// One clickable area of a quad. The city scene gives the two texts their meaning and adds the
// members only it reads (its container, a weak reference, two values, the map of the area's small
// records); the area's own part is its shape and action.
class CQuadArea {
public:
  CQuadArea() = default;
  // Copies every member and a clone of the shape.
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
  // Removes every area of that action kind; the number removed.
  int RemoveAreasOfKind(std::int32_t kind);

private:
  CTMap<CQuadArea> m_areas;
};

// The names the quads' documents give these classes.
using QuadAreaShape = CAreaShape;
using QuadAreaRectShape = CAreaRectShape;
using QuadAreaRecord = CQuadArea;
using QuadAreaSource = CQuadAreaSource;
