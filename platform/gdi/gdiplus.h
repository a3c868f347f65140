// GDI+: bitmaps, graphics, brushes, pens, paths, fonts, strings and image files, on cairo and
// pango.
//
// Bitmaps are cairo image surfaces (premultiplied); 32bppARGB pixels are straight alpha at
// every edge (LockBits, GetPixel/SetPixel, files). Coordinates follow GDI+: pixel centres at
// whole numbers unless the pixel offset mode says half. Fonts size their units at 96 dpi; face
// names go to fontconfig, which substitutes an installed family. Image files go through the
// shared codec module; the encoder list holds image/bmp, image/jpeg and image/png.
//
// Not built: printing, metafiles, non-rectangular regions, palettes, effects, image attributes,
// rotation and shear (only translate and scale transforms), texture and hatch brushes, dashes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/gdi/stream.h"
#include "platform/gdi/wingdi.h"

using HPALETTE = void*;
// Naming cairo's context struct by its tag lets Graphics declare helpers that take a _cairo
// pointer, without this header including cairo.h itself.
struct _cairo;

namespace plat::gdi {
// This class is not the Gdiplus::GraphicsState declared below, which is a plain UINT. Inside
// namespace Gdiplus the unqualified name finds the integer, so the member of Graphics has to spell
// out plat::gdi::GraphicsState.
class GraphicsState;
struct ImageData;
struct FontData;
}  // namespace plat::gdi

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GraphicsState = UINT;

// Success is zero, so compare a result with Ok. Used as a condition, a Status is true when the
// call failed.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// ---- start-up ----
struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// Nothing needs starting here; the calls are counted so a caller's pairing still holds.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// ---- geometry ----
struct PointF {
  REAL X = 0, Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Point {
  INT X = 0, Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};
struct SizeF {
  REAL Width = 0, Height = 0;
  SizeF() = default;
  SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};
struct Size {
  INT Width = 0, Height = 0;
  Size() = default;
  Size(INT w, INT h) : Width(w), Height(h) {}
};
// The rectangle is stored as a corner and a size, so the right and bottom edges are sums:
// RectF(10, 20, 30, 40) ends at 40 and 60. Code that needs corners has to convert, as
// Region::BoxOf does.
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
  REAL GetLeft() const { return X; }
  REAL GetTop() const { return Y; }
  REAL GetRight() const { return X + Width; }
  REAL GetBottom() const { return Y + Height; }
  // A negative size counts as empty too, so a rectangle spanned from right to left has to be
  // normalised before this test. One zero side is enough: 0 by 40 is empty.
  bool IsEmptyArea() const { return Width <= 0 || Height <= 0; }
};
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
  // Right and bottom are computed in INT, so X + Width and Y + Height must fit that type; signed
  // overflow is undefined behaviour.
  INT GetLeft() const { return X; }
  INT GetTop() const { return Y; }
  INT GetRight() const { return X + Width; }
  INT GetBottom() const { return Y + Height; }
};

// ---- colours ----
class Color {
public:
  // The enumeration is unscoped with ARGB as its base, so Color::Red converts to ARGB and from
  // there to a Color argument. The top byte is alpha: Transparent is white with alpha zero, and it
  // differs from White in that byte alone.
  enum : ARGB {
    Black = 0xFF000000,
    White = 0xFFFFFFFF,
    Red = 0xFFFF0000,
    Green = 0xFF008000,
    Blue = 0xFF0000FF,
    Yellow = 0xFFFFFF00,
    Gray = 0xFF808080,
    Transparent = 0x00FFFFFF,
  };
  // A default colour is opaque black, not transparent, so an unset Color still paints.
  Color() : m_argb(Black) {}
  Color(ARGB argb) : m_argb(argb) {}  // NOLINT: GDI+ callers pass ARGB values as colours
  Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
  // Each byte is widened to ARGB before its shift. A BYTE would otherwise promote to int, and 255
  // shifted left by 24 does not fit a signed 32-bit int. MakeARGB(255, 0x12, 0x34, 0x56) gives
  // 0xFF123456.
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
  }
  ARGB GetValue() const { return m_argb; }
  void SetValue(ARGB argb) { m_argb = argb; }
  // The narrowing cast does the masking in these getters. For red, 0xFF123456 shifted right by 16
  // is 0xFF12, and the cast to BYTE keeps 0x12.
  BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(m_argb); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  // COLORREF keeps red in its low byte, the reverse of ARGB, so 0xFF123456 becomes 0x00563412.
  // Alpha has no place there and is dropped.
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  // The result is opaque whatever the colour held before. A round trip through COLORREF therefore
  // loses alpha: 0x80123456 comes back as 0xFF123456.
  void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

