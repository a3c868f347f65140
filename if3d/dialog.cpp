/*
 * Runs a dialog of controls on a hooked window: it owns the controls and face templates, routes
 * window messages to them and offers them drawing helpers. Messages enter through WindowProc or
 * PreTranslate and meet in MsgProc, which tries the focused control, then the other controls or
 * hot keys, and last the dragging of the dialog itself. Keyboard focus is one static pointer
 * shared by all dialogs, so code here asks OwnFocus before treating it as its own. Controls are
 * listed in the world's render queue one by one; Render draws only the background. Attach must
 * come before drawing, since it creates the panels and the sprite that the draw calls use.
 */
#include "if3d/dialog.h"

#include <algorithm>
#include <vector>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "core/debug_log.h"
#include "engine/font.h"
#include "engine/material.h"
#include "engine/panel.h"
#include "engine/sprite.h"
#include "if3d/edit_box.h"
#include "if3d/list_box.h"
#include "if3d/progress_bar.h"
#include "if3d/slider.h"
#include "platform/input/input.h"

// A bare pointer that owns nothing. RemoveControl and the destructor clear it before the control
// it names can go away, and any new way of removing controls must do the same.
C3DInterfaceControl* C3DInterfaceDialog::s_focus = nullptr;
// Overwritten by each construction and each Attach, so it is null after a dialog is built without
// a window.
HWND C3DInterfaceDialog::s_lastWindow = nullptr;

