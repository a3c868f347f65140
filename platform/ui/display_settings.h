// Display modes of the one display: enumeration of its modes and mode changes. A change moves the
// desktop mode of the adapter's display configuration (platform/d3d8/config.h), never a real
// display. The mode stored "in the registry" is the one a change without a mode goes back to.
//
// Implemented: the null (primary) device only; width, height, depth and refresh rate.
#pragma once

#include "platform/base/base.h"

inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

inline constexpr DWORD DM_BITSPERPEL = 0x00040000u;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000u;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000u;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000u;

inline constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001u;
inline constexpr DWORD CDS_TEST = 0x00000002u;
inline constexpr DWORD CDS_FULLSCREEN = 0x00000004u;
inline constexpr DWORD CDS_GLOBAL = 0x00000008u;

inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;
inline constexpr LONG DISP_CHANGE_BADFLAGS = -4;
inline constexpr LONG DISP_CHANGE_BADPARAM = -5;

// The display part of the mode record; callers set dmSize to the size they know (220).
struct DEVMODEW {
  WCHAR dmDeviceName[32] = {};
  WORD dmSpecVersion = 0;
  WORD dmDriverVersion = 0;
  WORD dmSize = 0;
  WORD dmDriverExtra = 0;
  DWORD dmFields = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFlags = 0;
  DWORD dmDisplayFrequency = 0;
};
using DEVMODE = DEVMODEW;

// Mode `modeNum` of the display's list (depth 16 or 32 by format, refresh as listed), or with
// ENUM_CURRENT_SETTINGS the desktop mode, with ENUM_REGISTRY_SETTINGS the stored one. FALSE past
// the end, for another device or a null record.
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* mode);
// Sets the desktop to a listed mode (or the desktop mode itself) matching the record's width,
// height, depth and (when given and not 0) refresh rate; DISP_CHANGE_BADMODE when none matches. CDS_TEST only checks,
// CDS_UPDATEREGISTRY also stores the mode. A null record goes back to the stored mode.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);

inline BOOL EnumDisplaySettings(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* mode) {
  return EnumDisplaySettingsW(deviceName, modeNum, mode);
}
inline LONG ChangeDisplaySettings(DEVMODEW* mode, DWORD flags) { return ChangeDisplaySettingsW(mode, flags); }
