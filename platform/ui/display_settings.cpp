/*
 * Answers display mode queries from the adapter's display configuration and carries out a mode
 * change by replacing that configuration's desktop entry. The current mode is therefore not kept
 * here; each call reads the configuration afresh. The one piece of state is the stored mode, which
 * stays empty until a first change succeeds and is read and written under RegistryLock.
 * Enumeration copies modes out through Fill, while a change searches them through Matches.
 */
#include "platform/ui/display_settings.h"

#include <mutex>
#include <optional>
#include <vector>

#include "platform/d3d8/config.h"

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// The stored mode: the desktop mode before the first change, or the last mode a change stored.
std::optional<D3DDISPLAYMODE>& StoredMode() {
  static std::optional<D3DDISPLAYMODE> mode;
  return mode;
}

// A format outside the list counts as 8 bits, so a listed mode with such a format is reported, and
// matched, as 8-bit.
DWORD BitsOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A4R4G4B4: return 16;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return 32;
    default: return 8;
  }
}

// Only these five fields are written; the rest of the caller's record, dmSize included, keeps its
// values.
void Fill(const D3DDISPLAYMODE& from, DEVMODEW* to) {
  to->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  to->dmPelsWidth = from.Width;
  to->dmPelsHeight = from.Height;
  to->dmBitsPerPel = BitsOf(from.Format);
  to->dmDisplayFrequency = from.RefreshRate;
}

// Width, height and depth are compared whatever dmFields says. Only the refresh rate is optional:
// without its flag, or with 0, any rate matches.
bool Matches(const D3DDISPLAYMODE& listed, const DEVMODEW& wanted) {
  if (listed.Width != wanted.dmPelsWidth || listed.Height != wanted.dmPelsHeight) return false;
  if (BitsOf(listed.Format) != wanted.dmBitsPerPel) return false;
  const bool refreshGiven = (wanted.dmFields & DM_DISPLAYFREQUENCY) != 0 && wanted.dmDisplayFrequency != 0;
  return !refreshGiven || listed.RefreshRate == wanted.dmDisplayFrequency;
}

bool IsPrimary(LPCWSTR deviceName) { return deviceName == nullptr || deviceName[0] == L'\0'; }

}  // namespace

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* mode) {
  if (mode == nullptr || !IsPrimary(deviceName)) return FALSE;
  const plat::d3d8::DisplayConfig config = plat::d3d8::GetDisplayConfig();
  // Both special numbers lie far beyond any list index, so they must be handled before the range
  // check below.
  if (modeNum == ENUM_CURRENT_SETTINGS) {
    Fill(config.desktop, mode);
    return TRUE;
  }
  if (modeNum == ENUM_REGISTRY_SETTINGS) {
    std::scoped_lock lock(RegistryLock());
    Fill(StoredMode().value_or(config.desktop), mode);
    return TRUE;
  }
  if (modeNum >= config.modes.size()) return FALSE;
  Fill(config.modes[modeNum], mode);
  return TRUE;
}

LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags) {
  if ((flags & ~(CDS_UPDATEREGISTRY | CDS_TEST | CDS_FULLSCREEN | CDS_GLOBAL)) != 0) return DISP_CHANGE_BADFLAGS;
  plat::d3d8::DisplayConfig config = plat::d3d8::GetDisplayConfig();
  std::scoped_lock lock(RegistryLock());
  if (mode == nullptr) {
    // With no change made yet there is nothing to go back to, and the configuration is written
    // back as it was. The stored mode is kept, so a later null record returns to it again.
    if (StoredMode()) config.desktop = *StoredMode();
    plat::d3d8::SetDisplayConfig(config);
    return DISP_CHANGE_SUCCESSFUL;
  }
  // The listed modes, and the desktop mode, which is valid even when the list leaves it out.
  std::vector<D3DDISPLAYMODE> candidates = config.modes;
  // The desktop goes last because the first match wins: a request without a refresh rate takes the
  // earliest listed mode of that size and depth.
  candidates.push_back(config.desktop);
  const D3DDISPLAYMODE* found = nullptr;
  for (const D3DDISPLAYMODE& candidate : candidates) {
    if (Matches(candidate, *mode)) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) return DISP_CHANGE_BADMODE;
  if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  const D3DDISPLAYMODE chosen = *found;
  // Must run before the desktop is overwritten. From 1024x768, changes to 800x600 and then 640x480
  // without CDS_UPDATEREGISTRY leave 1024x768 stored, and a null record restores it.
  if (!StoredMode()) StoredMode() = config.desktop;
  config.desktop = chosen;
  plat::d3d8::SetDisplayConfig(config);
  if (flags & CDS_UPDATEREGISTRY) StoredMode() = chosen;
  return DISP_CHANGE_SUCCESSFUL;
}
