// The main view's 2D side wired to the city, the universe and the dialogs: the map's quads, areas
// and legend, the search over the city and the status line's wall notice. (The clicks are wired
// with the 3D view's picks.)
#pragma once

// Fills the map, search and status line services and the legend's host.
void InstallAppMapServices();

// The pointer (view coordinates) lies on the map legend or on a button of the map toolbar.
bool PointerOverMapControl();
