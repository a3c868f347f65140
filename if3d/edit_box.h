// C3DEditBoxControl: the one-line text entry field of an in-scene dialog: blinking caret,
// keyboard and mouse selection, word jumps, insert and overwrite typing, the clipboard and
// horizontal scrolling of a long text. It reports changes, Enter, Up and Down to its dialog.
// IF3D::CEditBox: its owner, built from a trigger link: it reads the link's parameters, finds the
// text and image items they name, has the dialog create the control and dresses it in their
// fonts, colours and textures. User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "core/color.h"
#include "core/hires_timer.h"
#include "if3d/control.h"
#include "if3d/link_params.h"
#include "if3d/text_buffer.h"
#include "platform/text/cstring.h"

class C2DFont;
class C3DInterfaceDialog;

namespace IFD {
class CLink;
}  // namespace IFD

class C3DEditBoxControl : public C3DInterfaceControl {
public:
  // What the box reports through its dialog.
  static constexpr std::int32_t kEventEnter = 0x601;
  static constexpr std::int32_t kEventChanged = 0x602;
  static constexpr std::int32_t kEventUp = 0x603;
  static constexpr std::int32_t kEventDown = 0x604;
  static constexpr std::int32_t kMargin = 2;

  explicit C3DEditBoxControl(C3DInterfaceDialog* dialog);
  ~C3DEditBoxControl() override = default;

  HRESULT Render(IDirect3DDevice8* device) override;
  bool PreviewKey(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnKey(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsFocus() override { return m_visible && m_enabled; }
  void OnGotFocus() override;
  HRESULT Relayout() override;

  // Caret at the end; the anchor at 0 with `selectAll`, else at the caret.
  void SetText(const CString& text, bool selectAll);
  CString GetText() const { return CString(m_buffer.GetBuffer()); }
  void ClearText();
  void SetMaxLength(int maxLength);
  void SetCaretColor(const CColorARGB& colour) { m_caretColor = colour; }
  // Moves the caret and scrolls so that it stays inside the text rectangle.
  void PlaceCaret(int position);
  void DeleteSelection();
  // True once the clipboard holds the selection.
  bool Copy();
  void Paste();
  void ResetCaretBlink();

  int GetCaret() const { return m_caret; }
  int GetAnchor() const { return m_anchor; }
  int GetFirstVisible() const { return m_firstVisible; }
  bool IsInsertMode() const { return m_insertMode; }
  bool IsCaretOn() const { return m_caretOn; }
  const RECT& GetTextRect() const { return m_textRect; }
  CTextBuffer& GetBuffer() { return m_buffer; }
  // The caret's x in dialog coordinates, as Render places it.
  int CaretX();

private:
  void Report(std::int32_t event);
  // The position under a dialog x, as a click places the caret; false when it cannot be measured.
  bool PositionAt(int x, int* position);
  // Milliseconds on the blink timer since its start.
  LONGLONG BlinkClock();

  CTextBuffer m_buffer{1};
  RECT m_textRect{0, 0, 0, 0};
  float m_blinkPeriod = 0.0f;
  float m_blinkElapsed = 0.0f;
  LONGLONG m_blinkLast = 0;
  bool m_caretOn = true;
  bool m_dragging = false;
  bool m_insertMode = true;
  bool m_enterSent = false;
  bool m_clearOnFirstFocus = true;
  int m_caret = 0;
  int m_anchor = 0;
  int m_firstVisible = 0;
  int m_maxLength = 0;
  CColorARGB m_caretColor;
  CHiResTimer m_blinkTimer;
  // The font the buffer measures with, so a frame re-measures only after a change.
  const C2DFont* m_analysedFont = nullptr;
};

namespace IF3D {

class CImage;
class CText;

class CEditBox {
public:
  static constexpr std::int32_t kLinkId = 10001;
  static constexpr std::uint32_t kHotKey = 49;

  // Builds the box over the given rectangle; a missing parameter or item leaves it without a
  // control.
  CEditBox(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link, int x,
           int y, int width, int height);
  ~CEditBox();
  CEditBox(const CEditBox&) = delete;
  CEditBox& operator=(const CEditBox&) = delete;

  bool ReadParams(const boost::shared_ptr<IFD::CLink>& link);
  bool ResolveItems();
  void GetText(CString& out) const;
  void SetText(const CString& text);
  void ClearText();
  void ReleaseFocus();
  std::int32_t GetLinkId() const;

  C3DEditBoxControl* GetControl() const { return m_control; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetRenderLayer() const { return m_renderLayer; }
  std::int32_t GetMaxLength() const { return m_maxLength; }

private:
  C3DEditBoxControl* m_control = nullptr;
  C3DInterfaceDialog* m_dialog = nullptr;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_renderLayer = 0;
  std::uint32_t m_interfaceId = 0;
  CControlItems m_items;
  std::int32_t m_maxLength = 0;
  CString m_initialText;
};

}  // namespace IF3D