namespace {

// One 255th, turning a byte channel into the range 0 to 1.
constexpr float kByteToUnit = 0.003921569f;
// WM_MOUSEMOVE up to WM_XBUTTONDBLCLK. The range takes in the vertical wheel, which some callers
// have to treat apart.
constexpr UINT kMouseFirst = 0x200;
constexpr UINT kMouseLast = 0x20D;

bool IsMouseMessage(UINT message) { return message >= kMouseFirst && message <= kMouseLast; }

// The macro keeps the sign, which matters while the mouse is captured and moves left of or above
// the view: a low word of 0xFFF6 reads as -10, not 65526.
int PointX(LPARAM lParam) { return GET_X_LPARAM(lParam); }
int PointY(LPARAM lParam) { return GET_Y_LPARAM(lParam); }

// The controls in id order, held while the caller walks them: a control's handler may add or
// remove controls, and the map's own cursor would not survive nested walks.
std::vector<boost::shared_ptr<C3DInterfaceControl>> Walk(CTMap<C3DInterfaceControl>& map) {
  std::vector<boost::shared_ptr<C3DInterfaceControl>> all;
  boost::shared_ptr<C3DInterfaceControl> control;
  for (bool more = map.GetFirstShared(control); more; more = map.GetNextShared(control)) all.push_back(control);
  return all;
}

void QuadCorners(const RECT& r, D3DXVECTOR3 corners[4]) {
  const auto f = [](LONG v) { return static_cast<float>(v); };
  corners[0] = D3DXVECTOR3(f(r.left), f(r.top), 0.5f);
  corners[1] = D3DXVECTOR3(f(r.right), f(r.top), 0.5f);
  corners[2] = D3DXVECTOR3(f(r.left), f(r.bottom), 0.5f);
  corners[3] = D3DXVECTOR3(f(r.right), f(r.bottom), 0.5f);
}

// The panels' default flags without face culling: the corners go top-left, top-right,
// bottom-left, bottom-right, a strip that turns clockwise on screen, which the default's
// clockwise culling would drop whole. A screen quad has no back to hide.
void UseDefaultRenderFlags(C3DInterfacePanel& panel) {
  panel.SetDefaultRenderFlags();
  panel.m_renderFlags &= ~(C3DObjectRenderFlags::kCullClockwise | C3DObjectRenderFlags::kCullCounterClockwise);
}

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

C3DInterfaceDialog::C3DInterfaceDialog(HWND view) : m_view(view) {
  // A null view leaves the dialog unhooked, and it gets no window messages until Attach.
  if (view != nullptr) HookWindow(view);
  s_lastWindow = view;
}

C3DInterfaceDialog::~C3DInterfaceDialog() {
  // Must precede the clearing of the controls, because OwnFocus reads m_dialog through the focus
  // pointer. Focus held by another dialog is left alone, and the control is not told of the loss.
  if (OwnFocus() != nullptr) s_focus = nullptr;
  m_controls.Clear();
  m_faceTemplates.Clear();
  if (m_background) m_background->Delete(nullptr);
  if (m_colorPanel) m_colorPanel->Delete(nullptr);
  m_background.reset();
  m_colorPanel.reset();
  if (m_spriteId != 0) C3DWorld::GetInstance()->GetSpriteManager().Remove(m_spriteId);
  m_sprite.reset();
}

// ---- entity slots ----

HRESULT C3DInterfaceDialog::Render(IDirect3DDevice8* device) {
  // Without a texture from SetBackgroundTexture there is nothing to draw. The controls don't
  // depend on this return, as they have render entries of their own.
  if (!m_visible || !m_background || m_background->GetStageMaterial(0) == nullptr) return S_OK;
  D3DXVECTOR3 corners[4];
  QuadCorners(RECT{m_x, m_y, m_x + m_width, m_y + m_height}, corners);
  // The stored order is clockwise; the quad is a strip, so the last two swap.
  const D3DCOLOR colours[4] = {m_cornerColors[0].argb, m_cornerColors[1].argb, m_cornerColors[3].argb,
                               m_cornerColors[2].argb};
  m_background->SetCorners(corners, colours, true);
  m_background->Render(device);
  return S_OK;
}

void C3DInterfaceDialog::ResetStateCache() {
  if (m_background) m_background->ResetStateCache();
  if (m_colorPanel) m_colorPanel->ResetStateCache();
}

HRESULT C3DInterfaceDialog::Restore(IDirect3DDevice8* device) {
  HRESULT hr = S_OK;
  for (C3DInterfacePanel* panel : {m_background.get(), m_colorPanel.get()}) {
    if (!panel) continue;
    hr = panel->Restore(device);
    // The flags are set back to the default first and alpha blending is switched on after that,
    // the same order as at creation.
    UseDefaultRenderFlags(*panel);
    panel->SetAlphaBlend(true);
  }
  return hr;
}

HRESULT C3DInterfaceDialog::Invalidate(IDirect3DDevice8* device) {
  HRESULT hr = S_OK;
  for (C3DInterfacePanel* panel : {m_background.get(), m_colorPanel.get()})
    if (panel) hr = panel->Invalidate(device);
  return hr;
}

HRESULT C3DInterfaceDialog::Delete(IDirect3DDevice8* device) {
  HRESULT hr = S_OK;
  for (C3DInterfacePanel* panel : {m_background.get(), m_colorPanel.get()})
    if (panel) hr = panel->Delete(device);
  return hr;
}

void C3DInterfaceDialog::SetId(std::uint32_t id) {
  CVekDebugLog::GetInstance()->Write("VE C3DInterfaceDialog : %u", id);
}

// ---- set-up ----

HRESULT C3DInterfaceDialog::Attach(IDirect3DDevice8* device, HWND view) {
  m_view = view;
  HookWindow(view);
  s_lastWindow = view;
  return CreateDeviceResources(device);
}

// Can be called again: panels and sprite are made only when absent, while a device that isn't null
// gets the quads built anew. With a null device the panels exist, but have no quads yet.
HRESULT C3DInterfaceDialog::CreateDeviceResources(IDirect3DDevice8* device) {
  if (!m_background) {
    m_background = boost::make_shared<C3DInterfacePanel>(false);
    UseDefaultRenderFlags(*m_background);
  }
  if (!m_colorPanel) {
    m_colorPanel = boost::make_shared<C3DInterfacePanel>(true);
    UseDefaultRenderFlags(*m_colorPanel);
  }
  if (device != nullptr) {
    for (C3DInterfacePanel* panel : {m_background.get(), m_colorPanel.get()}) {
      // The size is only a starting value, since Render and DrawColorRect set all four corners
      // before each draw.
      panel->CreateQuad(device, 64.0f, 64.0f);
      panel->SetAlphaBlend(true);
    }
  }
  if (m_sprite) return S_OK;
  m_sprite = boost::make_shared<C3DSprite>();
  m_spriteId = C3DWorld::GetInstance()->GetSpriteManager().AddShared(m_sprite);
  const HRESULT hr = m_sprite->CreateD3DXSprite(device);
  m_sprite->SetVisible(true);
  return hr;
}

void C3DInterfaceDialog::SetCallback(IFDialogCallback callback, std::uint32_t userValue) {
  m_callback = std::move(callback);
  m_userValue = userValue;
}

std::int32_t C3DInterfaceDialog::Notify(std::int32_t event, void* data, bool force, C3DInterfaceControl* control) {
  // With force false the callback is not called and the answer is 0, the same value a callback may
  // return itself. Without a control, the link id passed on is 0 too.
  if (!m_callback || !force) return 0;
  return m_callback(event, data, control ? control->m_linkId : 0, control, m_userValue);
}

void C3DInterfaceDialog::SetCornerColors(const CColorARGB& topLeft, const CColorARGB& topRight,
                                         const CColorARGB& bottomRight, const CColorARGB& bottomLeft) {
  m_cornerColors[0] = topLeft;
  m_cornerColors[1] = topRight;
  m_cornerColors[2] = bottomRight;
  m_cornerColors[3] = bottomLeft;
}

void C3DInterfaceDialog::SetBackgroundTexture(const boost::shared_ptr<C3DMaterial>& material) {
  // The panel is made by CreateDeviceResources, so a texture given before that is dropped, not
  // remembered.
  if (!m_background) return;
  m_background->SetMaterial(material.get());
  // The panel only points at the material; its holder keeps it alive as long as the panel uses it.
  m_background->m_stage0 = material;
}

// 255 rounds to exactly 1.0, the value ScaleAlpha tests for to skip its arithmetic; 128 gives
// about 0.502. The value is not clamped here.
void C3DInterfaceDialog::SetOpacity(int alpha) { m_opacity = static_cast<float>(alpha) * kByteToUnit; }

void C3DInterfaceDialog::Show(bool visible) {
  m_visible = visible;
  // Overwrites each control's own visibility: a control that was hidden by itself comes back with
  // Show(true).
  for (const auto& control : Walk(m_controls)) control->SetVisible(visible);
}

void C3DInterfaceDialog::OnMouseLeftDialog() {
  for (const auto& control : Walk(m_controls)) control->OnMouseLeave();
}

// ---- controls and face templates ----

HRESULT C3DInterfaceDialog::AddFaceTemplate(std::uint32_t id, const C3DInterfaceFace& face) {
  // Removing first lets a second call with the same id replace the template. The template is a
  // copy, so the caller may change or discard its face afterwards.
  m_faceTemplates.Remove(id);
  if (!m_faceTemplates.AddSharedWithId(boost::make_shared<C3DInterfaceFace>(face), id)) return E_FAIL;
  return S_OK;
}

// Matches by control kind, not by template id, and stops at the first match. A control whose kind
// has no template keeps the face it has.
HRESULT C3DInterfaceDialog::ApplyFaceTemplate(const boost::shared_ptr<C3DInterfaceControl>& control) {
  if (!control) return S_OK;
  boost::shared_ptr<C3DInterfaceFace> face;
  for (bool more = m_faceTemplates.GetFirstShared(face); more; more = m_faceTemplates.GetNextShared(face)) {
    if (face->m_controlKind == control->m_kind) {
      control->SetFace(face.get(), 0);
      break;
    }
  }
  return S_OK;
}

HRESULT C3DInterfaceDialog::AddControl(const boost::shared_ptr<C3DInterfaceControl>& control, std::uint32_t layer) {
  if (!control) return S_OK;
  // Templates are applied only at this moment; one added later does not reach controls already in
  // the dialog.
  ApplyFaceTemplate(control);
  control->m_id = m_controls.AddShared(control);
  control->m_renderLayer = layer;
  // Set only when empty, so a control built for another dialog keeps that owner. OwnFocus and
  // CycleFocus go by this field.
  if (control->m_dialog == nullptr) control->m_dialog = this;
  return S_OK;
}

bool C3DInterfaceDialog::RemoveControl(std::uint32_t id, std::uint32_t layer) {
  // This local reference keeps the control alive through OnLostFocus and the removal from the
  // queue, until the map has let go of it.
  boost::shared_ptr<C3DInterfaceControl> control;
  if (!m_controls.GetShared(id, control)) return false;
  if (s_focus == control.get()) {
    control->OnLostFocus();
    s_focus = nullptr;
    ReleaseCapture();
  }
  // The entry is looked up by render id and layer together, so the caller must pass the layer the
  // control was added under.
  C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(control->m_renderId, layer);
  return m_controls.Remove(id);
}

void C3DInterfaceDialog::PlaceNewControl(const boost::shared_ptr<C3DInterfaceControl>& control, std::int32_t linkId,
                                         int x, int y, int width, int height, std::uint32_t hotKey,
                                         bool defaultFocus, std::uint32_t layer, std::uint32_t* renderId) {
  AddControl(control, layer);
  control->m_linkId = linkId;
  control->SetPosition(x, y);
  control->SetSize(width, height);
  control->m_hotKey = hotKey;
  control->m_defaultFocus = defaultFocus;
  // Listed last, once position and size are set. The render id belongs to the queue and is
  // separate from m_id, the key in m_controls that RemoveControl expects.
  control->m_renderId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(control->GetShared(), layer);
  if (renderId != nullptr) *renderId = control->m_renderId;
}

HRESULT C3DInterfaceDialog::AddEditBox(std::int32_t linkId, const CString& text, int x, int y, int width, int height,
                                       std::uint32_t hotKey, bool defaultFocus, C3DEditBoxControl** control,
                                       std::uint32_t layer, std::uint32_t* renderId) {
  if (renderId != nullptr) *renderId = 0;
  auto box = boost::make_shared<C3DEditBoxControl>(this);
  box->SetText(text, false);
  PlaceNewControl(box, linkId, x, y, width, height, hotKey, defaultFocus, layer, renderId);
  // The caller gets a bare pointer. The map holds the control, so the pointer is good only until
  // RemoveControl or the end of the dialog; this goes for the other Add methods as well.
  if (control != nullptr) *control = box.get();
  return S_OK;
}

HRESULT C3DInterfaceDialog::AddSlider(std::int32_t linkId, int x, int y, int width, int height, std::uint32_t hotKey,
                                      bool defaultFocus, C3DSliderControl** control, std::uint32_t layer,
                                      std::uint32_t* renderId) {
  if (renderId != nullptr) *renderId = 0;
  auto slider = boost::make_shared<C3DSliderControl>(this);
  PlaceNewControl(slider, linkId, x, y, width, height, hotKey, defaultFocus, layer, renderId);
  if (control != nullptr) *control = slider.get();
  return S_OK;
}

HRESULT C3DInterfaceDialog::AddColorSlider(std::int32_t linkId, int x, int y, int width, int height,
                                           std::uint32_t hotKey, bool defaultFocus, C3DColorSliderControl** control,
                                           std::uint32_t layer, std::uint32_t* renderId) {
  if (renderId != nullptr) *renderId = 0;
  auto slider = boost::make_shared<C3DColorSliderControl>(this);
  PlaceNewControl(slider, linkId, x, y, width, height, hotKey, defaultFocus, layer, renderId);
  if (control != nullptr) *control = slider.get();
  return S_OK;
}

// Does its own placing, as a list box takes no hot key or default focus here.
HRESULT C3DInterfaceDialog::AddListBox(std::int32_t linkId, int x, int y, int width, int height, int /*unused*/,
                                       int scrollWidth, int border, int margin, int sectionWidth,
                                       C3DListBoxControl** control, const C3DInterfaceFace* face0,
                                       const C3DInterfaceFace* face1, const C3DInterfaceFace* upFace,
                                       const C3DInterfaceFace* downFace, const C3DInterfaceFace* trackFace,
                                       const C3DInterfaceFace* thumbFace, std::uint32_t layer,
                                       std::uint32_t* renderId) {
  if (renderId != nullptr) *renderId = 0;
  auto list = boost::make_shared<C3DListBoxControl>(this, scrollWidth, border, margin, sectionWidth);
  AddControl(list, layer);
  list->m_linkId = linkId;
  list->SetPosition(x, y);
  list->SetSize(width, height);
  // Comes after AddControl, so these faces are set over whatever a matching template put in slot
  // 0.
  list->SetFace(face0, 0);
  list->SetFace(face1, 1);
  C3DScrollBarControl* bar = list->GetScrollBar();
  // The scroll bar belongs to the list box. A null face leaves that part of the bar as it was
  // built.
  if (upFace != nullptr) bar->SetUpArrowFace(*upFace);
  if (downFace != nullptr) bar->SetDownArrowFace(*downFace);
  if (trackFace != nullptr) bar->SetTrackFace(*trackFace);
  if (thumbFace != nullptr) bar->SetThumbFace(*thumbFace);
  list->m_renderId = C3DWorld::GetInstance()->GetRenderQueue().AddItem(list->GetShared(), layer);
  if (renderId != nullptr) *renderId = list->m_renderId;
  if (control != nullptr) *control = list.get();
  return S_OK;
}

HRESULT C3DInterfaceDialog::AddProgressBar(std::int32_t linkId, const CString& text, int x, int y, int width,
                                           int height, std::uint32_t hotKey, bool defaultFocus,
                                           C3DProgressBar** control, std::uint32_t layer, std::uint32_t* renderId) {
  if (renderId != nullptr) *renderId = 0;
  auto bar = boost::make_shared<C3DProgressBar>(this);
  bar->SetText(text);
  PlaceNewControl(bar, linkId, x, y, width, height, hotKey, defaultFocus, layer, renderId);
  if (control != nullptr) *control = bar.get();
  return S_OK;
}

void C3DInterfaceDialog::SetControlsEnabled(bool enabled) {
  for (const auto& control : Walk(m_controls)) control->SetEnabled(enabled);
}

void C3DInterfaceDialog::RestoreControlsEnabled() {
  for (const auto& control : Walk(m_controls)) control->RestoreEnabled();
}

bool C3DInterfaceDialog::IsMouseOverControl(bool* overEditBox) {
  const auto all = Walk(m_controls);
  // With no controls the method returns before it writes overEditBox, so the caller's value stays.
  if (all.empty()) return false;
  if (overEditBox) *overEditBox = false;
  bool any = false;
  for (const auto& control : all) {
    // The walk goes on past other hovered controls, because an edit box may be hovered too;
    // finding one settles both answers and ends it.
    if (!control->m_hovered) continue;
    any = true;
    if (control->m_kind == C3DInterfaceControl::kKindEditBox) {
      if (overEditBox) *overEditBox = true;
      break;
    }
  }
  return any;
}

// Goes by id and wraps round. With ids 3, 5 and 9, the one after 5 is 9, after 9 it is 3, and null
// gives 3. The control passed in need not be in the map any more, as only its id is compared.
C3DInterfaceControl* C3DInterfaceDialog::NextControl(C3DInterfaceControl* control) {
  const auto all = Walk(m_controls);
  if (all.empty()) return nullptr;
  const std::uint32_t id = control ? control->m_id : 0;
  for (const auto& c : all)
    if (c->m_id > id) return c.get();
  return all.front().get();
}

// The mirror image: with ids 3, 5 and 9, the one before 5 is 3, before 3 it is 9, and null gives
// 9, since no id lies below 0.
C3DInterfaceControl* C3DInterfaceDialog::PreviousControl(C3DInterfaceControl* control) {
  const auto all = Walk(m_controls);
  if (all.empty()) return nullptr;
  const std::uint32_t id = control ? control->m_id : 0;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->m_id < id) return it->get();
  return all.back().get();
}

