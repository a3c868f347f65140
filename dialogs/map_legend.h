// The map legend: the box of map categories the 2D map view draws over its map. It acts only
// through HLE_SelectCategory, HLE_RolloverCategory and HLE_ResetCategorySelection, so replayed
// events and the follow agents move it like the user's pointer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/color.h"
#include "core/host_slot.h"
#include "core/singleton.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}

// Valid palette indexes run from 0 to 29.
inline constexpr int kLegendPaletteSize = 30;
// The entry, or an all-zero colour for 30 and above.
CColorARGB GetLegendPaletteColour(int index);
std::vector<std::uint32_t> BuildPaletteOrder(std::size_t count);

// What MapCategories keeps for one category. Its map holds it through a unique_ptr, so the entry
// goes away with its map element and a pointer to it must not be kept beyond that.
struct MapCategoryEntry {
  CString name;
  std::int32_t categoryId = 0;
  CColorARGB colour;
};

// One row of the legend as the renderer gets it through SetLines. It carries its own copies of the
// text, colour and category id, so a renderer can keep its rows without pointing back into the
// model's entries.
struct MapCategoryLine {
  std::int32_t lineType = 0;  // 0 spacer, 1 title, 2 all categories, 3 show labels, 4 category
  CString text;
  CColorARGB colour;
  std::int32_t categoryId = 0;
  std::int32_t top = 0;
  bool clickable = false;
};

// Callback through which a renderer reports a line, given as its lineType code and category id.
// The renderer classes have no field for it: it is passed with each hover, click or mark call, so
// one renderer can serve different handlers.
class MapCategoriesAction {
public:
  virtual ~MapCategoriesAction() = default;
  virtual void OnAction(int lineType, int categoryId) = 0;
};

class MapCategoriesOnClickHandler : public MapCategoriesAction {
public:
  void OnAction(int lineType, int categoryId) override;
};

class MapCategoriesOnHoverHandler : public MapCategoriesAction {
public:
  void OnAction(int lineType, int categoryId) override;
};

// Base of the legend's drawing back ends. It holds the rows, measured sizes and the selected and
// hovered line, while a derived class supplies the drawing and pointer handling. MapCategories has
// no selection field of its own, so this state belongs to the renderer object and is not carried
// over when another renderer is set.
class MapCategoriesRenderer {
public:
  virtual ~MapCategoriesRenderer() = default;
  // The base versions of these setters only store the value. They neither measure again nor raise
  // m_needsRedraw, so a class that needs either has to override them.
  virtual void SetFontSize(unsigned size) { m_fontSize = size; }
  virtual void SetFontName(const CString& name) { m_fontName = name; }
  virtual void SetInset(int inset) { m_inset = inset; }
  virtual void SetRightMargin(unsigned margin) { m_rightMargin = margin; }
  virtual void SetLines(const std::vector<MapCategoryLine>& lines) = 0;
  virtual void Draw() = 0;
  virtual void ClearSelection();
  virtual void OnHover(int x, int y, MapCategoriesAction* action) = 0;
  virtual void OnClick(int x, int y, MapCategoriesAction* action) = 0;
  virtual void MarkCategory(int categoryId, bool select, MapCategoriesAction* action) = 0;
  virtual void MarkAllCategories(bool select, MapCategoriesAction* action) = 0;
  virtual void MarkShowLabels(bool select, MapCategoriesAction* action) = 0;
  virtual bool HitTest(int x, int y) const = 0;
  virtual bool IsRendered() const { return m_rendered; }
  virtual bool NeedsRedraw() const { return m_needsRedraw; }
  virtual bool IsHoveredLineClickable() const { return m_hoveredClickable; }
  virtual bool IsShowLabelsSelected() const;
  virtual bool IsAllCategoriesSelected() const;
  virtual void Render() = 0;
  virtual void Reset();
  // One zero dimension is enough: a box 120 wide and 0 high is empty. All three sizes start at 0,
  // so a new renderer is empty until something measures it.
  virtual bool IsEmpty() const { return m_width == 0 || m_height == 0 || m_lineHeight == 0; }

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int LineHeight() const { return m_lineHeight; }
  int Selected() const { return m_selected; }
  int Hovered() const { return m_hovered; }
  // A reference to the live vector, so elements taken from it must not be kept across a change of
  // the rows.
  const std::vector<MapCategoryLine>& Lines() const { return m_lines; }

protected:
  int m_width = 0, m_height = 0, m_lineHeight = 0;
  int m_selected = -1, m_hovered = -1;
  bool m_hoveredClickable = false;
  std::vector<MapCategoryLine> m_lines;
  unsigned m_fontSize = 0;
  CString m_fontName;
  int m_inset = 0;
  unsigned m_rightMargin = 0;
  bool m_rendered = false;
  bool m_needsRedraw = false;
};

