#include "program/tooltip_services.h"

#include "dialogs/tooltips_mgr.h"

void CreateMainTooltipBox(CWnd* mainWindow) {
  if (!mainWindow) return;
  Vekra::CTooltipsMgr* tooltips = Vekra::CTooltipsMgr::GetInstance();
  tooltips->SetParentWindow(mainWindow);
  (void)tooltips->DoCreateWindow(mainWindow, tooltips->MainTooltipBox());
}

void HideGroupTooltips() { Vekra::CTooltipsMgr::GetInstance()->DoHideGroupTooltips(); }
