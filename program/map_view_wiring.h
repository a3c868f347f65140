// The map view's toolbar on the 3D viewport, the main toolbar drawn through the view's graphics
// and the start tooltip's flags at a view change.
#pragma once

class CWnd;
namespace Gdiplus {
class Graphics;
}

// Makes the map view's zoom buttons as children of the view's 3D viewport (control 1050): the
// map screen, with the toolbar's picture in it, lies over that control, so the buttons sit on
// their picture. False when the view or its viewport has no window.
bool CreateMapViewToolbar(CWnd* view);

// The main toolbar's frame step (link state, update by `elapsed`) drawn through `graphics`: what
// the graphics' clip keeps out (an open history drop-down) stays free of the toolbar's picture.
// True when the picture shown changed.
bool DrawMainToolbarThroughView(Gdiplus::Graphics* graphics, bool linkable, float elapsed);

// The controller's two start-tooltip bytes that the idle demo arms, cleared when the user leaves
// the 3D world.
void ClearStartTooltipFlags();

// Hands DrawMainToolbarThroughView to the main view's overlay and ClearStartTooltipFlags to the
// view change, after the overlay's and the click services' own installs; installs the main
// toolbar's cover host (the open history drop-down).
void InstallMapViewWiring();