private:
  ARGB m_argb;
};

// ---- enumerations ----
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
// The values are bits to be combined, and a sum need not have a name here: bold with underline is
// 5. That is why Font takes its style as an INT and not as this enumeration.
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum CombineMode { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2, CombineModeXor = 3, CombineModeExclude = 4, CombineModeComplement = 5 };
// SmoothingModeAntiAlias and SmoothingModeAntiAlias8x4 are both 4, so a switch can list just one
// of them; two case labels with the same value do not compile.
enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x4 = 4,
  SmoothingModeAntiAlias8x8 = 5,
};
enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum PixelOffsetMode {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum LinearGradientMode {
  LinearGradientModeHorizontal = 0,
  LinearGradientModeVertical = 1,
  LinearGradientModeForwardDiagonal = 2,
  LinearGradientModeBackwardDiagonal = 3,
};
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};
// These are bits to be joined with OR and passed as an INT: NoWrap with NoClip is 0x5000.
enum StringFormatFlags {
  StringFormatFlagsDirectionRightToLeft = 0x0001,
  StringFormatFlagsDirectionVertical = 0x0002,
  StringFormatFlagsNoFitBlackBox = 0x0004,
  StringFormatFlagsDisplayFormatControl = 0x0020,
  StringFormatFlagsNoFontFallback = 0x0400,
  StringFormatFlagsMeasureTrailingSpaces = 0x0800,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000,
};

// A pixel format is a packed number: flags from bit 16 up, bits per pixel in bits 8 to 15, and an
// index in the low byte. PixelFormat32bppARGB, 0x0026200A, splits into Canonical, Alpha and GDI
// (0x00260000), 0x20 for 32 bits, and index 0x0A.
inline constexpr PixelFormat PixelFormatIndexed = 0x00010000;
inline constexpr PixelFormat PixelFormatGDI = 0x00020000;
inline constexpr PixelFormat PixelFormatAlpha = 0x00040000;
inline constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
inline constexpr PixelFormat PixelFormatCanonical = 0x00200000;
// Undefined and DontCare are both zero, so a stored value cannot tell which was meant; the context
// decides.
inline constexpr PixelFormat PixelFormatUndefined = 0;
inline constexpr PixelFormat PixelFormatDontCare = 0;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
// The answer is in bits, not bytes. For 24bppRGB, 0x00021808 shifted right by 8 is 0x218, and the
// mask strips the flag bits to leave 0x18, which is 24. Divide by 8 before using it to step
// through a row.
constexpr UINT GetPixelFormatSize(PixelFormat f) { return (static_cast<UINT>(f) >> 8) & 0xFF; }
// The premultiplied format sets both the Alpha and PAlpha bits, so this is true for 32bppARGB and
// 32bppPARGB alike. It cannot tell which of the two conventions the pixels follow; test
// PixelFormatPAlpha for that.
constexpr BOOL IsAlphaPixelFormat(PixelFormat f) { return (f & PixelFormatAlpha) != 0; }