// ---- focus ----

C3DInterfaceControl* C3DInterfaceDialog::OwnFocus() const {
  // Null also when another dialog holds the focus, so a caller can't tell that from no focus at
  // all.
  return s_focus != nullptr && s_focus->m_dialog == this ? s_focus : nullptr;
}

bool C3DInterfaceDialog::SetFocusControl(C3DInterfaceControl* control) {
  if (control == s_focus) return true;
  // A refusal leaves the present focus untouched. Null is allowed and just clears the focus.
  if (control != nullptr && !control->AcceptsFocus()) return false;
  // Both handlers run while s_focus still names the old control, and a focus they set themselves
  // is overwritten right after.
  if (s_focus != nullptr) s_focus->OnLostFocus();
  if (control != nullptr) control->OnGotFocus();
  s_focus = control;
  return true;
}

void C3DInterfaceDialog::KillFocus() {
  C3DInterfaceControl* old = s_focus;
  // Cleared before the handler runs, so OnLostFocus already sees no focus. This acts on the shared
  // pointer, whichever dialog the control belongs to.
  s_focus = nullptr;
  if (old != nullptr) old->OnLostFocus();
  ReleaseCapture();
}

void C3DInterfaceDialog::FocusDefaultControl() {
  for (const auto& control : Walk(m_controls)) {
    // The first flagged control in id order wins, without asking AcceptsFocus. If none is flagged,
    // the focus stays as it is.
    if (!control->m_defaultFocus) continue;
    KillFocus();
    s_focus = control.get();
    control->OnGotFocus();
    return;
  }
}

