/*
 * Builds, updates, destroys and looks up the in-scene interfaces, each made from an
 * IFD::CInterfaceMgr definition and shown through one C3DInterfaceDialog. Five kinds have fixed
 * member slots, reached through KeptByKind; generic interfaces live as records in m_dialogs. Both
 * routes meet in DoBuildInterface, DoUpdateInterface and DoDestroyInterface, which drive the
 * singleton item managers in a set order. The manager attaches itself to a definition as it
 * builds, so a detaching definition takes its interface down through OnSubjectDetached. Lookups
 * search the slots first, then the records.
 */
#include "if3d/manager.h"

#include <boost/make_shared.hpp>

#include "core/debug_log.h"
#include "if3d/action_manager.h"
#include "if3d/default_dialog.h"
#include "if3d/edit_box.h"
#include "if3d/image_manager.h"
#include "if3d/onload_events.h"
#include "if3d/popup_menu.h"
#include "if3d/strings.h"
#include "if3d/text_manager.h"
#include "if3d/texture_manager.h"
#include "if3d/trigger.h"
#include "if3d/trigger_manager.h"
#include "ifd/interface_mgr.h"

namespace IF3D {

namespace {

// Takes the name of the public build method and a source line number, in that order.
constexpr char kInvalidInput[] = "[IF3D] Warning, invalid Input %s %d";

// Gives null for an empty pointer as well as for a dialog of another class, so callers need one
// check only.
CDefaultDialog* AsDefault(const boost::shared_ptr<C3DInterfaceDialog>& dialog) {
  return dynamic_cast<CDefaultDialog*>(dialog.get());
}

// Write also takes printf-style formats in this code, so the fixed texts passed here contain no
// percent sign.
void Trace(const char* text) { CVekDebugLog::GetInstance()->Write(text); }

}  // namespace

// The layers are offsets from InterfaceLayerBase: splash 0, buddies 700, generic 900, group chat
// 1000, both avatar kinds 6000. DoCreate adds the definition's own Layer to the generic one, so a
// Layer of 50 gives base + 950, still under group chat, while 150 gives base + 1050, above it.
CManager::CManager()
    : m_layerGeneric(static_cast<std::int32_t>(InterfaceLayerBase) + 900),
      m_layerSplash(static_cast<std::int32_t>(InterfaceLayerBase)),
      m_layerGroupChat(static_cast<std::int32_t>(InterfaceLayerBase) + 1000),
      m_layerBuddies(static_cast<std::int32_t>(InterfaceLayerBase) + 700),
      m_layerAvatarCreate(static_cast<std::int32_t>(InterfaceLayerBase) + 6000),
      m_layerAvatarSelection(static_cast<std::int32_t>(InterfaceLayerBase) + 6000) {}

// Detaching with true matters here: a definition can outlive the manager and must not keep it as
// an observer. The popup menu and the item managers go last because DoDestroyInterface still uses
// them for each interface.
CManager::~CManager() {
  DoDestroySplash(true);
  DoDestroyGroups(true);
  DoDestroyBuddies(true);
  DoDestroyAvatarCreate(true);
  DoDestroyAvatarSelection(true);
  // The loop runs over a copy of the list, and the records are shared, so nulling
  // record->definition here also changes the record in m_dialogs. Clear then drops the emptied
  // records.
  for (const auto& record : Records()) DoDestroyInterface(true, record->definition, record->dialog);
  m_dialogs.Clear();
  if (m_popupMenu) {
    m_popupMenu->Release();
    m_popupMenu.reset();
  }
  // A later use starts from empty managers.
  CTextureManager::DestroyInstance();
  CImageManager::DestroyInstance();
  CActionManager::DestroyInstance();
}

// ---- slots ----

bool CManager::KeptByKind(int kind, Kept& out) {
  switch (kind) {
    case 0:
      out = {&m_splash, &m_splashDialog, m_layerSplash, "IF3D::CManager::DoCreateSplash"};
      return true;
    case 1:
      out = {&m_groupChat, &m_groupChatDialog, m_layerGroupChat, "IF3D::CManager::DoCreateGroups"};
      return true;
    case 3:
      out = {&m_avatarCreate, &m_avatarCreateDialog, m_layerAvatarCreate, "IF3D::CManager::DoCreateAvatarCreate"};
      return true;
    case 4:
      out = {&m_avatarSelection, &m_avatarSelectionDialog, m_layerAvatarSelection,
             "IF3D::CManager::DoCreateAvatarSelection"};
      return true;
    case 5:
      out = {&m_buddies, &m_buddiesDialog, m_layerBuddies, "IF3D::CManager::DoCreateBuddies"};
      return true;
    default:
      return false;
  }
}

// Gives the fixed search order splash, group chat, buddies, avatar creation, avatar selection. It
// differs from the numeric order of the kinds, and GetTopDialogId relies on it to settle ties.
// Empty slots are included, so callers test the definition and dialog before use.
std::vector<CManager::Kept> CManager::KeptInDialogOrder() {
  std::vector<Kept> all;
  for (int kind : {0, 1, 5, 3, 4}) {
    Kept kept{};
    KeptByKind(kind, kept);
    all.push_back(kept);
  }
  return all;
}

// The vector holds shared pointers: a record stays alive for the caller's loop even after
// m_dialogs.Remove, and changes to its fields are seen by both sides.
std::vector<boost::shared_ptr<CInterfaceDialog>> CManager::Records() {
  // A copy: destroying an interface may reach back into the map.
  std::vector<boost::shared_ptr<CInterfaceDialog>> all;
  boost::shared_ptr<CInterfaceDialog> record;
  for (bool more = m_dialogs.GetFirstShared(record); more; more = m_dialogs.GetNextShared(record))
    all.push_back(record);
  return all;
}

// The returned pointer does not own the dialog. It relies on the slot or record that still holds
// it, so it is for immediate use and must not be kept across a destroy.
C3DInterfaceDialog* CManager::FindDialog(std::uint32_t interfaceId) {
  boost::shared_ptr<C3DInterfaceDialog> dialog;
  return GetDialog(interfaceId, dialog) ? dialog.get() : nullptr;
}

// ---- building ----

void CManager::BuildKept(int kind, HWND view, IFD::CInterfaceMgr* definition) {
  Kept kept{};
  if (!KeptByKind(kind, kept)) return;
  if (definition == nullptr) {
    CVekDebugLog::GetInstance()->Write(kInvalidInput, kept.buildName, __LINE__);
    return;
  }
  // The old interface goes first, detached from its definition. This also works when the same
  // definition is passed again, since DoBuildInterface attaches anew. The slot can only be filled
  // after this call, because DoDestroyInterface nulls it.
  if (*kept.definition != nullptr && *kept.dialog) DoDestroyInterface(true, *kept.definition, *kept.dialog);
  *kept.definition = definition;
  DoBuildInterface(view, definition, *kept.dialog, kept.layer);
}

void CManager::DoCreateSplash(HWND view, IFD::CInterfaceMgr* definition) { BuildKept(0, view, definition); }
void CManager::DoCreateGroups(HWND view, IFD::CInterfaceMgr* definition) { BuildKept(1, view, definition); }
void CManager::DoCreateBuddies(HWND view, IFD::CInterfaceMgr* definition) { BuildKept(5, view, definition); }
void CManager::DoCreateAvatarSelection(HWND view, IFD::CInterfaceMgr* definition) { BuildKept(4, view, definition); }

// Returns the interface id of the definition in the slot, unlike DoCreate, which returns a record
// id. After a null definition the slot is unchanged, so the id of an earlier interface can come
// back.
std::uint32_t CManager::DoCreateAvatarCreate(HWND view, IFD::CInterfaceMgr* definition) {
  BuildKept(3, view, definition);
  return m_avatarCreate ? m_avatarCreate->GetId() : 0;
}

// The result is the key of the record in m_dialogs, for DoDestroy and the SetDialogCallback
// overload that takes a record id. It is not the interface id that GetDialog, DoUpdateById and
// DoDestroyById expect. 0 means that nothing was created.
std::uint32_t CManager::DoCreate(HWND view, IFD::CInterfaceMgr* definition) {
  if (definition == nullptr) {
    CVekDebugLog::GetInstance()->Write(kInvalidInput, "IF3D::CManager::DoCreate", __LINE__);
    return 0;
  }
  Trace("[IF3D] Create generic interface dialog.");
  CInterfaceDialog* record = nullptr;
  const std::uint32_t id = m_dialogs.CreateNew(record);
  if (id == 0 || record == nullptr) return 0;
  // The record is filled before the build so that a lookup by interface id made during it, for
  // instance by an on-load event, already finds the definition. DoDestroyById later reads recordId
  // to remove the record from the map.
  record->renderLayer = m_layerGeneric + definition->Layer;
  record->definition = definition;
  record->recordId = id;
  DoBuildInterface(view, definition, record->dialog, record->renderLayer);
  return id;
}

// dialog is a reference to the slot or record field. DoCreateDialog fills it first, because the
// image, text and trigger managers are handed the dialog they build into.
void CManager::DoBuildInterface(HWND view, IFD::CInterfaceMgr* definition,
                                boost::shared_ptr<C3DInterfaceDialog>& dialog, std::int32_t layer) {
  if (definition == nullptr) return;
  definition->Attach(this);
  DoCreateDialog(view, definition, layer, dialog);
  // The item managers come in this order: textures before the images that use them, actions
  // before the trigger areas that start them, on-load events once every item exists.
  Trace("[IF3D] Manager - Create Textures");
  CTextureManager::GetInstance()->LoadInterfaceTextures(definition);
  Trace("[IF3D] Manager - Create Actions");
  CActionManager::GetInstance()->CreateActions(definition);
  Trace("[IF3D] Manager - Create Images");
  CImageManager::GetInstance()->DoCreateImages(definition, dialog.get(), static_cast<std::uint32_t>(layer));
  Trace("[IF3D] Manager - Create Texts");
  CTextManager::GetInstance()->DoCreateTexts(definition, dialog.get(), static_cast<std::uint32_t>(layer));
  Trace("[IF3D] Manager - Create TriggerAreas");
  CTriggerManager::GetInstance()->DoCreateTriggers(definition, dialog.get());
  Trace("[IF3D] Manager - Call All OnLoadEvents");
  COnLoadEventManager::GetInstance()->Run(definition);
  // One popup menu serves all interfaces. It is made at the end of the first build and keeps that
  // build's view window; later builds do not change it. Until then ShowPopupMenu and
  // ShowPopupPullRight return false.
  if (!m_popupMenu) {
    m_popupMenu = boost::make_shared<CPopupMenu>();
    m_popupMenu->SetViewWindow(view);
  }
}

void CManager::DoCreateDialog(HWND view, IFD::CInterfaceMgr* definition, std::int32_t layer,
                              boost::shared_ptr<C3DInterfaceDialog>& dialog) {
  dialog.reset();
  // A width or height of 0 selects the default right or bottom edge instead of an empty rectangle.
  // With PosX 100, a Width of 300 gives a right edge of 400, while a Width of 0 gives
  // kDefaultRight whatever PosX is.
  const RECT dialogRect{definition->PosX, definition->PosY,
                        definition->Width != 0 ? definition->PosX + definition->Width : kDefaultRight,
                        definition->Height != 0 ? definition->PosY + definition->Height : kDefaultBottom};
  // The drag rectangle has no such default: a DragWidth or DragHeight of 0 leaves it empty.
  const RECT dragRect{definition->DragPosX, definition->DragPosY, definition->DragPosX + definition->DragWidth,
                      definition->DragPosY + definition->DragHeight};
  auto created = boost::make_shared<CDefaultDialog>();
  // The dialog is stored before Create runs, so a lookup made from inside Create can already find
  // it.
  dialog = created;
  created->Create(view, static_cast<std::uint32_t>(layer), dialogRect, dragRect, definition->MinPosX,
                  definition->MaxPosX, definition->MinPosY, definition->MaxPosY);
}

// Reaches the fixed kinds only; each dialog gets its own copy of the callback. Generic interfaces
// are set one at a time through the overload below.
void CManager::SetDialogCallback(IFDialogCallback callback, std::uint32_t userValue) {
  for (const Kept& kept : KeptInDialogOrder())
    if (*kept.dialog) (*kept.dialog)->SetCallback(callback, userValue);
}

// An unknown record id, or a record without a dialog, is ignored silently.
void CManager::SetDialogCallback(std::uint32_t recordId, IFDialogCallback callback, std::uint32_t userValue) {
  boost::shared_ptr<CInterfaceDialog> record;
  if (m_dialogs.GetShared(recordId, record) && record->dialog)
    record->dialog->SetCallback(std::move(callback), userValue);
}

// ---- updating ----

void CManager::DoUpdateByType(int kind) {
  Kept kept{};
  if (!KeptByKind(kind, kept) || *kept.definition == nullptr) return;
  DoUpdateInterface(*kept.definition, *kept.dialog, kept.layer);
}

// Stops at the first definition with this id, slots before records, and returns false only when
// none has it.
bool CManager::DoUpdateById(std::uint32_t interfaceId) {
  for (const Kept& kept : KeptInDialogOrder()) {
    if (*kept.definition != nullptr && (*kept.definition)->GetId() == interfaceId) {
      DoUpdateInterface(*kept.definition, *kept.dialog, kept.layer);
      return true;
    }
  }
  for (const auto& record : Records()) {
    if (record->definition != nullptr && record->definition->GetId() == interfaceId) {
      DoUpdateInterface(record->definition, record->dialog, record->renderLayer);
      return true;
    }
  }
  return false;
}

// dialog is taken by value, so this call holds its own reference and the dialog survives even if
// its slot is reset during the update.
void CManager::DoUpdateInterface(IFD::CInterfaceMgr* definition, boost::shared_ptr<C3DInterfaceDialog> dialog,
                                 std::int32_t layer) {
  // Images, trigger areas, texts, actions: the dialog, textures and on-load events stay.
  Trace("[IF3D] Manager - Update Images");
  CImageManager::GetInstance()->DoUpdateImages(definition, dialog.get(), static_cast<std::uint32_t>(layer));
  Trace("[IF3D] Manager - Update TriggerAreas");
  CTriggerManager::GetInstance()->DoUpdateTriggers(definition, dialog.get());
  Trace("[IF3D] Manager - Update Text");
  CTextManager::GetInstance()->DoUpdateTexts(definition, dialog.get(), static_cast<std::uint32_t>(layer));
  Trace("[IF3D] Manager - Update Actions");
  CActionManager::GetInstance()->UpdateActions(definition);
}

// ---- destroying ----

void CManager::DoDestroyInterface(bool detach, IFD::CInterfaceMgr*& definition,
                                  boost::shared_ptr<C3DInterfaceDialog>& dialog) {
  if (definition == nullptr) return;
  // The items of the interface go before its dialog: on-load events, images, texts, trigger
  // areas, actions, textures. The id is never 0 here, which would mean every interface.
  const std::uint32_t id = definition->GetId();
  // An open menu points at this interface's triggers: it closes while they still exist.
  if (m_popupMenu && m_popupMenu->GetInterfaceId() == id) m_popupMenu->DoHide();
  COnLoadEventManager::GetInstance()->RemoveForInterface(id);
  CImageManager::GetInstance()->RemoveImages(id);
  CTextManager::GetInstance()->RemoveTexts(id);
  CTriggerManager::GetInstance()->RemoveTriggerAreas(id);
  CActionManager::GetInstance()->RemoveActions(id);
  CTextureManager::GetInstance()->RemoveAllTextures(id);
  // Destroy is called explicitly because reset only drops this reference; another holder could
  // keep the object alive after it.
  if (CDefaultDialog* defaultDialog = AsDefault(dialog)) defaultDialog->Destroy();
  dialog.reset();
  if (detach) definition->Detach(this);
  definition = nullptr;
}

// Does nothing unless the slot has both a definition and a dialog.
void CManager::DestroyKept(int kind, bool detach) {
  Kept kept{};
  if (!KeptByKind(kind, kept) || *kept.definition == nullptr || !*kept.dialog) return;
  DoDestroyInterface(detach, *kept.definition, *kept.dialog);
}

void CManager::DoDestroySplash(bool detach) { DestroyKept(0, detach); }
void CManager::DoDestroyGroups(bool detach) { DestroyKept(1, detach); }
void CManager::DoDestroyBuddies(bool detach) { DestroyKept(5, detach); }
void CManager::DoDestroyAvatarCreate(bool detach) { DestroyKept(3, detach); }
void CManager::DoDestroyAvatarSelection(bool detach) { DestroyKept(4, detach); }

// Takes the record id from DoCreate. The local shared pointer keeps the record valid while its
// fields are cleared and its map entry is removed.
bool CManager::DoDestroy(std::uint32_t recordId, bool detach) {
  boost::shared_ptr<CInterfaceDialog> record;
  if (!m_dialogs.GetShared(recordId, record)) return false;
  DoDestroyInterface(detach, record->definition, record->dialog);
  m_dialogs.Remove(recordId);
  return true;
}

bool CManager::DoDestroyById(std::uint32_t interfaceId, bool detach) {
  for (const Kept& kept : KeptInDialogOrder()) {
    if (*kept.definition != nullptr && *kept.dialog && (*kept.definition)->GetId() == interfaceId)
      DoDestroyInterface(detach, *kept.definition, *kept.dialog);
  }
  // Only the first matching record is destroyed, and its map entry goes with it, whereas a fixed
  // slot is merely emptied and can be built again.
  for (const auto& record : Records()) {
    if (record->definition == nullptr || record->definition->GetId() != interfaceId) continue;
    const std::uint32_t recordId = record->recordId;
    DoDestroyInterface(detach, record->definition, record->dialog);
    m_dialogs.Remove(recordId);
    return true;
  }
  return false;
}

// Passes false so that DoDestroyInterface does not call Detach on a subject that is already
// detaching. Subjects that are not interface definitions are ignored.
void CManager::OnSubjectDetached(Subject* subject) {
  auto* definition = dynamic_cast<IFD::CInterfaceMgr*>(subject);
  if (definition != nullptr) DoDestroyById(definition->GetId(), false);
}

// ---- lookups ----

IFD::CInterfaceMgr* CManager::GetInterfaceMgr(std::uint32_t interfaceId) {
  for (IFD::CInterfaceMgr* definition : {m_splash, m_groupChat, m_avatarCreate, m_avatarSelection, m_buddies})
    if (definition != nullptr && definition->GetId() == interfaceId) return definition;
  for (const auto& record : Records())
    if (record->definition != nullptr && record->definition->GetId() == interfaceId) return record->definition;
  return nullptr;
}

// Refuses kind 0, so the ByType lookups and edits built on it find nothing for the splash
// interface. An empty slot gives null as well.
IFD::CInterfaceMgr* CManager::GetInterfaceMgrByType(int kind) {
  Kept kept{};
  if (kind == 0 || !KeptByKind(kind, kept)) return nullptr;
  return *kept.definition;
}

std::uint32_t CManager::GetInterfaceIdByType(int kind) {
  IFD::CInterfaceMgr* definition = GetInterfaceMgrByType(kind);
  return definition != nullptr ? definition->GetId() : 0;
}

// Needs a dialog as well as a matching id: a definition whose dialog is not there is passed over
// and the search goes on. out is written only on success.
bool CManager::GetDialog(std::uint32_t interfaceId, boost::shared_ptr<C3DInterfaceDialog>& out) {
  for (const Kept& kept : KeptInDialogOrder()) {
    if (*kept.definition != nullptr && (*kept.definition)->GetId() == interfaceId && *kept.dialog) {
      out = *kept.dialog;
      return true;
    }
  }
  for (const auto& record : Records()) {
    if (record->definition != nullptr && record->definition->GetId() == interfaceId && record->dialog) {
      out = record->dialog;
      return true;
    }
  }
  return false;
}

// Kind 6 asks the generic records in turn and stops at the first hit; other kinds ask their one
// dialog. overEditBox is only passed on, so with no dialog to ask it is not written.
bool CManager::IsMouseOverInterface(int kind, bool* overEditBox) {
  if (kind == 6) {
    for (const auto& record : Records())
      if (record->dialog && record->dialog->IsMouseOverControl(overEditBox)) return true;
    return false;
  }
  Kept kept{};
  if (!KeptByKind(kind, kept) || !*kept.dialog) return false;
  return (*kept.dialog)->IsMouseOverControl(overEditBox);
}

// Yields a dialog id, not an interface id. A visible popup menu decides alone: the answer is the
// dialog of the interface that opened it, and if that cannot be found the result is false, without
// trying the dialogs under the mouse.
bool CManager::GetTopDialogId(std::uint32_t& out) {
  if (m_popupMenu && m_popupMenu->IsVisible()) {
    boost::shared_ptr<C3DInterfaceDialog> dialog;
    if (!GetDialog(m_popupMenu->GetInterfaceId(), dialog)) return false;
    CDefaultDialog* owner = AsDefault(dialog);
    if (owner == nullptr) return false;
    out = owner->GetDialogId();
    return true;
  }
  CDefaultDialog* winner = nullptr;
  const auto consider = [&winner](const boost::shared_ptr<C3DInterfaceDialog>& dialog) {
    CDefaultDialog* candidate = AsDefault(dialog);
    // A hidden dialog consumes no message, so it must not keep the mouse from those below it.
    if (candidate == nullptr || !candidate->m_mouseInside || !candidate->m_visible) return;
    // Strictly higher: among equal layers the first in the order wins.
    if (winner == nullptr || candidate->GetRenderLayer() > winner->GetRenderLayer()) winner = candidate;
  };
  // Example: with the mouse inside visible dialogs at base + 1000 and base + 905, the first wins.
  // Avatar creation and selection are both built at base + 6000, so between them creation wins,
  // being visited earlier.
  for (const Kept& kept : KeptInDialogOrder()) consider(*kept.dialog);
  for (const auto& record : Records()) consider(record->dialog);
  if (winner == nullptr) return false;
  out = winner->GetDialogId();
  return true;
}

CImage* CManager::GetImage(std::uint32_t interfaceId, std::uint32_t imageId) {
  return CImageManager::GetInstance()->GetImage(interfaceId, imageId);
}

CText* CManager::GetText(std::uint32_t interfaceId, std::uint32_t textId) {
  return CTextManager::GetInstance()->GetText(interfaceId, textId);
}

CText* CManager::GetTextByType(int kind, std::uint32_t textId) {
  IFD::CInterfaceMgr* definition = GetInterfaceMgrByType(kind);
  return definition != nullptr ? GetText(definition->GetId(), textId) : nullptr;
}

CTriggerArea* CManager::GetTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId) {
  return CTriggerManager::GetInstance()->GetTriggerArea(interfaceId, areaId);
}

