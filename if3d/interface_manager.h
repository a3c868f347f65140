// C3DInterfaceManager: the 3D interface manager of the main view. It decides which in-scene
// interfaces of the view are open (16 slots in 8 groups: opening one page closes its siblings),
// owns the splash and avatar-window definitions, builds the interfaces through the interface
// registry and the live manager, installs OnIFManagerEvent as their callback and listens to the
// high-level events that open, close and feed them. It also keeps what the controller's avatar
// culling reads of the scene avatars and the modal-window state. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/geometry.h"
#include "core/singleton.h"
#include "if3d/group_players_manager.h"
#include "ifd/interface_mgr.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace IF3D {
class CProgressControl;
}  // namespace IF3D
class CInterfaceAvatar;
class ResMan;
namespace Vekra {
class CHLEvent;
}  // namespace Vekra
class C3DInterfaceControl;

// What the interface manager and its commands need of the layers above them (group logic,
// avatars, controller, toolbar, communication layer); the program installs them. Unset, the user
// is in no group, has no own avatar, the city has no current quad and nothing is told.
struct InterfaceManagerHooks {
  // ---- group logic ----
  bool (*isInGroup)() = nullptr;
  bool (*isFollowerOrCatchup)() = nullptr;
  // The own user leads the group.
  bool (*isOwnLeader)() = nullptr;
  // Detached mode with the group logic's status flag set: the follow links do nothing.
  bool (*isDetachedWithStatus)() = nullptr;
  void (*setGroupsWindowShown)(bool shown) = nullptr;
  // The follow button's label: "Start following" while leading or detached; left alone while
  // detached with the own start-following request pending.
  bool (*isLeaderOrDetached)() = nullptr;
  bool (*isDetachedWithFollowPending)() = nullptr;
  bool (*isLeadingFollowingOrCatchingUp)() = nullptr;
  bool (*isDetachedMode)() = nullptr;
  std::int32_t (*ownUserId)() = nullptr;
  // Of one member: shown in the scene; ignored (-1 for a member the group logic does not know);
  // the group logic's user-data flag.
  bool (*isMemberShown)(std::int32_t userId) = nullptr;
  int (*memberIgnored)(std::int32_t userId) = nullptr;
  bool (*memberUserDataFlag)(std::int32_t userId) = nullptr;
  bool (*isBuddy)(std::int32_t userId) = nullptr;
  // The member's nick name; empty for an unknown member.
  CString (*memberNickName)(std::int32_t userId) = nullptr;
  // ---- avatars ----
  void (*releaseAvatarData)() = nullptr;
  bool (*hasOwnAvatar)() = nullptr;
  void (*setOwnAvatarAlpha)(int alpha) = nullptr;
  // Every player avatar but the own.
  void (*setOthersAvatarAlpha)(int alpha) = nullptr;
  // The preview avatar of the avatar windows: shown or hidden, released, rotation mode 0 to 2.
  void (*showPreviewAvatar)(bool shown) = nullptr;
  void (*releasePreviewAvatar)() = nullptr;
  void (*setPreviewRotation)(int mode) = nullptr;
  // The avatar data manager's bytes in use under the label; false when there is no such manager.
  bool (*avatarDataMemory)(const wchar_t* label, LONGLONG* bytes) = nullptr;
  // The preview avatar's style or colour from the avatar-create definition and the own member's
  // limits (nothing without a preview avatar or those limits).
  void (*changePreviewStyle)(IFD::CInterfaceMgr* definition, std::int32_t sortOrder, bool isNext) = nullptr;
  void (*changePreviewColor)(IFD::CInterfaceMgr* definition, std::int32_t sortOrder, std::int32_t palette) = nullptr;
  // Of a group member: -1 not a member, else its faded-in flag (the group logic's distance fade).
  int (*memberFadedIn)(std::int32_t playerId) = nullptr;
  // The player's avatar fades in or out over the seconds.
  void (*fadeAvatar)(std::int32_t playerId, float seconds, bool in) = nullptr;
  // The player's avatar plays the action once (blend 0.35, priority 10) or takes the attitude.
  void (*playAvatarEmote)(std::int32_t satId, const CString& name, bool attitude) = nullptr;
  // ---- controller and view ----
  // The city's and village's resource holder's bytes in use under the label.
  void (*cityMemory)(const wchar_t* label, LONGLONG* bytes) = nullptr;
  void (*redrawToolbar)() = nullptr;
  void (*stopUserMovement)() = nullptr;
  void (*setInterfaceViewFlags)(bool on) = nullptr;
  // Bit 0 of the controller's input flags goes.
  void (*clearInputFlag0)() = nullptr;
  void (*clearFullScreenPicture)() = nullptr;
  bool (*hasCurrentQuad)() = nullptr;
  // The URL load target of the loading state.
  void (*setUrlLoadTarget)(const CString& url) = nullptr;
  // The communication layer's URL request (flag 0).
  void (*sendUrlRequest)(const CString& url) = nullptr;
  bool (*isInOwnVillage)() = nullptr;
  // The user goes to the village's first room object (both heights 0.32, forced).
  void (*moveToFirstRoomObject)() = nullptr;
  // The title text of the village's first room object; false without one.
  bool (*firstRoomObjectTitle)(CString& out) = nullptr;
  // ---- group chat ----
  // A typed line to a user id or to everybody (CGroupChat::kTargetAll).
  void (*sendChat)(std::int32_t target, const CString& text) = nullptr;
  // The "/" command words of the actions (attitudes) the own avatar may use, in key order; false
  // while the own member is unknown.
  bool (*emoteCommandWords)(bool attitudes, std::vector<CString>& out) = nullptr;
  // A chat word of an emote the own avatar's limits do not allow.
  bool (*isChatWordForbidden)(const CString& word) = nullptr;
  bool (*isEmoteCommand)(const CString& text) = nullptr;
  // The emote's chat text of the universe's emote table; false for an unknown name.
  bool (*emoteChatText)(const CString& name, CString& text) = nullptr;
  // The recent chat partners.
  void (*rememberPartner)(std::int32_t userId, const CString& name) = nullptr;
  bool (*findPartnerName)(std::int32_t userId, CString& name) = nullptr;
  // The buddy's or the player's name; false when unknown.
  bool (*findBuddyName)(std::int32_t buddyId, CString& name) = nullptr;
  bool (*findPlayerName)(std::int32_t userId, CString& name) = nullptr;
  // The hint tooltip of that kind.
  void (*showHint)(int kind, const CString& text) = nullptr;
  void (*hideTooltipKind)(int kind) = nullptr;
  // ---- group players ----
  // The group's members in the group's order; false outside a group.
  bool (*groupMembers)(std::vector<GroupMemberView>& out) = nullptr;
  bool (*findMember)(std::uint32_t userId, GroupMemberView& out) = nullptr;
  bool (*groupName)(CString& out) = nullptr;
  bool (*cityEntered)() = nullptr;
  // The group parameter's value, 0 when unknown.
  std::int32_t (*groupParameter)(const wchar_t* name) = nullptr;
  // The member's avatar made with the member's limits (made unlimited for another user) from the
  // avatar-create definition; empty when it cannot be made.
  boost::shared_ptr<C3DAvatar> (*createMemberAvatar)(std::uint32_t userId, const CString& text, bool ownUser,
                                                     IFD::CInterfaceMgr* avatarCreate) = nullptr;
  CString (*avatarAppearance)(const boost::shared_ptr<C3DAvatar>& avatar) = nullptr;
  // The figure stands in the scene (a reset takes it out, and the next change makes it again);
  // unset, any figure counts as standing.
  bool (*isAvatarLoaded)(const boost::shared_ptr<C3DAvatar>& avatar) = nullptr;
  void (*resetAvatarAppearance)(const boost::shared_ptr<C3DAvatar>& avatar, const CString& text) = nullptr;
  void (*setAvatarAnimationActive)(const boost::shared_ptr<C3DAvatar>& avatar, bool active) = nullptr;
  void (*setAvatarAutoResetSeconds)(const boost::shared_ptr<C3DAvatar>& avatar, float seconds) = nullptr;
  // The group logic updates the player from its member record.
  void (*updatePlayerFromMember)(CGroupPlayer& player) = nullptr;
  // The avatar definitions the resource cache holds go to the avatar data.
  void (*addCachedAvatarData)() = nullptr;
  // The own member's appearance text while the server has confirmed the own user in a group.
  bool (*ownMemberAppearance)(CString& out) = nullptr;
  // The preview avatar's appearance text (from its record when `fromRecord`), a temporary preview
  // made and dropped when none is shown; false without one.
  bool (*previewAppearance)(bool fromRecord, CString& out) = nullptr;
  void (*sendAvatarChange)(const CString& text, bool avatarFlag) = nullptr;
  // The whisper sender's nick name for the group logic's whisper names.
  void (*recordWhisperName)(std::int32_t senderId, const CString& name) = nullptr;
  // The member's ignored flag (its chat lines are dropped while set).
  void (*setMemberIgnored)(std::int32_t userId, bool ignored) = nullptr;
  // The own avatar's attitudes (actions) in order, each with whether the own member's limits
  // allow it; false without the own avatar definition or the member's limits.
  bool (*ownEmotes)(bool attitudes, std::vector<std::pair<CString, bool>>& out) = nullptr;
  // The recent chat partners (id, name).
  void (*recentPartners)(std::vector<std::pair<std::int32_t, CString>>& out) = nullptr;
  // ---- avatar windows ----
  // A new, empty preview figure for the avatar create window.
  boost::shared_ptr<CInterfaceAvatar> (*createPreviewAvatar)() = nullptr;
  // Places the preview in the avatar create window's model area and dresses it with the own
  // appearance text; false (left undressed) while the own member or its limits are unknown.
  bool (*loadPreviewAvatar)(CInterfaceAvatar& preview, const CString& ownText) = nullptr;
  // The city's current quad id, 0 without one: the key of the welcome window's resources.
  std::int32_t (*currentQuadId)() = nullptr;
};
void SetInterfaceManagerHooks(const InterfaceManagerHooks& hooks);
const InterfaceManagerHooks& GetInterfaceManagerHooks();
// Sets the fields the interface layer answers itself: the recent chat partners and the whisper
// names (one map of partners), the buddies' names from the buddies window and the players' names
// from the players list, and the clearing of the still behind the avatar windows.
void FillInterfaceManagerOwnHooks(InterfaceManagerHooks& hooks);

