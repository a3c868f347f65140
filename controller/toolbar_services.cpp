/*
 * Connects the two toolbars with the main view. View state goes one way, through a context filled
 * for the toolbar commands; pictures and repaint requests go the other way. InstallToolbarServices
 * hooks the context filler and the stop work into ToolbarCommandLinks and adds the repaint
 * callback to the view services, while the picture and drawing functions stand outside these
 * hooks.
 */
#include "controller/toolbar_services.h"

#include "app/app_form.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "app/view_switching.h"
#include "controller/command_urls.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/room_loads.h"
#include "controller/toolbar_commands.h"
#include "controller/vek_toolbars.h"
#include "dialogs/history_manager.h"

namespace {

constexpr int kMiniMapRow = 9;
constexpr int kStatusTextRow = 12;

}  // namespace

void SetStatusLineToolbarImage(Gdiplus::Bitmap* picture) {
  // The status area shows its second look: it takes no clicks.
  CVekToolbar::GetInstance()->SetButtonImage(kStatusTextRow, picture, 1);
}

void DrawMapViewToolbar(Gdiplus::Graphics* graphics) {
  if (graphics) (void)VekMapView().DoDraw(graphics);
}

void SetSmallMapButtonImage(Gdiplus::Image* picture) {
  // A picture that is not a Bitmap is passed on as null.
  CVekToolbar::GetInstance()->SetButtonImage(kMiniMapRow, dynamic_cast<Gdiplus::Bitmap*>(picture), 0);
}

void FillToolbarContextFromView(CToolbarContext& c) {
  c.inCity = InCity;
  c.viewType = CurrentView;
  const CAppForm* view = CAppForm::Instance();
  c.requestStarting = view != nullptr && view->IsRequestStarting();
  c.inputMode = KeyboardFocusTarget;
  c.mapZoomLevel = DistrictMapShown ? 1 : 0;
  // Without a history manager the count is 0, and the manager is not asked for.
  c.historyCount = CHistoryManager::HasInstance() ? static_cast<int>(CHistoryManager::GetInstance()->GetCityCount()) : 0;
  c.follower = CommGroupState().Following();
  c.loadActive = GetLoadingState().IsActive();
}

void DoToolbarStopLoadingWork() {
  GetLoadingState().SetUserStopped(true);
  PendingAfterEntryAction = false;
  PendingRunDemo = false;
  PendingJoinRandom = 0;
  OpenWebViewAfterEntry = false;
  if (CommGroupState().online) CommGroupDo(CommGroupAction::SendLocation, 0, CString());
}

void InstallToolbarServices() {
  ToolbarCommandLinks.fill = FillToolbarContextFromView;
  ToolbarCommandLinks.stopLoadingWork = DoToolbarStopLoadingWork;

  // Begins with the services already installed, since setting a fresh struct would drop the
  // callbacks put there before.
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
