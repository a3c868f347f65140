/*
 * Turns a control's flags, position and size into what its dialog can draw and hit. Position and
 * size changes go through Relayout, which derives the bounding rectangle and the hit shape from
 * them. Colour setters fill per-state tables in up to two faces, and UpdateFaceColors later copies
 * the entry for the current state into the colours in use, so a flag or table change shows only
 * after that call. Positions are relative to the owning dialog.
 */
#include "if3d/control.h"

#include "core/debug_log.h"
#include "if3d/dialog.h"
#include "if3d/hit_ellipse.h"

namespace {

CColorARGB Argb(int a, int r, int g, int b) {
  CColorARGB c;
  c.Set(a, r, g, b);
  return c;
}

}  // namespace

C3DInterfaceControl::C3DInterfaceControl() : m_hitArea(std::make_unique<CHitRect>()) {}

// The enable_shared_from_this base starts fresh, so the copy belongs to no shared_ptr until one
// takes it. Focus is not copied, while the plain dialog pointer is, so both controls name the same
// dialog.
C3DInterfaceControl::C3DInterfaceControl(const C3DInterfaceControl& other)
    : C3DVisibleEntity(),
      boost::enable_shared_from_this<C3DInterfaceControl>(),
      m_visible(other.m_visible),
      m_hovered(other.m_hovered),
      m_focused(false),
      m_defaultFocus(other.m_defaultFocus),
      m_enabled(other.m_enabled),
      m_savedEnabled(other.m_savedEnabled),
      m_x(other.m_x),
      m_y(other.m_y),
      m_width(other.m_width),
      m_height(other.m_height),
      m_hotKey(other.m_hotKey),
      m_linkId(other.m_linkId),
      m_kind(other.m_kind),
      m_dialog(other.m_dialog) {
  // Only the kind of hit area is taken over here; Relayout below fills in its geometry from the
  // copied position and size. Being called from a constructor, it runs this class's version, not
  // an override.
  if (other.m_hitArea->GetKind() == CHitArea::kEllipse)
    m_hitArea = std::make_unique<CHitEllipse>();
  else
    m_hitArea = std::make_unique<CHitRect>();
  if (other.m_face0) m_face0 = std::make_unique<C3DInterfaceFace>(*other.m_face0);
  if (other.m_face1) m_face1 = std::make_unique<C3DInterfaceFace>(*other.m_face1);
  Relayout();
}

C3DInterfaceControl::~C3DInterfaceControl() {
  // Without this the dialog class's focus control would still be this object after its
  // destruction.
  if (C3DInterfaceDialog::GetFocusControl() == this) C3DInterfaceDialog::KillFocus();
}

void C3DInterfaceControl::SetId(std::uint32_t id) {
  CVekDebugLog::GetInstance()->Write("VE C3DInterfaceControl : %u", id);
}

void C3DInterfaceControl::SetEnabled(bool enabled) {
  // Only one earlier value is kept: after SetEnabled(false) twice on an enabled control,
  // RestoreEnabled leaves it disabled.
  m_savedEnabled = m_enabled;
  m_enabled = enabled;
}

// Returns the owning pointer's address rather than the face, so callers can create a missing face
// in place. Null means an index other than 0 or 1.
std::unique_ptr<C3DInterfaceFace>* C3DInterfaceControl::FaceSlot(int index) {
  if (index == 0) return &m_face0;
  if (index == 1) return &m_face1;
  return nullptr;
}

HRESULT C3DInterfaceControl::SetFace(const C3DInterfaceFace* face, int index) {
  std::unique_ptr<C3DInterfaceFace>* slot = FaceSlot(index);
  if (slot == nullptr) return S_OK;
  slot->reset();
  *slot = std::make_unique<C3DInterfaceFace>();
  // A null template leaves a default-constructed face in the slot, not an empty slot.
  if (face != nullptr) **slot = *face;
  return S_OK;
}

void C3DInterfaceControl::ApplyHiddenColors() {
  if (!m_face0) return;
  const int hidden = static_cast<int>(FaceState::Hidden);
  m_face0->m_imageColors.current = m_face0->m_imageColors.states[hidden];
  m_face0->m_textColors.current = m_face0->m_textColors.states[hidden];
}

bool C3DInterfaceControl::HitTest(int x, int y) {
  if (m_hitArea && m_hitArea->HitTest(CVector2(static_cast<float>(x), static_cast<float>(y)))) return true;
  // The weak pointer is locked first, so a linked dialog that is already gone counts as no hit.
  if (const boost::shared_ptr<C3DInterfaceDialog> linked = m_linkedDialog.lock()) return linked->m_mouseInside;
  return false;
}

