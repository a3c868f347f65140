/*
 * Implements Win32 GDI calls for device contexts, bitmaps, brushes, pens and stock objects on top
 * of cairo image surfaces. Handles are numbers that key one table of shared objects, and a DC
 * holds its own references to what is selected into it, so an object deleted while selected lives
 * on until the DC lets go. Drawing calls reach pixels through a DcTarget: its constructor finds
 * the surface and prepares it, its destructor flushes cairo and passes the result on, so pixels
 * must be touched while it lives. GetDIBits and SetDIBits work on a bitmap without a DC and
 * therefore call Pull and Push themselves. The table's mutex covers lookup, insertion and removal,
 * not the contents of the objects.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "platform/gdi/gdi_internal.h"
#include "platform/text/convert.h"

namespace plat::gdi {

// Takes ownership of the raw surface in both outcomes. Cairo reports failure with an error surface
// rather than null, so the status is checked and the error surface destroyed; callers then need to
// test for null alone.
Surface WrapSurface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  return Surface(surface, cairo_surface_destroy);
}

Surface MakeSurface(cairo_format_t format, int width, int height) {
  // 32767 is cairo's own limit for the side of an image surface. Checking here also keeps the size
  // products computed later from these dimensions small.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  return WrapSurface(cairo_image_surface_create(format, width, height));
}

namespace {

// The map holds one reference per live handle. Numbering starts far above 32 because BrushOf reads
// the values 1 to 32 as system colours, so a real handle must not fall in that range.
struct Table {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Object>> objects;
  // Handles only grow, so a stale handle never names a newer object.
  std::uintptr_t next = 0x20000;
};

Table& Objects() {
  static Table* table = new Table();  // outlives objects freed from static destructors
  return *table;
}

// A handle is a number dressed as a pointer. It is compared and looked up but must not be
// dereferenced.
std::uintptr_t Key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

}  // namespace

// Returns a shared reference, so the object stays valid for the caller even if another thread
// removes its handle right after the lock is released.
std::shared_ptr<Object> Lookup(const void* handle) {
  Table& t = Objects();
  std::scoped_lock lock(t.mutex);
  auto it = t.objects.find(Key(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// The first object gets 0x20000, the next 0x20004, and so on. The table takes over the reference
// it is given; the handle stays valid until RemoveObject erases the entry.
void* AddObject(std::shared_ptr<Object> object) {
  Table& t = Objects();
  std::scoped_lock lock(t.mutex);
  const std::uintptr_t key = t.next;
  t.next += 4;
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<void*>(key);
}

namespace {

// Kind and stock flag are checked under the same lock as the erase, so the entry cannot change in
// between. The erase may drop the last reference and run the object's destructor with the mutex
// held; a destructor that called back into the table would lock the mutex a second time.
bool RemoveObject(const void* handle, Kind kind) {
  Table& t = Objects();
  std::scoped_lock lock(t.mutex);
  auto it = t.objects.find(Key(handle));
  if (it == t.objects.end() || it->second->kind != kind || it->second->stock) return false;
  t.objects.erase(it);
  return true;
}

std::shared_ptr<DcObject> Dc(HDC hdc) { return LookupAs<DcObject>(hdc, Kind::Dc); }
std::shared_ptr<BitmapObject> Bitmap(HBITMAP h) { return LookupAs<BitmapObject>(h, Kind::Bitmap); }

// COLORREF keeps red in the low byte while cairo's pixel word keeps blue there, so the channels
// swap ends: RGB(1, 2, 3) is 0x00030201 and becomes 0xFF010203. The top byte is set to opaque.
DWORD Bgrx(COLORREF c) { return 0xFF000000u | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c); }

void SetColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// The flag is set before the object enters the table, so there is no moment at which RemoveObject
// would accept the new handle.
HGDIOBJ AddStock(std::shared_ptr<Object> o) {
  o->stock = true;
  return static_cast<HGDIOBJ>(AddObject(std::move(o)));
}

// Handles made once and shared by the whole program. Slots that Stocks() does not fill stay null,
// and GetStockObject then returns null for those indexes.
struct Stock {
  HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
  HGDIOBJ sysBrushes[32] = {};
  HGDIOBJ defaultBitmap = nullptr;
};

// Built on first use, with C++ guaranteeing a single initialization across threads. The
// initializer calls GetSysColor and AddStock, so neither may call Stocks() in turn, as that would
// re-enter the initialization.
const Stock& Stocks() {
  static const Stock* stock = [] {
    auto* s = new Stock();
    // The order matches the stock indexes WHITE_BRUSH (0) to BLACK_BRUSH (4), which lets the loop
    // use i both as colour index and as slot.
    const COLORREF brushColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = 0; i <= BLACK_BRUSH; ++i) {
      auto b = std::make_shared<BrushObject>();
      b->color = brushColors[i];
      s->objects[i] = AddStock(b);
    }
    auto hollow = std::make_shared<BrushObject>();
    hollow->hollow = true;
    s->objects[NULL_BRUSH] = AddStock(hollow);
    for (int i : {WHITE_PEN, BLACK_PEN, NULL_PEN}) {
      auto p = std::make_shared<PenObject>();
      p->color = i == WHITE_PEN ? RGB(255, 255, 255) : 0;
      p->style = i == NULL_PEN ? PS_NULL : PS_SOLID;
      s->objects[i] = AddStock(p);
    }
    auto system = std::make_shared<FontObject>();
    system->logFont.lfHeight = 16;
    system->logFont.lfWeight = FW_BOLD;
    std::wcscpy(system->logFont.lfFaceName, L"System");
    s->objects[SYSTEM_FONT] = AddStock(system);
    auto gui = std::make_shared<FontObject>();
    // A negative height asks for character height, a positive one for cell height. 11 pixels is 8
    // points at the 96 dpi that GetDeviceCaps reports: 8 * 96 / 72 = 10.67, rounded up.
    gui->logFont.lfHeight = -11;
    gui->logFont.lfWeight = FW_NORMAL;
    std::wcscpy(gui->logFont.lfFaceName, L"MS Shell Dlg");
    s->objects[DEFAULT_GUI_FONT] = AddStock(gui);
    for (int i = 0; i < 32; ++i) {
      auto b = std::make_shared<BrushObject>();
      b->color = GetSysColor(i);
      s->sysBrushes[i] = AddStock(b);
    }
    // A one-pixel placeholder that new memory DCs hold until a real bitmap is selected. It gives
    // SelectObject a previous handle to return, which callers commonly select back before deleting
    // the DC.
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = MakeSurface(CAIRO_FORMAT_RGB24, 1, 1);
    bitmap->bitsPixel = 1;
    s->defaultBitmap = AddStock(bitmap);
    return s;
  }();
  return *stock;
}

std::shared_ptr<BrushObject> BrushOf(HBRUSH h) {
  // A brush handle of a system colour index + 1, as window classes and FillRect take them.
  const std::uintptr_t v = Key(h);
  // COLOR_WINDOW is 5, so a window class passes 6 and gets sysBrushes[5]. These small values work
  // only through this function; Lookup does not know them.
  if (v >= 1 && v <= 32) return LookupAs<BrushObject>(Stocks().sysBrushes[v - 1], Kind::Brush);
  return LookupAs<BrushObject>(h, Kind::Brush);
}

// One pixel buffer stands for the screen and is shared by DCs from GetDC(nullptr), so what one of
// them draws can be read through the next. Its size matches the fallback in GetDeviceCaps.
std::shared_ptr<plat::WindowSurface> ScreenPixels() {
  static std::shared_ptr<plat::WindowSurface> screen = [] {
    auto s = std::make_shared<plat::WindowSurface>();
    s->width = 1024;
    s->height = 768;
    s->pixels.assign(std::size_t{1024} * 768, 0);
    return s;
  }();
  return screen;
}

// Makes a DC in its initial state and registers it. A window or screen DC gets a cairo surface
// laid over `pixels`; a memory DC gets the default bitmap instead.
HDC NewDc(bool memory, HWND window, std::shared_ptr<plat::WindowSurface> pixels) {
  const Stock& stock = Stocks();
  auto dc = std::make_shared<DcObject>();
  dc->memory = memory;
  dc->window = window;
  if (pixels) {
    // A window's surface comes counted (plat::detail::AcquireDcSurface); the DC lets it go.
    dc->countedPixels = window != nullptr;
    // The cairo surface below points straight into pixels->pixels without copying, so the DC keeps
    // the buffer alive here. That vector must not reallocate while the DC exists.
    dc->windowPixels = pixels;
    // An empty window gets no surface. The DC is still valid and can have objects selected, but a
    // DcTarget on it has nothing to draw on and the drawing calls report failure.
    if (pixels->width > 0 && pixels->height > 0) {
      dc->windowSurface = WrapSurface(cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(pixels->pixels.data()), CAIRO_FORMAT_RGB24, pixels->width, pixels->height,
          pixels->width * 4));
    }
  }
  if (memory) {
    dc->bitmapHandle = stock.defaultBitmap;
    dc->bitmap = Bitmap(reinterpret_cast<HBITMAP>(stock.defaultBitmap));
  }
  // Handle and object are stored side by side: the handle is what SelectObject hands back, the
  // object is what drawing reads. Both must change together.
  dc->fontHandle = stock.objects[SYSTEM_FONT];
  dc->font = LookupAs<FontObject>(dc->fontHandle, Kind::Font);
  dc->brushHandle = stock.objects[WHITE_BRUSH];
  dc->brush = LookupAs<BrushObject>(dc->brushHandle, Kind::Brush);
  dc->penHandle = stock.objects[BLACK_PEN];
  dc->pen = LookupAs<PenObject>(dc->penHandle, Kind::Pen);
  return static_cast<HDC>(AddObject(dc));
}

// DIB rows are padded to whole 32-bit units. Three pixels at 24 bits are 72 bits; (72 + 31) / 32
// gives 3 units, so the stride is 12 bytes, not 9.
std::size_t DibStride(int width, int bits) { return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4; }

// One row of cairo pixels (0xAARRGGBB words) out to DIB bytes.
void RowToDib(const DWORD* px, int width, int bits, bool straight, BYTE* out) {
  for (int x = 0; x < width; ++x) {
    // Cairo's ARGB32 pixels have their colour multiplied by alpha. `straight` undoes that for
    // callers that want plain colour plus alpha; RGB24 pixels need no conversion.
    const DWORD p = straight ? Unpremultiply(px[x]) : px[x];
    const BYTE b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    if (bits == 16) {
      // Five bits per channel, red highest, top bit clear. Colour FF8040 becomes 31, 16 and 8,
      // which pack to 0x7E08 and are written low byte first.
      const WORD w = static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      out[x * 2] = static_cast<BYTE>(w);
      out[x * 2 + 1] = static_cast<BYTE>(w >> 8);
    } else if (bits == 24) {
      out[x * 3] = b;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = r;
    } else {
      out[x * 4] = b;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = r;
      out[x * 4 + 3] = straight ? static_cast<BYTE>(p >> 24) : 0;
    }
  }
}

// One row of DIB bytes into cairo pixels; `alpha` keeps a 32-bit pixel's fourth byte as alpha.
void DibToRow(const BYTE* in, int width, int bits, bool alpha, DWORD* px) {
  for (int x = 0; x < width; ++x) {
    DWORD r, g, b, a = 255;
    if (bits == 16) {
      const DWORD w = in[x * 2] | (in[x * 2 + 1] << 8);
      r = (w >> 10) & 31;
      g = (w >> 5) & 31;
      b = w & 31;
      // Repeating the top three bits at the bottom stretches 0..31 over 0..255, so 31 becomes 255
      // rather than 248. A value survives the way back: 16 becomes 132, and 132 >> 3 is 16 again.
      r = (r << 3) | (r >> 2);
      g = (g << 3) | (g >> 2);
      b = (b << 3) | (b >> 2);
    } else if (bits == 24) {
      b = in[x * 3];
      g = in[x * 3 + 1];
      r = in[x * 3 + 2];
    } else {
      b = in[x * 4];
      g = in[x * 4 + 1];
      r = in[x * 4 + 2];
      if (alpha) a = in[x * 4 + 3];
    }
    const DWORD p = (a << 24) | (r << 16) | (g << 8) | b;
    px[x] = alpha ? Premultiply(p) : p;
  }
}

// Accepts uncompressed 16, 24 and 32-bit layouts. A negative height is legal and means the top row
// is stored first; INT_MIN is refused because it has no positive counterpart for std::abs in
// CreateDIBSection.
bool DibFormatOk(const BITMAPINFOHEADER& h) {
  return h.biCompression == BI_RGB && (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32) &&
         h.biWidth > 0 && h.biHeight != 0 && h.biHeight != INT_MIN;
}

}  // namespace

// The program writes to a DIB section's bytes through a plain pointer, with no notice to this
// code. Pull copies those bytes into the cairo surface, so it has to run before the surface is
// read or drawn on. Bitmaps without such bytes return at once.
void BitmapObject::Pull() {
  if (!dib) return;
  // Cairo requires a flush before its pixels are accessed directly and mark_dirty after they were
  // changed; without them it may work from stale state.
  cairo_surface_flush(surface.get());
  const int w = Width(), h = Height();
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int cstride = cairo_image_surface_get_stride(surface.get());
  const bool topDown = header.biHeight < 0;
  for (int y = 0; y < h; ++y) {
    // A positive height stores the bottom row first. With three rows, surface row 0 comes from
    // stored row 2.
    const BYTE* row = bits.get() + stride * (topDown ? y : h - 1 - y);
    DibToRow(row, w, bitsPixel, false, reinterpret_cast<DWORD*>(data + static_cast<std::size_t>(cstride) * y));
  }
  cairo_surface_mark_dirty(surface.get());
}

// The reverse of Pull: copies the surface back into the bytes the program sees. It rewrites each
// row, so a Pull must come first or newer writes by the program would be lost.
void BitmapObject::Push() {
  if (!dib) return;
  cairo_surface_flush(surface.get());
  const int w = Width(), h = Height();
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int cstride = cairo_image_surface_get_stride(surface.get());
  const bool topDown = header.biHeight < 0;
  std::vector<BYTE> keep;
  for (int y = 0; y < h; ++y) {
    BYTE* row = bits.get() + stride * (topDown ? y : h - 1 - y);
    const auto* px = reinterpret_cast<const DWORD*>(data + static_cast<std::size_t>(cstride) * y);
    // RowToDib writes zero into the fourth byte, which here belongs to the program and may hold
    // its alpha. The old values are saved per row and put back after the colours are written.
    if (bitsPixel == 32) {
      keep.resize(w);
      for (int x = 0; x < w; ++x) keep[x] = row[x * 4 + 3];
      RowToDib(px, w, 32, false, row);
      for (int x = 0; x < w; ++x) row[x * 4 + 3] = keep[x];
    } else {
      RowToDib(px, w, bitsPixel, false, row);
    }
  }
}

// Passes a null surface on as a null handle, so callers can chain it after a surface was made.
HBITMAP NewBitmap(Surface surface) {
  if (!surface) return nullptr;
  auto b = std::make_shared<BitmapObject>();
  b->surface = std::move(surface);
  return static_cast<HBITMAP>(AddObject(b));
}

// Gives back the count taken by AcquireDcSurface. This runs when the last reference goes, which
// can be later than ReleaseDC if a DcTarget still holds the DC. The shared screen buffer is not
// counted.
DcObject::~DcObject() {
  if (countedPixels && windowPixels) windowPixels->dcs.fetch_sub(1);
}

// Puts the corners in order, since callers may pass them reversed: (10, 5) and (2, 9) give left 2,
// top 5, right 10, bottom 9.
RECT Spanned(int x0, int y0, int x1, int y1) {
  return RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// `draws` tells reading from writing: only a drawing target on a window goes through
// BeginDcDrawing, with `bounds` as the area it may touch. On failure m_surface stays null, which
// makes the target test false and the destructor do nothing. The DC and bitmap are held as shared
// references, so deleting their handles meanwhile does no harm.
DcTarget::DcTarget(HDC hdc, bool draws, const RECT* bounds) : m_dc(Dc(hdc)), m_draws(draws) {
  if (!m_dc) return;
  if (m_dc->memory) {
    m_bitmap = m_dc->bitmap;
    if (!m_bitmap || !m_bitmap->surface) return;
    // Must precede use of the surface, so that drawing lands on top of what the program last wrote
    // into the bytes.
    m_bitmap->Pull();
    m_surface = m_bitmap->surface.get();
  } else {
    m_surface = m_dc->windowSurface.get();
    // The screen composes a window again when its pixels may have changed: as a call starts
    // drawing and again when it is done.
    if (m_surface && m_dc->windowPixels) m_dc->windowPixels->drawn.fetch_add(1);
    if (m_surface && m_draws && m_dc->window) {
      plat::detail::BeginDcDrawing(m_dc->window, m_dc->windowPixels, m_drawing, bounds);
      // Marked areas mean the pixels were changed behind cairo's back, so cairo has to be told.
      if (!m_drawing.areas.empty()) cairo_surface_mark_dirty(m_surface);
    }
  }
}

DcTarget::~DcTarget() {
  if (!m_surface) return;
  // The flush comes first because Push and EndDcDrawing work on the raw pixels, which must already
  // contain the finished drawing.
  cairo_surface_flush(m_surface);
  if (m_bitmap) m_bitmap->Push();
  if (!m_bitmap && m_draws && m_dc->window) {
    // Read before the call, because EndDcDrawing is handed m_drawing and need not leave the list
    // as it was.
    const bool marked = !m_drawing.areas.empty();
    plat::detail::EndDcDrawing(m_drawing);
    if (marked) cairo_surface_mark_dirty(m_surface);
  }
  if (!m_bitmap && m_dc->windowPixels) m_dc->windowPixels->drawn.fetch_add(1);
}

}  // namespace plat::gdi

using namespace plat::gdi;

// A fixed palette. An index without an entry gives black instead of an error, which lets Stocks()
// make brushes for 0 to 31 without knowing the gaps.
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(0, 0, 0);
  }
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 32) return nullptr;
  return reinterpret_cast<HBRUSH>(Stocks().sysBrushes[index]);
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return Stocks().objects[index];
}

// The reference DC is ignored, as there is one pixel layout for memory DCs. The result holds the
// one-pixel default bitmap, so a larger bitmap has to be selected before drawing is useful.
HDC CreateCompatibleDC(HDC) { return NewDc(true, nullptr, nullptr); }

// Takes memory DCs only, while ReleaseDC takes the ones from GetDC; passing a DC to the wrong one
// fails and leaves it alive.
BOOL DeleteDC(HDC hdc) {
  auto dc = Dc(hdc);
  if (!dc || !dc->memory) return FALSE;
  return RemoveObject(hdc, Kind::Dc) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd) return NewDc(false, nullptr, ScreenPixels());
  auto pixels = plat::detail::AcquireDcSurface(hwnd);
  if (!pixels) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // NewDc takes its own reference to the surface, and with it the duty to return the count when
  // the DC is destroyed.
  HDC dc = NewDc(false, hwnd, pixels);
  pixels.reset();
  return dc;
}

int ReleaseDC(HWND, HDC hdc) {
  auto dc = Dc(hdc);
  if (!dc || dc->memory) return 0;
  return RemoveObject(hdc, Kind::Dc) ? 1 : 0;
}

HWND WindowFromDC(HDC hdc) {
  auto dc = Dc(hdc);
  return dc ? dc->window : nullptr;
}

// The object's kind decides which slot is replaced. The DC takes a reference to the new object and
// drops the one to the old, and the old handle is returned so the caller can restore it.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = Dc(hdc);
  auto o = Lookup(object);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ previous = nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      // Window and screen DCs draw on fixed pixels, so a bitmap has no place there.
      if (!dc->memory) return nullptr;
      previous = dc->bitmapHandle;
      dc->bitmapHandle = object;
      dc->bitmap = std::static_pointer_cast<BitmapObject>(o);
      break;
    case Kind::Font:
      previous = dc->fontHandle;
      dc->fontHandle = object;
      dc->font = std::static_pointer_cast<FontObject>(o);
      break;
    case Kind::Brush:
      previous = dc->brushHandle;
      dc->brushHandle = object;
      dc->brush = std::static_pointer_cast<BrushObject>(o);
      break;
    case Kind::Pen:
      previous = dc->penHandle;
      dc->penHandle = object;
      dc->pen = std::static_pointer_cast<PenObject>(o);
      break;
    case Kind::Dc:
    case Kind::Region:  // DCs are not clipped
      return nullptr;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o || o->kind == Kind::Dc) return FALSE;
  if (o->stock) return TRUE;  // stock objects are never deleted; Windows says yes
  // Removes the handle and the table's reference. If a DC still has the object selected, it goes
  // on drawing with it until another is selected or the DC is destroyed.
  return RemoveObject(object, o->kind) ? TRUE : FALSE;
}

namespace {

// The size rules shared by the GetObject calls: a null buffer asks for the full record size, a
// short buffer gets the leading part, and zero or negative sizes copy nothing. A 60-byte record
// with size 24 copies 24 bytes and returns 24.
int CopyOut(const void* record, int recordSize, int size, LPVOID buffer) {
  if (!buffer) return recordSize;
  const int n = std::min(size, recordSize);
  if (n <= 0) return 0;
  std::memcpy(buffer, record, n);
  return n;
}

int GetObjectAny(HANDLE object, int size, LPVOID buffer, bool wide) {
  auto o = Lookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto b = std::static_pointer_cast<BitmapObject>(o);
      DIBSECTION ds;
      ds.dsBm.bmWidth = b->Width();
      ds.dsBm.bmHeight = b->Height();
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
      // Ordinary bitmaps report rows padded to 16 bits: the one-pixel, one-bit default bitmap
      // gives (1 + 15) / 16 * 2 = 2 bytes. DIB sections replace this below with their 32-bit
      // padded stride; three 24-bit pixels would give 10 here but occupy 12.
      ds.dsBm.bmWidthBytes = static_cast<LONG>(((static_cast<std::size_t>(ds.dsBm.bmWidth) * b->bitsPixel + 15) / 16) * 2);
      if (b->dib) {
        ds.dsBm.bmWidthBytes = static_cast<LONG>(b->stride);
        ds.dsBm.bmBits = b->bits.get();
        ds.dsBmih = b->header;
        // The full DIBSECTION goes only to a caller whose buffer can hold it. A smaller buffer, or
        // a null one, is answered with the BITMAP part.
        if (buffer && size >= static_cast<int>(sizeof(DIBSECTION))) return CopyOut(&ds, sizeof ds, size, buffer);
      }
      return CopyOut(&ds.dsBm, sizeof(BITMAP), size, buffer);
    }
    case Kind::Font: {
      const LOGFONTW& lf = std::static_pointer_cast<FontObject>(o)->logFont;
      if (wide) return CopyOut(&lf, sizeof lf, size, buffer);
      LOGFONTA a;
      // The narrow and wide records are laid out alike up to the face name, so that part is copied
      // as one block and the name alone is converted.
      std::memcpy(static_cast<void*>(&a), &lf, offsetof(LOGFONTW, lfFaceName));
      const std::string face = plat::WideToUtf8(lf.lfFaceName);
      // Cut on a character boundary so the narrow name stays valid UTF-8.
      std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
      while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
      // Eleven three-byte characters make 33 bytes, so n starts at 31. That byte lies inside the
      // eleventh character, n steps back to 30 where it begins, and ten whole characters are
      // copied.
      std::memcpy(a.lfFaceName, face.data(), n);
      return CopyOut(&a, sizeof a, size, buffer);
    }
    case Kind::Brush: {
      auto b = std::static_pointer_cast<BrushObject>(o);
      LOGBRUSH lb{b->hollow ? BS_NULL : BS_SOLID, b->color, 0};
      return CopyOut(&lb, sizeof lb, size, buffer);
    }
    case Kind::Pen: {
      auto p = std::static_pointer_cast<PenObject>(o);
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
      return CopyOut(&lp, sizeof lp, size, buffer);
    }
    case Kind::Dc:
    case Kind::Region:
      break;
  }
  return 0;
}

}  // namespace

int GetObjectW(HANDLE object, int size, LPVOID buffer) { return GetObjectAny(object, size, buffer, true); }
int GetObjectA(HANDLE object, int size, LPVOID buffer) { return GetObjectAny(object, size, buffer, false); }

DWORD GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Font: return OBJ_FONT;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Dc: return std::static_pointer_cast<DcObject>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Region: return OBJ_REGION;
  }
  return 0;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = Dc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return dc->bitmapHandle;
    case OBJ_FONT: return dc->fontHandle;
    case OBJ_BRUSH: return dc->brushHandle;
    case OBJ_PEN: return dc->penHandle;
    default: return nullptr;
  }
}

int GetDeviceCaps(HDC hdc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES:
    case VERTRES: {
      // Opened for reading, so no window drawing is begun. The answer is the size of the surface
      // behind the DC, which for a memory DC is its selected bitmap.
      DcTarget target(hdc, false);
      if (!target) return index == HORZRES ? 1024 : 768;
      return index == HORZRES ? cairo_image_surface_get_width(target.surface())
                              : cairo_image_surface_get_height(target.surface());
    }
    default: return 0;
  }
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Zero sizes are raised to 1, so a 0 by 50 request yields a 1 by 50 bitmap. Negative ones are
  // raised too, to get past MakeSurface, and then refused by the check below.
  Surface s = MakeSurface(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  if (!s || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewBitmap(std::move(s));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || bitsPerPixel != 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP h = CreateCompatibleBitmap(nullptr, width, height);
  auto b = Bitmap(h);
  if (b && bits) {
    cairo_surface_flush(b->surface.get());
    unsigned char* data = cairo_image_surface_get_data(b->surface.get());
    const int stride = cairo_image_surface_get_stride(b->surface.get());
    // The caller's rows are packed at 4 bytes per pixel, while cairo's rows are stride bytes
    // apart. Copying row by row keeps the two layouts independent.
    for (int y = 0; y < height; ++y) std::memcpy(data + static_cast<std::size_t>(stride) * y, static_cast<const BYTE*>(bits) + std::size_t{4} * width * y, std::size_t{4} * width);
    cairo_surface_mark_dirty(b->surface.get());
  }
  return h;
}

// Makes a bitmap with two copies of its pixels: `bits`, which the program writes to directly, and
// the cairo surface used for drawing. Pull and Push carry changes between them.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before the checks, so each failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || !DibFormatOk(info->bmiHeader)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int width = h.biWidth;
  const int height = std::abs(h.biHeight);
  Surface s = MakeSurface(CAIRO_FORMAT_RGB24, width, height);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<BitmapObject>();
  b->surface = std::move(s);
  b->bitsPixel = h.biBitCount;
  b->dib = true;
  // The header keeps the caller's sign of biHeight, which Pull and Push read later to find the row
  // order.
  b->header = h;
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->stride = DibStride(width, h.biBitCount);
  b->header.biSizeImage = static_cast<DWORD>(b->stride * height);
  // The memory starts zeroed and belongs to the bitmap object. The pointer handed out below is
  // valid as long as that object is, and the program must not free it.
  b->bits.reset(new BYTE[b->stride * height]());
  if (bits) *bits = b->bits.get();
  return static_cast<HBITMAP>(AddObject(b));
}

// Works in three modes. Null bits with a zero bit count fill in the header and return the height;
// null bits with a valid format return how many lines would be copied; otherwise the lines are
// converted to the requested format.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  auto b = Bitmap(bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  const int width = b->Width();
  const int height = b->Height();
  if (!bits && h.biBitCount == 0) {
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibStride(width, 32) * height);
    return height;
  }
  if (!DibFormatOk(h) || h.biWidth != width) return 0;
  if (!bits) return static_cast<int>(std::min<UINT>(lines, height > int(start) ? height - start : 0));
  b->Pull();
  cairo_surface_flush(b->surface.get());
  const unsigned char* data = cairo_image_surface_get_data(b->surface.get());
  const int cstride = cairo_image_surface_get_stride(b->surface.get());
  const bool straight = cairo_image_surface_get_format(b->surface.get()) == CAIRO_FORMAT_ARGB32;
  const std::size_t stride = DibStride(width, h.biBitCount);
  const bool topDown = h.biHeight < 0;
  int copied = 0;
  for (UINT i = 0; i < lines && start + i < static_cast<UINT>(height); ++i) {
    const UINT dibRow = start + i;
    const int y = topDown ? static_cast<int>(dibRow) : height - 1 - static_cast<int>(dibRow);
    BYTE* out = static_cast<BYTE*>(bits) + stride * i;
    // Clears the padding at the end of the row as well, which RowToDib does not write.
    std::memset(out, 0, stride);
    RowToDib(reinterpret_cast<const DWORD*>(data + static_cast<std::size_t>(cstride) * y), width, h.biBitCount, straight, out);
    if (b->dib && b->bitsPixel == 32 && h.biBitCount == 32) {
      // A 32-bit DIB section's fourth byte is whatever its owner wrote there.
      const BYTE* own = b->bits.get() + b->stride * (b->header.biHeight < 0 ? y : height - 1 - y);
      for (int x = 0; x < width; ++x) out[x * 4 + 3] = own[x * 4 + 3];
    }
    ++copied;
  }
  return copied;
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto b = Bitmap(bitmap);
  if (!b || !bits || !info || usage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int width = b->Width();
  const int height = b->Height();
  if (!DibFormatOk(h) || h.biWidth != width) return 0;
  // Push below rewrites the whole bitmap, so the program's latest bytes are brought in first;
  // otherwise lines outside start and lines would fall back to older content.
  b->Pull();
  cairo_surface_flush(b->surface.get());
  unsigned char* data = cairo_image_surface_get_data(b->surface.get());
  const int cstride = cairo_image_surface_get_stride(b->surface.get());
  const bool alpha = cairo_image_surface_get_format(b->surface.get()) == CAIRO_FORMAT_ARGB32;
  const std::size_t stride = DibStride(width, h.biBitCount);
  const bool topDown = h.biHeight < 0;
  int copied = 0;
  for (UINT i = 0; i < lines && start + i < static_cast<UINT>(height); ++i) {
    const UINT dibRow = start + i;
    const int y = topDown ? static_cast<int>(dibRow) : height - 1 - static_cast<int>(dibRow);
    DibToRow(static_cast<const BYTE*>(bits) + stride * i, width, h.biBitCount, alpha,
             reinterpret_cast<DWORD*>(data + static_cast<std::size_t>(cstride) * y));
    ++copied;
  }
  cairo_surface_mark_dirty(b->surface.get());
  b->Push();
  return copied;
}

namespace {

// Raster operations work on whole 32-bit pixels: source, destination and pattern.
bool RopPixel(DWORD rop, DWORD s, DWORD d, DWORD p, DWORD* out) {
  switch (rop) {
    case SRCCOPY: *out = s; return true;
    case SRCPAINT: *out = s | d; return true;
    case SRCAND: *out = s & d; return true;
    case SRCINVERT: *out = s ^ d; return true;
    case NOTSRCCOPY: *out = ~s; return true;
    case DSTINVERT: *out = ~d; return true;
    case PATCOPY: *out = p; return true;
    case BLACKNESS: *out = 0; return true;
    case WHITENESS: *out = 0xFFFFFFFF; return true;
    default: return false;
  }
}

// Must agree with RopPixel. A new operation there that needs no source has to be listed here too,
// or Blt will demand a source DC and PatBlt will refuse it.
bool UsesSource(DWORD rop) { return rop != DSTINVERT && rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS; }

// Copies pixel by pixel without scaling. Parts outside the destination or the source are skipped,
// and a width or height of zero or less draws nothing yet still returns TRUE.
BOOL Blt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  DWORD probe;
  if (!RopPixel(rop, 0, 0, 0, &probe)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The source is copied before the destination's target marks the children's areas of a
  // window's surface, so a blit onto itself copies the pixels as they are.
  std::vector<DWORD> src;
  int srcW = 0, srcH = 0;
  bool srcAlpha = false;
  if (UsesSource(rop)) {
    // The block ends this target before the destination's is made. When both are the same DIB
    // section, its Push is thus finished before the destination's Pull.
    DcTarget from(source, false);
    if (!from) return FALSE;
    cairo_surface_t* s = from.surface();
    cairo_surface_flush(s);
    srcW = cairo_image_surface_get_width(s);
    srcH = cairo_image_surface_get_height(s);
    srcAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    src.resize(static_cast<std::size_t>(srcW) * srcH);
    for (int r = 0; r < srcH; ++r) std::memcpy(&src[static_cast<std::size_t>(r) * srcW], data + static_cast<std::size_t>(stride) * r, std::size_t{4} * srcW);
  }
  const RECT reach = Spanned(x, y, x + width, y + height);
  DcTarget to(dest, true, &reach);
  if (!to) return FALSE;
  cairo_surface_t* dst = to.surface();
  const int dw = cairo_image_surface_get_width(dst), dh = cairo_image_surface_get_height(dst);
  const bool dstAlpha = cairo_image_surface_get_format(dst) == CAIRO_FORMAT_ARGB32;
  // A missing or hollow brush counts as opaque black.
  const DWORD pattern = to.dc()->brush && !to.dc()->brush->hollow ? Bgrx(to.dc()->brush->color) : 0xFF000000u;
  cairo_surface_flush(dst);
  unsigned char* data = cairo_image_surface_get_data(dst);
  const int stride = cairo_image_surface_get_stride(dst);
  for (int row = 0; row < height; ++row) {
    const int ty = y + row;
    if (ty < 0 || ty >= dh) continue;
    auto* line = reinterpret_cast<DWORD*>(data + static_cast<std::size_t>(stride) * ty);
    for (int col = 0; col < width; ++col) {
      const int tx = x + col;
      if (tx < 0 || tx >= dw) continue;
      DWORD s = 0xFF000000u;
      if (UsesSource(rop)) {
        const int fx = sx + col, fy = sy + row;
        if (fx < 0 || fy < 0 || fx >= srcW || fy >= srcH) continue;  // nothing to copy from there
        s = src[static_cast<std::size_t>(fy) * srcW + fx];
        // The top byte of an RGB24 pixel has no defined value, so it is set to opaque before it
        // enters the operation.
        if (!srcAlpha) s |= 0xFF000000u;
      }
      DWORD out = 0;
      RopPixel(rop, s, line[tx], pattern, &out);
      // The operations also combine the alpha bytes: inverting FFFF0000 with itself gives 0, which
      // would be transparent. Alpha is therefore forced to opaque, except in a plain copy between
      // two ARGB32 surfaces, where the source's alpha is kept.
      if (!dstAlpha || !srcAlpha || rop != SRCCOPY) out |= 0xFF000000u;
      line[tx] = out;
    }
  }
  cairo_surface_mark_dirty(dst);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return Blt(dest, x, y, width, height, source, sx, sy, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  if (UsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Blt(hdc, x, y, width, height, nullptr, 0, 0, rop);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObject>();
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(AddObject(b));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObject>();
  // Dashed and other styles are drawn as solid lines. A width of 0 becomes 1, the thinnest line.
  p->style = style == PS_NULL ? PS_NULL : PS_SOLID;
  p->width = std::max(width, 1);
  p->color = color & 0xFFFFFF;
  return static_cast<HPEN>(AddObject(p));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  // BrushOf lets callers pass a system colour index + 1 in place of a brush handle.
  auto b = BrushOf(brush);
  if (!rect || !b) return 0;
  const RECT reach = Spanned(rect->left, rect->top, rect->right, rect->bottom);
  DcTarget target(hdc, true, &reach);
  if (!target) return 0;
  if (b->hollow) return 1;
  cairo_t* cr = cairo_create(target.surface());
  // Right and bottom are exclusive: left 2 and right 5 cover the pixels 2, 3 and 4.
  cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  SetColor(cr, b->color);
  cairo_fill(cr);
  cairo_destroy(cr);
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  const RECT reach = Spanned(left, top, right, bottom);
  DcTarget target(hdc, true, &reach);
  if (!target) return FALSE;
  DcObject* dc = target.dc();
  cairo_t* cr = cairo_create(target.surface());
  // Without antialiasing a pixel is either painted or not, so the edges keep their exact colour.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const bool pen = dc->pen && dc->pen->style != PS_NULL;
  const int w = pen ? dc->pen->width : 0;
  if (pen) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    SetColor(cr, dc->pen->color);
    cairo_fill(cr);
  }
  if (dc->brush && !dc->brush->hollow) {
    // The brush covers the inside of the box that the pen filled first. For a box from 0 to 10 and
    // a pen of width 1, it paints 1 to 8 and leaves the pen's colour at 0 and 9. With a null pen,
    // w is 0 and the brush covers the whole box.
    cairo_rectangle(cr, left + w, top + w, right - left - 2 * w, bottom - top - 2 * w);
    SetColor(cr, dc->brush->color);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  // A one-pixel area, so that on a window no more than this pixel is announced as being drawn.
  const RECT reach{x, y, x + 1, y + 1};
  DcTarget target(hdc, true, &reach);
  if (!target) return CLR_INVALID;
  cairo_surface_t* s = target.surface();
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return CLR_INVALID;
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<DWORD*>(cairo_image_surface_get_data(s) + static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * y) + x;
  *px = Bgrx(color);
  cairo_surface_mark_dirty(s);
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  DcTarget target(hdc, false);
  if (!target) return CLR_INVALID;
  cairo_surface_t* s = target.surface();
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return CLR_INVALID;
  cairo_surface_flush(s);
  DWORD p = *(reinterpret_cast<const DWORD*>(cairo_image_surface_get_data(s) + static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * y) + x);
  // ARGB32 stores colour multiplied by alpha: half-transparent red is kept as 80800000. Undoing
  // that returns the full red of 255.
  if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) p = Unpremultiply(p);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product of two ints fits in 64 bits, so it is exact, and only the final quotient needs a
  // range check.
  const long long product = static_cast<long long>(number) * numerator;
  long long q = product / denominator;
  // The remainder decides the rounding: 7 * 1 / 2 gives 3 with remainder 1, and twice that reaches
  // 2, so the result is 4; -7 gives -4 in the same way.
  const long long r = product % denominator;
  // Rounds half away from zero.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(denominator))) q += ((product < 0) != (denominator < 0)) ? -1 : 1;
  // -1 signals overflow as well as a zero denominator, but it is also a normal result, so a caller
  // cannot tell them apart by the value alone.
  if (q > INT_MAX || q < INT_MIN) return -1;
  return static_cast<int>(q);
}
