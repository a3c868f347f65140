/*
 * Runs a one-line text box drawn inside the 3D scene, plus a wrapper that builds one from link
 * parameters. The selection is the span between m_caret and m_anchor, empty when they are equal,
 * and m_firstVisible is the character at the left edge. Characters come in through PreviewKey, key
 * presses through OnKey and the mouse through OnMouse; they edit m_buffer, move the caret with
 * PlaceCaret and tell the dialog through Report. Render gives the buffer its font before it
 * measures anything. CEditBox holds a plain pointer to a control that the dialog keeps, so it must
 * not be used once the dialog has dropped that control.
 */
#include "if3d/edit_box.h"

#include <algorithm>
#include <string>

#include "city/world.h"
#include "engine/font.h"
#include "if3d/dialog.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/link_params.h"
#include "if3d/text.h"
#include "if3d/text_manager.h"
#include "ifd/items.h"
#include "platform/input/input.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"

namespace {

CColorARGB EditArgb(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

// The high bit of GetKeyState means held down; the low bit is only the toggle state, so it is
// masked out.
bool EditKeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Control codes that are neither commands nor typed.
bool EditIgnoredCode(WPARAM code) {
  // The five listed codes are the commands PreviewKey carries out, so they must stay in step with
  // its switch. Enter (13), Tab (9) and Escape (27) give true and are swallowed there; 'A' (65)
  // gives false and is typed.
  switch (code) {
    case 1:
    case 3:
    case 8:
    case 22:
    case 24:
      return false;
    default:
      return code < 0x20 || code == 0x7F;
  }
}

}  // namespace

C3DEditBoxControl::C3DEditBoxControl(C3DInterfaceDialog* dialog) {
  m_kind = kKindEditBox;
  m_dialog = dialog;
  // The unsigned step matters when the system caret is set not to blink: GetCaretBlinkTime then
  // returns INFINITE, which becomes a period of about 4.29e9 ms instead of -1, and the caret stays
  // lit.
  m_blinkPeriod = static_cast<float>(static_cast<unsigned>(GetCaretBlinkTime()));
  m_caretColor = EditArgb(255, 255, 0, 0);
  InitTextColors(EditArgb(255, 255, 255, 255), 0);
  InitImageColors(EditArgb(255, 0, 0, 0), 0);
  InitTextColors(EditArgb(255, 0, 255, 0), 1);
  InitImageColors(EditArgb(255, 0, 0, 255), 1);
  m_blinkLast = BlinkClock();
}

// Brings the timer's reading to milliseconds, the unit of m_blinkPeriod. With a counter of
// 10,000,000 ticks a second the divisor is 10,000, so 25,000 ticks give 2. The lower bound of 1
// prevents a division by zero for a counter slower than 1000 ticks a second.
LONGLONG C3DEditBoxControl::BlinkClock() {
  m_blinkTimer.Tick();
  LONGLONG elapsed = m_blinkTimer.GetLastElapsed();
  if (m_blinkTimer.UsesCounter()) elapsed /= std::max<LONGLONG>(1, plat::PerformanceFrequency() / 1000);
  return elapsed;
}

void C3DEditBoxControl::Report(std::int32_t event) {
  if (m_dialog != nullptr) m_dialog->Notify(event, nullptr, true, this);
}

HRESULT C3DEditBoxControl::Relayout() {
  // The base goes first because the text rectangle is cut from m_rect. Only the left and right
  // sides are inset; text, selection and caret use the full height.
  C3DInterfaceControl::Relayout();
  m_textRect = RECT{m_rect.left + kMargin, m_rect.top, m_rect.right - kMargin, m_rect.bottom};
  return S_OK;
}

void C3DEditBoxControl::SetText(const CString& text, bool selectAll) {
  m_buffer.SetText(text.GetString());
  // Scrolling starts again from the left, then PlaceCaret moves the view just far enough to show
  // the end of the text. The size is read back from the buffer, which may hold less than was
  // passed in.
  m_firstVisible = 0;
  PlaceCaret(m_buffer.GetTextSize());
  m_anchor = selectAll ? 0 : m_caret;
}

void C3DEditBoxControl::ClearText() {
  m_buffer.Clear();
  m_caret = m_anchor = m_firstVisible = 0;
}

void C3DEditBoxControl::SetMaxLength(int maxLength) {
  m_maxLength = maxLength;
  m_buffer.SetMaxLength(maxLength);
}

// Moves the caret and scrolls to keep it in view, but leaves m_anchor alone. Callers that want no
// selection must set m_anchor to m_caret afterwards; those extending one, such as a mouse drag,
// leave it.
void C3DEditBoxControl::PlaceCaret(int position) {
  m_caret = position;
  int x0 = 0, xl = 0, xr = 0;
  m_buffer.CPtoX(m_firstVisible, false, &x0);
  m_buffer.CPtoX(position, false, &xl);
  // At the end of the text there is no character after the caret, so its right edge is the caret
  // itself. Elsewhere the whole character under the caret must fit, which the wide overwrite caret
  // relies on.
  if (position == m_buffer.GetTextSize())
    xr = xl;
  else
    m_buffer.CPtoX(position, true, &xr);
  const int width = m_textRect.right - m_textRect.left;
  if (xl < x0) {
    m_firstVisible = position;
  } else if (xr > x0 + width) {
    // Finds the first character that may stand at the left edge. With xr 130 and a width of 100,
    // the text must start at 30 or later; if the character found there begins at 24 it would push
    // the caret's character out by 6, so the next one is taken.
    int first = 0;
    bool trailing = false;
    m_buffer.XtoCP(xr - width, &first, &trailing);
    int leading = 0;
    m_buffer.CPtoX(first, false, &leading);
    if (leading < xr - width) ++first;
    m_firstVisible = first;
  }
}

void C3DEditBoxControl::DeleteSelection() {
  // The caret may stand on either side of the anchor. For "abcdef" with caret 4 and anchor 1, low
  // is 1 and high is 4, which leaves "aef" with the caret at 1.
  const int low = std::min(m_caret, m_anchor);
  const int high = std::max(m_caret, m_anchor);
  const std::wstring text(m_buffer.GetBuffer());
  if (low < high && high <= static_cast<int>(text.size())) {
    std::wstring rest = text.substr(0, static_cast<std::size_t>(low)) + text.substr(static_cast<std::size_t>(high));
    m_buffer.SetText(rest.c_str());
  }
  PlaceCaret(low);
  m_anchor = m_caret;
}

// Called after typing and caret moves so that the caret is lit for a full period and does not
// vanish while the user is working.
void C3DEditBoxControl::ResetCaretBlink() {
  m_caretOn = true;
  m_blinkLast = BlinkClock();
  m_blinkElapsed = 0.0f;
}

bool C3DEditBoxControl::Copy() {
  // Without a selection the clipboard is not even opened, so its present content survives. The
  // result tells Ctrl+X whether the text may be deleted.
  if (m_caret == m_anchor) return false;
  if (!OpenClipboard(m_dialog != nullptr ? m_dialog->GetCaptureWindow() : nullptr)) return false;
  EmptyClipboard();
  const int low = std::min(m_caret, m_anchor);
  const int high = std::max(m_caret, m_anchor);
  const std::wstring text(m_buffer.GetBuffer());
  // substr throws when its start lies past the end, hence the clamp on low; a count that is too
  // long is simply cut off.
  const bool taken = plat::SetClipboardUnicodeText(std::wstring_view(text).substr(
      static_cast<std::size_t>(std::min<int>(low, static_cast<int>(text.size()))),
      static_cast<std::size_t>(std::max(0, high - low))));
  CloseClipboard();
  return taken;
}

void C3DEditBoxControl::Paste() {
  if (m_caret != m_anchor) DeleteSelection();
  if (!OpenClipboard(m_dialog != nullptr ? m_dialog->GetCaptureWindow() : nullptr)) return;
  // The handle still belongs to the clipboard, so it is locked and unlocked here but must not be
  // freed, and the text has to be copied out before CloseClipboard.
  auto block = static_cast<HGLOBAL>(IsClipboardFormatAvailable(CF_UNICODETEXT) ? GetClipboardData(CF_UNICODETEXT) : nullptr);
  if (block != nullptr) {
    const auto* units = static_cast<const char16_t*>(GlobalLock(block));
    if (units != nullptr) {
      // The block's size bounds the text even when its final 0 is missing.
      const std::size_t most = GlobalSize(block) / sizeof(char16_t);
      std::size_t length = 0;
      while (length < most && units[length] != u'\0') ++length;
      const std::wstring text = plat::Utf16ToWide(std::u16string_view(units, length));
      const int inserted = m_buffer.InsertString(m_caret, text.c_str(), static_cast<int>(text.size()));
      // The caret advances by the number the buffer reports as inserted, not by the length of the
      // pasted text.
      if (inserted > 0) PlaceCaret(m_caret + inserted);
      m_anchor = m_caret;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
}

void C3DEditBoxControl::OnGotFocus() {
  m_focused = true;
  // The flag is dropped on first use, so text typed later survives when the focus leaves and comes
  // back.
  if (m_clearOnFirstFocus) {
    m_clearOnFirstFocus = false;
    ClearText();
  }
  ResetCaretBlink();
}

// Handles WM_CHAR only and consumes each one while the box is visible and enabled. Navigation
// keys, Delete and Enter are left to OnKey.
bool C3DEditBoxControl::PreviewKey(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message != WM_CHAR || !m_visible || !m_enabled) return false;
  if (EditIgnoredCode(wParam)) return true;
  switch (wParam) {
    case 1:  // Ctrl+A
      // Selects everything only when nothing is selected yet; an existing selection stays as it
      // is.
      if (m_anchor == m_caret) {
        m_anchor = 0;
        PlaceCaret(m_buffer.GetTextSize());
      }
      break;
    case 3:  // Ctrl+C
      Copy();
      break;
    case 24: {  // Ctrl+X: the text goes only once the clipboard holds it
      if (Copy()) {
        DeleteSelection();
        Report(kEventChanged);
      }
      break;
    }
    case 22:  // Ctrl+V
      Paste();
      Report(kEventChanged);
      break;
    case 8:  // Backspace
      if (m_caret != m_anchor) {
        DeleteSelection();
        Report(kEventChanged);
      } else if (m_caret > 0) {
        // The caret steps back first and the character now under it goes: from caret 3 it moves to
        // 2 and index 2 is removed. The report comes last, so the callback reads the shortened
        // text.
        PlaceCaret(m_caret - 1);
        m_anchor = m_caret;
        m_buffer.RemoveChar(m_caret);
        Report(kEventChanged);
      }
      ResetCaretBlink();
      break;
    default: {
      if (m_caret != m_anchor) DeleteSelection();
      const auto unit = static_cast<wchar_t>(wParam);
      bool typed;
      // Overwriting needs a character under the caret; at the end of the text even overwrite mode
      // inserts.
      if (!m_insertMode && m_caret < m_buffer.GetTextSize())
        typed = m_buffer.SetChar(m_caret, unit);
      else
        typed = m_buffer.InsertChar(m_caret, unit);
      // The buffer can refuse the character, and then the caret must not move past text that was
      // not added.
      if (typed) {
        PlaceCaret(m_caret + 1);
        m_anchor = m_caret;
      }
      ResetCaretBlink();
      Report(kEventChanged);
      break;
    }
  }
  return true;
}

bool C3DEditBoxControl::OnKey(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (!m_visible || !m_enabled) return false;
  if (message == WM_KEYUP) {
    // Releasing Enter arms it again. Until then the auto-repeat of a held key sends no second
    // kEventEnter.
    if (wParam == VK_RETURN) m_enterSent = false;
    return false;
  }
  if (message != WM_KEYDOWN) return false;
  const bool shift = EditKeyDown(VK_SHIFT);
  const bool ctrl = EditKeyDown(VK_CONTROL);
  const int length = m_buffer.GetTextSize();
  switch (wParam) {
    // Tab and Escape are returned unconsumed, so the caller can still act on them.
    case VK_TAB:
      return false;
    case VK_RETURN:
      if (m_enterSent) return false;
      // Set before the report, so a repeated key press handled while the callback is still running
      // is already turned away.
      m_enterSent = true;
      Report(kEventEnter);
      return true;
    case VK_END:
    case VK_HOME:
      PlaceCaret(wParam == VK_END ? length : 0);
      // With Shift held the anchor stays put, and the span from it to the new caret becomes the
      // selection.
      if (!shift) m_anchor = m_caret;
      ResetCaretBlink();
      return true;
    case VK_LEFT:
    case VK_RIGHT: {
      // Starting from the present caret makes Left at 0 and Right at the end harmless: the caret
      // stays, though without Shift a selection still collapses.
      int target = m_caret;
      if (ctrl) {
        if (wParam == VK_LEFT)
          m_buffer.GetPriorWordPos(m_caret, &target);
        else
          m_buffer.GetNextWordPos(m_caret, &target);
      } else if (wParam == VK_LEFT && m_caret > 0) {
        target = m_caret - 1;
      } else if (wParam == VK_RIGHT && m_caret < length) {
        target = m_caret + 1;
      }
      PlaceCaret(target);
      if (!shift) m_anchor = m_caret;
      ResetCaretBlink();
      return true;
    }
    case VK_UP:
      Report(kEventUp);
      return true;
    case VK_DOWN:
      Report(kEventDown);
      return true;
    case VK_INSERT:
      if (ctrl)
        Copy();
      else if (shift)
        Paste();
      else
        m_insertMode = !m_insertMode;
      return false;
    case VK_DELETE:
      if (m_caret != m_anchor) {
        DeleteSelection();
        Report(kEventChanged);
      } else if (m_buffer.RemoveChar(m_caret)) {
        Report(kEventChanged);
      }
      ResetCaretBlink();
      return true;
    case VK_ESCAPE:
      return false;
    // Other key presses are consumed too, so letters typed into the box do not act as keys
    // elsewhere; their text arrives separately as WM_CHAR.
    default:
      return true;
  }
}

// Turns a mouse x into a caret position by undoing the margin and the scroll. With the text
// rectangle at 10 and the first visible character at 40, x 25 is looked up at 55. On failure
// *position is not written.
bool C3DEditBoxControl::PositionAt(int x, int* position) {
  int first = 0;
  m_buffer.CPtoX(m_firstVisible, false, &first);
  int cp = 0;
  bool trailing = false;
  if (FAILED(m_buffer.XtoCP(x + first - m_textRect.left, &cp, &trailing))) return false;
  // A hit on the right half of a character means the gap after it, but never beyond the end of the
  // text.
  if (trailing && cp < m_buffer.GetTextSize()) ++cp;
  *position = cp;
  return true;
}

bool C3DEditBoxControl::OnMouse(UINT message, int x, int y, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (!m_visible || !m_enabled) return false;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!m_focused) C3DInterfaceDialog::SetFocusControl(this);
      if (!HitTest(x, y)) return false;
      m_dragging = true;
      // The capture keeps mouse messages coming when the drag leaves the window, so the selection
      // can go on growing and the button release is seen.
      if (m_dialog != nullptr) SetCapture(m_dialog->GetCaptureWindow());
      m_mouseCapture = true;
      m_enterSent = false;
      int position = 0;
      if (!PositionAt(x, &position)) return true;
      PlaceCaret(position);
      m_anchor = m_caret;
      ResetCaretBlink();
      return true;
    }
    case WM_MOUSEMOVE:
      if (m_dragging) {
        int position = 0;
        // Only the caret follows the mouse; the anchor set by the button press stays, and that
        // forms the selection.
        if (PositionAt(x, &position)) PlaceCaret(position);
      }
      return false;
    case WM_LBUTTONUP:
      ReleaseCapture();
      m_mouseCapture = false;
      m_dragging = false;
      return false;
    case WM_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

int C3DEditBoxControl::CaretX() {
  int first = 0, caret = 0;
  m_buffer.CPtoX(m_firstVisible, false, &first);
  m_buffer.CPtoX(m_caret, false, &caret);
  return m_textRect.left + caret - first;
}

HRESULT C3DEditBoxControl::Render(IDirect3DDevice8* device) {
  if (!m_visible || !m_face0 || !m_face1 || m_dialog == nullptr) return S_OK;
  C3DInterfaceFace* box = m_face0.get();
  C3DInterfaceFace* selection = m_face1.get();
  const boost::shared_ptr<C2DFont> font = box->GetFont().lock();
  // Character positions depend on the font, so a change must reach the buffer before PlaceCaret
  // and the CPtoX calls below.
  if (font.get() != m_analysedFont) {
    m_buffer.SetFont(font);
    m_analysedFont = font.get();
  }
  // Repeated on each draw because a new font or text rectangle can push an unmoved caret out of
  // view. It may change m_firstVisible, so xFirst is read only afterwards.
  PlaceCaret(m_caret);
  box->SetState(FaceState::Normal, false);
  selection->SetState(FaceState::Normal, false);

  if (!box->GetTexture().expired())
    m_dialog->DrawFace(device, box, &m_rect);
  else
    m_dialog->DrawColorRect(device, &m_rect, box->m_imageColors.current);

  int xFirst = 0, xCaret = 0, xAnchor = 0;
  m_buffer.CPtoX(m_firstVisible, false, &xFirst);
  m_buffer.CPtoX(m_caret, false, &xCaret);
  m_buffer.CPtoX(m_anchor, false, &xAnchor);

  RECT selected{0, 0, 0, 0};
  if (m_anchor != m_caret) {
    // Converts text positions to dialog coordinates, then cuts them to the text rectangle. With
    // the rectangle from 10 to 110, xFirst 40, anchor at 20 and caret at 90, the shift is -30 and
    // -10..60 becomes 10..60.
    const int shift = m_textRect.left - xFirst;
    selected = RECT{std::min(xCaret, xAnchor) + shift, m_textRect.top, std::max(xCaret, xAnchor) + shift,
                    m_textRect.bottom};
    selected.left = std::clamp<LONG>(selected.left, m_textRect.left, m_textRect.right);
    selected.right = std::clamp<LONG>(selected.right, m_textRect.left, m_textRect.right);
    if (!selection->GetTexture().expired())
      m_dialog->DrawFace(device, selection, &selected);
    else
      m_dialog->DrawColorRect(device, &selected, selection->m_imageColors.current);
  }

  const wchar_t* text = m_buffer.GetBuffer();
  const int length = m_buffer.GetTextSize();
  const int first = std::clamp(m_firstVisible, 0, length);
  m_dialog->DrawText(device, CString(text + first), box, &m_textRect, false);

  if (!IsSafeFontMode() && m_anchor != m_caret) {
    // The selected part is drawn again over the plain text in the selection's face. It starts no
    // earlier than the first visible character, to match the clamped rectangle: selection 2 to 7
    // with first visible 4 draws characters 4 to 6.
    const int start = std::clamp(std::max(std::min(m_caret, m_anchor), m_firstVisible), 0, length);
    const int end = std::clamp(std::max(m_caret, m_anchor), 0, length);
    if (start < end) m_dialog->DrawText(device, CString(text + start, end - start), selection, &selected, false);
  }

  const LONGLONG now = BlinkClock();
  m_blinkElapsed += static_cast<float>(now - m_blinkLast);
  m_blinkLast = now;
  // The count restarts at zero, so a very long frame flips the caret once rather than several
  // times.
  if (m_blinkElapsed >= m_blinkPeriod) {
    m_caretOn = !m_caretOn;
    m_blinkElapsed = 0.0f;
  }

  if (m_focused && m_caretOn) {
    const int x = m_textRect.left + xCaret - xFirst;
    // In insert mode the caret is a bar two units wide centred on the gap. In overwrite mode it
    // stretches to the far edge of the character that will be replaced, except at the end of the
    // text.
    RECT caret{x - 1, m_textRect.top, x + 1, m_textRect.bottom};
    if (!m_insertMode && m_caret < length) {
      int trailing = 0;
      m_buffer.CPtoX(m_caret, true, &trailing);
      caret.right = m_textRect.left + trailing - xFirst;
    }
    if (selection->GetTexture().expired()) {
      m_dialog->DrawColorRect(device, &caret, m_caretColor);
    } else {
      const RECT source = selection->GetSourceRect();
      m_dialog->DrawTexture(device, m_caretColor, selection->GetTexture(), &source, &caret, false);
    }
  }
  return S_OK;
}

namespace IF3D {

CEditBox::CEditBox(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link,
                   int x, int y, int width, int height)
    : m_dialog(dialog), m_interfaceId(interfaceId) {
  // Any early return here leaves no control behind, which is why the methods below test m_control
  // first.
  if (dialog == nullptr || !ReadParams(link) || !ResolveItems()) return;
  m_renderLayer = m_items.normalImage->GetCurrentLayer();
  dialog->AddEditBox(kLinkId, CString(), x, y, width, height, kHotKey, false, &m_control, m_renderLayer,
                     &m_renderItemId);
  if (m_control == nullptr) return;
  std::unique_ptr<C3DInterfaceFace> box =
      MakeItemFace(C3DInterfaceControl::kKindEditBox, m_items.normalText, m_items.normalImage);
  std::unique_ptr<C3DInterfaceFace> selection =
      MakeItemFace(C3DInterfaceControl::kKindEditBox, m_items.selectionText, m_items.selectionImage);
  if (!box || !selection) return;
  // The limit is set before the text so that the initial text is already subject to it.
  m_control->SetMaxLength(m_maxLength);
  m_control->SetText(m_initialText, false);
  m_control->SetCaretColor(
      m_items.normalText->GetTextFace()->m_textColors.states[static_cast<int>(FaceState::Normal)]);
  // The two local faces are destroyed when the constructor returns, so the control cannot rely on
  // these pointers afterwards.
  m_control->SetFace(box.get(), 0);
  selection->SetState(FaceState::Normal, true);
  m_control->SetFace(selection.get(), 1);
}

CEditBox::~CEditBox() { ReleaseRenderItem(m_renderItemId, m_renderLayer); }

// Item parameters are offered to m_items first, and only those it does not take are compared by
// name. The length limit and the initial text are optional; the result depends on the item ids
// alone.
bool CEditBox::ReadParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  ForEachNamedParam(*link, [this](const IFD::CParamData& p) {
    if (m_items.Take(p)) return;
    if (p.Value == L"max_length")
      m_maxLength = ParamNumber(p, 100);
    else if (p.Value == L"default_string")
      m_initialText = CString(p.String.c_str());
  });
  return m_items.HasIds();
}

bool CEditBox::ResolveItems() { return m_items.Resolve(m_interfaceId); }

void CEditBox::GetText(CString& out) const {
  // Without a control, out keeps whatever the caller had in it.
  if (m_control != nullptr) out = m_control->GetText();
}

void CEditBox::SetText(const CString& text) {
  if (m_control != nullptr) m_control->SetText(text, false);
}

void CEditBox::ClearText() {
  if (m_control != nullptr) m_control->ClearText();
}

void CEditBox::ReleaseFocus() {
  // The focus is shared by the whole program, and KillFocus would take it from any control, so it
  // is called only when this box holds it.
  if (m_dialog != nullptr && m_control != nullptr && C3DInterfaceDialog::GetFocusControl() == m_control)
    C3DInterfaceDialog::KillFocus();
}

std::int32_t CEditBox::GetLinkId() const { return m_control != nullptr ? m_control->m_linkId : 0; }

}  // namespace IF3D
