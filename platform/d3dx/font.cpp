/*
 * Draws text for Direct3D 8 by laying it out with Pango, painting it with Cairo into a white
 * texture whose alpha is the glyph coverage, and drawing that texture through a sprite tinted with
 * the caller's colour. DrawTextA widens its text and calls DrawTextW, which asks Render for a
 * texture and a size, places and clips the box, and submits it. Render keeps its results in a
 * cache keyed by text, width and format. The create functions return a font with one reference,
 * after Init has made the sprite that the drawing and device methods depend on.
 */
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

#include "platform/d3dx/d3dx8core.h"
#include "platform/d3dx/d3dx8font.h"
#include "platform/gdi/gdi_internal.h"

namespace plat::d3dx {
namespace {

// Limits how many texts keep a texture alive. The cache has no order of age, so it is emptied
// whole rather than one entry at a time.
constexpr std::size_t kMaxCached = 64;

struct Rendered {
  IDirect3DTexture8* texture = nullptr;  // null for an empty text
  int width = 0, height = 0;             // of the text's logical box
};

class Font final : public ID3DXFont {
public:
  Font(IDirect3DDevice8* device, const LOGFONTW& logFont) : m_device(device), m_logFont(logFont) {
    m_device->AddRef();
  }

  HRESULT Init() { return D3DXCreateSprite(m_device, &m_sprite); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXFont) {
      *object = static_cast<ID3DXFont*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The last reference tears down in order: an open Begin is ended while the sprite still exists,
  // and the device goes last, after the textures and the sprite made from it. The sprite is null
  // when Init failed.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      if (m_begun) End();
      DropCache();
      if (m_sprite != nullptr) m_sprite->Release();
      m_device->Release();
      delete this;
    }
    return left;
  }

  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
  }
  HRESULT GetLogFont(LOGFONTW* logFont) override {
    if (logFont == nullptr) return D3DERR_INVALIDCALL;
    *logFont = m_logFont;
    return D3D_OK;
  }
  HRESULT Begin() override {
    if (m_begun) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_sprite->Begin();
    if (SUCCEEDED(hr)) m_begun = true;
    return hr;
  }
  HRESULT End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    // Cleared before the sprite is asked, so a failing End still lets the next Begin through.
    m_begun = false;
    return m_sprite->End();
  }
  // Dropping the textures loses nothing lasting, as Render builds them again on the next draw.
  HRESULT OnLostDevice() override {
    DropCache();
    return m_sprite->OnLostDevice();
  }
  HRESULT OnResetDevice() override { return m_sprite->OnResetDevice(); }

  INT DrawTextA(const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (text == nullptr) return 0;
    const std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
    std::wstring wide;
    // Each byte becomes the character of the same number, as in Latin-1. Without the unsigned
    // cast, a byte such as 0xE9 would be sign-extended into a huge value where char is signed.
    for (std::size_t i = 0; i < length; ++i) wide.push_back(static_cast<unsigned char>(text[i]));
    return DrawTextW(wide.c_str(), static_cast<INT>(wide.size()), rect, format, color);
  }

  INT DrawTextW(const wchar_t* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (text == nullptr || rect == nullptr) return 0;
    std::wstring line = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(count));
    if (format & DT_SINGLELINE) std::replace(line.begin(), line.end(), L'\n', L' ');
    // An inverted rectangle counts as empty instead of giving Pango a negative width.
    const int width = std::max<LONG>(0, rect->right - rect->left);
    const int height = std::max<LONG>(0, rect->bottom - rect->top);
    Rendered rendered;
    if (FAILED(Render(line, width, format, !(format & DT_CALCRECT), rendered))) return 0;
    if (format & DT_CALCRECT) {
      rect->right = rect->left + rendered.width;
      rect->bottom = rect->top + rendered.height;
      return rendered.height;
    }
    // Nothing to draw, for an empty text or one past the size limit in Render, but the height is
    // still returned so that callers can advance a line.
    if (rendered.texture == nullptr) return rendered.height;
    // Where the text's box goes.
    int x = rect->left, y = rect->top;
    // A text wider than the rectangle gets a negative shift: 140 in 100 gives -20, so it overhangs
    // equally on both sides.
    if (format & DT_CENTER) x += (width - rendered.width) / 2;
    else if (format & DT_RIGHT) x += width - rendered.width;
    if (format & DT_SINGLELINE) {
      if (format & DT_VCENTER) y += (height - rendered.height) / 2;
      else if (format & DT_BOTTOM) y += height - rendered.height;
    }
    RECT source{0, 0, rendered.width, rendered.height};
    // Crops the source to the rectangle. With the left edge at 0, width 100 and x at -20, the
    // source runs from 20 to 120 of a 140 wide text.
    if (!(format & DT_NOCLIP)) {
      // Only what lies inside the rectangle.
      source.left = std::max<LONG>(0, rect->left - x);
      source.top = std::max<LONG>(0, rect->top - y);
      source.right = std::min<LONG>(rendered.width, rect->right - x);
      source.bottom = std::min<LONG>(rendered.height, rect->bottom - y);
      if (source.right <= source.left || source.bottom <= source.top) return rendered.height;
    }
    // Inside the caller's own Begin and End the draw joins that batch; otherwise it opens and
    // closes one for itself.
    const bool bracket = !m_begun;
    if (bracket && FAILED(Begin())) return 0;
    // The position moves by the cropped amount, so the visible part stays where it would be
    // without clipping.
    const D3DXVECTOR2 at(static_cast<float>(x + source.left), static_cast<float>(y + source.top));
    const HRESULT hr = m_sprite->Draw(rendered.texture, &source, nullptr, nullptr, 0.0f, &at, color);
    if (bracket) End();
    return SUCCEEDED(hr) ? rendered.height : 0;
  }

