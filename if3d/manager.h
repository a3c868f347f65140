// IF3D::CManager: turns interface definitions into live interfaces and back. A live interface is
// one IF3D::CDefaultDialog plus the items the per-type managers file under the definition's id.
// Five kinds are kept in slots of their own (splash, group chat, buddies, avatar creation, avatar
// selection); generic interfaces are records of an id map. The manager observes every definition
// it built and tears the interface down when the definition goes away. It also owns the one
// popup menu all interfaces share. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/observer.h"
#include "core/singleton.h"
#include "core/tmap.h"
#include "if3d/dialog.h"
#include "if3d/util_functions.h"
#include "platform/base/base.h"

namespace IFD {
class CInterfaceMgr;
}  // namespace IFD

namespace IF3D {

class CEditBox;
class CImage;
class CListBox;
class CPopupMenu;
class CProgressControl;
class CText;
class CTrigger;
class CTriggerArea;

// One generic interface.
struct CInterfaceDialog {
  IFD::CInterfaceMgr* definition = nullptr;  // not owned
  boost::shared_ptr<C3DInterfaceDialog> dialog;
  std::uint32_t recordId = 0;
  std::int32_t renderLayer = 0;
};

class CManager : public CTVekSingleton<CManager>, public Observer, public CUtilFunctions {
public:
  // The dialog rectangle of a definition without a size reaches these absolute coordinates.
  static constexpr std::int32_t kDefaultRight = 1024;
  static constexpr std::int32_t kDefaultBottom = 768;

  CManager();
  // Destroys every live interface and releases the popup menu.
  ~CManager() override;
  CManager(const CManager&) = delete;
  CManager& operator=(const CManager&) = delete;

  // ---- building, updating, destroying ----
  // The record id of a new generic interface; 0 for a null definition. Each call makes a new
  // record, also for a definition that has one already.
  std::uint32_t DoCreate(HWND view, IFD::CInterfaceMgr* definition);
  // A live interface of the kind is destroyed (and the manager detached) first.
  void DoCreateSplash(HWND view, IFD::CInterfaceMgr* definition);
  void DoCreateGroups(HWND view, IFD::CInterfaceMgr* definition);
  void DoCreateBuddies(HWND view, IFD::CInterfaceMgr* definition);
  void DoCreateAvatarSelection(HWND view, IFD::CInterfaceMgr* definition);
  // The id of the kept avatar-creation definition; 0 when none.
  std::uint32_t DoCreateAvatarCreate(HWND view, IFD::CInterfaceMgr* definition);
  // Every kept dialog that exists.
  void SetDialogCallback(IFDialogCallback callback, std::uint32_t userValue);
  // The dialog of one generic record.
  void SetDialogCallback(std::uint32_t recordId, IFDialogCallback callback, std::uint32_t userValue);
  // Kinds 0, 1, 3, 4, 5.
  void DoUpdateByType(int kind);
  bool DoUpdateById(std::uint32_t interfaceId);
  // Each acts only when the kind's definition and dialog both exist.
  void DoDestroySplash(bool detach);
  void DoDestroyGroups(bool detach);
  void DoDestroyBuddies(bool detach);
  void DoDestroyAvatarCreate(bool detach);
  void DoDestroyAvatarSelection(bool detach);
  bool DoDestroy(std::uint32_t recordId, bool detach);
  // Every kept kind with that id, then the first generic record; true when a generic one went.
  bool DoDestroyById(std::uint32_t interfaceId, bool detach);

  // ---- lookups ----
  // Whether a splash page (a loading page of the view) was built from its definition.
  bool HasSplash() const { return m_splash != nullptr; }
  IFD::CInterfaceMgr* GetInterfaceMgr(std::uint32_t interfaceId);
  // Kinds 1, 3, 4, 5; null otherwise (the splash too).
  IFD::CInterfaceMgr* GetInterfaceMgrByType(int kind);
  std::uint32_t GetInterfaceIdByType(int kind);
  bool GetDialog(std::uint32_t interfaceId, boost::shared_ptr<C3DInterfaceDialog>& out);
  // Kinds 0 to 6 (6: any generic interface); `overEditBox` tells whether the control is a text field.
  bool IsMouseOverInterface(int kind, bool* overEditBox);
  // The dialog id of the top-most shown interface the mouse is in; while the popup menu is open,
  // only the interface it belongs to counts.
  bool GetTopDialogId(std::uint32_t& out);
  // Asks the image manager; the interface need not be known here.
  CImage* GetImage(std::uint32_t interfaceId, std::uint32_t imageId);
  CText* GetText(std::uint32_t interfaceId, std::uint32_t textId);
  // Of the kept interface of kinds 1, 3, 4, 5.
  CText* GetTextByType(int kind, std::uint32_t textId);

