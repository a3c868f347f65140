// The two concrete 2D toolbars: the main toolbar across the top of the view and the zoom
// toolbar over the map view, each a table of buttons bound to the command objects, plus the
// font values the 2D texts share.
#pragma once

#include <array>
#include <cstdint>

#include "controller/toolbar_commands.h"
#include "core/host_slot.h"
#include "core/singleton.h"
#include "dialogs/toolbar_2d.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}

// One button of a toolbar's table.
struct CToolbarButtonRow {
  int x = 0, y = 0;
  int width = 0, height = 0;  // 0: the picture's size
  CString picture;            // relative to the program folder until the buttons are made
  int textIndex = 0;          // the tooltip's index in the program's text table
  const wchar_t* defaultTip = nullptr;  // its English text when the table has none
  CCommand* command = nullptr;
  int buttonId = 0;  // the button's control id once made
  bool enabled = true;
  int kind = 0;  // 0 a picture strip, 1 an area the program draws
};

// Fills the rows' picture paths, commands and tooltips and makes their buttons on `parent`.
// A row whose button cannot be made keeps id 0; the others are still made.
void CreateToolbarButtons(CToolbar2D& toolbar, CWnd* parent, CToolbarButtonRow* rows, std::size_t count);
// The tooltip text of a row: the program's text table, else the row's own English text.
CString ToolbarRowTip(const CToolbarButtonRow& row);
// The program folder with `relative` after it, as a path of this system; an empty or already
// absolute path stays as it is.
CString ToolbarPicturePath(const CString& relative);

// The per-frame work both toolbars share: the click step and the follower warning for a click on
// a button a follower may not use (the button shows its second look and records the click as
// a checked-item click).
void ToolbarFrameClicks(CToolbar2D& toolbar);

// What the main view lays over the main toolbar drawn on its window (a list that opens across
// it); the program answers it from the view's own lists.
class ToolbarCoverHost {
public:
  virtual CToolbar2D::WindowCover Cover() = 0;

protected:
  ~ToolbarCoverHost() = default;
};
inline ToolbarCoverHost* InstallToolbarCoverHost(ToolbarCoverHost& host) {
  return HostSlot<ToolbarCoverHost>::Install(host);
}
inline ToolbarCoverHost& TheToolbarCoverHost() { return HostSlot<ToolbarCoverHost>::Get("the main toolbar's cover"); }

class CVekToolbar : public CTVekSingleton<CVekToolbar>, public CToolbar2D {
public:
  static constexpr int kRowCount = 17;
  static constexpr int kBackgroundCount = 4;

  CVekToolbar();
  ~CVekToolbar() override;

  bool DoCreateButtons(CWnd* parent);
  // Once a frame: clicks, the refresh and the drawing into `graphics` when shown. Without a
  // graphics the toolbar draws over the window its buttons were made on (hidden: taken away).
  bool DoUpdate(Gdiplus::Graphics* graphics, bool* shown, bool* redrawn);
  void MarkDirty() { SetRefreshPending(); }
  void SetAtAirport(bool atAirport);
  void SetRefreshable(bool refreshable);
  // Gives a drawn area (the mini map, row 9; the status text, row 12) its picture. The caller
  // keeps the bitmap. State 2 hides the button, 1 gives it its second look.
  void SetButtonImage(int row, Gdiplus::Bitmap* bitmap, int state);
  void DoUpdateBackground();

  using CInterfaceController2D::HitTest;
  bool HitTest(int x, int y) const { return CInterfaceController2D::HitTest(x, y, true) != 0; }
  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }

  int Background() const { return m_background; }
  const CToolbarButtonRow& Row(int i) const { return m_rows[static_cast<std::size_t>(i)]; }
  const CString& BackgroundPath(int i) const { return m_backgrounds[static_cast<std::size_t>(i)]; }
  CRefreshWindow& RefreshCommand() { return m_refresh; }
  CGotoAirport& AirportCommand() { return m_airport; }

private:
  static void OnToolbarRefresh(Vekra::CHLEvent* event);

  HWND m_parentWindow = nullptr;
  bool m_redrawAllowed = true;
  bool m_shown = true;
  int m_background = 0;
  CTab3D m_tab3d;
  CView3D m_view3d;
  CViewMap m_viewMap;
  CViewWeb m_viewWeb;
  CWebViewWindow m_webViewWindow;
  CToggleGroups m_groups;
  CToggleBuddies m_buddies;
  CRefreshWindow m_refresh;
  CGotoAirport m_airport;
  CStopLoadingCity m_stopLoading;
  CIncreaseSpeed m_faster;
  CDecreaseSpeed m_slower;
  CSearch m_search;
  CHistoryDropDownToggle m_history;
  CMapTitle m_mapTitle;
  CMiniMap m_miniMap;
  CZoomIn m_zoomIn;
  CZoomOut m_zoomOut;
  C3DViewWindow m_view3dWindow;
  CStatusText m_statusText;
  std::array<CToolbarButtonRow, kRowCount> m_rows;
  std::array<CString, kBackgroundCount> m_backgrounds;
};

class CVekMapView : public CToolbar2D {
public:
  static constexpr int kRowCount = 2;

  CVekMapView();
  bool DoCreateButtons(CWnd* parent);
  // The map view's toolbar draws itself in its own window: `shown` and `redrawn` come back false.
  bool DoUpdate(bool* shown, bool* redrawn);
  const CToolbarButtonRow& Row(int i) const { return m_rows[static_cast<std::size_t>(i)]; }

private:
  CMapViewZoomIn m_zoomIn;
  CMapViewZoomOut m_zoomOut;
  std::array<CToolbarButtonRow, kRowCount> m_rows;
};

// The program's one map-view toolbar.
CVekMapView& VekMapView();

class CVekInterfaceDefs : public CTVekSingleton<CVekInterfaceDefs> {
public:
  const wchar_t* FontFace() const { return L"Microsoft Sans Serif"; }
  int TextSize() const { return 12; }
  int LargeTextSize() const { return 16; }
};