CTriggerArea* CManager::GetTriggerAreaByType(int kind, std::uint32_t areaId) {
  IFD::CInterfaceMgr* definition = GetInterfaceMgrByType(kind);
  return definition != nullptr ? GetTriggerArea(definition->GetId(), areaId) : nullptr;
}

// A null definition or link name gives null, which lets the ByType methods pass on an empty slot
// unchecked.
CTrigger* CManager::FindTrigger(IFD::CInterfaceMgr* definition, const wchar_t* linkName) {
  CTrigger* trigger = nullptr;
  if (definition == nullptr || linkName == nullptr ||
      !CTriggerManager::GetInstance()->FindTriggerByLinkName(definition->GetId(), linkName, trigger))
    return nullptr;
  return trigger;
}

CTrigger* CManager::FindTriggerByType(int kind, const wchar_t* linkName) {
  return FindTrigger(GetInterfaceMgrByType(kind), linkName);
}

CText* CManager::GetTriggerText(IFD::CInterfaceMgr* definition, const wchar_t* linkName) {
  CTrigger* trigger = FindTrigger(definition, linkName);
  if (trigger == nullptr) return nullptr;
  // A trigger was found, so definition cannot be null here: FindTrigger has already turned that
  // case away.
  return GetText(definition->GetId(), static_cast<std::uint32_t>(trigger->GetDefinition().ActionText));
}

