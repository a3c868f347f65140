// The tooltips the 3D interface manager's chat and popups show or hide, which it cannot reach
// itself (the tooltips manager sits above it). The program copies them into the manager's hooks
// at start-up. Main thread only.
#pragma once

#include "if3d/interface_manager.h"

// Sets `showHint` and `hideTooltipKind`.
void FillInterfaceManagerTooltipHooks(InterfaceManagerHooks& hooks);