// Whether the mouse is over a control of the in-scene interface of that kind (0 splash, 1 groups,
// 3 avatar create, 4 avatar selection, 5 buddies, 6 any generic one); `overEditBox`, when given,
// tells whether that control takes typed text. False while the live manager does not exist.
bool GetInterfaceDialogOfKind(int kind, bool* overEditBox);
// The Enter key of the main view while the in-scene chat window is shown: its edit box takes the
// focus (and so the key); false when the window is not shown or has no edit box.
bool InterfaceTakesEnter();

// The one dialog callback of the manager's interfaces: link clicks (the link id, `data` a
// boost::shared_ptr<IFD::CLink>*) and edit- and list-box notifications.
std::int32_t OnIFManagerEvent(std::int32_t id, void* data, std::int32_t linkId, C3DInterfaceControl* control,
                              std::uint32_t user);

// The "Gohome" address of a user: `format` cut before its first "?", its first "%s" replaced by
// the nick name percent-encoded as UTF-8; other "%" stay text. Empty when either is empty.
CString FormatHomeUrl(const CString& format, const CString& nickName);

// 1234567 as "1,234,567".
CString FormatByteCount(LONGLONG bytes);
// The groups help page in the program folder; empty when the folder is not known or the page is
// missing.
CString GetGroupsHelpPage();

