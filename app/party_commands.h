// The Rooms, Cities, Options, Help and Parties commands that lead to the service's pages, the
// room bookmarks, the demonstration, and the party: its windows, its listing, a random party and
// following the leader.
#pragma once

#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}

// An integer parameter of the event read as a flag; a missing one is false.
bool EventBool(const Vekra::CHLEvent* event, const wchar_t* name);

#include <functional>

// What leaving a party needs of the 3D interface, the party dialogs, the buddies and the
// tooltips, and the login manager's new user. The program registers them; unset, nothing.
struct AppPartyServices {
  // Hides the party dialog of kind 0, clears the party players, closes the party and buddies
  // windows, refreshes the buddies list and hides the party tooltips.
  std::function<void()> closePartyWindows;
  // Closes the party and buddies windows and refreshes the buddies list only.
  std::function<void()> closePartyAndBuddiesWindows;
  // The login manager starts a new user, owned by the main window.
  std::function<void()> startNewUser;
  // The demo a command address named (the controller's demo-available flag and id); taking it
  // clears the flag. False when none is named.
  std::function<bool(int& demoId)> takeNamedDemo;
};
void SetAppPartyServices(AppPartyServices services);
const AppPartyServices& PartyServices();

inline constexpr UINT kCmdLoginAsDifferentUser = 50049;
inline constexpr UINT kCmdChangePassword = 50050;
inline constexpr UINT kCmdGoHome = 50056;
inline constexpr UINT kCmdCreateRoom = 50057;
inline constexpr UINT kCmdEditMyRooms = 50058;
inline constexpr UINT kCmdMyScreenGrabs = 50059;
inline constexpr UINT kCmdBookmarkRoom = 50061;
inline constexpr UINT kCmdSortBookmarks = 50062;
inline constexpr UINT kCmdGotoRandomCity = 50068;
inline constexpr UINT kCmdViewDemo = 50020;
inline constexpr UINT kCmdShowGroups = 50022;
inline constexpr UINT kCmdShowParties = 50023;
inline constexpr UINT kCmdActiveParties = 50032;
inline constexpr UINT kCmdJoinRandomParty = 50033;
inline constexpr UINT kCmdCustomizeAvatar = 50034;

// Posts WebviewOpenFromLookup with the key of a page of the service.
void OpenLookupPage(const wchar_t* key);
// Joins the universe's random party unless in a party or joining one.
void JoinRandomGroup(bool joinWithoutAsking, bool joinHere);
// Following the leader: toggled (95), started (96) or stopped (97).
void DoStopOrStartFollowing();
void DoTryStartFollowing();
void DoTryStopFollowing();
// The home room's address: the three "%s" of the server's "Gohome" text replaced in order by the
// nick name, the e-mail and the password (both percent-encoded when both are given); any further
// "%s" or other "%" stays as it is.
CString BuildGoHomeAddress(const CString& gohome, const CString& nickName, const CString& email,
                           const CString& password);
// HLE 175: opens the user's home room in the web view (after the login when logged out).
void DoGoHome(const Vekra::CHLEvent& event);
// HLE 88: plays the demo a command address named, once.
void DoProcessIntHLEvent_StartDemoIfAvailable();
// HLE 94: asks and leaves the party (outside one only the windows close).
void DoShowLeaveGroupDialog();
// Registers the party and page events' handlers (55, 56, 70, 88, 94, 95-97, 119, 175).
void InstallPartyCommandHandlers();
