// C2DFont: a piece of screen text (string, rectangle in screen pixels, DrawText format, colour
// and GDI font), drawn one of two ways chosen once for the process:
// - normal mode: the utility library's device font draws straight onto the back buffer;
// - safe-font mode: the device font is never made; C2DSafeFont draws the text with GDI+ into a
//   power-of-two ARGB bitmap that becomes a material of the screen material manager (5), and the
//   font's owner draws that texture as a screen quad at GetTextDestRect.
// Safe-font mode is switched on by the driver check for drivers that draw device fonts wrongly,
// and never off; every font reads the switch at each operation.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "core/color.h"
#include "engine/dx_manager.h"
#include "engine/entity.h"
#include "platform/d3dx/d3dx8font.h"
#include "platform/gdi/wingdi.h"
#include "platform/text/cstring.h"

class C3DMaterial;
namespace Gdiplus {
class Bitmap;
}  // namespace Gdiplus

void SetSafeFontMode(bool on);
bool IsSafeFontMode();

// Draws a font's text into a texture and keeps the material that holds it in manager 5.
class C2DSafeFont {
public:
  // The format flags are not used: the text is drawn from the texture's top-left corner without
  // centring, wrapping or ellipsis. Always S_OK; a failed texture leaves an expired material.
  HRESULT RenderText(IDirect3DDevice8* device, HFONT font, const CString& text, const RECT& rect, DWORD format,
                     const CColorARGB& color);

  boost::weak_ptr<C3DMaterial> material;
  std::uint32_t materialId = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t textureWidth = 0;
  std::int32_t textureHeight = 0;

private:
  void UpdateMaterial(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap);
};

class C2DFont : public C3DVisibleEntity,
                public CTDxEntry<C2DFont>,
                public boost::enable_shared_from_this<C2DFont> {
public:
  C2DFont() = default;
  // Copies what describes the text and makes its own GDI font; the device font follows at the
  // first FrameMove (no device is at hand here) and the safe-font renderer at the first update.
  C2DFont(const C2DFont& other);
  C2DFont& operator=(const C2DFont&) = delete;
  ~C2DFont() override;

  HRESULT Create(IDirect3DDevice8* device, const CString& faceName, std::int32_t height, std::int32_t weight,
                 std::int32_t italic, std::int32_t underline, std::int32_t strikeOut);
  void CreateGdiFont();
  HRESULT CreateD3DXFont(IDirect3DDevice8* device);

  // Each marks the text for drawing again only when something changes.
  void SetText(const CString& text);
  void SetColor(const CColorARGB& color);
  // A move without a change of size moves the drawn texture without drawing it again.
  void SetRect(const RECT& rect);
  void SetFormat(DWORD format);
  void SetVCenter() { AddFormat(DT_VCENTER); }
  void SetSingleLine() { AddFormat(DT_SINGLELINE); }
  void SetWordEllipsis() { AddFormat(DT_WORD_ELLIPSIS); }
  void Invalidate() { m_dirty = true; }

  bool MeasureText(const CString& text, SIZE* size) const;

  // Safe-font mode: draws the text into a new texture when it changed.
  HRESULT UpdateTexture(IDirect3DDevice8* device);
  // False when no safe-font renderer exists; the material may have expired.
  bool GetTextMaterial(boost::weak_ptr<C3DMaterial>* material) const;
  RECT GetTextSourceRect() const;
  RECT GetTextDestRect() const;

  // ---- entity slots (the table's view shares them) ----
  HRESULT OneTimeInit() override { return S_OK; }
  HRESULT PureFrameMove(float* /*elapsed*/, float* /*nextEvent*/) override { return S_OK; }
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  HRESULT Render(IDirect3DDevice8* device) override;
  void ResetStateCache() override {}
  HRESULT Restore(IDirect3DDevice8* device) override;
  HRESULT Invalidate(IDirect3DDevice8* device) override;
  HRESULT Delete(IDirect3DDevice8* device) override;
  void SetId(std::uint32_t /*id*/) override {}
  float GetSortDistance() override { return 0.0f; }
  bool IsAvailable() override { return true; }
  float GetDistanceTo(const D3DXVECTOR3& /*point*/) override { return 0.0f; }
  boost::shared_ptr<C2DFont> GetShared() { return shared_from_this(); }

  const CString& GetText() const { return m_text; }
  const RECT& GetRect() const { return m_rect; }
  DWORD GetFormat() const { return m_format; }
  const CColorARGB& GetColor() const { return m_color; }
  HFONT GetGdiFont() const { return m_hFont; }
  // As given to Create.
  std::int32_t GetHeight() const { return m_height; }
  std::int32_t GetWeight() const { return m_weight; }
  std::int32_t GetItalic() const { return m_italic; }
  std::int32_t GetUnderline() const { return m_underline; }
  const CString& GetFaceName() const { return m_faceName; }
  ID3DXFont* GetD3DXFont() const { return m_d3dxFont; }
  bool IsDirty() const { return m_dirty; }
  bool IsD3DXFontPending() const { return m_d3dxFontPending; }
  const boost::shared_ptr<C2DSafeFont>& GetSafeFont() const { return m_safeFont; }

private:
  void AddFormat(DWORD flag);
  void ReleaseD3DXFont();
  void DeleteGdiFont();

  ID3DXFont* m_d3dxFont = nullptr;
  CString m_text;
  RECT m_rect{0, 0, 0, 0};
  DWORD m_format = 0;
  CColorARGB m_color;
  HFONT m_hFont = nullptr;
  std::int32_t m_height = 0;
  boost::shared_ptr<C2DSafeFont> m_safeFont;
  bool m_dirty = true;
  bool m_d3dxFontPending = false;
  CString m_faceName;
  std::int32_t m_weight = 400;
  std::int32_t m_strikeOut = 0;
  std::int32_t m_italic = 0;
  std::int32_t m_underline = 0;
};