bool C3DInterfaceDialog::CycleFocus(bool forward) {
  C3DInterfaceControl* focus = OwnFocus();
  if (focus == nullptr) return false;
  C3DInterfaceControl* candidate = focus;
  for (;;) {
    candidate = forward ? NextControl(candidate) : PreviousControl(candidate);
    if (candidate == nullptr) return false;
    // Back at the start: no other control can take the focus, so it stays, and the key still
    // counts as handled. With ids 3, 5 and 9, where 5 refuses focus, going forward from 3 passes 5
    // and stops at 9.
    if (candidate == focus) return true;
    if (candidate->m_dialog != nullptr && !candidate->m_dialog->m_activated) continue;
    if (!candidate->AcceptsFocus()) continue;
    focus->OnLostFocus();
    s_focus = candidate;
    candidate->OnGotFocus();
    return true;
  }
}

// ---- messages ----

LRESULT C3DInterfaceDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a true result ends the message here. MsgProc often returns false for a message it has
  // acted on, which lets the hook chain see it as well.
  if (MsgProc(nullptr, message, wParam, lParam)) return 1;
  return CWndHook::WindowProc(message, wParam, lParam);
}

bool C3DInterfaceDialog::PreTranslate(MSG* msg) {
  if (msg == nullptr) return false;
  // Keys, other messages and the wheel are handled before translation; the remaining mouse
  // messages are left for WindowProc. The result isn't used, so the chain goes on either way.
  if (!IsMouseMessage(msg->message) || msg->message == WM_MOUSEWHEEL)
    MsgProc(nullptr, msg->message, msg->wParam, msg->lParam);
  return CWndHook::PreTranslate(msg);
}

