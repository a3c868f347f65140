// The main view's overlay, history drop-down, file, upload, party and party-chat services, the
// toolbars' and the demo hand-over's installation.
#pragma once

#include <vector>

class CHistoryManager;
class CWnd;
struct HistoryListEntry;

// The history's entries in list order as the drop-down shows them.
std::vector<HistoryListEntry> HistoryListOf(const CHistoryManager& history);

// Marks the main toolbar for a redraw of its items and refreshes it.
void RedrawMainToolbar();

// The start-up step that makes both toolbars' buttons, the main toolbar's as child windows of the
// main view, the map view's on its 3D viewport: once, after the view exists and before the
// tooltips' box. False without a view window.
bool CreateToolbarButtons(CWnd* view);

// After every other app service (the toolbars' part changes the map and view services): the main
// view's services, the toolbars' and the demo questions.
void InstallMainViewWiring();