// The modes are bits, and LockBits takes them as a UINT, so locking for both reading and writing
// is 1 | 2 = 3.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
// This record describes a locked area from LockBits until UnlockBits. Reach row y at Scan0 plus y
// times Stride, in bytes, and not by multiplying Width by the pixel size, since rows can carry
// padding.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  // The type is written as INT because a member named PixelFormat, declared with the alias of the
  // same name, would change what that name means inside the struct.
  INT PixelFormat = 0;  // a PixelFormat value
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// ---- encoders ----
struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName = nullptr;
  const WCHAR* DllName = nullptr;
  const WCHAR* FormatDescription = nullptr;
  const WCHAR* FilenameExtension = nullptr;
  const WCHAR* MimeType = nullptr;
  DWORD Flags = 0;
  DWORD Version = 0;
  DWORD SigCount = 0;
  DWORD SigSize = 0;
  const BYTE* SigPattern = nullptr;
  const BYTE* SigMask = nullptr;
};
// Value is untyped, so Type and NumberOfValues must describe what it points to. The pointee stays
// the caller's and has to live until the Save call returns.
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues = 0;
  ULONG Type = 0;
  void* Value = nullptr;
};
// The array declares one element but serves as a variable-length tail. A single parameter fits the
// plain struct; for n parameters allocate sizeof(EncoderParameters) plus n - 1 times
// sizeof(EncoderParameter), and set Count to n.
struct EncoderParameters {
  UINT Count = 0;
  EncoderParameter Parameter[1];
};
inline constexpr ULONG EncoderParameterValueTypeLong = 4;
// {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
inline constexpr GUID EncoderQuality{0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

// Our own codec ids.
inline constexpr CLSID CLSID_VekBmpEncoder{0x5A7E0001, 0x7E6B, 0x4C1D, {0x9A, 0x10, 0x62, 0x64, 0x69, 0x00, 0x00, 0x01}};
inline constexpr CLSID CLSID_VekJpegEncoder{0x5A7E0002, 0x7E6B, 0x4C1D, {0x9A, 0x10, 0x62, 0x64, 0x69, 0x00, 0x00, 0x02}};
inline constexpr CLSID CLSID_VekPngEncoder{0x5A7E0003, 0x7E6B, 0x4C1D, {0x9A, 0x10, 0x62, 0x64, 0x69, 0x00, 0x00, 0x03}};

// `size` is the bytes the list needs: the records only, whose texts live in the layer.
Status GetImageEncodersSize(UINT* count, UINT* size);
// This is the second of two steps: ask GetImageEncodersSize first, allocate that many bytes, then
// pass the same count and size here. The buffer belongs to the caller.
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

// Font takes Graphics pointers before that class is defined. The friend declarations in the
// classes between would not make the name visible to those parameters.
class Graphics;

// ---- images ----
class Image {
public:
  // An image read from a file (any format the codec module reads).
  explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  // The destructor is virtual because the factories and Clone hand out Image pointers, and
  // deleting a Bitmap through one must run the derived destructor.
  virtual ~Image();
  // A member-wise copy would leave two images sharing one ImageData through m_data, so that
  // drawing on one changed the other. Copying is closed off and Clone is the explicit way to
  // duplicate.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The factories return a raw pointer that the caller must delete.
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);

  UINT GetWidth();
  UINT GetHeight();
  PixelFormat GetPixelFormat();
  // The encoder's CLSID picks the format; EncoderQuality (a Long, 0..100) sets the JPEG quality.
  Status Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters* params = nullptr);
  Status Save(IStream* stream, const CLSID* clsidEncoder, const EncoderParameters* params = nullptr);
  Image* Clone();
  // The status of the most recent failure, reset to Ok by the call.
  Status GetLastStatus();

protected:
  // This leaves m_data null, for derived constructors that fill it in afterwards. Code that
  // reaches the pixels has to allow for an image whose data was never set.
  Image();
  Status SetStatus(Status s);
  friend class Graphics;
  // A derived class may use protected members only through objects of its own type. Friendship
  // lets Bitmap reach the data of a plain Image as well.
  friend class Bitmap;
  std::shared_ptr<plat::gdi::ImageData> m_data;
  Status m_last = Ok;
};