bool C3DInterfaceDialog::ShouldDropFocus(HWND /*window*/, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  C3DInterfaceControl* focus = OwnFocus();
  if (focus == nullptr) return false;
  // Asked only about messages the dialog refused. A control other than an edit box gives up focus
  // on any of them, while an edit box holds on until a mouse button is used elsewhere.
  if (focus->m_kind != C3DInterfaceControl::kKindEditBox) return true;
  // The button messages, with 0x20A, the wheel, left out between the two ranges. A mouse move,
  // 0x200, is outside them too, so neither takes the focus from an edit box.
  return (message >= 0x201 && message <= 0x209) || (message >= 0x20B && message <= 0x20D);
}

bool C3DInterfaceDialog::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_visible) return false;
  // Set before the message is accepted or refused. Tab and arrow navigation stay off until it is
  // true, and CycleFocus skips controls whose dialog has not been activated.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_KEYDOWN) m_activated = true;

  // The wheel arrives in screen coordinates; every test below works in the view's client area.
  if (message == WM_MOUSEWHEEL && m_view != nullptr) {
    POINT p{PointX(lParam), PointY(lParam)};
    if (ScreenToClient(m_view, &p)) lParam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
  }

  // The focused control sees the message before the filter, so it can take one the dialog would
  // refuse. Returning false still passes the message on to the rest of the chain.
  if (C3DInterfaceControl* focus = OwnFocus(); focus != nullptr && focus->PreviewKey(message, wParam, lParam)) {
    CVekDebugLog::GetInstance()->Write("[I3DDialog] Focus Control took Msg %d", message);
    return false;
  }

  // Has to run before the filter: a dialog that refuses the message must still notice that the
  // mouse has left it.
  TrackMouseInside(message, wParam, lParam);

  if (!AcceptsMessage(window, message, wParam, lParam)) {
    // A drag under way goes on even if another interface has become the top one; otherwise the
    // button release would be missed and the dialog would stay stuck to the mouse.
    if (m_dragging) return HandleDrag(message, lParam);
    if (ShouldDropFocus(window, message, wParam, lParam) && s_focus != nullptr) {
      C3DInterfaceControl* old = s_focus;
      s_focus = nullptr;
      old->OnLostFocus();
    }
    return false;
  }

  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
      // A point up and left of the dialog's origin, outside controls laid out within it, so they
      // lose their hover when the window moves or changes size.
      UpdateHover(-1, -1);
      break;
    case WM_ACTIVATEAPP:
      // s_focus itself does not change, so the same control gets its focus back when the program
      // becomes active again.
      if (C3DInterfaceControl* focus = OwnFocus(); focus != nullptr && focus->IsEnabled()) {
        if (wParam != 0)
          focus->OnGotFocus();
        else
          focus->OnLostFocus();
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      // The focused control has first call on a key, hot keys come next, and navigation gets only
      // the key presses that both left over.
      if (C3DInterfaceControl* focus = OwnFocus();
          focus != nullptr && focus->IsEnabled() && focus->OnKey(message, wParam, lParam))
        return false;
      if (HandleHotKey(message, wParam)) return false;
      if (message != WM_KEYDOWN || !m_activated) break;
      switch (wParam) {
        case VK_TAB:
          if (s_focus == nullptr) {
            FocusDefaultControl();
            return false;
          }
          // The high bit means Shift is down at this moment, which turns the direction round.
          return CycleFocus((GetAsyncKeyState(VK_SHIFT) & 0x8000) == 0);
        case VK_LEFT:
        case VK_UP:
          if (s_focus != nullptr) return CycleFocus(false);
          break;
        case VK_RIGHT:
        case VK_DOWN:
          if (s_focus != nullptr) return CycleFocus(true);
          break;
        default:
          break;
      }
      break;
    }
    default:
      if (!IsMouseMessage(message)) break;
      {
        if (!m_mouseInput) return false;
        // From here on controls work in coordinates relative to the dialog, while HandleDrag takes
        // the raw lParam and works in the view's.
        const int x = PointX(lParam) - m_x;
        const int y = PointY(lParam) - m_y;
        bool handled = false;
        // The focused control is tried without a hit test, so it can follow the mouse outside its
        // own area. If it declines, DispatchMouse may offer it the same message again.
        if (C3DInterfaceControl* focus = OwnFocus(); focus != nullptr && focus->IsEnabled())
          handled = focus->OnMouse(message, x, y, wParam, lParam);
        if (!handled) handled = DispatchMouse(message, x, y, wParam, lParam);
        if (handled) {
          // A control may take the release that ends a drag, and HandleDrag is then never reached,
          // so the drag and the capture are ended here.
          if (message == WM_LBUTTONUP && m_dragging) {
            m_dragging = false;
            ReleaseCapture();
          }
          return true;
        }
        // A press that no control took fell on the dialog itself: the focus goes, a drag may
        // begin, and the press is used up even when it does not.
        if (message == WM_LBUTTONDOWN) {
          if (C3DInterfaceControl* focus = OwnFocus()) {
            s_focus = nullptr;
            focus->OnLostFocus();
          }
          HandleDrag(message, lParam);
          return true;
        }
        if (message == WM_LBUTTONUP) {
          HandleDrag(message, lParam);
          return true;
        }
        // Reached only if no control handled the move. The message then falls through to
        // HandleDrag, which moves the dialog during a drag.
        if (message == WM_MOUSEMOVE) UpdateHover(x, y);
      }
      break;
  }
  return HandleDrag(message, lParam);
}