CText* CManager::GetTriggerTextByType(int kind, const wchar_t* linkName) {
  return GetTriggerText(GetInterfaceMgrByType(kind), linkName);
}

// out is overwritten in every case, so a failed lookup leaves it empty instead of holding an
// earlier box. The list view and progress variants do the same.
void CManager::GetTriggerEditBoxByType(boost::shared_ptr<CEditBox>& out, int kind, const wchar_t* linkName) {
  CTrigger* trigger = FindTriggerByType(kind, linkName);
  out = trigger != nullptr ? trigger->GetEditBox() : boost::shared_ptr<CEditBox>();
}

void CManager::GetTriggerListViewByType(boost::shared_ptr<CListBox>& out, int kind, const wchar_t* linkName) {
  CTrigger* trigger = FindTriggerByType(kind, linkName);
  out = trigger != nullptr ? trigger->GetListBox() : boost::shared_ptr<CListBox>();
}

void CManager::GetTriggerProgressControl(boost::shared_ptr<CProgressControl>& out, IFD::CInterfaceMgr* definition,
                                         const wchar_t* linkName) {
  CTrigger* trigger = FindTrigger(definition, linkName);
  out = trigger != nullptr ? trigger->GetProgressControl() : boost::shared_ptr<CProgressControl>();
}

