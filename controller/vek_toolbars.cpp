/*
 * Builds the two toolbars from tables of rows, each tying a position, picture and tooltip to a
 * command object, and runs their clicks, refresh and drawing every frame. The constructors fill
 * the tables, DoCreateButtons turns rows into buttons and stores their ids, and DoUpdate then
 * handles clicks first and refreshes next, with the main toolbar drawing last. State changes
 * mostly just mark a refresh as pending for the next update. Both toolbars share one record of the
 * last checked-item click, which each takes only for its own buttons.
 */
#include "controller/vek_toolbars.h"

#include <memory>
#include <string>

#include "app/main_view_utils.h"
#include "controller/controller_state.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "platform/fs/fs.h"

namespace {

// The application state in which DoUpdateBackground picks a city background.
constexpr int kInCityState = 26;

// The tooltips' text indexes with the program's English texts; 166 is an index without text.
constexpr const wchar_t* kTipChat = L"Show &chat";
constexpr const wchar_t* kTip3D = L"Change to the 3D view";
constexpr const wchar_t* kTipDistrict = L"Show district";
constexpr const wchar_t* kTipCity = L"Show city";

// Width and height stay 0, so the button takes the picture's size. The command is bound later by
// the toolbar's constructor.
CToolbarButtonRow PictureRow(int x, int y, const wchar_t* picture, int textIndex, const wchar_t* tip) {
  CToolbarButtonRow row;
  row.x = x;
  row.y = y;
  row.picture = picture;
  row.textIndex = textIndex;
  row.defaultTip = tip;
  return row;
}

// An area has no picture to take a size from, so the row has to give one; kind 1 marks it as drawn
// by the program.
CToolbarButtonRow AreaRow(int x, int y, int w, int h, int textIndex, const wchar_t* tip) {
  CToolbarButtonRow row;
  row.x = x;
  row.y = y;
  row.width = w;
  row.height = h;
  row.textIndex = textIndex;
  row.defaultTip = tip;
  row.kind = 1;
  return row;
}

}  // namespace

CString ToolbarPicturePath(const CString& relative) {
  // Empty, or made absolute by an earlier creation of the buttons: kept.
  if (relative.IsEmpty() || relative.GetString()[0] == L'/') return relative;
  // Folder and relative path are joined as they are, with no separator added, so the folder
  // setting has to end with one.
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder);
  return CString(plat::MapPath(std::wstring(folder.GetString()) + relative.GetString()).c_str());
}

// An empty text in the table counts as missing. A row with neither text, such as the status text
// with index 166, gets an empty tooltip.
CString ToolbarRowTip(const CToolbarButtonRow& row) {
  CString text;
  if (LoadStringByIndex(row.textIndex, text) && !text.IsEmpty()) return text;
  return CString(row.defaultTip ? row.defaultTip : L"");
}

void CreateToolbarButtons(CToolbar2D& toolbar, CWnd* parent, CToolbarButtonRow* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    CToolbarButtonRow& row = rows[i];
    // The full path is written back into the row, so the table itself changes and making the
    // buttons again does not add the folder twice.
    row.picture = ToolbarPicturePath(row.picture);
    CButton2DDesc desc;
    desc.left = row.x;
    desc.top = row.y;
    desc.width = row.width;
    desc.height = row.height;
    desc.imagePath = row.picture;
    desc.tooltip = ToolbarRowTip(row);
    desc.command = row.command;
    desc.type = row.kind;
    // This id is how SetButtonImage later finds the button from its row number.
    row.buttonId = SUCCEEDED(toolbar.AddButton(parent, desc, false)) ? desc.controlId : 0;
  }
}

void ToolbarFrameClicks(CToolbar2D& toolbar) {
  (void)toolbar.ProcessClick();
  Toolbar2DGlobals& state = Toolbar2DState();
  // The other toolbar's click stays for that toolbar's own update.
  if (state.clickedCheckedId == 0 || !toolbar.FindChild(state.clickedCheckedId)) return;
  // Cleared before the event goes out, so one click gives at most one warning. For a user who is
  // not a follower the click is dropped silently.
  state.clickedCheckedId = 0;
  if (ToolbarContext().follower) {
    Vekra::CHLEvent warning(Vekra::HLE_Int_ShowFollowerInactiveInterfaceWarning);
    Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(&warning);
  }
}