bool C3DInterfaceDialog::HandleDrag(UINT message, LPARAM lParam) {
  // An area without width or height means the dialog can't be dragged. The area is relative to the
  // dialog and its edges count as inside.
  if (m_dragRect.left == m_dragRect.right || m_dragRect.top == m_dragRect.bottom) return false;
  if (message < 0x200 || message > 0x203) return false;
  const int px = PointX(lParam);
  const int py = PointY(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (px >= m_x + m_dragRect.left && px <= m_x + m_dragRect.right && py >= m_y + m_dragRect.top &&
          py <= m_y + m_dragRect.bottom) {
        m_dragging = true;
        m_lastDragX = px;
        m_lastDragY = py;
        // Capture keeps moves and the release coming to the view when the mouse is outside it.
        SetCapture(m_view);
        return true;
      }
      return false;
    case WM_LBUTTONUP:
      if (m_dragging) {
        m_dragging = false;
        ReleaseCapture();
      }
      return false;
    case WM_MOUSEMOVE: {
      if (!m_dragging) return false;
      // Moves by the distance since the last message: at m_x 100, a mouse going from 240 to 250
      // gives 110, and the minimum is applied at once.
      int x = std::max(m_minX, m_x + px - m_lastDragX);
      int y = std::max(m_minY, m_y + py - m_lastDragY);
      // Recorded even when the limits hold the dialog still, so it moves again as soon as the
      // mouse turns back, not only when the mouse returns to the point first grabbed.
      m_lastDragX = px;
      m_lastDragY = py;
      // The maximum comes last, so it wins when the limits cross.
      if (m_maxX != 0) x = std::min(x, m_maxX - m_width);
      // Zero means no upper limit. The limit is for the far edge, hence the size is taken off:
      // with m_maxX 300 and a width of 200, an x of 110 is cut to 100.
      if (m_maxY != 0) y = std::min(y, m_maxY - m_height);
      m_x = x;
      m_y = y;
      return true;
    }
    default:
      return false;
  }
}