// Draws the legend with GDI+. It owns its font and bitmap through unique_ptr, which also makes it
// impossible to copy, but only borrows the Graphics it draws to.
class MapCategoriesGDIRenderer : public MapCategoriesRenderer {
public:
  ~MapCategoriesGDIRenderer() override;
  void SetFontSize(unsigned size) override;
  void SetFontName(const CString& name) override;
  void SetInset(int inset) override { m_inset = inset; }
  void SetRightMargin(unsigned margin) override { m_rightMargin = margin; }
  void SetLines(const std::vector<MapCategoryLine>& lines) override;
  void Draw() override;
  void OnHover(int x, int y, MapCategoriesAction* action) override;
  void OnClick(int x, int y, MapCategoriesAction* action) override;
  void MarkCategory(int categoryId, bool select, MapCategoriesAction* action) override;
  void MarkAllCategories(bool select, MapCategoriesAction* action) override;
  void MarkShowLabels(bool select, MapCategoriesAction* action) override;
  bool HitTest(int x, int y) const override;
  void Render() override;
  void Reset() override;

  // Only records the place and the wanted width. m_width is a separate value that this leaves
  // alone, and no redraw is requested here.
  void SetPlace(int left, int top, int requestedWidth) {
    m_left = left;
    m_top = top;
    m_requestedWidth = requestedWidth;
  }
  // Stored as a raw pointer without taking ownership, so the Graphics has to stay alive for as
  // long as this renderer may draw to it.
  void SetTarget(Gdiplus::Graphics* target) { m_target = target; }
  // Null until a bitmap has been made. The renderer keeps ownership, so the pointer dies when the
  // bitmap is replaced or the renderer is destroyed.
  Gdiplus::Bitmap* Bitmap() const { return m_bitmap.get(); }

private:
  void MakeFont();
  void SetHovered(int i, MapCategoriesAction* action);
  void SetSelected(int i, MapCategoriesAction* action);
  void MarkFirstOfType(int lineType, bool select, MapCategoriesAction* action);
  void DrawTitleLine(Gdiplus::Graphics& g, const MapCategoryLine& line);
  void DrawMarkedLine(Gdiplus::Graphics& g, bool square, bool showsColour, const MapCategoryLine& line, int i);

  int m_left = 0, m_top = 0, m_requestedWidth = 0;
  std::unique_ptr<Gdiplus::Font> m_font;
  Gdiplus::Graphics* m_target = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

// The legend's model: the categories, their order, the fixed texts and the colour choice. Renderer
// and handlers are raw pointers that start null, and the objects behind them must outlive their
// use here.
class MapCategories {
public:
  MapCategories();
  virtual ~MapCategories();
  // Replaces the earlier handler without deleting it; the same holds for the hover handler below.
  virtual void SetClickHandler(MapCategoriesAction* action) { m_click = action; }
  virtual void SetHoverHandler(MapCategoriesAction* action) { m_hover = action; }

  void Clear();
  void SetDefaultTexts();
  bool AddCategory(const wchar_t* name, std::int32_t categoryId, const CColorARGB& colour);
  void SetUseAutomaticColours(bool use);
  void SetTexts(const CString& showLabels, const CString& allCategories, const CString& title);
  void SetRenderer(MapCategoriesRenderer* renderer);
  void Layout();
  void Draw();
  void Hover(int x, int y);
  void Click(int x, int y);
  void MarkCategory(int categoryId, bool select);
  void MarkAllCategories(bool select);
  void MarkShowLabels(bool select);
  void ClearSelection();
  int GetSelectedCategory(CColorARGB* colour);
  int GetHoveredCategory(CColorARGB* colour);
  int GetCategoryIdAt(std::size_t position) const;
  CColorARGB GetLineColourAt(std::size_t position);
  CColorARGB GetAutomaticColour(std::size_t position);
  void SortByName();

  std::size_t EntryCount() const { return m_entries.size(); }
  const std::vector<std::uint32_t>& Order() const { return m_order; }
  MapCategoriesRenderer* Renderer() const { return m_renderer; }
  MapCategoriesAction* ClickHandler() const { return m_click; }
  bool UsesAutomaticColours() const { return m_useAutomatic; }

private:
  bool BringUpToDate();
  int LineCategory(int index, CColorARGB* colour) const;

