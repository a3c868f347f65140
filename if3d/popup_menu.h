// IF3D::CPopupMenu: the popup menu the live interfaces share, with paging (Previous and Next
// buttons) and chains of pull-right submenus, each a further CPopupMenu owned by the menu it opens
// from. The menu's own dialog only covers the items' area and decides when the menu closes; the
// items themselves are definition items (texts, images, a trigger area with two triggers, two
// actions and a link) added to the interface that opened the menu and built by the live manager.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/tmap.h"
#include "if3d/dialog.h"
#include "if3d/util_functions.h"
#include "ifd/items.h"
#include "ifd/params.h"
#include "platform/text/cstring.h"

class C2DFont;

namespace IFD {
class CInterfaceMgr;
}

namespace IF3D {

class CTrigger;
class CTriggerArea;

// The four looks of an item, in the order every id array keeps.
enum PopupLook : int { PopupLookNormal = 0, PopupLookMouseOver = 1, PopupLookClick = 2, PopupLookDisabled = 3 };

// One menu item; also the Next and Previous buttons.
class CPopupMenuItem {
public:
  CPopupMenuItem() = default;
  // Every member; the parameter and the links deeply.
  CPopupMenuItem(const CPopupMenuItem& other);
  CPopupMenuItem& operator=(const CPopupMenuItem&) = delete;

  CString displayText;
  // The name of the link the item fires.
  CString callback;
  // The buttons keep their row here.
  std::uint32_t number = 0;
  std::uint32_t height = 0;
  std::uint32_t templateTexts[4] = {0, 0, 0, 0};
  std::uint32_t templateImages[4] = {0, 0, 0, 0};
  std::uint32_t images[4] = {0, 0, 0, 0};
  std::uint32_t texts[4] = {0, 0, 0, 0};
  std::uint32_t areaId = 0;
  std::uint32_t clickAction = 0;
  std::uint32_t overAction = 0;
  IFD::Param param;
  // The pull-right links copied for the item.
  CTMap<IFD::CLink> links;
};

class CPopupMenu : public C3DInterfaceDialog, public CUtilFunctions {
public:
  static constexpr std::uint32_t kDefaultWidth = 100;
  static constexpr std::uint32_t kDefaultItemHeight = 15;
  static constexpr std::uint32_t kDefaultTextOffset = 4;

  // Hidden until opened.
  CPopupMenu();
  ~CPopupMenu() override;

  void SetViewWindow(HWND view) { m_viewWindow = view; }
  HWND GetViewWindow() const { return m_viewWindow; }

  // Opens the top-level menu for the trigger's "popup_menu" link; with `pullRight`, the submenu
  // its "show_pull_right" link names.
  bool DoShow(std::uint32_t interfaceId, std::uint32_t renderLayer, CTrigger* trigger, bool pullRight);
  // Opens a submenu from the last menu of the chain, one render layer above it.
  bool DoShowPullRight(CTrigger* trigger);
  // Shows the normal look of the page just built; ends the page-being-built state.
  void SetStartVisible();
  // Both cancel a pending close along the chain and rebuild the last menu's page at the next
  // update; always true.
  bool ShowNextPage();
  bool ShowPreviousPage();
  // Closes the menu and its submenus.
  void DoHide();
  // The manager's teardown: render list, font, hook, items and child.
  void Release();

  void DoRemoveMenuItem(std::uint32_t number);
  void DoDisableMenuItem(std::uint32_t number);
  void DoChangeMenuItem(std::uint32_t number, const CString& text, const wchar_t* linkName, const IFD::Param& param);
  // Drops the Next button when the current page no longer needs it.
  void DoCheckNextButton();
  boost::shared_ptr<CPopupMenuItem> GetMenuItem(std::uint32_t number);
  std::uint32_t GetMenuItemCount() const { return m_items.GetCount(); }
  std::uint32_t GetPageIndex() const { return m_pageIndex; }
  std::uint32_t GetPageSize() const { return m_pageSize; }
  std::uint32_t GetInterfaceId() const { return m_interfaceId; }

  // The per-frame update.
  std::int32_t DoUpdate(IDirect3DDevice8* device, float elapsed);
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override {
    DoUpdate(device, elapsed);
    return S_OK;
  }
  bool MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void Show(bool visible) override;
  boost::shared_ptr<C3DInterfaceDialog> GetSharedDialog() { return shared_from_this(); }

