// Registering the dialogs' templates, which stand in for the resource script's dialogs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"

// A dialog of the usual frame (popup, caption, system menu, modal frame, the shell font): its
// caption, its size in dialog units and its items.
inline void RegisterDialogTemplate(UINT id, std::wstring caption, short cx, short cy,
                                   std::vector<plat::DialogItemTemplate> items) {
  plat::DialogTemplate t;
  t.caption = std::move(caption);
  t.cx = cx;
  t.cy = cy;
  t.items = std::move(items);
  plat::RegisterDialogResource(id, std::move(t));
}
