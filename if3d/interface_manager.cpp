/*
 * Opens, hides and closes the windows of the 3D view: splash pages, groups, buddies, avatar
 * selection and creation, main options, the object question and loading progress. High-level
 * events reach DoProcessHLEvent, whose show and hide methods go through DoOpenInterface or the
 * slot and group closers. Opening takes a definition, fills and parses it where needed, and has
 * IF3D::CManager build the live dialog. Two flags per window must stay in step: m_slots says it is
 * built, m_shown says it is meant to be visible. Slots of one group replace each other, and the
 * rest of the program is reached through g_hooks.
 */
#include "if3d/interface_manager.h"

#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "if3d/buddies_interface.h"
#include "if3d/group_chat.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"
#include "if3d/progress_control.h"
#include "if3d/text.h"
#include "if3d/trigger.h"
#include "ifd/interfaces3d.h"
#include "net/request_layer.h"
#include "net/res_man.h"

namespace {

// Hooks into the rest of the program. A hook may be null, so each use tests it first, directly or
// through Asked and Tell.
InterfaceManagerHooks g_hooks;

// Slot to group; slots 14 and 15 are never opened.
constexpr int kSlotGroup[C3DInterfaceManager::kInterfaceSlotCount] = {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 3, 4, 5, 6, 7, 7};

// Grace period between closing an avatar window and clearing its resources, so that reopening it
// soon finds them still loaded.
constexpr std::int32_t kRemoveResourcesDelayMs = 5000;
// Wait before an event that cannot be served beside an avatar window is tried again.
constexpr std::int32_t kRetryWhileAvatarWindowMs = 100;
constexpr std::int32_t kRetryWhilePopupOpenMs = 100;
// The low-level event telling the layer that the city's splash page arrived.
constexpr std::int32_t kCitySplashPageLoaded = 48;
constexpr int kResourceTypeSetMainOptions = 11;
constexpr int kResourceTypeSetObjectEditing = 13;

// The events the manager listens to, in registration order; 153 and 154 are registered and ignored.
constexpr std::int32_t kListenedIds[] = {10,  11,  9,   34,  121, 131, 68,  69,  70,  71,  72,  73,  75,
                                         76,  90,  136, 137, 78,  77,  80,  81,  82,  83,  79,  188, 138,
                                         139, 85,  86,  87,  153, 154, 162, 168, 169, 163, 189, 152, 170};

// A query hook that is not set counts as the answer no.
bool Asked(bool (*query)()) { return query != nullptr && query(); }
void Tell(void (*action)()) {
  if (action != nullptr) action();
}

bool UserInGroup() { return Asked(g_hooks.isInGroup); }

bool PopupMenuOpen() {
  const boost::shared_ptr<IF3D::CPopupMenu> popup = IF3D::CManager::GetInstance()->GetPopupMenu();
  return popup && popup->IsVisible();
}

// Posts an event that comes back through the listener after the delay. The state may have changed
// by then, so the handlers test it again on arrival.
void PostLater(std::int32_t id, std::int64_t delayMs) {
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<Vekra::CHLEvent>(id),
                                                      L"C3DInterfaceManager::DoProcessHLEventListener", __LINE__,
                                                      delayMs);
}

void DispatchNow(std::int32_t id) {
  Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::make_unique<Vekra::CHLEvent>(id),
                                                          L"C3DInterfaceManager::DoProcessHLEventListener", __LINE__);
}

// True only if the parameter could be read and is not zero; a failed read counts as false.
bool BoolParam(const Vekra::CHLEvent* event, const wchar_t* name) {
  bool value = false;
  return Vekra::GetHLEventBool(event, name, Vekra::HLBoolRule::NotZero, &value) && value;
}

// The resource type of that name; ResourceTypeNone for an unknown name.
ResourceType ResourceTypeNamed(const wchar_t* name) {
  for (ResourceType type = 0; type < ResourceTypeCount; ++type)
    if (GetResourceTypeName(type) == name) return type;
  return ResourceTypeNone;
}

// Sets the callback without naming a dialog, for the windows built by their kind. Windows made
// with DoCreate get theirs by dialog id instead.
void InstallCallback() {
  IF3D::CManager::GetInstance()->SetDialogCallback(&OnIFManagerEvent, 0);
}

}  // namespace

// Replaces the whole set rather than merging it, so the caller fills in one complete structure
// beforehand.
void SetInterfaceManagerHooks(const InterfaceManagerHooks& hooks) { g_hooks = hooks; }
const InterfaceManagerHooks& GetInterfaceManagerHooks() { return g_hooks; }

// Registers the static listener once for each id in the table. An id handled in DoProcessHLEvent
// but absent from that table would never arrive here, so a new case needs both.
C3DInterfaceManager::C3DInterfaceManager() {
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : kListenedIds) events->AddListener(&C3DInterfaceManager::DoProcessHLEventListener, id);
  events->AddListener(&C3DInterfaceManager::DoLogResourceMemory, Vekra::HLE_Int_LogInMemory);
  DoUpdateOwnAvatarText(1);
}

C3DInterfaceManager::~C3DInterfaceManager() {
  // The events manager may already be gone at shutdown; asking first avoids calling it up again
  // just to unregister.
  if (!Vekra::CHLEventsMgr::HasInstance()) return;
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&C3DInterfaceManager::DoProcessHLEventListener);
  Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&C3DInterfaceManager::DoLogResourceMemory);
}

