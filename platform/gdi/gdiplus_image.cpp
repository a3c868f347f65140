// GDI+ start-up, the encoder list, images and bitmaps.
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/gdiplus_internal.h"
#include "platform/image/image.h"
#include "platform/text/convert.h"

namespace plat::gdi {
namespace {

// `clsid` points at a constant and the strings in `info` at literals, so copying an Encoder or its
// info is cheap and leaves nothing to free.
struct Encoder {
  const CLSID* clsid;
  plat::image::Format format;
  Gdiplus::ImageCodecInfo info;
};

// Guards Hidden(). Both are created on first use, so they work even when called while other
// globals are still being initialised.
std::mutex& HiddenLock() {
  static std::mutex m;
  return m;
}
std::vector<std::wstring>& Hidden() {
  static std::vector<std::wstring> hidden;
  return hidden;
}

// Built once and never changed afterwards. VisibleEncoders hands out pointers into this vector, so
// growing or reordering it later would leave them dangling.
const std::vector<Encoder>& AllEncoders() {
  static const std::vector<Encoder> encoders = [] {
    auto make = [](const CLSID& clsid, plat::image::Format format, const WCHAR* name, const WCHAR* description,
                   const WCHAR* extensions, const WCHAR* mime) {
      Encoder e{&clsid, format, {}};
      e.info.Clsid = clsid;
      e.info.FormatID = clsid;
      e.info.CodecName = name;
      e.info.DllName = nullptr;
      e.info.FormatDescription = description;
      e.info.FilenameExtension = extensions;
      e.info.MimeType = mime;
      e.info.Flags = 0x00010007;  // encoder, decoder, supports bitmaps, built in
      e.info.Version = 1;
      return e;
    };
    return std::vector<Encoder>{
        make(Gdiplus::CLSID_VekBmpEncoder, plat::image::Format::Bmp, L"Built-in BMP Codec", L"BMP", L"*.BMP;*.DIB;*.RLE", L"image/bmp"),
        make(Gdiplus::CLSID_VekJpegEncoder, plat::image::Format::Jpeg, L"Built-in JPEG Codec", L"JPEG", L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg"),
        make(Gdiplus::CLSID_VekPngEncoder, plat::image::Format::Png, L"Built-in PNG Codec", L"PNG", L"*.PNG", L"image/png"),
    };
  }();
  return encoders;
}

// The lock covers the hidden list only. The returned pointers stay valid after it is released,
// because they lead into the constant table.
std::vector<const Encoder*> VisibleEncoders() {
  std::scoped_lock lock(HiddenLock());
  std::vector<const Encoder*> out;
  for (const Encoder& e : AllEncoders()) {
    bool hidden = false;
    // The comparison is exact and case-sensitive, so a hidden type has to be spelled as in the
    // table, for example image/png.
    for (const std::wstring& mime : Hidden()) hidden = hidden || mime == e.info.MimeType;
    if (!hidden) out.push_back(&e);
  }
  return out;
}

}  // namespace

// Replaces the whole list and does not add to it, so an empty vector makes all encoders visible
// again.
void SetHiddenEncodersForTest(const std::vector<std::wstring>& mimeTypes) {
  std::scoped_lock lock(HiddenLock());
  Hidden() = mimeTypes;
}

// A missing file and a failed write both become Win32Error, so callers cannot tell them apart by
// the status. The final return handles values outside the enum.
Gdiplus::Status StatusOf(plat::image::Error e) {
  switch (e) {
    case plat::image::Error::None: return Gdiplus::Ok;
    case plat::image::Error::FileNotFound: return Gdiplus::Win32Error;
    case plat::image::Error::Unreadable: return Gdiplus::InvalidParameter;
    case plat::image::Error::TooLarge: return Gdiplus::OutOfMemory;
    case plat::image::Error::EncodeFailed: return Gdiplus::GenericError;
    case plat::image::Error::WriteFailed: return Gdiplus::Win32Error;
  }
  return Gdiplus::GenericError;
}

// Returns null for an unsupported format, a size out of range or a failed allocation, and leaves
// it to the caller to choose the status.
std::shared_ptr<ImageData> NewImageData(int width, int height, Gdiplus::PixelFormat format) {
  const bool alpha = format == Gdiplus::PixelFormat32bppARGB || format == Gdiplus::PixelFormat32bppPARGB;
  if (!alpha && format != Gdiplus::PixelFormat32bppRGB && format != Gdiplus::PixelFormat24bppRGB) return nullptr;
  // The sign is tested before the casts to UINT, which would turn -1 into a huge number. The
  // product is computed as size_t so that it does not overflow int, with 4 bytes per pixel because
  // both surface kinds use that much.
  if (width <= 0 || height <= 0 || static_cast<UINT>(width) > plat::image::kMaxSide ||
      static_cast<UINT>(height) > plat::image::kMaxSide ||
      static_cast<std::size_t>(width) * height * 4 > plat::image::kMaxBytes)
    return nullptr;
  // 24-bit images are stored with 32 bits per pixel as well. `format` only records what the image
  // reports to callers.
  Surface s = MakeSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (!s) return nullptr;
  auto data = std::make_shared<ImageData>();
  data->surface = std::move(s);
  data->format = format;
  return data;
}

namespace {

std::shared_ptr<ImageData> FromPicture(const plat::image::Picture& p) {
  bool opaque = true;
  // Starts at the first alpha byte and steps a pixel at a time, stopping at the first value below
  // 255. One translucent pixel is enough to make the whole image 32bppARGB.
  for (std::size_t i = 3; i < p.bgra.size() && opaque; i += 4) opaque = p.bgra[i] == 255;
  auto data = NewImageData(static_cast<int>(p.width), static_cast<int>(p.height),
                           opaque ? Gdiplus::PixelFormat24bppRGB : Gdiplus::PixelFormat32bppARGB);
  if (!data) return nullptr;
  cairo_surface_t* s = data->surface.get();
  cairo_surface_flush(s);
  unsigned char* pixels = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (UINT y = 0; y < p.height; ++y) {
    // cairo may pad its rows, so each one is found through the stride and not through the width.
    auto* row = reinterpret_cast<DWORD*>(pixels + static_cast<std::size_t>(stride) * y);
    const BYTE* in = p.Row(y);
    for (UINT x = 0; x < p.width; ++x) {
      // Bytes 10 20 30 FF in hex, stored blue first, become FF302010. cairo keeps colours
      // multiplied by their alpha, hence the conversion that follows.
      const DWORD argb = (DWORD(in[x * 4 + 3]) << 24) | (DWORD(in[x * 4 + 2]) << 16) | (DWORD(in[x * 4 + 1]) << 8) | in[x * 4];
      row[x] = Premultiply(argb);
    }
  }
  // Tells cairo that the pixels changed behind its back. The flush above is its counterpart before
  // direct access.
  cairo_surface_mark_dirty(s);
  return data;
}

// The reverse of FromPicture: straight alpha, blue first and rows without padding, which is what
// EncodeTo passes to the encoder.
plat::image::Picture ToPicture(const ImageData& data) {
  plat::image::Picture p;
  cairo_surface_t* s = data.surface.get();
  cairo_surface_flush(s);
  p.width = static_cast<UINT>(cairo_image_surface_get_width(s));
  p.height = static_cast<UINT>(cairo_image_surface_get_height(s));
  p.bgra.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  const unsigned char* pixels = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  for (UINT y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const DWORD*>(pixels + static_cast<std::size_t>(stride) * y);
    BYTE* out = p.Row(y);
    for (UINT x = 0; x < p.width; ++x) {
      // The top byte of an RGB24 pixel carries no meaning in cairo, so it is forced to opaque.
      const DWORD v = alpha ? Unpremultiply(row[x]) : (row[x] | 0xFF000000u);
      out[x * 4] = v & 0xFF;
      out[x * 4 + 1] = (v >> 8) & 0xFF;
      out[x * 4 + 2] = (v >> 16) & 0xFF;
      out[x * 4 + 3] = v >> 24;
    }
  }
  return p;
}

Gdiplus::Status Load(const WCHAR* filename, std::shared_ptr<ImageData>* out) {
  if (!filename) return Gdiplus::InvalidParameter;
  plat::image::Picture p;
  const plat::image::Error e = plat::image::DecodeFile(plat::WideToUtf8(filename), &p);
  if (e != plat::image::Error::None) return StatusOf(e);
  *out = FromPicture(p);
  // Decoding worked but no surface could be made, which is reported as lack of memory.
  return *out ? Gdiplus::Ok : Gdiplus::OutOfMemory;
}

Gdiplus::Status Load(IStream* stream, std::shared_ptr<ImageData>* out) {
  if (!stream) return Gdiplus::InvalidParameter;
  std::vector<BYTE> bytes;
  BYTE chunk[65536];
  // Reads until a call delivers zero bytes, so streams that return less than a full chunk are
  // handled. Reading begins at the stream's current position and is not rewound.
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(chunk, sizeof chunk, &read))) return Gdiplus::InvalidParameter;
    if (read == 0) break;
    // No picture within the limits needs more than its raw pixels and some headers.
    if (bytes.size() + read > plat::image::kMaxBytes + (std::size_t{1} << 20)) return Gdiplus::OutOfMemory;
    // Appended only after the size check, so an endless stream is stopped near the limit and does
    // not fill the memory.
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  plat::image::Picture p;
  const plat::image::Error e = plat::image::Decode(bytes.data(), bytes.size(), &p);
  if (e != plat::image::Error::None) return StatusOf(e);
  *out = FromPicture(p);
  return *out ? Gdiplus::Ok : Gdiplus::OutOfMemory;
}

Gdiplus::Status EncodeTo(const ImageData& data, const CLSID* clsid, const Gdiplus::EncoderParameters* params,
                         std::vector<BYTE>* out) {
  if (!clsid) return Gdiplus::InvalidParameter;
  const Encoder* encoder = nullptr;
  // Searches visible encoders only, so a hidden one fails with UnknownImageFormat, just as an
  // unknown id does.
  for (const Encoder* e : VisibleEncoders())
    if (*e->clsid == *clsid) encoder = e;
  if (!encoder) return Gdiplus::UnknownImageFormat;
  plat::image::EncodeOptions options;
  options.alpha = cairo_image_surface_get_format(data.surface.get()) == CAIRO_FORMAT_ARGB32;
  if (params) {
    for (UINT i = 0; i < params->Count; ++i) {
      const Gdiplus::EncoderParameter& p = params->Parameter[i];
      // Other parameters are skipped without an error. If quality is given more than once, the
      // last entry counts.
      if (p.Guid != Gdiplus::EncoderQuality) continue;
      if (p.Type != Gdiplus::EncoderParameterValueTypeLong || p.NumberOfValues < 1 || !p.Value) return Gdiplus::InvalidParameter;
      const ULONG quality = *static_cast<const ULONG*>(p.Value);
      // The value is unsigned, so this also refuses a negative number stored by the caller. The
      // check applies to every format, not just JPEG.
      if (quality > 100) return Gdiplus::InvalidParameter;
      options.jpegQuality = static_cast<int>(quality);
    }
  }
  return StatusOf(plat::image::Encode(ToPicture(data), encoder->format, options, out));
}

// Number of starts not yet matched by a shutdown. It also supplies the tokens, so the first token
// is 1.
std::atomic<int> g_starts{0};

}  // namespace
}  // namespace plat::gdi

