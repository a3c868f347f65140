#include "program/map_view_wiring.h"

#include "app/app_resources.h"
#include "app/history_drop_down.h"
#include "app/main_view_2d.h"
#include "app/map_pick.h"
#include "app/movement.h"
#include "controller/inactivity.h"
#include "controller/vek_toolbars.h"
#include "platform/gdi/gdiplus.h"
#include "platform/ui/afxwin.h"

namespace {

// The open history drop-down goes over the toolbar and its buttons.
class HistoryDropDownCover final : public ToolbarCoverHost {
public:
  CToolbar2D::WindowCover Cover() override {
    CToolbar2D::WindowCover cover;
    if (KeyboardFocusTarget == 3 && CHistoryDropDown::HasInstance()) {
      cover.picture = CHistoryDropDown::GetInstance()->Cover();
      cover.generation = CHistoryDropDown::GetInstance()->CoverGeneration();
    }
    return cover;
  }
};

}  // namespace

bool CreateMapViewToolbar(CWnd* view) {
  if (view == nullptr || view->GetSafeHwnd() == nullptr) return false;
  CWnd* viewport = view->GetDlgItem(IDC_3D_VIEWPORT);
  if (viewport == nullptr || viewport->GetSafeHwnd() == nullptr) return false;
  return VekMapView().DoCreateButtons(viewport);
}

bool DrawMainToolbarThroughView(Gdiplus::Graphics* graphics, bool linkable, float) {
  CVekToolbar* toolbar = CVekToolbar::GetInstance();
  toolbar->SetRefreshable(linkable);
  // The toolbar's picture lies over the view as a layer above the buttons' windows (which would
  // hide pixels painted into the view under them); the layer keeps to the graphics' clip instead.
  Gdiplus::Region clip;
  if (graphics != nullptr && graphics->GetClip(&clip) == Gdiplus::Ok) {
    toolbar->SetWindowClip(&clip);
  } else {
    toolbar->SetWindowClip(nullptr);
  }
  bool shown = false, redrawn = false;
  (void)toolbar->DoUpdate(nullptr, &shown, &redrawn);
  return redrawn;
}

void ClearStartTooltipFlags() {
  StartTooltipPending = 0;
  StartTooltipShown = 0;
}

void InstallMapViewWiring() {
  static HistoryDropDownCover cover;
  InstallToolbarCoverHost(cover);
  AppOverlayServices overlay = OverlayServices();
  overlay.drawMainToolbar = DrawMainToolbarThroughView;
  SetAppOverlayServices(std::move(overlay));
  // Leaving the 3D world drops the start tooltip the idle demo armed, with the tooltip box.
  AppClickServices clicks = ClickServices();
  clicks.clearDemoFlags = ClearStartTooltipFlags;
  SetAppClickServices(std::move(clicks));
}
