/*
 * Runs the main window's 2D work once per frame and answers the search box's notifications.
 * UpdateMainView2D drives it: a pending view change comes first, then the user's position, the
 * in-city services, the overlay and last the controller's key set, which depends on what the
 * overlay decided. The keyboard focus target selects the overlay's path: 1 is the search box, 3
 * the history drop-down and 0 the view itself. Toolbars, tooltip, legend and in-scene interface
 * are reached through one table of registered callbacks, so their owners must register before they
 * can take part.
 */
#include "app/main_view_2d.h"

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/city_search.h"
#include "app/cursors.h"
#include "app/history_drop_down.h"
#include "app/main_view_state.h"
#include "app/map_marks.h"
#include "app/map_painters.h"
#include "app/map_pick.h"
#include "app/map_screen.h"
#include "app/movement.h"
#include "app/skin_images.h"
#include "app/status_line.h"
#include "app/view_input.h"
#include "app/view_switching.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/gdi/gdiplus.h"

bool MainViewHidden = false;
bool RouteEndedRequest = false;
double StatsTime3D = 0.0, StatsTimeWeb = 0.0, StatsTimeMap = 0.0, StatsTimeLoading = 0.0;
int StatsTaxiTrigger = 0;
float TwoDRepaintSeconds = 0.0f;
int StartupRepaintCount = 0;
CString OverlaySearchText;

namespace {

// Each member is tested before its call, since calling an empty std::function throws.
AppOverlayServices g_overlayServices;

// The toolbars' step of a frame: a tenth of a second each time, as they animate by it.
constexpr float kToolbarStepSeconds = 0.1f;
constexpr float kHoverExpirySeconds = 0.1f;
constexpr float kTwoDRepaintSeconds = 0.1f;
// The key set last handed to the controller: -1 none yet, 0 the 3D set, 1 the 2D set.
int g_keySet = -1;
// The drop-down's picture under it was renewed: its next paint draws everything.
bool g_dropDownFullPaint = false;

bool FocusQuadLinkable() { return g_overlayServices.focusQuadLinkable && g_overlayServices.focusQuadLinkable(); }

// Both toolbars with the focus quad's link state; whether the view must be repainted and whether
// the search box must be redrawn.
// With a graphics, the main toolbar draws through it when it can.
void UpdateToolbars(bool& repaintView, bool& redrawSearchBox, Gdiplus::Graphics* graphics = nullptr) {
  const bool linkable = FocusQuadLinkable();
  // The map-view toolbar is stepped before the main one because the drawing path below returns
  // early.
  redrawSearchBox = g_overlayServices.updateMapViewToolbar && g_overlayServices.updateMapViewToolbar(kToolbarStepSeconds);
  if (graphics && g_overlayServices.drawMainToolbar) {
    repaintView = g_overlayServices.drawMainToolbar(graphics, linkable, kToolbarStepSeconds);
    return;
  }
  repaintView = g_overlayServices.updateMainToolbar &&
                g_overlayServices.updateMainToolbar(linkable, kToolbarStepSeconds);
}

}  // namespace

// Replaces the whole table: members left unset in the new one lose their earlier callback.
void SetAppOverlayServices(AppOverlayServices services) { g_overlayServices = std::move(services); }
const AppOverlayServices& OverlayServices() { return g_overlayServices; }

bool DrawMainToolbarThrough(Gdiplus::Graphics* graphics, float elapsed) {
  if (!graphics || !g_overlayServices.drawMainToolbar) return false;
  (void)g_overlayServices.drawMainToolbar(graphics, FocusQuadLinkable(), elapsed);
  return true;
}

// When Paint reports nothing drawn, the toolbar is left alone. Otherwise it is laid around the
// lists with an elapsed time of 0, so this extra drawing does not advance its animation. The last
// ResetClip keeps the exclusion from leaking into the caller's later drawing.
void PaintHistoryDropDown(Gdiplus::Graphics& graphics, bool force) {
  graphics.ResetClip();
  if (!CHistoryDropDown::GetInstance()->Paint(&graphics, MousePos, force)) return;
  ExcludeHistoryDropDown(&graphics);
  (void)DrawMainToolbarThrough(&graphics, 0.0f);
  graphics.ResetClip();
}

