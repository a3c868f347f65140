// The history drop-down: a two-level list of recently visited places over the map view. The first
// level lists the visited cities and rooms; resting on (or clicking) one opens its places beside
// it; clicking a place returns its target. It owns no window: its lists are bitmaps that the view
// paints into its own graphics each frame. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/hires_timer.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/gdi/gdiplus.h"
#include "platform/text/cstring.h"

// One entry of the visited-places history as the drop-down shows it.
struct HistoryListPlace {
  CString name;
  int quadId = 0;
};
struct HistoryListEntry {
  CString name;
  // The first line of the entry's place list.
  CString heading;
  bool adult = false;
  // A city (id not 0) or a room (its address).
  int cityId = 0;
  CString url;
  std::vector<HistoryListPlace> places;
};

// What the drop-down reads of the history manager: its entries in list order. Unset, the history
// is empty.
struct AppHistoryServices {
  std::function<std::vector<HistoryListEntry>()> entries;
};
void SetAppHistoryServices(AppHistoryServices services);

class CHistoryDropDown : public CTVekSingleton<CHistoryDropDown> {
public:
  static constexpr int kListX = 150;
  static constexpr int kListY = 47;
  static constexpr int kRowHeight = 16;
  static constexpr int kListWidth = 278;
  static constexpr int kSubListWidth = 327;
  static constexpr int kSubListOverlap = 5;
  static constexpr int kArrowX = 262;
  static constexpr int kMaxListHeight = 727;
  static constexpr float kHoverDelaySeconds = 1.0f;

  CHistoryDropDown();
  ~CHistoryDropDown() override;

  // Opens (building the first level; false when there is nothing to show) or closes (true).
  bool Toggle();
  bool IsShown() const { return m_shown; }
  // An open drop-down shows the current history.
  void Rebuild();
  bool IsDirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = false; }
  RECT GetListRect() const { return m_listRect; }
  RECT GetSubListRect() const { return m_subRect; }
  bool HasSubList() const { return m_subList != nullptr; }

  // Paints both levels and the highlighted rows at the mouse; nothing when neither the mouse nor
  // the content changed and `force` is off. True when it drew.
  bool Paint(Gdiplus::Graphics* graphics, POINT mouse, bool force);
  // What the last Paint drew, in view coordinates from (0, 0), see-through elsewhere: the lists
  // laid over what the view's own pixels lie under (its toolbar's buttons). None while closed.
  Gdiplus::Bitmap* Cover() const { return m_shown ? m_cover.get() : nullptr; }
  // Changes with every Paint and when the lists go.
  unsigned CoverGeneration() const { return m_coverGeneration; }
  // Every frame while the map view is active: a row rested on longer than the delay opens.
  void OnMouseHover(POINT mouse);
  // True only when the click chose a line of the second level; the outputs are then filled.
  bool OnClick(std::uint16_t x, std::uint16_t y, int& cityId, CString& url, int& placeId, bool& adult);

  void SetArrowImage(std::shared_ptr<Gdiplus::Image> image) { m_arrow = std::move(image); }
  void ReleaseImages();

  // For tests: the first row rested on, its time, the open row and the highlighted rows.
  int HoverRow() const { return m_hoverRow; }
  float HoverTime() const { return m_hoverTime; }
  int OpenRow() const { return m_openRow; }
  Gdiplus::Bitmap* MainList() const { return m_mainList.get(); }
  Gdiplus::Bitmap* SubList() const { return m_subList.get(); }
  // The hover's clock in milliseconds; null restores the timer.
  void SetHoverClock(std::function<LONGLONG()> clock) { m_clock = std::move(clock); }

  // The visible row of a point relative to a rectangle's top (0 for points above the first row).
  static int RowAt(int y, int top);

private:
  bool BuildMainList();
  bool BuildSubList(int row);
  void BuildMainHighlight(int row);
  void BuildSubHighlight(int row);
  bool SelectSubItem(int row, int& cityId, CString& url, int& placeId, bool& adult);
  // The visible entries (adult ones skipped unless allowed), each with its index in the history.
  std::vector<std::pair<int, HistoryListEntry>> VisibleEntries() const;
  void DropBitmaps();
  void DrawLists(Gdiplus::Graphics& graphics, int highlightRow, int subRow) const;
  LONGLONG TickMs();

  bool m_shown = false;
  bool m_dirty = false;
  std::unique_ptr<Gdiplus::Bitmap> m_mainList, m_mainHighlight, m_subList, m_subHighlight;
  std::unique_ptr<Gdiplus::Bitmap> m_cover;
  unsigned m_coverGeneration = 0;
  std::shared_ptr<Gdiplus::Image> m_arrow;
  RECT m_listRect{};
  RECT m_subRect{};
  int m_mainHighlightRow = -1;
  int m_subHighlightRow = -1;
  int m_openRow = -1;
  int m_openEntry = -1;
  HistoryListEntry m_openEntryData;
  POINT m_lastMouse{-1, -1};
  int m_hoverRow = -1;
  CHiResTimer m_timer;
  std::function<LONGLONG()> m_clock;
  LONGLONG m_lastTick = 0;
  float m_hoverTime = 0.0f;
  bool m_mouseEntered = false;
};

// While the drop-down has the keyboard focus (it is open), takes its list, and its sub-list when
// one is shown, out of the graphics' clip, so the 2D parts painted next leave it alone.
void ExcludeHistoryDropDown(Gdiplus::Graphics* graphics);
