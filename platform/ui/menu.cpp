/*
 * Keeps menus in one process-wide store: a map from handle value to a list of items, where a popup
 * is simply another menu named by the `sub` handle of its parent item. Public calls that touch the
 * map take the store's mutex, turn the handle or item into a pointer with Find or Locate, and read
 * or edit the list in place. The helpers in plat::menu expect that lock to be held already, and as
 * the mutex is not recursive, a locking call must not be made under it. Registered templates are
 * copied out and expanded into fresh menus on load. Changes to the item lists or flags also bump a
 * version counter kept for redrawing.
 */
#include "platform/ui/menu.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "platform/input/input.h"
#include "platform/ui/menu_internal.h"

namespace plat::menu {

// Allocated once and not deleted, so the store stays usable while other static objects are being
// destroyed at exit.
Menus& All() {
  static auto* menus = new Menus();
  return *menus;
}

Menu* Find(Menus& m, HMENU h) {
  auto it = m.menus.find(reinterpret_cast<std::uintptr_t>(h));
  return it == m.menus.end() ? nullptr : &it->second;
}

// Keys only count upwards, so the handle of a destroyed menu does not come to name a newer one.
HMENU Make(Menus& m, bool popup) {
  const std::uintptr_t key = m.next++;
  m.menus[key].popup = popup;
  return reinterpret_cast<HMENU>(key);
}

// The result points into the store and holds only while the lock is held and the item list is
// unchanged; a null `menu` means not found. By position, only the given menu is looked at.
Located Locate(Menus& m, HMENU h, UINT item, UINT flags) {
  Menu* menu = Find(m, h);
  if (!menu) return {};
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return {};
    return {menu, item};
  }
  // Direct items are tried before any popup, so with duplicate ids the one nearest the given menu
  // wins. Popups and separators are skipped: a search by command cannot return a popup item, and
  // id 0 does not match a separator.
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    const Item& it = menu->items[i];
    if (!it.sub && !(it.flags & MF_SEPARATOR) && it.id == item) return {menu, i};
  }
  for (Item& it : menu->items)
    if (it.sub)
      if (Located found = Locate(m, it.sub, item, flags); found.menu) return found;
  return {};
}

void Destroy(Menus& m, HMENU h) {
  Menu* menu = Find(m, h);
  if (!menu) return;
  // The popup handles are copied out first because erasing the menu frees its items. Erasing
  // before the recursion also makes a handle that turns up twice harmless: the second Find returns
  // null.
  std::vector<HMENU> subs;
  for (const Item& it : menu->items)
    if (it.sub) subs.push_back(it.sub);
  m.menus.erase(reinterpret_cast<std::uintptr_t>(h));
  for (HMENU sub : subs) Destroy(m, sub);
}


namespace {

// Expands template items into an existing menu. A popup gets its own menu, filled recursively,
// before the item naming it is appended; flags other than the masked ones are dropped.
void Fill(Menus& m, HMENU into, const plat::MenuTemplate& items) {
  for (const plat::MenuTemplateItem& t : items) {
    Item item;
    item.text = t.text;
    if (t.IsPopup()) {
      item.sub = Make(m, true);
      item.flags = MF_POPUP | (t.flags & (MF_GRAYED | MF_DISABLED));
      Fill(m, item.sub, t.children);
    } else if (t.IsSeparator()) {
      item.flags = MF_SEPARATOR;
      item.text.clear();
    } else {
      item.id = t.id;
      item.flags = t.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    }
    Find(m, into)->items.push_back(std::move(item));
  }
}

// Shares the store's mutex, although it is a separate map.
std::map<UINT, plat::MenuTemplate>& Resources() {
  static auto* resources = new std::map<UINT, plat::MenuTemplate>();
  return *resources;
}

// The item a MF_ flag set and id describe.
Item MakeItem(UINT flags, UINT_PTR id, LPCWSTR text) {
  // A separator ignores both id and text. For a popup, `id` carries the HMENU; the mask also
  // strips MF_BYPOSITION, which callers pass in the same flags.
  Item item;
  if (flags & MF_SEPARATOR) {
    item.flags = MF_SEPARATOR;
    return item;
  }
  item.text = text ? text : L"";
  item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP);
  if (flags & MF_POPUP) item.sub = reinterpret_cast<HMENU>(id);
  else item.id = static_cast<UINT>(id);
  return item;
}

}  // namespace
}  // namespace plat::menu

