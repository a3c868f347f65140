// The 2D tooltips in the program: the main tooltip box's window, made once the main window
// exists, and the layer's call that hides the party tooltips. (Apart from the controller's
// headers: the tooltips draw through the GDI layer, whose stream the COM layer also declares.)
#pragma once

#include "platform/text/cstring.h"

class CWnd;

void CreateMainTooltipBox(CWnd* mainWindow);
void HideGroupTooltips();
// The in-scene interface's hints: the chat's arrow-key hint is the tooltips' own, other kinds
// show centred; and the hiding of one kind.
void ShowInterfaceHint(int kind, const CString& text);
void HideTooltipKind(int kind);
// The party and universe facts the tooltips read.
void InstallTooltipPartyQueries();
