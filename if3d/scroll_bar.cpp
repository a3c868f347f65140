/*
 * Keeps an integer position within a range and turns it into a thumb rectangle, and turns mouse
 * input back into positions. SetPosition is the single place where the position changes and the
 * dialog is told; the other methods clamp around it and then call UpdateThumb. A press starts a
 * drag or an arrow repeat, Render drives the repeat once per frame, and EndTracking ends both.
 * Relayout must have set the rectangles before hit tests or thumb sizes mean anything.
 */
#include "if3d/scroll_bar.h"

#include <algorithm>

#include "if3d/dialog.h"
#include "platform/input/input.h"
#include "platform/time/time.h"

int C3DScrollBarControl::s_grabOffset = 0;

namespace {

bool ScrollInside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

C3DScrollBarControl::C3DScrollBarControl(C3DInterfaceDialog* dialog) {
  m_kind = kKindScrollBar;
  m_dialog = dialog;
  RestartRepeat();
}

void C3DScrollBarControl::RestartRepeat() { m_repeatTimer = std::make_unique<CHiResTimer>(); }

LONGLONG C3DScrollBarControl::RepeatElapsed() {
  m_repeatTimer->Tick();
  LONGLONG elapsed = m_repeatTimer->GetLastElapsed();
  // Counter ticks become milliseconds: at 10,000,000 ticks per second the divisor is 10,000, so
  // 3,300,000 ticks are 330 ms. The lower bound of 1 prevents a division by zero for a frequency
  // under 1000.
  if (m_repeatTimer->UsesCounter()) elapsed /= std::max<LONGLONG>(1, plat::PerformanceFrequency() / 1000);
  return elapsed;
}

void C3DScrollBarControl::SetPosition(int position) {
  // An unchanged position is not reported, so callers may set it freely without flooding the
  // dialog.
  if (position == m_position) return;
  m_position = position;
  if (m_dialog != nullptr) m_dialog->Notify(kEventScrolled, nullptr, true, this);
}

// m_count is the end of the range, not its length, so the last valid position is m_count - m_page.
// With minimum 0, count 100 and page 10, position 95 becomes 90. A range that fits on one page
// always sits at the minimum.
void C3DScrollBarControl::ClampPosition() {
  if (m_position < m_minimum || m_count - m_minimum <= m_page)
    SetPosition(m_minimum);
  else if (m_position + m_page > m_count)
    SetPosition(m_count - m_page);
}

void C3DScrollBarControl::SetRange(int minimum, int count) {
  m_minimum = minimum;
  m_count = count;
  const bool canScroll = m_count - m_minimum > m_page;
  if (!(m_position >= m_minimum && canScroll && m_position + m_page <= m_count)) {
    if (canScroll && m_position >= m_minimum)
      SetPosition(m_count - m_page);
    else
      SetPosition(m_minimum);
  }
  UpdateThumb();
}

void C3DScrollBarControl::SetPage(int page) {
  m_page = page;
  ClampPosition();
  UpdateThumb();
}

// The raw sum is stored first and corrected afterwards. From 88 with count 100 and page 10, a
// delta of 9 stores 97 and then 90, and the dialog is notified of both.
void C3DScrollBarControl::ScrollBy(int delta) {
  SetPosition(m_position + delta);
  if (m_position < m_minimum || m_count - m_minimum <= m_page)
    SetPosition(m_minimum);
  else if (m_position + m_page > m_count)
    SetPosition(m_count - m_page);
  UpdateThumb();
}

// Scrolls by the least amount that shows the index: with page 10 at position 0, index 12 moves to
// position 3, where it is the last visible row.
void C3DScrollBarControl::EnsureVisible(int index) {
  index = std::clamp(index, 0, std::max(0, m_count - 1));
  if (m_position > index)
    SetPosition(index);
  else if (m_position + m_page <= index)
    SetPosition(index - m_page + 1);
  UpdateThumb();
}

void C3DScrollBarControl::UpdateThumb() {
  const int span = m_count - m_minimum;
  if (span <= m_page) {
    m_scrollable = false;
    // A thumb of no height cannot be hit, which rules out a drag when everything fits.
    m_thumbRect.bottom = m_thumbRect.top;
    return;
  }
  const int track = m_trackRect.bottom - m_trackRect.top;
  // The thumb's share of the track equals the page's share of the range, but not below the minimum
  // height. A track of 200 with page 10 and span 100 gives 20. The products are 64-bit so that
  // long lists do not overflow.
  const int height = std::max(m_minThumbHeight, static_cast<int>(static_cast<long long>(track) * m_page / span));
  m_scrollable = true;
  // The thumb travels over the track less its own height: at position 45 in that example it is 180
  // * 45 / 90 = 90 below the track's top.
  m_thumbRect.top = m_trackRect.top +
                    static_cast<int>(static_cast<long long>(track - height) * (m_position - m_minimum) / (span - m_page));
  m_thumbRect.bottom = m_thumbRect.top + height;
}

HRESULT C3DScrollBarControl::Relayout() {
  C3DInterfaceControl::Relayout();
  // The arrow buttons are squares with the bar's width as their side; the track gets what lies
  // between them.
  m_upRect = RECT{m_rect.left, m_rect.top, m_rect.right, m_rect.top + m_width};
  m_downRect = RECT{m_rect.left, m_rect.bottom - m_width, m_rect.right, m_rect.bottom};
  m_trackRect = RECT{m_rect.left, m_upRect.bottom, m_rect.right, m_downRect.top};
  m_thumbRect.left = m_rect.left;
  m_thumbRect.right = m_rect.right;
  UpdateThumb();
  return S_OK;
}

// Every press captures with the flag set, so the button's release (EndTracking) always lets go.
void C3DScrollBarControl::Capture() {
  if (m_dialog != nullptr) SetCapture(m_dialog->GetCaptureWindow());
  m_mouseCapture = true;
}

bool C3DScrollBarControl::OnMouse(UINT message, int x, int y, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  // Repeat runs from Render without a mouse message, so it needs the last known point.
  m_lastPoint = POINT{x, y};
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (ScrollInside(m_upRect, x, y) || ScrollInside(m_downRect, x, y)) {
        const bool up = ScrollInside(m_upRect, x, y);
        Capture();
        // The step is taken only if there is room for it, so no clamping has to follow.
        if (up && m_position > m_minimum) SetPosition(m_position - 1);
        if (!up && m_position + m_page < m_count) SetPosition(m_position + 1);
        UpdateThumb();
        m_repeatMode = up ? kUpWaiting : kDownWaiting;
        RestartRepeat();
        (up ? m_upPressed : m_downPressed) = true;
        return true;
      }
      if (ScrollInside(m_thumbRect, x, y)) {
        Capture();
        m_dragging = true;
        // Keeping this distance stops the thumb from jumping to put its top under the pointer.
        s_grabOffset = y - m_thumbRect.top;
        m_thumbPressed = true;
        return true;
      }
      if (x < m_thumbRect.left || x >= m_thumbRect.right) return false;
      Capture();
      if (m_trackRect.top <= y && y < m_thumbRect.top) {
        // Paging moves one row less than a page, so one row stays in view: page 10 moves by 9.
        ScrollBy(1 - m_page);
        return true;
      }
      if (m_thumbRect.bottom <= y && y < m_trackRect.bottom) {
        ScrollBy(m_page - 1);
        return true;
      }
      return false;
    case WM_LBUTTONUP:
      EndTracking();
      return false;
    case WM_MOUSEMOVE: {
      m_upHover = ScrollInside(m_upRect, x, y);
      m_downHover = ScrollInside(m_downRect, x, y);
      m_thumbHover = ScrollInside(m_thumbRect, x, y);
      m_trackHover = ScrollInside(m_trackRect, x, y);
      if (!m_dragging) return false;
      const int height = m_thumbRect.bottom - m_thumbRect.top;
      // During a drag the thumb follows the pointer by pixels, held within the track; UpdateThumb
      // snaps it to its exact place when tracking ends.
      m_thumbRect.top = y - s_grabOffset;
      m_thumbRect.bottom = m_thumbRect.top + height;
      if (m_thumbRect.top < m_trackRect.top) {
        m_thumbRect.top = m_trackRect.top;
        m_thumbRect.bottom = m_thumbRect.top + height;
      } else if (m_thumbRect.bottom > m_trackRect.bottom) {
        m_thumbRect.bottom = m_trackRect.bottom;
        m_thumbRect.top = m_thumbRect.bottom - height;
      }
      // This reverses UpdateThumb, with half a step's pixels added to round to the nearest
      // position. With 90 steps over 180 pixels, an offset of 91 gives (91 + 1) * 90 / 180 = 46.
      // Either number being zero would divide by zero, hence the test.
      const long long steps = static_cast<long long>(m_count) - m_page - m_minimum;
      const long long room = (m_trackRect.bottom - m_trackRect.top) - height;
      if (steps == 0 || room == 0)
        SetPosition(m_minimum);
      else
        SetPosition(m_minimum +
                    static_cast<int>(((m_thumbRect.top - m_trackRect.top) + room / (2 * steps)) * steps / room));
      return true;
    }
    default:
      return false;
  }
}

