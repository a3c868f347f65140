// The texts of the Direct3D frame's boxes. "%s" stands for the product name, or in the second
// line of the display error for the support address.
#pragma once

inline constexpr const wchar_t* kD3DAppProductName = L"Vek";
// The help page the main view's menu opens as well.
inline constexpr const wchar_t* kD3DAppSupportAddress = L"https://www.vek.example/support";

inline constexpr const wchar_t* kD3DAppErrorCaption = L"Vek Error";
inline constexpr const wchar_t* kD3DAppErrorText = L"Cannot create DirectX window.";

inline constexpr const wchar_t* kDisplaySettingsCaption = L"%s Display Settings";
inline constexpr const wchar_t* kDisplaySettingsQuestion =
    L"In order for %s to run correctly, it needs to change the resolution to 1024 by 768 pixels.";
inline constexpr const wchar_t* kDisplaySettingsRestoreNote =
    L"If your display cannot handle the new settings, your original settings will be restored in 15 seconds.";

inline constexpr const wchar_t* kDisplayErrorLine1 = L"Your display has not been configured to support %s.";
inline constexpr const wchar_t* kDisplayErrorLine2 = L"Please contact support at %s for";
inline constexpr const wchar_t* kDisplayErrorLine3 = L"assistance in adjusting your display";
