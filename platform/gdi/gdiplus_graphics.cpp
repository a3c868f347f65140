// GDI+ drawing: brushes, pens, paths and the Graphics state replayed on a cairo context per call.
#include <array>
#include <cmath>
#include <optional>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/gdiplus_internal.h"


namespace Gdiplus {

using plat::gdi::Canvas;


// ---- brushes and pens ----
LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : m_c1(c1), m_c2(c2) {
  // The colour axis runs from m_p1, where c1 applies, to m_p2, where c2 applies, and ApplyBrush
  // hands both points to cairo as they are. For a rectangle at (0, 0) of 100 by 50, the backward
  // diagonal runs from (100, 0) to (0, 50). A mode that matches no case gets the horizontal axis.
  switch (mode) {
    case LinearGradientModeVertical:
      m_p1 = PointF(r.X, r.Y);
      m_p2 = PointF(r.X, r.GetBottom());
      break;
    case LinearGradientModeForwardDiagonal:
      m_p1 = PointF(r.X, r.Y);
      m_p2 = PointF(r.GetRight(), r.GetBottom());
      break;
    case LinearGradientModeBackwardDiagonal:
      m_p1 = PointF(r.GetRight(), r.Y);
      m_p2 = PointF(r.X, r.GetBottom());
      break;
    case LinearGradientModeHorizontal:
    default:
      m_p1 = PointF(r.X, r.Y);
      m_p2 = PointF(r.GetRight(), r.Y);
      break;
  }
}

// The pen owns a clone of the brush, so the caller may change or free the original afterwards. A
// constructor cannot return a status, so a null brush is reported through m_last.
Pen::Pen(const Brush* brush, REAL width) : m_width(width) {
  if (!brush) {
    m_last = InvalidParameter;
    return;
  }
  m_brush = brush->CloneBrush();
}

Pen::~Pen() { delete m_brush; }

// Stroke prefers a brush over the colour, so the brush has to go for the new colour to show.
// Nulling the pointer keeps the destructor from deleting it a second time.
Status Pen::SetColor(const Color& color) {
  m_color = color;
  delete m_brush;
  m_brush = nullptr;
  return Ok;
}

// ---- paths ----
void GraphicsPath::ConnectTo(REAL x, REAL y) {
  // Extends the figure in progress with a line, or begins a new one with a Move. m_open decides
  // which, so the first point after StartFigure or CloseFigure is never linked to the figure
  // before it.
  if (m_open) {
    m_segments.push_back({Op::Line, {PointF(x, y)}});
  } else {
    m_segments.push_back({Op::Move, {PointF(x, y)}});
    m_open = true;
  }
  m_current = PointF(x, y);
}

// Two calls in a row without StartFigure make one figure: the second call's first point is joined
// by a line to the end of the first call, even where the two coincide.
Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  ConnectTo(x1, y1);
  m_segments.push_back({Op::Line, {PointF(x2, y2)}});
  m_current = PointF(x2, y2);
  return Ok;
}

