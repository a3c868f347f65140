/*
 * Turns one image definition into a control with a textured face, and applies later changes to
 * that live state. Creation binds the image to its dialog, builds the face and then runs the
 * definition through the same position, crop and colour steps that effects use. The position step
 * also puts the image into the world's render queue, where the pair of item id and current layer
 * identifies its entry. Release undoes the dialog and queue registrations before it forgets the
 * pointers and ids needed to find them.
 */
#include "if3d/image.h"

#include <algorithm>

#include "city/world.h"
#include "core/debug_log.h"
#include "engine/material.h"
#include "ifd/items.h"
#include "ifd/timed_items.h"

namespace IF3D {

namespace {

CColorARGB ImageArgb(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

// The inner max keeps the upper bound from falling below 0, because std::clamp is undefined when
// its bounds are reversed.
int Clamp(int v, int high) { return std::clamp(v, 0, std::max(0, high)); }

}  // namespace

// The copy starts with no face, dialog or queue id. Sharing the queue id would let either object
// remove the other's entry when it is released.
CImage::CImage(const CImage& other)
    : CInterfaceItem(other),
      m_definition(other.m_definition),
      m_baseLayer(other.m_baseLayer) {}

CImage::~CImage() {
  // Still queued means the render list itself is letting go (the world's reset or end): its
  // tables may be half gone, so nothing of the world is touched.
  if (m_renderItemId != 0) {
    // With the id at 0, DoReleaseResources below skips the render queue but still leaves a living
    // dialog and deletes the face.
    m_renderItemId = 0;
  }
  DoReleaseResources();
}

C3DInterfaceDialog* CImage::LiveDialog() const {
  // The raw pointer is the control's; it is trusted only while the dialog lives.
  return m_ownerDialog.expired() ? nullptr : m_dialog;
}

void CImage::Create(C3DInterfaceDialog* dialog, IFD::CImage* definition, std::uint32_t layer,
                    const boost::shared_ptr<C3DMaterial>& texture) {
  if (dialog == nullptr || definition == nullptr || !texture) return;
  m_definition = definition;
  CVekDebugLog::GetInstance()->Write("[IF3D] Create Image %u", definition->Id);
  m_ownerDialog = dialog->weak_from_this();
  m_dialog = dialog;
  // The dialog takes the image through a shared pointer, so the image must already be held by one
  // when Create is called.
  dialog->AddControl(GetSharedControl(), m_renderLayer);
  m_linkId = static_cast<std::int32_t>(definition->Id);
  m_face = std::make_unique<C3DInterfaceFace>();
  m_baseLayer = layer;
  // Starting at the base layer does not suppress the first queueing: m_renderItemId is still 0,
  // and ApplyPosition adds an item without an id whatever its layer.
  m_currentLayer = layer;
  m_face->SetNormalLook(texture, nullptr, ImageArgb(255, 255, 255, 255));
  ApplyDefinition();
}

bool CImage::ApplyDefinition() {
  if (m_definition == nullptr) return false;
  const IFD::CSize2D size = m_definition->GetSize();
  // An axis the definition leaves unset keeps the control's present size, so applying a definition
  // again does not reset it.
  SetSize(size.XSet ? size.X : m_width, size.YSet ? size.Y : m_height);
  ApplyPosition(m_definition->GetPosition(), 0);
  // Show 2 counts as visible here, and Render does the skipping; SetShow(2) in contrast clears the
  // visible flag itself.
  SetVisible(m_definition->Show != 0);
  m_defaultFocus = false;
  ApplyCrop(m_definition->GetCrop(), 0, true);
  // A copy of a colour counts all four channels as set.
  ApplyColor(m_definition->GetColor(), 0);
  if (m_face) m_face->SetState(FaceState::Normal, false);
  return true;
}

void CImage::ApplyPosition(const IFD::CPosition& position, int operation) {
  if (m_definition == nullptr) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Error, invalid Image ObjectID %u", m_renderItemId);
    return;
  }
  int x = m_x;
  int y = m_y;
  std::uint32_t layer = m_currentLayer;
  // Truncation toward zero, as the definition's floats are meant.
  if (operation == kOperationAdd) {
    // The fraction is dropped on every call, not accumulated: adding 3.7 moves by 3, and adding
    // 0.5 repeatedly never moves the image.
    if (position.XSet) x += static_cast<int>(position.X);
    if (position.YSet) y += static_cast<int>(position.Y);
    if (position.LayerSet) layer = m_currentLayer + static_cast<std::uint32_t>(position.Layer);
  } else {
    if (position.XSet) x = static_cast<int>(position.X);
    if (position.YSet) y = static_cast<int>(position.Y);
    // Setting counts from the base layer, adding from the current one. With base 200, setting 3
    // gives 203 each time, while adding 3 to that gives 206.
    if (position.LayerSet) layer = m_baseLayer + static_cast<std::uint32_t>(position.Layer);
  }
  SetPosition(x, y);
  // An image already queued under the right layer needs no new entry; the new position alone is
  // enough.
  if (m_renderItemId != 0 && layer == m_currentLayer) return;
  CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
  // The queue finds the entry by id and layer, so the removal has to come before m_currentLayer
  // changes. The entry added afterwards brings a new id.
  if (m_renderItemId != 0 && m_currentLayer != 0) {
    CVekDebugLog::GetInstance()->Write("[IF3D] Remove Image %u ObjectID %u", m_definition->Id, m_renderItemId);
    queue.RemoveItem(m_renderItemId, m_currentLayer);
  }
  m_currentLayer = layer;
  m_renderItemId = queue.AddItem(GetShared(), layer);
  queue.SetLayerFrameMove(layer, true);
  CVekDebugLog::GetInstance()->Write("[IF3D] Add Image %u ObjectID %u", m_definition->Id, m_renderItemId);
}

void CImage::ApplySize(const IFD::CSize2D& size, int operation) {
  int width = m_width;
  int height = m_height;
  if (operation == kOperationAdd) {
    // Only the adding form stops at 0: width 20 plus -30 gives 0. The setting form takes the value
    // as it is.
    if (size.XSet) width = std::max(0, width + size.X);
    if (size.YSet) height = std::max(0, height + size.Y);
  } else {
    if (size.XSet) width = size.X;
    if (size.YSet) height = size.Y;
  }
  SetSize(width, height);
}

void CImage::ApplyCrop(const IFD::CCrop2D& crop, int operation, bool fullSize) {
  if (!m_face) return;
  const int w = m_face->GetTextureWidth();
  const int h = m_face->GetTextureHeight();
  const RECT current = m_face->GetSourceRect();
  RECT r = current;
  if (operation == kOperationAdd) {
    if (crop.XSet) {
      // X slides both edges, each clamped on its own. In a texture 64 wide, 0..32 moved by 16
      // becomes 16..48, but moved by 40 it becomes 40..64 and so narrower.
      r.left = Clamp(current.left + crop.X, w);
      r.right = Clamp(current.right + crop.X, w);
    }
    if (crop.YSet) {
      r.top = Clamp(current.top + crop.Y, h);
      r.bottom = Clamp(current.bottom + crop.Y, h);
    }
    // Width moves the right edge as already shifted by X, so both changes of one crop add up.
    if (crop.WidthSet) r.right = Clamp(r.right + crop.Width, w);
    if (crop.HeightSet) r.bottom = Clamp(r.bottom + crop.Height, h);
  } else {
    r.left = crop.XSet ? Clamp(crop.X, w) : current.left;
    r.top = crop.YSet ? Clamp(crop.Y, h) : current.top;
    // The far edge is measured from the new left edge: X 16 and width 32 give 16..48. The left
    // edge must therefore be settled first.
    r.right = crop.WidthSet ? Clamp(r.left + crop.Width, w) : (fullSize ? w : current.right);
    r.bottom = crop.HeightSet ? Clamp(r.top + crop.Height, h) : (fullSize ? h : current.bottom);
  }
  m_face->SetCurrentSourceRect(&r);
}

void CImage::ApplyColor(const IFD::CColor& colour, int operation) {
  if (m_face) ApplyColorChange(m_face->m_imageColors, static_cast<int>(m_face->GetState()), colour, operation);
}

// Parts the effect leaves unset are not touched. Crops keep the current far edges here, unlike in
// ApplyDefinition, where an unset width or height opens up to the texture's edge.
void CImage::ApplyEffect(const IFD::CEffect& effect) {
  const int operation = effect.Operation;
  if (effect.Position.AnySet()) ApplyPosition(effect.GetPosition(), operation);
  if (effect.Size.XSet || effect.Size.YSet) ApplySize(effect.GetSize(), operation);
  if (effect.Crop.AreaSet()) ApplyCrop(effect.GetCrop(), operation, false);
  if (effect.Color.AnySet()) ApplyColor(effect.GetColor(), operation);
}

void CImage::SetShow(int show) {
  // Writing the value back means that a later ApplyDefinition starts from the last shown state and
  // not from the loaded one.
  if (m_definition != nullptr) m_definition->Show = static_cast<std::uint8_t>(show);
  SetVisible(show == 1);
}

void CImage::DoReleaseResources() {
  CVekDebugLog::GetInstance()->Write("[IF3D] Image Action ObjectID %u", m_renderItemId);
  // This must precede the resets below, since LiveDialog needs both the weak and the raw pointer.
  // On a repeated call it returns null and the step falls away.
  if (C3DInterfaceDialog* dialog = LiveDialog()) dialog->RemoveControl(m_id, m_renderLayer);
  m_dialog = nullptr;
  m_ownerDialog.reset();
  m_definition = nullptr;
  if (m_renderItemId != 0 && m_currentLayer != 0 && C3DWorld::HasInstance())
    C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_currentLayer);
  m_renderItemId = 0;
  m_currentLayer = 0;
  m_baseLayer = 0;
  m_face.reset();
}

HRESULT CImage::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) {
  if (m_face) m_face->SetState(m_visible ? FaceState::Normal : FaceState::Hidden, false);
  return S_OK;
}

HRESULT CImage::Render(IDirect3DDevice8* device) {
  C3DInterfaceDialog* dialog = LiveDialog();
  if (!m_visible || dialog == nullptr || (m_definition != nullptr && m_definition->Show == 2)) return S_OK;
  dialog->DrawFace(device, m_face.get(), &m_rect);
  return S_OK;
}

}  // namespace IF3D
