// The 2D tooltips in the program: the main tooltip box's window, made once the main window
// exists, and the layer's call that hides the party tooltips. (Apart from the controller's
// headers: the tooltips draw through the GDI layer, whose stream the COM layer also declares.)
#pragma once

#include "platform/text/cstring.h"

class CWnd;

void CreateMainTooltipBox(CWnd* mainWindow);
void HideGroupTooltips();
// Back from the web view, a follower whose leader is still there is asked to wait.
void ShowWaitBoxIfLeaderInWebView();
// The party and universe facts the tooltips read.
void InstallTooltipPartyQueries();
