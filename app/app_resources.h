// The main window's resources as C++ data: menu 101 with its popups and items, the form of the
// main view (dialog 102) and the document template's string.
#pragma once

#include "platform/base/base.h"

inline constexpr UINT IDR_MAINFRAME = 101;
inline constexpr UINT IDD_MAIN_FORM = 102;
inline constexpr int IDC_3D_VIEWPORT = 1050;
inline constexpr int IDC_RESTORING_TEXT = 1300;
inline constexpr int IDC_SEARCH_EDIT = 1137;
// The hidden default push button that takes the Enter key of the search box.
inline constexpr int IDC_DEFAULT_FIND = 1132;
inline constexpr const wchar_t* kDocTemplateString =
    L"Vek\n\nVek\nVek Files (*.vkx)\n.vkx\nVKXFile\nVKX Document";

// Registers menu 101 and dialog 102 once per process.
void RegisterAppResources();