void C3DScrollBarControl::EndTracking() {
  m_dragging = false;
  // The flag limits ReleaseCapture to a capture taken by this bar, since losing focus also comes
  // through here.
  if (m_mouseCapture) {
    ReleaseCapture();
    m_mouseCapture = false;
  }
  UpdateThumb();
  m_repeatMode = kRepeatNone;
  m_thumbPressed = m_upPressed = m_downPressed = false;
}

void C3DScrollBarControl::OnLostFocus() {
  m_focused = false;
  EndTracking();
  m_upHover = m_downHover = m_thumbHover = m_trackHover = false;
}

void C3DScrollBarControl::Repeat() {
  if (m_repeatMode == kRepeatNone) return;
  const LONGLONG elapsed = RepeatElapsed();
  int step = 0, waiting = 0, repeating = 0;
  if (ScrollInside(m_upRect, m_lastPoint.x, m_lastPoint.y)) {
    step = -1;
    waiting = kUpWaiting;
    repeating = kUpRepeating;
  } else if (ScrollInside(m_downRect, m_lastPoint.x, m_lastPoint.y)) {
    step = 1;
    waiting = kDownWaiting;
    repeating = kDownRepeating;
  } else {
    return;  // paused until the pointer comes back
  }
  // The mode must belong to the arrow under the pointer, so holding one arrow and sliding onto the
  // other does not scroll. The first step needs the long delay, later ones the short interval, and
  // a frame makes one step at most.
  if ((m_repeatMode == waiting && elapsed > m_firstDelay) || (m_repeatMode == repeating && elapsed > m_repeatInterval)) {
    ScrollBy(step);
    m_repeatMode = repeating;
    RestartRepeat();
  }
}