using plat::menu::All;

namespace plat {

HMENU LoadMenuTemplate(const MenuTemplate& items) {
  if (items.empty()) return nullptr;
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  HMENU bar = menu::Make(m, false);
  menu::Fill(m, bar, items);
  return bar;
}

void RegisterMenuResource(UINT id, MenuTemplate items) {
  std::scoped_lock lock(All().mutex);
  // A second registration under the same id replaces the first. Menus already loaded keep their
  // items, since Fill copied them.
  menu::Resources()[id] = std::move(items);
}

bool HasMenuResource(UINT id) {
  std::scoped_lock lock(All().mutex);
  return menu::Resources().count(id) != 0;
}

HWND MenuWindow(HMENU h) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  menu::Menu* menu = menu::Find(m, h);
  return menu ? menu->window : nullptr;
}

std::wstring MenuItemText(HMENU h, UINT position) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  menu::Menu* menu = menu::Find(m, h);
  return menu && position < menu->items.size() ? menu->items[position].text : std::wstring();
}

UINT MenuItemState(HMENU h, UINT position) { return GetMenuState(h, position, MF_BYPOSITION); }

std::size_t LiveMenuCount() {
  std::scoped_lock lock(All().mutex);
  // Popups count too: a loaded bar with three popups adds four.
  return All().menus.size();
}

}  // namespace plat

HMENU CreateMenu() {
  std::scoped_lock lock(All().mutex);
  return plat::menu::Make(All(), false);
}

HMENU CreatePopupMenu() {
  std::scoped_lock lock(All().mutex);
  return plat::menu::Make(All(), true);
}

BOOL DestroyMenu(HMENU h) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  if (!plat::menu::Find(m, h)) return FALSE;
  plat::menu::Destroy(m, h);
  return TRUE;
}

BOOL IsMenu(HMENU h) {
  std::scoped_lock lock(All().mutex);
  return plat::menu::Find(All(), h) ? TRUE : FALSE;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  if (id > 0xFFFF) return nullptr;  // named menu resources do not exist here
  // The template is copied inside its own lock scope because LoadMenuTemplate takes the same
  // mutex; calling it with the lock still held would deadlock.
  plat::MenuTemplate items;
  {
    std::scoped_lock lock(All().mutex);
    auto it = plat::menu::Resources().find(static_cast<UINT>(id));
    if (it == plat::menu::Resources().end()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    items = it->second;
  }
  return plat::LoadMenuTemplate(items);
}

HMENU GetSubMenu(HMENU h, int position) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  plat::menu::Menu* menu = plat::menu::Find(m, h);
  // The sign is tested before the cast, as -1 would otherwise turn into a huge index.
  if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[position].sub;
}

int GetMenuItemCount(HMENU h) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  plat::menu::Menu* menu = plat::menu::Find(m, h);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int position) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  plat::menu::Menu* menu = plat::menu::Find(m, h);
  if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return 0xFFFFFFFFu;
  const plat::menu::Item& it = menu->items[position];
  return it.sub ? 0xFFFFFFFFu : it.id;
}

UINT EnableMenuItem(HMENU h, UINT item, UINT flags) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, flags);
  if (!found.menu) return 0xFFFFFFFFu;
  UINT& f = found.menu->items[found.index].flags;
  const UINT previous = f & (MF_GRAYED | MF_DISABLED);
  // MF_ENABLED is 0, so passing it clears both bits. An item with flags 0x0009 (checked and
  // grayed) becomes 0x0008, and the call returns 1.
  f = (f & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  ++m.version;
  return previous;
}