// Bitmap adds no data members: its pixels, and whatever an open lock has to remember, hang off the
// inherited m_data. An Image pointer to a bitmap therefore carries everything that Graphics needs.
class Bitmap : public Image {
public:
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  // The bitmap's pixels as 32bppRGB.
  Bitmap(HBITMAP bitmap, HPALETTE palette);

  // These static functions hide the ones inherited from Image so that the result is typed Bitmap.
  // Image::FromFile returns an Image pointer, which lacks the pixel and lock calls.
  static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);

  using Image::Clone;
  // Declaring this overload would hide the inherited Clone() but for the using declaration above.
  // The form without arguments still returns an Image pointer.
  Bitmap* Clone(const Rect& rect, PixelFormat format);
  Status GetPixel(INT x, INT y, Color* color);
  Status SetPixel(INT x, INT y, const Color& color);
  // Formats: 32bppARGB, 32bppPARGB, 32bppRGB, 24bppRGB. One lock at a time.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
  // Pair this with each successful LockBits and pass the same BitmapData. Pixels written under a
  // write lock count as part of the bitmap once this returns, and Scan0 must not be used
  // afterwards.
  Status UnlockBits(BitmapData* data);
  // A GDI bitmap of the pixels composed over `background`.
  Status GetHBITMAP(const Color& background, HBITMAP* bitmap);

private:
  friend class Image;
  Bitmap() = default;
};

// ---- brushes and pens ----
class Brush {
public:
  // Pen owns its brush as a Brush pointer, so deleting through the base has to reach the derived
  // destructor.
  virtual ~Brush() = default;
  // Reading the status also clears it: after a failure the first call returns the error and the
  // next returns Ok. Keep the result in a variable if it is needed twice. Pen, GraphicsPath,
  // FontFamily, Font and Graphics use the same exchange.
  Status GetLastStatus() { return std::exchange(m_last, Ok); }

protected:
  Brush() = default;
  friend class Graphics;
  friend class Pen;
  // Copies the brush with its dynamic type kept, which a holder of a plain Brush pointer could not
  // do by itself. The caller owns the result. A new brush class must override this, or it stays
  // abstract.
  virtual Brush* CloneBrush() const = 0;
  Status m_last = Ok;
};

class SolidBrush : public Brush {
public:
  explicit SolidBrush(const Color& color) : m_color(color) {}
  Status GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = m_color;
    return Ok;
  }
  Status SetColor(const Color& color) {
    m_color = color;
    return Ok;
  }
  Brush* Clone() const { return CloneBrush(); }

private:
  friend class Graphics;
  // The copy is built from the colour alone, so its status starts at Ok. LinearGradientBrush
  // instead copies the whole object, its wrap mode and pending status included.
  Brush* CloneBrush() const override { return new SolidBrush(m_color); }
  Color m_color;
};

class LinearGradientBrush : public Brush {
public:
  LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2)
      : m_p1(p1), m_p2(p2), m_c1(c1), m_c2(c2) {}
  LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2)
      : LinearGradientBrush(PointF(REAL(p1.X), REAL(p1.Y)), PointF(REAL(p2.X), REAL(p2.Y)), c1, c2) {}
  // The brush stores just two end points, so the rectangle and mode are reduced to a line here.
  // For RectF(10, 20, 100, 50), horizontal mode runs from x = 10 to x = 110, and vertical mode
  // from y = 20 to y = 70.
  LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
  LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode)
      : LinearGradientBrush(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)), c1, c2, mode) {}
  Status SetWrapMode(WrapMode mode) {
    m_wrap = mode;
    return Ok;
  }
  WrapMode GetWrapMode() const { return m_wrap; }
  // Two colours are written, start then end, so the pointer must lead to an array of at least two.
  Status GetLinearColors(Color* colors) const {
    if (!colors) return InvalidParameter;
    colors[0] = m_c1;
    colors[1] = m_c2;
    return Ok;
  }