namespace Gdiplus {

using plat::gdi::ImageData;

// Arguments and version are checked before the counter moves, so a failed start needs no shutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (output) *output = GdiplusStartupOutput{};
  *token = static_cast<ULONG_PTR>(++plat::gdi::g_starts);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) {
  // The token is ignored: any call takes back one start, and a call with the count at zero changes
  // nothing.
  if (plat::gdi::g_starts > 0) --plat::gdi::g_starts;
}

// The size covers only the structures. Their strings are literals in the encoder table and need no
// room in the caller's buffer.
Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  const auto visible = plat::gdi::VisibleEncoders();
  *count = static_cast<UINT>(visible.size());
  *size = static_cast<UINT>(visible.size() * sizeof(ImageCodecInfo));
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  const auto visible = plat::gdi::VisibleEncoders();
  // The count must be exactly the one from GetImageEncodersSize, while the buffer may be larger.
  // If the visible set changes in number between the two calls, this one fails.
  if (!encoders || count != visible.size() || size < visible.size() * sizeof(ImageCodecInfo)) return InvalidParameter;
  // Copies pointers to the names, not the text, so the caller frees its own array and nothing
  // inside it.
  for (std::size_t i = 0; i < visible.size(); ++i) encoders[i] = visible[i]->info;
  return Ok;
}