CTriggerArea* CManager::FindTriggerAreaWithParam(std::uint32_t interfaceId, const wchar_t* linkName,
                                                 const wchar_t* paramName) {
  // The parameter is only proof that the area has it; its value is dropped.
  IFD::Param param;
  CTriggerArea* area = nullptr;
  if (!CTriggerManager::GetInstance()->FindLinkParam(interfaceId, linkName, paramName, param, &area)) return nullptr;
  return area;
}

namespace {

// The parameter of a trigger link of the interface, and the trigger area that holds it.
bool ManagerTriggerParam(IFD::CInterfaceMgr* definition, const wchar_t* linkName, const wchar_t* paramName,
                         IFD::Param& param, CTriggerArea** area) {
  if (definition == nullptr || linkName == nullptr) return false;
  CTriggerArea* found = nullptr;
  if (!CTriggerManager::GetInstance()->FindLinkParam(definition->GetId(), linkName, paramName, param, &found))
    return false;
  // area is optional and is written only when the parameter exists, so a caller should initialise
  // its pointer.
  if (area != nullptr) *area = found;
  return true;
}

}  // namespace

CImage* CManager::GetTriggerParamImage(IFD::CInterfaceMgr* definition, const wchar_t* linkName,
                                       const wchar_t* paramName, CTriggerArea** area) {
  IFD::Param param;
  // A parameter that exists but names no image gives null although area has been set, so area
  // alone does not show that an image was found. GetTriggerParamText behaves the same way.
  if (!ManagerTriggerParam(definition, linkName, paramName, param, area) || !param.ImageIdSet) return nullptr;
  return GetImage(definition->GetId(), static_cast<std::uint32_t>(param.ImageId));
}