private:
  friend class Graphics;
  Brush* CloneBrush() const override { return new LinearGradientBrush(*this); }
  PointF m_p1, m_p2;
  Color m_c1, m_c2;
  WrapMode m_wrap = WrapModeTile;
};

class Pen {
public:
  explicit Pen(const Color& color, REAL width = 1.0f) : m_color(color), m_width(width) {}
  explicit Pen(const Brush* brush, REAL width = 1.0f);
  ~Pen();
  // Two pens holding the same m_brush would both delete it, so a pen cannot be copied.
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  Status SetWidth(REAL width) {
    m_width = width;
    return Ok;
  }
  REAL GetWidth() const { return m_width; }
  Status SetColor(const Color& color);
  // This reports m_color whether or not the pen was made from a brush, so for a brush pen it need
  // not describe what is painted.
  Status GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = m_color;
    return Ok;
  }
  Status GetLastStatus() { return std::exchange(m_last, Ok); }

private:
  friend class Graphics;
  Color m_color;
  REAL m_width;
  // Null means that the pen paints with m_color; the colour constructor leaves it so.
  Brush* m_brush = nullptr;  // owned copy
  Status m_last = Ok;
};

// ---- paths ----
class GraphicsPath {
public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) : m_fillMode(mode) {}
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  // The casts choose the REAL overload; without them the call would resolve to this function again
  // and recurse without end. A float holds whole numbers exactly up to 16777216, far beyond usual
  // pixel coordinates.
  Status AddLine(INT x1, INT y1, INT x2, INT y2) { return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2)); }
  // The count is of points, not lines: four points make three joined lines.
  Status AddLines(const PointF* points, INT count);
  // Angles in degrees, clockwise from the x axis.
  Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddArc(const RectF& r, REAL startAngle, REAL sweepAngle) { return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle); }
  Status AddArc(INT x, INT y, INT w, INT h, REAL start, REAL sweep) { return AddArc(REAL(x), REAL(y), REAL(w), REAL(h), start, sweep); }
  Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status AddBezier(const PointF& a, const PointF& b, const PointF& c, const PointF& d) {
    return AddBezier(a.X, a.Y, b.X, b.Y, c.X, c.Y, d.X, d.Y);
  }
  Status AddRectangle(const RectF& rect);
  Status AddRectangle(const Rect& r) { return AddRectangle(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height))); }
  // The arguments are the bounding box, not a centre and radii. AddEllipse(10, 20, 30, 40) is
  // centred on (25, 40) with radii 15 and 20.
  Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
  Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
  Status AddPolygon(const PointF* points, INT count);
  // Ends the current figure without closing it, so the next shape is not joined to it. CloseFigure
  // instead draws a line back to the figure's start.
  Status StartFigure();
  Status CloseFigure();
  Status CloseAllFigures();
  Status Reset();
  Status SetFillMode(FillMode mode) {
    m_fillMode = mode;
    return Ok;
  }
  FillMode GetFillMode() const { return m_fillMode; }
  INT GetPointCount() const;
  Status GetLastStatus() { return std::exchange(m_last, Ok); }

  // Recorded segments, replayed onto a cairo context.
  enum class Op { Move, Line, Curve, Close };
  // Three points fit the largest case, a curve's two control points and its end. The start is not
  // stored because it is where the preceding segment ended, so segments make sense only in
  // recorded order.
  struct Segment {
    Op op;
    PointF p[3];
  };
  // The reference is to the live vector. Adding to the path can reallocate it, so do not keep the
  // reference or its iterators across such a call.
  const std::vector<Segment>& Segments() const { return m_segments; }

private:
  // This is what joins shapes within an open figure. After AddLine(0, 0, 10, 0), adding a line
  // from (10, 5) to (20, 5) also yields the connecting line from (10, 0) to (10, 5).
  void ConnectTo(REAL x, REAL y);
  std::vector<Segment> m_segments;
  FillMode m_fillMode;
  bool m_open = false;  // a figure is open: the next shape joins it with a line
  PointF m_current;
  Status m_last = Ok;
};

