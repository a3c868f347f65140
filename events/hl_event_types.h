// The high-level event type table: one row per event id with its name, the two flags the pump
// filters by, and the number of events of the id waiting in the manager's queue.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

// The ids in order; an id is its position in this list.
#define VEK_HLE_EVENT_TYPES(X) \
  /*   0 */ X(HLE_ChangeSpeed) X(HLE_ChangeView) X(HLE_ChangeMapZoom) X(HLE_SelectCategory) \
  /*   4 */ X(HLE_RolloverCategory) X(HLE_ResetCategorySelection) X(HLE_StartTour) X(HLE_StartTaxi) \
  /*   8 */ X(HLE_StopTaxi) X(HLE_StopLoading) X(HLE_RequestCity) X(HLE_RequestVillage) \
  /*  12 */ X(HLE_RefreshFocusQuad) X(HLE_AutoFocusQuad) X(HLE_HighlightQuad) X(HLE_SearchTerm) \
  /*  16 */ X(HLE_TypingInSearch) X(HLE_DropDownCategoryLandmark) X(HLE_AddMyPlaces) X(HLE_OrganiseMyPlaces) \
  /*  20 */ X(HLE_PlayDefaultDemo) X(HLE_ShowHelp) X(HLE_ShowAbout) X(HLE_ExitApp) X(HLE_UserPosition) \
  /*  25 */ X(HLE_UserStopped) X(HLE_MousePointerPosition) X(HLE_DrawGoByTaxiBtn) X(HLE_ReturnFromWebView) \
  /*  29 */ X(HLE_DrawPath) X(HLE_HidePath) X(HLE_HideDropDown) X(HLE_PlayDemoNum) X(PlayQAVideo) \
  /*  34 */ X(HLE_EXTMAX) X(HLE_Int_ShowAvatarCreate) X(HLE_Int_IncreaseSpeed) X(HLE_Int_DecreaseSpeed) \
  /*  38 */ X(HLE_Int_SwitchToVekView) X(HLE_Int_SwitchToMapView) X(HLE_Int_GoToFocusQuad) \
  /*  41 */ X(HLE_Int_AutoFocusQuad) X(HLE_Int_MapZoomIn) X(HLE_Int_MapZoomOut) X(HLE_Int_GotoAirport) \
  /*  45 */ X(HLE_Int_Search) X(HLE_Int_TakeTaxi) X(HLE_Int_StopTaxi) X(HLE_Int_GotoWebView_ReadyToLoadCity) \
  /*  49 */ X(HLE_Int_GotoWebView_WebTab) X(HLE_Int_HLEPlaybackEnded) X(HLE_Int_CreateGroupRequest) \
  /*  52 */ X(HLE_Int_JoinGroupAvailable) X(HLE_Int_ShowGroupSelect) X(HLE_Int_ShowJoinRandom) \
  /*  55 */ X(HLE_Int_JoinRandom) X(HLE_Int_ShowGroupListing) X(HLE_Int_CreateGroupTimeout) \
  /*  58 */ X(HLE_Int_GroupConnectingTimeout) X(HLE_Int_JoinGroupTimeout) X(HLE_Int_UserGroupNotification) \
  /*  61 */ X(HLE_Int_MsgPacketReceived) X(HLE_Int_SendStatusPacket) X(HLE_Int_SendCityVillageData) \
  /*  64 */ X(HLE_Int_InModalDialogOn) X(HLE_Int_InModalDialogOff) X(HLE_Int_InFocus) X(HLE_Int_OutOfFocus) \
  /*  68 */ X(HLE_Int_ToggleGroups) X(HLE_Int_ToggleBuddies) X(HLE_Int_ShowGroupsWnd) \
  /*  71 */ X(HLE_Int_HideGroupsWnd) X(HLE_Int_ShowBuddiesWnd) X(HLE_Int_HideBuddiesWnd) \
  /*  74 */ X(HLE_Int_OpenAvatarSelectWnd) X(HLE_Int_CloseAvatarSelectWnd) X(HLE_Int_CloseAvatarCreateWnd) \
  /*  77 */ X(HLE_Int_AvatarStyleChange) X(HLE_Int_AvatarColorChange) X(HLE_Int_AvatarHideToggle) \
  /*  80 */ X(HLE_Int_AvatarHide) X(HLE_Int_AvatarShow) X(HLE_Int_AvatarHideOthers) \
  /*  83 */ X(HLE_Int_AvatarShowOthers) X(HLE_Int_SaveAvatarPicture) X(HLE_Int_AvatarRotateRight) \
  /*  86 */ X(HLE_Int_AvatarRotateLeft) X(HLE_Int_AvatarRotateStop) X(HLE_Int_StartDemoIfAvailable) \
  /*  89 */ X(HLE_Int_ShowBigSplash) X(HLE_Int_GroupsHelp) X(HLE_Int_ShowInvitationDlg) \
  /*  92 */ X(HLE_Int_TryToRejoinGroup) X(HLE_Int_ShowRequestToBeLeaderDlg) X(HLE_Int_ShowLeaveGroupDlg) \
  /*  95 */ X(HLE_Int_StopOrStartFollowing) X(HLE_Int_TryStartFollowing) X(HLE_Int_TryStopFollowing) \
  /*  98 */ X(HLE_Int_LeaderAloneInGroupDlg) X(HLE_Int_ShowNobodyIsFollowingTooltip) \
  /* 100 */ X(HLE_Int_ShowNonWindowQuad) X(HLE_Int_ShowLeaderIdleWarning) \
  /* 102 */ X(HLE_Int_ShowFollowerInactiveInterfaceWarning) X(HLE_Int_CancelTooltip) \
  /* 104 */ X(HLE_Int_CancelLocationTooltip) X(HLE_Int_ShowLeaderNotResponding) \
  /* 106 */ X(HLE_Int_ShowLeaderOutOfFocus) X(HLE_Int_ShowLeadershipLostBecauseOfIdle) \
  /* 108 */ X(HLE_Int_ShowLeadershipLostTimeOuted) X(HLE_Int_ShowDisconnectedOnVillageFile) \
  /* 110 */ X(HLE_Int_Timer_UserPosition) X(HLE_Int_Timer_MousePosition) X(HLE_Int_Request_DistrictPosition) \
  /* 113 */ X(HLE_Int_Request_VisibilityTest) X(HLE_Int_Request_CityStartPos) X(HLE_Int_Request_MaxSpeed) \
  /* 116 */ X(HLE_Int_Request_MaxTaxiSpeed) X(HLE_Int_Request_UserStatus) X(HLE_Int_Request_DefHeight) \
  /* 119 */ X(HLE_Int_Request_MainWindowMinimizedState) X(HLE_Int_Request_ExtJoinGroupData) \
  /* 121 */ X(HLE_Int_CityLoaded) X(HLE_Int_GroupEstablished) X(HLE_Int_Request_ToolbarRefresh) \
  /* 124 */ X(HLE_Int_RePaint) X(HLE_Int_UpdateMemoryUsageStats) X(HLE_Int_ConvertFavourites) \
  /* 127 */ X(HLE_Int_RedrawOnFinishLoadingGroupURL) X(HLE_Int_RedrawOnFinishLoadingVillageURLHTML) \
  /* 129 */ X(HLE_Int_StopAnyUserMovement) X(HLE_Int_RedrawBringWindowToFront) \
  /* 131 */ X(HLE_Int_CitySplashDownloaded) X(HLE_Int_ShowUserLocationTooltip) X(HLE_Int_ShowDetachedInfo) \
  /* 134 */ X(HLE_Int_ShowCatchupCancelUserInNonCityState) X(HLE_Int_AvatarCheck) X(HLE_Int_FadeAvatarIn) \
  /* 137 */ X(HLE_Int_FadeAvatarOut) X(HLE_Int_PlayAvatarAction) X(HLE_Int_SetAvatarAttitude) \
  /* 140 */ X(HLE_Int_PositionChanged) X(HLE_Int_MoveInRandomDirection) X(HLE_Int_GoToAirportIfInBadState) \
  /* 143 */ X(HLE_Int_ShowPopupMenu) X(HLE_Int_ShowPopupMenuPullRight) X(HLE_Int_ShowPopupMenuNext) \
  /* 146 */ X(HLE_Int_ShowPopupMenuPrev) X(HLE_Int_JoinUser) X(HLE_Int_IgnoreUser) X(HLE_Int_StopIgnoreUser) \
  /* 150 */ X(HLE_Int_RequestVillageFile) X(HLE_Int_LogInMemory) X(HLE_Int_RemoveResources) \
  /* 153 */ X(HLE_Int_Save_Avatar_Texture) X(HLE_Int_Load_Avatar_Texture) X(HLE_Int_PostScreenShot) \
  /* 156 */ X(HLE_Int_PostAvatarImage) X(HLE_Int_PostScreenShot_ResponceTimer) \
  /* 158 */ X(HLE_Int_PostScreenShot_Responding) X(HLE_Int_PostScreenShot_Failed) \
  /* 160 */ X(HLE_Int_PostScreenShot_UserCancel) X(HLE_Int_SimpleRequestOnProgress) X(HideMainOptionsWnd) \
  /* 163 */ X(HideObjectEditingQuestionWnd) X(OpenFileOrUrl) X(WebviewOpenFromLookup) X(DoTryGoToUrl) \
  /* 167 */ X(GoToWebBrowser) X(ShowMainOptions) X(ShowObjectEditingQuestion) X(PickActionForAirportButton) \
  /* 171 */ X(ShowQuadTooltip) X(HistoryDropDownToggle) X(HistoryDropDownRefresh) X(InMenu) X(GoHome) \
  /* 176 */ X(Buddy_ListUpdate) X(Buddy_OnlineState) X(Buddy_Receive_Request) X(Whisper_Received) \
  /* 180 */ X(Buddy_AddToBlocked) X(Buddy_AddToBuddies) X(Buddy_Remove) X(Whisper_Send) X(GoToUser) \
  /* 185 */ X(GoToOtherGroup) X(ObjectUpdateSend) X(ObjectUpdateReceived) X(SetChatEditToHaveFocus) \
  /* 189 */ X(ShowLoadingProgress) X(ResourceLoadingProgress) X(JukeBoxFileAvailable) X(GroupUIDAvailable) \
  /* 193 */ X(HLE_MAX)

