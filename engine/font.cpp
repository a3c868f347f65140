/*
 * Draws text along one of two paths, picked by a process-wide flag. In safe mode FrameMove paints
 * the text with GDI+ into a bitmap, turns that into a material and leaves others to fetch it with
 * its source and destination rectangles. Otherwise Render draws straight to the device through a
 * D3DX font built from the GDI font. Setters only mark the text dirty, so a safe-mode repaint
 * waits for the next FrameMove and several changes cost one repaint.
 */
#include "engine/font.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <boost/make_shared.hpp>

#include "engine/material.h"
#include "engine/material_manager.h"
#include "platform/gdi/gdiplus.h"

namespace {

bool g_safeFontMode = false;

// Doubles from 1 until the value is reached: 100 gives 128, 64 stays 64, and 0 or less gives 1.
// The cap at 1 << 30 keeps the shift from overflowing the signed type.
std::int32_t PowerOfTwoAtLeast(std::int32_t value) {
  std::int32_t power = 1;
  while (power < value && power < (1 << 30)) power <<= 1;
  return power;
}

}  // namespace

void SetSafeFontMode(bool on) { g_safeFontMode = on; }
bool IsSafeFontMode() { return g_safeFontMode; }

// ---- C2DSafeFont ----

HRESULT C2DSafeFont::RenderText(IDirect3DDevice8* device, HFONT font, const CString& text, const RECT& rect,
                                DWORD /*format*/, const CColorARGB& color) {
  // The corners may come in either order: left 50 and right 10 give x 10, width 40 and a texture
  // width of 64.
  x = std::min(rect.left, rect.right);
  width = std::abs(rect.right - rect.left);
  y = std::min(rect.top, rect.bottom);
  height = std::abs(rect.bottom - rect.top);
  textureWidth = PowerOfTwoAtLeast(width);
  textureHeight = PowerOfTwoAtLeast(height);

  Gdiplus::Bitmap bitmap(textureWidth, textureHeight, Gdiplus::PixelFormat32bppARGB);
  {
    // The inner scope destroys the graphics object, and with it its hold on the bitmap, before the
    // bitmap is read for the material.
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
    Gdiplus::SolidBrush brush(Gdiplus::Color(color.a, color.r, color.g, color.b));
    HDC screen = GetDC(nullptr);
    LOGFONTA logFont{};
    // Without a usable font handle the text falls back to the font currently selected in the
    // screen DC.
    const bool haveLogFont = font != nullptr && GetObjectA(font, sizeof logFont, &logFont) != 0;
    std::unique_ptr<Gdiplus::Font> textFont =
        haveLogFont ? std::make_unique<Gdiplus::Font>(screen, &logFont) : std::make_unique<Gdiplus::Font>(screen);
    ReleaseDC(nullptr, screen);
    // Length -1 means the string is null-terminated. A layout rectangle of zero size sets no
    // wrapping or clipping bounds, so only the bitmap's edges cut the text.
    graphics.DrawString(text.GetString(), -1, textFont.get(), Gdiplus::RectF(0, 0, 0, 0), nullptr, &brush);
  }
  UpdateMaterial(device, &bitmap);
  return S_OK;
}

void C2DSafeFont::UpdateMaterial(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap) {
  C3DMaterialManager* manager = GetScreenMaterialManager();
  // The previous material leaves the manager before its replacement is added, so repaints don't
  // pile up entries.
  if (!material.expired() && materialId != 0 && manager != nullptr) manager->Remove(materialId, 1);
  boost::shared_ptr<C3DMaterial> made = boost::make_shared<C3DMaterial>();
  if (SUCCEEDED(made->LoadFromBitmap(device, bitmap, 1)) && manager != nullptr) {
    materialId = manager->AddShared(made);
  }
  // Held by nothing else after a failed load, so the font hands out an expired material.
  material = made;
}

// ---- C2DFont ----

