/*
 * Runs the two modal dialogs that edit the saved rooms, and carries out the deletes and moves of
 * the second. Both work directly on the shared places list; their state lives on the caller's
 * stack and reaches the dialog procedure through the window's user data. The add dialog takes a
 * matching entry out of the list while it is open, so each way out has to put it back. The
 * organize dialog names a room by its sort order and changes the list at once, with menus and file
 * following only on OK.
 */
#include <algorithm>

#include "dialogs/bookmark_services.h"
#include "dialogs/dialog_template.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/my_places.h"
#include "platform/input/input.h"
#include "core/settings.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tree_view.h"

namespace {

constexpr int kAddTextIndex = 36;
constexpr int kRenameTextIndex = 37;
constexpr int kRoomNameTextIndex = 38;
// Counts characters without the terminator, so the buffer that reads the name has one more.
constexpr int kMaxNameLength = 255;

struct AddDialogState {
  CMyPlace record;
  // True while `record` holds an entry taken out of the list. Whoever puts it back clears this or
  // is the last to look at it; otherwise the entry would be added twice or lost.
  bool editing = false;
  bool adult = false;
};

void RegisterTemplates() {
  // The static initialiser runs on the first call only, so both dialogs may call this each time
  // they open.
  static const bool registered = [] {
    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    RegisterDialogTemplate(kAddToMyPlacesTemplate, L"Add to My Places", 240, 62, {
        {WC_BUTTON, L"My Places name", IDC_MYPLACE_GROUP, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 4, 226, 32},
        {WC_STATIC, L"Name", IDC_STATIC, WS_CHILD | WS_VISIBLE, 14, 18, 30, 10},
        {WC_EDIT, L"", IDC_MYPLACE_NAME, kButton | ES_AUTOHSCROLL, 46, 16, 180, 14},
        {WC_BUTTON, L"Add", IDOK, kButton | BS_DEFPUSHBUTTON, 120, 42, 50, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, kButton, 176, 42, 50, 14},
    });

    plat::DialogTemplate organize;
    organize.caption = L"Organize rooms";
    organize.cx = 228;
    organize.cy = 193;
    organize.items = {
        {WC_BUTTON, L"Rooms", IDC_ROOMS_GROUP, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 4, 158, 182},
        {WC_TREEVIEW, L"", IDC_ROOMS_TREE,
         kButton | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 14, 16, 144, 164},
        {WC_BUTTON, L"OK", IDOK, kButton | BS_DEFPUSHBUTTON, 171, 8, 50, 14},
        {WC_BUTTON, L"Delete", IDC_ROOMS_DELETE, kButton, 171, 40, 50, 14},
        {WC_BUTTON, L"Move up", IDC_ROOMS_MOVE_UP, kButton, 171, 58, 50, 14},
        {WC_BUTTON, L"Move down", IDC_ROOMS_MOVE_DOWN, kButton, 171, 76, 50, 14},
    };
    plat::RegisterDialogResource(kOrganizeRoomsTemplate, std::move(organize));
    return true;
  }();
  (void)registered;
}

// Looks through the whole list first, city items included, so the number lies above all in use.
// With a stored maximum of 10 and a place at 12 it returns 13.
std::uint32_t NextSortOrder() {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  for (const CMyPlace& place : list.places) list.maxSortOrder = std::max(list.maxSortOrder, place.sortOrder);
  return ++list.maxSortOrder;
}

void OnInit(HWND dialog, AddDialogState& state) {
  const BookmarkLocation location = CurrentBookmarkLocation();
  state.adult = location.adult;
  state.record = CMyPlace();
  state.record.cityId = location.cityId;
  state.record.address = location.roomAddress;
  state.record.sortOrder = 0;
  SetDlgItemTextW(dialog, IDC_MYPLACE_NAME, location.displayName.GetString());
  SendDlgItemMessageW(dialog, IDC_MYPLACE_NAME, EM_LIMITTEXT, kMaxNameLength, 0);
  MyPlacesList& list = *MyPlacesList::GetInstance();
  // Compares city and address but not the name, so a place is found again after it was renamed.
  const auto match = std::find_if(list.places.begin(), list.places.end(), [&](const CMyPlace& p) {
    return p.cityId == state.record.cityId && p.address == state.record.address;
  });
  if (match != list.places.end()) {
    state.editing = true;
    // Copied before the erase, which makes `match` invalid.
    state.record = *match;
    list.places.erase(match);
    SetWindowTextW(dialog, DialogTextByIndex(kRenameTextIndex).GetString());
    SetDlgItemTextW(dialog, IDC_MYPLACE_NAME, state.record.displayName.GetString());
  } else {
    SetWindowTextW(dialog, DialogTextByIndex(kAddTextIndex).GetString());
  }
  SetDlgItemTextW(dialog, IDC_MYPLACE_GROUP, DialogTextByIndex(kRoomNameTextIndex).GetString());
}

void OnAdd(HWND dialog, AddDialogState& state) {
  wchar_t text[kMaxNameLength + 1] = {};
  GetDlgItemTextW(dialog, IDC_MYPLACE_NAME, text, kMaxNameLength + 1);
  // With an empty name the dialog simply stays open. The record has not been touched yet, so a
  // later cancel still restores the original.
  if (text[0] == 0) return;
  MyPlacesList& list = *MyPlacesList::GetInstance();
  state.record.displayName = text;
  // A renamed entry keeps its place in the order; a new one, or one still at 0, goes to the end.
  if (!state.editing || state.record.sortOrder == 0) state.record.sortOrder = NextSortOrder();
  // The flags are built anew, so an old removal mark does not survive, and the adult bit follows
  // the current location.
  state.record.flags = state.adult ? (kMyPlaceSavedRoom | kMyPlaceAdult) : kMyPlaceSavedRoom;
  state.record.id = list.nextId++;
  AddMyPlace(&state.record);
  // Tells ShowAddToMyPlacesDialog that the entry is back in the list.
  state.editing = false;
  list.SortBySortOrder();
  EndDialog(dialog, IDOK);
}

// Returns the original entry when one was taken out; for a new place there is nothing to add. A
// missing sort order or id is filled in on the way.
void OnCancel(HWND dialog, AddDialogState& state) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  if (state.editing) {
    if (state.record.sortOrder == 0) state.record.sortOrder = NextSortOrder();
    if (state.record.id == 0) state.record.id = list.nextId++;
    list.places.push_back(state.record);
    state.editing = false;
  }
  list.SortBySortOrder();
  EndDialog(dialog, IDCANCEL);
}