FaceState C3DInterfaceControl::CurrentState() const {
  // The order sets the priority: a disabled control under the mouse stays Disabled, and one both
  // hovered and focused gives MouseOver.
  if (!m_visible) return FaceState::Hidden;
  if (!m_enabled) return FaceState::Disabled;
  if (m_hovered) return FaceState::MouseOver;
  if (m_focused) return FaceState::Focused;
  return FaceState::Normal;
}

void C3DInterfaceControl::UpdateFaceColors() {
  const int state = static_cast<int>(CurrentState());
  for (C3DInterfaceFace* face : {m_face0.get(), m_face1.get()}) {
    if (!face) continue;
    face->m_imageColors.current = face->m_imageColors.states[state];
    face->m_textColors.current = face->m_textColors.states[state];
  }
}

HRESULT C3DInterfaceControl::Relayout() {
  // At position 10, 20 with size 100 by 30 this gives left 10, top 20, right 110, bottom 50.
  m_rect = RECT{m_x, m_y, m_x + m_width, m_y + m_height};
  if (m_hitArea->GetKind() == CHitArea::kEllipse) {
    static_cast<CHitEllipse*>(m_hitArea.get())
        ->Set(CVector2(static_cast<float>(m_x), static_cast<float>(m_y)), static_cast<float>(m_width),
              static_cast<float>(m_height));
  } else if (m_hitArea->GetKind() == CHitArea::kRect) {
    auto* rect = static_cast<CHitRect*>(m_hitArea.get());
    rect->corner1 = CVector2(static_cast<float>(m_x), static_cast<float>(m_y));
    rect->corner2 = CVector2(static_cast<float>(m_x + m_width), static_cast<float>(m_y + m_height));
  }
  return S_OK;
}

HRESULT C3DInterfaceControl::SetPosition(int x, int y) {
  m_x = x;
  m_y = y;
  return Relayout();
}

HRESULT C3DInterfaceControl::SetSize(int width, int height) {
  m_width = width;
  m_height = height;
  return Relayout();
}

// With the dialog at x 200 and the control at x 10 the result is 210; without a dialog it is the
// control's own x.
int C3DInterfaceControl::GetScreenX() const { return m_dialog ? m_dialog->m_x + m_x : m_x; }
int C3DInterfaceControl::GetScreenY() const { return m_dialog ? m_dialog->m_y + m_y : m_y; }

void C3DInterfaceControl::SetStateTextColor(const CColorARGB& colour, FaceState state, int faceIndex) {
  std::unique_ptr<C3DInterfaceFace>* slot = FaceSlot(faceIndex);
  const int i = static_cast<int>(state);
  // The state indexes the table directly, so values outside 0 to 5 are dropped before a face is
  // created for them.
  if (slot == nullptr || i < 0 || i > 5) return;
  if (!*slot) *slot = std::make_unique<C3DInterfaceFace>();
  (*slot)->m_textColors.states[i] = colour;
}

void C3DInterfaceControl::SetStateImageColor(const CColorARGB& colour, FaceState state, int faceIndex) {
  std::unique_ptr<C3DInterfaceFace>* slot = FaceSlot(faceIndex);
  const int i = static_cast<int>(state);
  if (slot == nullptr || i < 0 || i > 5) return;
  if (!*slot) *slot = std::make_unique<C3DInterfaceFace>();
  (*slot)->m_imageColors.states[i] = colour;
}

void C3DInterfaceControl::InitTextColors(const CColorARGB& colour, int faceIndex) {
  std::unique_ptr<C3DInterfaceFace>* slot = FaceSlot(faceIndex);
  if (slot == nullptr) return;
  // Argb takes alpha first: the second colour is a mid grey at alpha 200, the third has alpha 0.
  if (!*slot) *slot = std::make_unique<C3DInterfaceFace>();
  (*slot)->m_textColors.SetAll(colour, Argb(200, 128, 128, 128), Argb(0, 0, 0, 0));
}

void C3DInterfaceControl::InitImageColors(const CColorARGB& colour, int faceIndex) {
  std::unique_ptr<C3DInterfaceFace>* slot = FaceSlot(faceIndex);
  if (slot == nullptr) return;
  if (!*slot) *slot = std::make_unique<C3DInterfaceFace>();
  (*slot)->m_imageColors.SetAll(colour, Argb(200, 128, 128, 128), Argb(0, 0, 0, 0));
}

void C3DInterfaceControl::UseEllipseHitArea() {
  // An area that is already an ellipse keeps its geometry; a new one gets its place and size at
  // the next Relayout.
  if (m_hitArea->GetKind() != CHitArea::kEllipse) m_hitArea = std::make_unique<CHitEllipse>();
}

void C3DInterfaceControl::UseRectHitArea() {
  if (m_hitArea->GetKind() != CHitArea::kRect) m_hitArea = std::make_unique<CHitRect>();
}
