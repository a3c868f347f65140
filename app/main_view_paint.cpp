// The 2D layer of the main view as far as the loading screen needs it: the loading background in
// the second screen overlay, the repaints that state changes ask for, and the loading screen's
// part of the out-of-city frame.
#include "app/app_doc.h"
#include "app/app_form.h"
#include "app/app_resources.h"
#include "app/app_services.h"
#include "app/history_drop_down.h"
#include "app/status_line.h"
#include "app/cursors.h"
#include "app/loading_state.h"
#include "app/main_view_2d.h"
#include "app/main_view_state.h"
#include "app/map_screen.h"
#include "app/map_services.h"
#include "app/skin_images.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "city/screen.h"
#include "platform/gdi/gdiplus.h"

void CAppForm::RepaintMainView(bool force, bool repaintMap) {
  if (MainViewHidden && WebViewOpen.load()) return;
  if (force) m_fullRepaint = true;
  if (CurrentView != m_paintedView) {
    m_fullRepaint = true;
    m_paintedView = CurrentView;
  }
  if (!m_loadingBackground || m_fullRepaint) (void)DrawLoadingBackground();
  switch (CurrentView) {
    case 0:
      if (repaintMap) {
        MapRepaintNow = MapDirty = true;
        RepaintMapScreen();
      }
      C3DScreenSecond::GetInstance()->Hide();
      C3DScreenThird::GetInstance()->Hide();
      break;
    case 2:
      if (repaintMap) {
        MapRepaintNow = MapDirty = true;
        RepaintMapScreen();
      }
      C3DScreenSecond::GetInstance()->Hide();
      break;
    case 3:
      UpdateLoadingScreen(false);
      // Without a device (before the first one, or while it is lost) the overlay has nowhere to
      // go; the restore repaints.
      if (m_pd3dDevice && m_loadingBackground) {
        C3DScreenSecond::GetInstance()->SetImage(m_pd3dDevice, m_loadingBackground.get());
      }
      C3DScreenThird::GetInstance()->Hide();
      break;
    default: break;
  }
  DrawStatusLine(true);
  if (CurrentView == 3) UpdateLoadingScreen(true);
  RedrawOverlayParts();
}

void CAppForm::RedrawOverlayParts() {
  HDC dc = ::IsWindow(GetSafeHwnd()) ? ::GetDC(GetSafeHwnd()) : nullptr;
  if (dc) {
    {
      Gdiplus::Graphics graphics(dc);
      // The toolbar leaves the open drop-down's lists alone; the lists then go over the rest.
      ExcludeHistoryDropDown(&graphics);
      if (!DrawMainToolbarThrough(&graphics, 0.0f) && ViewServices().redrawToolbars)
        ViewServices().redrawToolbars(true, false);
      if (KeyboardFocusTarget == 3) PaintHistoryDropDown(graphics, true);
    }
    ::ReleaseDC(GetSafeHwnd(), dc);
  } else if (ViewServices().redrawToolbars) {
    ViewServices().redrawToolbars(true, false);
  }
  if (m_searchEdit.GetSafeHwnd()) {
    m_searchEdit.ShowWindow(CurrentView == 0 || CurrentView == 2 ? SW_SHOW : SW_HIDE);
    m_searchEdit.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  }
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) ::DrawMenuBar(main->GetSafeHwnd());
}

void CAppForm::RepaintMapScreen() {
  switch (CMapScreen::Get().RepaintMapScreen()) {
    case CMapScreen::Result::Show:
      // Without a device the overlay has nowhere to go; the restore repaints.
      if (m_pd3dDevice) C3DScreenThird::GetInstance()->SetImage(m_pd3dDevice, CMapScreen::Get().ScreenImage());
      break;
    case CMapScreen::Result::Hide: C3DScreenThird::GetInstance()->Hide(); break;
    case CMapScreen::Result::None: break;
  }
}

void CAppForm::DrawMapKey(bool showNow) {
  if (!CMapScreen::Get().DrawMapKey(showNow) || !m_pd3dDevice) return;
  C3DScreenThird::GetInstance()->SetImage(m_pd3dDevice, CMapScreen::Get().ScreenImage());
  (void)RenderFrameNow();
}

void CAppForm::RedrawView(bool full) {
  if (!::IsWindow(m_viewport)) return;
  if (full) {
    RepaintMainView(true, true);
  } else if (m_loadingBackground && !m_fullRepaint) {
    RepaintMainView(false, false);
  } else {
    RepaintMainView(true, false);
  }
}