Status GraphicsPath::AddLines(const PointF* points, INT count) {
  // One point is enough here and stores a single Move or Line. DrawLines and AddPolygon check
  // their own higher minimum before they call this.
  if (!points || count < 1) return m_last = InvalidParameter;
  ConnectTo(points[0].X, points[0].Y);
  for (INT i = 1; i < count; ++i) m_segments.push_back({Op::Line, {points[i]}});
  m_current = points[count - 1];
  return Ok;
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  ConnectTo(x1, y1);
  // A curve segment holds two control points and the end point. Its start is whatever point came
  // before, which is why ConnectTo has to run first.
  m_segments.push_back({Op::Curve, {PointF(x2, y2), PointF(x3, y3), PointF(x4, y4)}});
  m_current = PointF(x4, y4);
  return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  // Angles that are NaN or infinite would spread into every point of the curve, so they are
  // refused before any segment is stored.
  if (width <= 0 || height <= 0 || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return m_last = InvalidParameter;
  const double rx = width / 2.0, ry = height / 2.0, cx = x + rx, cy = y + ry;
  // More than a full turn would only retrace the outline, so a sweep of 450 counts as 360 and -450
  // as -360.
  const double sweep = std::clamp<double>(sweepAngle, -360.0, 360.0);
  // Angles are on the ellipse as drawn; the curve is built on its parametric angle.
  auto parametric = [&](double degrees) {
    // With rx = 100, ry = 50 and 45 degrees, t comes out near 63.4 degrees. The ellipse point for
    // that t is about (44.7, 44.7) from the centre, which does lie on the 45 degree ray.
    const double a = degrees * M_PI / 180.0;
    const double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    // Keep the whole turns of the angle, so sweeps keep their direction and length.
    return t + 2 * M_PI * std::round((a - t) / (2 * M_PI));
  };
  const double t0 = parametric(startAngle);
  double t1 = parametric(startAngle + sweep);
  // A full turn is set directly, because converting the end angle on its own could round to
  // slightly more or less than a turn and leave the ends apart.
  if (std::abs(sweep) >= 360.0) t1 = t0 + (sweep > 0 ? 2 * M_PI : -2 * M_PI);
  auto at = [&](double t) { return PointF(REAL(cx + rx * std::cos(t)), REAL(cy + ry * std::sin(t))); };
  const PointF start = at(t0);
  ConnectTo(start.X, start.Y);
  // One cubic covers at most a quarter turn, since the fit gets worse quickly with the angle: a
  // sweep of 360 gives 4 parts. The 1e-9 stops rounding from splitting an exact quarter in two,
  // and the lower bound of 1 gives a zero sweep one curve and avoids a division by zero.
  const int parts = std::max(1, static_cast<int>(std::ceil(std::abs(t1 - t0) / (M_PI / 2) - 1e-9)));
  const double step = (t1 - t0) / parts;
  // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. A negative
  // sweep makes k negative too, which turns the arms to the direction of travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < parts; ++i) {
    const double a = t0 + step * i, b = a + step;
    // p1 leaves the start along the tangent and p2 reaches the end along the tangent, so
    // neighbouring parts meet without a corner.
    const PointF p1(REAL(cx + rx * (std::cos(a) - k * std::sin(a))), REAL(cy + ry * (std::sin(a) + k * std::cos(a))));
    const PointF p2(REAL(cx + rx * (std::cos(b) + k * std::sin(b))), REAL(cy + ry * (std::sin(b) - k * std::cos(b))));
    m_segments.push_back({Op::Curve, {p1, p2, at(b)}});
  }
  m_current = at(t1);
  return Ok;
}

// StartFigure keeps the rectangle apart from a figure that is still open. The fourth edge comes
// from closing, so a stroke gets a proper join at all four corners instead of two loose ends.
Status GraphicsPath::AddRectangle(const RectF& r) {
  StartFigure();
  ConnectTo(r.X, r.Y);
  m_segments.push_back({Op::Line, {PointF(r.GetRight(), r.Y)}});
  m_segments.push_back({Op::Line, {PointF(r.GetRight(), r.GetBottom())}});
  m_segments.push_back({Op::Line, {PointF(r.X, r.GetBottom())}});
  return CloseFigure();
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height) {
  // The test comes before StartFigure, so a rejected ellipse leaves an open figure as it was.
  if (width <= 0 || height <= 0) return m_last = InvalidParameter;
  StartFigure();
  // The arc begins and ends at the rightmost point of the ellipse, and the Close that follows
  // makes a stroke join there.
  AddArc(x, y, width, height, 0, 360);
  return CloseFigure();
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
  // Checked before the path is touched, as in AddEllipse. The last point need not repeat the
  // first, because CloseFigure supplies that edge.
  if (!points || count < 3) return m_last = InvalidParameter;
  StartFigure();
  AddLines(points, count);
  return CloseFigure();
}

// Stores no segment, so repeated calls leave no trace. The figure before it stays unclosed, and a
// stroke leaves its two ends apart.
Status GraphicsPath::StartFigure() {
  m_open = false;
  return Ok;
}

