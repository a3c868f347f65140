// The system cursor's position in screen coordinates. The headless model keeps the position it
// was last moved to; nothing is drawn.
#pragma once

#include "platform/base/base.h"

namespace plat {

POINT GetCursorPos();
void SetCursorPos(int x, int y);

}  // namespace plat