void CAppForm::UpdateLoadingScreen(bool skipToolbar) {
  if (!skipToolbar) {
    // Without a city the small-map button says so; each placeholder is built once and kept.
    const bool noCity = MainViewState == 0 || MainViewState == 1;
    if (noCity && !NoCityMapImage()) BuildNoCityMapImage();
    if (!noCity && !LoadingMapImage()) BuildLoadingMapImage();
    app::TheMapHost().SetSmallMapButtonImage(noCity ? NoCityMapImage() : LoadingMapImage());
  }
  if (MainViewState != 1) UpdateLoadingProgress(0.0f);
}

void CAppForm::DoOutOfCityUpdate(float elapsedSeconds) {
  DoKeyService(elapsedSeconds);
  if (CurrentView != 3) return;
  const int state = MainViewState;
  if (state == 1) {
    CLoadingState& loading = GetLoadingState();
    if (loading.IsFailed() && !loading.IsFallbackStarted() && !loading.IsUserStopped() &&
        loading.FailedId() != CLoadingState::kAirportCityId) {
      (void)DetachFromPartyToTravel();
      loading.SetFallbackStarted(true);
      loading.SetType1CityId(CLoadingState::kAirportCityId);
    }
    return;
  }
  if (state == 2 || state == 4 || state == 5 || !::IsWindow(m_viewport)) return;
  if (state >= 8 && state <= 24) {
    UpdateLoadingScreen(true);
  } else if (state == 25) {
    HDC dc = ::IsWindow(GetSafeHwnd()) ? ::GetDC(GetSafeHwnd()) : nullptr;
    if (!dc) {
      UpdateLoadingProgress(elapsedSeconds);
      return;
    }
    {
      Gdiplus::Graphics graphics(dc);
      ExcludeHistoryDropDown(&graphics);
      UpdateLoadingProgress(elapsedSeconds);
      (void)DrawMainToolbarThrough(&graphics, elapsedSeconds);
      if (KeyboardFocusTarget == 3) PaintHistoryDropDown(graphics, true);
    }
    ::ReleaseDC(GetSafeHwnd(), dc);
  }
}

bool CAppForm::RenderFrameNow(bool* deviceLost) {
  if (deviceLost) *deviceLost = false;
  if (m_deviceCheckMark || m_pd3dDevice == nullptr) return false;
  // The controller's drawing alone: the view's frame step runs the event pump, from which this
  // is called, so it must not run again inside it.
  if (FAILED(app::ControllerRender(m_pd3dDevice))) {
    if (deviceLost) *deviceLost = true;
    return false;
  }
  m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  ++m_framesDrawn;
  return true;
}

void CAppForm::OnPaint() {
  OnPaintMainView();
  ::ValidateRect(GetSafeHwnd(), nullptr);
}

void CAppForm::OnPaintMainView() {
  bool deviceLost = false;
  CWnd* restoring = GetDlgItem(IDC_RESTORING_TEXT);
  if (RenderFrameNow(&deviceLost)) {
    if (restoring) restoring->ShowWindow(SW_HIDE);
    if (m_searchEdit.GetSafeHwnd()) m_searchEdit.ShowWindow(SW_SHOW);
    if (::IsWindow(m_viewport)) ::ShowWindow(m_viewport, SW_SHOW);
    RepaintMainView(true, true);
    // Past the out-of-focus threshold, so that the next render step out of focus draws at once.
    OutOfFocusSeconds = 1.5f * kOutOfFocusFrameSeconds;
    CWnd* main = AfxGetMainWnd();
    if (main && main->IsIconic()) {
      RedrawNeeded = true;
      m_minimised = true;
      m_deviceCheckMark = true;
      return;
    }
    if (m_minimised) m_minimised = m_deviceCheckMark = false;
  } else if (deviceLost) {
    if (restoring) {
      restoring->ShowWindow(SW_SHOW);
      restoring->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
    if (m_searchEdit.GetSafeHwnd()) m_searchEdit.ShowWindow(SW_HIDE);
    if (::IsWindow(m_viewport)) ::ShowWindow(m_viewport, SW_HIDE);
  }
}

void CAppForm::DoRepaint() {
  if (!RenderFrameNow()) return;
  if (::IsWindow(m_viewport)) ::ValidateRect(m_viewport, nullptr);
  DrawStatusLine(true);
  RedrawOverlayParts();
}
