// The focus quad's page: whether it has one, opening it in the web view, and the current page the
// web view shows (also written when a ride arrives at a quad).
#include "controller/command_urls.h"
#include "controller/controller_host.h"
#include "controller/controller_state.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "controller/ride_legs.h"

namespace {

constexpr int kStatusNoPage = 27;
constexpr int kNothingOpened = 3;

bool FocusQuadInfo(CMoveQuadInfo& info) {
  return FocusQuad != nullptr && controller::TheQuadMoveHost().QuadInfo(FocusQuad, info);
}

}  // namespace

bool CMainController::HasFocusQuadUrl() {
  CMoveQuadInfo info;
  return FocusQuadInfo(info) && IsUsablePageQuad(info);
}

int CMainController::DoOpenFocusQuadPage(CString* documentOut) {
  CMoveQuadInfo info;
  if (!FocusQuadInfo(info) || !IsUsablePageQuad(info)) {
    controller::TheHost().SetStatusMessage(kStatusNoPage);
    return kNothingOpened;
  }
  controller::TheRideLegHost().AddToHistory(FocusQuad);
  const int result = DoOpenUrlOrCommand(info.url, documentOut, false);
  SetCurrentPage(info.url, info.id);
  return result;
}

int CMainController::DoOpenQuadUrl(const CString& address, CString* documentOut) {
  CMoveQuadInfo info;
  if (!FocusQuadInfo(info)) return kNothingOpened;
  const int result = DoOpenUrlOrCommand(address, documentOut, false);
  SetCurrentPage(address, info.id);
  return result;
}

void CMainController::RememberCurrentPage(CCityQuad* quad) {
  CMoveQuadInfo info;
  if (quad == nullptr || !controller::TheQuadMoveHost().QuadInfo(quad, info)) return;
  SetCurrentPage(info.url, info.id);
}

void CMainController::SetCurrentPage(const CString& url, std::int32_t quadId) {
  m_currentPage.url = url;
  m_currentPage.quadId = quadId;
  // The opening cleared it; the shopping page and the return name the quad the page came from.
  WebViewQuadId = quadId;
}

int OpenAddressForView(int kind, const CString& url, bool force, CString& result) {
  CMainController* controller = CMainController::GetInstance();
  switch (kind) {
    case 1: return controller->DoOpenFocusQuadPage(&result);
    case 2: return controller->DoOpenQuadUrl(url, &result);
    default: return controller->DoOpenUrlOrCommand(url, &result, force);
  }
}
