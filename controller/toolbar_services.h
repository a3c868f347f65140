// What the main view's map and view switches need of the two toolbars, filled into the services
// the program installed before (read, changed, set again).
#pragma once

namespace Gdiplus {
class Bitmap;
class Graphics;
class Image;
}

struct CToolbarContext;

// Also makes the toolbar commands read the view's values and do the stop button's work below.
void InstallToolbarServices();
// The view's, the history's, the party's and the load's values the toolbar commands read.
void FillToolbarContextFromView(CToolbarContext& context);
// The stop button's work before its HLE_StopLoading: the load marked stopped by the user, the
// actions pending after entry dropped, and the party told of an empty location.
void DoToolbarStopLoadingWork();
// The status line's picture as the image of the main toolbar's status area.
void SetStatusLineToolbarImage(Gdiplus::Bitmap* picture);
// The map-view toolbar drawn into the map screen image.
void DrawMapViewToolbar(Gdiplus::Graphics* graphics);
// The small map's picture as the image of the main toolbar's small-map button.
void SetSmallMapButtonImage(Gdiplus::Image* picture);