class C3DInterfaceManager : public CTVekSingleton<C3DInterfaceManager>, public CGroupPlayersManager {
public:
  static constexpr int kInterfaceSlotCount = 16;
  static constexpr int kGroupCount = 8;
  // Shown flags of the windows.
  enum Window { WGroups, WBuddies, WAvatarCreate, WAvatarSelect, WMainOptions, WLoadingProgress, WObjectEditing,
                WCount };

  // What the controller's avatar culling reads and sets of one scene avatar.
  struct AvatarView {
    std::int32_t userId = 0;
    std::int32_t value = 0;
    CVector3 position;
    float radius = 0.0f;
    bool memberShown = true;  // the user is a shown group member
    bool hidden = false;      // render flag 64 on the avatar's model
  };

  // Registers the high-level event listeners.
  C3DInterfaceManager();
  ~C3DInterfaceManager() override;
  C3DInterfaceManager(const C3DInterfaceManager&) = delete;
  C3DInterfaceManager& operator=(const C3DInterfaceManager&) = delete;

  // The players list, then the others' avatars shown or hidden again.
  void UpdatePlayersList() override;
  void DoGroupUserChange(std::uint32_t userId) override;
  // Each time the group window is built: the chat's controls, the list's templates, the title.
  void OnGroupWindowBuilt();
  // The frame's seconds.
  void OnFrame(float elapsed) { TickPlayers(elapsed); }

  static int GroupOfSlot(int slot);

