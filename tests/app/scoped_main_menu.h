// Menu 101 loaded and made the main menu for one test (no window); whether an item is enabled.
#pragma once

#include "app/app_resources.h"
#include "app/vek_menu.h"
#include "platform/ui/menu.h"

namespace vektest {

class ScopedMainMenu {
public:
  ScopedMainMenu() {
    RegisterAppResources();
    m_menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME));
    CVekMenu::SetMenuOverride(m_menu);
  }
  ~ScopedMainMenu() {
    CVekMenu::SetMenuOverride(nullptr);
    if (m_menu) ::DestroyMenu(m_menu);
  }
  ScopedMainMenu(const ScopedMainMenu&) = delete;
  ScopedMainMenu& operator=(const ScopedMainMenu&) = delete;

  bool Loaded() const { return m_menu != nullptr; }
  bool Enabled(UINT id) const { return (::GetMenuState(m_menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; }

private:
  HMENU m_menu = nullptr;
};

}  // namespace vektest