INT_PTR AddToMyPlacesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    OnInit(dialog, *reinterpret_cast<AddDialogState*>(lParam));
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG find no state here and are left to the default
  // handling.
  auto* state = reinterpret_cast<AddDialogState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (message != WM_COMMAND || !state) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      OnAdd(dialog, *state);
      return TRUE;
    case IDCANCEL:
      OnCancel(dialog, *state);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returns the first unmarked saved room with that sort order. The pointer refers to a slot of the
// vector, so sorting or erasing makes it useless.
CMyPlace* FindRoom(std::uint32_t sortOrder) {
  for (CMyPlace& place : MyPlacesList::GetInstance()->places)
    if (place.IsSavedRoom() && !place.IsMarkedForRemoval() && place.sortOrder == sortOrder) return &place;
  return nullptr;
}

constexpr int kRoomsRootTextIndex = 13;

struct OrganizeDialogState {
  HTREEITEM root = nullptr;
  // Starts true so that the first RebuildRoomsTree does its work.
  bool changed = true;
  // The room to select again after the tree is rebuilt (its sort order); 0 for none.
  std::uint32_t reselect = 0;
};

HWND RoomsTree(HWND dialog) { return GetDlgItem(dialog, IDC_ROOMS_TREE); }

HTREEITEM InsertTreeItem(HWND tree, HTREEITEM parent, const CString& text, LPARAM param) {
  TVINSERTSTRUCTW in;
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_PARAM;
  // The insert structure wants a writable buffer. The tree keeps its own copy of the text, so this
  // one may end with the function.
  std::wstring copy = text.GetString();
  in.item.pszText = copy.data();
  in.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

// The selected child's sort order; false when the root or nothing is selected.
bool SelectedRoom(HWND dialog, const OrganizeDialogState& state, std::uint32_t& sortOrder) {
  const HWND tree = RoomsTree(dialog);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item || item == state.root) return false;
  TVITEMW info;
  info.mask = TVIF_PARAM;
  info.hItem = item;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) return false;
  sortOrder = static_cast<std::uint32_t>(info.lParam);
  return true;
}