private:
  using Key = std::tuple<std::wstring, int, DWORD>;

  void DropCache() {
    for (auto& [key, entry] : m_cache) {
      if (entry.texture != nullptr) entry.texture->Release();
    }
    m_cache.clear();
  }

  // Gives size and texture for a text, or just the size when `draw` is false. The texture in `out`
  // still belongs to the cache, so it must be used before the cache changes.
  HRESULT Render(const std::wstring& text, int width, DWORD format, bool draw, Rendered& out) {
    // DT_CALCRECT is masked out so that measuring and drawing the same text share an entry.
    const Key key{text, width, format & ~DT_CALCRECT};
    auto found = m_cache.find(key);
    // An entry made by measuring alone has no texture, so it answers another measurement but not a
    // draw.
    if (found != m_cache.end() && (found->second.texture != nullptr || !draw || text.empty())) {
      out = found->second;
      return D3D_OK;
    }
    const gdi::FontSpec spec = gdi::SpecFromLogFont(m_logFont);
    std::scoped_lock lock(gdi::PangoLock());
    PangoLayout* layout = gdi::NewLayout(nullptr, spec, text);
    const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
    // Without word breaking or an ellipsis no width is set, and lines keep their natural length.
    if ((!(format & DT_SINGLELINE) && (format & DT_WORDBREAK)) || ellipsis) {
      pango_layout_set_width(layout, width * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (ellipsis) {
      pango_layout_set_ellipsize(layout, (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
      if (format & DT_SINGLELINE) pango_layout_set_height(layout, -1);
    }
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    Rendered entry;
    // Empty text still has the height of one line, so measuring it gives a width of 0 but a usable
    // height.
    entry.width = text.empty() ? 0 : logical.width;
    entry.height = logical.height;
    // Larger texts are measured but get no texture.
    if (draw && entry.width > 0 && entry.height > 0 && entry.width <= 4096 && entry.height <= 4096) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, entry.width, entry.height);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
      // Moves the corner of the logical box to the corner of the surface.
      cairo_move_to(cr, -logical.x, -logical.y);
      pango_cairo_update_layout(cr, layout);
      pango_cairo_show_layout(cr, layout);
      cairo_destroy(cr);
      // Cairo requires a flush before the pixels are read directly.
      cairo_surface_flush(surface);
      HRESULT hr = m_device->CreateTexture(entry.width, entry.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &entry.texture);
      if (SUCCEEDED(hr)) {
        D3DLOCKED_RECT locked;
        hr = entry.texture->LockRect(0, &locked, nullptr, 0);
        if (SUCCEEDED(hr)) {
          const BYTE* pixels = cairo_image_surface_get_data(surface);
          const int stride = cairo_image_surface_get_stride(surface);
          // Copied row by row because Cairo's stride and the texture's pitch may differ. Cairo's
          // colours are premultiplied, so a half covered pixel arrives as 0x80808080 and is stored
          // as 0x80FFFFFF.
          for (int row = 0; row < entry.height; ++row) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(pixels + row * stride);
            auto* to = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch);
            // White text: the coverage is the alpha; colour stays white for the modulation.
            for (int col = 0; col < entry.width; ++col) to[col] = (from[col] & 0xFF000000u) | 0x00FFFFFFu;
          }
          entry.texture->UnlockRect(0);
        }
      }
      cairo_surface_destroy(surface);
      // A failure is not cached, so the next call tries again.
      if (FAILED(hr)) {
        if (entry.texture != nullptr) entry.texture->Release();
        g_object_unref(layout);
        return hr;
      }
    }
    g_object_unref(layout);
    if (m_cache.size() >= kMaxCached) DropCache();
    if (found != m_cache.end()) {
      if (found->second.texture != nullptr) found->second.texture->Release();
      found->second = entry;
    } else {
      m_cache.emplace(key, entry);
    }
    out = entry;
    return D3D_OK;
  }

  IDirect3DDevice8* m_device;
  LOGFONTW m_logFont;
  ID3DXSprite* m_sprite = nullptr;
  bool m_begun = false;
  std::map<Key, Rendered> m_cache;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace
}  // namespace plat::d3dx

HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* device, const LOGFONTW* logFont, ID3DXFont** out) {
  if (device == nullptr || logFont == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto* font = new (std::nothrow) plat::d3dx::Font(device, *logFont);
  if (font == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = font->Init();
  if (FAILED(hr)) {
    // Drops the only reference, which also returns the device reference taken by the constructor.
    font->Release();
    return hr;
  }
  *out = font;
  return D3D_OK;
}

HRESULT D3DXCreateFont(IDirect3DDevice8* device, HFONT font, ID3DXFont** out) {
  if (out != nullptr) *out = nullptr;
  LOGFONTW logFont;
  // GetObjectW returns the number of bytes written, so a handle that doesn't yield a full LOGFONTW
  // is refused before the structure is read.
  if (font == nullptr || GetObjectW(font, sizeof logFont, &logFont) != static_cast<int>(sizeof logFont)) {
    return D3DERR_INVALIDCALL;
  }
  return D3DXCreateFontIndirect(device, &logFont, out);
}
