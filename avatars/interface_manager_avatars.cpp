/*
 * Connects the avatars to the 3D interface manager by filling tables of callbacks, and answers
 * questions about players' figures and the emotes in chat lines. The lambdas capture nothing and
 * look up the singletons when they run, so filling the tables does not depend on which managers
 * exist at that moment. Manager and CurrentPreview give null when there is nothing to act on, and
 * their callers have to handle that.
 */
#include "avatars/interface_manager_avatars.h"

#include <memory>

#include <boost/make_shared.hpp>

#include "avatars/avatar_choice_data.h"
#include "avatars/avatar_data_manager.h"
#include "avatars/avatar_emotes_mgr.h"
#include "avatars/avatar_manager.h"
#include "avatars/interface_avatar.h"
#include "if3d/default_dialog.h"
#include "if3d/manager.h"
#include "net/request_layer.h"

namespace {

// The pointer is borrowed: the interface manager keeps the shared pointer, so use the result
// within the call and do not store it.
CInterfaceAvatar* CurrentPreview() {
  return C3DInterfaceManager::HasInstance() ? C3DInterfaceManager::GetInstance()->GetPreviewAvatar().get() : nullptr;
}

C3DInterfaceManager* Manager() {
  return C3DInterfaceManager::HasInstance() ? C3DInterfaceManager::GetInstance() : nullptr;
}

}  // namespace

void PlacePreviewBeforeCamera() {
  C3DInterfaceManager* manager = Manager();
  // A preview can exist while its window is hidden, and is then left where it is. DoPlaceCamera
  // itself copes with a preview whose avatar was released.
  if (manager == nullptr || !manager->IsAvatarWindowShown()) return;
  if (CInterfaceAvatar* preview = CurrentPreview()) preview->DoPlaceCamera();
}

ResMan* GetAvatarResMan() {
  // The avatar manager holds the resource manager of its latest CreateAvatar or SetResMan, so the
  // answer can differ from call to call and should not be cached.
  ResMan* own = C3DAvatarManager::HasInstance() ? C3DAvatarManager::GetInstance()->GetResMan() : nullptr;
  return own != nullptr ? own : GetRequestResMan();
}

