/*
 * Takes lines from the chat edit box or from code, decides whether each is ignored, answered
 * locally or sent, and keeps the group window's caption, labels, focus and alpha. DoAttachControls
 * has to run whenever the window is built, since the list and edit box are held as weak pointers
 * that expire with their owners. Every way of sending ends in DoSendChatLine, which uses the mode
 * and target that DoSetRecipient stored. The group logic is reached through hooks that may be
 * null, so each is tested before it is called.
 */
#include "if3d/group_chat.h"

#include <cwctype>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/d3d_app.h"
#include "if3d/dialog.h"
#include "if3d/edit_box.h"
#include "if3d/interface_manager.h"
#include "if3d/list_box.h"
#include "if3d/manager.h"
#include "if3d/text.h"
#include "ifd/interface_mgr.h"
#include "platform/input/input.h"

namespace {

constexpr float kTypingActiveSeconds = 10.0f;
constexpr int kFloorHintKind = 17;
constexpr const wchar_t* kFloorHint = L"In order to move, click on the floor outside the chat area";
constexpr int kTransparentAlpha = 50;
constexpr int kOpaqueAlpha = 255;

const InterfaceManagerHooks& ChatHooks() { return GetInterfaceManagerHooks(); }
// A missing hook counts as not being in a party.
bool UserInParty() { return ChatHooks().isInGroup != nullptr && ChatHooks().isInGroup(); }

// Inner blanks stay. For "  hi  " first is 2 and last is 3, so two characters are kept. Text of
// blanks alone returns early, as substr would throw on npos.
std::wstring Trimmed(const CString& text) {
  std::wstring s(text.GetString());
  const std::size_t first = s.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  const std::size_t last = s.find_last_not_of(L" \t\r\n");
  return s.substr(first, last - first + 1);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  const std::wstring other(b);
  // Equal lengths keep the index inside `other` in the loop below.
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(other[i])) return false;
  return true;
}

// Raises the active time to at least ten seconds and never shortens it: 3 becomes 10, 25 stays 25.
void KeepRendering() {
  CFrameRate* rate = CFrameRate::GetInstance();
  if (rate->GetActiveTime() < kTypingActiveSeconds) rate->SetActiveTime(kTypingActiveSeconds);
}

}  // namespace

void CGroupChat::DoAttachControls() {
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  boost::shared_ptr<IF3D::CListBox> list;
  boost::shared_ptr<IF3D::CEditBox> edit;
  live->GetTriggerListViewByType(list, IFD::IFGroupChat, L"group_chat_listview");
  live->GetTriggerEditBoxByType(edit, IFD::IFGroupChat, L"group_chat_edit");
  // Assigned even when a lookup found nothing, so that no pointer to an earlier window's control
  // remains. The clearing below depends on the new list being in place.
  m_list = list;
  m_edit = edit;
  DoClearChat();
  DoSetTitle(CString());
}

void CGroupChat::DoClearChat() {
  if (auto list = m_list.lock()) list->ClearListBox();
}

void CGroupChat::AddGroupChatLine(const CString& text) {
  if (auto list = m_list.lock()) {
    // The list box wraps at blanks to its width.
    list->AddListText(text, false);
  } else if (m_detachedSink) {
    m_detachedSink(text);
  }
}

std::vector<CString> CGroupChat::FormatNameLines(const std::vector<CString>& names) {
  std::vector<CString> lines;
  // Seven names give lines of three, three and one; the inner test against size() ends the short
  // last line.
  for (std::size_t i = 0; i < names.size(); i += 3) {
    CString line = names[i];
    for (std::size_t j = i + 1; j < names.size() && j < i + 3; ++j) {
      CString more;
      more.Format(L", %s", names[j].GetString());
      line += more;
    }
    lines.push_back(line);
  }
  return lines;
}

void CGroupChat::DoAddNameLines(const std::vector<CString>& names) {
  for (const CString& line : FormatNameLines(names)) AddGroupChatLine(line);
}