// The clear request is served before the end flag, so an end raised during that call is handled in
// the same pass. With neither an end nor a destination quad, NoDestination keeps its value.
void DoRouteFlagService() {
  if (RouteClearRequest) {
    RouteClearRequest = false;
    (void)app::CL(CLOp::ClearTaxiDestination);
  }
  if (RouteEndedRequest) {
    RouteEndedRequest = false;
    MapRepaintNow = MapDirty = true;
    DestinationQuadId = 0;
    NoDestination = true;
  } else if (DestinationQuadId != 0) {
    NoDestination = false;
  }
  Vekra::CVekEventMgr* events = Vekra::CVekEventMgr::GetInstance();
  // Posted only when none is found waiting, so that frames do not pile up cursor updates.
  if (!events->FindEvent(Vekra::UpdateMouseIcon, nullptr, nullptr, 2)) events->PostDefaultEvent(Vekra::UpdateMouseIcon, 2);
}

void DoMapHoverService(float frameSeconds) {
  if (CurrentView == 2) {
    // A running countdown zeroes HoverTime, so the expiry test below cannot fire in that pass.
    // Once the countdown is over but the button still shows, HoverTime is neither advanced nor
    // cleared here.
    if (TaxiButtonTime > 0.0f) {
      HoverTime = 0.0f;
      HoverPointValid = false;
    } else if (!TaxiButtonShown) {
      UpdateMapHover(frameSeconds);
    }
  }
  if (HoverTime > kHoverExpirySeconds) {
    HoverTime = 0.0f;
    HoverPointValid = false;
    MapRepaintNow = MapDirty = PopupChanged = true;
  }
}

void ToggleHistoryDropDown() {
  CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
  (void)dropDown->Toggle();
  // Read after the toggle, so the focus follows the new state: 3 when the lists have just opened,
  // 0 when they have closed.
  KeyboardFocusTarget = dropDown->IsShown() ? 3 : 0;
  if (ViewServices().redrawToolbars) ViewServices().redrawToolbars(true, false);
}

void InstallMainView2DHandlers() {
  SetMainViewHLHandler(Vekra::HistoryDropDownToggle, [](Vekra::CHLEvent*) { ToggleHistoryDropDown(); });
  SetMainViewHLHandler(Vekra::HistoryDropDownRefresh, [](Vekra::CHLEvent*) { CHistoryDropDown::GetInstance()->Rebuild(); });
  SetMainViewHLHandler(Vekra::InMenu, [](Vekra::CHLEvent*) {
    // The shown test matters: a bare toggle would open the lists when they are closed.
    if (CHistoryDropDown::GetInstance()->IsShown()) ToggleHistoryDropDown();
  });
}

void CAppForm::ReleaseScreenResources() {
  if (g_overlayServices.releaseToolbars) g_overlayServices.releaseToolbars();
  ReleaseSkinImages();
  m_loadingBackground.reset();
  CMapScreen::Get().Destroy();
}

// The registered services stay in place. The key set goes back to -1, which matches neither
// choice, so the next frame hands the set over again.
void ResetMainView2DState() {
  MainViewHidden = RouteEndedRequest = false;
  StatsTime3D = StatsTimeWeb = StatsTimeMap = StatsTimeLoading = 0.0;
  StatsTaxiTrigger = 0;
  TwoDRepaintSeconds = 0.0f;
  StartupRepaintCount = 0;
  OverlaySearchText.Empty();
  g_keySet = -1;
  g_dropDownFullPaint = false;
}

void CAppForm::EnableSearchBox(bool enable) {
  if (!m_searchEdit.GetSafeHwnd()) return;
  // Called every frame, so EnableWindow runs only on a real change of state. The BOOL is compared
  // with FALSE first because any non-zero value means enabled.
  if ((m_searchEdit.IsWindowEnabled() != FALSE) != enable) m_searchEdit.EnableWindow(enable ? TRUE : FALSE);
}