DWORD CheckMenuItem(HMENU h, UINT item, UINT flags) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, flags);
  if (!found.menu) return 0xFFFFFFFFu;
  UINT& f = found.menu->items[found.index].flags;
  const UINT previous = f & MF_CHECKED;
  f = (f & ~MF_CHECKED) | (flags & MF_CHECKED);
  ++m.version;
  return previous;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, flags);
  if (!found.menu) return 0xFFFFFFFFu;
  const plat::menu::Item& it = found.menu->items[found.index];
  UINT state = it.flags;
  if (it.sub) {
    // A popup's state carries its item count in the high byte.
    if (plat::menu::Menu* sub = plat::menu::Find(m, it.sub))
      state = (state & 0xFF) | (static_cast<UINT>(std::min<std::size_t>(sub->items.size(), 0xFF)) << 8);
  }
  return state;
}

int GetMenuStringW(HMENU h, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, flags);
  if (!found.menu) return 0;
  const std::wstring& text = found.menu->items[found.index].text;
  // Without a usable buffer the full length is returned, not counting the terminator. With one,
  // the text is cut to fit: "&File" with maxCount 4 stores "&Fi" and returns 3.
  if (!buffer || maxCount <= 0) return static_cast<int>(text.size());
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(maxCount - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
  return static_cast<int>(n);
}

BOOL ModifyMenuW(HMENU h, UINT position, UINT flags, UINT_PTR newId, LPCWSTR text) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, position, flags);
  if (!found.menu) return FALSE;
  plat::menu::Item& it = found.menu->items[found.index];
  plat::menu::Item replacement = plat::menu::MakeItem(flags, newId, text);
  // A popup replaced by something else goes with it, as when it is deleted.
  if (it.sub && it.sub != replacement.sub) plat::menu::Destroy(m, it.sub);
  found.menu->items[found.index] = std::move(replacement);
  ++m.version;
  return TRUE;
}

namespace {

BOOL Remove(HMENU h, UINT position, UINT flags, bool destroyPopup) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, position, flags);
  if (!found.menu) return FALSE;
  // Read before the erase, which destroys the item holding the handle.
  const HMENU sub = found.menu->items[found.index].sub;
  found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.index));
  if (sub && destroyPopup) plat::menu::Destroy(m, sub);
  ++m.version;
  return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU h, UINT position, UINT flags) { return Remove(h, position, flags, true); }
BOOL RemoveMenu(HMENU h, UINT position, UINT flags) { return Remove(h, position, flags, false); }

BOOL InsertMenuW(HMENU h, UINT position, UINT flags, UINT_PTR newId, LPCWSTR text) {
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  plat::menu::Menu* menu = plat::menu::Find(m, h);
  if (!menu) return FALSE;
  std::size_t at = menu->items.size();
  // The append value is tested ahead of the flags, so it works in either mode. By position, an
  // index past the end is clamped: 9 in a menu of four items becomes 4.
  if (position != 0xFFFFFFFFu) {
    if (flags & MF_BYPOSITION) {
      at = std::min<std::size_t>(position, menu->items.size());
    } else {
      auto found = plat::menu::Locate(m, h, position, flags);
      if (!found.menu) return FALSE;
      // The item may sit in a nested popup, and the new one then goes into that popup rather than
      // into `h`.
      menu = found.menu;
      at = found.index;
    }
  }
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), plat::menu::MakeItem(flags, newId, text));
  ++m.version;
  return TRUE;
}

BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR newId, LPCWSTR text) {
  return InsertMenuW(h, 0xFFFFFFFFu, flags | MF_BYPOSITION, newId, text);
}

BOOL SetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  if (!info) return FALSE;
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!found.menu) return FALSE;
  // A mask without MIIM_DATA still returns TRUE for an existing item but changes nothing.
  if (info->fMask & MIIM_DATA) found.menu->items[found.index].data = info->dwItemData;
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (!info) return FALSE;
  auto& m = All();
  std::scoped_lock lock(m.mutex);
  auto found = plat::menu::Locate(m, h, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!found.menu) return FALSE;
  if (info->fMask & MIIM_DATA) info->dwItemData = found.menu->items[found.index].data;
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // Paints nothing here. The counter is atomic, so no lock is needed, and it is shared by all
  // menus rather than kept per window.
  ++All().version;
  return TRUE;
}
