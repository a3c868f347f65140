/*
 * Keeps a table of loaded cursors and picks one of them from the state of the view.
 * UpdateMouseIcon has the situation described, ChooseCursor turns it into an index and a look for
 * the party chat, and SetCursorIndex hands the cursor to Windows. LoadCursors must run before a
 * cursor is set, because the fallback is itself an entry of the table.
 */
#include "app/cursors.h"

#include <cwchar>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/main_view_state.h"
#include "app/movement.h"
#include "core/settings.h"
#include "groups/groups.h"
#include "platform/input/input.h"
#include "platform/text/cstring.h"

int CursorIndex = 0;

namespace {

// A system cursor id, or a file under the interface folder.
struct CursorSourceEntry {
  LPCWSTR system;
  const wchar_t* file;
};

// The position in the table is the cursor index the header names, so the order must not change:
// entry 6 is gotocity.ico, which is kCursorGoToCity. Each entry fills exactly one of its two
// fields.
const CursorSourceEntry kCursorSourceTable[kCursorCount] = {
    {IDC_ARROW, nullptr},          {IDC_APPSTARTING, nullptr},        {IDC_APPSTARTING, nullptr},
    {IDC_HAND, nullptr},           {IDC_NO, nullptr},                 {nullptr, L"\\gotowebview.ico"},
    {nullptr, L"\\gotocity.ico"},  {nullptr, L"\\moveforwards.ico"}, {nullptr, L"\\movebackwards.ico"},
    {nullptr, L"\\moveleft.ico"},  {nullptr, L"\\moveright.ico"},    {nullptr, L"\\movefloorhover.ico"},
    {IDC_IBEAM, nullptr},          {nullptr, L"\\movie.cur"},
};

HCURSOR g_cursorTable[kCursorCount] = {};
HCURSOR g_lastSetCursor = nullptr;

}  // namespace

void LoadCursors() {
  // The program folder setting has to end with a separator, since none is added before
  // "interface"; the file names bring their own.
  const CString folder = CVekSettings::GetInstance()->GetText(VS_ProgramFolder) + L"interface";
  for (int i = 0; i < kCursorCount; ++i) {
    const CursorSourceEntry& source = kCursorSourceTable[i];
    g_cursorTable[i] = source.system ? LoadCursorW(nullptr, source.system)
                                     : LoadCursorFromFileW((folder + source.file).GetString());
  }
}

HCURSOR CursorOfIndex(int index) {
  if (index < 0 || index >= kCursorCount || !g_cursorTable[index]) return g_cursorTable[0];
  return g_cursorTable[index];
}

void SetCursorIndex(int index) {
  // Comparing with GetCursor notices when something else has changed the cursor, in which case it
  // is set again although the index is the same.
  if (index == CursorIndex && g_lastSetCursor && GetCursor() == g_lastSetCursor) return;
  CursorIndex = index;
  SetCursor(CursorOfIndex(index));
  g_lastSetCursor = GetCursor();
}

void ResetCursors() {
  for (HCURSOR& cursor : g_cursorTable) cursor = nullptr;
  g_lastSetCursor = nullptr;
  CursorIndex = 0;
}

bool MouseOver2DActive = false;
bool MouseOver2DTextField = false;
POINT MousePos{};

namespace {

constexpr int kCursorWebViewView = 1;
constexpr int kCursorMapView = 2;
constexpr int kCursorFocusDropDown = 3;

bool CursorEndsWithNoCase(const CString& text, const wchar_t* tail) {
  const int n = static_cast<int>(std::wcslen(tail));
  return text.GetLength() >= n && text.Right(n).CompareNoCase(tail) == 0;
}

// The busy range includes both ends: 5 and 25 are busy, 4 and 26 are not.
bool CursorBusyState(int state) { return state == 0 || (state >= 5 && state <= 25); }

bool CursorFollowing() {
  const Vekra::CGroups* groups = Vekra::CGroups::GetInstance();
  return groups->IsFollowerMode() || groups->IsCatchupMode();
}

// The first test that holds decides, so the order is the priority: 2D areas come before the scene,
// a video quad before the focus quad, and the movement cursor before the floor.
int CursorIn3D(const CursorSituation& s) {
  if (KeyboardFocusTarget == kCursorFocusDropDown) return kCursorArrow;
  if (MouseOver2DActive) return MouseOver2DTextField ? kCursorText : kCursorHand;
  if (s.controllerState == 6 && s.overControllerPanel) return kCursorFloor;
  if (s.videoQuadUnderMouse) return kCursorMovie;
  if (s.focusQuadUnderMouse && !CursorFollowing()) return kCursorHand;
  if (s.controllerMode == 1) {
    switch (GetQuadLinkKind(s.focusQuad)) {
      case 0: return kCursorGoToWebView;
      case 1: return kCursorGoToCity;
      default: return kCursorNotAllowed;
    }
  }
  if (s.movementCursor != kCursorUnchanged) return s.movementCursor;
  return s.floorWalkable ? kCursorFloor : kCursorArrow;
}

}  // namespace

// The order of tests matters: a link quad without a link text gives 2 even if its link ends in
// ".vkx", while a page quad gives 0 whatever its link is.
int GetQuadLinkKind(const QuadLinkInfo& quad) {
  if (!quad.exists || quad.flags < 0) return 2;
  if (quad.kind == 1) return 0;
  if (quad.kind == 0 && !quad.hasLinkText) return 2;
  if (CursorEndsWithNoCase(quad.link, L".vkx") || quad.isCommandUrl) return 1;
  if (quad.link.IsEmpty() && !quad.hasAreas) return 2;
  return 0;
}

// The first window shown settles the cursor, and the view is asked only when all five are hidden.
// Only the first window makes the chat opaque.
int ChooseCursor(const CursorSituation& s, ChatLook* chat) {
  if (chat) *chat = ChatLook::Unchanged;
  // Above the client area no 2D area can be under the mouse, so flags left from earlier are
  // dropped.
  if (MousePos.y < 0) MouseOver2DActive = MouseOver2DTextField = false;
  const int fallback = CursorBusyState(MainViewState) ? kCursorBusy : kCursorArrow;
  for (int i = 0; i < 5; ++i) {
    // Between window 1 found hidden and window 4.
    if (i == 2 && s.focusQuadUnderMouseInMotion && chat) *chat = ChatLook::Transparent;
    if (!s.windowShown[i]) continue;
    if (i == 0 && chat) *chat = ChatLook::Opaque;
    return s.textFieldUnderMouse[i] ? kCursorText : fallback;
  }
  switch (CurrentView) {
    case 0: return CursorIn3D(s);
    case kCursorWebViewView: return ApplicationHasFocus ? kCursorWebView : fallback;
    case kCursorMapView:
      if (KeyboardFocusTarget == kCursorFocusDropDown) return kCursorArrow;
      if (MouseOver2DActive) return MouseOver2DTextField ? kCursorText : kCursorHand;
      if (s.overMapControl) return kCursorHand;
      // Asks for the arrow only when another cursor is set; otherwise nothing is changed.
      return CursorIndex != kCursorArrow ? kCursorArrow : kCursorUnchanged;
    default: return fallback;
  }
}

void CAppForm::UpdateMouseIcon() {
  CursorSituation situation;
  app::DescribeCursorSituation(situation);
  ChatLook chat = ChatLook::Unchanged;
  const int index = ChooseCursor(situation, &chat);
  if (chat != ChatLook::Unchanged) app::SetPartyChatOpaque(chat == ChatLook::Opaque);
  if (index != kCursorUnchanged) SetCursorIndex(index);
}
