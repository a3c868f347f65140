// What the idle user's checks read of the rest of the program: the attract demo's offer, the
// position signals' interval and the wall tooltip's tests.
#pragma once

// Once at start-up, with the other wiring; the singletons asked are made when first needed.
void InstallIdleWiring();

// The view's demo check: the default demo's availability goes to the inactivity check, and the
// view allows the offer from then on.
void CheckDefaultDemoForView();
