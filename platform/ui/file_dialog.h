// File dialogs: a dialog of our own with the file name's edit box (id 1152), the folder's listing
// filtered by the current filter (id 1120) and OK/Cancel. It runs as every modal dialog does (on
// screen, or through the answerer: the chosen path is the answer's text for "1152").
//
// Not here: multiple selection, folder navigation by double click, the read-only check box.
#pragma once

#include "platform/base/base.h"
#include "platform/ui/window.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;
inline constexpr int kFileNameEditId = 1152;
inline constexpr int kFileListId = 1120;
inline constexpr int kFilterLabelId = 1089;
inline constexpr int kFolderLabelId = 1091;

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCWSTR lpstrFilter = nullptr;  // pairs of "description\0pattern\0", ending with "\0"
  LPWSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 1;  // 1-based
  LPWSTR lpstrFile = nullptr;  // in: the initial name; out: the chosen path
  DWORD nMaxFile = 0;
  LPWSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCWSTR lpstrInitialDir = nullptr;
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCWSTR lpstrDefExt = nullptr;  // without its dot
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  LPCWSTR lpTemplateName = nullptr;
};
using OPENFILENAME = OPENFILENAMEW;
using LPOPENFILENAMEW = OPENFILENAMEW*;

// TRUE with the chosen path in lpstrFile; FALSE on Cancel, or when the path does not fit
// (CommDlgExtendedError then gives FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
inline BOOL GetOpenFileName(OPENFILENAMEW* ofn) { return GetOpenFileNameW(ofn); }
inline BOOL GetSaveFileName(OPENFILENAMEW* ofn) { return GetSaveFileNameW(ofn); }
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();
