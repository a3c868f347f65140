// The main view's side of the party: joining and rejoining, the avatar check, the party manager's
// notifications turned into tooltips, boxes, refreshes and menu updates, and the Parties menu's
// commands and item states. The leader-request, leadership, invitation, creation and leader-alone
// questions are the party questions' of the dialogs (they listen to the same events).
#pragma once

#include <functional>

#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}
class CCmdUI;

// What the handlers need of the tooltips, the 3D party, buddies and chat windows, the party
// players and the communication layer. The program registers them; unset, a step does nothing and
// a question answers false.
struct AppPartyHandlerServices {
  // ---- tooltips ----
  // The joining tooltip (kind 1) with its text ("\\n" separates lines).
  std::function<void(const CString& text)> showJoiningTooltip;
  // Every tooltip, member tooltips included.
  std::function<void()> hideAllTooltips;
  std::function<void()> hideOpenTooltips;
  std::function<void()> hideGroupTooltips;
  std::function<void(int kind)> hideTooltip;
  // The tooltips' own step on a party-state change.
  std::function<void()> onGroupStateChange;
  std::function<void(int userId)> updateMemberTooltip;
  // Kind 3: the leader is still entering the city.
  std::function<void()> showLeaderEnteringCityTooltip;
  std::function<void(const CString& text)> showNewLeaderTooltip;
  // ---- the party players and windows ----
  std::function<void()> refreshPlayers;
  std::function<void(int userId)> refreshPlayer;
  std::function<void(int reason)> updateOwnAvatarText;
  std::function<bool()> groupsWindowOpen;
  std::function<void()> showGroupsWindow;
  std::function<bool()> buddiesWindowOpen;
  std::function<void()> showBuddiesWindow;
  std::function<void()> refreshBuddiesList;
  // Hides the non-modal party dialog (kind 0).
  std::function<void()> hidePartyDialog;
  std::function<void(const CString& title)> setChatTitle;
  std::function<void()> updateChatInviteButton;
  std::function<void()> updateChatFollowButtons;
  // The avatar create or select window is open.
  std::function<bool()> avatarWindowOpen;
  // ---- login and start-up ----
  std::function<bool()> loginInProgress;
  // Starts the login dialog again (after a failed party login).
  std::function<void()> startLogin;
  // The communication layer has accepted the universe and passed the upgrade check.
  std::function<bool()> startUpComplete;
  // The universe enables parties; unset, parties are enabled when the universe names a party server.
  std::function<bool()> partiesEnabled;
  // Draws one frame at once (the out-of-city screen after a party change).
  std::function<void()> renderFrameNow;
  // ---- the place the party is told ----
  // The room being entered (its own URL and name), and the controller's current room URL and city.
  std::function<CString()> villageUrl;
  std::function<CString()> villageName;
  std::function<CString()> currentRoomUrl;
  std::function<int()> currentCityId;
};
void SetAppPartyHandlerServices(AppPartyHandlerServices services);

// Where the user goes, as the party is told: a room URL with its name, or a city.
struct PartyLocation {
  bool room = false;
  CString url;
  CString roomName;
  int cityId = 0;
};
PartyLocation CurrentPartyLocation();
// Tells the party the place of CurrentPartyLocation; nothing outside a party.
void SendPartyLocation();
const AppPartyHandlerServices& PartyHandlerServices();

// How many times a rejoin is tried before the user is told it failed.
inline constexpr int kRejoinAttempts = 3;

// The Parties menu's items handled here.
inline constexpr UINT kCmdSendInvite = 50025;
inline constexpr UINT kCmdBecomeLeader = 50026;
inline constexpr UINT kCmdLeaveParty = 50027;
inline constexpr UINT kCmdStopFollowing = 50030;

// HLE 52: joins the party the join target names (after start-up, the avatar windows and the login).
void DoProcessIntHLEvent_JoinGroupAvailable(Vekra::CHLEvent* event);
// HLE 92 and a requested disconnect: rejoins the party the user was in.
void DoTryToRejoinGroup(const CString* text);
// HLE 135: an online member without an avatar is sent to the avatar selection.
void DoProcessIntHLEvent_AvatarCheck();
// HLE 54: the random party, when a pending request asks for it.
void DoProcessIntHLEvent_ShowJoinRandom();
// HLE 60: the party manager's notification by its NotifyType.
void DoProcessIntHLEvent_UserGroupNotification(Vekra::CHLEvent* event);
// Out of any place after a party change: back to the loading screen, repainted.
void RefreshOutOfCityScreen();
// The Parties menu: send an invite, become leader, leave, stop following.
void DoPartyMenuCommand(UINT id);
// The state (and text) of the items 50022, 50023, 50025-50027, 50030 and 50034.
void UpdatePartyMenuItem(CCmdUI* item);
// Registers the handlers of 52, 54, 60, 92 and 135.
void InstallPartyHandlers();