// ---- CVekToolbar ----

CVekToolbar::CVekToolbar() {
  // The increase-speed row comes before the decrease-speed row but sits to its right.
  m_rows = {
      PictureRow(154, 59, L"interface\\GroupButton.png", 151, kTipChat),
      PictureRow(190, 59, L"interface\\BuddiesButton.png", 152, L"Show buddies"),
      PictureRow(227, 59, L"interface\\RefreshWindowButton.png", 153, L"Refresh wall"),
      PictureRow(263, 59, L"interface\\GoToAirportButton.png", 154, L"Goto airport"),
      PictureRow(299, 59, L"interface\\StopCityLoadingButton.png", 155, L"Stop loading"),
      PictureRow(363, 59, L"interface\\IncreaseSpeedButton.png", 156, L"Increase movement speed"),
      PictureRow(332, 59, L"interface\\ReduceSpeedButton.png", 157, L"Decrease movement speed"),
      PictureRow(703, 24, L"interface\\SearchButton.png", 158, L"Start search"),
      PictureRow(150, 22, L"interface\\historydropdown.png", 159, L"History"),
      AreaRow(770, 8, 80, 80, 161, L"Switch to Map View"),
      PictureRow(856, 28, L"interface\\ZoomInButton.png", 162, kTipDistrict),
      PictureRow(856, 55, L"interface\\ZoomOutButton.png", 163, kTipCity),
      AreaRow(394, 57, 356, 31, 166, nullptr),
      AreaRow(0, 0, 130, 93, 169, kTip3D),
      PictureRow(886, 0, L"interface\\view3d.png", 169, kTip3D),
      PictureRow(886, 31, L"interface\\viewmap.png", 170, L"Change to the map view"),
      PictureRow(886, 62, L"interface\\viewweb.png", 171, L"Change to the web view"),
  };
  // Entry i belongs to row i of the table above, so a row that is added or moved needs the same
  // change here. Callers also address rows 9 and 12 by number, the mini map and the status text.
  CCommand* const commands[kRowCount] = {&m_groups, &m_buddies,   &m_refresh, &m_airport, &m_stopLoading, &m_faster,
                                         &m_slower, &m_search,    &m_history, &m_miniMap, &m_zoomIn,      &m_zoomOut,
                                         &m_statusText, &m_tab3d, &m_view3d,  &m_viewMap, &m_viewWeb};
  for (int i = 0; i < kRowCount; ++i) m_rows[static_cast<std::size_t>(i)].command = commands[i];
  // The index is the one DoUpdateBackground picks: 0 outside the city, 1 in it, 2 in it with
  // ShoppingMode 1. The last entry is empty and is not picked there.
  m_backgrounds = {CString(L"interface\\toolbar_nosearch.png"), CString(L"interface\\toolbar.png"),
                   CString(L"interface\\toolbar.png"), CString()};
  SetRect(0, 0, 1020, 93);
  SetRefreshPending();
  // The listener is a static function that looks up the toolbar on each event, so the destructor
  // has to remove it by the same function.
  Vekra::CHLEventsMgr::GetInstance()->AddListener(&CVekToolbar::OnToolbarRefresh,
                                                  Vekra::HLE_Int_Request_ToolbarRefresh);
}

CVekToolbar::~CVekToolbar() {
  // Asked first because at program end the events manager may already be gone.
  if (Vekra::CHLEventsMgr::HasInstance())
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&CVekToolbar::OnToolbarRefresh);
  // The buttons hold pointers to the commands, which go before the base does.
  ReleaseAll();
}

// Refreshes at once instead of waiting for the next frame's DoUpdate; the pending mark has to come
// first.
void CVekToolbar::OnToolbarRefresh(Vekra::CHLEvent*) {
  if (!HasInstance()) return;
  CVekToolbar* toolbar = GetInstance();
  toolbar->SetRefreshPending();
  toolbar->DoRefresh();
}