// ---- Image ----
Image::Image() = default;
Image::~Image() = default;

// On failure m_data stays null and the reason waits in the status, which the caller reads with
// GetLastStatus.
Image::Image(const WCHAR* filename, BOOL) { SetStatus(plat::gdi::Load(filename, &m_data)); }

Status Image::SetStatus(Status s) {
  if (s != Ok) m_last = s;
  return s;
}

// Reading the status resets it to Ok, so a second call reports only what went wrong since the
// first.
Status Image::GetLastStatus() { return std::exchange(m_last, Ok); }

// The object created is a Bitmap, and it is returned even when loading failed.
Image* Image::FromFile(const WCHAR* filename, BOOL icm) { return Bitmap::FromFile(filename, icm); }
Image* Image::FromStream(IStream* stream, BOOL icm) { return Bitmap::FromStream(stream, icm); }

UINT Image::GetWidth() {
  // The comma operator records the error and then yields 0, so a caller that sees 0 can still ask
  // for the status.
  if (!m_data) return SetStatus(InvalidParameter), 0;
  return static_cast<UINT>(cairo_image_surface_get_width(m_data->surface.get()));
}

UINT Image::GetHeight() {
  if (!m_data) return SetStatus(InvalidParameter), 0;
  return static_cast<UINT>(cairo_image_surface_get_height(m_data->surface.get()));
}

