// The main view's places and window hooks: the history and My Places menu commands, the two My
// Places dialogs, the tooltips and party dialogs that follow the main window, and the dialogs
// manager's start.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct AppPlaceTarget;
struct CMyPlace;

// What a My Places entry's menu command leads to: a saved room its address and taxi target, a
// city item its city id; the adult flag marks the target.
AppPlaceTarget PlaceTargetOfMyPlace(const CMyPlace& place);
// What a history lookup's answer leads to: the city of a city entry, else its address.
AppPlaceTarget PlaceTargetOfHistory(int cityId, const CString& address, int quadId, bool adult);

// The invitation picture beside the program: "<program folder>interface\invite-a-friend.png", the
// relative path alone without a program folder.
CString InvitePicturePath(const CString& programFolder);

// Fills the places services; the window hooks are part of the view's hook set.
void InstallAppPlacesServices();
// The main window has moved: the tooltips and the visible invite dialog go with it.
void FollowMainWindow();
// The program ends: every tooltip hidden, its window closed.
void CloseAllTooltips();
// After the main window exists: the dialogs manager's invite dialog over it.
void InitDialogsManager(HWND mainWindow);