Status GraphicsPath::CloseFigure() {
  // Without an open figure nothing is stored, so calling this twice does not add a second Close.
  if (m_open) m_segments.push_back({Op::Close, {}});
  m_open = false;
  return Ok;
}

Status GraphicsPath::CloseAllFigures() {
  // Every figure ends where the next Move starts; close each that is not closed yet.
  std::vector<Segment> closed;
  // Move, Line, Move, Line, Close becomes Move, Line, Close, Move, Line, Close: the first figure
  // gains its Close and the second, already closed, gains none.
  bool inFigure = false;
  for (const Segment& s : m_segments) {
    if (s.op == Op::Move && inFigure) closed.push_back({Op::Close, {}});
    closed.push_back(s);
    inFigure = s.op != Op::Close && (inFigure || s.op == Op::Move);
    if (s.op == Op::Close) inFigure = false;
  }
  if (inFigure) closed.push_back({Op::Close, {}});
  m_segments = std::move(closed);
  // The last figure may have been open until now. If m_open stayed true, the next point would
  // become a Line running on from the closed figure.
  m_open = false;
  return Ok;
}

Status GraphicsPath::Reset() {
  m_segments.clear();
  // The next point has to become a Move, because no earlier point is left to draw a line from.
  m_open = false;
  return Ok;
}

INT GraphicsPath::GetPointCount() const {
  INT n = 0;
  // A rectangle counts 4 points, since its Close has none of its own. An ellipse counts 13: one
  // Move and four curves of 3.
  for (const Segment& s : m_segments) n += s.op == Op::Curve ? 3 : s.op == Op::Close ? 0 : 1;
  return n;
}

// ---- Graphics ----
Graphics::Graphics(Image* image) : m_state(std::make_unique<plat::gdi::GraphicsState>()) {
  if (!image || !image->m_data) {
    m_last = InvalidParameter;
    return;
  }
  // The state shares ownership of the pixel data, so drawing still works after the Image object
  // itself has been deleted.
  m_state->image = image->m_data;
}

Graphics::Graphics(HDC hdc) : m_state(std::make_unique<plat::gdi::GraphicsState>()) {
  // The lookup only confirms that the handle names a device context. The state keeps the handle,
  // not the object found.
  if (!plat::gdi::LookupAs<plat::gdi::DcObject>(hdc, plat::gdi::Kind::Dc)) {
    m_last = InvalidParameter;
    return;
  }
  m_state->hdc = hdc;
}

Graphics::~Graphics() = default;

// The pointer is returned even when the constructor failed, with the reason in m_last. The caller
// owns the object in both cases.
Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }
Graphics* Graphics::FromHDC(HDC hdc) { return new Graphics(hdc); }

Status Graphics::SetStatus(Status s) const {
  // Success does not erase an earlier failure, so m_last keeps the most recent error across later
  // calls that work.
  if (s != Ok) m_last = s;
  return s;
}

// Has to run after the canvas matrix is set, because cairo ties a pattern to the matrix in force
// when it becomes the source. A null brush or another brush kind returns false and leaves the
// source alone.
bool Graphics::ApplyBrush(_cairo* cr, const Brush* brush) {
  if (auto* solid = dynamic_cast<const SolidBrush*>(brush)) {
    const Color& c = solid->m_color;
    // cairo wants components from 0 to 1, so 51 becomes 0.2. They are passed without
    // premultiplying, which cairo does itself.
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
    return true;
  }
  if (auto* g = dynamic_cast<const LinearGradientBrush*>(brush)) {
    cairo_pattern_t* p = cairo_pattern_create_linear(g->m_p1.X, g->m_p1.Y, g->m_p2.X, g->m_p2.Y);
    for (auto [offset, c] : {std::pair{0.0, g->m_c1}, std::pair{1.0, g->m_c2}})
      cairo_pattern_add_color_stop_rgba(p, offset, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
    // Decides what appears beyond the two ends of the axis. Any wrap mode other than clamp and
    // tile is drawn mirrored.
    cairo_pattern_set_extend(p, g->m_wrap == WrapModeClamp ? CAIRO_EXTEND_PAD
                                : g->m_wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                            : CAIRO_EXTEND_REFLECT);
    cairo_set_source(cr, p);
    // The context took its own reference in cairo_set_source, so this gives up only the one from
    // creation.
    cairo_pattern_destroy(p);
    return true;
  }
  return false;
}

}  // namespace Gdiplus