  // Through the trigger manager; the interface need not be known here.
  CTriggerArea* GetTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId);
  CTriggerArea* GetTriggerAreaByType(int kind, std::uint32_t areaId);
  // The first live trigger of the interface carrying a link of that name; null for a null
  // definition or name.
  CTrigger* FindTrigger(IFD::CInterfaceMgr* definition, const wchar_t* linkName);
  CTrigger* FindTriggerByType(int kind, const wchar_t* linkName);
  // The live text named by the found trigger's ActionText.
  CText* GetTriggerText(IFD::CInterfaceMgr* definition, const wchar_t* linkName);
  CText* GetTriggerTextByType(int kind, const wchar_t* linkName);
  // The child control the found trigger built; empty when none.
  void GetTriggerEditBoxByType(boost::shared_ptr<CEditBox>& out, int kind, const wchar_t* linkName);
  void GetTriggerListViewByType(boost::shared_ptr<CListBox>& out, int kind, const wchar_t* linkName);
  void GetTriggerProgressControl(boost::shared_ptr<CProgressControl>& out, IFD::CInterfaceMgr* definition,
                                 const wchar_t* linkName);
  // The live image (text) of the interface named by the "ImageId" ("TextId") of the first trigger
  // area's link `linkName` carrying `paramName`; `area` gets that trigger area. Null for a null
  // definition or link name. The by-kind forms use the kept definition and default the parameter
  // to "default_image" ("default_text").
  CImage* GetTriggerParamImage(IFD::CInterfaceMgr* definition, const wchar_t* linkName, const wchar_t* paramName,
                               CTriggerArea** area);
  CText* GetTriggerParamText(IFD::CInterfaceMgr* definition, const wchar_t* linkName, const wchar_t* paramName,
                             CTriggerArea** area);
  CImage* GetTriggerParamImageByType(int kind, const wchar_t* linkName, const wchar_t* paramName, CTriggerArea** area);
  CText* GetTriggerParamTextByType(int kind, const wchar_t* linkName, const wchar_t* paramName, CTriggerArea** area);
  // Gives the group chat's "group_chat_edit" box the focus; false without a group chat or box.
  bool FocusGroupChatEdit();
  CTriggerArea* FindTriggerAreaWithParam(std::uint32_t interfaceId, const wchar_t* linkName,
                                         const wchar_t* paramName);

  // ---- edits ----
  // From the kept definition of the kind and from the trigger manager; the latter's result.
  bool RemoveTriggerArea(int kind, std::uint32_t areaId);
  bool RemoveInterfaceTriggerArea(std::uint32_t interfaceId, std::uint32_t areaId, bool fromDefinition);
  // Kinds 0, 1, 3, 4, 5.
  void ShowDialog(int kind);
  void HideDialog(int kind);
  // Every kept dialog but the splash.
  void SetMouseInputEnabled(bool enabled);
  // Opacity alpha / 255.
  void SetDialogAlpha(std::uint32_t interfaceId, int alpha);
  bool DisableDialogControls(std::uint32_t interfaceId);
  bool RestoreDialogControls(std::uint32_t interfaceId);
  void TrackMouseOverDialogs(UINT message, WPARAM wParam, LPARAM lParam);
  // Stored as the image's Show; visible only for 1.
  bool SetImageShow(std::uint32_t interfaceId, std::uint32_t imageId, int show);
  // From the kept definition of the kind and from the image manager; the latter's result.
  bool RemoveImage(int kind, std::uint32_t imageId);
  // `fromDefinition`: the definition with that id loses the item first.
  bool RemoveInterfaceImage(std::uint32_t interfaceId, std::uint32_t imageId, bool fromDefinition);
  bool RemoveInterfaceText(std::uint32_t interfaceId, std::uint32_t textId, bool fromDefinition);
  bool SetTextShow(std::uint32_t interfaceId, std::uint32_t textId, int show);
  // The live action and its running copies go before the definition's item.
  bool RemoveInterfaceAction(std::uint32_t interfaceId, std::uint32_t actionId, bool fromDefinition);
  // No fallback texture is loaded from now on.
  static void DisableDefaultImageTexture();