// ---- fonts and strings ----
class FontCollection;

class FontFamily {
public:
  FontFamily() = default;
  // Any name is accepted: fontconfig substitutes an installed family.
  explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
  // The generic families are shared objects behind const pointers; callers must not delete them.
  static const FontFamily* GenericSansSerif();
  static const FontFamily* GenericSerif();
  static const FontFamily* GenericMonospace();
  // The array parameter is really a pointer, so the compiler does not check its length. The buffer
  // must have room for LF_FACESIZE characters, the terminator included.
  Status GetFamilyName(WCHAR name[LF_FACESIZE], WCHAR language = 0) const;
  // This says that a name was given, not that such a family is installed.
  BOOL IsAvailable() const { return !m_name.empty(); }
  Status GetLastStatus() { return std::exchange(m_last, Ok); }
  const std::wstring& Name() const { return m_name; }

private:
  std::wstring m_name;
  Status m_last = Ok;
};

class Font {
public:
  // The size is meaningless without its unit: at 96 dpi, 12 in UnitPoint is 12 * 96 / 72 = 16
  // pixels, while 12 in UnitPixel stays 12.
  Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
       const FontCollection* collection = nullptr);
  // The DC's selected font.
  explicit Font(HDC hdc);
  Font(HDC hdc, HFONT font);
  Font(HDC hdc, const LOGFONTA* logFont);
  Font(HDC hdc, const LOGFONTW* logFont);
  // FontData is incomplete here, and unique_ptr needs the full type to delete it, so the
  // destructor must be defined where FontData is. Defaulting it in the header would break
  // includers.
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  Font* Clone() const;
  REAL GetSize() const;
  INT GetStyle() const;
  Unit GetUnit() const;
  Status GetFamily(FontFamily* family) const;
  // The line spacing in pixels at `dpi` (and at 96 dpi for a Graphics).
  REAL GetHeight(REAL dpi) const;
  REAL GetHeight(const Graphics* graphics) const;
  Status GetLogFontW(const Graphics* graphics, LOGFONTW* logFont) const;
  BOOL IsAvailable() const;
  Status GetLastStatus() { return std::exchange(m_last, Ok); }

private:
  friend class Graphics;
  // Leaves m_data null, so whichever member or friend uses this must fill it in before handing the
  // font out.
  Font() = default;
  std::unique_ptr<plat::gdi::FontData> m_data;
  // Mutable so that const methods can record a failure. Reading it back through GetLastStatus
  // still needs a non-const Font.
  mutable Status m_last = Ok;
};

class StringFormat {
public:
  explicit StringFormat(INT flags = 0, WORD language = 0) : m_flags(flags) { (void)language; }
  // Copies from a pointer, which is what lets Clone pass this. To alter one of the shared const
  // formats below, clone it and change the copy, which the caller then owns.
  StringFormat(const StringFormat* other);
  static const StringFormat* GenericDefault();
  static const StringFormat* GenericTypographic();
  // This places text along the line, while SetLineAlignment places the block of lines across it.
  // Centred text 40 wide in a rectangle 100 wide starts 30 from the left edge.
  Status SetAlignment(StringAlignment a) {
    m_align = a;
    return Ok;
  }
  StringAlignment GetAlignment() const { return m_align; }
  Status SetLineAlignment(StringAlignment a) {
    m_lineAlign = a;
    return Ok;
  }
  StringAlignment GetLineAlignment() const { return m_lineAlign; }
  Status SetFormatFlags(INT flags) {
    m_flags = flags;
    return Ok;
  }
  INT GetFormatFlags() const { return m_flags; }
  Status SetTrimming(StringTrimming t) {
    m_trimming = t;
    return Ok;
  }
  StringTrimming GetTrimming() const { return m_trimming; }
  StringFormat* Clone() const { return new StringFormat(this); }
  Status GetLastStatus() { return Ok; }

private:
  INT m_flags = 0;
  StringAlignment m_align = StringAlignmentNear;
  StringAlignment m_lineAlign = StringAlignmentNear;
  StringTrimming m_trimming = StringTrimmingCharacter;
};

