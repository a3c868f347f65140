/*
 * Connects the 3D interface manager to the group session, the emotes and the avatars through
 * lambdas that capture nothing. Those that need the session look it up when they are called, so
 * they can be set before a session exists and do not hold on to an old one. Questions about the
 * own user go through the member record of the session's user id, and its limits decide which
 * emotes are allowed.
 */
#include "groups/interface_manager_groups.h"

#include "avatars/avatar.h"
#include "avatars/avatar_emotes_mgr.h"
#include "avatars/avatar_manager.h"
#include "avatars/interface_manager_avatars.h"
#include "groups/groups.h"

namespace {

using Vekra::CAvatarEmotesMgr;
using Vekra::CGroups;

// Null when there is no session; the callers below test for it before they use the result.
CGroups* Groups() { return CGroups::HasInstance() ? CGroups::GetInstance() : nullptr; }

// The tests run in this order because the later ones need the session. On false, `out` must not be
// used.
bool MemberData(std::int32_t userId, Vekra::CGroupUserData& out) {
  CGroups* groups = Groups();
  return groups != nullptr && groups->IsInGroup() && groups->GetMember(userId, out);
}

CAvatarEmotesMgr* Emotes() { return CAvatarEmotesMgr::GetUniverseEmotes(); }

}  // namespace

// The null test has to come before GetUserId, which is called on the session. `out` is written
// only on success.
bool GetOwnMemberLimits(AVD::CLimitManager& out) {
  CGroups* groups = Groups();
  Vekra::CGroupUserData own;
  if (groups == nullptr || !MemberData(groups->GetUserId(), own)) return false;
  out = own.GetLimits();
  return true;
}

void FillInterfaceManagerGroupHooks(InterfaceManagerHooks& hooks) {
  // The follow request's status flag holds only while leading or detached.
  hooks.isDetachedWithStatus = [] {
    CGroups* groups = Groups();
    return groups != nullptr && groups->IsDetachedMode() && groups->IsFollowRequestPending();
  };
  // ---- chat ----
  hooks.emoteCommandWords = [](bool attitudes, std::vector<CString>& out) {
    AVD::CLimitManager limits;
    if (!GetOwnMemberLimits(limits)) return false;
    // Without an emote manager the answer is still true and `out` stays as it came: the limits are
    // known, there are just no words to add.
    if (CAvatarEmotesMgr* emotes = Emotes()) emotes->ListEmoteWords(true, attitudes, out, &limits);
    return true;
  };
  hooks.isChatWordForbidden = [](const CString& word) {
    AVD::CLimitManager limits;
    CAvatarEmotesMgr* emotes = Emotes();
    // With the own limits unknown every word may be typed.
    if (emotes == nullptr || !GetOwnMemberLimits(limits)) return false;
    bool isAttitude = false;
    bool known = false;
    const bool allowed = emotes->FindAllowedWord(word, &limits, isAttitude, known);
    // A word that is no emote word is ordinary chat and never forbidden; only a known word outside
    // the own limits is.
    return known && !allowed;
  };
  hooks.isEmoteCommand = [](const CString& text) {
    CAvatarEmotesMgr* emotes = Emotes();
    return emotes != nullptr && emotes->IsEmoteCommand(text);
  };
  hooks.emoteChatText = [](const CString& name, CString& text) {
    CAvatarEmotesMgr* emotes = Emotes();
    if (emotes == nullptr) return false;
    const CString word = emotes->GetWordForEmote(name);
    // An emote without a word leaves the caller's text untouched.
    if (word.IsEmpty()) return false;
    text = word;
    return true;
  };
  hooks.ownEmotes = [](bool attitudes, std::vector<std::pair<CString, bool>>& out) {
    AVD::CLimitManager limits;
    if (!C3DInterfaceManager::HasInstance() || !GetOwnMemberLimits(limits)) return false;
    const boost::shared_ptr<C3DAvatar>& own = C3DInterfaceManager::GetInstance()->GetOwnAvatar();
    boost::shared_ptr<AVD::CAvatar> definition;
    if (!own || !C3DAvatarManager::GetInstance()->GetRegistry()->GetAvatar(own->GetDefinitionId(), definition))
      return false;
    for (const boost::shared_ptr<AVD::CEmote>& emote : definition->emotes)
      if (emote && emote->Attitude == attitudes)
        out.emplace_back(CString(emote->AnimationName.c_str()), emote->Matches(limits));
    // Emotes outside the limits are listed too, with false as the second value of the pair, so the
    // caller can tell them apart.
    return true;
  };
  // ---- players ----
  hooks.createMemberAvatar = [](std::uint32_t userId, const CString& text, bool ownUser,
                                IFD::CInterfaceMgr* avatarCreate) {
    Vekra::CGroupUserData member;
    // A user who is not a known member of the group gets no figure, only an empty pointer.
    if (!MemberData(static_cast<std::int32_t>(userId), member)) return boost::shared_ptr<C3DAvatar>();
    // A local copy, so lifting the limits below does not change the fetched member record.
    AVD::CLimitManager limits = member.GetLimits();
    // Other members are dressed as they chose, whatever their limits.
    if (!ownUser) limits.SetUnlimited(true);
    return C3DAvatarManager::GetInstance()->GetOrCreateAvatar(GetAvatarResMan(), static_cast<int>(userId), 0, 0, text,
                                                              limits, avatarCreate, 0, false, false, true, true);
  };
  hooks.isAvatarLoaded = [](const boost::shared_ptr<C3DAvatar>& avatar) { return avatar && avatar->IsInRenderList(); };
  hooks.resetAvatarAppearance = [](const boost::shared_ptr<C3DAvatar>& avatar, const CString& text) {
    // The figure leaves the scene; the next change makes it again from the new text.
    if (avatar && !avatar->HasRequestedText(text)) avatar->DoReset();
  };
  hooks.setAvatarAnimationActive = [](const boost::shared_ptr<C3DAvatar>& avatar, bool active) {
    if (avatar) avatar->SetAnimationActive(active, false);
  };
  hooks.setAvatarAutoResetSeconds = [](const boost::shared_ptr<C3DAvatar>& avatar, float seconds) {
    if (avatar) avatar->SetRepeatInterval(seconds);
  };
  hooks.ownMemberAppearance = [](CString& out) {
    CGroups* groups = Groups();
    Vekra::CGroupUserData own;
    // Stricter than the other queries: the member must be online in the group, not just in it.
    if (groups == nullptr || !groups->IsOnlineInGroup() || !MemberData(groups->GetUserId(), own)) return false;
    out = own.GetAvatarText();
    return true;
  };
  hooks.sendAvatarChange = [](const CString& text, bool avatarFlag) {
    // Without a session the change is dropped, and the caller is not told.
    if (CGroups* groups = Groups()) groups->DoSendAvatarChange(&text, avatarFlag);
  };
}