void FillInterfaceManagerAvatarHooks(InterfaceManagerHooks& hooks) {
  hooks.releaseAvatarData = [] { CAvatarDataManager::GetInstance()->ClearAll(); };
  hooks.addCachedAvatarData = [] { (void)CAvatarDataManager::GetInstance()->AddCachedXmlResources(GetAvatarResMan()); };
  hooks.createPreviewAvatar = [] { return boost::make_shared<CInterfaceAvatar>(); };
  hooks.loadPreviewAvatar = [](CInterfaceAvatar& preview, const CString& ownText) {
    // The preview's layer is its model area's "Layer" over the interfaces' base, not over the
    // generic interfaces' (which starts 900 higher): the area chooses where the figure stands
    // among the avatar window's own layers.
    return LoadAvatarPreview(preview, GetAvatarResMan(), ownText, IF3D::InterfaceLayerBase);
  };
  hooks.showPreviewAvatar = [](bool shown) {
    if (CInterfaceAvatar* preview = CurrentPreview()) preview->SetAnimationActive(shown);
  };
  hooks.releasePreviewAvatar = [] {
    if (CInterfaceAvatar* preview = CurrentPreview()) preview->DoReleaseAvatar();
  };
  hooks.previewAppearance = [](bool fromRecord, CString& out) {
    // Without a shown preview a temporary one answers, as an unloaded figure does.
    std::unique_ptr<CInterfaceAvatar> temporary;
    // The temporary is declared outside the branch because `preview` and the reference `avatar`
    // point into it until the end. Its constructor makes an empty C3DAvatar, so there is a figure
    // to ask; a preview emptied by DoReleaseAvatar has none and gives false.
    CInterfaceAvatar* preview = CurrentPreview();
    if (preview == nullptr) {
      temporary = std::make_unique<CInterfaceAvatar>();
      preview = temporary.get();
    }
    const boost::shared_ptr<C3DAvatar>& avatar = preview->GetAvatar();
    if (!avatar) return false;
    // The text is either the one the avatar reports or one written from its choice data. When the
    // answer is false, `out` has not been touched.
    if (!fromRecord) {
      out = avatar->GetAppearanceText();
    } else if (avatar->GetChoiceData()) {
      avatar->GetChoiceData()->WriteAppearanceText(out);
    } else {
      return false;
    }
    return true;
  };
  hooks.avatarDataMemory = [](const wchar_t* label, LONGLONG* bytes) {
    // Without a data manager the answer is false and the caller's byte count stays as it was.
    if (!CAvatarDataManager::HasInstance()) return false;
    CAvatarDataManager::GetInstance()->DoLogInMemory(label, *bytes);
    return true;
  };
  hooks.hasOwnAvatar = [] { return Manager() != nullptr && Manager()->GetOwnAvatar() != nullptr; };
  hooks.setOwnAvatarAlpha = [](int alpha) {
    if (Manager() != nullptr && Manager()->GetOwnAvatar()) Manager()->GetOwnAvatar()->SetAlpha(alpha);
  };
  hooks.setOthersAvatarAlpha = [](int alpha) {
    if (Manager() == nullptr) return;
    // The own figure is recognised by its pointer, not by a user id. When there is no own avatar,
    // `own` is null and every player's figure gets the alpha.
    const boost::shared_ptr<C3DAvatar>& own = Manager()->GetOwnAvatar();
    boost::shared_ptr<CGroupPlayer> player;
    CTMap<CGroupPlayer>& players = Manager()->GetPlayers();
    for (bool more = players.GetFirstShared(player); more; more = players.GetNextShared(player))
      if (player->avatar && player->avatar != own) player->avatar->SetAlpha(alpha);
  };
  hooks.avatarAppearance = [](const boost::shared_ptr<C3DAvatar>& avatar) {
    return avatar ? avatar->GetAppearanceText() : CString();
  };
  // Assigned even though they are null, so that a handler already present in `hooks` is removed.
  hooks.setPreviewRotation = nullptr;
  hooks.changePreviewStyle = nullptr;
  hooks.changePreviewColor = nullptr;
  hooks.fadeAvatar = nullptr;
  hooks.playAvatarEmote = nullptr;
}

void FillAvatarEventTargetsFromInterfaceManager(AvatarEventTargets& targets) {
  // The cast keeps the bits, so -1 would look up 4294967295. The caller gets a shared pointer,
  // which keeps the figure alive even if the player is dropped meanwhile.
  targets.playerAvatar = [](std::int32_t userId) {
    boost::shared_ptr<CGroupPlayer> player =
        C3DInterfaceManager::HasInstance()
            ? C3DInterfaceManager::GetInstance()->GetPlayer(static_cast<std::uint32_t>(userId))
            : boost::shared_ptr<CGroupPlayer>();
    return player ? player->avatar : boost::shared_ptr<C3DAvatar>();
  };
  targets.preview = [] { return CurrentPreview(); };
}

std::int32_t GetPlayerAvatarDefinitionId(std::uint32_t userId) {
  C3DInterfaceManager* manager = Manager();
  if (manager == nullptr) return 0;
  // 0 stands for a missing manager, player or figure alike; callers cannot tell these apart.
  const boost::shared_ptr<CGroupPlayer> player = manager->GetPlayer(userId);
  return player && player->avatar ? player->avatar->GetDefinitionId() : 0;
}

bool FindChatEmote(const CString& message, std::uint32_t senderId, boost::shared_ptr<AVD::CEmote>& definition,
                   CString& word) {
  Vekra::CAvatarEmotesMgr* emotes = Vekra::CAvatarEmotesMgr::GetUniverseEmotes();
  if (emotes == nullptr) return false;
  // The match goes into a local first, so `word` changes only on success and keeps the caller's
  // value when no emote is found or the sender's figure does not define it.
  CString matched;
  const Vekra::CAvatarEmote* emote = emotes->FindEmoteInText(message, matched);
  if (emote == nullptr ||
      !Vekra::CAvatarEmotesMgr::GetEmoteDefinition(emote, GetPlayerAvatarDefinitionId(senderId), definition))
    return false;
  word = matched;
  return true;
}