// Charges the frame to the current view alone. KeyboardTo2D still holds the previous frame's
// choice here, as the overlay that sets it runs later.
void CAppForm::DoViewTimeService(float frameSeconds) {
  const bool boxFocused = KeyboardFocusTarget == 1;
  switch (CurrentView) {
    case 0:
      EnableSearchBox(boxFocused);
      if (!boxFocused && !KeyboardTo2D) DoKeyService(frameSeconds);
      StatsTime3D += frameSeconds;
      break;
    case 1:
      EnableSearchBox(false);
      StatsTimeWeb += frameSeconds;
      break;
    case 2:
      EnableSearchBox(boxFocused);
      StatsTimeMap += frameSeconds;
      break;
    case 3:
      EnableSearchBox(false);
      StatsTimeLoading += frameSeconds;
      break;
    default: break;
  }
}

void CAppForm::UpdateMainView2D() {
  if (ViewChangePending) OnViewChanged();
  // The map's user mark and its repaint checks read where the controller put the user this frame.
  if (CVector3 eye, target; InCity && app::UserPositionAndLookAt(eye, target)) {
    CVector3 direction = target - eye;
    UserPosition = eye;
    UserDirection = Normalize(direction);
  }
  const bool dropDownFocus = KeyboardFocusTarget == 3;
  if (dropDownFocus) CHistoryDropDown::GetInstance()->OnMouseHover(MousePos);
  if (g_overlayServices.updateQuadTooltip) g_overlayServices.updateQuadTooltip(!dropDownFocus);
  if (InCity) {
    DoRouteFlagService();
    DoViewTimeService(FrameDeltaSeconds);
    // Counts up to the overlay's refresh: with frames of 0.03 s the sum passes 0.1 on the fourth
    // (0.12) and restarts from 0, dropping the excess.
    TwoDRepaintSeconds += FrameDeltaSeconds;
    // The district map's arrow keys repeat here; the 3D world's keys ran with the view time.
    if (CurrentView == 2) DoKeyService(FrameDeltaSeconds);
    DoMapHoverService(FrameDeltaSeconds);
  }
  UpdateMainViewOverlay();
  // Must follow the overlay, which settles KeyboardTo2D for this frame.
  const int keySet = KeyboardTo2D ? 1 : 0;
  if (keySet != g_keySet) {
    g_keySet = keySet;
    if (g_overlayServices.selectKeySet) g_overlayServices.selectKeySet(keySet == 1);
  }
}