// Delete and move make sense only for a room, so they are disabled while the root or nothing is
// selected.
void EnableRoomButtons(HWND dialog, const OrganizeDialogState& state) {
  std::uint32_t sortOrder = 0;
  const BOOL enable = SelectedRoom(dialog, state, sortOrder) ? TRUE : FALSE;
  for (int id : {IDC_ROOMS_DELETE, IDC_ROOMS_MOVE_UP, IDC_ROOMS_MOVE_DOWN}) EnableWindow(GetDlgItem(dialog, id), enable);
}

void RebuildRoomsTree(HWND dialog, OrganizeDialogState& state) {
  if (!state.changed) return;
  // Cleared before the tree is touched: deleting and selecting items can send selection notices
  // back into the dialog procedure, which calls this function again. The nested call then returns
  // at once.
  state.changed = false;
  const HWND tree = RoomsTree(dialog);
  HTREEITEM child;
  // Removes the root's children but not the root, so state.root stays valid.
  while ((child = reinterpret_cast<HTREEITEM>(
              SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(state.root)))) != nullptr)
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
  const bool adultShown = CVekSettings::GetInstance()->IsAdult();
  HTREEITEM select = nullptr;
  for (const CMyPlace& place : MyPlacesList::GetInstance()->places) {
    if (!place.IsSavedRoom() || place.IsMarkedForRemoval() || (place.IsAdult() && !adultShown)) continue;
    const HTREEITEM item = InsertTreeItem(tree, state.root, place.displayName, static_cast<LPARAM>(place.sortOrder));
    if (state.reselect != 0 && place.sortOrder == state.reselect) select = item;
  }
  // Used for one rebuild only. After a delete it is 0 already, and no room is selected on purpose.
  state.reselect = 0;
  // Done after the children are inserted, because an item without children cannot be expanded.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(state.root));
  SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(state.root));
  if (select) SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(select));
  EnableRoomButtons(dialog, state);
}

// The sort order the moved room holds after a move.
std::uint32_t SortOrderOfRoom(const CMyPlace& room) {
  // Looks the room up by its content, since a move changes its sort order and the sort changes its
  // slot. The result 0 means no reselection.
  for (const CMyPlace& place : MyPlacesList::GetInstance()->places)
    if (place.IsSavedRoom() && place.address == room.address && place.displayName == room.displayName &&
        place.flags == room.flags)
      return place.sortOrder;
  return 0;
}

INT_PTR OrganizeRoomsCommand(HWND dialog, OrganizeDialogState& state, int id) {
  std::uint32_t sortOrder = 0;
  switch (id) {
    case IDOK:
    // The button's id becomes the dialog's result, which decides whether menus and file are
    // updated.
    case IDCANCEL: EndDialog(dialog, id); return TRUE;
    case IDC_ROOMS_DELETE:
      if (SelectedRoom(dialog, state, sortOrder) && OrganizeRoomsDelete(sortOrder)) state.changed = true;
      return TRUE;
    case IDC_ROOMS_MOVE_UP:
    case IDC_ROOMS_MOVE_DOWN: {
      if (!SelectedRoom(dialog, state, sortOrder)) return TRUE;
      const CMyPlace* room = FindRoom(sortOrder);
      if (!room) return TRUE;
      // A copy, because the move sorts the list and `room` may then point to a different room.
      const CMyPlace moving = *room;
      const bool moved = id == IDC_ROOMS_MOVE_UP ? OrganizeRoomsMoveUp(sortOrder) : OrganizeRoomsMoveDown(sortOrder);
      if (moved) {
        state.changed = true;
        state.reselect = SortOrderOfRoom(moving);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

INT_PTR OrganizeRoomsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    auto& state = *reinterpret_cast<OrganizeDialogState*>(lParam);
    // The root's data is 0, but SelectedRoom tells it apart by its handle.
    state.root = InsertTreeItem(RoomsTree(dialog), TVI_ROOT, DialogTextByIndex(kRoomsRootTextIndex), 0);
    state.changed = true;
    RebuildRoomsTree(dialog, state);
    return TRUE;
  }
  auto* state = reinterpret_cast<OrganizeDialogState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (!state) return FALSE;
  INT_PTR handled = FALSE;
  if (message == WM_COMMAND) handled = OrganizeRoomsCommand(dialog, *state, LOWORD(wParam));
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(IDC_ROOMS_TREE) && header->code == TVN_SELCHANGEDW) {
      EnableRoomButtons(dialog, *state);
      handled = TRUE;
    }
  }
  // The tree catches up here once the message is handled, and unchanged state costs nothing. The
  // window is checked first because handling a message may have destroyed it.
  if (IsWindow(dialog)) RebuildRoomsTree(dialog, *state);
  return handled;
}

}  // namespace

