// The menu store shared by the menu calls, the menu bar's drawing and the menu loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/menu.h"

namespace plat::menu {

struct Item {
  std::wstring text;  // "&" marks the mnemonic letter
  UINT id = 0;
  UINT flags = 0;     // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  HMENU sub = nullptr;
  ULONG_PTR data = 0;  // the application's value (MIIM_DATA)
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
  HWND window = nullptr;  // the open popup window
};

struct Menus {
  std::mutex mutex;
  std::map<std::uintptr_t, Menu> menus;
  // Menu handles never meet window handles or small resource ids.
  std::uintptr_t next = 0x4D000010;
  std::atomic<std::uint64_t> version{0};  // bumped by every change, for redrawing
};

struct Located {
  Menu* menu = nullptr;
  std::size_t index = 0;
};

Menus& All();
// With the store's lock held.
Menu* Find(Menus& m, HMENU h);
HMENU Make(Menus& m, bool popup);
Located Locate(Menus& m, HMENU h, UINT item, UINT flags);
void Destroy(Menus& m, HMENU h);

// The menu bar's items of a top-level window, in window coordinates (without the lock held).
std::vector<RECT> BarItemRects(HWND hwnd);
// The bar item the menu loop shows open or selected, -1 for none.
int HotBarItem(HWND hwnd);

// Runs the modal menu loop of the owner's menu bar on the calling thread, with `barItem` selected
// (and its popup open when `openPopup`); -1 selects nothing. Returns the command chosen, 0 for
// none (the command is also posted to the owner as WM_COMMAND).
UINT RunMenuLoop(HWND owner, int barItem, bool mouse, bool openPopup);
bool InMenuLoop();
int BarItemAtPoint(HWND owner, POINT screen);
int BarItemForMnemonic(HWND owner, wchar_t letter);

}  // namespace plat::menu