CText* CManager::GetTriggerParamText(IFD::CInterfaceMgr* definition, const wchar_t* linkName,
                                     const wchar_t* paramName, CTriggerArea** area) {
  IFD::Param param;
  if (!ManagerTriggerParam(definition, linkName, paramName, param, area) || !param.TextIdSet) return nullptr;
  return GetText(definition->GetId(), static_cast<std::uint32_t>(param.TextId));
}

// A null paramName stands for "default_image" here and for "default_text" in the text variant; the
// versions taking a definition apply no such default.
CImage* CManager::GetTriggerParamImageByType(int kind, const wchar_t* linkName, const wchar_t* paramName,
                                             CTriggerArea** area) {
  return GetTriggerParamImage(GetInterfaceMgrByType(kind), linkName,
                              paramName != nullptr ? paramName : L"default_image", area);
}

CText* CManager::GetTriggerParamTextByType(int kind, const wchar_t* linkName, const wchar_t* paramName,
                                           CTriggerArea** area) {
  return GetTriggerParamText(GetInterfaceMgrByType(kind), linkName, paramName != nullptr ? paramName : L"default_text",
                             area);
}

bool CManager::FocusGroupChatEdit() {
  if (m_groupChat == nullptr || !m_groupChatDialog) return false;
  // The string is held in a local because GetString only lends its buffer for the lookup below.
  const CString name = CStrings::GetInstance()->GetLinkString(2);
  boost::shared_ptr<CEditBox> box;
  GetTriggerEditBoxByType(box, 1, name.GetString());
  if (!box || box->GetControl() == nullptr) return false;
  return C3DInterfaceDialog::SetFocusControl(box->GetControl());
}