PixelFormat Image::GetPixelFormat() {
  if (!m_data) return SetStatus(InvalidParameter), PixelFormatUndefined;
  return m_data->format;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters* params) {
  if (!m_data || !filename) return SetStatus(InvalidParameter);
  // Pixels changed under a lock reach the surface only in UnlockBits, so saving now could write an
  // outdated picture.
  if (m_data->locked) return SetStatus(WrongState);
  std::vector<BYTE> bytes;
  // Encoding into memory comes first, so an encoder failure leaves an existing file of that name
  // untouched.
  if (Status s = plat::gdi::EncodeTo(*m_data, clsid, params, &bytes); s != Ok) return SetStatus(s);
  const std::string path = plat::WideToUtf8(filename);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return SetStatus(Win32Error);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered data may fail only at that point. A partial file is removed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(path.c_str());
    return SetStatus(Win32Error);
  }
  return Ok;
}

Status Image::Save(IStream* stream, const CLSID* clsid, const EncoderParameters* params) {
  if (!m_data || !stream) return SetStatus(InvalidParameter);
  if (m_data->locked) return SetStatus(WrongState);
  std::vector<BYTE> bytes;
  if (Status s = plat::gdi::EncodeTo(*m_data, clsid, params, &bytes); s != Ok) return SetStatus(s);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Limits each piece to 2^30 bytes, which fits a ULONG.
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ULONG written = 0;
    // A write that succeeds with zero bytes counts as a failure, since the loop would otherwise
    // never end. Data already written stays in the stream.
    if (FAILED(stream->Write(bytes.data() + done, part, &written)) || written == 0) return SetStatus(Win32Error);
    done += written;
  }
  return Ok;
}