void CAppForm::DoToolbarStep() {
  // With the drop-down focused, the overlay has already drawn the toolbar around the lists; a step
  // here would draw it without that exclusion.
  if ((MainViewHidden && WebViewOpen.load()) || KeyboardFocusTarget == 3) return;
  bool repaintView = false, redrawSearchBox = false;
  // The toolbar draws through the view's graphics when it can, as the other 2D parts do.
  HDC dc = ::IsWindow(GetSafeHwnd()) ? ::GetDC(GetSafeHwnd()) : nullptr;
  if (dc) {
    {
      // The inner block destroys the Graphics before its device context is released.
      Gdiplus::Graphics graphics(dc);
      UpdateToolbars(repaintView, redrawSearchBox, &graphics);
    }
    ::ReleaseDC(GetSafeHwnd(), dc);
  } else {
    UpdateToolbars(repaintView, redrawSearchBox);
  }
  if (repaintView) RepaintMainView(true, true);
  if (redrawSearchBox && m_searchEdit.GetSafeHwnd())
    m_searchEdit.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CAppForm::UpdateMainViewOverlay() {
  if (!::IsWindow(GetSafeHwnd())) return;
  HDC dc = ::GetDC(GetSafeHwnd());
  if (!dc) return;
  CString text;
  if (m_searchEdit.GetSafeHwnd()) m_searchEdit.GetWindowText(text);
  // OverlaySearchText remembers the last text drawn, so an unchanged box is not redrawn each
  // frame.
  if (text != OverlaySearchText) {
    if (m_searchEdit.GetSafeHwnd())
      m_searchEdit.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    OverlaySearchText = text;
  }
  switch (KeyboardFocusTarget) {
    case 1: KeyboardTo2D = true; break;
    case 3: {
      CHistoryDropDown* dropDown = CHistoryDropDown::GetInstance();
      // Lives only within this case's braces, so it is gone before ReleaseDC below. The exclusion
      // set on it for the toolbars is lifted by PaintHistoryDropDown's first ResetClip.
      Gdiplus::Graphics graphics(dc);
      if (dropDown->IsDirty()) {
        // The toolbars redraw around the lists, the map under them is renewed, then the lists go
        // over it whole.
        ExcludeHistoryDropDown(&graphics);
        bool repaintView = false, redrawSearchBox = false;
        UpdateToolbars(repaintView, redrawSearchBox, &graphics);
        RepaintMainView(true, true);
        dropDown->ClearDirty();
        g_dropDownFullPaint = true;
      }
      KeyboardTo2D = true;
      PaintHistoryDropDown(graphics, g_dropDownFullPaint);
      g_dropDownFullPaint = false;
      break;
    }
    case 0:
      if (RefreshFocusQuadStatus()) DrawStatusLine(true);
      // Either cause gives one full repaint per frame; a count of 1 therefore yields a single
      // repaint and then stops.
      if (m_viewCapture.ScreenshotSaved() || StartupRepaintCount > 0) {
        RepaintMainView(true, true);
        m_viewCapture.ClearScreenshotSaved();
        m_firstPass = false;
        if (StartupRepaintCount > 0) --StartupRepaintCount;
      }
      // MapRepaintNow skips the wait. The time also grows while the search box or the lists have
      // the focus, so the first pass back here usually refreshes at once.
      if (TwoDRepaintSeconds > kTwoDRepaintSeconds || MapRepaintNow) {
        TwoDRepaintSeconds = 0.0f;
        if (InCity) RepaintMapScreen();
        DrawStatusLine(false);
      }
      if (CurrentView == 2) DrawMapKey(false);
      KeyboardTo2D = CurrentView != 0;
      // Index 0 means no result is selected, so a pending flag alone applies nothing here.
      if (ResultSelectionPending && SelectedResultIndex != 0) ApplySelectedResult(false);
      break;
    default: break;
  }
  ::ReleaseDC(GetSafeHwnd(), dc);
  DoToolbarStep();
}

// ---- the search box's notifications ----

void CAppForm::OnSearchChange() {
  CString text;
  if (m_searchEdit.GetSafeHwnd()) m_searchEdit.GetWindowText(text);
  if (text.IsEmpty()) return;
  // Typing over a selected result or shown category marks drops the selection, and
  // ViewChangePending makes the next frame run OnViewChanged. Empty text has returned above and
  // leaves the selection as it is.
  if (SelectedResultIndex != 0 || CategoryMarksShown) {
    SelectedResultIndex = 0;
    ResultSelectionPending = ViewChangePending = true;
    if (g_overlayServices.legendResetSelection) g_overlayServices.legendResetSelection();
  }
  DoHLTyping();
}

void CAppForm::DoHLTyping() {
  CString text;
  if (m_searchEdit.GetSafeHwnd()) m_searchEdit.GetWindowText(text);
  // The hint is the box's own text, not the user's, so it must not be posted as typing.
  if (text.IsEmpty() || IsSearchHint()) return;
  auto typing = std::make_unique<Vekra::CHLEvent>(Vekra::HLE_TypingInSearch);
  typing->SetParamString(L"Text", text.GetString());
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(typing), L"DoHLTyping", __LINE__, 0);
}

void CAppForm::OnSearchSetFocus() {
  // Should clearing the hint raise a change notification, OnSearchChange ignores it because the
  // text is empty.
  if (IsSearchHint() && m_searchEdit.GetSafeHwnd()) m_searchEdit.SetWindowText(L"");
  if (g_overlayServices.interfaceHasFocus && g_overlayServices.interfaceHasFocus()) {
    if (g_overlayServices.releaseInterfaceFocus) g_overlayServices.releaseInterfaceFocus();
    ::ReleaseCapture();
  }
}

void CAppForm::OnFindButton() {
  if (g_overlayServices.interfaceHasFocus && g_overlayServices.interfaceHasFocus()) return;
  // With the search box focused the search goes ahead even if the chat window takes Enter; an
  // interface control holding the focus has already stopped it above.
  if (KeyboardFocusTarget != 1 && g_overlayServices.interfaceTakesEnter && g_overlayServices.interfaceTakesEnter())
    return;
  MenuOptionCode = 22;
  DoHLSearch();
}