void CGroupChat::DoShowEmoteList() {
  if (ChatHooks().emoteCommandWords == nullptr) return;
  std::vector<CString> actions;
  std::vector<CString> attitudes;
  // Both word lists are fetched before anything is shown, so a failure of either prints nothing.
  if (!ChatHooks().emoteCommandWords(false, actions) || !ChatHooks().emoteCommandWords(true, attitudes)) return;
  if (!actions.empty()) {
    AddGroupChatLine(CString(L"here are all actions:"));
    DoAddNameLines(actions);
  }
  if (!attitudes.empty()) {
    AddGroupChatLine(CString(L"here are all attitudes:"));
    DoAddNameLines(attitudes);
  }
}

// Without the hook every word is allowed. DoSendChatLine passes the whole trimmed line, slash
// included, not just its first word.
bool CGroupChat::IsChatWordAllowed(const CString& word) const {
  return ChatHooks().isChatWordForbidden == nullptr || !ChatHooks().isChatWordForbidden(word);
}

void CGroupChat::DoSendChatFromEdit(const void* owner) {
  auto edit = m_edit.lock();
  // `owner` may be the edit box or its control and is only compared, never dereferenced. The null
  // test comes first because a box without a control would otherwise match a null owner.
  if (owner == nullptr || !edit || (owner != edit.get() && owner != edit->GetControl())) return;
  CString text;
  edit->GetText(text);
  // Cleared before the line is judged, so a line refused outside a party is gone from the box too.
  edit->ClearText();
  (void)DoSendChatLine(text);
}

void CGroupChat::DoSendEditText() {
  if (auto edit = m_edit.lock()) DoSendChatFromEdit(edit.get());
}

// Anything half typed in the box is lost. The text is sent even when no edit box is attached.
CGroupChat::SendOutcome CGroupChat::DoSendText(const CString& text) {
  if (auto edit = m_edit.lock()) {
    edit->SetText(text);
    edit->ClearText();
  }
  return DoSendChatLine(text);
}

// The order of the tests matters: a lone slash and a forbidden slash word are dealt with before
// the party test, so they get the same outcome outside a party. Since the trimmed text is tested,
// " / " also lists the emotes.
CGroupChat::SendOutcome CGroupChat::DoSendChatLine(const CString& typed) {
  const std::wstring text = Trimmed(typed);
  if (text.empty() || EqualsNoCase(text, L"Type here:")) return SendOutcome::Ignored;
  if (text == L"/") {
    DoShowEmoteList();
    return SendOutcome::ListedEmotes;
  }
  const CString line(text.c_str());
  if (text[0] == L'/' && !IsChatWordAllowed(line)) return SendOutcome::EmoteCommand;
  if (!UserInParty()) {
    AddGroupChatLine(CString(kNotInPartyLine));
    return SendOutcome::NotInGroup;
  }
  // An emote goes to everybody even in whisper mode. With mode 0 and target 42 it is sent to
  // kTargetAll, then 42 is still remembered as the partner and the result is SentToAll.
  const bool emote = ChatHooks().isEmoteCommand != nullptr && ChatHooks().isEmoteCommand(line);
  // The line goes as it was typed; the blanks around it only mattered to the checks above.
  if (m_mode == 1 || emote) {
    if (ChatHooks().sendChat != nullptr) ChatHooks().sendChat(kTargetAll, typed);
    // Mode 1 has no single partner to remember, so it leaves before that step.
    if (m_mode == 1) return SendOutcome::SentToAll;
  } else if (ChatHooks().sendChat != nullptr) {
    ChatHooks().sendChat(m_target, typed);
  }
  if (ChatHooks().rememberPartner != nullptr) ChatHooks().rememberPartner(m_target, m_targetName);
  // The outcome tells how the line was routed; it is the same when no sendChat hook is set.
  return emote ? SendOutcome::SentToAll : SendOutcome::SentToTarget;
}

void CGroupChat::DoSetRecipient(int mode, std::int32_t id, const CString& text) {
  m_mode = mode;
  m_target = id;
  // With an id, `text` is a name: "Ann" gives the caption "To Ann". With id 0 it is the whole
  // caption, and m_targetName keeps its previous value.
  if (id != 0) {
    m_targetName = text;
    m_caption.Format(L"To %s", text.GetString());
  } else {
    m_caption = text;
  }
  SetLinkText(L"popup_menu", L"group_chat_to_popup", m_caption);
}

// When the partner is not found, the recipient stays as it was.
void CGroupChat::DoSetRecipientFromPartner(std::int32_t id) {
  CString name;
  if (ChatHooks().findPartnerName != nullptr && ChatHooks().findPartnerName(id, name)) DoSetRecipient(0, id, name);
}

