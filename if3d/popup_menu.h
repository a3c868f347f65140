// IF3D::CPopupMenu: the popup menu the live interfaces share. This is its dialog part with the
// page state the dialog callbacks drive; its items (built into the opening interface from a
// trigger's link) come with the trigger behaviour. User-interface thread only.
#pragma once

#include <cstdint>

#include "if3d/dialog.h"
#include "if3d/util_functions.h"

namespace IF3D {

class CPopupMenu : public C3DInterfaceDialog, public CUtilFunctions {
public:
  // Hidden until opened.
  CPopupMenu();
  ~CPopupMenu() override = default;

  void SetViewWindow(HWND view) { m_viewWindow = view; }
  HWND GetViewWindow() const { return m_viewWindow; }
  // Shows the page just built; ends the page-being-built state.
  void SetStartVisible();
  // Both cancel a pending close and rebuild the page at the next update; always true.
  bool ShowNextPage();
  bool ShowPreviousPage();
  // Closes the menu.
  void DoHide();
  // The manager's teardown.
  void Release();

  std::uint32_t GetInterfaceId() const { return m_interfaceId; }
  std::uint32_t GetPageIndex() const { return m_pageIndex; }
  bool IsVisible() const { return m_visible; }
  bool IsPageBeingBuilt() const { return m_pageBeingBuilt; }
  bool IsPageRebuildPending() const { return m_recreatePage; }

protected:
  HWND m_viewWindow = nullptr;
  std::uint32_t m_interfaceId = 0;
  std::uint32_t m_pageIndex = 0;
  bool m_pageBeingBuilt = false;
  bool m_recreatePage = false;
  bool m_ignoreNextMouseUp = false;
  bool m_closeOnNextUpdate = false;
};

}  // namespace IF3D