bool CVekToolbar::DoCreateButtons(CWnd* parent) {
  // Has to run before the background is loaded below, which needs the full path.
  for (CString& background : m_backgrounds) background = ToolbarPicturePath(background);
  // Kept for DoUpdate, which draws on this window when it gets no graphics.
  m_parentWindow = parent ? parent->GetSafeHwnd() : nullptr;
  CreateToolbarButtons(*this, parent, m_rows.data(), m_rows.size());
  if (m_redrawAllowed) DoRefresh();
  (void)LoadBackground(m_backgrounds[static_cast<std::size_t>(m_background)]);
  return true;
}

bool CVekToolbar::DoUpdate(Gdiplus::Graphics* graphics, bool* shown, bool* redrawn) {
  ToolbarFrameClicks(*this);
  // Clicks and refresh also run while the toolbar is hidden, so its buttons are up to date when it
  // is shown again.
  DoRefresh();
  *shown = false;
  *redrawn = false;
  if (!m_shown) {
    RemoveFromWindow();
    return true;
  }
  *shown = true;
  if (graphics) {
    // A successful draw counts as a redraw only when the draw path is not 0.
    if (DoDraw(graphics)) *redrawn = LastDrawPath() != 0;
  } else {
    *redrawn = DrawOnWindow(m_parentWindow, TheToolbarCoverHost().Cover());
  }
  return true;
}

void CVekToolbar::SetAtAirport(bool atAirport) {
  SetRefreshPending();
  m_airport.SetAtAirport(atAirport);
}

void CVekToolbar::SetRefreshable(bool refreshable) {
  // An unchanged value asks for no refresh, so this can be called every frame at little cost.
  if (m_refresh.IsRefreshable() == refreshable) return;
  m_refresh.SetRefreshable(refreshable);
  SetRefreshPending();
}

void CVekToolbar::SetButtonImage(int row, Gdiplus::Bitmap* bitmap, int state) {
  if (row < 0 || row >= kRowCount) return;
  // Gives null when the row's button was not made or is of another class, and the call then does
  // nothing.
  auto* button = dynamic_cast<CButton2D*>(FindChild(m_rows[static_cast<std::size_t>(row)].buttonId));
  if (!button) return;
  button->SetImage(bitmap);
  button->SetDisabled(state == 2);
  // State 2 leaves the checked look as it was; other states enable the button, and only 1 checks
  // it.
  if (state != 2) button->SetChecked(state == 1);
}

void CVekToolbar::DoUpdateBackground() {
  SetRefreshPending();
  int index = 0;
  // In the city, ShoppingMode going from 0 to 1 moves the index from 1 to 2 and loads the
  // background again, though both entries name the same picture.
  if (ToolbarContext().applicationState == kInCityState) index = ShoppingMode == 1 ? 2 : 1;
  if (index == m_background) return;
  // Only a real change of background refreshes right away; otherwise the mark set above waits for
  // the next DoUpdate.
  DoRefresh();
  m_background = index;
  (void)LoadBackground(m_backgrounds[static_cast<std::size_t>(index)]);
}

// ---- CVekMapView ----

CVekMapView::CVekMapView() {
  m_rows = {PictureRow(471, 549, L"interface\\ZoomInButton_Black.png", 162, kTipDistrict),
            PictureRow(522, 549, L"interface\\ZoomOutButton_Black.png", 163, kTipCity)};
  m_rows[0].command = &m_zoomIn;
  m_rows[1].command = &m_zoomOut;
  // The button positions use the same coordinates as this rectangle, not offsets inside it: 471,
  // 549 lies just inside the corner at 450, 545.
  SetRect(450, 545, 200, 80);
  SetRefreshPending();
}

bool CVekMapView::DoCreateButtons(CWnd* parent) {
  CreateToolbarButtons(*this, parent, m_rows.data(), m_rows.size());
  DoRefresh();
  (void)Rebuild();
  return true;
}

bool CVekMapView::DoUpdate(bool* shown, bool* redrawn) {
  ToolbarFrameClicks(*this);
  DoRefresh();
  *shown = false;
  *redrawn = false;
  return true;
}

// Built on the first call, so it does not depend on the construction order of other static
// objects.
CVekMapView& VekMapView() {
  static CVekMapView toolbar;
  return toolbar;
}
