// The main view's 14 cursors: system cursors and the program's own cursor files, chosen by index
// each frame. An empty slot or an index past the table shows the arrow.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

inline constexpr int kCursorCount = 14;
// Indices callers name.
inline constexpr int kCursorArrow = 0;
inline constexpr int kCursorBusy = 1;
inline constexpr int kCursorWebView = 2;
inline constexpr int kCursorHand = 3;
inline constexpr int kCursorNotAllowed = 4;
inline constexpr int kCursorGoToWebView = 5;
inline constexpr int kCursorGoToCity = 6;
inline constexpr int kCursorFloor = 11;
inline constexpr int kCursorText = 12;
inline constexpr int kCursorMovie = 13;
// A choice of 14 leaves the cursor as it is.
inline constexpr int kCursorUnchanged = 14;

// The index of the cursor the view set last.
extern int CursorIndex;

// Fills the table once: the system cursors and the files of "<program folder>interface\"; a
// missing or unreadable file leaves its slot empty.
void LoadCursors();
// The table's entry for the index: entry 0 past the table or for an empty slot.
HCURSOR CursorOfIndex(int index);
// Nothing while the system cursor is still the one set last and the index is unchanged;
// otherwise sets the index's cursor.
void SetCursorIndex(int index);
// Empties the table and forgets the last cursor (tests, shut-down).
void ResetCursors();

// ---- the choice of the cursor ----
// The mouse is over an active 2D area of the view, and that area is a text field (the search box).
extern bool MouseOver2DActive;
extern bool MouseOver2DTextField;
// The cursor in the view's client coordinates.
extern POINT MousePos;

// What a quad's link leads to, as the controller knows the quad.
struct QuadLinkInfo {
  bool exists = false;
  int flags = 0;
  // 1 a page quad, 0 a link quad.
  int kind = 0;
  // The quad carries a link text (its link's caption).
  bool hasLinkText = false;
  CString link;
  // The link is a command address of the program.
  bool isCommandUrl = false;
  // The quad-area database holds areas for the quad.
  bool hasAreas = false;
};
// 0 opens the web view, 1 goes to a city or room, 2 nothing to open.
int GetQuadLinkKind(const QuadLinkInfo& quad);

// What the in-scene interface and the controller tell about the place under the mouse.
struct CursorSituation {
  // The interface windows in the order they are tested: 5 (the party chat), 1, 4, 3, 6.
  static constexpr int kWindowOrder[5] = {5, 1, 4, 3, 6};
  bool windowShown[5] = {};
  bool textFieldUnderMouse[5] = {};
  // The controller's focus quad is the quad under the mouse, it does not keep its position and
  // its state is 5 or 6: the party chat turns transparent.
  bool focusQuadUnderMouseInMotion = false;
  // Map view: the legend's category list or a clickable element of the map toolbar.
  bool overMapControl = false;
  int controllerState = 0;
  int controllerMode = 0;
  bool overControllerPanel = false;
  bool videoQuadUnderMouse = false;
  bool focusQuadUnderMouse = false;
  QuadLinkInfo focusQuad;
  // The controller's movement cursor (7-10), kCursorUnchanged for none.
  int movementCursor = kCursorUnchanged;
  bool floorWalkable = false;
};

// The party chat's look that the choice asks for.
enum class ChatLook { Unchanged, Opaque, Transparent };
// The cursor index for the situation and the main view's state; kCursorUnchanged keeps the cursor.
// CAppForm::UpdateMouseIcon chooses with it and sets the result.
int ChooseCursor(const CursorSituation& situation, ChatLook* chat = nullptr);
