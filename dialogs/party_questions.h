// The party questions the group session needs answered, run as modal dialogs bracketed by the
// modal events (HLE_Int_InModalDialogOn / Off), and what the answers do to the group session:
// creating a party (HLE_Int_CreateGroupRequest), being left alone in it
// (HLE_Int_LeaderAloneInGroupDlg), asking to lead (HLE_Int_ShowRequestToBeLeaderDlg), another
// member asking to lead, being offered the leadership, a rejected request and a failed creation
// (the group notifications LeaderRequest, TakeLeadership, LeaderRequestRejected,
// CreateGroupError), and showing the invitation (HLE_Int_ShowInvitationDlg).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}

// The request message typed for the leader; false when cancelled.
bool RunRequestToBeLeaderDialog(CString& message);
// The answer to `nickName`'s request (its message shown in double quotes when given): true to
// accept; `response` and `ignore` ("Reject and ignore") as the user left them.
bool RunLeaderRequestDialog(const CString& nickName, const CString& message, CString& response, bool& ignore);

// While an avatar window is open or a login runs: asked again 100 ms later. Not logged in: the
// party left for the login, and the request runs once the login has completed. A creation under
// way: nothing. Else the create question (DoCreatePartyFromDialog) with the account's e-mail
// address and password.
void DoCreateUserGroup();
// The create question ("a party", listed); unless cancelled the current party is left, and the
// party created with the typed name and listed choice: the creating tooltip, or the error box
// when the creation cannot start. False when cancelled.
bool DoCreatePartyFromDialog(const CString& email, const CString& password);
// The group session could not create the party: every tooltip hidden, then the error box.
void ShowCreateGroupError();
// After leaving a party: the invite dialog hidden, the players cleared, the party and buddies
// windows closed, the buddies refreshed, the party tooltips hidden.
void DoResetAfterLeavingParty();
// The party and buddies windows closed and the buddies list refreshed (leaving while in no party).
void DoClosePartyAndBuddiesWindows();

// HLE_Int_LeaderAloneInGroupDlg: in a party or joining one, the tooltips closed, the players
// refreshed and the question asked: "Leave party" leaves it and resets the party display, "Join
// random party" posts HLE_Int_JoinRandom (both flags false).
void DoLeaderAloneInGroup();

// Only online in a party: the leader stops leading; anyone else is asked for a request message
// and, unless cancelled, sends it.
void DoShowRequestToBeLeaderDlg();
// Nothing for a member without a nick name; else the question, then the leadership handed over
// or the request rejected (ignoring the member's later ones with "Reject and ignore").
void DoProcessLeaderRequest(const CString& message, std::int32_t memberId);
// The leader offers the leadership: accepted on "Yes", declined otherwise.
void AskTakeLeadership();
// The leader rejected the own request; its reason shown in double quotes when given.
void ShowLeaderRequestRejected(const CString& reason);
// The party's invitation link, under the party's name ("a party" without one), in the invite
// dialog shown against the main window; nothing without a link.
void DoShowInvitationDlg();

// The listener of the five events; a second call adds nothing.
void RegisterPartyQuestionListener();
void RemovePartyQuestionListener();
void OnPartyQuestionEvent(Vekra::CHLEvent* event);