namespace {

std::shared_ptr<ImageData> CopyPart(const ImageData& from, const Rect& rect, PixelFormat format) {
  cairo_surface_t* s = from.surface.get();
  // The rectangle must be non-empty and lie wholly inside the source; it is rejected, not trimmed.
  if (rect.X < 0 || rect.Y < 0 || rect.Width <= 0 || rect.Height <= 0 ||
      rect.GetRight() > cairo_image_surface_get_width(s) || rect.GetBottom() > cairo_image_surface_get_height(s))
    return nullptr;
  auto data = plat::gdi::NewImageData(rect.Width, rect.Height, format);
  if (!data) return nullptr;
  cairo_t* cr = cairo_create(data->surface.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The negative offset moves the wanted corner to the origin: for a part at (10, 20), source
  // pixel (10, 20) lands at (0, 0). SOURCE copies alpha as it is and does not blend.
  cairo_set_source_surface(cr, s, -rect.X, -rect.Y);
  cairo_paint(cr);
  cairo_destroy(cr);
  return data;
}

}  // namespace

Image* Image::Clone() {
  if (!m_data) return SetStatus(InvalidParameter), nullptr;
  auto* b = new Bitmap();
  // The clone gets a surface of its own, so drawing on either image does not show in the other.
  b->m_data = CopyPart(*m_data, Rect(0, 0, static_cast<INT>(GetWidth()), static_cast<INT>(GetHeight())), m_data->format);
  return b;
}

// ---- Bitmap ----
Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  m_data = plat::gdi::NewImageData(width, height, format);
  // A constructor has no return value, so a refused size or format shows only as null m_data and
  // this status.
  if (!m_data) SetStatus(InvalidParameter);
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) { SetStatus(plat::gdi::Load(filename, &m_data)); }
Bitmap::Bitmap(IStream* stream, BOOL) { SetStatus(plat::gdi::Load(stream, &m_data)); }

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
  auto b = plat::gdi::LookupAs<plat::gdi::BitmapObject>(bitmap, plat::gdi::Kind::Bitmap);
  if (!b || !b->surface) {
    SetStatus(InvalidParameter);
    return;
  }
  b->Pull();
  // The format has no alpha, so the result is opaque. The pixels are copied, and later drawing on
  // the HBITMAP does not reach this object. The palette argument is unused.
  m_data = plat::gdi::NewImageData(b->Width(), b->Height(), PixelFormat32bppRGB);
  if (!m_data) {
    SetStatus(OutOfMemory);
    return;
  }
  cairo_t* cr = cairo_create(m_data->surface.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, b->surface.get(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

namespace {
// Returns the object whether or not its constructor succeeded. The caller has to check
// GetLastStatus and delete it in both cases.
template <typename... A>
Bitmap* NewIfOk(A&&... args) {
  auto* b = new Bitmap(std::forward<A>(args)...);
  return b;
}
}  // namespace

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) { return NewIfOk(filename, icm); }
Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) { return NewIfOk(stream, icm); }
Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return NewIfOk(bitmap, palette); }

Bitmap* Bitmap::Clone(const Rect& rect, PixelFormat format) {
  if (!m_data) return SetStatus(InvalidParameter), nullptr;
  auto data = CopyPart(*m_data, rect, format);
  // A failed copy is recorded on this bitmap and nothing new is created, so a null result leaves
  // nothing to delete.
  if (!data) return SetStatus(InvalidParameter), nullptr;
  auto* b = new Bitmap();
  b->m_data = std::move(data);
  return b;
}