  // Both act only once the popup menu exists (the first build makes it).
  bool ShowPopupMenu(std::uint32_t interfaceId, std::uint32_t renderLayer, CTrigger* trigger);
  bool ShowPopupPullRight(CTrigger* trigger);
  boost::shared_ptr<CPopupMenu> GetPopupMenu() const { return m_popupMenu; }
  // The render layers of the kinds (generic: before the definition's own "Layer").
  std::int32_t GetGenericLayerBase() const { return m_layerGeneric; }
  CTMap<CInterfaceDialog>& GetDialogs() { return m_dialogs; }

  // ---- the main controller ----
  // Whether the main controller is in its state 6; the main view's click routing tells it each frame.
  void SetControllerInState6(bool inState6) { m_controllerInState6 = inState6; }
  bool IsControllerInState6() const { return m_controllerInState6; }

  // ---- Observer ----
  // A definition being destroyed: its interfaces go, without detaching.
  void OnSubjectDetached(Subject* subject) override;

private:
  struct Kept {
    IFD::CInterfaceMgr** definition;
    boost::shared_ptr<C3DInterfaceDialog>* dialog;
    std::int32_t layer;
    const char* buildName;
  };
  // Kinds 0, 1, 3, 4, 5; false for any other.
  bool KeptByKind(int kind, Kept& out);
  // Kept kinds in the order splash, group chat, buddies, avatar creation, avatar selection.
  std::vector<Kept> KeptInDialogOrder();
  std::vector<boost::shared_ptr<CInterfaceDialog>> Records();
  C3DInterfaceDialog* FindDialog(std::uint32_t interfaceId);
  void BuildKept(int kind, HWND view, IFD::CInterfaceMgr* definition);
  void DestroyKept(int kind, bool detach);

  void DoBuildInterface(HWND view, IFD::CInterfaceMgr* definition, boost::shared_ptr<C3DInterfaceDialog>& dialog,
                        std::int32_t layer);
  void DoCreateDialog(HWND view, IFD::CInterfaceMgr* definition, std::int32_t layer,
                      boost::shared_ptr<C3DInterfaceDialog>& dialog);
  void DoUpdateInterface(IFD::CInterfaceMgr* definition, boost::shared_ptr<C3DInterfaceDialog> dialog,
                         std::int32_t layer);
  void DoDestroyInterface(bool detach, IFD::CInterfaceMgr*& definition, boost::shared_ptr<C3DInterfaceDialog>& dialog);

  IFD::CInterfaceMgr* m_splash = nullptr;
  IFD::CInterfaceMgr* m_groupChat = nullptr;
  IFD::CInterfaceMgr* m_avatarCreate = nullptr;
  IFD::CInterfaceMgr* m_avatarSelection = nullptr;
  IFD::CInterfaceMgr* m_buddies = nullptr;
  std::int32_t m_layerGeneric;
  std::int32_t m_layerSplash;
  std::int32_t m_layerGroupChat;
  std::int32_t m_layerBuddies;
  std::int32_t m_layerAvatarCreate;
  std::int32_t m_layerAvatarSelection;
  boost::shared_ptr<C3DInterfaceDialog> m_splashDialog;
  boost::shared_ptr<C3DInterfaceDialog> m_groupChatDialog;
  boost::shared_ptr<C3DInterfaceDialog> m_avatarCreateDialog;
  boost::shared_ptr<C3DInterfaceDialog> m_avatarSelectionDialog;
  boost::shared_ptr<C3DInterfaceDialog> m_buddiesDialog;
  CTMap<CInterfaceDialog> m_dialogs;
  boost::shared_ptr<CPopupMenu> m_popupMenu;
  bool m_controllerInState6 = false;
};

}  // namespace IF3D
