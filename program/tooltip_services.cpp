/*
 * Joins the tooltip manager to the program: it makes the main box under the main window, passes on
 * requests to hide the party tooltips or show the wait box, and hands over callbacks for the party
 * and universe facts. The callbacks fetch their singletons when they are called, so the answers
 * follow the current party state and nothing is cached here.
 */
#include "program/tooltip_services.h"

#include "dialogs/tooltips_mgr.h"
#include "groups/groups.h"
#include "net/universe.h"
#include "net/universe_params.h"

void CreateMainTooltipBox(CWnd* mainWindow) {
  // Without a main window there is no parent for the box, so nothing is made.
  if (!mainWindow) return;
  Vekra::CTooltipsMgr* tooltips = Vekra::CTooltipsMgr::GetInstance();
  tooltips->SetParentWindow(mainWindow);
  (void)tooltips->DoCreateWindow(mainWindow, tooltips->MainTooltipBox());
}

void HideGroupTooltips() { Vekra::CTooltipsMgr::GetInstance()->DoHideGroupTooltips(); }

void ShowWaitBoxIfLeaderInWebView() { Vekra::CTooltipsMgr::GetInstance()->ShowWaitBoxIfLeaderInWebView(); }

void InstallTooltipPartyQueries() {
  Vekra::TooltipPartyQueries queries;
  queries.inParty = [] { return Vekra::CGroups::GetInstance()->IsInGroup(); };
  queries.ownMode = []() -> int { return Vekra::CGroups::GetInstance()->GetOwnMode(); };
  queries.isLeaderWithoutPlace = [] { return Vekra::CGroups::GetInstance()->IsLeaderWithoutPlace(); };
  queries.isFollowedIntoWebView = [] { return Vekra::CGroups::GetInstance()->IsFollowedIntoWebView(); };
  queries.connectPurpose = []() -> int { return Vekra::CGroups::GetInstance()->GetConnectPurpose(); };
  queries.getMember = [](int userId, Vekra::CGroupUserData& out) { return Vekra::CGroups::GetInstance()->GetMember(userId, out); };
  queries.urlCmdDisplayMs = []() -> int {
    return CUniverse::GetInstance()->GetGeneralParams().GetIntParam(Vekra::GUP_URLCmdMessageDisplayTime);
  };
  Vekra::SetTooltipPartyQueries(queries);
}