// ---- edits ----

bool CManager::RemoveTriggerArea(int kind, std::uint32_t areaId) {
  IFD::CInterfaceMgr* definition = GetInterfaceMgrByType(kind);
  if (definition == nullptr) return false;
  // The live area first: it points at the definition's item.
  const bool removed = CTriggerManager::GetInstance()->RemoveTriggerArea(definition->GetId(), areaId);
  definition->RemoveTriggerArea(areaId);
  // The result reports the live area only, not whether the definition had the item.
  return removed;
}

// With fromDefinition false only the live area goes; this method then leaves the definition's item
// in place, where a later build from that definition can read it.
bool CManager::RemoveInterfaceTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId, bool fromDefinition) {
  const bool removed = CTriggerManager::GetInstance()->RemoveTriggerArea(interfaceId, areaId);
  if (fromDefinition) {
    if (IFD::CInterfaceMgr* definition = GetInterfaceMgr(interfaceId)) definition->RemoveTriggerArea(areaId);
  }
  return removed;
}

bool CManager::SetTextShow(std::uint32_t interfaceId, std::uint32_t textId, int show) {
  return CTextManager::GetInstance()->SetTextShow(interfaceId, textId, show);
}

bool CManager::RemoveInterfaceText(std::uint32_t interfaceId, std::uint32_t textId, bool fromDefinition) {
  if (fromDefinition) {
    if (IFD::CInterfaceMgr* definition = GetInterfaceMgr(interfaceId)) definition->RemoveText(textId);
  }
  return CTextManager::GetInstance()->RemoveText(interfaceId, textId);
}

