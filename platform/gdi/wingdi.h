// GDI: device contexts, bitmaps and device-independent bits, fonts and text, solid fills.
//
// Every bitmap and DC draws into a cairo image surface; fonts, layout and metrics come from pango
// through fontconfig, which substitutes an installed family for a Windows face name. A window's
// DC draws into the off-screen surface the window layer keeps for it; the screen DC into one
// 1024 x 768 surface of the process. Bitmaps are 32-bit colour (a compatible bitmap is never
// monochrome); DIB sections keep their bits in the caller's format and order.
//
// Regions are sets of pixels kept as rectangles (cairo's regions); a window takes one as its shape
// (SetWindowRgn in the window layer). DCs are not clipped by regions.
//
// Not built: printing, metafiles, clip regions, palettes, mapping modes, raster operations beyond the
// ones named below, paths, pens' styles (every pen is solid), text alignment modes (text cells
// hang from their top-left corner), rotated or stretched text (lfEscapement, lfOrientation and
// lfWidth are kept and given back, not drawn).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/base.h"

// ---- bitmaps and device-independent bits ----
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  DWORD biSize = 0;
  LONG biWidth = 0;
  LONG biHeight = 0;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes = 0;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3] = {};
  HANDLE dshSection = nullptr;
  DWORD dsOffset = 0;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// ---- fonts ----
inline constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  LONG lfHeight = 0;  // < 0: character height, > 0: cell height, in pixels; 0: a default size
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  WCHAR lfFaceName[LF_FACESIZE] = {};
};
// The narrow face name is UTF-8 here.
struct LOGFONTA {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  CHAR lfFaceName[LF_FACESIZE] = {};
};
using LOGFONT = LOGFONTW;
using LPLOGFONTW = LOGFONTW*;
using LPLOGFONTA = LOGFONTA*;

inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_EXTRALIGHT = 200;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr LONG FW_EXTRABOLD = 800;
inline constexpr LONG FW_HEAVY = 900;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

struct TEXTMETRICW {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 0;
  LONG tmDigitizedAspectY = 0;
  WCHAR tmFirstChar = 0;
  WCHAR tmLastChar = 0;
  WCHAR tmDefaultChar = 0;
  WCHAR tmBreakChar = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

// ---- brushes and pens ----
struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};
struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// ---- stock objects ----
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int index);

// ---- system colours (a brush handle of colour index + 1 fills with that colour) ----
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
// The classic light scheme; unknown indexes give black.
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- device contexts ----
// A memory DC starts with a 1 x 1 bitmap selected, as on Windows.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// A null window gives the screen DC. Release every DC got here with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// The window a DC of GetDC draws into; null for other DCs.
HWND WindowFromDC(HDC hdc);

// Selecting a bitmap, font, brush or pen returns the one it replaces; null on failure (a bitmap
// may only be selected into a memory DC). Deleting a selected object leaves the DC drawing with it
// until something replaces it.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Every kind of object converts to HGDIOBJ, as the Windows handles do.
inline HGDIOBJ ToGdiObject(const void* h) { return reinterpret_cast<HGDIOBJ>(const_cast<void*>(h)); }
inline HGDIOBJ SelectObject(HDC hdc, HBITMAP h) { return SelectObject(hdc, ToGdiObject(h)); }
inline HGDIOBJ SelectObject(HDC hdc, HFONT h) { return SelectObject(hdc, ToGdiObject(h)); }
inline HGDIOBJ SelectObject(HDC hdc, HBRUSH h) { return SelectObject(hdc, ToGdiObject(h)); }
inline HGDIOBJ SelectObject(HDC hdc, HPEN h) { return SelectObject(hdc, ToGdiObject(h)); }
inline BOOL DeleteObject(HBITMAP h) { return DeleteObject(ToGdiObject(h)); }
inline BOOL DeleteObject(HFONT h) { return DeleteObject(ToGdiObject(h)); }
inline BOOL DeleteObject(HBRUSH h) { return DeleteObject(ToGdiObject(h)); }
inline BOOL DeleteObject(HPEN h) { return DeleteObject(ToGdiObject(h)); }
// Without a buffer, the size the object's record needs. Bitmaps give BITMAP (or DIBSECTION for a
// DIB section asked with that size), fonts LOGFONTW / LOGFONTA, brushes LOGBRUSH, pens LOGPEN.
int GetObjectW(HANDLE object, int size, LPVOID buffer);
int GetObjectA(HANDLE object, int size, LPVOID buffer);
inline int GetObject(HANDLE object, int size, LPVOID buffer) { return GetObjectW(object, size, buffer); }
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
// 96 dpi, 32 bits; sizes are the drawing surface's (the screen's for the screen DC).
int GetDeviceCaps(HDC hdc, int index);

// ---- bitmaps ----
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// Bits of 1 plane of 32 bits (B, G, R, X in memory), or null for black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// 16 (X1R5G5B5), 24 or 32 bits, BI_RGB; rows in the order biHeight says. *bits points at memory
// that stays valid until the bitmap is deleted; GDI drawing into the bitmap shows in it, and
// writes to it show in later drawing. The fourth byte of a 32-bit pixel is left as the caller
// wrote it.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Lines counted from the first row of the DIB's own order (the bottom row when biHeight > 0).
// With null bits and biBitCount 0, fills the header with the bitmap's size and 32 bits and
// returns its height. Returns the lines copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
// Those raster operations only; others fail with ERROR_INVALID_PARAMETER.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

// ---- fills and pixels ----
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outlined with the selected pen, filled with the selected brush.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);

// ---- fonts and text ----
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
inline HFONT CreateFont(int h, int w, int e, int o, int weight, DWORD i, DWORD u, DWORD s, DWORD cs, DWORD op,
                        DWORD cp, DWORD q, DWORD pf, LPCWSTR face) {
  return CreateFontW(h, w, e, o, weight, i, u, s, cs, op, cp, q, pf, face);
}

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

// The size of one line of the DC's font: cx the advance of the text, cy the font's cell height.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
inline BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  return GetTextExtentPoint32W(hdc, text, count, size);
}
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics);
// Draws one line with its cell's top-left corner at (x, y), over a box of the background colour
// when the background mode is OPAQUE.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
inline BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) { return TextOutW(hdc, x, y, text, count); }

int MulDiv(int number, int numerator, int denominator);

// ---- regions ----
// Region types, returned by the calls that make or change a region (the bare ERROR name is left
// out: it would clash with other libraries' names).
inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
// Polygon fill modes.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;
inline constexpr DWORD OBJ_REGION = 8;

// The pixels from (left, top) up to but not including (right, bottom); swapped corners are put in
// order. An empty rectangle gives an empty region.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The pixels whose centres lie inside the polygon (closed from the last point to the first), by
// the fill mode, as cairo fills the same path without anti-aliasing (a centre lying on an edge
// counts as the point just above it).
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
// dest = src1 op src2 (src2 unused for RGN_COPY); dest may be one of the sources. Returns the
// region type of dest, RGN_ERROR (dest unchanged) for a bad handle or mode.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
// The smallest rectangle holding the region; all zero for an empty one.
int GetRgnBox(HRGN region, RECT* box);
BOOL EqualRgn(HRGN a, HRGN b);
inline BOOL DeleteObject(HRGN h) { return DeleteObject(ToGdiObject(h)); }

namespace plat::gdi {
// The region's pixels within (0, 0, width, height): one byte per pixel, row by row, 1 inside.
// Empty for a bad handle.
std::vector<std::uint8_t> RegionPixels(HRGN region, int width, int height);
}  // namespace plat::gdi