C2DFont::C2DFont(const C2DFont& other)
    : C3DVisibleEntity(other),
      CTDxEntry<C2DFont>(other),
      boost::enable_shared_from_this<C2DFont>(),
      m_text(other.m_text),
      m_rect(other.m_rect),
      m_format(other.m_format),
      m_color(other.m_color),
      m_height(other.m_height),
      m_dirty(true),
      m_faceName(other.m_faceName),
      m_weight(other.m_weight),
      m_strikeOut(other.m_strikeOut),
      m_italic(other.m_italic),
      m_underline(other.m_underline) {
  // The copy makes its own GDI font instead of sharing the handle, since each object deletes its
  // own. A D3DX font needs a device, which isn't available here, so FrameMove makes it later.
  CreateGdiFont();
  if (!IsSafeFontMode()) m_d3dxFontPending = true;
}

C2DFont::~C2DFont() {
  if (m_d3dxFont != nullptr) {
    m_d3dxFont->Release();
    m_d3dxFont = nullptr;
  }
  DeleteGdiFont();
}

HRESULT C2DFont::Create(IDirect3DDevice8* device, const CString& faceName, std::int32_t height, std::int32_t weight,
                        std::int32_t italic, std::int32_t underline, std::int32_t strikeOut) {
  m_faceName = faceName;
  m_height = height;
  m_weight = weight;
  m_italic = italic;
  m_underline = underline;
  m_strikeOut = strikeOut;
  // The old handle must go first because CreateGdiFont overwrites it. The D3DX font comes last
  // because it is built from the new handle.
  DeleteGdiFont();
  CreateGdiFont();
  HRESULT result = S_OK;
  if (!IsSafeFontMode()) result = CreateD3DXFont(device);
  m_dirty = true;
  return result;
}

void C2DFont::CreateGdiFont() {
  if (m_faceName.IsEmpty()) return;
  m_hFont = CreateFontW(m_height, 0, 0, 0, m_weight, m_italic, m_underline, m_strikeOut, ANSI_CHARSET,
                        OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, 0, m_faceName.GetString());
}

HRESULT C2DFont::CreateD3DXFont(IDirect3DDevice8* device) {
  ReleaseD3DXFont();
  return D3DXCreateFont(device, m_hFont, &m_d3dxFont);
}

void C2DFont::ReleaseD3DXFont() {
  if (m_d3dxFont == nullptr) return;
  m_d3dxFont->OnLostDevice();
  m_d3dxFont->Release();
  m_d3dxFont = nullptr;
}

void C2DFont::DeleteGdiFont() {
  if (m_hFont == nullptr) return;
  DeleteObject(m_hFont);
  m_hFont = nullptr;
}

void C2DFont::SetText(const CString& text) {
  if (m_text == text) return;
  m_text = text;
  m_dirty = true;
}

void C2DFont::SetColor(const CColorARGB& color) {
  if (m_color.argb == color.argb) return;
  m_color = color;
  m_dirty = true;
}

void C2DFont::SetRect(const RECT& rect) {
  const LONG oldWidth = std::abs(m_rect.right - m_rect.left);
  const LONG oldHeight = std::abs(m_rect.bottom - m_rect.top);
  const LONG newWidth = std::abs(rect.right - rect.left);
  const LONG newHeight = std::abs(rect.bottom - rect.top);
  // Only a change of size needs a repaint. Moving from (0, 0, 100, 20) to (50, 10, 150, 30) keeps
  // 100 by 20, so the painted texture is kept and just its position changes.
  if (newWidth != oldWidth || newHeight != oldHeight) {
    m_dirty = true;
  } else if (m_safeFont) {
    m_safeFont->x = std::min(rect.left, rect.right);
    m_safeFont->y = std::min(rect.top, rect.bottom);
  }
  m_rect = rect;
}

void C2DFont::SetFormat(DWORD format) {
  if (m_format == format) return;
  m_format = format;
  m_dirty = true;
}