bool C3DInterfaceDialog::HandleHotKey(UINT message, WPARAM key) {
  if (message != WM_KEYDOWN) return false;
  // Letters typed into an edit box must not set off hot keys. The test uses the shared focus, so
  // an edit box in another dialog holds them back as well.
  if (s_focus != nullptr && s_focus->m_kind == C3DInterfaceControl::kKindEditBox) return false;
  for (const auto& control : Walk(m_controls)) {
    if (control->m_hotKey == key) {
      control->OnHotKey();
      return true;
    }
  }
  return false;
}

void C3DInterfaceDialog::TrackMouseInside(UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  if (!IsMouseMessage(message)) return;
  const int dx = PointX(lParam) - m_x;
  const int dy = PointY(lParam) - m_y;
  // Both edges count as inside, so a dialog 200 wide takes dx from 0 to 200.
  if (dx >= 0 && dx <= m_width && dy >= 0 && dy <= m_height) {
    m_mouseInside = true;
  } else if (m_mouseInside) {
    OnMouseLeftDialog();
    m_mouseInside = false;
  }
}

bool C3DInterfaceDialog::DispatchMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  for (const auto& control : Walk(m_controls)) {
    // A control that has captured the mouse gets the message wherever the pointer is; the others
    // must be hit, enabled and visible.
    if (!control->m_mouseCapture && !(control->HitTest(x, y) && control->IsEnabled() && control->IsVisible()))
      continue;
    // The walk does not stop at the first taker, so overlapping controls all receive the message
    // and one of them is enough to count it as handled.
    if (control->IsEnabled() && control->OnMouse(message, x, y, wParam, lParam)) handled = true;
  }
  return handled;
}

void C3DInterfaceDialog::UpdateHover(int x, int y) {
  const auto all = Walk(m_controls);
  // All leaves are sent before any enter, so a control is told it lost the mouse before its
  // neighbour is told it has it. A disabled or hidden control can still lose hover, but can't gain
  // it.
  for (const auto& control : all)
    if (control->m_hovered && !control->HitTest(x, y)) control->OnMouseLeave();
  for (const auto& control : all)
    if (!control->m_hovered && control->HitTest(x, y) && control->IsEnabled() && control->IsVisible())
      control->OnMouseEnter();
}

// ---- drawing ----

CColorARGB C3DInterfaceDialog::ScaleAlpha(const CColorARGB& colour) const {
  if (m_opacity == 1.0f) return colour;
  CColorARGB scaled = colour;
  // Works in the 0 to 1 range and back: alpha 200 at opacity 0.5 comes out near 100. The other
  // channels are unchanged.
  scaled.SetAlpha(static_cast<int>(static_cast<float>(colour.a) * kByteToUnit * m_opacity * 255.0f));
  return scaled;
}