  // Either of the two modal kinds.
  bool IsModalWindowOpen() const { return m_modalKinds[0] || m_modalKinds[1]; }
  void SetModalWindowOpen(int kind, bool open) { m_modalKinds[kind & 1] = open; }

  void AddAvatar(const AvatarView& avatar) { m_avatars.push_back(avatar); }
  void ClearAvatars() { m_avatars.clear(); }
  void ForEachAvatar(const std::function<void(AvatarView&)>& visit);
  // The avatar's value, 0 when no avatar has the user id.
  std::int32_t GetAvatarValue(std::int32_t userId) const;

  // ---- definitions from arriving resources ----
  void SetViewWindow(HWND view) { m_view = view; }
  HWND GetViewWindow() const { return m_view; }
  void AddSplashResource(int type, std::unique_ptr<CompleteResourceCPS> record);
  void AddAvatarCreateResource(int type, std::unique_ptr<CompleteResourceCPS> record);
  void AddAvatarSelectResource(int type, std::unique_ptr<CompleteResourceCPS> record);
  virtual void DoDestroySplashInterface(bool keepPages);
  void DoDestroyAvatarCreateInterface(bool keep);
  void DoDestroyAvatarSelectInterface(bool keep);
  IFD::CInterfaceMgr* GetSplashDefinition() const { return m_splash; }
  IFD::CInterfaceMgr* GetAvatarCreateDefinition() const { return m_avatarCreate; }
  IFD::CInterfaceMgr* GetAvatarSelectDefinition() const { return m_avatarSelect; }
  IFD::CInterfaceMgr* GetMainOptionsDefinition() const { return m_mainOptions; }
  IFD::CInterfaceMgr* GetObjectEditingDefinition() const { return m_objectEditing; }

  // ---- slots ----
  // True when the slot was open or opened here (0 to 7, 11); false for the slots opened by their
  // own builders, 14, 15, and when 0 or 1 cannot open.
  bool DoOpenInterface(HWND view, int slot);
  bool DoOpenInterface(int slot) { return DoOpenInterface(m_view, slot); }
  void DoCloseInterfaceSlot(int slot);
  void DoCloseInterfaceGroup(int group);
  bool IsInterfaceSlotOpen(int slot) const;
  // The loading page's bar while slot 12 holds one.
  boost::shared_ptr<IF3D::CProgressControl> GetLoadingProgressControl() const { return m_loadingProgressControl.lock(); }
  // Without building or tearing down anything (the controller's reset at a city change).
  void SetInterfaceSlotOpen(int slot, bool open);
  void CloseAllInterfaceSlots();
  void SetCitySplashDownloaded(bool downloaded) { m_citySplashDownloaded = downloaded; }
  bool IsCitySplashDownloaded() const { return m_citySplashDownloaded; }

  // ---- windows ----
  bool IsWindowShown(Window window) const { return m_shown[window]; }
  bool IsGroupsWindowOpen() const { return m_slots[7] && m_shown[WGroups]; }
  bool IsAvatarSelectWindowOpen() const { return m_slots[8] && m_shown[WAvatarSelect]; }
  bool IsAvatarCreateWindowOpen() const { return m_slots[9] && m_shown[WAvatarCreate]; }
  bool IsMainOptionsWindowOpen() const { return m_slots[10] && m_shown[WMainOptions]; }
  bool IsBuddiesWindowOpen() const { return m_slots[11] && m_shown[WBuddies]; }
  bool IsAvatarWindowShown() const { return m_shown[WAvatarCreate] || m_shown[WAvatarSelect]; }
  // The windows as the main view's cursor choice numbers them, by their live interface kind: 5
  // buddies, 1 groups, 4 avatar selection, 3 avatar creation, 6 the generic ones (main options,
  // loading progress, object editing). Any other number is no window.
  bool IsInterfaceWindowShownByNumber(int number) const;
  // A text field of that window is under the mouse; false while the window is not shown.
  bool IsTextFieldUnderMouseInWindow(int number) const;
  void DoShowGroups();
  void DoHideGroups();
  void DoShowBuddies();
  void DoHideBuddies();
  void DoOpenAvatarCreateWindow();
  void DoOpenAvatarSelectWindow();
  void DoCloseAvatarSelectWindow(bool close);
  void DoCloseAvatarCreateWindow(bool close, bool scheduleRemoval);
  void DoOpenMainOptions();
  void DoHideMainOptions();
  void DoOpenObjectEditingQuestion();
  void DoHideObjectEditingQuestion();
  void DoShowLoadingProgress();
  void DoHideLoadingProgress();
  void SetLoadingProgress(int value);
  void DoRemoveAvatarResources();
  // HLE_Int_ShowAvatarCreate: the avatar create window afresh, its definition read again with the
  // item rows that `buildRows` adds for the chosen avatar, then shown with the preview figure.
  void DoOpenAvatarCreation(HWND view, const std::function<void(IFD::CInterfaceMgr* definition)>& buildRows);
  // Slot 9's builder. With `withPreview` only the preview: the avatar data made sure of, the
  // figure made when there is none, placed and dressed.
  void DoCreateAvatarCreateInterface(HWND view, bool withPreview);
  // The resource manager the windows' resources are fetched from; null (the default) for the
  // request layer's.
  void SetResourceManager(ResMan* resMan) { m_resMan = resMan; }
  // The preview figure of the avatar windows; empty while there is none.
  const boost::shared_ptr<CInterfaceAvatar>& GetPreviewAvatar() const { return m_preview; }

