// What the main view, its menus and its window hooks ask of the controller, the city, the party
// and the bookmarks: the focus quad, rides, the web view, menu facts and menu tips.
#pragma once

struct CCityQuad;

// The centre in x and z of a quad's corners.
void QuadCentreXZ(const CCityQuad& quad, float& x, float& z);

// Fills the operations of the view, menu and hook service sets that have an owner; the others
// keep their "unset" answers.
void InstallViewServices();

// In the city, whether the focus quad's page may be followed now (not while its item updates).
bool FocusQuadLinkable();
// The main window's focus: keys held while it was away do not act on its return; a panel sliding
// when it goes away ends where it was going.
void OnMainWindowFocus(bool active);