bool CGroupChat::DoFocusEdit() {
  auto edit = m_edit.lock();
  if (!edit || edit->GetControl() == nullptr) return false;
  C3DEditBoxControl* control = edit->GetControl();
  const bool focused = C3DInterfaceDialog::SetFocusControl(control);
  // The position does not change; placing the caret again scrolls it into view. This happens even
  // when the focus was refused, and the result still reports the refusal.
  control->PlaceCaret(control->GetCaret());
  DoReleaseCapture();
  return focused;
}

void CGroupChat::DoReleaseCapture() {
  auto edit = m_edit.lock();
  if (!edit || edit->GetControl() == nullptr || edit->GetControl()->m_dialog == nullptr) return;
  // The capture is released only if this dialog's window holds it; otherwise another window of the
  // thread would lose the mouse in mid-drag.
  if (GetCapture() == edit->GetControl()->m_dialog->GetCaptureWindow()) ReleaseCapture();
}

void CGroupChat::OnEditActivity() { KeepRendering(); }

void CGroupChat::OnUpDownKey() {
  KeepRendering();
  if (ChatHooks().showHint != nullptr) ChatHooks().showHint(kFloorHintKind, CString(kFloorHint));
}

void CGroupChat::OnListFocusOut() { C3DInterfaceDialog::KillFocus(); }

void CGroupChat::SetAlpha(int alpha) {
  if (alpha == m_alpha) return;
  m_alpha = alpha;
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  for (int kind : {IFD::IFGroupChat, IFD::IFBuddies}) {
    // A kind whose interface id is 0 is skipped.
    const std::uint32_t id = live->GetInterfaceIdByType(kind);
    if (id != 0) live->SetDialogAlpha(id, alpha);
  }
}

void CGroupChat::DoMakeTransparent() { SetAlpha(kTransparentAlpha); }
void CGroupChat::DoMakeOpaque() { SetAlpha(kOpaqueAlpha); }

// Does nothing when the manager finds no such item. The text is not kept here, so a label missed
// this way has to be set again.
void CGroupChat::SetLinkText(const wchar_t* linkName, const wchar_t* paramName, const CString& text) {
  IF3D::CText* item = IF3D::CManager::GetInstance()->GetTriggerParamTextByType(IFD::IFGroupChat, linkName,
                                                                               paramName, nullptr);
  if (item != nullptr) item->SetText(text);
}

void CGroupChat::DoSetTitle(const CString& text) { SetLinkText(L"group_title", L"default_text", text); }

void CGroupChat::DoUpdateFollowLabel() {
  if (!UserInParty()) return;
  const bool leaderOrDetached = ChatHooks().isLeaderOrDetached != nullptr && ChatHooks().isLeaderOrDetached();
  // While a follow request is pending the label keeps its present text.
  if (ChatHooks().isDetachedWithFollowPending != nullptr && ChatHooks().isDetachedWithFollowPending()) return;
  // The label names what the button will do next, not the present state, as do the leader and
  // avatar labels.
  SetLinkText(L"group_follow", L"default_text", CString(leaderOrDetached ? L"Start following" : L"Stop following"));
}

void CGroupChat::DoUpdateLeaderLabel() {
  if (!UserInParty()) return;
  const bool leader = ChatHooks().isOwnLeader != nullptr && ChatHooks().isOwnLeader();
  SetLinkText(L"group_become_leader", L"default_text", CString(leader ? L" Stop leading" : L"Become leader"));
}

void CGroupChat::DoUpdateInviteLabel() {
  // Unlike the other label updates, this one also acts outside a party, where the button offers to
  // create one.
  SetLinkText(L"group_send_invite", L"default_text", CString(UserInParty() ? L"Send invite" : L"Create party"));
}

void CGroupChat::DoUpdateAvatarLabel() {
  if (!UserInParty()) return;
  // Any alpha above 0 counts as shown, so a half-faded avatar still offers to hide.
  const bool shown = C3DInterfaceManager::GetInstance()->GetOwnAvatarAlpha() > 0;
  SetLinkText(L"hide_avatar", L"default_text", CString(shown ? L" Hide avatar" : L"Show avatar"));
}
