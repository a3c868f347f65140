// The fixed identities of the remote-control component.
#pragma once

#include "platform/com/lumo.h"

// {F0DBD5B3-0532-4A37-B32E-6D7F0D59F354}: the type library's and the AppID's.
inline constexpr GUID LIBID_LumoRemoteControl{0xF0DBD5B3, 0x0532, 0x4A37, {0xB3, 0x2E, 0x6D, 0x7F, 0x0D, 0x59, 0xF3, 0x54}};
inline constexpr GUID APPID_LumoRemoteControl = LIBID_LumoRemoteControl;
// {2AFF6489-1CFC-41CF-912F-120968DA2966}
inline constexpr CLSID CLSID_LumoRemoteControl{0x2AFF6489, 0x1CFC, 0x41CF, {0x91, 0x2F, 0x12, 0x09, 0x68, 0xDA, 0x29, 0x66}};
// {196544CE-B43E-4EE7-A0BA-F978ACE86F2D}
inline constexpr IID IID_ILumoRemoteControl{0x196544CE, 0xB43E, 0x4EE7, {0xA0, 0xBA, 0xF9, 0x78, 0xAC, 0xE8, 0x6F, 0x2D}};

namespace lumo {

inline constexpr const wchar_t* kProjectName = L"LumoRemoteControl";
inline constexpr const wchar_t* kAppIdExeName = L"LumoRemoteControl.EXE";
// The page global and its methods.
inline constexpr const char* kScriptGlobal = "LumoRemoteControl";
inline constexpr const char* kSwitchToApplication = "switchToApplication";
inline constexpr const char* kSwitchToApplicationMapView = "switchToApplicationMapView";
// The main program's process and file name.
inline constexpr const char* kMainProgramName = "vek";
// The page that leads back to the main program, shipped beside the library.
inline constexpr const char* kBackPageFile = "backtoVek.html";

}  // namespace lumo
