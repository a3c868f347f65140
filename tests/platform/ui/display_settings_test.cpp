/*
 * Checks the Win32 display-mode calls against a display configuration that each test installs with
 * a ScopedDisplayConfig. One test reads the listed modes back by index; the other takes a single
 * desktop through trying, applying, storing and restoring a mode. The steps of that second test
 * depend on their order, because the mode restored at the end is the one an earlier step stored.
 */
#include "platform/ui/display_settings.h"

#include <gtest/gtest.h>

#include "platform/d3d8/config.h"

namespace {

// The 800x600 desktop is absent from the mode list, so a query for the current mode cannot be
// answered from the list. At 32 bits only 75 Hz is listed, while 16 bits has 60 and 85 Hz.
plat::d3d8::DisplayConfig TwoDepths() {
  plat::d3d8::DisplayConfig config;
  config.desktop = {800, 600, 60, D3DFMT_X8R8G8B8};
  config.modes = {{1024, 768, 60, D3DFMT_R5G6B5}, {1024, 768, 85, D3DFMT_R5G6B5}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
  return config;
}

TEST(DisplaySettings, Enumeration) {
  plat::d3d8::ScopedDisplayConfig scoped(TwoDepths());
  struct Case {
    DWORD index;
    DWORD width, height, bits, refresh;
  } cases[] = {{0, 1024, 768, 16, 60}, {1, 1024, 768, 16, 85}, {2, 1024, 768, 32, 75},
               {ENUM_CURRENT_SETTINGS, 800, 600, 32, 60}};
  for (const Case& c : cases) {
    DEVMODEW mode;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, c.index, &mode)) << c.index;
    EXPECT_EQ(mode.dmPelsWidth, c.width);
    EXPECT_EQ(mode.dmPelsHeight, c.height);
    EXPECT_EQ(mode.dmBitsPerPel, c.bits);
    EXPECT_EQ(mode.dmDisplayFrequency, c.refresh);
    // Masking with the three flags lets the call set further dmFields bits without failing the
    // test.
    EXPECT_EQ(mode.dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL), DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL);
  }
  DEVMODEW mode;
  // Three modes are listed, so index 3 is the first past the end; a caller's enumeration loop
  // stops on this FALSE.
  EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 3, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", 0, &mode));
  EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 0, nullptr));
}

TEST(DisplaySettings, ChangesMoveTheDesktop) {
  plat::d3d8::ScopedDisplayConfig scoped(TwoDepths());
  DEVMODEW wanted;
  wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  wanted.dmPelsWidth = 1024;
  wanted.dmPelsHeight = 768;
  wanted.dmBitsPerPel = 16;
  wanted.dmDisplayFrequency = 85;

  EXPECT_EQ(ChangeDisplaySettingsW(&wanted, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(plat::d3d8::GetDisplayConfig().desktop.Width, 800u) << "a test changes nothing";

  EXPECT_EQ(ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  D3DDISPLAYMODE now = plat::d3d8::GetDisplayConfig().desktop;
  EXPECT_EQ(now.Width, 1024u);
  EXPECT_EQ(now.RefreshRate, 85u);
  EXPECT_EQ(now.Format, D3DFMT_R5G6B5);

  // Without a refresh rate the first listed one serves; an unlisted mode is refused.
  wanted.dmDisplayFrequency = 0;
  wanted.dmBitsPerPel = 32;
  // With the rate at 0, 1024x768 at 32 bits matches just the 75 Hz entry. CDS_UPDATEREGISTRY both
  // moves the desktop and stores this mode.
  EXPECT_EQ(ChangeDisplaySettingsW(&wanted, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(plat::d3d8::GetDisplayConfig().desktop.Format, D3DFMT_X8R8G8B8);
  wanted.dmBitsPerPel = 24;
  EXPECT_EQ(ChangeDisplaySettingsW(&wanted, 0), DISP_CHANGE_BADMODE);
  // The request still holds the unlisted 24-bit depth, so getting BADFLAGS rather than BADMODE
  // shows that flags are judged before the mode.
  EXPECT_EQ(ChangeDisplaySettingsW(&wanted, 0x100), DISP_CHANGE_BADFLAGS);

  // The stored mode is what a change without a mode goes back to.
  wanted.dmBitsPerPel = 16;
  // CDS_FULLSCREEN moves the desktop without storing, so the current mode is now 16-bit while the
  // stored one stays 32-bit.
  ASSERT_EQ(ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  DEVMODEW stored;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &stored));
  EXPECT_EQ(stored.dmBitsPerPel, 32u);
  EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  now = plat::d3d8::GetDisplayConfig().desktop;
  EXPECT_EQ(now.Format, D3DFMT_X8R8G8B8);
  // The request carried rate 0, yet 75 comes back: the rate that was resolved is what got stored.
  EXPECT_EQ(now.RefreshRate, 75u);
}

}  // namespace