  // Hands the resources of `type` that the resource manager holds under (key, value) to the
  // definition's holder; with `refresh` those it holds already are dropped first, without it a
  // holder that has some keeps them and nothing is asked.
  static void DoFetchInterfaceResources(ResMan* resMan, LONG key, LONG value, ResourceType type,
                                        IFD::CInterfaceMgr* definition, bool refresh);

  // ---- avatars ----
  void SetAvatarVisibility(int alpha);
  void SetOthersState(int alpha);
  int GetOwnAvatarAlpha() const { return m_ownAlpha; }
  int GetOthersAvatarAlpha() const { return m_othersAlpha; }

  // The listeners of the high-level events (the manager's and the resource-memory report's).
  static void DoProcessHLEventListener(Vekra::CHLEvent* event);
  // HLE_Int_LogInMemory: the resources held by the interface definitions, the avatar data and the
  // city, one chat line each and their total.
  static void DoLogResourceMemory(Vekra::CHLEvent* event);
  // Opens the groups help page with the desktop's opener (argument vector, nothing for a missing page).
  void DoShowGroupsHelp();
  void DoProcessHLEvent(Vekra::CHLEvent* event);

private:
  // The interface file of slots 2 to 7 and 11 under the program folder.
  static CString SlotFile(int slot);
  bool OpenFromFile(HWND view, int slot);
  void DoCreateAvatarSelectInterface(HWND view);
  // Slot 9 closed, its definition read again; `buildRows` adds to it before the window is built.
  void RebuildAvatarCreateInterface(HWND view, const std::function<void(IFD::CInterfaceMgr*)>& buildRows);
  // The named resource types from the resource manager.
  void FetchNamed(LONG key, const wchar_t* xml, const wchar_t* texture, IFD::CInterfaceMgr* definition,
                         bool refresh);
  void DoCreateMainOptionsInterface(HWND view);
  void DoCreateLoadingProgressInterface(HWND view);
  void DoCreateObjectEditingQuestionInterface(HWND view);
  void DestroyDefinition(IFD::CInterfaceMgr*& definition);
  void CloseGeneric(std::uint32_t& dialogId, IFD::CInterfaceMgr* definition);
  void OnHideGroupsRequest();

  bool m_modalKinds[2] = {false, false};
  std::vector<AvatarView> m_avatars;

  IFD::CInterfaceMgr* m_avatarCreate = nullptr;
  IFD::CInterfaceMgr* m_avatarSelect = nullptr;
  IFD::CInterfaceMgr* m_mainOptions = nullptr;
  std::uint32_t m_mainOptionsId = 0;
  IFD::CInterfaceMgr* m_objectEditing = nullptr;
  std::uint32_t m_objectEditingId = 0;
  IFD::CInterfaceMgr* m_loadingProgress = nullptr;
  std::uint32_t m_loadingProgressId = 0;
  bool m_citySplashDownloaded = false;
  IFD::CInterfaceMgr* m_splash = nullptr;
  HWND m_view = nullptr;
  bool m_shown[WCount] = {};
  int m_ownAlpha = 255;
  int m_othersAlpha = 255;
  bool m_slots[kInterfaceSlotCount] = {};
  boost::weak_ptr<IF3D::CProgressControl> m_loadingProgressControl;
  boost::shared_ptr<CInterfaceAvatar> m_preview;
  ResMan* m_resMan = nullptr;  // not owned
};
