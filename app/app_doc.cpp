/*
 * Turns history and My Places menu picks into travel, and fixes the shape of the main window.
 * OnCmdMsg finds the place behind a command id and passes it to DoGotoCity or DoGotoRoom, which
 * reuse the place if it is already loaded and otherwise start a load. A taxi target follows the
 * same split: for a loaded place the ride is dispatched at once, for another it is stored as a
 * pending action before the load begins.
 */
#include "app/app_doc.h"

#include <memory>

#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"

IMPLEMENT_DYNCREATE(CAppDoc, CDocument)
IMPLEMENT_DYNCREATE(CAppFrameWnd, CFrameWnd)

namespace {

constexpr int kRoomNotFoundCode1 = 5;
constexpr int kRoomNotFoundCode2 = 1323;
constexpr std::int64_t kDetachedInfoDelayMs = 10;

void DocMenuSelectStat(BYTE code) { CStatsManager::GetInstance()->AddMenuSelect(code); }

// The place loaded now again: a taxi ride to the target, or the city restarts.
void DocRestartOrTakeTaxi(int taxiTarget) {
  if (taxiTarget != 0) {
    // Set before the dispatch, because the event itself carries no target.
    DestinationQuadId = taxiTarget;
    Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(
        std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_TakeTaxi), L"CAppDoc::DoGoto", __LINE__);
  } else {
    PostProcessEvent(Vekra::CityRestart);
  }
}

}  // namespace

bool DetachFromPartyToTravel() {
  Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  if (!groups->IsFollowerMode() && !groups->IsCatchupMode()) return false;
  groups->DoDetach();
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(
      std::make_unique<Vekra::CHLEvent>(Vekra::HLE_Int_ShowDetachedInfo), L"DetachFromPartyToTravel", __LINE__,
      kDetachedInfoDelayMs);
  return true;
}

BOOL CAppDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (static_cast<UINT>(nCode) != CN_COMMAND) return CDocument::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
  // These calls only ask about a handler, so they must return before the lookup; otherwise a mere
  // query would set off travel.
  if (pHandlerInfo || pExtra) return TRUE;

  AppPlaceTarget place;
  const bool fromHistory = app::FindHistoryCommand(nID, place);
  // My Places is searched only when the history has no match, so the history wins if both know the
  // id.
  if (!fromHistory && !app::FindMyPlacesCommand(nID, place))
    return CDocument::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);

  if (place.cityId != 0) {
    // Counted only when the travel goes ahead: a user who stays in shopping mode adds no
    // statistic. A marked city counts as 29, an unmarked one as 27.
    if (DoGotoCity(place.cityId, place.taxiTarget, place.roomMarker))
      DocMenuSelectStat(place.roomMarker ? kStatMarkedCity : kStatCity);
  } else if (place.roomUrl.IsEmpty()) {
    app::ShowErrorBox(kRoomNotFoundText, kRoomNotFoundCode1, kRoomNotFoundCode2);
  } else if (DoGotoRoom(place.roomUrl, place.taxiTarget, place.roomMarker)) {
    if (!fromHistory) {
      CameFromMyPlaces = true;
      MyPlacesTaxiTarget = place.taxiTarget;
    }
    DocMenuSelectStat(place.roomMarker ? kStatMarkedRoom : kStatRoom);
  }
  // Also returned after a refusal or the error box, so the command is not offered to the base as
  // well.
  return TRUE;
}

bool CAppDoc::DoGotoCity(int cityId, int taxiTarget, bool) {
  // Tested before the shopping question, since a restart or a ride within the loaded city does not
  // ask it.
  if (cityId == app::CurrentCityId()) {
    DocRestartOrTakeTaxi(taxiTarget);
    return true;
  }
  if (!app::ConfirmExitShoppingMode()) return false;
  // Stored only after the user has agreed, so a refusal leaves no ride waiting for some later
  // load.
  if (taxiTarget != 0) app::SetPendingStartAction(app::kPendingTaxiAction, taxiTarget, 0);
  app::DoHLGotoCity(cityId);
  return true;
}

bool CAppDoc::DoGotoRoom(const CString& url, int taxiTarget, bool) {
  CString current;
  // When no current address is available the comparison is skipped and the room is loaded.
  if (app::CurrentRoomUrl(current) && current.CompareNoCase(url) == 0) {
    DocRestartOrTakeTaxi(taxiTarget);
    return true;
  }
  if (taxiTarget != 0) app::SetPendingStartAction(app::kPendingTaxiAction, taxiTarget, 0);
  (void)DetachFromPartyToTravel();
  app::DoHLGotoVillage(url, 0);
  return true;
}

BOOL CAppFrameWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT&,
                            CWnd* parent, UINT nID, LPVOID param) {
  style &= ~(WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | WS_THICKFRAME | WS_MAXIMIZEBOX);
  style |= 0x20;
  // The caller's rectangle is ignored. This is only the creation size, as CApp::InitInstance then
  // moves the window to 1024 x 721.
  return CFrameWnd::CreateEx(exStyle | WS_EX_APPWINDOW, className, windowName, style, CRect(0, 0, 1024, 738), parent,
                             nID, param);
}

void CAppFrameWnd::ActivateFrame(int nCmdShow) {
  // The window stays hidden until something shows it directly, as CAppForm::RestoreMainWindow does
  // with SW_SHOW.
  if (nCmdShow == kHiddenShowCommand) return;
  CFrameWnd::ActivateFrame(nCmdShow);
}