INT_PTR ShowOrganizeRoomsDialog() {
  // The tree control's window class has to exist before a dialog containing one is created.
  plat::EnsureTreeViewClass();
  RegisterTemplates();
  OrganizeDialogState state;
  const BookmarkServices& services = GetBookmarkServices();
  const HWND owner = services.mainWindow ? services.mainWindow() : nullptr;
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kOrganizeRoomsTemplate), owner,
                                         &OrganizeRoomsDlgProc, reinterpret_cast<LPARAM>(&state));
  // Any other result leaves deletes and moves in the list but skips the menus and the file.
  if (result == IDOK) {
    // The rebuild leaves the list ordered by name; building the file text then puts it back in
    // sort order.
    RebuildBookmarkMenus();
    SaveMyPlaces();
    if (services.redrawMenuBar) services.redrawMenuBar();
  }
  return result;
}

INT_PTR ShowAddToMyPlacesDialog() {
  RegisterTemplates();
  AddDialogState state;
  const BookmarkServices& services = GetBookmarkServices();
  const HWND owner = services.mainWindow ? services.mainWindow() : nullptr;
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kAddToMyPlacesTemplate), owner,
                                         &AddToMyPlacesDlgProc, reinterpret_cast<LPARAM>(&state));
  if (state.editing) {
    // The dialog ended without either button (it could not run): the entry goes back.
    MyPlacesList::GetInstance()->places.push_back(state.record);
    MyPlacesList::GetInstance()->SortBySortOrder();
  }
  if (result == IDOK) {
    RebuildBookmarkMenus();
    SaveMyPlaces();
    if (services.redrawMenuBar) services.redrawMenuBar();
  }
  return result;
}

bool OrganizeRoomsDelete(std::uint32_t sortOrder) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  CMyPlace* room = FindRoom(sortOrder);
  if (!room) return false;
  // Subtracting the start of the data turns the pointer into an index. The room is erased
  // outright, not marked as removed.
  list.places.erase(list.places.begin() + (room - list.places.data()));
  return true;
}

// Swaps with the nearest lower sort order among places of equal flags, wherever it stands in the
// list. With rooms at 2, 5 and 9, moving 9 up exchanges it with 5. If the one at 5 has other
// flags, it is passed over: 9 and 2 trade places and 5 stays between them.
bool OrganizeRoomsMoveUp(std::uint32_t sortOrder) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  CMyPlace* room = FindRoom(sortOrder);
  if (!room) return false;
  CMyPlace* other = nullptr;
  for (CMyPlace& place : list.places)
    if (&place != room && place.flags == room->flags && place.sortOrder < room->sortOrder &&
        (!other || place.sortOrder > other->sortOrder))
      other = &place;
  // Nothing with the same flags lies above, so the room is already at the top of its kind.
  if (!other) return false;
  std::swap(other->sortOrder, room->sortOrder);
  list.SortBySortOrder();
  return true;
}

bool OrganizeRoomsMoveDown(std::uint32_t sortOrder) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  CMyPlace* room = FindRoom(sortOrder);
  if (!room) return false;
  for (CMyPlace& place : list.places) {
    if (&place == room || place.flags != room->flags || place.sortOrder <= room->sortOrder) continue;
    // Swap, sort and return belong together: after the sort both references may name other rooms,
    // so the loop must not go on.
    std::swap(place.sortOrder, room->sortOrder);
    list.SortBySortOrder();
    return true;
  }
  return false;
}