namespace plat::gdi {

// Gives the box around the points after `m`, widened by `grow` on each side. With no points, or
// with coordinates that are too large, it returns a huge rectangle, so callers never get one that
// is too small for such input.
RECT Reach(const cairo_matrix_t& m, const std::vector<Gdiplus::PointF>& points, double grow) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const Gdiplus::PointF& p : points) {
    double x = p.X, y = p.Y;
    cairo_matrix_transform_point(&m, &x, &y);
    // The first point sets all four edges. Otherwise the starting zeros would stretch the box to
    // the origin.
    x0 = any ? std::min(x0, x) : x;
    y0 = any ? std::min(y0, y) : y;
    x1 = any ? std::max(x1, x) : x;
    y1 = any ? std::max(y1, y) : y;
    any = true;
  }
  // Far outside any surface: not worth narrowing (and kept clear of LONG's limits).
  if (!any || !(std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) < 1e8)) return RECT{-1 << 30, -1 << 30, 1 << 30, 1 << 30};
  // Rounding outwards keeps partly covered pixels inside. Points (10.2, 5) and (20.7, 8) with a
  // grow of 2 give left 8, top 3, right 23 and bottom 10.
  return RECT{static_cast<LONG>(std::floor(x0 - grow)), static_cast<LONG>(std::floor(y0 - grow)),
              static_cast<LONG>(std::ceil(x1 + grow)), static_cast<LONG>(std::ceil(y1 + grow))};
}

}  // namespace plat::gdi