HRESULT C3DScrollBarControl::Render(IDirect3DDevice8* device) {
  // Comes first so that this frame already draws the thumb where the repeat moved it.
  Repeat();
  FaceState whole = FaceState::Normal;
  if (!m_visible)
    whole = FaceState::Hidden;
  else if (!m_enabled || !m_scrollable)
    whole = FaceState::Disabled;
  else if (m_focused)
    whole = FaceState::Focused;
  const auto partState = [](bool pressed, bool hovered) {
    return pressed ? FaceState::Pressed : hovered ? FaceState::MouseOver : FaceState::Normal;
  };
  const struct {
    C3DInterfaceFace* face;
    FaceState state;
  } parts[] = {{m_downFace.get(), partState(m_downPressed, m_downHover)},
               {m_upFace.get(), partState(m_upPressed, m_upHover)},
               {m_thumbFace.get(), partState(m_thumbPressed, m_thumbHover)},
               {m_trackFace.get(), partState(false, m_trackHover)}};
  // A state of the whole bar overrides the parts: a focused, disabled or hidden bar shows no
  // separate hover or press.
  for (const auto& part : parts)
    if (part.face != nullptr) part.face->SetState(whole != FaceState::Normal ? whole : part.state, false);
  if (!m_trackFace || !m_upFace || !m_downFace || !m_thumbFace || m_dialog == nullptr) return S_OK;
  m_dialog->DrawFace(device, m_trackFace.get(), &m_trackRect);
  m_dialog->DrawFace(device, m_upFace.get(), &m_upRect);
  m_dialog->DrawFace(device, m_downFace.get(), &m_downRect);
  m_dialog->DrawFace(device, m_thumbFace.get(), &m_thumbRect);
  return S_OK;
}