// ---- regions ----
// A set of axis-aligned rectangles kept disjoint; enough for clips built from rectangles.
class Region {
public:
  using Box = std::array<double, 4>;  // x0, y0, x1, y1

  Region();  // infinite
  explicit Region(const RectF& rect);
  explicit Region(const Rect& rect);

  // The boxes are the region's whole state, so infinite and empty have to be told apart by m_boxes
  // alone; there is no separate flag to keep in step.
  Status MakeInfinite();
  Status MakeEmpty();
  Status Union(const RectF& rect);
  Status Union(const Rect& rect);
  Status Union(const Region* region);
  Status Intersect(const RectF& rect);
  Status Intersect(const Rect& rect);
  // Removing a rectangle can split a box. Taking 3..6 by 3..6 out of 0..10 by 0..10 leaves an area
  // of 91 around a hole, which takes four disjoint boxes to cover.
  Status Exclude(const RectF& rect);
  Status Exclude(const Rect& rect);
  Status Exclude(const Region* region);
  // The graphics argument is accepted for the usual signatures; coordinates are the region's own.
  Status GetBounds(RectF* rect, const Graphics* graphics = nullptr) const;
  BOOL IsEmpty(const Graphics* graphics = nullptr) const;
  BOOL IsVisible(REAL x, REAL y, const Graphics* graphics = nullptr) const;

  const std::vector<Box>& Boxes() const { return m_boxes; }
  // Turns a corner and size into two corners: RectF(10, 20, 30, 40) becomes {10, 20, 40, 60}.
  static Box BoxOf(const RectF& rect);

private:
  std::vector<Box> m_boxes;
};

// ---- graphics ----
class Graphics {
public:
  explicit Graphics(Image* image);
  explicit Graphics(HDC hdc);
  // Defined out of line for the same reason as Font's: m_state points to a type that is incomplete
  // here.
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  static Graphics* FromImage(Image* image);
  static Graphics* FromHDC(HDC hdc);

