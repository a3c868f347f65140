#include <algorithm>

#include "dialogs/bookmark_services.h"
#include "dialogs/dialog_texts.h"
#include "dialogs/my_places.h"
#include "platform/input/input.h"
#include "platform/ui/dialog.h"

namespace {

constexpr int kAddTextIndex = 36;
constexpr int kRenameTextIndex = 37;
constexpr int kRoomNameTextIndex = 38;
constexpr int kMaxNameLength = 255;

struct AddDialogState {
  CMyPlace record;
  bool editing = false;
  bool adult = false;
};

void RegisterTemplates() {
  static const bool registered = [] {
    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    plat::DialogTemplate t;
    t.caption = L"Add to My Places";
    t.cx = 240;
    t.cy = 62;
    t.items = {
        {WC_BUTTON, L"My Places name", IDC_MYPLACE_GROUP, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 4, 226, 32},
        {WC_STATIC, L"Name", IDC_STATIC, WS_CHILD | WS_VISIBLE, 14, 18, 30, 10},
        {WC_EDIT, L"", IDC_MYPLACE_NAME, kButton | ES_AUTOHSCROLL, 46, 16, 180, 14},
        {WC_BUTTON, L"Add", IDOK, kButton | BS_DEFPUSHBUTTON, 120, 42, 50, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, kButton, 176, 42, 50, 14},
    };
    plat::RegisterDialogResource(kAddToMyPlacesTemplate, std::move(t));
    return true;
  }();
  (void)registered;
}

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
  const auto match = std::find_if(list.places.begin(), list.places.end(), [&](const CMyPlace& p) {
    return p.cityId == state.record.cityId && p.address == state.record.address;
  });
  if (match != list.places.end()) {
    state.editing = true;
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
  if (text[0] == 0) return;
  MyPlacesList& list = *MyPlacesList::GetInstance();
  state.record.displayName = text;
  if (!state.editing || state.record.sortOrder == 0) state.record.sortOrder = NextSortOrder();
  state.record.flags = state.adult ? (kMyPlaceSavedRoom | kMyPlaceAdult) : kMyPlaceSavedRoom;
  state.record.id = list.nextId++;
  AddMyPlace(&state.record);
  state.editing = false;
  list.SortBySortOrder();
  EndDialog(dialog, IDOK);
}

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

CMyPlace* FindRoom(std::uint32_t sortOrder) {
  for (CMyPlace& place : MyPlacesList::GetInstance()->places)
    if (place.IsSavedRoom() && !place.IsMarkedForRemoval() && place.sortOrder == sortOrder) return &place;
  return nullptr;
}

}  // namespace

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
  list.places.erase(list.places.begin() + (room - list.places.data()));
  return true;
}

bool OrganizeRoomsMoveUp(std::uint32_t sortOrder) {
  MyPlacesList& list = *MyPlacesList::GetInstance();
  CMyPlace* room = FindRoom(sortOrder);
  if (!room) return false;
  CMyPlace* other = nullptr;
  for (CMyPlace& place : list.places)
    if (&place != room && place.flags == room->flags && place.sortOrder < room->sortOrder &&
        (!other || place.sortOrder > other->sortOrder))
      other = &place;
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
    std::swap(place.sortOrder, room->sortOrder);
    list.SortBySortOrder();
    return true;
  }
  return false;
}