bool CManager::SetImageShow(std::uint32_t interfaceId, std::uint32_t imageId, int show) {
  return CImageManager::GetInstance()->SetImageShow(interfaceId, imageId, show);
}

bool CManager::RemoveImage(int kind, std::uint32_t imageId) {
  IFD::CInterfaceMgr* definition = GetInterfaceMgrByType(kind);
  if (definition == nullptr) return false;
  definition->RemoveImage(imageId);
  return CImageManager::GetInstance()->RemoveImage(definition->GetId(), imageId);
}

// The definition is found by interface id, in slots and records alike, so this works for generic
// interfaces, which RemoveImage by kind cannot reach.
bool CManager::RemoveInterfaceImage(std::uint32_t interfaceId, std::uint32_t imageId, bool fromDefinition) {
  if (fromDefinition) {
    if (IFD::CInterfaceMgr* definition = GetInterfaceMgr(interfaceId)) definition->RemoveImage(imageId);
  }
  return CImageManager::GetInstance()->RemoveImage(interfaceId, imageId);
}

bool CManager::RemoveInterfaceAction(std::uint32_t interfaceId, std::uint32_t actionId, bool fromDefinition) {
  // The live action first: its running copies still read the definition's item.
  const bool removed = CActionManager::GetInstance()->RemoveAction(interfaceId, actionId);
  if (fromDefinition) {
    if (IFD::CInterfaceMgr* definition = GetInterfaceMgr(interfaceId)) definition->RemoveAction(actionId);
  }
  return removed;
}