  bool IsVisible() const { return m_visible; }
  bool IsPageBeingBuilt() const { return m_pageBeingBuilt; }
  bool IsPageRebuildPending() const { return m_recreatePage; }
  bool IsCloseOnNextUpdate() const { return m_closeOnNextUpdate; }
  bool IsChild() const { return m_isChild; }
  const boost::shared_ptr<CPopupMenu>& GetChild() const { return m_child; }
  boost::shared_ptr<CPopupMenuItem> GetNextButton() const { return m_nextButton; }
  boost::shared_ptr<CPopupMenuItem> GetPrevButton() const { return m_prevButton; }
  // In view pixels.
  const RECT& GetMenuRect() const { return m_menuRect; }
  std::uint32_t GetMenuWidth() const { return m_menuWidth; }
  std::uint32_t GetItemHeight() const { return m_itemHeight; }
  std::uint32_t GetTextLeftOffset() const { return m_textLeftOffset; }
  std::int32_t GetStyle() const { return m_style; }
  std::uint32_t GetRenderLayer() const { return m_renderLayer; }
  const std::uint32_t* GetTemplateTexts() const { return m_templateTexts; }
  const std::uint32_t* GetNextTemplateTexts() const { return m_nextTexts; }

private:
  bool DoShowPullRight(std::uint32_t interfaceId, std::uint32_t renderLayer);
  bool TurnPage(bool forward);
  bool DoShowPopupMenu(std::uint32_t interfaceId, std::uint32_t renderLayer, const boost::shared_ptr<IFD::CLink>& link);
  void DoCreate(std::uint32_t interfaceId, HWND view, std::uint32_t renderLayer, const RECT& rect, CTrigger* trigger);
  void ReadPageSize(const IFD::CLink& link);
  void ReadPageButtonParams(const IFD::CLink& link);
  void DoGetMenuItemsFromParams(const boost::shared_ptr<IFD::CLink>& link, CTrigger* trigger);
  void DoTryAddMenuItemLinks(const IFD::Param& param, CPopupMenuItem& item, CTrigger* trigger);
  void CopyPullRightLinks(CPopupMenuItem& item, CTrigger* trigger);
  bool FindPullRightLink(CTrigger* trigger, std::int32_t id, boost::shared_ptr<IFD::CLink>& out);
  void DoCreateMenuItems(std::uint32_t interfaceId);
  void AddButton(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row, bool next);
  void AddMenuItemControls(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row,
                           CPopupMenuItem& item);
  std::uint32_t DoAddMenuItemText(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row,
                                  const CPopupMenuItem& item, std::uint32_t templateId);
  std::uint32_t DoAddMenuItemImage(IFD::CInterfaceMgr& definition, std::uint32_t interfaceId, std::uint32_t row,
                                   std::uint32_t templateId);
  void DoRemoveMenuItems(bool clear);
  void RemoveMenuItemControls(CPopupMenuItem& item, std::int32_t shift);
  void RecreatePageItems();
  void ShowItemNormalLook(const CPopupMenuItem& item);
  // F and R of the current page: items before it and items from it on.
  void PageSpan(std::uint32_t& before, std::uint32_t& remaining);
  bool InterfaceExists() const;
  void LeaveRenderList();
  void ReleaseFont();

  boost::shared_ptr<CPopupMenu> m_child;
  CTMap<CPopupMenuItem> m_items;
  RECT m_menuRect{0, 0, 0, 0};
  std::int32_t m_ownerX = 0, m_ownerY = 0;
  // Relative to the owner dialog.
  std::int32_t m_menuLeft = 0, m_menuTop = 0;
  boost::shared_ptr<C2DFont> m_font;
  std::uint32_t m_fontId = 0;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_renderLayer = 0;
  std::uint32_t m_menuWidth = 0;
  std::uint32_t m_textLeftOffset = 0;
  std::uint32_t m_itemHeight = 0;
  std::uint32_t m_templateTexts[4] = {0, 0, 0, 0};
  std::uint32_t m_templateImages[4] = {0, 0, 0, 0};
  std::uint32_t m_interfaceId = 0;
  std::int32_t m_style = 1;
  std::uint32_t m_pageSize = 0;
  std::uint32_t m_pageIndex = 0;
  std::uint32_t m_nextTexts[4] = {0, 0, 0, 0};
  std::uint32_t m_nextImages[4] = {0, 0, 0, 0};
  std::uint32_t m_prevTexts[4] = {0, 0, 0, 0};
  std::uint32_t m_prevImages[4] = {0, 0, 0, 0};
  HWND m_viewWindow = nullptr;
  bool m_closeOnNextUpdate = false;
  bool m_ownerControlsFree = true;
  bool m_ignoreNextMouseUp = false;
  bool m_isChild = false;
  bool m_recreatePage = false;
  bool m_pageBeingBuilt = false;
  CTrigger* m_openingTrigger = nullptr;   // outlives the menu
  CTriggerArea* m_openingArea = nullptr;  // the trigger manager owns it
  boost::shared_ptr<CPopupMenuItem> m_nextButton;
  boost::shared_ptr<CPopupMenuItem> m_prevButton;
  CTrigger* m_pullRightTrigger = nullptr;
};

}  // namespace IF3D