HRESULT C3DInterfaceDialog::DrawSprite(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& material,
                                       const CColorARGB& colour, const RECT& source, const RECT& destination) {
  if (!m_sprite) return S_OK;
  const LONG sw = source.right - source.left;
  const LONG sh = source.bottom - source.top;
  // An empty source gives scale 0 instead of a division by zero. A source 64 wide drawn into 128
  // gives 2.0.
  const float sx = sw == 0 ? 0.0f : static_cast<float>(destination.right - destination.left) / static_cast<float>(sw);
  const float sy = sh == 0 ? 0.0f : static_cast<float>(destination.bottom - destination.top) / static_cast<float>(sh);
  m_sprite->SetPosition(
      D3DXVECTOR3(static_cast<float>(destination.left), static_cast<float>(destination.top), 0.0f));
  m_sprite->SetScale(D3DXVECTOR3(sx, sy, 0.0f));
  // One sprite serves all of the dialog's images, so each draw sets every value again; anything
  // left out would carry over from the draw before.
  m_sprite->m_rotationCenter = D3DXVECTOR2(0.0f, 0.0f);
  m_sprite->m_rotation = 0.0f;
  m_sprite->m_sourceRect = source;
  m_sprite->m_material = material;
  // Materials are shared between faces: the tint is set right before this draw.
  material->SetDiffuseColor(ScaleAlpha(colour).argb);
  m_sprite->Render(device);
  return S_OK;
}

HRESULT C3DInterfaceDialog::DrawFace(IDirect3DDevice8* device, const C3DInterfaceFace* face, const RECT* rect) {
  if (face == nullptr || rect == nullptr) return S_OK;
  if (face->m_imageColors.current.a == 0) return S_OK;
  // The face holds no ownership of its texture. The lock keeps the material alive during the draw,
  // and a material already gone simply means no image.
  const boost::shared_ptr<C3DMaterial> material = face->GetTexture().lock();
  if (!material) return S_OK;
  return DrawSprite(device, material, face->m_imageColors.current, face->GetSourceRect(),
                    Offset(*rect, m_x, m_y));
}

HRESULT C3DInterfaceDialog::DrawTexture(IDirect3DDevice8* device, const CColorARGB& colour,
                                        const boost::weak_ptr<C3DMaterial>& texture, const RECT* source,
                                        const RECT* destination, bool absolute) {
  if (colour.a == 0 || source == nullptr || destination == nullptr) return S_OK;
  const boost::shared_ptr<C3DMaterial> material = texture.lock();
  if (!material) return S_OK;
  // absolute says the destination is already in view coordinates; otherwise it is relative to the
  // dialog and is moved by its position.
  return DrawSprite(device, material, colour, *source, absolute ? *destination : Offset(*destination, m_x, m_y));
}

HRESULT C3DInterfaceDialog::DrawText(IDirect3DDevice8* device, const CString& text, const C3DInterfaceFace* face,
                                     const RECT* rect, bool shadow) {
  if (face == nullptr || rect == nullptr || face->m_textColors.current.a == 0) return S_OK;
  const boost::shared_ptr<C2DFont> font = face->GetFont().lock();
  if (!font) return S_OK;
  const RECT r = Offset(*rect, m_x, m_y);
  const bool safeMode = IsSafeFontMode();
  if (!safeMode && shadow) {
    CColorARGB black;
    black.Set(face->m_textColors.current.a, 0, 0, 0);
    font->SetColor(black);
    font->SetText(text);
    // The shadow is the same text one pixel right and down, drawn first so that the real text
    // covers it. Safe font mode has no shadow.
    font->SetRect(Offset(r, 1, 1));
    font->SetFormat(face->GetFormat());
    const HRESULT hr = font->Render(device);
    if (FAILED(hr)) return hr;
  }
  // A font can be shared by many faces, and the shadow pass has just changed its colour and
  // rectangle, so all four settings are made again before the text is drawn.
  font->SetColor(ScaleAlpha(face->m_textColors.current));
  font->SetText(text);
  font->SetRect(r);
  font->SetFormat(face->GetFormat());
  if (!safeMode) {
    font->Render(device);
    return S_OK;
  }
  // In safe font mode the text goes into a texture, which is then drawn like an image. The
  // settings above must be in place before this call, and the rectangles are read from the font
  // after it.
  font->UpdateTexture(device);
  boost::weak_ptr<C3DMaterial> texture;
  if (!font->GetTextMaterial(&texture) || texture.expired()) return S_OK;
  CColorARGB white;
  white.Set(m_opacity == 1.0f ? 255 : static_cast<int>(m_opacity * 255.0f), 255, 255, 255);
  const RECT source = font->GetTextSourceRect();
  const RECT destination = font->GetTextDestRect();
  // Drawn as absolute because the font was given r, which already includes the dialog's position;
  // adding it again would shift the text.
  return DrawTexture(device, white, texture, &source, &destination, true);
}

HRESULT C3DInterfaceDialog::DrawColorRect(IDirect3DDevice8* device, const RECT* rect, const CColorARGB& colour) {
  if (!m_visible || !m_colorPanel || rect == nullptr) return S_OK;
  D3DXVECTOR3 corners[4];
  QuadCorners(Offset(*rect, m_x, m_y), corners);
  const D3DCOLOR argb = ScaleAlpha(colour).argb;
  // The panel takes a colour per corner, so a flat fill repeats the same one four times.
  const D3DCOLOR colours[4] = {argb, argb, argb, argb};
  m_colorPanel->SetCorners(corners, colours, true);
  m_colorPanel->Render(device);
  return S_OK;
}