namespace Gdiplus {

using plat::gdi::Reach;

namespace {

// A path's points (a curve lies within its control points).
std::vector<PointF> PointsOf(const GraphicsPath& path) {
  std::vector<PointF> points;
  for (const GraphicsPath::Segment& s : path.Segments()) {
    // Must match how many points each kind of segment stores: a Close contributes none, so its
    // entries of `p` are not read.
    const int n = s.op == GraphicsPath::Op::Curve ? 3 : s.op == GraphicsPath::Op::Close ? 0 : 1;
    points.insert(points.end(), s.p, s.p + n);
  }
  return points;
}

// How far a device pixel stretches at most under `m`.
double Scale(const cairo_matrix_t& m) {
  // Takes the longer of the two transformed unit axes: a scale of 2 by 3 gives 3, and a pure
  // rotation gives 1.
  return std::sqrt(std::max(m.xx * m.xx + m.yx * m.yx, m.xy * m.xy + m.yy * m.yy));
}

}  // namespace

void Graphics::Replay(_cairo* cr, const GraphicsPath& path) {
  // Drops any path left on the context. The points pass through the matrix in force now, so the
  // caller sets it first and may change it afterwards without moving the shape.
  cairo_new_path(cr);
  for (const GraphicsPath::Segment& s : path.Segments()) {
    switch (s.op) {
      case GraphicsPath::Op::Move: cairo_move_to(cr, s.p[0].X, s.p[0].Y); break;
      case GraphicsPath::Op::Line: cairo_line_to(cr, s.p[0].X, s.p[0].Y); break;
      case GraphicsPath::Op::Curve: cairo_curve_to(cr, s.p[0].X, s.p[0].Y, s.p[1].X, s.p[1].Y, s.p[2].X, s.p[2].Y); break;
      case GraphicsPath::Op::Close: cairo_close_path(cr); break;
    }
  }
}

Status Graphics::Fill(const Brush* brush, const GraphicsPath& path) {
  if (!brush) return SetStatus(InvalidParameter);
  // Two pixels for the shape offset and smoothing.
  const RECT reach = Reach(m_state->world, PointsOf(path), 2);
  Canvas canvas(*m_state, &reach);
  if (!canvas.cr()) return SetStatus(WrongState);
  canvas.ShapeMatrix(*m_state);
  // An unsupported brush kind is noticed only here, and the call ends before anything is painted.
  if (!ApplyBrush(canvas.cr(), brush)) return SetStatus(InvalidParameter);
  Replay(canvas.cr(), path);
  // Matters where figures overlap: two nested rectangles drawn in the same direction are filled
  // solid with winding, while even-odd leaves the inner one as a hole.
  cairo_set_fill_rule(canvas.cr(), path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(canvas.cr());
  return Ok;
}

Status Graphics::Stroke(const Pen* pen, const GraphicsPath& path) {
  // Written as a negated comparison so that a NaN width is refused along with negative ones.
  if (!pen || !(pen->m_width >= 0)) return SetStatus(InvalidParameter);
  // Miter joins reach up to five line widths out (cairo's limit of 10).
  const RECT reach = Reach(m_state->world, PointsOf(path), 5 * std::max(1.0, pen->m_width * Scale(m_state->world)) + 2);
  // The margin is 5 * 6 + 2 = 32 for a width of 3 at a world scale of 2. For width 0 it is 7, from
  // the minimum of one pixel.
  Canvas canvas(*m_state, &reach);
  if (!canvas.cr()) return SetStatus(WrongState);
  canvas.ShapeMatrix(*m_state);
  cairo_t* cr = canvas.cr();
  if (pen->m_brush) {
    if (!ApplyBrush(cr, pen->m_brush)) return SetStatus(InvalidParameter);
  } else {
    const Color& c = pen->m_color;
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
  }
  Replay(cr, path);
  // A pen of width 0 or below one device pixel still draws one pixel wide.
  double w = pen->m_width, wy = 0;
  cairo_user_to_device_distance(cr, &w, &wy);
  cairo_set_line_width(cr, pen->m_width);
  if (std::abs(w) < 1.0) {
    // Path and source are already fixed in device space, so the identity matrix changes only the
    // pen, whose width of 1.0 now means one device pixel.
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1.0);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // The margin given to Reach assumes miter joins at cairo's default limit. A different join or
  // limit here needs that margin adjusted with it.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
  return Ok;
}

Status Graphics::Clear(const Color& color) {
  Canvas canvas(*m_state);
  if (!canvas.cr()) return SetStatus(WrongState);
  // SOURCE replaces the pixels, alpha included. With cairo's default operator, a transparent
  // colour would leave the old picture standing.
  cairo_set_operator(canvas.cr(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(canvas.cr(), color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
  cairo_paint(canvas.cr());
  return Ok;
}

// Drawing calls build their Canvas on the stack and finish with it before they return, so no queue
// is kept here.
Status Graphics::Flush(INT) { return Ok; }

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath p;
  // A negative width or height is accepted: the corners merely swap sides and the same area is
  // covered.
  p.AddRectangle(RectF(x, y, width, height));
  return Fill(brush, p);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath p;
  p.AddRectangle(RectF(x, y, width, height));
  return Stroke(pen, p);
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath p;
  // The path is local and its own error status disappears with it, so the failure is recorded on
  // the Graphics.
  if (p.AddEllipse(x, y, width, height) != Ok) return SetStatus(InvalidParameter);
  return Fill(brush, p);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
  GraphicsPath p;
  if (p.AddEllipse(x, y, width, height) != Ok) return SetStatus(InvalidParameter);
  return Stroke(pen, p);
}

namespace {
// A null pointer or a count of zero or less yields an empty vector. AddPolygon then rejects it, so
// the integer overloads need no checks of their own.
std::vector<PointF> ToF(const Point* points, INT count) {
  std::vector<PointF> out;
  for (INT i = 0; points && i < count; ++i) out.emplace_back(REAL(points[i].X), REAL(points[i].Y));
  return out;
}
}  // namespace

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode) {
  // The mode shows only where the outline crosses itself: a five-pointed star drawn in one stroke
  // has a hollow centre with alternate and a solid one with winding.
  GraphicsPath p(mode);
  if (p.AddPolygon(points, count) != Ok) return SetStatus(InvalidParameter);
  return Fill(brush, p);
}

Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode) {
  const auto f = ToF(points, count);
  return FillPolygon(brush, f.data(), static_cast<INT>(f.size()), mode);
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
  GraphicsPath p;
  if (p.AddPolygon(points, count) != Ok) return SetStatus(InvalidParameter);
  return Stroke(pen, p);
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* points, INT count) {
  const auto f = ToF(points, count);
  return DrawPolygon(pen, f.data(), static_cast<INT>(f.size()));
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  GraphicsPath p;
  p.AddLine(x1, y1, x2, y2);
  return Stroke(pen, p);
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
  GraphicsPath p;
  // AddLines would accept a single point, but a line needs two. The count is tested first, and
  // AddLines then catches a null pointer.
  if (count < 2 || p.AddLines(points, count) != Ok) return SetStatus(InvalidParameter);
  return Stroke(pen, p);
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  GraphicsPath p;
  if (p.AddArc(x, y, width, height, startAngle, sweepAngle) != Ok) return SetStatus(InvalidParameter);
  return Stroke(pen, p);
}

Status Graphics::DrawBezier(const Pen* pen, const PointF& a, const PointF& b, const PointF& c, const PointF& d) {
  GraphicsPath p;
  p.AddBezier(a, b, c, d);
  return Stroke(pen, p);
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  if (!path) return SetStatus(InvalidParameter);
  return Fill(brush, *path);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!path) return SetStatus(InvalidParameter);
  return Stroke(pen, *path);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
  if (!image || !image->m_data) return SetStatus(InvalidParameter);
  // Draws at one world unit per image pixel, whatever resolution the image may claim.
  return DrawImage(image, x, y, REAL(image->GetWidth()), REAL(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
  if (!image || !image->m_data) return SetStatus(InvalidParameter);
  return DrawImage(image, RectF(x, y, width, height), 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit,
                           const void* attributes, void* callback, void* callbackData) {
  return DrawImage(image, RectF(REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)), REAL(srcX), REAL(srcY),
                   REAL(srcWidth), REAL(srcHeight), srcUnit, attributes, callback, callbackData);
}

Status Graphics::DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight, Unit srcUnit,
                           const void*, void*, void*) {
  // Source sizes of zero are refused because they are divisors in the scale below. The attribute
  // and callback arguments are ignored.
  if (!image || !image->m_data || srcUnit != UnitPixel || srcWidth == 0 || srcHeight == 0) return SetStatus(InvalidParameter);
  // While locked, the pixels may be in the caller's hands and not yet written back to the surface.
  if (image->m_data->locked) return SetStatus(WrongState);
  // An empty target is a success with nothing to draw. Going on would give cairo a scale of zero,
  // which it treats as an error.
  if (dest.Width == 0 || dest.Height == 0) return Ok;
  // All four corners are needed because a rotation can make any of them the outermost. Negative
  // sizes work too, as Reach sorts the edges itself.
  const RECT reach = Reach(m_state->world, {PointF(dest.X, dest.Y), PointF(dest.X + dest.Width, dest.Y),
                                            PointF(dest.X, dest.Y + dest.Height),
                                            PointF(dest.X + dest.Width, dest.Y + dest.Height)}, 1);
  Canvas canvas(*m_state, &reach);
  if (!canvas.cr()) return SetStatus(WrongState);
  cairo_t* cr = canvas.cr();
  // An image drawn onto itself is read from a copy.
  plat::gdi::Surface source = image->m_data->surface;
  // Compares surfaces, not Image objects, so a different Image that shares the target's pixels is
  // caught as well.
  if (m_state->image && m_state->image->surface == source) {
    const int w = cairo_image_surface_get_width(source.get()), h = cairo_image_surface_get_height(source.get());
    plat::gdi::Surface copy = plat::gdi::MakeSurface(cairo_image_surface_get_format(source.get()), w, h);
    if (!copy) return SetStatus(OutOfMemory);
    cairo_t* c = cairo_create(copy.get());
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, source.get(), 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    source = copy;
  }
  canvas.PlainMatrix(*m_state);
  // The clip is set in world coordinates before the source scaling. Without it, the paint below
  // would spread over the whole canvas.
  cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
  cairo_clip(cr);
  // Together the three steps map source to target. With dest.X = 100, dest.Width = 50, srcX = 20
  // and srcWidth = 100, source column 20 lands at 100 and column 120 at 150. A negative target
  // size mirrors the image.
  cairo_translate(cr, dest.X, dest.Y);
  cairo_scale(cr, dest.Width / srcWidth, dest.Height / srcHeight);
  cairo_translate(cr, -srcX, -srcY);
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Filtering at the rim then repeats the edge pixels and does not mix in transparency. The
  // context owns this pattern, so it is not destroyed here.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  const InterpolationMode mode = m_state->interpolation;
  cairo_pattern_set_filter(pattern, mode == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                                    : (mode == InterpolationModeHighQuality || mode == InterpolationModeHighQualityBicubic ||
                                       mode == InterpolationModeBicubic)
                                        ? CAIRO_FILTER_GOOD
                                        : CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  return Ok;
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
  cairo_matrix_t t;
  cairo_matrix_init_translate(&t, dx, dy);
  cairo_matrix_t m;
  // cairo applies the first factor first. With a world scale of 2, translating by 10 moves the
  // origin to 20 when prepended, and to 10 when appended.
  if (order == MatrixOrderAppend) cairo_matrix_multiply(&m, &m_state->world, &t);
  else cairo_matrix_multiply(&m, &t, &m_state->world);
  m_state->world = m;
  return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  // A zero factor would make the matrix impossible to invert, and cairo contexts refuse such a
  // matrix.
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) return SetStatus(InvalidParameter);
  cairo_matrix_t s;
  cairo_matrix_init_scale(&s, sx, sy);
  cairo_matrix_t m;
  if (order == MatrixOrderAppend) cairo_matrix_multiply(&m, &m_state->world, &s);
  else cairo_matrix_multiply(&m, &s, &m_state->world);
  m_state->world = m;
  return Ok;
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order) {
  if (!std::isfinite(angle)) return SetStatus(InvalidParameter);
  cairo_matrix_t r;
  // cairo takes radians and turns from the positive x axis towards the positive y axis, which is
  // clockwise with y pointing down.
  cairo_matrix_init_rotate(&r, angle * 3.14159265358979323846 / 180.0);
  cairo_matrix_t m;
  if (order == MatrixOrderAppend) cairo_matrix_multiply(&m, &m_state->world, &r);
  else cairo_matrix_multiply(&m, &r, &m_state->world);
  m_state->world = m;
  return Ok;
}

Status Graphics::ResetTransform() {
  cairo_matrix_init_identity(&m_state->world);
  return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  // The range test relies on the order of the enum values, as do the setters below that compare
  // with a first and a last value.
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8) return SetStatus(InvalidParameter);
  m_state->smoothing = mode;
  return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const { return m_state->smoothing; }

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit) return SetStatus(InvalidParameter);
  m_state->textHint = hint;
  return Ok;
}
TextRenderingHint Graphics::GetTextRenderingHint() const { return m_state->textHint; }

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) return SetStatus(InvalidParameter);
  m_state->interpolation = mode;
  return Ok;
}
InterpolationMode Graphics::GetInterpolationMode() const { return m_state->interpolation; }

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return SetStatus(InvalidParameter);
  m_state->pixelOffset = mode;
  return Ok;
}
PixelOffsetMode Graphics::GetPixelOffsetMode() const { return m_state->pixelOffset; }

Status Graphics::SetCompositingMode(CompositingMode mode) {
  m_state->compositing = mode;
  return Ok;
}
CompositingMode Graphics::GetCompositingMode() const { return m_state->compositing; }

Status Graphics::SetPageUnit(Unit unit) {
  // The accepted units change no state, so coordinates go through the world matrix alone.
  if (unit != UnitPixel && unit != UnitDisplay) return SetStatus(NotImplemented);
  return Ok;
}

}  // namespace Gdiplus
