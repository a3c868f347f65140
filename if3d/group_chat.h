// CGroupChat: the chat part of the in-scene group window. It keeps the window's chat list and
// edit box, the recipient of the next line, and sends what the user types through the group
// logic (reached through InterfaceManagerHooks). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <boost/weak_ptr.hpp>

#include "core/singleton.h"
#include "if3d/group_popup_menu.h"
#include "if3d/util_functions.h"
#include "platform/text/cstring.h"

namespace IF3D {
class CEditBox;
class CListBox;
}  // namespace IF3D

class CGroupChat : public CTVekSingleton<CGroupChat>, public IF3D::CUtilFunctions {
public:
  // Who sees a line sent in mode 1 (the group logic's "All").
  static constexpr std::int32_t kTargetAll = -6;
  static constexpr const wchar_t* kNotInPartyLine = L"-- You need to be in a party to start chatting --";

  // What sending one typed line did.
  enum class SendOutcome { Ignored, ListedEmotes, EmoteCommand, NotInGroup, SentToAll, SentToTarget };

  CGroupChat() = default;
  CGroupChat(const CGroupChat&) = delete;
  CGroupChat& operator=(const CGroupChat&) = delete;

  // The group window was built: its list and edit box are found again and the list emptied.
  void DoAttachControls();
  // Where lines go while no list box is attached (the window not built); unset, they are dropped.
  void SetDetachedLineSink(std::function<void(const CString&)> sink) { m_detachedSink = std::move(sink); }
  void DoClearChat();
  void AddGroupChatLine(const CString& text);
  // At most three names a line, joined by ", ".
  static std::vector<CString> FormatNameLines(const std::vector<CString>& names);
  void DoAddNameLines(const std::vector<CString>& names);
  void DoShowEmoteList();
  bool IsChatWordAllowed(const CString& word) const;

  // The edit box's text, taken and cleared, sent; nothing unless `owner` is the chat edit box.
  void DoSendChatFromEdit(const void* owner);
  void DoSendEditText();
  // Sends as if typed (emote texts, the help request).
  SendOutcome DoSendText(const CString& text);
  // Steps after the text was taken from the edit box.
  SendOutcome DoSendChatLine(const CString& typed);

  // Mode 0 whispers to `id`, 1 reaches everybody with `text` as the caption.
  void DoSetRecipient(int mode, std::int32_t id, const CString& text);
  void DoSetRecipientFromPartner(std::int32_t id);
  int GetMode() const { return m_mode; }
  std::int32_t GetTarget() const { return m_target; }
  const CString& GetCaption() const { return m_caption; }
  const CString& GetTargetName() const { return m_targetName; }

  // False when the edit box refused the focus (hidden, or disabled while a popup menu is open).
  bool DoFocusEdit();
  void DoReleaseCapture();
  void OnEditActivity();
  void OnUpDownKey();
  void OnListFocusOut();
  // Alpha 50 (255) of the group chat and buddies windows; nothing when already set.
  void DoMakeTransparent();
  void DoMakeOpaque();
  int GetInterfaceAlpha() const { return m_alpha; }

  // The labels of the group window's buttons.
  void DoUpdateFollowLabel();
  void DoUpdateLeaderLabel();
  void DoUpdateInviteLabel();
  void DoUpdateAvatarLabel();
  void DoSetTitle(const CString& text);

private:
  void SetAlpha(int alpha);
  void SetLinkText(const wchar_t* linkName, const wchar_t* paramName, const CString& text);

  boost::weak_ptr<IF3D::CListBox> m_list;
  boost::weak_ptr<IF3D::CEditBox> m_edit;
  int m_mode = 1;
  std::int32_t m_target = 0;
  CString m_caption = CString(L"To group");
  CString m_targetName;
  int m_alpha = 255;
  CGroupPopupMenu m_popupMenu;
  std::function<void(const CString&)> m_detachedSink;
};