namespace {

// The stride counts bytes and x counts pixels: with a stride of 400, pixel (3, 2) is 2 * 400 + 3 *
// 4 = 812 bytes in. There is no bounds check here, so callers check first, flush before access and
// mark the surface dirty after writing.
DWORD* PixelAt(cairo_surface_t* s, INT x, INT y) {
  return reinterpret_cast<DWORD*>(cairo_image_surface_get_data(s) + static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * y) + x;
}

}  // namespace

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
  if (!m_data || !color || x < 0 || y < 0 || x >= static_cast<INT>(GetWidth()) || y >= static_cast<INT>(GetHeight()))
    return SetStatus(InvalidParameter);
  cairo_surface_t* s = m_data->surface.get();
  cairo_surface_flush(s);
  const DWORD v = *PixelAt(s, x, y);
  // Returns straight alpha. Because the surface stores premultiplied colours, a pixel set with
  // alpha 0 has lost its RGB values by the time it is read back.
  color->SetValue(cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 ? plat::gdi::Unpremultiply(v) : (v | 0xFF000000u));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (!m_data || x < 0 || y < 0 || x >= static_cast<INT>(GetWidth()) || y >= static_cast<INT>(GetHeight()))
    return SetStatus(InvalidParameter);
  cairo_surface_t* s = m_data->surface.get();
  cairo_surface_flush(s);
  *PixelAt(s, x, y) = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 ? plat::gdi::Premultiply(color.GetValue())
                                                                               : (color.GetValue() | 0xFF000000u);
  cairo_surface_mark_dirty(s);
  return Ok;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  if (!m_data || !data) return SetStatus(InvalidParameter);
  // There is one LockState per image, so a second lock would overwrite the rectangle and buffer of
  // the first.
  if (m_data->locked) return SetStatus(WrongState);
  const bool known = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppRGB ||
                     format == PixelFormat24bppRGB;
  // At least one of read and write is required; the user buffer flag alone is not enough.
  if (!known || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) return SetStatus(InvalidParameter);
  const Rect whole(0, 0, static_cast<INT>(GetWidth()), static_cast<INT>(GetHeight()));
  const Rect r = rect ? *rect : whole;
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.GetRight() > whole.Width || r.GetBottom() > whole.Height)
    return SetStatus(InvalidParameter);
  const UINT bytes = GetPixelFormatSize(format) / 8;
  plat::gdi::LockState& lock = m_data->lock;
  lock.rect = r;
  lock.flags = flags;
  lock.format = format;
  lock.user = (flags & ImageLockModeUserInputBuf) != 0;
  if (lock.user) {
    // The stride may be negative for a bottom-up buffer, with Scan0 at the row for the top of the
    // rectangle. Only its magnitude has to hold a full row.
    if (!data->Scan0 || std::abs(data->Stride) < static_cast<INT>(r.Width * bytes)) return SetStatus(InvalidParameter);
    lock.stride = data->Stride;
    lock.scan0 = static_cast<BYTE*>(data->Scan0);
  } else {
    // Rounds a row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride
    // of 16.
    lock.stride = static_cast<INT>((r.Width * bytes + 3) & ~3u);
    // The buffer starts as zeros and is filled from the surface only for a read lock. A caller
    // that locks for writing alone must set every pixel, because UnlockBits stores the whole
    // rectangle.
    lock.buffer.assign(static_cast<std::size_t>(lock.stride) * r.Height, 0);
    lock.scan0 = lock.buffer.data();
  }
  cairo_surface_t* s = m_data->surface.get();
  cairo_surface_flush(s);
  const bool surfaceAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  if (flags & ImageLockModeRead) {
    for (INT y = 0; y < r.Height; ++y) {
      const DWORD* in = PixelAt(s, r.X, r.Y + y);
      // The signed row offset is what lets a negative stride step backwards through the caller's
      // memory.
      BYTE* out = lock.scan0 + static_cast<std::ptrdiff_t>(lock.stride) * y;
      for (INT x = 0; x < r.Width; ++x) {
        DWORD v = in[x];
        if (!surfaceAlpha) v |= 0xFF000000u;
        else if (format != PixelFormat32bppPARGB) v = plat::gdi::Unpremultiply(v);
        if (format == PixelFormat32bppRGB) v |= 0xFF000000u;
        if (bytes == 3) {
          out[x * 3] = v & 0xFF;
          out[x * 3 + 1] = (v >> 8) & 0xFF;
          out[x * 3 + 2] = (v >> 16) & 0xFF;
        } else {
          // Copied as bytes because a caller's buffer and stride need not be aligned for a DWORD.
          std::memcpy(out + x * 4, &v, 4);
        }
      }
    }
  }
  data->Width = static_cast<UINT>(r.Width);
  data->Height = static_cast<UINT>(r.Height);
  data->Stride = lock.stride;
  data->PixelFormat = format;
  data->Scan0 = lock.scan0;
  data->Reserved = 0;
  // Set last, so the error returns above leave the image unlocked.
  m_data->locked = true;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!m_data || !data) return SetStatus(InvalidParameter);
  if (!m_data->locked) return SetStatus(WrongState);
  // Works from the values saved by LockBits, so changes the caller made to the stride or format in
  // `data` have no effect. A user buffer has to stay alive until this point.
  plat::gdi::LockState& lock = m_data->lock;
  // Without the write flag nothing is copied back, and edits made in a read-only lock's buffer are
  // dropped.
  if (lock.flags & ImageLockModeWrite) {
    cairo_surface_t* s = m_data->surface.get();
    cairo_surface_flush(s);
    const bool surfaceAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    const UINT bytes = GetPixelFormatSize(lock.format) / 8;
    const Rect& r = lock.rect;
    for (INT y = 0; y < r.Height; ++y) {
      DWORD* out = PixelAt(s, r.X, r.Y + y);
      const BYTE* in = lock.scan0 + static_cast<std::ptrdiff_t>(lock.stride) * y;
      for (INT x = 0; x < r.Width; ++x) {
        DWORD v;
        if (bytes == 3) {
          v = 0xFF000000u | (DWORD(in[x * 3 + 2]) << 16) | (DWORD(in[x * 3 + 1]) << 8) | in[x * 3];
        } else {
          std::memcpy(&v, in + x * 4, 4);
        }
        if (lock.format == PixelFormat32bppRGB) v |= 0xFF000000u;
        if (!surfaceAlpha) {
          v |= 0xFF000000u;
          if (lock.format == PixelFormat32bppPARGB) v = plat::gdi::Unpremultiply(v) | 0xFF000000u;
        } else if (lock.format != PixelFormat32bppPARGB) {
          v = plat::gdi::Premultiply(v);
        } else {
          // Premultiplied input must not have a colour above its alpha.
          const DWORD a = v >> 24;
          // For example, 80FF4020 in hex becomes 80804020: red is cut to the alpha of 80, while
          // green and blue are already below it.
          v = (a << 24) | (std::min((v >> 16) & 0xFF, a) << 16) | (std::min((v >> 8) & 0xFF, a) << 8) | std::min(v & 0xFF, a);
        }
        out[x] = v;
      }
    }
    cairo_surface_mark_dirty(s);
  }
  // Frees the temporary copy at once, since it can be as large as the image. With a user buffer it
  // holds nothing, and the caller's memory is left alone.
  lock.buffer.clear();
  lock.buffer.shrink_to_fit();
  m_data->locked = false;
  // The pointer may have led into the buffer just freed, so it is cleared to keep the caller from
  // using it again.
  data->Scan0 = nullptr;
  return Ok;
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap) {
  if (!m_data || !bitmap) return SetStatus(InvalidParameter);
  plat::gdi::Surface s = plat::gdi::MakeSurface(CAIRO_FORMAT_RGB24, static_cast<int>(GetWidth()), static_cast<int>(GetHeight()));
  if (!s) return SetStatus(OutOfMemory);
  cairo_t* cr = cairo_create(s.get());
  // The alpha of the background is ignored, as the target has none.
  cairo_set_source_rgb(cr, background.GetR() / 255.0, background.GetG() / 255.0, background.GetB() / 255.0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, m_data->surface.get(), 0, 0);
  // Uses cairo's default operator, which blends: black with alpha 128 over a white background
  // comes out as a grey of about 127. Opaque pixels hide the background completely.
  cairo_paint(cr);
  cairo_destroy(cr);
  *bitmap = plat::gdi::NewBitmap(std::move(s));
  // On success the caller receives the handle. A null handle is reported as lack of memory.
  return *bitmap ? Ok : SetStatus(OutOfMemory);
}

}  // namespace Gdiplus
