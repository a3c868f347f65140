// What the GDI and GDI+ halves of the layer share: the object table, the surfaces behind
// bitmaps and DCs, and fonts turned into pango descriptions.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/ui/window.h"

namespace plat::gdi {

// A cairo image surface owned by a shared pointer.
using Surface = std::shared_ptr<cairo_surface_t>;
Surface MakeSurface(cairo_format_t format, int width, int height);
Surface WrapSurface(cairo_surface_t* surface);

enum class Kind { Bitmap, Font, Brush, Pen, Dc, Region };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  bool stock = false;
};

struct BitmapObject : Object {
  BitmapObject() : Object(Kind::Bitmap) {}
  Surface surface;  // ARGB32 (premultiplied) or RGB24
  int bitsPixel = 32;
  // A DIB section keeps the caller-visible bits in its own format and order.
  bool dib = false;
  BITMAPINFOHEADER header;
  std::unique_ptr<BYTE[]> bits;
  std::size_t stride = 0;

  int Width() const { return cairo_image_surface_get_width(surface.get()); }
  int Height() const { return cairo_image_surface_get_height(surface.get()); }
  // Copy the DIB's bits into the surface before drawing, and back after.
  void Pull();
  void Push();
};

struct FontObject : Object {
  FontObject() : Object(Kind::Font) {}
  LOGFONTW logFont;
};

struct BrushObject : Object {
  BrushObject() : Object(Kind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct PenObject : Object {
  PenObject() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct RegionObject : Object {
  RegionObject() : Object(Kind::Region) {}
  ~RegionObject() override { cairo_region_destroy(region); }
  RegionObject(const RegionObject&) = delete;
  RegionObject& operator=(const RegionObject&) = delete;
  cairo_region_t* region = cairo_region_create();
};

struct DcObject : Object {
  DcObject() : Object(Kind::Dc) {}
  ~DcObject() override;
  bool memory = false;
  HWND window = nullptr;
  std::shared_ptr<plat::WindowSurface> windowPixels;  // a window's (counted in its dcs) or the screen's
  bool countedPixels = false;  // windowPixels counts this DC
  Surface windowSurface;                              // cairo's view of windowPixels
  std::shared_ptr<BitmapObject> bitmap;
  std::shared_ptr<FontObject> font;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<PenObject> pen;
  HGDIOBJ bitmapHandle = nullptr;
  HGDIOBJ fontHandle = nullptr;
  HGDIOBJ brushHandle = nullptr;
  HGDIOBJ penHandle = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
};

std::shared_ptr<Object> Lookup(const void* handle);
template <typename T>
std::shared_ptr<T> LookupAs(const void* handle, Kind kind) {
  std::shared_ptr<Object> o = Lookup(handle);
  return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}
void* AddObject(std::shared_ptr<Object> object);

// A bitmap handle over a new surface (used by GDI+ to hand out HBITMAPs).
HBITMAP NewBitmap(Surface surface);

// The rectangle between two corners given in any order.
RECT Spanned(int x0, int y0, int x1, int y1);

// The surface a DC draws into now, with the DIB bits of its bitmap pulled in; call Done after
// drawing to push them back.
class DcTarget {
public:
  // `draws` off: the call only reads the surface.
  // `bounds`: the device rectangle the call may draw in, when known.
  explicit DcTarget(HDC hdc, bool draws = true, const RECT* bounds = nullptr);
  ~DcTarget();
  DcTarget(const DcTarget&) = delete;
  DcTarget& operator=(const DcTarget&) = delete;
  cairo_surface_t* surface() const { return m_surface; }
  DcObject* dc() const { return m_dc.get(); }
  explicit operator bool() const { return m_surface != nullptr; }

private:
  std::shared_ptr<DcObject> m_dc;
  std::shared_ptr<BitmapObject> m_bitmap;
  cairo_surface_t* m_surface = nullptr;
  bool m_draws = true;
  plat::detail::DcDrawing m_drawing;  // on a window's surface: what it draws over the children
};

// ---- text ----
struct FontSpec {
  std::string family;  // a pango family list
  double pixelSize = 12;  // the em size in pixels
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool antialias = true;
};

// Resolves LOGFONT heights: negative is the character (em) height, positive the cell height.
FontSpec SpecFromLogFont(const LOGFONTW& font);
std::string FamilyList(const std::wstring& face, BYTE pitchAndFamily);

// Pango is not safe across threads on one font map; every use holds this lock.
std::recursive_mutex& PangoLock();

// A layout of `text` in its own context, for measuring (cr null) or drawing on cr (which must
// already carry its transform). Free with g_object_unref.
PangoLayout* NewLayout(cairo_t* cr, const FontSpec& spec, const std::wstring& text);

// Straight-alpha BGRA <-> cairo's premultiplied pixels.
inline DWORD Premultiply(DWORD argb) {
  const DWORD a = argb >> 24;
  if (a == 255) return argb;
  auto m = [a](DWORD c) { return (c * a + 127) / 255; };
  return (a << 24) | (m((argb >> 16) & 0xFF) << 16) | (m((argb >> 8) & 0xFF) << 8) | m(argb & 0xFF);
}
inline DWORD Unpremultiply(DWORD argb) {
  const DWORD a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto d = [a](DWORD c) { return std::min<DWORD>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (d((argb >> 16) & 0xFF) << 16) | (d((argb >> 8) & 0xFF) << 8) | d(argb & 0xFF);
}

}  // namespace plat::gdi