namespace Vekra {

// Numbering starts at 0 and rises by one per list entry: HLE_ChangeSpeed is 0, PlayQAVideo 33,
// HLE_Int_ShowAvatarCreate 35. A name put in the middle shifts the ids after it, while the ranges
// in FlagA and FlagB are plain numbers and must be moved by hand. The enum is unscoped, so its
// names, also those without a prefix such as GoHome, are visible throughout Vekra and convert to
// std::int32_t without a cast.
enum HLEventId : std::int32_t {
// The comma sits in the macro because the list separates its entries with spaces only; the one
// left after HLE_MAX is legal in an enum.
#define VEK_HLE_ENUM(name) name,
  // BuildTable expands the same list, which keeps ids and rows in step: enumerator 12 is
  // HLE_RefreshFocusQuad and row 12 holds that name as text.
  VEK_HLE_EVENT_TYPES(VEK_HLE_ENUM)
#undef VEK_HLE_ENUM
};

// One more than HLE_MAX because HLE_MAX has a row too: 194 rows, valid indexes 0 to 193. Range
// checks use this count, while the name search and the reset of the counts stop at id < HLE_MAX
// and leave the last row out.
inline constexpr std::int32_t kHLEventTypeCount = HLE_MAX + 1;
// DispatchEvent treats the ids below HLE_EXTMAX, 0 to 33, as external, and both names double as
// listener keys. A name added before HLE_EXTMAX makes the two 35 and 194 and stops the build here;
// one added after it changes only the 193. Two names swapped on the same side still compile, yet
// trade their flags, which go by number.
static_assert(HLE_EXTMAX == 34 && HLE_MAX == 193);

// The row's name; empty for an id outside the table.
CString GetHLEventName(std::int32_t id);
// The manager counts an event from just before it enters the queue until its delivery, drop or
// cancellation. While a listener handles the only posted event of an id, this gives 1 but
// CHLEventsMgr::QueuedCountOf gives 0, as the pump has already taken it out of the queue. The read
// is one atomic load without the manager's lock, so the count may change right after it. An id
// outside the table gives 0, like an id with nothing waiting.
std::int32_t GetHLEventQueuedCount(std::int32_t id);

}  // namespace Vekra

// The first id 0-192 whose name equals `name` exactly; HLE_MAX when none does.
std::int32_t FindHLEventIdByName(const wchar_t* name);
// Flag A: a local event of the type is delivered while the user follows a group leader.
bool HLEventPassesWhileFollowing(std::int32_t id);
// Flag B: the pump drops an event of the type unless the city view is shown.
bool HLEventNeedsCityView(std::int32_t id);
// Counts change atomically, from posting threads and from the pump; ids outside the table are ignored.
void IncHLEventQueuedCount(std::int32_t id);
// Lowers the count only while it is above 0.
void DecHLEventQueuedCount(std::int32_t id);
// The manager calls this when it is built and when ClearQueue drops a queue that is not empty. It
// also zeroes the count of an event whose listener is running at that moment; the
// DecHLEventQueuedCount after that delivery then finds 0 and leaves it there.
void ResetHLEventQueuedCounts();
