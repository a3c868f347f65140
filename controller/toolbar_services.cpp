#include "controller/toolbar_services.h"

#include "app/map_services.h"
#include "app/view_switching.h"
#include "controller/vek_toolbars.h"

namespace {

constexpr int kMiniMapRow = 9;
constexpr int kStatusTextRow = 12;

}  // namespace

void SetStatusLineToolbarImage(Gdiplus::Bitmap* picture) {
  // The status area shows its second look: it takes no clicks.
  CVekToolbar::GetInstance()->SetButtonImage(kStatusTextRow, picture, 1);
}

void InstallToolbarServices() {
  AppMapServices map = MapServices();
  map.drawMapViewToolbar = [](Gdiplus::Graphics* graphics) {
    if (graphics) (void)VekMapView().DoDraw(graphics);
  };
  map.setSmallMapButtonImage = [](Gdiplus::Image* picture) {
    CVekToolbar::GetInstance()->SetButtonImage(kMiniMapRow, dynamic_cast<Gdiplus::Bitmap*>(picture), 0);
  };
  SetAppMapServices(std::move(map));

  AppViewServices view = ViewServices();
  view.redrawToolbars = [](bool mainToolbar, bool mapToolbar) {
    if (mainToolbar) {
      CVekToolbar* toolbar = CVekToolbar::GetInstance();
      toolbar->MarkDirty();
      toolbar->DoRefresh();
    }
    if (mapToolbar) {
      VekMapView().SetRefreshPending();
      VekMapView().DoRefresh();
    }
  };
  SetAppViewServices(std::move(view));
}