// Gives the group of a slot, for example 4 for slot 11 and 1 for both avatar slots 8 and 9. A
// number outside the table gives -1, which matches no group.
int C3DInterfaceManager::GroupOfSlot(int slot) {
  return slot >= 0 && slot < kInterfaceSlotCount ? kSlotGroup[slot] : -1;
}

void C3DInterfaceManager::ForEachAvatar(const std::function<void(AvatarView&)>& visit) {
  for (AvatarView& avatar : m_avatars) visit(avatar);
}

// Linear search by user id. An unknown user gives 0, which a caller cannot tell from a stored
// value of 0.
std::int32_t C3DInterfaceManager::GetAvatarValue(std::int32_t userId) const {
  for (const AvatarView& avatar : m_avatars)
    if (avatar.userId == userId) return avatar.value;
  return 0;
}

// ---- definitions ----

namespace {

// Creates the definition on its first record and stores it in the caller's member through the
// reference. If creation fails the record is destroyed on return, since this function owns it.
void AddResourceTo(IFD::CInterfaceMgr*& definition, unsigned type, std::unique_ptr<CompleteResourceCPS> record) {
  if (definition == nullptr) definition = IFD::CInterfaces3D::GetInstance()->CreateInterfaceMgr(type);
  if (definition != nullptr && record) (void)definition->AddResource(std::move(record), false);
}

}  // namespace

void C3DInterfaceManager::AddSplashResource(int /*type*/, std::unique_ptr<CompleteResourceCPS> record) {
  AddResourceTo(m_splash, IFD::IFSplashPage, std::move(record));
}

void C3DInterfaceManager::AddAvatarCreateResource(int /*type*/, std::unique_ptr<CompleteResourceCPS> record) {
  AddResourceTo(m_avatarCreate, IFD::IFAvatarCreate, std::move(record));
}

void C3DInterfaceManager::AddAvatarSelectResource(int /*type*/, std::unique_ptr<CompleteResourceCPS> record) {
  AddResourceTo(m_avatarSelect, IFD::IFAvatarSelection, std::move(record));
}

// Removes the definition by its id and clears the member passed by reference, so no pointer to a
// removed definition remains there. Calling it again does nothing.
void C3DInterfaceManager::DestroyDefinition(IFD::CInterfaceMgr*& definition) {
  if (definition == nullptr) return;
  IFD::CInterfaces3D::GetInstance()->RemoveInterface(definition->GetId());
  definition = nullptr;
}

void C3DInterfaceManager::DoDestroySplashInterface(bool keepPages) {
  // Live pages go before the definition they were built from. With keepPages set, just the
  // definition is removed.
  if (!keepPages) DoCloseInterfaceGroup(0);
  DestroyDefinition(m_splash);
}

void C3DInterfaceManager::DoDestroyAvatarCreateInterface(bool keep) {
  // Group 1 holds both avatar slots, so this closes an open selection window as well.
  if (!keep) DoCloseInterfaceGroup(1);
  DestroyDefinition(m_avatarCreate);
}

void C3DInterfaceManager::DoDestroyAvatarSelectInterface(bool keep) {
  if (!keep) DoCloseInterfaceGroup(1);
  DestroyDefinition(m_avatarSelect);
}

// ---- slots ----

CString C3DInterfaceManager::SlotFile(int slot) {
  const wchar_t* relative = nullptr;
  switch (slot) {
    case 2: relative = L"interface/if_slide_show.ife"; break;
    case 3: relative = L"interface/if_city_splash.ife"; break;
    case 4: relative = L"interface/if_village_splash.ife"; break;
    case 5: relative = L"interface/if_loading.ife"; break;
    case 6: relative = L"interface/if_ready.ife"; break;
    case 7: relative = L"interface/if_groups.ife"; break;
    case 11: relative = L"interface/if_buddies.ife"; break;
    case 12: relative = L"interface/if_loadingprogress.ife"; break;
    // The remaining slots are not built from a file: 0, 1, 8, 9, 10 and 13 use definitions filled
    // from resources, while 14 and 15 are unused.
    default: return CString();
  }
  CString path;
  // Joined without a separator, so the program folder has to end with one.
  path.Format(L"%s%s", CVekSettings::GetInstance()->GetText(VS_ProgramFolder).GetString(), relative);
  return path;
}

bool C3DInterfaceManager::IsInterfaceSlotOpen(int slot) const {
  return slot >= 0 && slot < kInterfaceSlotCount && m_slots[slot];
}

// Changes the flag alone; no dialog is built or destroyed. A number outside the table is ignored.
void C3DInterfaceManager::SetInterfaceSlotOpen(int slot, bool open) {
  if (slot >= 0 && slot < kInterfaceSlotCount) m_slots[slot] = open;
}

// Takes an interface type, not a slot number. Types not listed, such as the splash page, count as
// not shown.
bool C3DInterfaceManager::IsInterfaceWindowShownByNumber(int number) const {
  switch (number) {
    case IFD::IFBuddies:
      return IsBuddiesWindowOpen();
    case IFD::IFGroupChat:
      return IsGroupsWindowOpen();
    case IFD::IFAvatarSelection:
      return IsAvatarSelectWindowOpen();
    case IFD::IFAvatarCreate:
      return IsAvatarCreateWindowOpen();
    case IFD::IFGeneric:
      // Three windows share the generic type, so one of them being up is enough. The progress and
      // question windows need both flags: built and meant to be visible.
      return IsMainOptionsWindowOpen() || (m_slots[12] && m_shown[WLoadingProgress]) ||
             (m_slots[13] && m_shown[WObjectEditing]);
    default:
      return false;
  }
}

