// The device font of the utility library: text laid out with pango from a GDI font, rendered once
// into a cached texture per text, rectangle size and format, and drawn through a sprite as a
// pre-transformed quad whose texels (white, alpha as coverage) are multiplied by the colour.
//
// Format flags honoured: DT_CENTER, DT_RIGHT, DT_VCENTER and DT_BOTTOM (with DT_SINGLELINE),
// DT_SINGLELINE, DT_WORDBREAK, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS, DT_PATH_ELLIPSIS, DT_NOCLIP and
// DT_CALCRECT; others are ignored. Begin/End bracket many draws (states saved and restored as the
// sprite does); a draw outside them brackets itself. OnLostDevice drops the cache.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/gdi/wingdi.h"

// DrawText format flags, until a window-system header carries them.
inline constexpr DWORD DT_TOP = 0x0;
inline constexpr DWORD DT_LEFT = 0x0;
inline constexpr DWORD DT_CENTER = 0x1;
inline constexpr DWORD DT_RIGHT = 0x2;
inline constexpr DWORD DT_VCENTER = 0x4;
inline constexpr DWORD DT_BOTTOM = 0x8;
inline constexpr DWORD DT_WORDBREAK = 0x10;
inline constexpr DWORD DT_SINGLELINE = 0x20;
inline constexpr DWORD DT_EXPANDTABS = 0x40;
inline constexpr DWORD DT_NOCLIP = 0x100;
inline constexpr DWORD DT_CALCRECT = 0x400;
inline constexpr DWORD DT_NOPREFIX = 0x800;
inline constexpr DWORD DT_END_ELLIPSIS = 0x8000;
inline constexpr DWORD DT_PATH_ELLIPSIS = 0x4000;
inline constexpr DWORD DT_WORD_ELLIPSIS = 0x40000;

inline constexpr IID IID_ID3DXFont{0x56454B38, 0x0002, 0x0006, {0x8D, 0x3D, 0, 0, 0, 0, 0, 0x10}};

struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual HRESULT GetLogFont(LOGFONTW* logFont) = 0;
  virtual HRESULT Begin() = 0;
  // The height of the text in pixels, 0 on failure. `count` -1: up to the NUL. With DT_CALCRECT
  // nothing is drawn and `rect` grows or shrinks to the text (left and top kept).
  virtual INT DrawTextA(const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) = 0;
  virtual INT DrawTextW(const wchar_t* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;

protected:
  ~ID3DXFont() = default;
};
using LPD3DXFONT = ID3DXFont*;

[[nodiscard]] HRESULT D3DXCreateFont(IDirect3DDevice8* device, HFONT font, ID3DXFont** out);
[[nodiscard]] HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* device, const LOGFONTW* logFont, ID3DXFont** out);