void C2DFont::AddFormat(DWORD flag) {
  // Compares with the whole flag, so a value of several bits counts as present only when all are
  // set: format 0x1 with flag 0x5 becomes 0x5.
  if ((m_format & flag) == flag) return;
  m_format |= flag;
  m_dirty = true;
}

bool C2DFont::MeasureText(const CString& text, SIZE* size) const {
  if (m_hFont == nullptr || text.IsEmpty() || size == nullptr) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return false;
  HGDIOBJ previous = SelectObject(dc, m_hFont);
  const BOOL measured = GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), size);
  // The font has to be deselected before the DC goes, so that m_hFont can later be deleted.
  SelectObject(dc, previous);
  DeleteDC(dc);
  return measured != FALSE;
}

HRESULT C2DFont::UpdateTexture(IDirect3DDevice8* device) {
  if (!IsSafeFontMode()) return S_OK;
  // An empty rectangle returns with the dirty mark still set, so the text is painted once the
  // rectangle has an area.
  if ((m_safeFont && !m_dirty) || m_rect.left == m_rect.right || m_rect.top == m_rect.bottom) return S_OK;
  if (!m_safeFont) m_safeFont = boost::make_shared<C2DSafeFont>();
  m_safeFont->RenderText(device, m_hFont, m_text, m_rect, m_format, m_color);
  m_dirty = false;
  return S_OK;
}

bool C2DFont::GetTextMaterial(boost::weak_ptr<C3DMaterial>* material) const {
  if (!m_safeFont) return false;
  if (material != nullptr) *material = m_safeFont->material;
  return true;
}

RECT C2DFont::GetTextSourceRect() const {
  if (!m_safeFont) return RECT{0, 0, 0, 0};
  return RECT{0, 0, m_safeFont->textureWidth, m_safeFont->textureHeight};
}

RECT C2DFont::GetTextDestRect() const {
  if (!m_safeFont) return RECT{0, 0, 0, 0};
  const C2DSafeFont& s = *m_safeFont;
  // Uses the texture size, not the text rectangle, to match the source rectangle: a 100 by 20 text
  // area maps a 128 by 32 texture without scaling.
  return RECT{s.x, s.y, s.x + s.textureWidth, s.y + s.textureHeight};
}

HRESULT C2DFont::FrameMove(IDirect3DDevice8* device, float /*elapsed*/) {
  UpdateTexture(device);
  if (m_d3dxFontPending) {
    // Cleared before the attempt, so a failed creation isn't repeated every frame.
    m_d3dxFontPending = false;
    (void)CreateD3DXFont(device);
  }
  return S_OK;
}

HRESULT C2DFont::Render(IDirect3DDevice8* /*device*/) {
  if (m_d3dxFont == nullptr || m_text.IsEmpty() || IsSafeFontMode()) return S_OK;
  const HRESULT began = m_d3dxFont->Begin();
  if (FAILED(began)) return began;
  // DrawTextW takes a writable rectangle and may change it with some formats, so it gets a copy.
  RECT rect = m_rect;
  m_d3dxFont->DrawTextW(m_text.GetString(), m_text.GetLength(), &rect, m_format, m_color.argb);
  return m_d3dxFont->End();
}

HRESULT C2DFont::Restore(IDirect3DDevice8* /*device*/) {
  return m_d3dxFont != nullptr ? m_d3dxFont->OnResetDevice() : S_OK;
}

// Pairs with Restore around a device reset: the D3DX font lets go of its device resources here but
// the object itself survives.
HRESULT C2DFont::Invalidate(IDirect3DDevice8* /*device*/) {
  return m_d3dxFont != nullptr ? m_d3dxFont->OnLostDevice() : S_OK;
}

// The face name, height and style stay, but both fonts are gone, so nothing is drawn through D3DX
// until they are made again.
HRESULT C2DFont::Delete(IDirect3DDevice8* /*device*/) {
  ReleaseD3DXFont();
  DeleteGdiFont();
  return S_OK;
}
