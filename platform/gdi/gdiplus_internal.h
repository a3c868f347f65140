// The GDI+ half's own records: an image's pixels and lock, a font's resolved description.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdiplus.h"
#include "platform/image/image.h"

namespace plat::gdi {

struct LockState {
  Gdiplus::Rect rect;
  UINT flags = 0;
  Gdiplus::PixelFormat format = 0;
  bool user = false;
  INT stride = 0;
  BYTE* scan0 = nullptr;
  std::vector<BYTE> buffer;
};

struct ImageData {
  Surface surface;  // ARGB32 for the alpha formats, else RGB24
  Gdiplus::PixelFormat format = Gdiplus::PixelFormat32bppARGB;
  bool locked = false;
  LockState lock;
};

// Null for a size beyond the codec module's limits or a format we do not keep.
std::shared_ptr<ImageData> NewImageData(int width, int height, Gdiplus::PixelFormat format);
Gdiplus::Status StatusOf(plat::image::Error e);

struct FontData {
  FontSpec spec;  // pixelSize resolved at 96 dpi
  Gdiplus::REAL size = 0;
  Gdiplus::Unit unit = Gdiplus::UnitPoint;
  INT style = 0;
  std::wstring family;
};

class GraphicsState {
public:
  std::shared_ptr<ImageData> image;
  HDC hdc = nullptr;
  cairo_matrix_t world;
  std::optional<std::vector<Gdiplus::Region::Box>> clip;  // device boxes, disjoint; none = unclipped
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeNone;
  Gdiplus::TextRenderingHint textHint = Gdiplus::TextRenderingHintSystemDefault;
  Gdiplus::InterpolationMode interpolation = Gdiplus::InterpolationModeBilinear;
  Gdiplus::PixelOffsetMode pixelOffset = Gdiplus::PixelOffsetModeDefault;
  Gdiplus::CompositingMode compositing = Gdiplus::CompositingModeSourceOver;

  GraphicsState() { cairo_matrix_init_identity(&world); }

  bool Antialias() const {
    return smoothing == Gdiplus::SmoothingModeAntiAlias || smoothing == Gdiplus::SmoothingModeAntiAlias8x8 ||
           smoothing == Gdiplus::SmoothingModeHighQuality;
  }
  bool TextAntialias() const {
    return textHint != Gdiplus::TextRenderingHintSingleBitPerPixel &&
           textHint != Gdiplus::TextRenderingHintSingleBitPerPixelGridFit;
  }
  // Shapes place pixel centres at whole coordinates unless the offset mode says half.
  double ShapeOffset() const {
    return pixelOffset == Gdiplus::PixelOffsetModeHalf || pixelOffset == Gdiplus::PixelOffsetModeHighQuality ? 0.0 : 0.5;
  }
};

// One drawing call: the target surface (a DC's bits pulled in and pushed back), a context with
// the clip applied.
class Canvas {
public:
  // `bounds`: the device rectangle the call may draw in, when known.
  explicit Canvas(const GraphicsState& state, const RECT* bounds = nullptr) {
    cairo_surface_t* surface = nullptr;
    if (state.image) {
      if (state.image->locked) return;
      surface = state.image->surface.get();
    } else {
      // The clip bounds what a window's DC call can reach over its children.
      std::optional<RECT> reach;
      if (bounds) reach = *bounds;
      if (state.clip) {
        RECT box{0, 0, 0, 0};
        for (const auto& c : *state.clip)
          box = box.left < box.right ? RECT{std::min<LONG>(box.left, static_cast<LONG>(std::floor(c[0]))),
                                            std::min<LONG>(box.top, static_cast<LONG>(std::floor(c[1]))),
                                            std::max<LONG>(box.right, static_cast<LONG>(std::ceil(c[2]))),
                                            std::max<LONG>(box.bottom, static_cast<LONG>(std::ceil(c[3])))}
                                     : RECT{static_cast<LONG>(std::floor(c[0])), static_cast<LONG>(std::floor(c[1])),
                                            static_cast<LONG>(std::ceil(c[2])), static_cast<LONG>(std::ceil(c[3]))};
        reach = reach ? RECT{std::max(reach->left, box.left), std::max(reach->top, box.top),
                             std::min(reach->right, box.right), std::min(reach->bottom, box.bottom)}
                      : box;
      }
      m_dc = std::make_unique<DcTarget>(state.hdc, true, reach ? &*reach : nullptr);
      if (!*m_dc) return;
      surface = m_dc->surface();
    }
    m_cr = cairo_create(surface);
    if (state.clip) {
      // An empty set leaves an empty path, which clips everything away.
      for (const auto& c : *state.clip) cairo_rectangle(m_cr, c[0], c[1], c[2] - c[0], c[3] - c[1]);
      cairo_clip(m_cr);
    }
    cairo_set_antialias(m_cr, state.Antialias() ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    if (state.compositing == Gdiplus::CompositingModeSourceCopy) cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
  }
  ~Canvas() {
    if (m_cr) cairo_destroy(m_cr);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_t* cr() const { return m_cr; }

  void ShapeMatrix(const GraphicsState& state) {
    cairo_matrix_t offset, m;
    cairo_matrix_init_translate(&offset, state.ShapeOffset(), state.ShapeOffset());
    cairo_matrix_multiply(&m, &state.world, &offset);
    cairo_set_matrix(m_cr, &m);
  }
  void PlainMatrix(const GraphicsState& state) { cairo_set_matrix(m_cr, &state.world); }

private:
  std::unique_ptr<DcTarget> m_dc;  // destroyed after the context, so its bits go back last
  cairo_t* m_cr = nullptr;
};

// The device rectangle around the points through `m`, grown by `grow` pixels on each side; a
// rectangle far beyond any surface when there are no points or they lie too far out to narrow.
RECT Reach(const cairo_matrix_t& m, const std::vector<Gdiplus::PointF>& points, double grow);

}  // namespace plat::gdi