void CManager::DisableDefaultImageTexture() { CImageManager::GetInstance()->SetFallbackEnabled(false); }

void CManager::ShowDialog(int kind) {
  Kept kept{};
  if (KeptByKind(kind, kept) && *kept.dialog) (*kept.dialog)->Show(true);
}

void CManager::HideDialog(int kind) {
  Kept kept{};
  if (KeptByKind(kind, kept) && *kept.dialog) (*kept.dialog)->Show(false);
}

// Covers four of the five fixed dialogs. The splash dialog and the generic records keep their
// setting, and a dialog built later is not affected by an earlier call.
void CManager::SetMouseInputEnabled(bool enabled) {
  for (const auto* dialog : {&m_groupChatDialog, &m_buddiesDialog, &m_avatarCreateDialog, &m_avatarSelectionDialog})
    if (*dialog) (*dialog)->m_mouseInput = enabled;
}

void CManager::SetDialogAlpha(std::uint32_t interfaceId, int alpha) {
  if (C3DInterfaceDialog* dialog = FindDialog(interfaceId)) dialog->SetOpacity(alpha);
}

// Pairs with RestoreDialogControls. Both return false only when no dialog is found for the
// interface id.
bool CManager::DisableDialogControls(std::uint32_t interfaceId) {
  C3DInterfaceDialog* dialog = FindDialog(interfaceId);
  if (dialog == nullptr) return false;
  dialog->SetControlsEnabled(false);
  return true;
}

bool CManager::RestoreDialogControls(std::uint32_t interfaceId) {
  C3DInterfaceDialog* dialog = FindDialog(interfaceId);
  if (dialog == nullptr) return false;
  dialog->RestoreControlsEnabled();
  return true;
}

// Every existing dialog gets the message, not just the topmost, so one that the mouse has left is
// told as well. The popup menu gets it only while visible.
void CManager::TrackMouseOverDialogs(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_popupMenu && m_popupMenu->IsVisible()) m_popupMenu->TrackMouseInside(message, wParam, lParam);
  for (const Kept& kept : KeptInDialogOrder())
    if (*kept.dialog) (*kept.dialog)->TrackMouseInside(message, wParam, lParam);
  for (const auto& record : Records())
    if (record->dialog) record->dialog->TrackMouseInside(message, wParam, lParam);
}

// ---- popup menu ----

bool CManager::ShowPopupMenu(std::uint32_t interfaceId, std::uint32_t renderLayer, CTrigger* trigger) {
  return m_popupMenu && m_popupMenu->DoShow(interfaceId, renderLayer, trigger, false);
}

bool CManager::ShowPopupPullRight(CTrigger* trigger) {
  return m_popupMenu && m_popupMenu->DoShowPullRight(trigger);
}

}  // namespace IF3D
