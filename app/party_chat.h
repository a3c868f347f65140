// The main view's part of the party chat: chat and whisper lines with the avatar emotes a chat
// word triggers, the data that travels with a party join, and the airport fall-back when the user
// is left outside any place.
#pragma once

#include <functional>

#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
}

// The parts of an emote's definition the chat uses.
struct ChatEmote {
  CString animationExportName;
  CString messageSelf;
  CString messageOthers;
  // The emote sets the avatar's attitude instead of playing an action.
  bool attitude = false;
};

// What the chat needs of the emotes, the party players, the chat window and the buddies. The
// program registers them; unset, no word is an emote and the line goes nowhere.
struct AppPartyChatServices {
  // The universe's emote a message names, as defined for the sender's avatar, with the word that
  // matched; false when none (or the avatar has no definition of it).
  std::function<bool(const CString& message, int senderId, ChatEmote& emote, CString& word)> findEmote;
  std::function<void(const CString& line)> addGroupChatLine;
  // A member's place is hidden from the user (the emote's message is then not shown).
  std::function<bool(int userId, bool attitude)> isMemberPlaceHidden;
  // A buddy's name, empty when unknown.
  std::function<CString(int id)> buddyName;
};
void SetAppPartyChatServices(AppPartyChatServices services);

namespace Vekra {
class CGroupUserData;
}
// The rule of CAppForm::IsMemberPlaceHidden for a member record found in the party; `own` is the
// user's record (null when the party has none) and `rangeHundredths` the emote range in
// hundredths of a world unit.
bool MemberPlaceHidden(const Vekra::CGroupUserData& member, const Vekra::CGroupUserData* own, bool flag,
                       int rangeHundredths);

// The NewChatMessage notification: the other side's name, then the line.
void DoNotifyNewChatMessage(Vekra::CHLEvent* event);
// Registers HLE 179 (a whisper), 120 (the join's data) and 142 (the airport fall-back).
void InstallPartyChatHandlers();
