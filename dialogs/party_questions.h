// The party questions the group session needs answered, run as modal dialogs bracketed by the
// modal events (HLE_Int_InModalDialogOn / Off), and what the answers do to the group session:
// asking to lead (HLE_Int_ShowRequestToBeLeaderDlg), another member asking to lead (the group
// notification LeaderRequest), and showing the invitation (HLE_Int_ShowInvitationDlg).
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

// Only online in a party: the leader stops leading; anyone else is asked for a request message
// and, unless cancelled, sends it.
void DoShowRequestToBeLeaderDlg();
// Nothing for a member without a nick name; else the question, then the leadership handed over
// or the request rejected (ignoring the member's later ones with "Reject and ignore").
void DoProcessLeaderRequest(const CString& message, std::int32_t memberId);
// The party's invitation link, under the party's name ("a party" without one), in the invite
// dialog shown against the main window; nothing without a link.
void DoShowInvitationDlg();

// The listener of the three events; a second call adds nothing.
void RegisterPartyQuestionListener();
void RemovePartyQuestionListener();
void OnPartyQuestionEvent(Vekra::CHLEvent* event);
