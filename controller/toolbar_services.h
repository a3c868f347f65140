// What the main view's map and view switches need of the two toolbars, filled into the services
// the program installed before (read, changed, set again).
#pragma once

namespace Gdiplus {
class Bitmap;
}

void InstallToolbarServices();
// The status line's picture as the image of the main toolbar's status area.
void SetStatusLineToolbarImage(Gdiplus::Bitmap* picture);