  MapCategoriesRenderer* m_renderer = nullptr;
  std::map<std::uint32_t, std::unique_ptr<MapCategoryEntry>> m_entries;
  // Kept apart from m_entries because a std::map iterates by ascending key, so it cannot itself
  // hold another order such as one by name.
  std::vector<std::uint32_t> m_order;
  bool m_dirty = false;
  CString m_showLabels, m_allCategories, m_title;
  std::vector<std::uint32_t> m_paletteOrder;
  bool m_useAutomatic = false;
  MapCategoriesAction* m_click = nullptr;
  MapCategoriesAction* m_hover = nullptr;
  // One counter for the whole class, not one per object, so a change made through one
  // MapCategories is seen by the others.
  static std::uint32_t s_entryCounter;
};

// What the legend reads and sets of the map view and the main controller. The program answers
// every method (program/app_map_wiring.h).
class MapLegendHost {
public:
  // The map view is the current view.
  virtual bool IsMapViewCurrent() = 0;
  virtual bool IsLegendBlocked() = 0;
  virtual void SetRedrawRequested() = 0;
  virtual void SetPointerState(int state) = 0;
  virtual void SetCategoryFilter(bool on) = 0;
  // The selected (true) or highlighted marker set.
  virtual void EmptyMarkers(bool selectedSet) = 0;
  virtual void FillCategoryMarkers(bool selectedSet, int categoryId, bool clearFirst, bool colourGiven,
                                   std::uint32_t colour, int flag) = 0;
  virtual void ReportCategorySelect(int categoryId) = 0;
  // List position on a category's entry (0: the top), map mode and the current entry.
  virtual void SetListPosition(int categoryId) = 0;
  virtual void SetMapMode(int mode, int currentCategoryId) = 0;
  // The city's map-category table in its order: name, id (one byte), packed ARGB; false at the end.
  virtual bool MapCategoryAt(std::size_t index, CString& name, std::uint8_t& id, std::uint32_t& argb) = 0;

protected:
  // Protected and not virtual, so the legend cannot delete its host through this interface; that
  // stays with whoever created it.
  ~MapLegendHost() = default;
};

// Takes the host by reference and cannot copy it, as the class is abstract. The host therefore has
// to stay alive while it is installed.
inline MapLegendHost* InstallMapLegendHost(MapLegendHost& host) { return HostSlot<MapLegendHost>::Install(host); }
inline MapLegendHost& TheMapLegendHost() { return HostSlot<MapLegendHost>::Get("the map legend"); }

// Ties the model, the GDI+ renderer and the two action objects together and owns all four. The
// model is given plain pointers to the others, so their lifetimes are managed here.
class CMapLegend : public CTVekSingleton<CMapLegend> {
public:
  CMapLegend();
  ~CMapLegend() override;
  virtual void OnRolloverEnded(int lineType);

  bool DoDrawCategories(Gdiplus::Graphics* graphics, bool force);
  bool DoHoverCategories(Gdiplus::Graphics* graphics, int x, int y);
  void DoClickCategories(int x, int y);
  void RebuildCategories();
  void DoResetSelection();
  static void DoHLSelectCategory(int categoryId);
  static void DoHLReactOnSelection(int lineType, int categoryId);
  static void DoHLReactOnHighlighting(int lineType, int categoryId);
  // Static, so it fits where a plain function pointer is wanted. The per-event methods below are
  // ordinary members and need the instance.
  static void OnHLEvent(Vekra::CHLEvent* event);

  bool IsHoveredLineClickable() const;
  bool IsShowLabelsSelected() const;
  MapCategories& Model() { return m_model; }
  MapCategoriesGDIRenderer* Renderer() const { return m_renderer.get(); }

private:
  bool CanDraw() const;
  void OnHLSelectCategory(const Vekra::CHLEvent* event);
  void OnHLRolloverCategory(const Vekra::CHLEvent* event);
  void OnHLResetCategorySelection(const Vekra::CHLEvent* event);
  void MarkCategory(bool select, int categoryId);
  void MarkShowLabels(bool select);
  void MarkAllCategories(bool select);

  // Declared first and therefore destroyed last. When its destructor runs, the renderer and both
  // actions below are already gone, so the model must not reach through pointers to them at that
  // point.
  MapCategories m_model;
  std::unique_ptr<MapCategoriesGDIRenderer> m_renderer;
  std::unique_ptr<MapCategoriesOnClickHandler> m_clickAction;
  std::unique_ptr<MapCategoriesOnHoverHandler> m_hoverAction;
};