  Status Clear(const Color& color);
  Status Flush(INT intention = 0);

  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
  // The casts are what reach the REAL overload; plain INT arguments would select this function
  // again. Callers should not mix the types either: with one REAL among INT arguments, neither
  // overload is better and the call is ambiguous. The other shapes follow the same pattern.
  Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) { return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
  // The pen is centred on the outline, so the drawn area exceeds the given size. With a one-pixel
  // pen, a rectangle at 0 of width 10 touches columns 0 to 10, eleven in all, where a fill covers
  // ten.
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) { return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
  Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) { return FillEllipse(brush, REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status FillEllipse(const Brush* brush, const Rect& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawEllipse(const Pen* pen, const RectF& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
  Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) { return DrawEllipse(pen, REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status DrawEllipse(const Pen* pen, const Rect& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
  Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
  Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode = FillModeAlternate);
  // The outline is closed from the last point to the first: four points give four sides here, but
  // three lines in DrawLines.
  Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
  Status DrawPolygon(const Pen* pen, const Point* points, INT count);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) { return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2)); }
  Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLines(const Pen* pen, const PointF* points, INT count);
  Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status DrawBezier(const Pen* pen, const PointF& a, const PointF& b, const PointF& c, const PointF& d);
  Status FillPath(const Brush* brush, const GraphicsPath* path);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);

  Status DrawImage(Image* image, REAL x, REAL y);
  Status DrawImage(Image* image, INT x, INT y) { return DrawImage(image, REAL(x), REAL(y)); }
  Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
  Status DrawImage(Image* image, INT x, INT y, INT w, INT h) { return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status DrawImage(Image* image, const RectF& dest) { return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height); }
  Status DrawImage(Image* image, const Rect& dest) { return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height); }
  // The source rectangle's part of the image into `dest`; only UnitPixel source units.
  Status DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight, Unit srcUnit,
                   const void* imageAttributes = nullptr, void* callback = nullptr, void* callbackData = nullptr);
  Status DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit,
                   const void* imageAttributes = nullptr, void* callback = nullptr, void* callbackData = nullptr);

  // Clips are sets of device-space rectangles: set under a translate/scale transform, they stay
  // put. Replace, intersect, union and exclude are kept; xor and complement are not.
  Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
  // The exclude and intersect calls are shorthand for SetClip with a mode, so the combining rules
  // need changing in one place only.
  Status ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
  Status ExcludeClip(const Rect& rect) { return SetClip(rect, CombineModeExclude); }
  Status ExcludeClip(const Region* region) { return SetClip(region, CombineModeExclude); }
  Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
  Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
  Status ResetClip();
  Status GetClipBounds(RectF* rect) const;
  // The clip as a region in device coordinates (infinite when unclipped).
  Status GetClip(Region* region) const;

  // Prepend applies the new step to coordinates before the existing transform. Translate by 10,
  // then scale by 2: x = 5 is scaled to 10 and moved to 20. Appending the scale instead moves 5 to
  // 15 and doubles it to 30.
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  // Degrees, clockwise on screen (y points down).
  Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
  Status ResetTransform();

  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const;
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const;
  Status SetInterpolationMode(InterpolationMode mode);
  InterpolationMode GetInterpolationMode() const;
  // With pixel centres at whole numbers, pixel 0 spans -0.5 to 0.5; with the half offset it spans
  // 0 to 1, so rectangles at whole coordinates fall on pixel edges.
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const;
  // SourceCopy replaces pixels, alpha included, instead of blending. Filling opaque blue with
  // 0x80FF0000 stores that half-transparent red, where SourceOver leaves an opaque mix of both.
  Status SetCompositingMode(CompositingMode mode);
  CompositingMode GetCompositingMode() const;
  Status SetPageUnit(Unit unit);  // only UnitPixel and UnitDisplay
  // The fixed 96 matches the resolution at which fonts size their units; changing one without the
  // other would make text disagree with the layout computed from it.
  REAL GetDpiX() const { return 96; }
  REAL GetDpiY() const { return 96; }

  // A layout rectangle of zero width or height does not wrap or clip in that direction.
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                       const StringFormat* format, RectF* boundingBox, INT* codepointsFitted = nullptr,
                       INT* linesFilled = nullptr) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                       const StringFormat* format, RectF* boundingBox) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* boundingBox) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect, RectF* boundingBox) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& layoutSize,
                       const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                       INT* linesFilled = nullptr) const;
  // The length counts WCHARs, and by GDI+ convention -1 means that the text ends at its
  // terminator.
  Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                    const StringFormat* format, const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                    const StringFormat* format, const Brush* brush);

  Status GetLastStatus() { return std::exchange(m_last, Ok); }

private:
  // Const, with m_last mutable, so that const calls such as MeasureString can record their
  // failures.
  Status SetStatus(Status s) const;
  static bool ApplyBrush(_cairo* cr, const Brush* brush);
  static void Replay(_cairo* cr, const GraphicsPath& path);
  Status Stroke(const Pen* pen, const GraphicsPath& path);
  Status Fill(const Brush* brush, const GraphicsPath& path);
  // It takes both a brush and places for the measured box and line count, so drawing and measuring
  // can share one layout and agree on line breaks. It is const because MeasureString is.
  Status Text(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect, const StringFormat* format,
              const Brush* brush, RectF* measured, INT* lines) const;
  std::unique_ptr<plat::gdi::GraphicsState> m_state;
  mutable Status m_last = Ok;
};

}  // namespace Gdiplus

namespace plat::gdi {

// Test hook: hides the encoders whose MIME types are named (empty shows all), so callers'
// fallbacks between formats can be tested.
void SetHiddenEncodersForTest(const std::vector<std::wstring>& mimeTypes);

}  // namespace plat::gdi