bool C3DInterfaceManager::IsTextFieldUnderMouseInWindow(int number) const {
  // A hidden kept dialog may still hold the hover of its last mouse move.
  if (!IsInterfaceWindowShownByNumber(number)) return false;
  bool overEditBox = false;
  // The edit box flag is valid for this window because the query is limited to its type.
  return GetInterfaceDialogOfKind(number, &overEditBox) && overEditBox;
}

// Clears the flags without destroying dialogs. DoCloseInterfaceSlot then returns early for these
// slots, so this is no substitute for closing them.
void C3DInterfaceManager::CloseAllInterfaceSlots() {
  for (bool& slot : m_slots) slot = false;
}

// Builds the window of a slot unless it is already open. The result is not a general success flag:
// slots 8, 9, 10, 12 and 13 return false even after they opened, so callers that need to know look
// at m_slots.
bool C3DInterfaceManager::DoOpenInterface(HWND view, int slot) {
  if (slot < 0 || slot >= kInterfaceSlotCount) return false;
  if (m_slots[slot]) return true;
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  switch (slot) {
    case 0:
    case 1: {
      // Needs both the downloaded notice and a definition that has received resources.
      if (!m_citySplashDownloaded || m_splash == nullptr) return false;
      // One opening per downloaded splash, whether its text parses or not.
      m_citySplashDownloaded = false;
      if (!m_splash->DoParseXml(nullptr)) return false;
      // Comes after the parse, so a page that cannot be read leaves the present one standing, and
      // before the flag is set, or it would close the slot being opened.
      DoCloseInterfaceGroup(0);
      m_slots[slot] = true;
      live->DoCreateSplash(view, m_splash);
      return true;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
      return OpenFromFile(view, slot);
    case 8:
      DoCreateAvatarSelectInterface(view);
      return false;
    case 9:
      DoCreateAvatarCreateInterface(view, false);
      return false;
    case 10:
      DoCreateMainOptionsInterface(view);
      return false;
    case 12:
      DoCreateLoadingProgressInterface(view);
      return false;
    case 13:
      DoCreateObjectEditingQuestionInterface(view);
      return false;
    default:
      return false;
  }
}

// Builds a window from its file in the program folder. Slots 2 to 6 all become splash pages in
// group 0, so opening one replaces another: opening slot 5 closes slot 6.
bool C3DInterfaceManager::OpenFromFile(HWND view, int slot) {
  // Has to precede setting the flag, because the slot belongs to the group being closed.
  DoCloseInterfaceGroup(kSlotGroup[slot]);
  m_slots[slot] = true;
  const IFD::IFInterfaceType type = slot == 7 ? IFD::IFGroupChat : slot == 11 ? IFD::IFBuddies : IFD::IFSplashPage;
  IFD::CInterfaceMgr* definition = IFD::CInterfaces3D::GetInstance()->CreateFromFile(type, SlotFile(slot));
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  // A missing file leaves the slot open and empty: the kinds' builders refuse a null definition.
  if (definition != nullptr) {
    if (slot == 7) {
      live->DoCreateGroups(view, definition);
      // The chat and the players list attach to controls that exist only once the dialog is built.
      OnGroupWindowBuilt();
    } else if (slot == 11) {
      live->DoCreateBuddies(view, definition);
      CBuddiesInterface::GetInstance()->DoCreateBuddiesInterface();
    } else {
      live->DoCreateSplash(view, definition);
    }
  }
  InstallCallback();
  return true;
}

void C3DInterfaceManager::DoCreateAvatarSelectInterface(HWND view) {
  DoCloseInterfaceGroup(1);
  // Set before the definition is tested, so the slot counts as open even when there is nothing to
  // build yet.
  m_slots[8] = true;
  if (m_avatarSelect == nullptr) return;
  // The steps depend on each other: resources are fetched, then parsed, and only then turned into
  // a live dialog. Without refresh, resources that are already loaded are kept.
  FetchNamed(0, L"AvatarSelectionXML2", L"AvatarSelectionTexture2", m_avatarSelect, false);
  DoEnsureAvatarData();
  (void)m_avatarSelect->DoParseXml(nullptr);  // its result is not tested: a partial window still shows
  IF3D::CManager::GetInstance()->DoCreateAvatarSelection(view, m_avatarSelect);
  InstallCallback();
}

// Closes both avatar windows and builds the creation window from scratch. The optional callback
// adds the avatar's rows to the definition.
void C3DInterfaceManager::RebuildAvatarCreateInterface(HWND view,
                                                       const std::function<void(IFD::CInterfaceMgr*)>& buildRows) {
  DoCloseInterfaceGroup(1);
  m_slots[9] = true;
  if (m_avatarCreate == nullptr) return;
  // Items of the previous build, including its added rows, would otherwise remain beside the newly
  // parsed ones.
  m_avatarCreate->ClearItems();
  FetchNamed(0, L"AvatarCreateXML2", L"AvatarCreateTexture2", m_avatarCreate, false);
  (void)m_avatarCreate->DoParseXml(nullptr);
  // Runs between parsing and building: earlier there are no parsed items to add to, later the live
  // dialog would not contain the rows.
  if (buildRows) buildRows(m_avatarCreate);
  IF3D::CManager::GetInstance()->DoCreateAvatarCreate(view, m_avatarCreate);
  InstallCallback();
}

// Has two separate uses: without preview it rebuilds the window, with preview it leaves the window
// alone and loads the figure.
void C3DInterfaceManager::DoCreateAvatarCreateInterface(HWND view, bool withPreview) {
  if (!withPreview) {
    RebuildAvatarCreateInterface(view, nullptr);
    return;
  }
  // The window was built by its opening just before; only the figure is added.
  DoEnsureAvatarData();
  // The figure is created once and kept until the window is really closed; the user's own
  // appearance is loaded into it on each call.
  if (!m_preview && g_hooks.createPreviewAvatar != nullptr) m_preview = g_hooks.createPreviewAvatar();
  if (m_preview && g_hooks.loadPreviewAvatar != nullptr)
    (void)g_hooks.loadPreviewAvatar(*m_preview, GetOwnAppearanceText());
}

void C3DInterfaceManager::DoOpenAvatarCreation(HWND view,
                                               const std::function<void(IFD::CInterfaceMgr* definition)>& buildRows) {
  m_shown[WAvatarCreate] = true;
  IF3D::CManager::GetInstance()->ShowDialog(IFD::IFAvatarCreate);
  // Rebuilt even when open: another avatar's rows replace the shown ones, and clearing the items
  // after the rows were added would lose them.
  RebuildAvatarCreateInterface(view, buildRows);
  if (m_preview && g_hooks.showPreviewAvatar != nullptr) g_hooks.showPreviewAvatar(true);
  DoCreateAvatarCreateInterface(view, true);
}

// Fetches the XML and the texture under the same key. A resource manager set in m_resMan takes
// precedence over the one of the request layer. A name that matches no type becomes
// ResourceTypeNone, which the fetch refuses.
void C3DInterfaceManager::FetchNamed(LONG key, const wchar_t* xml, const wchar_t* texture,
                                     IFD::CInterfaceMgr* definition, bool refresh) {
  for (const wchar_t* name : {xml, texture})
    DoFetchInterfaceResources(m_resMan != nullptr ? m_resMan : GetRequestResMan(), key, 0, ResourceTypeNamed(name),
                              definition, refresh);
}

// Moves cached records of one type into the definition's resource holder. It does nothing if the
// manager, definition, holder or type is missing.
void C3DInterfaceManager::DoFetchInterfaceResources(ResMan* resMan, LONG key, LONG value, ResourceType type,
                                                    IFD::CInterfaceMgr* definition, bool refresh) {
  if (resMan == nullptr || definition == nullptr || definition->GetRMI() == nullptr || type == ResourceTypeNone) return;
  CIF3DRMI* holder = definition->GetRMI();
  // A type that is already loaded is left alone unless refresh is set. With refresh the old
  // records are cleared first, so those of an earlier key do not mix with the new ones.
  if (holder->GetResourceCount(type) > 0) {
    if (!refresh) return;
    (void)holder->ClearType(type);
  }
  ResCache::ResourceList records;
  resMan->ListCachedResources(key, value, GetResourceTypeCode(type), records);
  // Each record is moved out of the list, which is not usable afterwards; null entries are
  // skipped.
  for (auto& record : records)
    if (record) (void)definition->AddResourceWithMode(IFD::ToCompleteResource(std::move(record)), false, false);
}

void C3DInterfaceManager::DoCreateMainOptionsInterface(HWND view) {
  IFD::CInterfaceMgr* definition =
      IFD::CInterfaces3D::GetInstance()->FindByResourceTypeSet(static_cast<ResourceTypeSet>(kResourceTypeSetMainOptions));
  if (definition == nullptr) return;
  // From here on an old window is gone: without a current quad the method ends with the group
  // closed, whereas a missing definition has left it untouched.
  DoCloseInterfaceGroup(3);
  if (!Asked(g_hooks.hasCurrentQuad)) return;
  const LONG quadId = g_hooks.currentQuadId != nullptr ? g_hooks.currentQuadId() : 0;
  // Refreshes because the key is the current quad: the holder may still have the records of
  // another one.
  FetchNamed(quadId, L"WelcomeScreenXML2", L"WelcomeScreenTexture2", definition, true);
  m_mainOptions = definition;
  m_slots[10] = true;
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  // The id is kept because several windows share the generic type; closing and the callback need
  // to name this one.
  m_mainOptionsId = live->DoCreate(view, definition);
  live->SetDialogCallback(m_mainOptionsId, &OnIFManagerEvent, 0);
}

void C3DInterfaceManager::DoCreateLoadingProgressInterface(HWND view) {
  DoCloseInterfaceGroup(5);
  m_slots[12] = true;
  m_loadingProgress = IFD::CInterfaces3D::GetInstance()->CreateFromFile(IFD::IFGeneric, SlotFile(12));
  if (m_loadingProgress == nullptr) {
    // Takes back the flag set above, so that the next request tries again instead of finding the
    // slot open.
    DoCloseInterfaceGroup(5);
    return;
  }
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  m_loadingProgressId = live->DoCreate(view, m_loadingProgress);
  live->SetDialogCallback(m_loadingProgressId, &OnIFManagerEvent, 0);
  boost::shared_ptr<IF3D::CProgressControl> control;
  live->GetTriggerProgressControl(control, m_loadingProgress, L"loading_progress");
  // Held weakly: the live dialog owns the bar, and SetLoadingProgress does nothing once it is
  // gone.
  m_loadingProgressControl = control;
}

void C3DInterfaceManager::DoCreateObjectEditingQuestionInterface(HWND view) {
  IFD::CInterfaceMgr* definition = IFD::CInterfaces3D::GetInstance()->FindByResourceTypeSet(
      static_cast<ResourceTypeSet>(kResourceTypeSetObjectEditing));
  if (definition == nullptr) return;
  DoCloseInterfaceGroup(6);
  m_objectEditing = definition;
  m_slots[13] = true;
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  m_objectEditingId = live->DoCreate(view, definition);
  live->SetDialogCallback(m_objectEditingId, &OnIFManagerEvent, 0);
  CString title;
  // The window is already up at this point; without a title it keeps its default text.
  if (g_hooks.firstRoomObjectTitle == nullptr || !g_hooks.firstRoomObjectTitle(title)) return;
  IF3D::CTriggerArea* area = nullptr;
  // The text sizes itself to the title.
  if (IF3D::CText* text = live->GetTriggerParamText(definition, L"object_title", L"default_text", &area))
    text->SetText(title);
}

// Destroys a dialog made with DoCreate and zeroes the caller's id, so a second call does not
// destroy it again. The definition stays registered, but its resources are cleared and have to be
// loaded anew for another opening.
void C3DInterfaceManager::CloseGeneric(std::uint32_t& dialogId, IFD::CInterfaceMgr* definition) {
  if (dialogId != 0) IF3D::CManager::GetInstance()->DoDestroy(dialogId, true);
  dialogId = 0;
  if (definition != nullptr && definition->GetRMI() != nullptr) definition->GetRMI()->ClearAll();
}

// Destroys the dialog of an open slot; a closed slot or a number outside the table is ignored. It
// leaves m_shown alone, which is up to the window methods.
void C3DInterfaceManager::DoCloseInterfaceSlot(int slot) {
  if (!IsInterfaceSlotOpen(slot)) return;
  // Cleared before the dialog is destroyed, so a nested request to close the same slot ends at the
  // test above.
  m_slots[slot] = false;
  IF3D::CManager* live = IF3D::CManager::GetInstance();
  switch (slot) {
    case 7: live->DoDestroyGroups(true); break;
    case 8: live->DoDestroyAvatarSelection(true); break;
    case 9: live->DoDestroyAvatarCreate(true); break;
    case 11: live->DoDestroyBuddies(true); break;
    case 10: CloseGeneric(m_mainOptionsId, m_mainOptions); break;
    case 12:
      CloseGeneric(m_loadingProgressId, m_loadingProgress);
      m_loadingProgressControl.reset();
      break;
    case 13: CloseGeneric(m_objectEditingId, m_objectEditing); break;
    case 14:
    case 15: break;
    // Reached by slots 0 to 6, which share the one splash dialog.
    default: live->DoDestroySplash(true); break;
  }
}

// Closes the open slots of the group in ascending order. The openers call this before they set
// their own flag, which keeps one window per group.
void C3DInterfaceManager::DoCloseInterfaceGroup(int group) {
  for (int slot = 0; slot < kInterfaceSlotCount; ++slot)
    if (kSlotGroup[slot] == group) DoCloseInterfaceSlot(slot);
}

// ---- windows ----

void C3DInterfaceManager::DoShowGroups() {
  if (g_hooks.setGroupsWindowShown != nullptr) g_hooks.setGroupsWindowShown(true);
  m_shown[WGroups] = true;
  // Serves a window that was merely hidden: DoOpenInterface returns at once for an open slot, so
  // this call is what brings the kept dialog back. If the slot is closed, the next line builds it.
  IF3D::CManager::GetInstance()->ShowDialog(IFD::IFGroupChat);
  DoOpenInterface(7);
  Tell(g_hooks.redrawToolbar);
}

// Hides without closing slot 7, so the dialog and its contents survive until the next showing.
void C3DInterfaceManager::DoHideGroups() {
  if (g_hooks.setGroupsWindowShown != nullptr) g_hooks.setGroupsWindowShown(false);
  m_shown[WGroups] = false;
  // A hidden chat must not go on holding the capture.
  CGroupChat::GetInstance()->DoReleaseCapture();
  IF3D::CManager::GetInstance()->HideDialog(IFD::IFGroupChat);
  Tell(g_hooks.redrawToolbar);
}

void C3DInterfaceManager::DoShowBuddies() {
  m_shown[WBuddies] = true;
  IF3D::CManager::GetInstance()->ShowDialog(IFD::IFBuddies);
  DoOpenInterface(11);
  Tell(g_hooks.redrawToolbar);
}

// Like the groups window, this keeps its slot open, and DoShowBuddies reuses the dialog.
void C3DInterfaceManager::DoHideBuddies() {
  m_shown[WBuddies] = false;
  IF3D::CManager::GetInstance()->HideDialog(IFD::IFBuddies);
  Tell(g_hooks.redrawToolbar);
}

void C3DInterfaceManager::DoOpenAvatarCreateWindow() {
  m_shown[WAvatarCreate] = true;
  IF3D::CManager::GetInstance()->ShowDialog(IFD::IFAvatarCreate);
  // Leaves an open slot as it is, unlike DoOpenAvatarCreation, which rebuilds the window in either
  // case.
  DoOpenInterface(9);
  if (m_preview && g_hooks.showPreviewAvatar != nullptr) g_hooks.showPreviewAvatar(true);
}

void C3DInterfaceManager::DoOpenAvatarSelectWindow() {
  if (m_shown[WAvatarSelect]) return;
  // Both windows share group 1. No removal of resources is scheduled, because an avatar window is
  // about to open.
  if (m_shown[WAvatarCreate]) DoCloseAvatarCreateWindow(true, false);
  InitAvatarDataOnce();
  m_shown[WAvatarSelect] = true;
  IF3D::CManager::GetInstance()->ShowDialog(IFD::IFAvatarSelection);
  DoOpenInterface(8);
  Tell(g_hooks.stopUserMovement);
  if (g_hooks.setInterfaceViewFlags != nullptr) g_hooks.setInterfaceViewFlags(true);
}

// With close false the dialog is just hidden and slot 8 stays open. With close true the slot is
// closed, the view flags and the background picture are reset, and the resources are due for
// removal later.
void C3DInterfaceManager::DoCloseAvatarSelectWindow(bool close) {
  m_shown[WAvatarSelect] = false;
  IF3D::CManager::GetInstance()->HideDialog(IFD::IFAvatarSelection);
  if (!close) return;
  if (!IsAvatarWindowShown()) Tell(g_hooks.clearInputFlag0);
  DoCloseInterfaceSlot(8);
  if (g_hooks.setInterfaceViewFlags != nullptr) g_hooks.setInterfaceViewFlags(false);
  Tell(g_hooks.clearFullScreenPicture);
  PostLater(Vekra::HLE_Int_RemoveResources, kRemoveResourcesDelayMs);
}

// Hides the window, and with close also destroys it along with the preview figure. The caller
// turns scheduleRemoval off when another avatar window follows directly.
void C3DInterfaceManager::DoCloseAvatarCreateWindow(bool close, bool scheduleRemoval) {
  m_shown[WAvatarCreate] = false;
  IF3D::CManager::GetInstance()->HideDialog(IFD::IFAvatarCreate);
  if (close) {
    DoCloseInterfaceSlot(9);
    if (scheduleRemoval) PostLater(Vekra::HLE_Int_RemoveResources, kRemoveResourcesDelayMs);
  }
  if (!IsAvatarWindowShown()) Tell(g_hooks.clearInputFlag0);
  if (!m_preview) return;
  if (g_hooks.showPreviewAvatar != nullptr) g_hooks.showPreviewAvatar(false);
  if (!close) return;
  // Told before the reset, so the hook runs while the figure is still held.
  Tell(g_hooks.releasePreviewAvatar);
  m_preview.reset();
}

void C3DInterfaceManager::DoOpenMainOptions() {
  DoOpenInterface(10);
  m_shown[WMainOptions] = true;
  // The result of DoOpenInterface does not tell success for slot 10, so the flag and the
  // definition are tested. Without them there is no check button to set.
  if (m_mainOptions == nullptr || !m_slots[10]) return;
  IF3D::CTrigger* trigger = IF3D::CManager::GetInstance()->FindTrigger(m_mainOptions, L"main_options_checkbutton");
  if (trigger == nullptr || trigger->GetCheckButton() == nullptr) return;
  const bool dontShow = CVekSettings::GetInstance()->GetValue(VS_DontShowMainOptionsOnStart) == 1.0f;
  trigger->SetChecked(dontShow);
}

// Closes the slot, unlike hiding the groups: the dialog is destroyed and its resources are
// cleared.
void C3DInterfaceManager::DoHideMainOptions() {
  m_shown[WMainOptions] = false;
  DoCloseInterfaceGroup(3);
}

void C3DInterfaceManager::DoOpenObjectEditingQuestion() {
  DoOpenInterface(13);
  m_shown[WObjectEditing] = true;
}

void C3DInterfaceManager::DoHideObjectEditingQuestion() {
  m_shown[WObjectEditing] = false;
  DoCloseInterfaceGroup(6);
}

void C3DInterfaceManager::DoShowLoadingProgress() {
  DoOpenInterface(12);
  m_shown[WLoadingProgress] = true;
}

void C3DInterfaceManager::DoHideLoadingProgress() {
  m_shown[WLoadingProgress] = false;
  DoCloseInterfaceGroup(5);
}

// A value of 35 sets the bar to 0.35. The value is passed on without clamping, and a call after
// the window closed has no effect.
void C3DInterfaceManager::SetLoadingProgress(int value) {
  // The bar takes fractions; the layer reports percent.
  if (auto control = m_loadingProgressControl.lock()) control->SetProgress(static_cast<float>(value) / 100.0f);
}

// Runs when the delayed removal event arrives. If an avatar window is shown again by then, it puts
// itself off by another five seconds, because clearing would take the resources from under the
// window.
void C3DInterfaceManager::DoRemoveAvatarResources() {
  if (IsAvatarWindowShown()) {
    PostLater(Vekra::HLE_Int_RemoveResources, kRemoveResourcesDelayMs);
    return;
  }
  InitAvatarDataOnce();
  // The definitions themselves remain; their next opening finds no resources in the holder and
  // fetches them from the cache.
  for (IFD::CInterfaceMgr* definition : {m_avatarCreate, m_avatarSelect})
    if (definition != nullptr && definition->GetRMI() != nullptr) definition->GetRMI()->ClearAll();
}

// ---- avatars ----

void C3DInterfaceManager::SetAvatarVisibility(int alpha) {
  // Without an own avatar nothing is stored either, so m_ownAlpha keeps the last value that was
  // really applied.
  if (!Asked(g_hooks.hasOwnAvatar)) return;
  if (g_hooks.setOwnAvatarAlpha != nullptr) g_hooks.setOwnAvatarAlpha(alpha);
  m_ownAlpha = alpha;
  CGroupChat::GetInstance()->DoUpdateAvatarLabel();
}

// Remembers the value as well as applying it, so that it can be applied again after the list of
// players changes.
void C3DInterfaceManager::SetOthersState(int alpha) {
  if (!Asked(g_hooks.hasOwnAvatar)) return;
  m_othersAlpha = alpha;
  if (g_hooks.setOthersAvatarAlpha != nullptr) g_hooks.setOthersAvatarAlpha(alpha);
}

void C3DInterfaceManager::UpdatePlayersList() {
  CGroupPlayersManager::UpdatePlayersList();
  // Members that joined with the update must follow the current setting too; otherwise a newcomer
  // could be visible while the others are hidden.
  SetOthersState(m_othersAlpha);
}

void C3DInterfaceManager::DoGroupUserChange(std::uint32_t userId) {
  CGroupPlayersManager::DoGroupUserChange(userId);
  SetOthersState(m_othersAlpha);
}

// Called right after the groups dialog is built. Controls are attached first, since the title and
// the cleared players list are meant for the new window.
void C3DInterfaceManager::OnGroupWindowBuilt() {
  CGroupChat* chat = CGroupChat::GetInstance();
  chat->DoAttachControls();
  GetPlayersListView().Attach();
  CString name;
  if (UserInGroup() && g_hooks.groupName != nullptr && g_hooks.groupName(name)) chat->DoSetTitle(name);
  DoClearPlayers();
}

// ---- high-level events ----

void C3DInterfaceManager::DoProcessHLEventListener(Vekra::CHLEvent* event) {
  if (event != nullptr) GetInstance()->DoProcessHLEvent(event);
}

void C3DInterfaceManager::OnHideGroupsRequest() {
  // Such a user is asked about leaving before the window goes; it is hidden only if the user is no
  // longer in a group after that.
  if (Asked(g_hooks.isFollowerOrCatchup)) {
    DispatchNow(Vekra::HLE_Int_ShowLeaveGroupDlg);
    if (!UserInGroup()) DoHideGroups();
    return;
  }
  DoHideGroups();
}

// Turns events into calls of the window and avatar methods. Conditions are read when the event is
// handled, so a posted event acts on the state at its arrival.
void C3DInterfaceManager::DoProcessHLEvent(Vekra::CHLEvent* event) {
  using namespace Vekra;
  switch (event->GetId()) {
    case HLE_StopLoading:
    case HLE_Int_CityLoaded:
      // The splash stays while slot 5 or 6 is open, since both live in the group that would be
      // closed.
      if (!m_slots[5] && !m_slots[6]) DoDestroySplashInterface(false);
      DoHideLoadingProgress();
      PostLater(HLE_Int_RemoveResources, kRemoveResourcesDelayMs);
      break;
    case HLE_RequestCity:
    case HLE_RequestVillage:
      // If slot 6 is open and slot 5 is not, slot 5 opens and thereby replaces it; if slot 6 is
      // closed, the splash is removed instead.
      if (!m_slots[6]) {
        DoDestroySplashInterface(false);
      } else if (!m_slots[5]) {
        DoOpenInterface(5);
      }
      break;
    case HLE_Int_ToggleGroups:
      if (IsGroupsWindowOpen()) {
        OnHideGroupsRequest();
      } else {
        DoShowGroups();
        CGroupChat::GetInstance()->DoUpdateInviteLabel();
      }
      break;
    case HLE_Int_ShowGroupsWnd:
      DoShowGroups();
      // Follows the showing, because the label belongs to the window that may just have been
      // built.
      CGroupChat::GetInstance()->DoUpdateInviteLabel();
      break;
    case HLE_Int_HideGroupsWnd:
      OnHideGroupsRequest();
      break;
    case HLE_Int_ToggleBuddies:
      if (IsBuddiesWindowOpen()) {
        DoHideBuddies();
      } else {
        DoShowBuddies();
      }
      break;
    case HLE_Int_ShowBuddiesWnd: DoShowBuddies(); break;
    case HLE_Int_HideBuddiesWnd: DoHideBuddies(); break;
    case HLE_Int_CloseAvatarSelectWnd: {
      // Without this parameter the window is only hidden and can be shown again without
      // rebuilding. With it, a user who is in no group is also led on to the random join.
      const bool remove = BoolParam(event, L"RemoveFromMemory");
      DoCloseAvatarSelectWindow(remove);
      if (remove && !UserInGroup()) PostLater(HLE_Int_ShowJoinRandom, kRetryWhileAvatarWindowMs);
      break;
    }
    case HLE_Int_CloseAvatarCreateWnd:
      DoCloseAvatarCreateWindow(true, true);
      // Closes the selection window behind the creation window too, and leads a user without a
      // group to the random join.
      if (BoolParam(event, L"CloseAll")) {
        DoCloseAvatarSelectWindow(true);
        if (!UserInGroup()) PostLater(HLE_Int_ShowJoinRandom, kRetryWhileAvatarWindowMs);
        if (g_hooks.setInterfaceViewFlags != nullptr) g_hooks.setInterfaceViewFlags(false);
        Tell(g_hooks.clearFullScreenPicture);
      }
      break;
    case HLE_Int_AvatarHideToggle:
      // An alpha below 1 counts as hidden and becomes 255; anything else becomes 0. A half-visible
      // 128 is therefore hidden first, and shown in full by the next toggle.
      if (UserInGroup()) SetAvatarVisibility(m_ownAlpha < 1 ? 255 : 0);
      break;
    case HLE_Int_AvatarHide:
      if (UserInGroup()) SetAvatarVisibility(0);
      break;
    case HLE_Int_AvatarShow:
      if (UserInGroup()) SetAvatarVisibility(255);
      break;
    case HLE_Int_AvatarHideOthers:
      if (UserInGroup()) SetOthersState(0);
      break;
    case HLE_Int_AvatarShowOthers:
      if (UserInGroup()) SetOthersState(255);
      break;
    case HLE_Int_AvatarRotateRight:
    case HLE_Int_AvatarRotateLeft:
    case HLE_Int_AvatarRotateStop:
      // Passes 1 for right, 0 for left and 2 for stop.
      if (g_hooks.setPreviewRotation != nullptr)
        g_hooks.setPreviewRotation(event->GetId() == HLE_Int_AvatarRotateRight  ? 1
                                   : event->GetId() == HLE_Int_AvatarRotateLeft ? 0
                                                                                : 2);
      break;
    case HLE_Int_AvatarStyleChange: {
      // The result of reading the parameter is not tested, so the variable starts at a defined
      // value.
      std::int32_t sortOrder = 0;
      (void)event->GetParamInt(L"SortOrder", &sortOrder);
      if (g_hooks.changePreviewStyle != nullptr)
        g_hooks.changePreviewStyle(m_avatarCreate, sortOrder, BoolParam(event, L"IsNext"));
      break;
    }
    case HLE_Int_AvatarColorChange: {
      std::int32_t sortOrder = 0;
      std::int32_t palette = 0;
      (void)event->GetParamInt(L"SortOrder", &sortOrder);
      (void)event->GetParamInt(L"PaletteSortOrder", &palette);
      if (g_hooks.changePreviewColor != nullptr) g_hooks.changePreviewColor(m_avatarCreate, sortOrder, palette);
      break;
    }
    case HLE_Int_FadeAvatarIn:
    case HLE_Int_FadeAvatarOut: {
      std::int32_t player = 0;
      float seconds = 0.0f;
      (void)event->GetParamInt(L"PlayerID", &player);
      (void)event->GetParamFloat(L"Time", &seconds);
      const bool in = event->GetId() == HLE_Int_FadeAvatarIn;
      // The group logic's distance fade wins over a fade asked for against it.
      const int fadedIn = g_hooks.memberFadedIn != nullptr ? g_hooks.memberFadedIn(player) : -1;
      // A fade in is dropped when the hook says 0 and a fade out when it says 1. The -1 used
      // without a hook matches neither, so both pass.
      if (fadedIn == (in ? 0 : 1) || g_hooks.fadeAvatar == nullptr) break;
      if (in) {
        // A fade in without a positive time is ignored.
        if (seconds > 0.0f) g_hooks.fadeAvatar(player, seconds, true);
      } else {
        // A fade out without a time still has to happen, so it gets a tiny positive duration and
        // is practically immediate.
        g_hooks.fadeAvatar(player, seconds > 0.0f ? seconds : 0.001f, false);
      }
      break;
    }
    case HLE_Int_PlayAvatarAction:
    case HLE_Int_SetAvatarAttitude: {
      std::int32_t satId = 0;
      CString name;
      (void)event->GetParamInt(L"SatId", &satId);
      (void)event->GetParamString(L"EmoteName", &name);
      if (g_hooks.playAvatarEmote != nullptr)
        g_hooks.playAvatarEmote(satId, name, event->GetId() == HLE_Int_SetAvatarAttitude);
      break;
    }
    case HLE_Int_CitySplashDownloaded:
      // Set before the event is posted, because opening slot 0 or 1 in response requires it.
      m_citySplashDownloaded = true;
      CVekEventMgr::GetInstance()->PostEvent(kCitySplashPageLoaded, false, 0.0f, 0.0f, VEK_LIST_BOTH);
      break;
    case HLE_Int_RemoveResources: DoRemoveAvatarResources(); break;
    case HideMainOptionsWnd: DoHideMainOptions(); break;
    case HideObjectEditingQuestionWnd: DoHideObjectEditingQuestion(); break;
    case ShowMainOptions:
      // Tries again every 100 ms until no avatar window is shown. The quad is tested only then,
      // and without one the request lapses.
      if (IsAvatarWindowShown()) {
        PostLater(ShowMainOptions, kRetryWhileAvatarWindowMs);
      } else if (Asked(g_hooks.hasCurrentQuad)) {
        DoOpenMainOptions();
      }
      break;
    case ShowObjectEditingQuestion:
      // Waits for the avatar windows in the same way, but needs no current quad.
      if (IsAvatarWindowShown()) {
        PostLater(ShowObjectEditingQuestion, kRetryWhileAvatarWindowMs);
      } else {
        DoOpenObjectEditingQuestion();
      }
      break;
    case PickActionForAirportButton:
      // One button with two meanings: main options where there is a current quad, otherwise the
      // way to the airport.
      DispatchNow(Asked(g_hooks.hasCurrentQuad) ? ShowMainOptions : HLE_Int_GotoAirport);
      break;
    case HLE_Int_GroupsHelp: DoShowGroupsHelp(); break;
    case SetChatEditToHaveFocus:
      // A popup menu still open over the chat keeps its edit box disabled: again once it closed.
      if (!CGroupChat::GetInstance()->DoFocusEdit() && PopupMenuOpen())
        PostLater(SetChatEditToHaveFocus, kRetryWhilePopupOpenMs);
      break;
    case ShowLoadingProgress: DoShowLoadingProgress(); break;
    default: break;
  }
}
