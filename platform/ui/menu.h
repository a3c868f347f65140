// Menus: menu bars and popups as objects behind HMENU handles, built from templates that the
// folders owning them write as C++ data and register under their resource ids.
//
// Implemented: creation from templates, LoadMenu of a registered template, the item calls by
// command (reaching nested popups) and by position, the drawn menu bar, open popups as windows of
// class "#32768" and the menu loop with its messages (platform/ui/menu_loop.h).
// Not here: owner-drawn items, bitmaps, right-to-left menus.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/ui/window.h"

// ---- item flags ----
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_MOUSESELECT = 0x8000;
inline constexpr UINT MF_SYSMENU = 0x2000;

inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT MSGF_MENU = 2;
// WM_SYSCOMMAND: a click on the menu bar (lParam: the screen point) and a menu key (lParam: the
// mnemonic letter, 0 for the menu key alone).
inline constexpr WPARAM SC_MOUSEMENU = 0xF090;

// ---- templates ----
namespace plat {
// One item of a menu template: a command (text and id), a popup (text and children) or a
// separator (no text, id 0, no children).
struct MenuTemplateItem {
  MenuTemplateItem() = default;
  MenuTemplateItem(std::wstring text_, UINT id_, std::vector<MenuTemplateItem> children_ = {}, UINT flags_ = 0)
      : text(std::move(text_)), id(id_), children(std::move(children_)), flags(flags_) {}

  std::wstring text;
  UINT id = 0;
  std::vector<MenuTemplateItem> children;
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED as loaded; MF_POPUP for a popup without children

  static MenuTemplateItem Separator() { return MenuTemplateItem(L"", 0, {}, MF_SEPARATOR); }
  bool IsPopup() const { return !children.empty() || (flags & MF_POPUP); }
  bool IsSeparator() const { return (flags & MF_SEPARATOR) || (text.empty() && id == 0 && children.empty()); }
};
using MenuTemplate = std::vector<MenuTemplateItem>;

// A menu bar built from the template (its top items are the bar's); null for an empty template.
HMENU LoadMenuTemplate(const MenuTemplate& items);
// LoadMenuW(instance, MAKEINTRESOURCEW(id)) loads the template registered under `id`.
void RegisterMenuResource(UINT id, MenuTemplate items);
bool HasMenuResource(UINT id);

// The open popup window of a menu, null when it is closed.
HWND MenuWindow(HMENU menu);
// The text of an item by position (empty for a separator or a bad position).
std::wstring MenuItemText(HMENU menu, UINT position);
UINT MenuItemState(HMENU menu, UINT position);
// How many menus are alive (for leak checks).
std::size_t LiveMenuCount();
}  // namespace plat

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its popups.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE instance, LPCWSTR name) { return LoadMenuW(instance, name); }

HMENU GetSubMenu(HMENU menu, int position);
// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu);
// The command id at `position`; 0xFFFFFFFF for a popup or a bad position, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// MF_BYCOMMAND searches the menu and its popups, depth first. Returns the previous state
// (MF_GRAYED | MF_DISABLED bits) or 0xFFFFFFFF when the item does not exist.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
// Returns the previous MF_CHECKED state or 0xFFFFFFFF.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The item's flags (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, ...); 0xFFFFFFFF when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
// Replaces the item: with MF_POPUP, `newId` is the popup's HMENU; MF_SEPARATOR makes a separator.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newId, LPCWSTR text);
// Removes the item (a popup is destroyed with it).
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Removes the item but keeps a popup alive.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Inserts before the item; position 0xFFFFFFFF (or past the end) appends.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newId, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newId, LPCWSTR text);
// The item's application value; only MIIM_DATA of MENUITEMINFOW is served here.
inline constexpr UINT MIIM_DATA = 0x0020;
struct MENUITEMINFOW {
  UINT cbSize = sizeof(MENUITEMINFOW);
  UINT fMask = 0;
  ULONG_PTR dwItemData = 0;
};
using MENUITEMINFO = MENUITEMINFOW;
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
inline BOOL SetMenuItemInfo(HMENU m, UINT i, BOOL p, const MENUITEMINFOW* info) { return SetMenuItemInfoW(m, i, p, info); }
inline BOOL GetMenuItemInfo(HMENU m, UINT i, BOOL p, MENUITEMINFOW* info) { return GetMenuItemInfoW(m, i, p, info); }
// Redraws the menu bar of the window.
BOOL DrawMenuBar(HWND hwnd);
// The screen rectangle of an item: of the bar of `hwnd` when `menu` is its menu, else of the menu's
// open popup window. FALSE when neither is on show.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, LPRECT rect);
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) { return ModifyMenuW(m, p, f, id, t); }
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR id, LPCWSTR t) { return InsertMenuW(m, p, f, id, t); }
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR id, LPCWSTR t) { return AppendMenuW(m, f, id, t); }
inline int GetMenuString(HMENU m, UINT i, LPWSTR b, int n, UINT f) { return GetMenuStringW(m, i, b, n, f); }
